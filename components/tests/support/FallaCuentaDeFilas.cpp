/*
 * Counts down the failures still owed in `restantes`, which the FallaCuentaDeFilas object sets and
 * clears, and hands the remaining calls to the library's own function, looked up once through
 * dlsym.
 */
#include "FallaCuentaDeFilas.h"

#include <ibase.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace {

std::atomic<int> restantes{0};

using SqlInfo = ISC_STATUS (*)(ISC_STATUS*, isc_stmt_handle*, short, const ISC_SCHAR*, short, ISC_SCHAR*);

SqlInfo Original() {
    // RTLD_NEXT searches the libraries after this program; a plain lookup could find the
    // replacement below, which would then call itself.
    static const SqlInfo original = reinterpret_cast<SqlInfo>(::dlsym(RTLD_NEXT, "isc_dsql_sql_info"));
    return original;
}

}  // namespace

// Takes the place of the client library's function in this program.
extern "C" ISC_STATUS ISC_EXPORT isc_dsql_sql_info(ISC_STATUS* status, isc_stmt_handle* handle, short largo,
                                                   const ISC_SCHAR* items, short largo_respuesta,
                                                   ISC_SCHAR* respuesta) {
    // The length is tested first because a negative short would become a huge size for memchr.
    const bool cuenta = largo > 0 && std::memchr(items, isc_info_sql_records, static_cast<std::size_t>(largo));
    if (cuenta && restantes.load() > 0) {
        --restantes;
        // A minimal status vector: one error code and the end mark.
        status[0] = isc_arg_gds;
        status[1] = isc_net_read_err;
        status[2] = isc_arg_end;
        return status[1];
    }
    return Original()(status, handle, largo, items, largo_respuesta, respuesta);
}

namespace prueba {

FallaCuentaDeFilas::FallaCuentaDeFilas(int veces) {
    // Checked here because the replacement calls the result without a test.
    if (Original() == nullptr) {
        throw std::runtime_error("the client library's isc_dsql_sql_info is not found");
    }
    restantes = veces;
}

FallaCuentaDeFilas::~FallaCuentaDeFilas() { restantes = 0; }

int FallaCuentaDeFilas::Restantes() const { return restantes.load(); }

}  // namespace prueba
