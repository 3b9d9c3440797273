#include "TablaDePrueba.h"

#include "Unit_Diccionario.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <map>

namespace prueba {

namespace {

void CrearMarca(BaseDePrueba& base, const std::string& juego, const std::string& tipoDescripcion) {
    base.Ejecutar({"ALTER DATABASE SET DEFAULT CHARACTER SET " + juego});
    CrearTablaDeBusqueda(base, "MARCA", tipoDescripcion);
    base.Ejecutar({"CREATE TABLE EQUIPO (PK_EQUIPO INTEGER NOT NULL PRIMARY KEY, "
                   "PK_MARCA INTEGER REFERENCES MARCA (PK_MARCA))"});
}

}  // namespace

// The schema and rows are made once per process, character set and type;
// each test copies the file.
const std::string& PlantillaMarca(const std::string& juego, const std::string& tipoDescripcion) {
    static std::map<std::pair<std::string, std::string>, std::string> plantillas;
    const auto clave = std::make_pair(juego, tipoDescripcion);
    if (const auto hecha = plantillas.find(clave); hecha != plantillas.end()) {
        return hecha->second;
    }
    const std::string archivo = [&] {
        const std::string ruta = Carpeta() + "/marca-" + juego + "-" + std::to_string(plantillas.size()) + ".fdb";
        BaseDePrueba base(true);
        CrearMarca(base, juego, tipoDescripcion);
        for (const auto& [pk, descripcion] : std::vector<std::pair<int, const char*>>{
                 {1, "NINGUNO"}, {2, "ROJO"}, {3, "AZUL"}, {9, "VERDE"}}) {
            base.Ejecutar({"SET GENERATOR G_PK_MARCA TO " + SQLEntero(pk - 1)});
            base.Ejecutar({"INSERT INTO MARCA (PK_MARCA, MARCA_DESC) VALUES (" + SQLEntero(pk) + ", " +
                           QuotedStr(descripcion) + ")"});
        }
        base.Db().Close();
        QFile::copy(QString::fromStdString(base.Archivo()), QString::fromStdString(ruta));
        return ruta;
    }();
    return plantillas.emplace(clave, archivo).first->second;
}

void CrearTablaDeBusqueda(BaseDePrueba& base, const std::string& tabla, const std::string& tipoDescripcion,
                          const std::string& tipoClave) {
    // Each statement on a transaction of its own: the later ones use what
    // the earlier ones made.
    const std::string pk = "PK_" + tabla;
    for (const std::string& sql : {
             "CREATE TABLE " + tabla + " (" + pk + " " + tipoClave + " NOT NULL PRIMARY KEY, " + tabla + "_DESC " +
                 tipoDescripcion + ")",
             "CREATE GENERATOR G_" + pk,
             "CREATE TRIGGER " + tabla + "_BI FOR " + tabla + " ACTIVE BEFORE INSERT POSITION 0 AS BEGIN NEW." + pk +
                 " = GEN_ID(G_" + pk + ", 1); END",
             "CREATE VIEW MAX_GEN_" + tabla + " (MAX_GEN) AS SELECT GEN_ID(G_" + pk + ", 0) FROM RDB$DATABASE",
             "CREATE VIEW Max_" + pk + " (max_pk) AS SELECT MAX(" + pk + ") FROM " + tabla,
             "GRANT USAGE ON GENERATOR G_" + pk + " TO PUBLIC",
         }) {
        base.Ejecutar({sql});
    }
}

TablaDePrueba::TablaDePrueba(const std::string& juego) : BaseDePrueba(true) {
    Db().Close();
    QFile::remove(QString::fromStdString(Archivo()));
    QFile::copy(QString::fromStdString(PlantillaMarca(juego)), QString::fromStdString(Archivo()));
    Db().Open();
}

void TablaDePrueba::Generador(std::int64_t valor) { Ejecutar({"SET GENERATOR G_PK_MARCA TO " + SQLEntero(valor)}); }

void TablaDePrueba::Fila(std::int64_t pk, const std::string& descripcion) { FilaLiteral(pk, QuotedStr(descripcion)); }

void TablaDePrueba::FilaLiteral(std::int64_t pk, const std::string& literal) {
    Generador(pk - 1);
    Ejecutar({"INSERT INTO MARCA (PK_MARCA, MARCA_DESC) VALUES (" + SQLEntero(pk) + ", " + literal + ")"});
}

std::string TablaDePrueba::Bytes(std::int64_t pk) {
    OtraConexion otra(Archivo());
    TIBQuery q(otra);
    q.SQL = {"SELECT CAST(MARCA_DESC AS VARCHAR(400) CHARACTER SET OCTETS) FROM MARCA WHERE PK_MARCA = " +
             SQLEntero(pk)};
    q.Open();
    return q.IsEmpty() ? std::string("(no row)") : q.Fields(0).AsString();
}

std::int64_t TablaDePrueba::ValorGenerador() {
    OtraConexion otra(Archivo());
    TIBQuery q(otra);
    q.SQL = {"SELECT MAX_GEN FROM MAX_GEN_MARCA"};
    q.Open();
    return q.Fields(0).AsInteger();
}

OtroUsuarioInserta::OtroUsuarioInserta(TablaDePrueba& base) : base_(base), otro_(base.Archivo()) {
    base_.Db().OnSQL = [this](const std::string& sql) {
        if (!adelantado_ && sql.rfind("Insert Into", 0) == 0) {
            adelantado_ = true;
            TIBQuery q(otro_);
            q.SQL = {"INSERT INTO MARCA (PK_MARCA, MARCA_DESC) VALUES (0, 'OTRO')"};
            q.ExecSQL();
            otro_.DefaultTransaction().Commit();
        }
    };
}

OtroUsuarioInserta::~OtroUsuarioInserta() { base_.Db().OnSQL = nullptr; }

Mensajes::Mensajes()
    : hook_([this](mirevo_msg::Origin, const std::string& texto, const std::string& titulo, unsigned) {
          const bool del_programa = titulo.empty() || QString::fromStdString(titulo) ==
                                                          QGuiApplication::applicationDisplayName();
          vistos.push_back(del_programa ? texto : titulo + ": " + texto);
          return respuesta;
      }),
      oyente_anterior_(std::move(OyenteDeDetalles())) {
    OyenteDeDetalles() = [this](const Detalle& d) {
        // An error reads as the error dialog does; another kind names its caption.
        vistos.push_back(d.titulo == Diccionario.TxtError() ? d.mensaje : d.titulo + ": " + d.mensaje);
        detalles.push_back(d);
    };
}

Mensajes::~Mensajes() { OyenteDeDetalles() = std::move(oyente_anterior_); }

std::vector<std::string> FilasDeTabla(TIBDatabase& db, const std::string& tabla) {
    TIBQuery q(db);
    q.SQL = {"SELECT PK_" + tabla + ", " + tabla + "_DESC FROM " + tabla + " ORDER BY PK_" + tabla};
    q.Open();
    std::vector<std::string> filas;
    for (q.First(); !q.Eof(); q.Next()) {
        filas.push_back(q.Fields(0).AsString() + "=" + q.Fields(1).AsString());
    }
    return filas;
}

std::vector<std::string> FilasDeLaGrilla(const TTabulacionSimpleDatos& datos) {
    const TDataSet& q = *datos.QueryGrid();
    const int pk = q.FindFieldIndex(datos.CampoPK);
    const int descripcion = q.FindFieldIndex(datos.CampoDescripcion);
    std::map<std::int64_t, std::string> porClave;
    for (int fila = 0; fila < q.RecordCount(); ++fila) {
        porClave.emplace(ValorComoEntero(q.Valor(fila, pk)), ValorComoTexto(q.Valor(fila, descripcion)));
    }
    std::vector<std::string> filas;
    for (const auto& [clave, texto] : porClave) {
        filas.push_back(std::to_string(clave) + "=" + texto);
    }
    return filas;
}

std::vector<std::string> TablaDePrueba::Filas() {
    // A new attachment sees what the editors committed.
    OtraConexion otra(Archivo());
    return FilasDeMarca(otra);
}

void Tecla(QWidget& w, int key, Qt::KeyboardModifiers mods, const QString& texto) {
    QKeyEvent press(QEvent::KeyPress, key, mods, texto);
    QCoreApplication::sendEvent(&w, &press);
}

void TeclaEn(QWidget& ventana, int key) {
    Tecla(ventana.focusWidget() != nullptr ? *ventana.focusWidget() : ventana, key);
}

void Clic(QWidget& w) {
    const QPointF centro = QRectF(w.rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centro, w.mapToGlobal(centro), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centro, w.mapToGlobal(centro), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &release);
}

}  // namespace prueba
