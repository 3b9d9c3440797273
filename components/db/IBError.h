// An error reported by the Firebird client library: the server's error code
// (the first code of the status vector, e.g. isc_no_dup), the SQL code and
// the server's own text.
#pragma once

#include <stdexcept>
#include <string>

class EIBError : public std::runtime_error {
public:
    EIBError(long ibErrorCode, long sqlCode, const std::string& message)
        : std::runtime_error(message), ib_error_code_(ibErrorCode), sql_code_(sqlCode) {}
    long IBErrorCode() const { return ib_error_code_; }
    long SQLCode() const { return sql_code_; }

private:
    long ib_error_code_;
    long sql_code_;
};
