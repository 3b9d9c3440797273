/*
 * Builds a small lookup database and shows the lookup panels and editors working on it.
 * PrepararBaseLookUp has to succeed first, because the other two functions read its MARCA table
 * through the same TIBDatabase. SeccionLookUp leaves its widgets as children of the given panel,
 * while CapturasEditores shows, pictures and hides its own forms.
 */
#include "DemoLookUp.h"

#include "LookUpConBotonZorq.h"
#include "LookUpConBotonZorq2.h"
#include "LookUpConBotonZorq3.h"
#include "Unit_tabulacionSimple.h"
#include "Unit_tabulacionSimple2.h"
#include "db/IBQuery.h"
#include "db/IBTransaction.h"

#include <QApplication>
#include <QLabel>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace demo {

namespace {

constexpr int kMargen = 12;

// A transaction per statement: the commit makes a new table or generator available to the
// statements that follow. An exception skips the commit and goes to the caller.
void Ejecutar(TIBDatabase& db, const std::string& sql) {
    TIBTransaction t(db);
    TIBQuery q(db, &t);
    q.SQL = {sql};
    q.ExecSQL();
    t.Commit();
}

// Lets the window lay itself out and paint before it is grabbed.
void Esperar() {
    // Waits at least 200 ms in short steps, so that events that arrive late are handled too.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

bool Guardar(QWidget& ventana, const QString& archivo) {
    Esperar();
    if (!ventana.grab().save(archivo, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(archivo));
        return false;
    }
    return true;
}

// A template because both editors offer SetBaseDeDatos and Datos(). d is a reference, so the
// assignments change the form's own data; they are made before the form is shown.
template <typename Editor>
void Preparar(Editor& f, TIBDatabase& db) {
    f.SetBaseDeDatos(db);
    TTabulacionSimpleDatos& d = f.Datos();
    d.Titulo = "Marcas";
    d.Tabla = "MARCA";
    d.CampoPK = "PK_MARCA";
    d.CampoDescripcion = "MARCA_DESC";
    d.CaptionDescripcion = "Marca";
    d.Mayusculas = true;
    d.PermitirNuevoRegistro = true;
}

}  // namespace

bool PrepararBaseLookUp(const QString& carpeta, TIBDatabase& db) {
    // The embedded engine keeps its lock files where it is told, once.
    ::setenv("FIREBIRD_LOCK", (carpeta + QStringLiteral("/lock")).toLocal8Bit().constData(), 0);
    try {
        db.DatabaseName = (carpeta + QStringLiteral("/lookup.fdb")).toStdString();
        db.CreateDatabase();
        // The order counts: the trigger and the views name the table and the generator, which must
        // exist by then.
        for (const char* sql : {
                 "CREATE TABLE MARCA (PK_MARCA INTEGER NOT NULL PRIMARY KEY, MARCA_DESC VARCHAR(80) NOT NULL)",
                 "CREATE GENERATOR G_PK_MARCA",
                 "CREATE TRIGGER MARCA_BI FOR MARCA ACTIVE BEFORE INSERT POSITION 0 AS "
                 "BEGIN NEW.PK_MARCA = GEN_ID(G_PK_MARCA, 1); END",
                 "CREATE VIEW MAX_GEN_MARCA (MAX_GEN) AS SELECT GEN_ID(G_PK_MARCA, 0) FROM RDB$DATABASE",
                 "CREATE VIEW Max_PK_MARCA (max_pk) AS SELECT MAX(PK_MARCA) FROM MARCA",
             }) {
            Ejecutar(db, sql);
        }
        // The key 0 is a placeholder that the trigger replaces with the generator's next value, so
        // NINGUNA gets 1 and CORVANE 4. QuotedStr doubles the quote in O'NEIL, which would
        // otherwise end the SQL text early.
        for (const char* marca : {"NINGUNA", "AGFA", "BITTIUM", "CORVANE", "DRÄGER", "FAROS", "O'NEIL"}) {
            Ejecutar(db, std::string("INSERT INTO MARCA (PK_MARCA, MARCA_DESC) VALUES (0, ") + QuotedStr(marca) + ")");
        }
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo database not made: %s\n", e.what());
        return false;
    }
}

int SeccionLookUp(QWidget& fondo, int y, TIBDatabase& db) {
    auto* titulo = new QLabel(QStringLiteral("TLookUpConBotonZorq, TLookUpConBotonZorq2, TLookUpConBotonZorq3"), &fondo);
    QFont negrita = titulo->font();
    negrita.setBold(true);
    titulo->setFont(negrita);
    titulo->move(kMargen, y);
    titulo->adjustSize();
    y += titulo->height() + 4;

    auto* uno = new TLookUpConBotonZorq(&fondo);
    auto* dos = new TLookUpConBotonZorq2(&fondo);
    auto* tres = new TLookUpConBotonZorq3(&fondo);
    int x = kMargen;
    // The casts give the three pointers one common type, which the braced list needs.
    for (TLookUpConBotonBase* panel : {static_cast<TLookUpConBotonBase*>(uno), static_cast<TLookUpConBotonBase*>(dos),
                                       static_cast<TLookUpConBotonBase*>(tres)}) {
        panel->SetBaseDeDatos(&db);
        panel->SetMostrarPK1(true);
        panel->TituloVentana = "Marcas";
        panel->SetCaptionDescripcionVentana("Marca");
        panel->Mayusculas = true;
        panel->UsarAjusteDeDropDown = true;
        panel->setGeometry(x, y, 170, 25);
        panel->CargarListaTablaGenerada("MARCA");
        // Key 4 is CORVANE, the fourth row inserted. It is chosen once the list is loaded.
        panel->SetPK(4);
        // A width of 170 and a gap of 15.
        x += 185;
    }
    // The third one as its insert line shows it.
    auto* editando = new TLookUpConBotonZorq3(&fondo);
    editando->SetBaseDeDatos(&db);
    editando->CargarListaTablaGenerada("MARCA");
    editando->setGeometry(x, y, 170, 25);
    editando->BotonInsertarClick();
    editando->EditParaEditar->setText(QStringLiteral("Mortara"));
    return y + 35;
}

bool CapturasEditores(const QString& prefijo, TIBDatabase& db) {
    TForm_tabulacionSimple uno;
    Preparar(uno, db);
    uno.show();
    // Each result is kept and joined only at the end, so one picture that fails does not prevent
    // the others.
    const bool ok1 = Guardar(uno, prefijo + QStringLiteral("_editor1.png"));
    uno.hide();

    TForm_tabulacionSimple2 dos;
    Preparar(dos, db);
    dos.show();
    const bool ok2 = Guardar(dos, prefijo + QStringLiteral("_editor2.png"));
    dos.hide();

    TForm_tabulacionSimple2 eleccion;
    Preparar(eleccion, db);
    eleccion.Modo = 1;
    eleccion.show();
    eleccion.HabilitarEditando();
    const bool ok3 = Guardar(eleccion, prefijo + QStringLiteral("_editor2_editando.png"));
    // Ends the editing begun by HabilitarEditando before the form is hidden.
    eleccion.BtnCancelarClick();
    eleccion.hide();
    return ok1 && ok2 && ok3;
}

}  // namespace demo
