// What every data set of the components offers: its fields, the records it
// has read (all of them, kept in memory), a current record that the grid and
// the lookups move, and the events they listen to. A data set is either a
// database query (IBQuery.h) or one filled by hand (MemDataSet.h).
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

// A value of one field of one record. std::monostate is SQL NULL.
using TValor = std::variant<std::monostate, std::int64_t, double, std::string, bool, QDate, QTime, QDateTime>;

// A value that cannot be read as the type asked for ("abc" as an integer).
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A field or record the data set does not have, or a closed data set.
class EDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TFieldType { ftUnknown, ftInteger, ftFloat, ftString, ftBoolean, ftDate, ftTime, ftDateTime, ftBlob };

struct TFieldDef {
    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;  // characters of a text field
};

// Conversions of a value as the grid and the lookups read it. Text of a
// float uses "." whatever the locale; a date is dd/mm/yyyy.
bool EsNulo(const TValor& v);
std::string ValorComoTexto(const TValor& v);
// Throw EConvertError when the value does not convert.
std::int64_t ValorComoEntero(const TValor& v);
double ValorComoReal(const TValor& v);

class TDataSet;

// A read-only view of one field of the current record.
class TField {
public:
    TField(const TDataSet& dataset, int index) : dataset_(&dataset), index_(index) {}
    const std::string& FieldName() const;
    TFieldType DataType() const;
    int Index() const { return index_; }
    const TValor& Value() const;
    bool IsNull() const { return EsNulo(Value()); }
    std::string AsString() const { return ValorComoTexto(Value()); }
    std::int64_t AsInteger() const { return ValorComoEntero(Value()); }
    double AsFloat() const { return ValorComoReal(Value()); }

private:
    const TDataSet* dataset_;
    int index_;
};

class TDataSet {
public:
    // What a listener (the grid model) is told.
    enum class Cambio {
        Estructura,  // opened, closed or refilled: fields and records may differ
        Registro,    // the current record moved
        Destruido,   // the data set is going away
    };
    using Oyente = std::function<void(Cambio)>;

    TDataSet() = default;
    virtual ~TDataSet() { Avisar(Cambio::Destruido); }
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    bool Active() const { return activo_; }
    virtual void Close();

    int FieldCount() const { return static_cast<int>(campos_.size()); }
    const TFieldDef& FieldDef(int index) const;
    const std::vector<TFieldDef>& FieldDefs() const { return campos_; }
    // Index of the field of that name, compared without regard to case; -1
    // when there is none.
    int FindFieldIndex(const std::string& name) const;
    // Throws EDatabaseError when the field does not exist.
    TField FieldByName(const std::string& name) const;
    TField Fields(int index) const;

    int RecordCount() const { return static_cast<int>(filas_.size()); }
    // The value of a field in any record (0-based), without moving.
    const TValor& Valor(int fila, int campo) const;

    // 1-based number of the current record; 0 when there is none.
    int RecNo() const { return filas_.empty() ? 0 : actual_ + 1; }
    void SetRecNo(int recno);
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return filas_.empty(); }
    void First();
    void Last();
    void Next();
    void Prior();
    // Moves up to `distance` records (negative: back); answers how many it moved.
    int MoveBy(int distance);
    // Moves to the first record whose field equals the value (texts compared
    // as written, or without regard to case); false leaves the record.
    bool Locate(const std::string& field, const TValor& value, bool caseInsensitive = false);

    // Puts a value into a record read before (0-based), for a caller that
    // knows it better than the server's answer did: the key a write stored
    // where the statement answered the key it was given. Listeners are told
    // of the record.
    void Asignar(int fila, int campo, TValor valor);

    // Runs after every move of the current record, also after opening.
    std::function<void(TDataSet&)> AfterScroll;

    // Listeners for views of this data set; Quitar takes one away.
    int Escuchar(Oyente oyente);
    void Quitar(int id);

protected:
    // For the data sets themselves: a new set of fields and records, made
    // current at the first record (Structure and AfterScroll are told).
    void Llenar(std::vector<TFieldDef> campos, std::vector<std::vector<TValor>> filas);
    std::vector<TFieldDef>& Campos() { return campos_; }
    std::vector<std::vector<TValor>>& Filas() { return filas_; }
    void Avisar(Cambio cambio);
    void Movido();

private:
    void Ir(int fila);

    bool activo_ = false;
    std::vector<TFieldDef> campos_;
    std::vector<std::vector<TValor>> filas_;
    int actual_ = 0;
    bool bof_ = true;
    bool eof_ = true;
    std::map<int, Oyente> oyentes_;
    int siguiente_oyente_ = 1;
};
