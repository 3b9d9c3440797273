// A connection to a Firebird database through the client library (embedded
// when the name is a local path, a server with "host:path"), with the
// transaction that queries use unless they are given another.
//
// The database must outlive every transaction and query made on it.
#pragma once

#include "db/IBError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TIBTransaction;

// Ends the client library's work before the process ends: an embedded
// engine's threads stop, and no attachment is left. Databases still open
// become unusable (close them first).
void FinalizarClienteFirebird() noexcept;

class TIBDatabase {
public:
    TIBDatabase();
    ~TIBDatabase();
    TIBDatabase(const TIBDatabase&) = delete;
    TIBDatabase& operator=(const TIBDatabase&) = delete;

    // "path" or "host:path"; user name and password (an embedded engine
    // takes any user name). The character set is always UTF8.
    std::string DatabaseName;
    std::string UserName = "SYSDBA";
    std::string Password;

    // Attaches; throws EIBError when the database cannot be opened. This
    // and CreateDatabase leave the program's handling of SIGTERM, SIGINT,
    // SIGHUP and SIGQUIT as it was, whatever the engine sets when it starts.
    void Open();
    // Creates the database file (DEFAULT CHARACTER SET UTF8) and stays
    // attached to it; throws EIBError.
    void CreateDatabase();
    // Rolls back every active transaction made on it and detaches. Never
    // throws: on a connection the server has already dropped both calls fail
    // and the handles are forgotten all the same.
    void Close() noexcept;
    bool Connected() const { return handle_ != 0; }

    // Asks the server whether the attachment is alive; a dead one is closed
    // (LastErrorText keeps the server's reason) and answers false.
    bool TestConnected();
    // The server's text of the last failure TestConnected met; empty if none.
    const std::string& LastErrorText() const { return ultimo_error_; }

    // Names of the user tables and views (system relations with
    // `systemTables`), blanks trimmed, in name order. Throws EIBError.
    std::vector<std::string> GetTableNames(bool systemTables = false);
    // Column names of a table or view, in column order; the name is matched
    // as the server stores an unquoted identifier (upper case). Throws.
    std::vector<std::string> GetFieldNames(const std::string& tableName);
    // A column as the catalog describes it: its name and, for a text
    // column, its character set (kCharSetNone, kCharSetUtf8, ... of
    // IBQuery.h; -1 for a column that holds no text) and its declared
    // length in characters (0 for a column that holds no text); its type as
    // the catalog numbers it (RDB$FIELD_TYPE: 8 INTEGER, 37 VARCHAR, ...)
    // with its subtype, scale (negative: digits after the point) and
    // precision, whether it is an array, and whether it cannot be written:
    // COMPUTED BY (GENERATED ALWAYS AS) in a table, an expression in a view
    // that has no trigger to write it.
    struct TFieldInfo {
        std::string Name;
        int CharSet = -1;
        int Length = 0;
        int Type = 0;
        int SubType = 0;
        int Scale = 0;
        int Precision = 0;
        bool Array = false;
        bool SoloLectura = false;
        // An identity column of a table (GENERATED ... AS IDENTITY); a
        // view's column is not followed to the table it reads.
        bool Identidad = false;
    };
    // The columns of a table or view as GetFieldNames, with their
    // character sets, lengths and types, in one read of the catalog.
    // Throws EIBError.
    std::vector<TFieldInfo> GetFieldInfo(const std::string& tableName);
    // Whether the column holds whole numbers that fit 64 bits: SMALLINT,
    // INTEGER, BIGINT, or NUMERIC or DECIMAL without digits after the point.
    static bool EsEntero(const TFieldInfo& campo);
    // Whether the column is CHAR or VARCHAR.
    static bool EsTexto(const TFieldInfo& campo);
    // Whether the column pads every value with blanks to its length (CHAR).
    static bool EsRelleno(const TFieldInfo& campo) { return campo.Type == kTipoChar && !campo.Array; }
    // The column's type as it is declared: "VARCHAR(20)", "NUMERIC(10,2)",
    // "DOUBLE PRECISION", "BLOB SUB_TYPE TEXT", "INTEGER[]" for an array,
    // "VARCHAR(20) COMPUTED BY" for one that cannot be written.
    static std::string NombreDeTipo(const TFieldInfo& campo);
    static constexpr int kTipoChar = 14;
    static constexpr int kTipoVarchar = 37;
    // Whether the relation is a view (a view's rows may leave it by a change
    // of the rows it reads); the name is matched as GetFieldInfo matches it.
    // Throws EIBError.
    bool IsView(const std::string& tableName);

    // The step by which NEXT VALUE FOR moves the generator (its INCREMENT
    // BY), or none when there is no generator of that name (matched as
    // GetFieldInfo matches a table's). Throws EIBError.
    std::optional<std::int64_t> GeneratorIncrement(const std::string& generatorName);

    // The transaction queries use by default; owned by the database.
    TIBTransaction& DefaultTransaction() { return *transaccion_; }

    // The id of this attachment on the server (MON$ATTACHMENT_ID); throws.
    std::int64_t AttachmentId();

    // Told every statement text just before it goes to the server (not the
    // layer's own savepoints around a write).
    std::function<void(const std::string& sql)> OnSQL;

    // For the layer itself: the client library's handle, and a number that
    // changes with every attachment (a statement of an earlier one is never
    // freed on a later one).
    unsigned* Handle() { return &handle_; }
    unsigned Generacion() const { return generacion_; }
    // Transactions made on the database tell it of their life.
    void Registrar(TIBTransaction* transaccion);
    void Desregistrar(TIBTransaction* transaccion);

private:
    void Attach(bool create);

    unsigned handle_ = 0;
    unsigned generacion_ = 0;
    std::vector<TIBTransaction*> transacciones_;  // not owned
    std::unique_ptr<TIBTransaction> transaccion_;
    std::string ultimo_error_;
};
