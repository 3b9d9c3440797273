#include "TabulacionSimpleDatos.h"

#include "IndicadorDeRegistro.h"
#include "MensajesComponentes.h"
#include "MessageHook.h"
#include "Unit_Diccionario.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <limits>

// ---------------------------------------------------------------------------
// Texts

std::string MayusculasLatin1(const std::string& texto) {
    std::u32string caracteres = QString::fromStdString(texto).toStdU32String();
    for (char32_t& c : caracteres) {
        if ((c >= U'a' && c <= U'z') || (c >= 224 && c <= 254 && c != 247)) {
            c -= 32;
        }
    }
    return QString::fromStdU32String(caracteres).toStdString();
}

namespace {

template <typename EsBorde>
std::string Recortar(const std::string& texto, EsBorde es_borde) {
    std::size_t inicio = 0;
    std::size_t fin = texto.size();
    while (inicio < fin && es_borde(static_cast<unsigned char>(texto[inicio]))) {
        ++inicio;
    }
    while (fin > inicio && es_borde(static_cast<unsigned char>(texto[fin - 1]))) {
        --fin;
    }
    return texto.substr(inicio, fin - inicio);
}

}  // namespace

std::string SinBlancosEnExtremos(const std::string& texto) {
    return Recortar(texto, [](unsigned char c) { return c == ' '; });
}

std::string SinControlesEnExtremos(const std::string& texto) {
    return Recortar(texto, [](unsigned char c) { return c <= ' '; });
}

std::string CortarCaracteres(const std::string& texto, std::size_t caracteres) {
    // A cut inside a UTF-8 sequence would be refused by the server.
    std::size_t vistos = 0;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const auto c = static_cast<unsigned char>(texto[i]);
        if ((c & 0xC0) != 0x80) {
            if (vistos == caracteres) {
                return texto.substr(0, i);
            }
            ++vistos;
        }
    }
    return texto;
}

QString FormaCompuesta(const QString& texto) { return texto.normalized(QString::NormalizationForm_C); }

std::string FormaCompuesta(const std::string& texto) { return FormaCompuesta(QString::fromStdString(texto)).toStdString(); }

std::vector<std::pair<std::string, std::string>> EscriturasEquivalentes(const std::string& texto) {
    std::vector<std::pair<std::string, std::string>> pares;
    std::vector<char32_t> hechos;
    for (const char32_t c : FormaCompuesta(QString::fromStdString(texto)).toStdU32String()) {
        if (std::find(hechos.begin(), hechos.end(), c) != hechos.end()) {
            continue;
        }
        hechos.push_back(c);
        const QString caracter = QString::fromUcs4(&c, 1);
        const QString descompuesto = caracter.normalized(QString::NormalizationForm_D);
        if (descompuesto == caracter) {
            continue;
        }
        // The base and its marks, in every order that means the same, with
        // the first marks composed onto the base and the rest after it.
        const std::u32string puntos = descompuesto.toStdU32String();
        std::vector<char32_t> marcas(puntos.begin() + 1, puntos.end());
        std::sort(marcas.begin(), marcas.end());
        do {
            for (std::size_t compuestas = 0; compuestas <= marcas.size(); ++compuestas) {
                std::u32string inicio(1, puntos.front());
                inicio.append(marcas.begin(), marcas.begin() + static_cast<std::ptrdiff_t>(compuestas));
                QString forma = FormaCompuesta(QString::fromStdU32String(inicio));
                forma += QString::fromStdU32String(
                    std::u32string(marcas.begin() + static_cast<std::ptrdiff_t>(compuestas), marcas.end()));
                const std::string escrita = forma.toStdString();
                if (forma != caracter && forma.normalized(QString::NormalizationForm_D) == descompuesto &&
                    std::none_of(pares.begin(), pares.end(), [&](const auto& p) { return p.first == escrita; })) {
                    pares.emplace_back(escrita, caracter.toStdString());
                }
            }
        } while (std::next_permutation(marcas.begin(), marcas.end()));
    }
    // A longer way first: "ê" + U+0301 is not left half replaced by "ê".
    std::stable_sort(pares.begin(), pares.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return pares;
}

void AvisarConexionPerdida(const std::string& quien, const std::string& motivo) {
    std::fprintf(stderr, "%s: connection lost: %s\n", quien.c_str(), motivo.c_str());
    componentes::MostrarFallo(Diccionario.TxtBaseDeDatosNoConectada(), motivo);
}

namespace {

// Inside a catch block: a catalog that could not be read, told with the
// server's reason, as a lost connection when it is one.
void CatalogoIlegible(TIBDatabase& db, const std::string& tabla) {
    const std::string motivo = componentes::TextoDelError();
    std::fprintf(stderr, "%s: %s: %s\n", tabla.c_str(), Diccionario.TxtErrorAlSeleccionar().c_str(), motivo.c_str());
    if (!db.TestConnected()) {
        AvisarConexionPerdida(tabla, db.LastErrorText().empty() ? motivo : db.LastErrorText());
    } else {
        componentes::MostrarFallo(Diccionario.TxtErrorAlSeleccionar(), motivo);
    }
}

// Whether the key's generator counts up: a new key is taken as one after
// the generator's value, and the first editor sets a generator that lags
// behind the keys in use forward, never back. A generator of another name
// (or none) is the schema's own business.
bool GeneradorCreciente(TIBDatabase& db, const std::string& tabla, const std::string& pk) {
    try {
        const std::string generador = QString::fromStdString("G_" + pk).toUpper().toStdString();
        if (const std::optional<std::int64_t> paso = db.GeneratorIncrement(generador); paso && *paso <= 0) {
            componentes::ShowMessage(
                Diccionario.TxtElGeneradorNoEsCreciente(generador + " (INCREMENT BY " + SQLEntero(*paso) + ")"));
            return false;
        }
        return true;
    } catch (...) {
        CatalogoIlegible(db, tabla);
        return false;
    }
}

}  // namespace

bool NombresEnCatalogo(TIBDatabase& db, const std::string& tabla, const std::vector<TCampoPedido>& campos,
                       std::vector<TIBDatabase::TFieldInfo>* columnas) {
    try {
        if (!EnCatalogo(db.GetTableNames(), tabla)) {
            componentes::ShowMessage(Diccionario.TxtNoExisteLaTabla(tabla));
            return false;
        }
        const std::vector<TIBDatabase::TFieldInfo> catalogo = db.GetFieldInfo(tabla);
        std::vector<TIBDatabase::TFieldInfo> encontradas;
        for (const TCampoPedido& campo : campos) {
            const auto columna = std::find_if(catalogo.begin(), catalogo.end(), [&](const auto& c) {
                return EnCatalogo({c.Name}, campo.nombre);
            });
            if (columna == catalogo.end()) {
                componentes::ShowMessage(Diccionario.TxtNoExisteElCampo(campo.nombre));
                return false;
            }
            // A key of another type is compared as the integer the
            // statements write (a VARCHAR '2' is 2, and '02' too), and a
            // description of another type comes back written otherwise than
            // it was shown: neither could be checked as the row the grid
            // showed.
            const std::string declarado = columna->Name + " (" + TIBDatabase::NombreDeTipo(*columna) + ")";
            if (campo.tipo == TTipoPedido::Clave && !TIBDatabase::EsEntero(*columna)) {
                componentes::ShowMessage(Diccionario.TxtElCampoNoEsEntero(declarado));
                return false;
            }
            if (campo.tipo == TTipoPedido::Descripcion && !TIBDatabase::EsTexto(*columna)) {
                componentes::ShowMessage(Diccionario.TxtElCampoNoEsTexto(declarado));
                return false;
            }
            // A description the server computes takes no UPDATE or INSERT.
            if (campo.tipo == TTipoPedido::Descripcion && columna->SoloLectura) {
                componentes::ShowMessage(Diccionario.TxtElCampoNoSePuedeEscribir(declarado));
                return false;
            }
            // An identity would never move while the editors give the keys
            // from the generator, and the database's own next insert would
            // collide with their rows.
            if (campo.tipo == TTipoPedido::Clave && columna->Identidad) {
                componentes::ShowMessage(Diccionario.TxtElCampoEsIdentidad(declarado));
                return false;
            }
            encontradas.push_back(*columna);
        }
        if (columnas != nullptr) {
            *columnas = std::move(encontradas);
        }
        return true;
    } catch (...) {
        CatalogoIlegible(db, tabla);
        return false;
    }
}

bool TNombresVerificados::Verificar(TIBDatabase& db, const std::string& tabla, const std::string& pk,
                                   const std::string& descripcion) {
    std::vector<std::string> nombres = {tabla, pk, descripcion};
    if (nombres == confirmados_) {
        return true;
    }
    std::vector<TIBDatabase::TFieldInfo> columnas;
    if (!NombresEnCatalogo(db, tabla, {{pk, TTipoPedido::Clave}, {descripcion, TTipoPedido::Descripcion}},
                           &columnas) ||
        !GeneradorCreciente(db, tabla, pk)) {
        return false;
    }
    confirmados_ = std::move(nombres);
    descripcion_ = columnas.at(1);
    return true;
}

bool ValorSinNulos(const std::string& valor, const std::string& quien) {
    if (valor.find('\0') == std::string::npos) {
        return true;
    }
    std::fprintf(stderr, "%s: %s: the value holds a NUL character\n", quien.c_str(),
                 Diccionario.TxtParametroInvalido().c_str());
    componentes::MostrarError(Diccionario.TxtParametroInvalido());
    return false;
}

bool ValorAdmitido(const std::string& valor, int charSet, const std::string& quien) {
    if (!ValorSinNulos(valor, quien)) {
        return false;
    }
    std::string caracter;
    if (CabeEnColumna(valor, charSet, &caracter)) {
        return true;
    }
    std::fprintf(stderr, "%s: %s: '%s' has no place in the column's character set\n", quien.c_str(),
                 Diccionario.TxtParametroInvalido().c_str(), caracter.c_str());
    componentes::MostrarError(Diccionario.TxtParametroInvalido() + ": " + caracter);
    return false;
}

// ---------------------------------------------------------------------------
// The grid

TGrillaDataSet::TGrillaDataSet(QWidget* parent) : QTableView(parent), modelo_(new TDataSetModel(this)) {
    setVerticalHeader(new TIndicadorDeRegistro(this));  // owned by the grid (Qt parent)
    setModel(modelo_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    modelo_->OnEstructura = [this] { MostrarRegistro(); };
    modelo_->OnRegistro = [this] { MostrarRegistro(); };
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& actual, const QModelIndex&) {
                TDataSet* ds = modelo_->DataSet();
                if (moviendo_ || ds == nullptr || !actual.isValid() || ds->RecNo() == actual.row() + 1) {
                    return;
                }
                componentes::Resguardar([&] { ds->SetRecNo(actual.row() + 1); });
            });
}

void TGrillaDataSet::SetDataSet(TDataSet* dataset) { modelo_->SetDataSet(dataset); }

void TGrillaDataSet::MostrarRegistro() {
    TDataSet* ds = modelo_->DataSet();
    if (ds == nullptr || !ds->Active() || ds->IsEmpty()) {
        return;
    }
    moviendo_ = true;
    const QModelIndex indice = modelo_->index(ds->RecNo() - 1, 0);
    selectionModel()->setCurrentIndex(indice, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(indice);
    moviendo_ = false;
}

// ---------------------------------------------------------------------------
// The editor's data

TTabulacionSimpleDatos::TTabulacionSimpleDatos(void* ventana, std::function<void()> cerrar)
    : ventana_(ventana), cerrar_(std::move(cerrar)) {}

TTabulacionSimpleDatos::~TTabulacionSimpleDatos() = default;

void TTabulacionSimpleDatos::SetBaseDeDatos(TIBDatabase& db) {
    db_ = &db;
    q_general_ = std::make_unique<TIBQuery>(db);
    query_grid_ = std::make_unique<TIBQuery>(db);
    confirmadas_ = std::make_unique<TIBTransaction>(db, true);
    query_grid_->AfterScroll = [this](TDataSet& ds) {
        if (AfterScroll) {
            AfterScroll(ds);
        }
    };
}

void TTabulacionSimpleDatos::SoltarBaseDeDatos() noexcept {
    q_general_.reset();
    query_grid_.reset();
    confirmadas_.reset();
    db_ = nullptr;
}

int TTabulacionSimpleDatos::Registros() const {
    return query_grid_ != nullptr && query_grid_->Active() ? query_grid_->RecordCount() : 0;
}

std::int64_t TTabulacionSimpleDatos::PKActual() const {
    if (Registros() == 0) {
        return 0;
    }
    return query_grid_->FieldByName(CampoPK).AsInteger();
}

std::string TTabulacionSimpleDatos::DescripcionActual() const {
    if (Registros() == 0) {
        return {};
    }
    return query_grid_->FieldByName(CampoDescripcion).AsString();
}

std::string TTabulacionSimpleDatos::MayusculasSinEspaciosEnExtremos(const std::string& texto) const {
    if (texto.empty()) {
        return texto;
    }
    const std::string limpio = SinBlancosEnExtremos(texto);
    return Mayusculas ? MayusculasLatin1(limpio) : limpio;
}

void TTabulacionSimpleDatos::Limpiar(TIBQuery& q) {
    q.Close();
    q.SQL.clear();
}

namespace {

// A text for a line of the log, which a U+0000 of a row's text would cut.
std::string ParaElLog(const std::string& texto) {
    std::string linea;
    linea.reserve(texto.size());
    for (const char c : texto) {
        if (c == '\0') {
            linea += "\\0";
        } else {
            linea += c;
        }
    }
    return linea;
}

}  // namespace

void TTabulacionSimpleDatos::Fallo(const std::string& mensaje, const std::string& error) {
    // The dictionary's text tells the user; the server's says why.
    std::fprintf(stderr, "%s %s: %s: %s\n", Tabla.c_str(), Titulo.c_str(), ParaElLog(mensaje).c_str(),
                 ParaElLog(error).c_str());
    motivo_ = error;
}

namespace {

// Closes a window whose connection is gone, whatever state it is in.
void Cerrar(TTabulacionSimpleDatos& datos, const std::function<void()>& cerrar) {
    datos.Editando = false;
    datos.Insertando = false;
    if (cerrar) {
        cerrar();
    }
}

}  // namespace

bool TTabulacionSimpleDatos::NombresVerificados() {
    if (db_ == nullptr || perdida_) {
        return false;
    }
    if (verificados_.Verificar(*db_, Tabla, CampoPK, CampoDescripcion)) {
        return true;
    }
    if (!db_->Connected()) {
        perdida_ = true;  // the catalog's read found it dead and told it
        Cerrar(*this, cerrar_);
    }
    return false;
}

bool TTabulacionSimpleDatos::DescripcionAdmitida(const std::string& descripcion) {
    return NombresVerificados() &&
           ValorAdmitido(DescripcionGuardada(descripcion), verificados_.JuegoDescripcion(), Tabla + " " + Titulo);
}

std::string TTabulacionSimpleDatos::TextoSQL(const std::string& descripcion) const {
    return QuotedStr(descripcion, verificados_.JuegoDescripcion());
}

bool TTabulacionSimpleDatos::ProbarConexion() {
    if (perdida_) {
        return false;
    }
    if (db_ == nullptr || db_->TestConnected()) {
        return true;
    }
    perdida_ = true;
    AvisarConexionPerdida(Tabla + " " + Titulo, db_->LastErrorText().empty() ? motivo_ : db_->LastErrorText());
    Cerrar(*this, cerrar_);
    return false;
}

bool TTabulacionSimpleDatos::Sentencia(const std::vector<std::string>& lineas, bool abrir,
                                      const std::function<void(TIBQuery&)>& despues, const std::string& mensaje) {
    if (perdida_ || !NombresVerificados()) {
        return false;
    }
    TIBQuery& q = *q_general_;
    Limpiar(q);
    try {
        q.SQL = lineas;
        if (abrir) {
            q.Open();
            q.First();
        } else {
            q.ExecSQL();
        }
        if (despues) {
            despues(q);
        }
    } catch (...) {
        Fallo(mensaje, componentes::TextoDelError());
        Limpiar(q);
        return false;
    }
    Limpiar(q);
    return true;
}

std::int64_t TTabulacionSimpleDatos::GetMaxPk() {
    std::int64_t m = 0;
    if (!Sentencia({"select * from Max_" + CampoPK}, true,
                   [&](TIBQuery& q) { m = q.FieldByName("max_pk").AsInteger(); }, "max_pk")) {
        ProbarConexion();
        return 0;
    }
    return m;
}

std::string TTabulacionSimpleDatos::VistaGenerador() const {
    return "MAX_GEN_" + (CampoPK.size() > 3 ? CampoPK.substr(3) : std::string());
}

std::int64_t TTabulacionSimpleDatos::GetMaxGen(bool avisar) {
    std::int64_t g = 0;
    if (!Sentencia({"select * from " + VistaGenerador()}, true,
                   [&](TIBQuery& q) {
                       if (!q.IsEmpty()) {
                           g = q.FieldByName("MAX_GEN").AsInteger();
                       }
                   },
                   Diccionario.TxtErrorAlSeleccionar())) {
        if (ProbarConexion() && avisar && !motivo_.empty()) {
            componentes::MostrarFallo(Diccionario.TxtErrorAlSeleccionar(), motivo_);
        }
        return 0;
    }
    return g;
}

std::int64_t TTabulacionSimpleDatos::GetProxPk() {
    const std::int64_t g = GetMaxGen();
    const std::int64_t m = GetMaxPk();
    if (g < m) {
        ActualizarGenerador(m);
        return m;
    }
    return g;
}

bool TTabulacionSimpleDatos::ActualizarGenerador(std::int64_t valor) {
    // Only ever forward, in one step that only adds: a key another user
    // took since `valor` was read stays taken (SET GENERATOR would set it
    // back, and the next insert would collide with that user's row).
    const std::string generador = "G_" + CampoPK;
    if (!Sentencia({"select GEN_ID(" + generador + ", MAXVALUE(0, " + SQLEntero(valor) + " - GEN_ID(" + generador +
                    ", 0))) from RDB$DATABASE"},
                   true, {}, "GEN_ID")) {
        ProbarConexion();
        return false;
    }
    return true;
}

bool TTabulacionSimpleDatos::YaExisteDescripcion(std::int64_t pk, const std::string& descripcion) {
    if (!DescripcionAdmitida(descripcion)) {
        return false;
    }
    // What would be stored: a longer text typed twice is one row.
    std::vector<std::string> lineas = {"select * from " + Tabla,
                                       "where " + CondicionDuplicada(DescripcionGuardada(descripcion))};
    if (pk != 0) {
        lineas.push_back("AND " + CampoPK + "<>" + SQLEntero(pk));
    }
    bool existe = false;
    if (perdida_) {
        return false;
    }
    if (!Sentencia(lineas, true, [&](TIBQuery& q) { existe = !q.IsEmpty(); },
                   Diccionario.TxtErrorAlSeleccionar())) {
        // The change is tried all the same: what keeps the server from
        // comparing the text (a character the column cannot hold) keeps it
        // from storing it too, and that refusal is the one the user hears
        // of, once. A dead connection is told here.
        ProbarConexion();
        return false;
    }
    if (existe) {
        componentes::MostrarError(Diccionario.TxtErrorDescripcionDuplicada());
    }
    return existe;
}

std::string TTabulacionSimpleDatos::CondicionDuplicada(const std::string& d) const {
    // The server has no normalization of its own: in a column that can
    // hold combining accents (a single-byte character set has none),
    // another program's row stored decomposed, or with some accents
    // decomposed and others not, is composed by the statement itself, each
    // way of writing a character of the text replaced by the character,
    // and then compared under the column's collation.
    std::string condicion = CampoDescripcion + "=" + TextoSQL(d);
    if (EsUnicode(verificados_.JuegoDescripcion())) {
        const std::vector<std::pair<std::string, std::string>> escrituras = EscriturasEquivalentes(d);
        if (!escrituras.empty()) {
            std::string compuesta = CampoDescripcion;
            for (const auto& [escritura, caracter] : escrituras) {
                compuesta = "REPLACE(" + compuesta + ", " + TextoSQL(escritura) + ", " + TextoSQL(caracter) + ")";
            }
            condicion = "(" + condicion + " OR " + compuesta + "=" + TextoSQL(d) + ")";
        }
    }
    return condicion;
}

std::string TTabulacionSimpleDatos::DescripcionGuardada(const std::string& descripcion) const {
    const std::size_t largo = LargoDescripcion();
    return CortarCaracteres(MayusculasSinEspaciosEnExtremos(CortarCaracteres(FormaCompuesta(descripcion), largo)),
                            largo);
}

namespace {

// The name of the grid's column of the description's stored bytes.
constexpr const char* kColumnaBytes = "KIT$BYTES";

// Bytes as the details show them: "41 81 42".
std::string BytesEnHex(const TValor& valor) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (const char b : ValorComoTexto(valor)) {
        if (!hex.empty()) {
            hex += ' ';
        }
        hex += kHex[(static_cast<unsigned char>(b) >> 4) & 0xF];
        hex += kHex[static_cast<unsigned char>(b) & 0xF];
    }
    return hex;
}

}  // namespace

TTabulacionSimpleDatos::Escrito TTabulacionSimpleDatos::Escribir(
    const std::string& error, const std::function<void(const std::string& motivo)>& avisar,
    const std::function<TEscrituraLeida::TResultado(TEscrituraLeida&)>& escribir) {
    if (perdida_ || !NombresVerificados()) {
        return Escrito::Fallo;
    }
    TIBQuery& q = *q_general_;
    Limpiar(q);
    TEscrituraLeida escritura(q, *confirmadas_,
                              {Tabla, CampoPK, CampoDescripcion, verificados_.JuegoDescripcion(),
                               verificados_.Relleno(), VistaGenerador(),
                               [this](const std::string& d) { return CondicionDuplicada(d); }});
    TEscrituraLeida::TResultado resultado;
    resultado.escrito = Escrito::Fallo;
    bool en_uso = false;
    clave_foranea_ = false;
    try {
        try {
            resultado = escribir(escritura);
            if (resultado.escrito == Escrito::Hecho) {
                DOExecSQL(q);
            }
        } catch (const EIBError& e) {
            // No wait: another user's uncommitted change of the row fails
            // at once instead of freezing the window.
            en_uso = resultado.escrito != Escrito::Hecho && e.LockConflict();
            clave_foranea_ = resultado.escrito != Escrito::Hecho && e.ForeignKey();
            throw;
        }
    } catch (...) {
        // Also what the caller's handler throws, of any type: the change
        // stays committed and the window goes on.
        Fallo(error, componentes::TextoDelError());
        if (ProbarConexion()) {
            if (en_uso) {
                componentes::MostrarFallo(Diccionario.TxtRegistroEnUsoPorOtroUsuario(), motivo_);
            } else {
                avisar(motivo_);
            }
        }
    }
    if (resultado.escrito == Escrito::NoHecho) {
        // Told as the write's own failure, with what the row holds.
        const TEscrituraLeida::TRechazo& rechazo = *resultado.rechazo;
        Fallo(rechazo.mensaje.empty() ? error : rechazo.mensaje, rechazo.motivo);
        if (rechazo.mensaje.empty()) {
            avisar(rechazo.motivo);
        } else {
            componentes::MostrarFallo(rechazo.mensaje, rechazo.motivo);
        }
    } else if (resultado.escrito == Escrito::Hecho && resultado.guardado) {
        // The database's own normalization (a trigger's): kept, and told.
        // Quoted alone: the details' "(vacío)" is Spanish, and this
        // sentence is in the user's language.
        const TValor& guardado = *resultado.guardado;
        componentes::ShowMessage(Diccionario.TxtLaBaseDeDatosGuardo(
            EsNulo(guardado) ? std::string("NULL") : "'" + ValorComoTexto(guardado) + "'"));
    }
    Limpiar(q);
    return resultado.escrito;
}

bool TTabulacionSimpleDatos::Insertar(const std::string& descripcion, std::int64_t proximo,
                                      const std::string& error,
                                      const std::function<void(const std::string& motivo)>& avisar) {
    if (!DescripcionAdmitida(descripcion)) {
        return false;
    }
    if (proximo == std::numeric_limits<std::int64_t>::max() || proximo < 0) {
        // The next key would wrap round to the most negative one, or the
        // generator has gone round already: a row stored there is listed
        // nowhere the user looks for it.
        Fallo(error, "the generator is at " + SQLEntero(proximo) + ", the largest key");
        componentes::MostrarError(Diccionario.TxtNoQuedanClaves(CampoPK));
        return false;
    }
    const std::string d = DescripcionGuardada(descripcion);
    std::int64_t clave = 0;
    const Escrito escrito = Escribir(error, avisar, [&](TEscrituraLeida& escritura) {
        const TEscrituraLeida::TResultado resultado = escritura.Insertar(d, proximo);
        clave = resultado.clave;
        return resultado;
    });
    if (escrito == Escrito::Hecho) {
        pk_insertado_ = clave;
    } else if (escrito == Escrito::NoHecho && Insertando) {
        RefrescarQuery(2);  // the table as it is
    }
    return escrito == Escrito::Hecho;
}

bool TTabulacionSimpleDatos::SinCambios(std::int64_t pk, const std::string& descripcion) const {
    const std::optional<TFilaMostrada> mostrada = FilaMostrada(pk);
    if (!mostrada) {
        return false;
    }
    std::string texto = ValorComoTexto(mostrada->descripcion);
    if (DescripcionGuardada(descripcion) == texto) {
        return true;
    }
    // The box drops what it cannot show (a U+0000 for a byte the server
    // could not hand over): left as filled, the row keeps its own text.
    texto.erase(std::remove(texto.begin(), texto.end(), '\0'), texto.end());
    return FormaCompuesta(descripcion) == FormaCompuesta(texto);
}

std::vector<std::string> TTabulacionSimpleDatos::CondicionFila(std::int64_t pk,
                                                               const std::optional<TFilaMostrada>& mostrada) const {
    std::vector<std::string> lineas = {"Where " + CampoPK + "=" + SQLEntero(pk)};
    if (mostrada) {
        // Read committed does not notice another user's change since the
        // grid read the row: the write itself checks it, on a table or a
        // view alike, and takes no lock before it. A change of case or
        // accent counts, whatever the column's collation, and so does one
        // between two bytes the connection hands over alike.
        lineas.push_back("AND " + (mostrada->bytes ? BytesNoDistintos(CampoDescripcion, verificados_.Caracteres(),
                                                                      *mostrada->bytes)
                                                   : NoDistinto(CampoDescripcion, mostrada->descripcion,
                                                                verificados_.JuegoDescripcion(),
                                                                verificados_.Relleno())));
    }
    return lineas;
}

bool TTabulacionSimpleDatos::Renovar(const std::string& descripcion, std::int64_t pk) {
    if (!DescripcionAdmitida(descripcion)) {
        return false;
    }
    const std::string d = DescripcionGuardada(descripcion);
    return EscribirFila(
        pk, Diccionario.TxtErrorEnEdicion(),
        [](const std::string& motivo) { componentes::MostrarFallo(Diccionario.TxtErrorEnEdicion(), motivo); },
        [&](TEscrituraLeida& escritura, const std::vector<std::string>& condicion) {
            return escritura.Renovar(d, pk, condicion);
        });
}

bool TTabulacionSimpleDatos::EscribirFila(
    std::int64_t pk, const std::string& error, const std::function<void(const std::string& motivo)>& avisar,
    const std::function<TEscrituraLeida::TResultado(TEscrituraLeida&, const std::vector<std::string>&)>& escribir) {
    if (perdida_ || !NombresVerificados()) {
        return false;
    }
    const std::optional<TFilaMostrada> mostrada = FilaMostrada(pk);
    if (!mostrada) {
        // Nothing shown to check the write against: the grid's last reading
        // found the row no longer there. Another user may have stored it
        // again since: then the grid shows it, to be checked against.
        if (CambiadoPorOtro(pk, nullptr, error)) {
            RefrescarQuery(2);
            if (Registros() > 0 && PKActual() != pk) {
                query_grid_->Locate(CampoPK, TValor(pk));
            }
        }
        return false;
    }
    const std::vector<std::string> condicion = CondicionFila(pk, mostrada);
    switch (Escribir(error, avisar, [&](TEscrituraLeida& escritura) { return escribir(escritura, condicion); })) {
    case Escrito::Hecho:
        return true;
    case Escrito::NoHecho:
        RefrescarQuery(2);  // the row as it is stored
        return false;
    case Escrito::SinFila:
        CambiadoPorOtro(pk, &*mostrada, error);
        // The grid shows the row as it is stored now, so that the next
        // accept is checked against what the user sees.
        RefrescarQuery(2);
        return false;
    case Escrito::Fallo:
        break;
    }
    return false;
}


bool TTabulacionSimpleDatos::ConBytes() const { return BytesAparte(verificados_.JuegoDescripcion()); }

std::optional<TTabulacionSimpleDatos::TFilaMostrada> TTabulacionSimpleDatos::FilaMostrada(std::int64_t pk) const {
    if (Registros() == 0) {
        return std::nullopt;
    }
    const int columna_pk = query_grid_->FindFieldIndex(CampoPK);
    const int columna_descripcion = query_grid_->FindFieldIndex(CampoDescripcion);
    if (columna_pk < 0 || columna_descripcion < 0) {
        return std::nullopt;
    }
    const int columna_bytes = query_grid_->FindFieldIndex(kColumnaBytes);
    const auto fila_mostrada = [&](int fila) {
        TFilaMostrada mostrada{query_grid_->Valor(fila, columna_descripcion), std::nullopt};
        if (columna_bytes >= 0) {
            mostrada.bytes = query_grid_->Valor(fila, columna_bytes);
        }
        return mostrada;
    };
    // The current row first: it is the one edited or deleted.
    const int actual = query_grid_->RecNo() - 1;
    const auto es_la_fila = [&](int fila) {
        const TValor& clave = query_grid_->Valor(fila, columna_pk);
        return std::holds_alternative<std::int64_t>(clave) && std::get<std::int64_t>(clave) == pk;
    };
    if (actual >= 0 && es_la_fila(actual)) {
        return fila_mostrada(actual);
    }
    for (int fila = 0; fila < query_grid_->RecordCount(); ++fila) {
        if (es_la_fila(fila)) {
            return fila_mostrada(fila);
        }
    }
    return std::nullopt;
}

bool TTabulacionSimpleDatos::CambiadoPorOtro(std::int64_t pk, const TFilaMostrada* mostrada,
                                             const std::string& error) {
    bool existe = false;
    TValor actual;
    TValor bytes;
    const bool con_bytes = mostrada != nullptr && mostrada->bytes;
    std::string columnas = CampoDescripcion;
    if (con_bytes) {
        columnas += ", " + ComoBytes(CampoDescripcion, verificados_.Caracteres());
    }
    if (!Sentencia({"select " + columnas + " from " + Tabla, "where " + CampoPK + "=" + SQLEntero(pk)}, true,
                   [&](TIBQuery& q) {
                       existe = !q.IsEmpty();
                       if (existe) {
                           actual = q.Fields(0).Value();
                           if (con_bytes) {
                               bytes = q.Fields(1).Value();
                           }
                       }
                   },
                   error)) {
        if (ProbarConexion()) {
            componentes::MostrarFallo(error, motivo_);
        }
        return false;
    }
    const std::string fila = Tabla + " " + CampoPK + "=" + SQLEntero(pk);
    std::string motivo;
    std::string mensaje;
    if (existe && mostrada == nullptr) {
        // Gone when the grid was last read, and stored again since.
        motivo = fila + ": no se mostraba, ahora " + Describir(actual);
        mensaje = Diccionario.TxtRegistroModificadoPorOtroUsuario();
    } else if (existe) {
        const TValor& mostrado = mostrada->descripcion;
        std::string antes = Describir(mostrado);
        std::string ahora = Describir(actual);
        if (con_bytes && antes == ahora) {
            // Two bytes the connection hands over alike: the bytes tell them apart.
            antes += " (bytes " + BytesEnHex(*mostrada->bytes) + ")";
            ahora += " (bytes " + BytesEnHex(bytes) + ")";
        }
        motivo = fila + ": se mostraba " + antes + ", ahora " + ahora;
        mensaje = Diccionario.TxtRegistroModificadoPorOtroUsuario();
    } else if (EsVista()) {
        motivo = fila + ": ya no está en la vista";
        mensaje = Diccionario.TxtRegistroFueraDeLaListaPorOtroUsuario();
    } else {
        motivo = fila + ": ya no existe";
        mensaje = Diccionario.TxtRegistroBorradoPorOtroUsuario();
    }
    Fallo(error, motivo);
    componentes::MostrarFallo(mensaje, motivo);
    return existe;
}

bool TTabulacionSimpleDatos::EsVista() {
    try {
        return db_->IsView(Tabla);
    } catch (...) {
        // Not known: the row may have left the view as well as the table.
        return true;
    }
}

bool TTabulacionSimpleDatos::Borrar(std::int64_t pk) {
    return EscribirFila(
        pk, Diccionario.TxtErrorAlBorrar(),
        [this](const std::string& motivo) {
            if (clave_foranea_) {
                mensaje_dialogo_registro_usado(motivo);
            } else {
                componentes::MostrarFallo(Diccionario.TxtErrorAlBorrar(), motivo);
            }
        },
        [&](TEscrituraLeida& escritura, const std::vector<std::string>& condicion) {
            return escritura.Borrar(pk, condicion);
        });
}

void TTabulacionSimpleDatos::Configurar(const std::string& titulo, const std::string& tabla,
                                        const std::string& campoPK, const std::string& campoDescripcion,
                                        const std::string& captionDescripcion, bool mayusculas, bool mostrarPK1,
                                        bool permitirNuevoRegistro, TOnExecSQL onExecSQL) {
    Titulo = titulo;
    Tabla = QString::fromStdString(tabla).toUpper().toStdString();
    CampoPK = campoPK;
    CampoDescripcion = campoDescripcion;
    CaptionDescripcion = captionDescripcion;
    Mayusculas = mayusculas;
    MostrarPK1 = mostrarPK1;
    PermitirNuevoRegistro = permitirNuevoRegistro;
    OnExecSQL = std::move(onExecSQL);
    Editando = false;
    Insertando = false;
    perdida_ = false;  // a connection lost before is tried again
}

void TTabulacionSimpleDatos::RefrescarQuery(int modo) {
    if (perdida_ || !NombresVerificados()) {
        return;
    }
    TIBQuery& q = *query_grid_;
    const int marca = q.Active() ? q.RecNo() : 0;
    std::int64_t k = 0;
    try {
        if (modo == 2 && q.Active() && q.RecordCount() > 0) {
            k = PKActual();
        }
        q.Close();
        q.SQL.clear();
        // A description the connection could hand over as U+0000 is also
        // read as the bytes the row holds, for the check of a later write.
        q.SQL.push_back(ConBytes() ? "select " + Tabla + ".*, " +
                                         ComoBytes(CampoDescripcion, verificados_.Caracteres()) + " AS " +
                                         kColumnaBytes + " from " + Tabla
                                   : "select * from " + Tabla);
        if (!MostrarPK1) {
            q.SQL.push_back("WHERE " + CampoPK + ">1");
        }
        q.SQL.push_back("Order by " + CampoDescripcion);
        q.Open();
        if (q.IsEmpty()) {
            q.First();
        } else if (modo == 0) {
            q.First();
        } else if (modo == 1) {
            // The row this window inserted, whatever another user added
            // meanwhile; the largest key when it inserted none.
            const std::int64_t m = pk_insertado_ != 0 ? pk_insertado_ : GetMaxPk();
            if (m != 0) {
                q.Locate(CampoPK, TValor(m), true);
            }
        } else if (modo == 2 && k != 0) {
            if (marca >= 1 && marca <= q.RecordCount()) {
                q.SetRecNo(marca);
            }
            if (PKActual() != k) {
                q.Locate(CampoPK, TValor(k), true);
            }
        }
    } catch (...) {
        Fallo(Diccionario.TxtErrorAlSeleccionar(), componentes::TextoDelError());
        if (ProbarConexion()) {
            componentes::MostrarFallo(Diccionario.TxtErrorAlSeleccionar(), motivo_);
        }
    }
}

void TTabulacionSimpleDatos::DOExecSQL(TIBQuery& query) {
    if (OnExecSQL) {
        OnExecSQL(ventana_, query);
    }
}

bool TTabulacionSimpleDatos::confirma_borrar_registro() {
    // Named: a refusal may have moved the grid to another row since the
    // user last looked.
    return mirevo_msg::Show(mirevo_msg::Origin::SystemBox, Diccionario.TxtDeseaBorrar("\"" + DescripcionActual() + "\""),
                            Diccionario.TxtConfirmacion(),
                            mirevo_msg::MB_YESNO | mirevo_msg::MB_ICONQUESTION) == mirevo_msg::IDYES;
}

void TTabulacionSimpleDatos::mensaje_dialogo_registro_usado(const std::string& motivo) {
    componentes::MostrarFallo(Diccionario.TxtNoSePuedeBorrarElRegistro(), motivo, true);
}
