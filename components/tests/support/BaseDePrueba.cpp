/*
 * Gives each test its own embedded database by copying a template file that is built on first
 * need, and answers the modal windows that open while a test runs. PrepararFirebird has to run
 * first, because the template and the copies go into the folder it creates, and TerminarFirebird
 * removes that folder with whatever is left in it. Modal forms pass through RegistrarDetalle
 * first, which reports and cancels detail dialogs; other forms go to the test's own script or,
 * under the default runner, count as a failure.
 */
#include "BaseDePrueba.h"

#include "Unit_MensajeDetalle.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>

#include <atomic>
#include <dlfcn.h>
#include <cstdlib>
#include <stdexcept>

namespace prueba {

namespace {

// Empty until PrepararFirebird fills it in; TerminarFirebird takes empty to mean that there is
// nothing to remove.
std::string& CarpetaDelProceso() {
    static std::string carpeta;
    return carpeta;
}

// The schema is made once per process; each test copies the file, which is
// much quicker than creating a database.
const std::string& Plantilla() {
    // Built by the first call, which must come after PrepararFirebird has set the folder. A throw
    // leaves the static unset, so the next call runs the lambda again.
    static const std::string archivo = [] {
        const std::string ruta = Carpeta() + "/plantilla.fdb";
        TIBDatabase db;
        db.DatabaseName = ruta;
        db.CreateDatabase();
        TIBTransaction t(db);
        for (const char* sql : {
                 "CREATE TABLE COLOR (PK_COLOR INTEGER NOT NULL PRIMARY KEY, COLOR_DESC VARCHAR(60) NOT NULL, "
                 "TIPO VARCHAR(20), CANTIDAD INTEGER, PRECIO NUMERIC(9,2), ALTA DATE, CODIGO CHAR(4))",
                 "CREATE TABLE T_COLOR (PK_COLOR INTEGER NOT NULL PRIMARY KEY, T_COLOR_DESC VARCHAR(60))",
                 "CREATE GENERATOR G_PK_COLOR",
                 "CREATE VIEW MAX_GEN_COLOR (MAX_GEN) AS SELECT GEN_ID(G_PK_COLOR, 0) FROM RDB$DATABASE",
                 "CREATE VIEW Max_PK_COLOR (max_pk) AS SELECT MAX(PK_COLOR) FROM COLOR",
                 "CREATE TABLE AUTO (PK_AUTO INTEGER NOT NULL PRIMARY KEY, "
                 "PK_COLOR INTEGER REFERENCES COLOR (PK_COLOR))",
             }) {
            TIBQuery q(db, &t);
            q.SQL = {sql};
            q.ExecSQL();
            // Committed one by one because Firebird makes new tables and generators usable at
            // commit, and later statements refer to earlier ones: the views read G_PK_COLOR and
            // COLOR, and AUTO has a foreign key to COLOR.
            t.Commit();
        }
        // Detached before the path is handed out, since the callers copy the file as plain bytes.
        db.Close();
        return ruta;
    }();
    return archivo;
}

}  // namespace

namespace {

// The engine and its plugins are libraries the client loads and unloads on
// its own; each holds thread-local storage, and one unloaded before the leak
// check at exit leaves the checker a stale thread-local range that makes it
// crash. Loaded here once more with "never unload", they stay to the end.
void FijarBibliotecasDelMotor() {
    const char* raiz = std::getenv("FIREBIRD");
    const QString carpeta = raiz != nullptr && *raiz != '\0'
                                ? QString::fromLocal8Bit(raiz)
                                : QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
    for (const char* sub : {"plugins", "intl"}) {
        const QDir dir(carpeta + QLatin1Char('/') + QLatin1String(sub));
        // A folder that does not exist gives an empty list, so nothing is loaded from it.
        for (const QString& nombre : dir.entryList({QStringLiteral("*.so")}, QDir::Files)) {
            // The handle is kept by the loader for good (RTLD_NODELETE).
            ::dlopen(dir.filePath(nombre).toLocal8Bit().constData(), RTLD_NOW | RTLD_NODELETE);
        }
    }
}

}  // namespace

void PrepararFirebird() {
    FijarBibliotecasDelMotor();
    std::string plantilla = QDir::tempPath().toStdString() + "/components-XXXXXX";
    // mkdtemp overwrites the six X's in place, so from here on the string holds the real path.
    if (::mkdtemp(plantilla.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    CarpetaDelProceso() = plantilla;
    QDir().mkpath(QString::fromStdString(plantilla + "/lock"));
    ::setenv("FIREBIRD_LOCK", (plantilla + "/lock").c_str(), 1);
}

void TerminarFirebird() {
    // The engine's threads end here, before the leak check at exit looks at
    // the process.
    FinalizarClienteFirebird();
    // QDir takes an empty path for the current directory, so without this test the removal would
    // hit the working folder when no folder was made.
    if (!CarpetaDelProceso().empty()) {
        QDir(QString::fromStdString(CarpetaDelProceso())).removeRecursively();
    }
}

const std::string& Carpeta() { return CarpetaDelProceso(); }

BaseDePrueba::BaseDePrueba(bool sinFilas) {
    static std::atomic<int> numero{0};
    // The number goes up before use and is not given out again: the first database is prueba1.fdb,
    // and two that live at once have separate files.
    archivo_ = Carpeta() + "/prueba" + std::to_string(++numero) + ".fdb";
    // QFile::copy refuses to overwrite, so a leftover of the same name ends here too.
    if (!QFile::copy(QString::fromStdString(Plantilla()), QString::fromStdString(archivo_))) {
        throw std::runtime_error("cannot copy the test database");
    }
    db_.DatabaseName = archivo_;
    db_.Open();
    if (!sinFilas) {
        Ejecutar({"INSERT INTO COLOR (PK_COLOR, COLOR_DESC) VALUES (1, 'Ninguno')",
                  "INSERT INTO COLOR (PK_COLOR, COLOR_DESC) VALUES (2, 'Rojo')",
                  "INSERT INTO COLOR (PK_COLOR, COLOR_DESC) VALUES (3, 'Azul')",
                  "INSERT INTO COLOR (PK_COLOR, COLOR_DESC) VALUES (4, 'Verde')"});
    }
}

BaseDePrueba::~BaseDePrueba() {
    // The body runs before the members are destroyed, so the file must be detached by hand before
    // it is removed.
    db_.Close();
    QFile::remove(QString::fromStdString(archivo_));
}

void BaseDePrueba::Ejecutar(const std::vector<std::string>& sentencias) {
    TIBTransaction t(db_);
    for (const std::string& sql : sentencias) {
        TIBQuery q(db_, &t);
        q.SQL = {sql};
        q.ExecSQL();
    }
    // Reached only when each statement has run; one that throws leaves the function before the
    // commit.
    t.Commit();
}

std::function<void(const Detalle&)>& OyenteDeDetalles() {
    static std::function<void(const Detalle&)> oyente;
    return oyente;
}

bool RegistrarDetalle(vcl::ModalForm& form) {
    // Null for any other kind of form, which is then left untouched for the caller to answer.
    auto* detalle = dynamic_cast<TFormMesajeDetalle*>(&form);
    if (detalle == nullptr) {
        return false;
    }
    // An empty listener is normal and means that no test is interested; the dialog is cancelled
    // either way.
    if (OyenteDeDetalles()) {
        OyenteDeDetalles()(Detalle{detalle->windowTitle().toStdString(), detalle->lbMensaje->text().toStdString(),
                                   detalle->MemoDetalle->toPlainText().toStdString()});
    }
    detalle->SetModalResult(vcl::mrCancel);
    return true;
}

Ventanas::Ventanas(std::function<void(vcl::ModalForm&)> guion)
    : runner_([guion = std::move(guion)](vcl::ModalForm& form) {
          // `guion` may be empty, and calling an empty std::function would throw.
          if (!RegistrarDetalle(form) && guion) {
              guion(form);
          }
      }) {}

void InstalarVentanasPorDefecto() {
    vcl::SetModalRunner([](vcl::ModalForm& form) {
        if (!RegistrarDetalle(form)) {
            // ADD_FAILURE marks the test as failed without leaving the function, so the form still
            // gets its result below.
            ADD_FAILURE() << "a window no test expected: " << form.metaObject()->className();
            form.SetModalResult(vcl::mrCancel);
        }
    });
}

void SoloLectura(const std::string& archivo) {
    // Its own lock folder: the engine of this process never meets it.
    const QString bloqueo = QString::fromStdString(Carpeta() + "/lock-gfix");
    QDir().mkpath(bloqueo);
    QProcess gfix;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QStringLiteral("FIREBIRD_LOCK"), bloqueo);
    gfix.setProcessEnvironment(entorno);
    gfix.start(QStringLiteral("gfix"), {QStringLiteral("-mode"), QStringLiteral("read_only"), QStringLiteral("-user"),
                                        QStringLiteral("SYSDBA"), QString::fromStdString(archivo)});
    // Waits up to 60 seconds. The wait also answers false when gfix could not be started, and the
    // exit status and code are read only once it has ended.
    if (!gfix.waitForFinished(60000) || gfix.exitStatus() != QProcess::NormalExit || gfix.exitCode() != 0) {
        throw std::runtime_error("gfix failed: " + gfix.readAllStandardError().toStdString());
    }
}

void BaseDePrueba::MatarConexion(TIBDatabase& victima) {
    // The id comes from the victim itself, so it must still be attached. Firebird ends an
    // attachment when its row in MON$ATTACHMENTS is deleted.
    const std::int64_t id = victima.AttachmentId();
    OtraConexion otra(archivo_);
    TIBTransaction t(otra);
    TIBQuery q(otra, &t);
    q.SQL = {"DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + SQLEntero(id)};
    q.ExecSQL();
    t.Commit();
}

}  // namespace prueba
