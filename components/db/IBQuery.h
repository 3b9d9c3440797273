// An SQL statement on a database and transaction. Open runs a SELECT and
// reads every row into the data set; ExecSQL runs any other statement.
// Columns are read as integers (SMALLINT, INTEGER, BIGINT), floats (FLOAT,
// DOUBLE and scaled NUMERIC/DECIMAL), texts (CHAR without its padding,
// VARCHAR), BOOLEAN, DATE, TIME and TIMESTAMP; BLOB and ARRAY columns read
// as NULL. Texts are UTF-8; those of columns of character set NONE, which
// the connection hands over as raw bytes, are Windows-1252 (what Windows
// clients wrote in their code page) and are read as such.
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
// The text as a literal for a column of that character set (as
// TIBDatabase::GetFieldInfo gives it): QuotedStr, except for a column of
// character set NONE, which would keep the UTF-8 bytes of the literal as
// they come: a text beyond ASCII goes to it as its Windows-1252 bytes
// (_WIN1252 x'...'). Throws EIBError (isc_transliteration_failed) when a
// character has no place in Windows-1252; callers refuse such a text first.
std::string QuotedStr(const std::string& texto, int charSet);

// Character sets of text columns, as the catalog numbers them.
inline constexpr int kCharSetNone = 0;
inline constexpr int kCharSetOctets = 1;
inline constexpr int kCharSetUnicodeFss = 3;
inline constexpr int kCharSetUtf8 = 4;
inline constexpr int kCharSetWin1252 = 53;
// Whether a column of that character set keeps its text in Windows-1252
// (NONE, as Windows clients fill it, and WIN1252).
bool EsWindows1252(int charSet);
// Whether a column of that character set holds every Unicode character,
// combining accents included (UTF8, UNICODE_FSS); a single-byte one holds
// at most the composed letters of its code page.
inline bool EsUnicode(int charSet) { return charSet == kCharSetUtf8 || charSet == kCharSetUnicodeFss; }
// Windows-1252 bytes as UTF-8. Each byte has its character; the five bytes
// the code page leaves unassigned stand for the control characters of the
// same codes, so that the text written back gives the same bytes.
std::string DeWindows1252(const std::string& bytes);
// The Windows-1252 bytes of a UTF-8 text; false when a character has none
// (or the text is not UTF-8), with `sinLugar` the first such character.
bool AWindows1252(const std::string& texto, std::string& bytes, std::string* sinLugar = nullptr);
// Whether a column of that character set can hold the text as it stands:
// one of NONE takes every character that has a Windows-1252 byte (the
// five bytes the code page leaves unassigned too, as the control
// characters of the same codes), one of WIN1252 all but those five, which
// the server refuses; any other takes every character. `sinLugar` gets the
// first character refused.
bool CabeEnColumna(const std::string& texto, int charSet, std::string* sinLugar = nullptr);
// The condition that a text column still holds exactly `valor` as a data
// set read it (NULL included): case, accents and every character count,
// whatever the column's collation ("campo IS NOT DISTINCT FROM literal"
// under the binary collation of UTF8, the column's own for NONE and
// OCTETS). A value holding U+0000, which the statement's text cannot
// carry, goes as a hex literal. Trailing blanks count too, which the
// server's comparisons leave out: the length is compared as well, except
// in a column that pads every value with blanks (`relleno`, CHAR), where
// no value ends otherwise and the value read comes without them.
std::string NoDistinto(const std::string& campo, const TValor& valor, int charSet, bool relleno);
// Whether a text column of that character set is also read as its stored
// bytes to be compared exactly: the connection hands over every byte the
// character set leaves unassigned (WIN1252's 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D) as one and the same U+0000. NONE, OCTETS, ASCII, UNICODE_FSS and
// UTF8 lose nothing.
bool BytesAparte(int charSet);
// The column's stored bytes, for a column of `caracteres` characters (0
// when unknown): "CAST(campo AS VARCHAR(n) CHARACTER SET OCTETS)".
std::string ComoBytes(const std::string& campo, int caracteres);
// The condition that the column still holds the bytes ComoBytes read
// (NULL included), as many as were read: OCTETS compares as if the shorter
// value ended in zero bytes.
std::string BytesNoDistintos(const std::string& campo, int caracteres, const TValor& bytes);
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
    // answers the rows it changed. Throws EIBError. An INSERT, UPDATE or
    // DELETE whose row count cannot be read is undone (back to a savepoint
    // taken just before it) and throws the error of that read: it is not
    // left in the transaction for a later commit. The savepoint is released
    // however the statement ends. A write that answers its row itself
    // (`RETURNING`, with Open) needs neither the savepoint nor the count.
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
