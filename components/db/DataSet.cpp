/*
 * Holds a data set's records in memory with one current position, and tells views when either
 * changes. Llenar installs fields and records and Close drops them, both announcing a change of
 * structure; the moving methods change the position and go through Movido, which tells the
 * listeners and then AfterScroll. A TField stores no value: each read goes back through the data
 * set to the current record. The conversion functions serve those reads, and Locate compares
 * records by the text they produce.
 */
#include "db/DataSet.h"

#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace {

// Works byte by byte, so in the "C" locale the accented letters of UTF-8 text keep their case. The
// unsigned char parameter matters: std::toupper is undefined for negative values.
std::string Mayusculas(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

std::string SinBlancos(const std::string& s) {
    const auto inicio = s.find_first_not_of(" \t\r\n");
    if (inicio == std::string::npos) {
        return {};
    }
    const auto fin = s.find_last_not_of(" \t\r\n");
    return s.substr(inicio, fin - inicio + 1);
}

}  // namespace

bool EsNulo(const TValor& v) { return std::holds_alternative<std::monostate>(v); }

std::string ValorComoTexto(const TValor& v) {
    struct Visitante {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const {
            // Fifteen significant digits hide binary noise: 0.1 + 0.2 reads "0.3". Large values
            // switch to exponent form, such as "1e+20".
            return QLocale::c().toString(d, 'g', 15).toStdString();
        }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(const QDate& d) const { return d.toString(QStringLiteral("dd/MM/yyyy")).toStdString(); }
        std::string operator()(const QTime& t) const { return t.toString(QStringLiteral("HH:mm:ss")).toStdString(); }
        std::string operator()(const QDateTime& t) const {
            return t.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")).toStdString();
        }
    };
    return std::visit(Visitante{}, v);
}

std::int64_t ValorComoEntero(const TValor& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        return *i;
    }
    if (const auto* b = std::get_if<bool>(&v)) {
        // True is -1, not 1, so callers should test against zero.
        return *b ? -1 : 0;
    }
    if (EsNulo(v)) {
        return 0;
    }
    if (const auto* d = std::get_if<double>(&v)) {
        // NaN fails both comparisons and falls through to the exception.
        if (*d >= static_cast<double>(std::numeric_limits<std::int64_t>::min()) &&
            *d <= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
            // The cast truncates, so half is added away from zero first: 2.5 gives 3 and -2.5
            // gives -3.
            return static_cast<std::int64_t>(*d < 0 ? *d - 0.5 : *d + 0.5);
        }
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        const std::string texto = SinBlancos(*s);
        if (!texto.empty()) {
            errno = 0;
            char* fin = nullptr;
            const long long n = std::strtoll(texto.c_str(), &fin, 10);
            // The whole text must be a number within range: " 12 " gives 12, while "12.5" stops at
            // the point and is refused. errno is cleared beforehand because strtoll sets it on
            // overflow but does not reset it.
            if (errno == 0 && fin == texto.c_str() + texto.size()) {
                return n;
            }
        }
    }
    throw EConvertError("'" + ValorComoTexto(v) + "' no es un valor entero válido");
}

double ValorComoReal(const TValor& v) {
    if (const auto* d = std::get_if<double>(&v)) {
        return *d;
    }
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        return static_cast<double>(*i);
    }
    // NULL reads as zero, as in ValorComoEntero; booleans and dates have no branch here and throw.
    if (EsNulo(v)) {
        return 0.0;
    }
    if (const auto* s = std::get_if<std::string>(&v)) {
        bool ok = false;
        const double d = QLocale::c().toDouble(QString::fromStdString(SinBlancos(*s)), &ok);
        if (ok) {
            return d;
        }
    }
    throw EConvertError("'" + ValorComoTexto(v) + "' no es un valor real válido");
}

// A field is only a pointer and a column number, so it must not outlive its data set, and after a
// refill it describes whatever column now has that number.
const std::string& TField::FieldName() const { return dataset_->FieldDef(index_).Name; }
TFieldType TField::DataType() const { return dataset_->FieldDef(index_).DataType; }

const TValor& TField::Value() const {
    // Static because the function returns a reference, which must stay valid after the call.
    static const TValor nulo;
    if (dataset_->RecNo() == 0) {
        return nulo;  // an empty data set reads every field as NULL
    }
    return dataset_->Valor(dataset_->RecNo() - 1, index_);
}

void TDataSet::Close() {
    // Closing what is already closed and empty tells nobody, so views are not rebuilt for nothing.
    if (!activo_ && campos_.empty() && filas_.empty()) {
        return;
    }
    activo_ = false;
    campos_.clear();
    filas_.clear();
    actual_ = 0;
    bof_ = eof_ = true;
    Avisar(Cambio::Estructura);
}

const TFieldDef& TDataSet::FieldDef(int index) const {
    if (index < 0 || index >= FieldCount()) {
        throw EDatabaseError("Índice de campo fuera de rango");
    }
    return campos_[static_cast<std::size_t>(index)];
}

int TDataSet::FindFieldIndex(const std::string& name) const {
    // Only the name asked for is trimmed; of two fields with the same name the first is found.
    const std::string buscado = Mayusculas(SinBlancos(name));
    for (std::size_t i = 0; i < campos_.size(); ++i) {
        if (Mayusculas(campos_[i].Name) == buscado) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TField TDataSet::FieldByName(const std::string& name) const {
    const int i = FindFieldIndex(name);
    if (i < 0) {
        throw EDatabaseError("Campo '" + name + "' no encontrado");
    }
    return TField(*this, i);
}

TField TDataSet::Fields(int index) const {
    FieldDef(index);  // range check
    return TField(*this, index);
}

const TValor& TDataSet::Valor(int fila, int campo) const {
    if (fila < 0 || fila >= RecordCount() || campo < 0 || campo >= FieldCount()) {
        throw EDatabaseError("Registro o campo fuera de rango");
    }
    return filas_[static_cast<std::size_t>(fila)][static_cast<std::size_t>(campo)];
}

void TDataSet::Ir(int fila) {
    if (filas_.empty()) {
        return;
    }
    // Out-of-range targets land on the nearest end: with 10 records, SetRecNo(99) makes record 10
    // current. If that is already the current one, nothing is announced.
    const int destino = std::clamp(fila, 0, RecordCount() - 1);
    const bool movio = destino != actual_;
    actual_ = destino;
    if (movio) {
        Movido();
    }
}

void TDataSet::SetRecNo(int recno) {
    bof_ = eof_ = false;
    Ir(recno - 1);
}

void TDataSet::First() {
    const bool movio = actual_ != 0;
    actual_ = 0;
    bof_ = true;
    eof_ = filas_.empty();
    if (movio) {
        Movido();
    }
}

void TDataSet::Last() {
    const bool movio = !filas_.empty() && actual_ != RecordCount() - 1;
    actual_ = filas_.empty() ? 0 : RecordCount() - 1;
    eof_ = true;
    bof_ = filas_.empty();
    if (movio) {
        Movido();
    }
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

int TDataSet::MoveBy(int distance) {
    if (filas_.empty() || distance == 0) {
        return 0;
    }
    // Widened so that a huge distance cannot overflow the sum before it is clamped.
    const long long deseado = static_cast<long long>(actual_) + distance;
    const int destino = static_cast<int>(std::clamp<long long>(deseado, 0, RecordCount() - 1));
    const int movido = destino - actual_;
    bof_ = deseado < 0;
    // Set only by trying to pass the last record, not by reaching it. With 3 records, Next from
    // the second lands on the third with Eof false, and one more Next moves nothing and sets it,
    // so a loop until Eof still visits the last record.
    eof_ = deseado > RecordCount() - 1;
    if (movido != 0) {
        actual_ = destino;
        Movido();
    }
    return movido;
}

bool TDataSet::Locate(const std::string& field, const TValor& value, bool caseInsensitive) {
    const int campo = FindFieldIndex(field);
    if (campo < 0) {
        throw EDatabaseError("Campo '" + field + "' no encontrado");
    }
    // Both sides are compared as text, so the integer 5 matches the string "5", and floats match
    // when their 15 digits agree.
    const std::string buscado = caseInsensitive ? Mayusculas(ValorComoTexto(value)) : ValorComoTexto(value);
    for (int fila = 0; fila < RecordCount(); ++fila) {
        const TValor& v = filas_[static_cast<std::size_t>(fila)][static_cast<std::size_t>(campo)];
        // NULL and an empty string both read as "", so this test keeps them apart; a NULL value
        // finds the first NULL.
        if (EsNulo(v) != EsNulo(value)) {
            continue;
        }
        const std::string texto = caseInsensitive ? Mayusculas(ValorComoTexto(v)) : ValorComoTexto(v);
        if (texto == buscado) {
            bof_ = eof_ = false;
            if (fila == actual_) {
                Movido();  // a located record is always announced
            } else {
                Ir(fila);
            }
            return true;
        }
    }
    return false;
}

int TDataSet::Escuchar(Oyente oyente) {
    // Numbers are not reused, so an old id passed to Quitar cannot remove a later listener. They
    // also order the map, so listeners are told in the order they joined.
    const int id = siguiente_oyente_++;
    oyentes_.emplace(id, std::move(oyente));
    return id;
}

void TDataSet::Quitar(int id) { oyentes_.erase(id); }

void TDataSet::Asignar(int fila, int campo, TValor valor) {
    if (fila < 0 || fila >= RecordCount() || campo < 0 || campo >= FieldCount()) {
        throw EDatabaseError("Registro o campo fuera de rango");
    }
    filas_[static_cast<std::size_t>(fila)][static_cast<std::size_t>(campo)] = std::move(valor);
    // The current position stays put and AfterScroll does not run, even though the listeners get
    // the same notice as for a move.
    Avisar(Cambio::Registro);
}

void TDataSet::Llenar(std::vector<TFieldDef> campos, std::vector<std::vector<TValor>> filas) {
    campos_ = std::move(campos);
    filas_ = std::move(filas);
    for (auto& fila : filas_) {
        // Short rows are padded with NULL and long ones cut, which lets Valor check a column
        // against the field count alone.
        fila.resize(campos_.size());
    }
    activo_ = true;
    actual_ = 0;
    bof_ = true;
    eof_ = filas_.empty();
    // Sent after the position and flags are set, so listeners already see the new state.
    // AfterScroll follows even when there are no records.
    Avisar(Cambio::Estructura);
    if (AfterScroll) {
        AfterScroll(*this);
    }
}

void TDataSet::Avisar(Cambio cambio) {
    // A listener may take itself away while it is told.
    const auto copia = oyentes_;
    for (const auto& [id, oyente] : copia) {
        // One removed during this round is skipped although the copy still has it; one added
        // during the round is not in the copy and waits for the next.
        if (oyentes_.count(id) != 0 && oyente) {
            oyente(cambio);
        }
    }
}

void TDataSet::Movido() {
    // Listeners go first, so a handler in AfterScroll finds the views already told of the move.
    Avisar(Cambio::Registro);
    if (AfterScroll) {
        AfterScroll(*this);
    }
}
