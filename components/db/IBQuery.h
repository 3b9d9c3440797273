// An SQL statement on a database and transaction. Open runs a SELECT and
// reads every row into the data set; ExecSQL runs any other statement.
// Columns are read as integers (SMALLINT, INTEGER, BIGINT), floats (FLOAT,
// DOUBLE and scaled NUMERIC/DECIMAL), texts (CHAR without its padding,
// VARCHAR), BOOLEAN, DATE, TIME and TIMESTAMP; BLOB and ARRAY columns read
// as NULL.
//
// Texts are joined from parts by the callers; the helpers below make values
// safe to join: QuotedStr for texts, SQLEntero for keys, EsIdentificador for
// table and column names.
#pragma once

#include "db/DataSet.h"
#include "db/IBError.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TIBDatabase;
class TIBTransaction;

// 'text' with its apostrophes doubled.
std::string QuotedStr(const std::string& texto);
// A key as SQL text: decimal digits only.
std::string SQLEntero(std::int64_t valor);
// Whether a name can stand unquoted in a statement: a letter, then letters,
// digits, "_" or "$", at most 63 characters.
bool EsIdentificador(const std::string& nombre);
// Whether `nombre` is a plain identifier and one of the catalog's `nombres`,
// without regard to case.
bool EnCatalogo(const std::vector<std::string>& nombres, const std::string& nombre);

class TIBQuery : public TDataSet {
public:
    // On the database's default transaction unless another one is given.
    explicit TIBQuery(TIBDatabase& database, TIBTransaction* transaction = nullptr);
    ~TIBQuery() override;

    // The statement, one line per entry; the text sent is the lines joined
    // by "\n".
    std::vector<std::string> SQL;
    std::string Text() const;

    TIBDatabase& Database() const { return *database_; }
    TIBTransaction& Transaction() const { return *transaccion_; }

    // Sends the text to the server for preparation; throws EIBError when the
    // server refuses it. Starts the transaction when it is not active.
    void Prepare();
    bool Prepared() const;
    // Prepares when needed, runs the SELECT and reads all its rows. Throws
    // EIBError; the rows read before a failure stay in the data set. A
    // statement that answers one row of values (INSERT ... RETURNING,
    // EXECUTE PROCEDURE) leaves that row.
    void Open();
    // Prepares when needed and runs a statement that answers no rows;
    // answers the rows it changed. Throws EIBError.
    long ExecSQL();
    // Drops the rows and the prepared statement.
    void Close() override;

private:
    struct Sentencia;
    void Liberar() noexcept;

    TIBDatabase* database_;
    TIBTransaction* transaccion_;
    std::unique_ptr<Sentencia> sentencia_;
};
