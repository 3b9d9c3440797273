// Inside the database layer only: reading the client library's status vector.
#pragma once

#include "db/IBError.h"

#include <ibase.h>

#include <string>

// The server's text of a failed call, one message a line.
std::string TextoDeEstado(const ISC_STATUS* status);
// The error of a failed call.
EIBError ErrorDeEstado(const ISC_STATUS* status);
// Throws the error when the call failed.
inline void Verificar(const ISC_STATUS* status) {
    if (status[0] == 1 && status[1] != 0) {
        throw ErrorDeEstado(status);
    }
}
