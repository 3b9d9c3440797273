// An error reported by the Firebird client library: the server's error code
// (the first code of the status vector, e.g. isc_no_dup), the SQL code and
// the server's own text, with every code of the status vector (a lock
// conflict comes as isc_lock_conflict, then isc_deadlock and
// isc_update_conflict).
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

class EIBError : public std::runtime_error {
public:
    EIBError(long ibErrorCode, long sqlCode, const std::string& message, std::vector<long> codes = {})
        : std::runtime_error(message), ib_error_code_(ibErrorCode), sql_code_(sqlCode), codes_(std::move(codes)) {
        if (codes_.empty()) {
            codes_.push_back(ibErrorCode);
        }
    }
    long IBErrorCode() const { return ib_error_code_; }
    long SQLCode() const { return sql_code_; }
    const std::vector<long>& Codes() const { return codes_; }
    bool HasCode(long code) const { return std::find(codes_.begin(), codes_.end(), code) != codes_.end(); }
    // Another transaction's uncommitted change holds the row (lock
    // conflict, deadlock, update conflict).
    bool LockConflict() const;
    // A foreign key refused the change.
    bool ForeignKey() const;

private:
    long ib_error_code_;
    long sql_code_;
    std::vector<long> codes_;
};
