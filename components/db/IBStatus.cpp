/*
 * Turns the client library's status vector into an EIBError carrying the first code, the SQL code,
 * the message text and the error codes gathered from the vector, which the two tests at the end
 * consult.
 */
#include "db/IBStatus.h"

#include <vector>

std::string TextoDeEstado(const ISC_STATUS* status) {
    std::string texto;
    const ISC_STATUS* vector = status;
    char linea[1024];
    // Each call moves `vector` on to the next message and gives 0 when none is left.
    while (fb_interpret(linea, sizeof linea, &vector) > 0) {
        if (!texto.empty()) {
            texto += '\n';
        }
        texto += linea;
    }
    return texto;
}

namespace {

// The error codes of the status vector, up to its warnings.
std::vector<long> Codigos(const ISC_STATUS* status) {
    std::vector<long> codigos;
    // Tag and value go in pairs: {isc_arg_gds, c, isc_arg_string, p, isc_arg_end} yields only c.
    // The bound is on i + 1 because the value is read too.
    for (std::size_t i = 0; i + 1 < ISC_STATUS_LENGTH && status[i] != isc_arg_end && status[i] != isc_arg_warning;) {
        const ISC_STATUS tipo = status[i];
        if (tipo == isc_arg_gds) {
            codigos.push_back(static_cast<long>(status[i + 1]));
        }
        i += tipo == isc_arg_cstring ? 3 : 2;  // a counted string has its length before it
    }
    return codigos;
}

}  // namespace

EIBError ErrorDeEstado(const ISC_STATUS* status) {
    return EIBError(static_cast<long>(status[1]), static_cast<long>(isc_sqlcode(status)), TextoDeEstado(status),
                    Codigos(status));
}

// A clash with another transaction can come under different codes; one of the three is enough.
bool EIBError::LockConflict() const {
    return HasCode(isc_lock_conflict) || HasCode(isc_deadlock) || HasCode(isc_update_conflict);
}

bool EIBError::ForeignKey() const { return HasCode(isc_foreign_key); }
