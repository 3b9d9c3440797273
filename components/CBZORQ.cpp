/*
 * Fills a combo box from two columns of a database table and turns the chosen row into its key and
 * back. The item texts and pks_ run in parallel, so the same index must always mean the same row
 * in both. The loading methods store table, column and filter settings and end in LlenarLista,
 * which empties the box, checks the settings and the schema, and then reads the rows, the one with
 * key 1 apart from the others. A database has to be assigned and connected before a load. Opening
 * the list may widen the box for long texts, and a timer brings the old width back after it
 * closes.
 */
#include "CBZORQ.h"

#include "MensajesComponentes.h"
#include "TabulacionSimpleDatos.h"
#include "Unit_Diccionario.h"
#include "db/IBQuery.h"
#include "db/IBTransaction.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace {

std::string Mayusculas(std::string s) {
    // The character goes in as unsigned char because toupper is undefined for negative values,
    // which bytes above 127 may be as plain char.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// "AB  " has its last other character at 1 and keeps 2 characters. In an all-blank text the search
// gives npos, and npos + 1 wraps to 0, so the result is empty.
QString SinBlancosAlFinal(const std::string& s) {
    return QString::fromStdString(s.substr(0, s.find_last_not_of(' ') + 1));
}

std::string ConTextoDelServidor(const std::string& mensaje, const std::string& servidor) {
    return servidor.empty() ? mensaje : mensaje + "\n" + servidor;
}

// Lists are filled with the control's painting held, so it redraws once.
class SinRepintar {
public:
    // The former state is kept and put back, so a guard on a control whose updates were already
    // off does not turn them on.
    explicit SinRepintar(QWidget& w) : w_(w), antes_(w.updatesEnabled()) { w_.setUpdatesEnabled(false); }
    ~SinRepintar() { w_.setUpdatesEnabled(antes_); }
    SinRepintar(const SinRepintar&) = delete;
    SinRepintar& operator=(const SinRepintar&) = delete;

private:
    QWidget& w_;
    bool antes_;
};

}  // namespace

TCBLookUpZorq::TCBLookUpZorq(QWidget* parent) : QComboBox(parent) {
    resize(145, 25);
    setFocusPolicy(Qt::StrongFocus);
    setEditable(false);
    // Typed text never becomes an item: every item has its key.
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(8);  // the drop-down count of the list
    timer_ancho_.SetEnabled(false);
    timer_ancho_.SetInterval(10);
    // The same timer serves each opening of the list; it stays off until AjustarAnchoDesplegable
    // starts it.
    timer_ancho_.OnTimer = [this] { componentes::Resguardar([this] { RestaurarAncho(); }); };
    // This is only the starting handler: assigning another to OnDropDown replaces the width
    // adjustment.
    OnDropDown = [this] { AjustarAnchoDesplegable(); };
}

// The handler holds this, so it is taken away before the members start to be destroyed.
TCBLookUpZorq::~TCBLookUpZorq() { timer_ancho_.OnTimer = nullptr; }

// The object name goes in front so that the message tells which box on a form it concerns.
void TCBLookUpZorq::Avisar(const std::string& texto) const {
    componentes::ShowMessage(objectName().toStdString() + " " + texto);
}

// Column names are derived from the table's: COLOR gives COLOR_DESC and PK_COLOR. With filtrada_
// false, an outside clause left from an earlier load plays no part in the query.
bool TCBLookUpZorq::CargarListaTablaGenerada(const std::string& tabla) {
    tabla_ = tabla;
    campo_descripcion_ = tabla + "_DESC";
    campo_pk_ = "PK_" + tabla;
    filtrada_ = false;
    return LlenarLista();
}

bool TCBLookUpZorq::CargarListasMasParametros(const std::string& tabla, const std::string& campoDescripcion,
                                              const std::string& campoPK) {
    tabla_ = tabla;
    campo_descripcion_ = campoDescripcion;
    campo_pk_ = campoPK;
    filtrada_ = false;
    con_where_externo_ = false;
    where_externo_.clear();
    return LlenarLista();
}

// The filter is only stored here; LlenarLista refuses an empty column or value, and
// VerificarEsquema turns the value into the literal that the query uses.
bool TCBLookUpZorq::CargarListasFiltrada(const std::string& tabla, const std::string& campoDescripcion,
                                         const std::string& campoPK, const std::string& campoFiltro,
                                         const std::string& valorFiltro) {
    tabla_ = tabla;
    campo_descripcion_ = campoDescripcion;
    campo_pk_ = campoPK;
    campo_filtro_ = campoFiltro;
    valor_filtro_ = valorFiltro;
    filtrada_ = true;
    con_where_externo_ = false;
    where_externo_.clear();
    return LlenarLista();
}

// The clause must bring its own WHERE keyword, since LlenarLista puts it straight after the From
// line and continues with AND. An OR inside it needs parentheses, because AND binds tighter.
bool TCBLookUpZorq::CargarListasConWhereExterno(const std::string& tabla, const std::string& campoDescripcion,
                                                const std::string& campoPK, const std::string& whereExterno) {
    tabla_ = tabla;
    campo_descripcion_ = campoDescripcion;
    campo_pk_ = campoPK;
    where_externo_ = whereExterno;
    filtrada_ = true;
    con_where_externo_ = true;
    return LlenarLista();
}

bool TCBLookUpZorq::ReCargarLista() {
    // The key has to be read before LlenarLista, which empties the list. If its row is gone after
    // the reload, SetPK falls back to the first row; after a failed load nothing is selected here.
    const std::int64_t clave = GetPK();
    const bool llena = LlenarLista();
    if (llena) {
        SetPK(clave);
    }
    return llena;
}

// Checks the names against the database's own catalogue and reports the first one missing. It also
// finishes two values for the query: campo_pk_ may be changed and literal_filtro_ is set, so it
// must run before the SQL is put together.
bool TCBLookUpZorq::VerificarEsquema() {
    const std::vector<std::string> tablas = base_->GetTableNames();
    if (!EnCatalogo(tablas, tabla_)) {
        Avisar(Diccionario.TxtNoExisteLaTabla(tabla_));
        return false;
    }
    const std::vector<TIBDatabase::TFieldInfo> columnas = base_->GetFieldInfo(tabla_);
    std::vector<std::string> campos;
    for (const TIBDatabase::TFieldInfo& columna : columnas) {
        campos.push_back(columna.Name);
    }
    if (!EnCatalogo(campos, campo_descripcion_)) {
        Avisar(Diccionario.TxtNoExisteElCampo(campo_descripcion_));
        return false;
    }
    if (!EnCatalogo(campos, campo_pk_)) {
        // A "T_" twin keeps the key column of the table it copies.
        if (Mayusculas(tabla_).rfind("T_", 0) == 0) {
            // For T_COLOR with an unknown key column this tries PK_COLOR. The new name stays in
            // campo_pk_ for the queries, and is checked in its turn.
            campo_pk_ = "PK_" + tabla_.substr(2);
        }
        if (!EnCatalogo(campos, campo_pk_)) {
            Avisar(Diccionario.TxtNoExisteElCampo(campo_pk_));
            return false;
        }
    }
    if (filtrada_ && !con_where_externo_) {
        // The whole column entry is needed, not just its presence, because its character set
        // decides how the value is checked and quoted.
        const auto filtro = std::find_if(columnas.begin(), columnas.end(), [this](const auto& c) {
            return EnCatalogo({c.Name}, campo_filtro_);
        });
        if (filtro == columnas.end()) {
            Avisar(Diccionario.TxtNoExisteElCampo(campo_filtro_));
            return false;
        }
        // The value is compared composed, as the column keeps its text.
        const std::string valor = FormaCompuesta(valor_filtro_);
        std::string caracter;
        // A value with a character the column cannot hold is refused with a message that shows the
        // character, before a literal is made of it.
        if (!CabeEnColumna(valor, filtro->CharSet, &caracter)) {
            Avisar(ConTextoDelServidor(Diccionario.TxtParametroInvalido(),
                                       "ValorFiltro: '" + caracter + "' no cabe en el juego de caracteres de " +
                                           campo_filtro_));
            return false;
        }
        literal_filtro_ = QuotedStr(valor, filtro->CharSet);
    }
    return true;
}

// Returns true only when the whole list was read. The settings are checked from the database down
// to the filter, each failure with its own message, so later steps can rely on the earlier ones. A
// plain load of COLOR sends "Select COLOR_DESC,PK_COLOR From COLOR where PK_COLOR<>1 order by
// COLOR_DESC".
bool TCBLookUpZorq::LlenarLista() {
    {
        // Emptied before the checks, so a load that is refused leaves no rows of the former table.
        // The guard ends with this block, so painting is on again when a message is shown.
        SinRepintar pausa(*this);
        clear();
        pks_.clear();
    }
    if (base_ == nullptr) {
        Avisar(Diccionario.TxtBaseDeDatosNoAsignada());
        return false;
    }
    if (!base_->TestConnected()) {
        Avisar(ConTextoDelServidor(Diccionario.TxtBaseDeDatosNoConectada(), base_->LastErrorText()));
        return false;
    }
    if (tabla_.empty()) {
        Avisar(Diccionario.TxtNombreDeTablaNoAsignado());
        return false;
    }
    if (campo_descripcion_.empty()) {
        Avisar(Diccionario.TxtNombreDeCampoDescriptivoNoAsignado());
        return false;
    }
    if (campo_pk_.empty()) {
        Avisar(Diccionario.TxtNombreDeCampoPKNoAsignado());
        return false;
    }
    if (filtrada_ && con_where_externo_ && where_externo_.empty()) {
        Avisar(Diccionario.TxtConsultaExternaNoAsignada());
        return false;
    }
    if (filtrada_ && !con_where_externo_) {
        if (campo_filtro_.empty()) {
            Avisar(Diccionario.TxtNombreDeCampoFiltroNoAsignado());
            return false;
        }
        if (valor_filtro_.empty()) {
            Avisar(Diccionario.TxtValorDelCampoFiltroNoAsignado());
            return false;
        }
    }
    // A NUL would end the statement's text where it stands.
    const std::string& valor = con_where_externo_ ? where_externo_ : valor_filtro_;
    if (filtrada_ && valor.find('\0') != std::string::npos) {
        Avisar(ConTextoDelServidor(Diccionario.TxtParametroInvalido(),
                                   (con_where_externo_ ? "WhereExterno" : "ValorFiltro") +
                                       std::string(" contiene un carácter NUL")));
        return false;
    }
    bool esquema = false;
    try {
        esquema = VerificarEsquema();
    } catch (const EIBError&) {
        // A lost connection has already been reported by ConexionPerdida; other database errors go
        // on to the caller.
        if (ConexionPerdida()) {
            return false;
        }
        throw;
    }
    // While cargando_ is set, the settings and the schema are still checked but no rows are read.
    if (!esquema || cargando_) {
        return false;
    }
    base_->DefaultTransaction().StartTransaction();
    // The key-1 row is added first and left out of the main query, so it stays on top whatever the
    // order, and a filter does not remove it. False here means that the connection was lost.
    if (!no_mostrar_pk1_ && !AgregarRegistroPK1()) {
        return false;
    }

    TIBQuery consulta(*base_);
    consulta.SQL.push_back("Select " + campo_descripcion_ + "," + campo_pk_ + " From " + tabla_);
    if (!filtrada_) {
        consulta.SQL.push_back("where " + campo_pk_ + "<>1");
    } else if (con_where_externo_) {
        consulta.SQL.push_back(where_externo_);
        consulta.SQL.push_back("AND (" + campo_pk_ + "<>1)");
    } else {
        // The value is a text literal: its apostrophes are doubled.
        consulta.SQL.push_back("where " + campo_filtro_ + "=" + literal_filtro_);
        consulta.SQL.push_back("AND " + campo_pk_ + "<>1");
    }
    consulta.SQL.push_back(" order by " + (ordenar_por_pk_ ? campo_pk_ : campo_descripcion_));
    consulta.Prepare();

    std::string error;
    try {
        consulta.Open();
    } catch (const EIBError& e) {
        // The message waits until the rows are in the box, and the load then still returns false.
        error = e.what();  // the rows read before the failure are listed
        if (ConexionPerdida()) {
            return false;
        }
    }
    QStringList descripciones;
    QStringList claves;
    descripciones.reserve(consulta.RecordCount());
    claves.reserve(consulta.RecordCount());
    for (int fila = 0; fila < consulta.RecordCount(); ++fila) {
        // Composed form, the same that IndiceElegido gives the typed text, so equal texts compare
        // equal. Column 0 is the description and column 1 the key, as in the Select.
        descripciones.push_back(FormaCompuesta(SinBlancosAlFinal(ValorComoTexto(consulta.Valor(fila, 0)))));
        claves.push_back(SinBlancosAlFinal(ValorComoTexto(consulta.Valor(fila, 1))));
    }
    {
        SinRepintar pausa(*this);
        // Texts and keys are added in the same step and the same order, behind the key-1 row if
        // there is one; this keeps the indexes in line.
        addItems(descripciones);
        pks_.append(claves);
    }
    if (!error.empty()) {
        Avisar(ConTextoDelServidor(Diccionario.TxtErrorAlEjecutarConsulta(), error));
        return false;
    }
    return true;
}

// Called after a database error to tell a broken connection from a failed statement. When it is
// broken, the box is emptied, so that no part of a list stays on show, and the user is told;
// callers just return false.
bool TCBLookUpZorq::ConexionPerdida() {
    if (base_->TestConnected()) {
        return false;
    }
    {
        SinRepintar pausa(*this);
        clear();
        pks_.clear();
    }
    Avisar(ConTextoDelServidor(Diccionario.TxtBaseDeDatosNoConectada(), base_->LastErrorText()));
    return true;
}

// Returns false only for a lost connection. Another error is shown, but the answer is still true,
// so the remaining rows are loaded without this one.
bool TCBLookUpZorq::AgregarRegistroPK1() {
    char texto[512];
    std::snprintf(texto, sizeof texto, "select %s,%s  from %s where %s = 1", campo_descripcion_.c_str(),
                  campo_pk_.c_str(), tabla_.c_str(), campo_pk_.c_str());
    try {
        TIBQuery consulta(*base_);
        consulta.SQL = {texto};
        consulta.Open();
        if (consulta.RecordCount() > 0) {
            // A table without its key-1 row lists nothing for it.
            addItem(FormaCompuesta(SinBlancosAlFinal(ValorComoTexto(consulta.Valor(0, 0)))));
            pks_.push_back(SinBlancosAlFinal(ValorComoTexto(consulta.Valor(0, 1))));
        }
    } catch (const std::exception& e) {
        if (ConexionPerdida()) {
            return false;
        }
        componentes::ShowMessage(
            ConTextoDelServidor(Diccionario.TxtErrorAlAgregarLaDescripcionDelPKDeLaTabla() + " " + tabla_, e.what()));
    }
    return true;
}

// The selected row is tried first, so among rows with equal texts the chosen one is kept. Then an
// exact match goes before one that ignores case: with rows "Ana" and "ANA", typing "ANA" finds the
// second and "ana" the first. Text that matches no row gives -1.
int TCBLookUpZorq::IndiceElegido() const {
    if (!isEditable()) {
        return currentIndex();
    }
    // An editable box names its row by its text, as the user may have typed
    // over the selected one; case is only looked at when it decides.
    const QString texto = FormaCompuesta(currentText());
    if (currentIndex() >= 0 && itemText(currentIndex()) == texto) {
        return currentIndex();
    }
    const int exacto = findText(texto, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    return exacto >= 0 ? exacto : findText(texto, Qt::MatchFixedString);
}

// Gives 0 when there is no row, no key for it, or a key that is not a whole number, so a caller
// cannot tell a stored key of 0 from no choice.
std::int64_t TCBLookUpZorq::GetPK() const {
    const int indice = IndiceElegido();
    if (count() == 0 || indice < 0 || pks_.isEmpty() || indice >= pks_.size()) {
        return 0;
    }
    bool ok = false;
    const qlonglong clave = pks_[indice].trimmed().toLongLong(&ok);
    return ok ? clave : 0;
}

bool TCBLookUpZorq::SetPK(std::int64_t key) {
    // Keys are kept as text, so the number is written out in the same plain decimal form and
    // compared as a whole.
    const int indice = static_cast<int>(pks_.indexOf(QString::number(static_cast<qlonglong>(key))));
    const bool encontrada = indice >= 0 && indice < count();
    if (encontrada) {
        Seleccionar(indice);
    } else if (count() > 0 && !pks_.isEmpty()) {
        // An unknown key selects the first row, yet the result is still false; an empty list is
        // left as it is.
        Seleccionar(0);
    }
    return encontrada;
}

void TCBLookUpZorq::Seleccionar(int indice) {
    setCurrentIndex(indice);
    // Text typed over the row that stays selected gives way to the row's.
    if (isEditable() && currentText() != itemText(indice)) {
        setEditText(itemText(indice));
    }
}

// Widens the box to its longest text, as the list takes its width from it. With a width of 145, a
// longest text of 190 and more than 8 rows, it wants 190 + 10 + 23 = 223; at x 100 in a parent 300
// wide, that is cut to 200.
void TCBLookUpZorq::AjustarAnchoDesplegable() {
    if (!usar_ajuste_) {
        return;
    }
    // Taken before the resize, as RestaurarAncho needs it to go back.
    ancho_original_ = width();
    int ancho = width();
    // Measured on an off-screen picture, as the list will paint them.
    QImage lienzo(1, 1, QImage::Format_RGB32);
    QPainter pintor(&lienzo);
    pintor.setFont(font());
    const QFontMetrics metricas = pintor.fontMetrics();
    for (int i = 0; i < count(); ++i) {
        ancho = std::max(ancho, metricas.horizontalAdvance(itemText(i)) + 10);
    }
    pintor.end();
    if (width() < ancho && count() > maxVisibleItems()) {
        ancho += 23;  // the list's scroll bar
    }
    if (parentWidget() != nullptr && x() + ancho > parentWidget()->contentsRect().width()) {
        ancho = parentWidget()->contentsRect().width() - x();
    }
    if (ancho != width()) {
        resize(ancho, height());
    }
    timer_ancho_.SetEnabled(true);
}

// Runs on each timer tick: nothing happens while the list is visible, and the first tick that
// finds it closed and the box at another width stops the timer and restores the width.
void TCBLookUpZorq::RestaurarAncho() {
    const bool abierta = view() != nullptr && view()->isVisible();
    if (!abierta && width() != ancho_original_) {
        timer_ancho_.SetEnabled(false);
        resize(ancho_original_, height());
    }
}

void TCBLookUpZorq::showPopup() {
    componentes::Resguardar([this] {
        // The handler must run before the base call, because the list is laid out from the width
        // the box has at that moment.
        if (OnDropDown) {
            OnDropDown();
        }
    });
    ColoresDeLaLista();
    QComboBox::showPopup();
}

void TCBLookUpZorq::changeEvent(QEvent* event) {
    // The base class goes first, so that the colours set afterwards are the ones that stay.
    QComboBox::changeEvent(event);
    // The platform view gives its list the menus' colours on these.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        ColoresDeLaLista();
    }
}

void TCBLookUpZorq::ColoresDeLaLista() {
    QAbstractItemView* lista = view();
    if (lista == nullptr) {
        return;
    }
    // The list sits in a frame of its own, which needs the palette too or its border area would
    // keep other colours. The box itself is left out, as it is the source of the palette.
    if (QWidget* marco = lista->parentWidget(); marco != nullptr && marco != this) {
        marco->setPalette(palette());
    }
    lista->setPalette(palette());
}
