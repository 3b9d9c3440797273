#include "db/IBDatabase.h"

#include "db/IBQuery.h"
#include "db/IBStatus.h"
#include "db/IBTransaction.h"

#include <algorithm>
#include <array>
#include <csignal>

namespace {

// The engine, when it starts in the process (the first attachment), takes
// SIGINT and SIGTERM for a shutdown of its own that cuts the attachments
// and leaves the program running: a program told to end went on, in an
// editor's modal loop or not. What the program had for the signals that
// end it is put back after each call that may start the engine. The engine
// needs none of them: its committed pages are on disk, and a database left
// by a program that ended on a signal opens as usual. What else it sets
// (SIGPIPE ignored for a server's socket, should a version do so) stays.
class SenalesDelPrograma {
public:
    SenalesDelPrograma() {
        for (std::size_t i = 0; i < kSenales.size(); ++i) {
            ::sigaction(kSenales[i], nullptr, &antes_[i]);
        }
    }
    ~SenalesDelPrograma() {
        for (std::size_t i = 0; i < kSenales.size(); ++i) {
            ::sigaction(kSenales[i], &antes_[i], nullptr);
        }
    }
    SenalesDelPrograma(const SenalesDelPrograma&) = delete;
    SenalesDelPrograma& operator=(const SenalesDelPrograma&) = delete;

private:
    static constexpr std::array<int, 4> kSenales = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
    std::array<struct sigaction, 4> antes_{};
};

void AgregarTexto(std::string& dpb, char item, const std::string& valor) {
    dpb += item;
    dpb += static_cast<char>(std::min<std::size_t>(valor.size(), 255));
    dpb += valor.substr(0, 255);
}

std::string Mayusculas(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

std::string SinBlancosAlFinal(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Reads the catalog row by row. Catalog reads run on a transaction of their
// own, so that they never start or hold the caller's default one.
void LeerCatalogo(TIBDatabase& db, std::vector<std::string> sql,
                  const std::function<void(const TDataSet&, int fila)>& porFila) {
    TIBTransaction transaccion(db, true);
    TIBQuery consulta(db, &transaccion);
    consulta.SQL = std::move(sql);
    consulta.Open();
    for (int fila = 0; fila < consulta.RecordCount(); ++fila) {
        porFila(consulta, fila);
    }
    consulta.Close();
    transaccion.Commit();
}

std::string Nombre(const TDataSet& ds, int fila) { return SinBlancosAlFinal(ValorComoTexto(ds.Valor(fila, 0))); }

}  // namespace

void FinalizarClienteFirebird() noexcept { fb_shutdown(0, fb_shutrsn_app_stopped); }

TIBDatabase::TIBDatabase() : transaccion_(std::make_unique<TIBTransaction>(*this)) {}

TIBDatabase::~TIBDatabase() {
    Close();
    transaccion_.reset();
}

void TIBDatabase::Attach(bool create) {
    if (Connected()) {
        return;
    }
    const SenalesDelPrograma senales;
    ISC_STATUS_ARRAY status;
    if (create) {
        std::string sql = "CREATE DATABASE " + QuotedStr(DatabaseName) + " USER " + QuotedStr(UserName);
        if (!Password.empty()) {
            sql += " PASSWORD " + QuotedStr(Password);
        }
        sql += " DEFAULT CHARACTER SET UTF8";
        if (OnSQL) {
            OnSQL(sql);
        }
        isc_tr_handle tr = 0;
        isc_dsql_execute_immediate(status, &handle_, &tr, 0, sql.c_str(), SQL_DIALECT_V6, nullptr);
        if (status[0] == 1 && status[1] != 0) {
            handle_ = 0;
            throw ErrorDeEstado(status);
        }
        // Created attachments use the connection character set NONE; attach
        // again so that every connection speaks UTF8.
        Close();
    }
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    AgregarTexto(dpb, isc_dpb_user_name, UserName);
    if (!Password.empty()) {
        AgregarTexto(dpb, isc_dpb_password, Password);
    }
    AgregarTexto(dpb, isc_dpb_lc_ctype, "UTF8");
    isc_attach_database(status, 0, DatabaseName.c_str(), &handle_, static_cast<short>(dpb.size()), dpb.data());
    if (status[0] == 1 && status[1] != 0) {
        handle_ = 0;
        throw ErrorDeEstado(status);
    }
    ++generacion_;
    ultimo_error_.clear();
}

void TIBDatabase::Open() { Attach(false); }

void TIBDatabase::CreateDatabase() { Attach(true); }

void TIBDatabase::Registrar(TIBTransaction* transaccion) { transacciones_.push_back(transaccion); }

void TIBDatabase::Desregistrar(TIBTransaction* transaccion) {
    transacciones_.erase(std::remove(transacciones_.begin(), transacciones_.end(), transaccion),
                         transacciones_.end());
}

void TIBDatabase::Close() noexcept {
    // An open transaction would keep the server from detaching.
    for (TIBTransaction* transaccion : transacciones_) {
        transaccion->Abandonar();
    }
    if (!Connected()) {
        return;
    }
    ISC_STATUS_ARRAY status;
    if (isc_detach_database(status, &handle_) != 0) {
        handle_ = 0;  // nothing more can be done with it
    }
}

bool TIBDatabase::TestConnected() {
    if (!Connected()) {
        return false;
    }
    const char items[] = {isc_info_ods_version, isc_info_end};
    char respuesta[64];
    ISC_STATUS_ARRAY status;
    if (isc_database_info(status, &handle_, sizeof items, items, sizeof respuesta, respuesta) != 0) {
        ultimo_error_ = TextoDeEstado(status);
        Close();
        return false;
    }
    return true;
}

std::vector<std::string> TIBDatabase::GetTableNames(bool systemTables) {
    std::vector<std::string> nombres;
    LeerCatalogo(*this,
                 {std::string("select RDB$RELATION_NAME from RDB$RELATIONS where ") +
                  (systemTables ? "RDB$SYSTEM_FLAG = 1" : "COALESCE(RDB$SYSTEM_FLAG, 0) = 0") +
                  " order by RDB$RELATION_NAME"},
                 [&](const TDataSet& ds, int fila) { nombres.push_back(Nombre(ds, fila)); });
    return nombres;
}

std::vector<std::string> TIBDatabase::GetFieldNames(const std::string& tableName) {
    std::vector<std::string> nombres;
    for (TFieldInfo& campo : GetFieldInfo(tableName)) {
        nombres.push_back(std::move(campo.Name));
    }
    return nombres;
}

std::vector<TIBDatabase::TFieldInfo> TIBDatabase::GetFieldInfo(const std::string& tableName) {
    std::vector<TFieldInfo> campos;
    LeerCatalogo(*this,
                 {"select RDB$RELATION_FIELDS.RDB$FIELD_NAME, f.RDB$FIELD_TYPE, f.RDB$FIELD_SUB_TYPE,",
                  "f.RDB$FIELD_SCALE, f.RDB$FIELD_PRECISION, f.RDB$CHARACTER_SET_ID,",
                  "coalesce(f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_LENGTH), f.RDB$DIMENSIONS,",
                  // A view's expression is computed too; triggers of the
                  // view may write it.
                  "case when f.RDB$COMPUTED_BLR is not null and (r.RDB$VIEW_BLR is null or not exists",
                  "(select 1 from RDB$TRIGGERS t where t.RDB$RELATION_NAME = r.RDB$RELATION_NAME",
                  "and coalesce(t.RDB$TRIGGER_INACTIVE, 0) = 0)) then 1 else 0 end,",
                  "RDB$RELATION_FIELDS.RDB$IDENTITY_TYPE",
                  "from RDB$RELATION_FIELDS left join RDB$FIELDS f",
                  "on f.RDB$FIELD_NAME = RDB$RELATION_FIELDS.RDB$FIELD_SOURCE",
                  "left join RDB$RELATIONS r on r.RDB$RELATION_NAME = RDB$RELATION_FIELDS.RDB$RELATION_NAME",
                  "where RDB$RELATION_FIELDS.RDB$RELATION_NAME = " + QuotedStr(Mayusculas(tableName)) +
                      " order by RDB$RELATION_FIELDS.RDB$FIELD_POSITION"},
                 [&](const TDataSet& ds, int fila) {
                     const auto entero = [&](int columna) {
                         const TValor& v = ds.Valor(fila, columna);
                         return EsNulo(v) ? 0 : static_cast<int>(ValorComoEntero(v));
                     };
                     TFieldInfo campo;
                     campo.Name = Nombre(ds, fila);
                     campo.Type = entero(1);
                     campo.SubType = entero(2);
                     campo.Scale = entero(3);
                     campo.Precision = entero(4);
                     campo.Array = !EsNulo(ds.Valor(fila, 7));
                     campo.SoloLectura = entero(8) != 0;
                     campo.Identidad = !EsNulo(ds.Valor(fila, 9));
                     // CHAR, VARCHAR and CSTRING hold text. One of a
                     // database made before character sets were kept has
                     // none recorded: it is NONE.
                     if (campo.Type == kTipoChar || campo.Type == kTipoVarchar || campo.Type == 40) {
                         campo.CharSet = entero(5);
                         campo.Length = entero(6);
                     }
                     campos.push_back(std::move(campo));
                 });
    return campos;
}

bool TIBDatabase::EsEntero(const TFieldInfo& campo) {
    // SMALLINT, INTEGER and BIGINT; NUMERIC and DECIMAL are kept in them,
    // with a subtype and a scale of their own.
    return (campo.Type == 7 || campo.Type == 8 || campo.Type == 16) && campo.Scale == 0 && !campo.Array;
}

bool TIBDatabase::EsTexto(const TFieldInfo& campo) {
    return (campo.Type == kTipoChar || campo.Type == kTipoVarchar) && !campo.Array;
}

std::string TIBDatabase::NombreDeTipo(const TFieldInfo& campo) {
    const auto con_largo = [&](const char* tipo) { return std::string(tipo) + "(" + std::to_string(campo.Length) + ")"; };
    std::string nombre;
    const bool exacto = campo.Type == 7 || campo.Type == 8 || campo.Type == 16 || campo.Type == 27;
    if (exacto && (campo.SubType == 1 || campo.SubType == 2 || campo.Scale < 0)) {
        // A dialect 1 NUMERIC is kept in a DOUBLE PRECISION with a scale.
        int precision = campo.Precision;
        if (precision <= 0) {
            precision = campo.Type == 7 ? 4 : campo.Type == 8 ? 9 : campo.Type == 16 ? 18 : 15;
        }
        nombre = std::string(campo.SubType == 2 ? "DECIMAL(" : "NUMERIC(") + std::to_string(precision) + "," +
                 std::to_string(-campo.Scale) + ")";
    } else {
        switch (campo.Type) {
        case 7: nombre = "SMALLINT"; break;
        case 8: nombre = "INTEGER"; break;
        case 9: nombre = "QUAD"; break;
        case 10: nombre = "FLOAT"; break;
        case 11: nombre = "D_FLOAT"; break;
        case 12: nombre = "DATE"; break;
        case 13: nombre = "TIME"; break;
        case kTipoChar: nombre = con_largo("CHAR"); break;
        case 16: nombre = "BIGINT"; break;
        case 23: nombre = "BOOLEAN"; break;
        case 24: nombre = "DECFLOAT(16)"; break;
        case 25: nombre = "DECFLOAT(34)"; break;
        case 26: nombre = "INT128"; break;
        case 27: nombre = "DOUBLE PRECISION"; break;
        case 28: nombre = "TIME WITH TIME ZONE"; break;
        case 29: nombre = "TIMESTAMP WITH TIME ZONE"; break;
        case 35: nombre = "TIMESTAMP"; break;
        case kTipoVarchar: nombre = con_largo("VARCHAR"); break;
        case 40: nombre = con_largo("CSTRING"); break;
        case 261:
            nombre = "BLOB SUB_TYPE " + (campo.SubType == 1   ? std::string("TEXT")
                                         : campo.SubType == 0 ? std::string("BINARY")
                                                              : std::to_string(campo.SubType));
            break;
        default: nombre = "tipo " + std::to_string(campo.Type); break;
        }
    }
    if (campo.Array) {
        nombre += "[]";
    }
    return campo.SoloLectura ? nombre + " COMPUTED BY" : nombre;
}

bool TIBDatabase::IsView(const std::string& tableName) {
    bool vista = false;
    LeerCatalogo(*this,
                 {"select RDB$RELATION_NAME from RDB$RELATIONS where RDB$VIEW_BLR is not null",
                  "and RDB$RELATION_NAME = " + QuotedStr(Mayusculas(tableName))},
                 [&](const TDataSet&, int) { vista = true; });
    return vista;
}

std::optional<std::int64_t> TIBDatabase::GeneratorIncrement(const std::string& generatorName) {
    std::optional<std::int64_t> paso;
    LeerCatalogo(*this,
                 {"select RDB$GENERATOR_INCREMENT from RDB$GENERATORS",
                  "where RDB$GENERATOR_NAME = " + QuotedStr(Mayusculas(generatorName))},
                 [&](const TDataSet& ds, int fila) {
                     const TValor& v = ds.Valor(fila, 0);
                     paso = EsNulo(v) ? 1 : ValorComoEntero(v);  // made before steps were kept: GEN_ID's 1
                 });
    return paso;
}

std::int64_t TIBDatabase::AttachmentId() {
    if (!Connected()) {
        throw EIBError(isc_bad_db_handle, -901, "Base de datos no conectada");
    }
    const char items[] = {isc_info_attachment_id, isc_info_end};
    char respuesta[64];
    ISC_STATUS_ARRAY status;
    isc_database_info(status, &handle_, sizeof items, items, sizeof respuesta, respuesta);
    Verificar(status);
    if (respuesta[0] != isc_info_attachment_id) {
        throw EIBError(isc_random, -901, "La respuesta del servidor no trae el número de la conexión");
    }
    const short largo = static_cast<short>(isc_vax_integer(respuesta + 1, 2));
    return isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(respuesta + 3), largo);
}
