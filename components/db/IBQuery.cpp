#include "db/IBQuery.h"

#include "db/IBDatabase.h"
#include "db/IBStatus.h"
#include "db/IBTransaction.h"
#include "utils/Windows1252.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

std::string QuotedStr(const std::string& texto) {
    std::string resultado;
    resultado.reserve(texto.size() + 2);
    resultado += '\'';
    for (const char c : texto) {
        resultado += c;
        if (c == '\'') {
            resultado += '\'';
        }
    }
    resultado += '\'';
    return resultado;
}

bool EsWindows1252(int charSet) { return charSet == kCharSetNone || charSet == kCharSetWin1252; }

std::string DeWindows1252(const std::string& bytes) { return utils::Windows1252ToUtf8(bytes); }

bool AWindows1252(const std::string& texto, std::string& bytes, std::string* sinLugar) {
    return utils::Utf8ToWindows1252(texto, bytes, sinLugar);
}

namespace {

std::string Hex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const char b : bytes) {
        hex += kHex[(static_cast<unsigned char>(b) >> 4) & 0xF];
        hex += kHex[static_cast<unsigned char>(b) & 0xF];
    }
    return hex;
}

// The Windows-1252 bytes of the text, or the layer's refusal.
std::string BytesWindows1252(const std::string& texto) {
    std::string bytes;
    std::string sin_lugar;
    if (!AWindows1252(texto, bytes, &sin_lugar)) {
        throw EIBError(isc_transliteration_failed, -802,
                       "No se puede convertir el carácter '" + sin_lugar + "' a Windows-1252");
    }
    return bytes;
}

}  // namespace

std::string QuotedStr(const std::string& texto, int charSet) {
    const bool ascii = std::all_of(texto.begin(), texto.end(), [](char c) { return (c & 0x80) == 0; });
    if (charSet != kCharSetNone || ascii) {
        return QuotedStr(texto);
    }
    return "_WIN1252 x'" + Hex(BytesWindows1252(texto)) + "'";
}

bool CabeEnColumna(const std::string& texto, int charSet, std::string* sinLugar) {
    if (!EsWindows1252(charSet)) {
        return true;
    }
    std::string bytes;
    std::string sin_lugar;
    bool cabe = AWindows1252(texto, bytes, &sin_lugar);
    if (cabe && charSet == kCharSetWin1252) {
        // The server's WIN1252 has no character for these bytes.
        static constexpr unsigned char kSinAsignar[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
        const auto byte = std::find_first_of(bytes.begin(), bytes.end(), std::begin(kSinAsignar),
                                             std::end(kSinAsignar), [](char b, unsigned char s) {
                                                 return static_cast<unsigned char>(b) == s;
                                             });
        if (byte != bytes.end()) {
            cabe = false;
            sin_lugar = DeWindows1252(std::string(1, *byte));
        }
    }
    if (!cabe && sinLugar != nullptr) {
        *sinLugar = sin_lugar;
    }
    return cabe;
}

namespace {

// The condition as it stands, and, unless the column pads its values, the
// length as well: the server compares "abc" and "abc " as equal.
std::string ConLargo(const std::string& condicion, const std::string& largo, std::size_t n, bool relleno) {
    if (relleno) {
        return condicion;
    }
    return "(" + condicion + " AND " + largo + " = " + std::to_string(n) + ")";
}

std::size_t Caracteres(const std::string& utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::string NoDistinto(const std::string& campo, const TValor& valor, int charSet, bool relleno) {
    if (EsNulo(valor)) {
        return campo + " IS NULL";
    }
    const std::string texto = ValorComoTexto(valor);
    const bool con_nul = texto.find('\0') != std::string::npos;
    if (charSet == kCharSetOctets) {
        return ConLargo(campo + " IS NOT DISTINCT FROM x'" + Hex(texto) + "'", "OCTET_LENGTH(" + campo + ")",
                        texto.size(), relleno);
    }
    if (charSet == kCharSetNone) {
        // NONE compares byte for byte, with the Windows-1252 bytes it was
        // read from; against a UTF8 literal the server would take the
        // column's bytes as UTF-8 and fail on a row that is not.
        const std::string bytes = BytesWindows1252(texto);
        return ConLargo(campo + " IS NOT DISTINCT FROM _WIN1252 x'" + Hex(bytes) + "'", "OCTET_LENGTH(" + campo + ")",
                        bytes.size(), relleno);
    }
    // Under the column's own collation (WIN_PTBR, UNICODE_CI_AI, or a
    // database's default changed to one) 'Café' is the 'cafe' shown. The
    // column as UTF8 under UTF8's binary collation, and the literal under it
    // too (a literal takes the character set's default collation), compare
    // code point by code point; no character is lost on the way to UTF8.
    const std::string literal = con_nul ? "_UTF8 x'" + Hex(texto) + "'" : "_UTF8 " + QuotedStr(texto);
    return ConLargo("CAST(" + campo + " AS VARCHAR(8191) CHARACTER SET UTF8) COLLATE UTF8 IS NOT DISTINCT FROM " +
                        literal + " COLLATE UTF8",
                    "CHAR_LENGTH(" + campo + ")", Caracteres(texto), relleno);
}

bool BytesAparte(int charSet) { return charSet > kCharSetUtf8; }

std::string ComoBytes(const std::string& campo, int caracteres) {
    // At most four bytes a character, whatever the character set.
    constexpr int kMaximo = 32765;
    const int bytes = caracteres > 0 && caracteres <= kMaximo / 4 ? 4 * caracteres : kMaximo;
    return "CAST(" + campo + " AS VARCHAR(" + std::to_string(bytes) + ") CHARACTER SET OCTETS)";
}

std::string BytesNoDistintos(const std::string& campo, int caracteres, const TValor& bytes) {
    if (EsNulo(bytes)) {
        return campo + " IS NULL";
    }
    // Read as ComoBytes reads it, a CHAR column's value comes with its
    // padding, so its length is compared too.
    const std::string leidos = ValorComoTexto(bytes);
    return ConLargo(ComoBytes(campo, caracteres) + " IS NOT DISTINCT FROM x'" + Hex(leidos) + "'",
                    "OCTET_LENGTH(" + ComoBytes(campo, caracteres) + ")", leidos.size(), false);
}

std::string SQLEntero(std::int64_t valor) { return std::to_string(valor); }

bool EsIdentificador(const std::string& nombre) {
    if (nombre.empty() || nombre.size() > 63) {
        return false;
    }
    const auto letra = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letra(static_cast<unsigned char>(nombre[0]))) {
        return false;
    }
    for (const char c : nombre) {
        const auto u = static_cast<unsigned char>(c);
        if (!letra(u) && !(u >= '0' && u <= '9') && u != '_' && u != '$') {
            return false;
        }
    }
    return true;
}

bool EnCatalogo(const std::vector<std::string>& nombres, const std::string& nombre) {
    if (!EsIdentificador(nombre)) {
        return false;
    }
    const auto mayusculas = [](std::string s) {
        for (char& c : s) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return s;
    };
    const std::string buscado = mayusculas(nombre);
    for (const std::string& n : nombres) {
        if (mayusculas(n) == buscado) {
            return true;
        }
    }
    return false;
}

namespace {

// The output descriptor with one buffer per column.
struct Descriptor {
    Descriptor() { Redimensionar(1); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    void Redimensionar(int columnas) {
        memoria.reset(static_cast<char*>(std::calloc(1, XSQLDA_LENGTH(columnas))));
        if (!memoria) {
            throw std::bad_alloc();
        }
        Da()->version = SQLDA_VERSION1;
        Da()->sqln = static_cast<ISC_SHORT>(columnas);
    }
    XSQLDA* Da() { return reinterpret_cast<XSQLDA*>(memoria.get()); }

    void Enlazar() {
        XSQLDA* da = Da();
        datos.assign(static_cast<std::size_t>(da->sqld), {});
        indicadores.assign(static_cast<std::size_t>(da->sqld), 0);
        for (int i = 0; i < da->sqld; ++i) {
            XSQLVAR& var = da->sqlvar[i];
            std::size_t largo = static_cast<std::size_t>(var.sqllen);
            if ((var.sqltype & ~1) == SQL_VARYING) {
                largo += sizeof(ISC_USHORT);
            }
            datos[static_cast<std::size_t>(i)].assign(largo + 1, 0);
            var.sqldata = datos[static_cast<std::size_t>(i)].data();
            var.sqlind = &indicadores[static_cast<std::size_t>(i)];
        }
    }

    struct Libre {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Libre> memoria;
    std::vector<std::vector<char>> datos;
    std::vector<ISC_SHORT> indicadores;
};

TFieldType Tipo(const XSQLVAR& var) {
    switch (var.sqltype & ~1) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        return var.sqlscale < 0 ? TFieldType::ftFloat : TFieldType::ftInteger;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return TFieldType::ftFloat;
    case SQL_TEXT:
    case SQL_VARYING:
        return TFieldType::ftString;
    case SQL_BOOLEAN:
        return TFieldType::ftBoolean;
    case SQL_TYPE_DATE:
        return TFieldType::ftDate;
    case SQL_TYPE_TIME:
        return TFieldType::ftTime;
    case SQL_TIMESTAMP:
        return TFieldType::ftDateTime;
    case SQL_BLOB:
        return TFieldType::ftBlob;
    default:
        return TFieldType::ftUnknown;
    }
}

// One value of type T from the row buffer, which need not be aligned for it.
template <class T>
T Copiar(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A column of character set NONE, whose bytes the connection hands over as
// they are stored.
bool SinJuegoDeCaracteres(const XSQLVAR& var) { return (var.sqlsubtype & 0xFF) == kCharSetNone; }

TValor Leer(const XSQLVAR& var) {
    if ((var.sqltype & 1) != 0 && *var.sqlind < 0) {
        return {};
    }
    const char* p = var.sqldata;
    std::int64_t entero = 0;
    switch (var.sqltype & ~1) {
    case SQL_SHORT:
        entero = Copiar<ISC_SHORT>(p);
        break;
    case SQL_LONG:
        entero = Copiar<ISC_LONG>(p);
        break;
    case SQL_INT64:
        entero = Copiar<ISC_INT64>(p);
        break;
    case SQL_FLOAT:
        return static_cast<double>(Copiar<float>(p));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return Copiar<double>(p);
    case SQL_TEXT: {
        // CHAR comes padded with blanks to its byte length.
        std::string s(p, static_cast<std::size_t>(var.sqllen));
        s.erase(s.find_last_not_of(' ') + 1);
        return SinJuegoDeCaracteres(var) ? DeWindows1252(s) : s;
    }
    case SQL_VARYING: {
        const auto largo = Copiar<ISC_USHORT>(p);
        std::string s(p + sizeof largo, largo);
        return SinJuegoDeCaracteres(var) ? DeWindows1252(s) : s;
    }
    case SQL_BOOLEAN:
        return *p != 0;
    case SQL_TYPE_DATE: {
        auto d = Copiar<ISC_DATE>(p);
        std::tm t{};
        isc_decode_sql_date(&d, &t);
        return QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    }
    case SQL_TYPE_TIME:
        return QTime::fromMSecsSinceStartOfDay(static_cast<int>(Copiar<ISC_TIME>(p) / 10));
    case SQL_TIMESTAMP: {
        auto ts = Copiar<ISC_TIMESTAMP>(p);
        std::tm t{};
        isc_decode_sql_date(&ts.timestamp_date, &t);
        return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday),
                         QTime::fromMSecsSinceStartOfDay(static_cast<int>(ts.timestamp_time / 10)));
    }
    default:
        return {};  // blobs and arrays are not read
    }
    if (var.sqlscale < 0) {
        double d = static_cast<double>(entero);
        for (int i = 0; i < -var.sqlscale; ++i) {
            d /= 10.0;
        }
        return d;
    }
    return entero;
}

}  // namespace

struct TIBQuery::Sentencia {
    isc_stmt_handle handle = 0;
    Descriptor salida;
    bool con_filas = false;  // a SELECT (or a procedure that answers rows)
    bool escritura = false;  // an INSERT, UPDATE or DELETE: its row count counts
    std::string texto;       // the text it was prepared from
    unsigned generacion = 0; // the attachment it was prepared on
};

TIBQuery::TIBQuery(TIBDatabase& database, TIBTransaction* transaction)
    : database_(&database), transaccion_(transaction != nullptr ? transaction : &database.DefaultTransaction()) {}

TIBQuery::~TIBQuery() { Liberar(); }

std::string TIBQuery::Text() const {
    std::string texto;
    for (std::size_t i = 0; i < SQL.size(); ++i) {
        if (i > 0) {
            texto += '\n';
        }
        texto += SQL[i];
    }
    return texto;
}

bool TIBQuery::Prepared() const { return sentencia_ != nullptr; }

void TIBQuery::Liberar() noexcept {
    if (!sentencia_) {
        return;
    }
    if (sentencia_->handle != 0 && database_->Connected() && sentencia_->generacion == database_->Generacion()) {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &sentencia_->handle, DSQL_drop);
    }
    sentencia_.reset();
}

void TIBQuery::Prepare() {
    if (Prepared()) {
        if (sentencia_->texto == Text() && sentencia_->generacion == database_->Generacion() &&
            database_->Connected()) {
            return;
        }
        Liberar();  // the text changed since
    }
    if (!database_->Connected()) {
        throw EIBError(isc_bad_db_handle, -901, "Base de datos no conectada");
    }
    transaccion_->StartTransaction();
    auto sentencia = std::make_unique<Sentencia>();
    sentencia->generacion = database_->Generacion();
    ISC_STATUS_ARRAY status;
    isc_dsql_allocate_statement(status, database_->Handle(), &sentencia->handle);
    Verificar(status);
    sentencia_ = std::move(sentencia);  // freed by Liberar from here on
    try {
        const std::string& texto = sentencia_->texto = Text();
        if (database_->OnSQL) {
            database_->OnSQL(texto);
        }
        XSQLDA* da = sentencia_->salida.Da();
        isc_dsql_prepare(status, transaccion_->Handle(), &sentencia_->handle, 0, texto.c_str(), SQL_DIALECT_V6, da);
        Verificar(status);
        if (da->sqld > da->sqln) {
            sentencia_->salida.Redimensionar(da->sqld);
            da = sentencia_->salida.Da();
            isc_dsql_describe(status, &sentencia_->handle, SQL_DIALECT_V6, da);
            Verificar(status);
        }
        sentencia_->salida.Enlazar();
        const char items[] = {isc_info_sql_stmt_type};
        char respuesta[16] = {};
        isc_dsql_sql_info(status, &sentencia_->handle, sizeof items, items, sizeof respuesta, respuesta);
        Verificar(status);
        long tipo = 0;
        if (respuesta[0] == isc_info_sql_stmt_type) {
            const short largo = static_cast<short>(isc_vax_integer(respuesta + 1, 2));
            tipo = isc_vax_integer(respuesta + 3, largo);
        }
        sentencia_->con_filas = tipo == isc_info_sql_stmt_select || tipo == isc_info_sql_stmt_select_for_upd;
        sentencia_->escritura = tipo == isc_info_sql_stmt_insert || tipo == isc_info_sql_stmt_update ||
                                tipo == isc_info_sql_stmt_delete;
    } catch (...) {
        Liberar();
        throw;
    }
}

void TIBQuery::Open() {
    TDataSet::Close();
    Prepare();
    XSQLDA* da = sentencia_->salida.Da();
    std::vector<TFieldDef> campos;
    campos.reserve(static_cast<std::size_t>(da->sqld));
    for (int i = 0; i < da->sqld; ++i) {
        const XSQLVAR& var = da->sqlvar[i];
        TFieldDef def;
        def.Name.assign(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
        def.DataType = Tipo(var);
        def.Size = var.sqllen;
        campos.push_back(std::move(def));
    }
    std::vector<std::vector<TValor>> filas;
    // The row the last execute or fetch left in the descriptor, copied out.
    const auto guardar_fila = [&] {
        std::vector<TValor> fila;
        fila.reserve(campos.size());
        for (int i = 0; i < da->sqld; ++i) {
            fila.push_back(Leer(da->sqlvar[i]));
        }
        filas.push_back(std::move(fila));
    };
    ISC_STATUS_ARRAY status;
    try {
        if (!sentencia_->con_filas && da->sqld > 0) {
            // One row of values comes back with the execution itself.
            isc_dsql_execute2(status, transaccion_->Handle(), &sentencia_->handle, SQL_DIALECT_V6, nullptr, da);
            Verificar(status);
            guardar_fila();
        } else {
            isc_dsql_execute(status, transaccion_->Handle(), &sentencia_->handle, SQL_DIALECT_V6, nullptr);
            Verificar(status);
        }
        if (sentencia_->con_filas) {
            for (;;) {
                const ISC_STATUS r = isc_dsql_fetch(status, &sentencia_->handle, SQL_DIALECT_V6, da);
                if (r == 100) {
                    break;
                }
                Verificar(status);
                guardar_fila();
            }
            isc_dsql_free_statement(status, &sentencia_->handle, DSQL_close);
        }
    } catch (...) {
        Llenar(std::move(campos), std::move(filas));
        Liberar();
        throw;
    }
    Llenar(std::move(campos), std::move(filas));
}

namespace {

// The rows the statement inserted, updated and deleted; false when the
// server's answer cannot be read (`status` then holds its error, if any).
bool LeerCambiadas(isc_stmt_handle* handle, ISC_STATUS* status, long& cambiadas) {
    const char items[] = {isc_info_sql_records};
    char respuesta[64] = {};
    if (isc_dsql_sql_info(status, handle, sizeof items, items, sizeof respuesta, respuesta) != 0 ||
        respuesta[0] != isc_info_sql_records) {
        return false;
    }
    cambiadas = 0;
    const char* p = respuesta + 3;
    while (*p != isc_info_end && p < respuesta + sizeof respuesta - 3) {
        const char item = *p++;
        const short largo = static_cast<short>(isc_vax_integer(p, 2));
        p += 2;
        const long n = isc_vax_integer(p, largo);
        p += largo;
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count ||
            item == isc_info_req_delete_count) {
            cambiadas += n;
        }
    }
    return true;
}

}  // namespace

long TIBQuery::ExecSQL() {
    Prepare();
    // A write whose row count cannot be read must not stay in the
    // transaction, to be committed by whoever commits next as if it had
    // changed nothing: a savepoint before it lets it alone be undone. A
    // write that fails is undone by the server itself.
    const bool escritura = sentencia_->escritura;
    std::optional<TPuntoDeGuardado> punto;
    if (escritura) {
        punto.emplace(*transaccion_);
    }
    ISC_STATUS_ARRAY status;
    isc_dsql_execute(status, transaccion_->Handle(), &sentencia_->handle, SQL_DIALECT_V6, nullptr);
    if (status[0] == 1 && status[1] != 0) {
        const EIBError error = ErrorDeEstado(status);
        Liberar();
        throw error;
    }
    if (sentencia_->con_filas) {
        isc_dsql_free_statement(status, &sentencia_->handle, DSQL_close);
    }
    long cambiadas = 0;
    if (LeerCambiadas(&sentencia_->handle, status, cambiadas) || !escritura) {
        return cambiadas;
    }
    const EIBError error = status[0] == 1 && status[1] != 0
                               ? ErrorDeEstado(status)
                               : EIBError(isc_random, -901, "La respuesta del servidor no trae la cuenta de filas");
    Liberar();
    try {
        punto->Deshacer();
    } catch (const EIBError&) {
        // The savepoint cannot undo it: the whole transaction does.
        punto.reset();
        transaccion_->Abandonar();
    }
    throw error;
}

void TIBQuery::Close() {
    Liberar();
    TDataSet::Close();
}
