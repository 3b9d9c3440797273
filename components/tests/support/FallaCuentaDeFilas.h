// A row count the server's answer does not bring: while one of these
// lives, the next reads of a statement's row count (isc_dsql_sql_info asked
// for isc_info_sql_records) fail as on a broken connection, after the
// statement itself has run. Every other call of the client library goes
// through as usual. Defined in the test program, the client library's
// function is replaced for the whole process; only one at a time.
#pragma once

namespace prueba {

class FallaCuentaDeFilas {
public:
    explicit FallaCuentaDeFilas(int veces = 1);
    ~FallaCuentaDeFilas();
    FallaCuentaDeFilas(const FallaCuentaDeFilas&) = delete;
    FallaCuentaDeFilas& operator=(const FallaCuentaDeFilas&) = delete;

    // The failures still to come.
    int Restantes() const;
};

}  // namespace prueba
