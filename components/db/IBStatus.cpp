#include "db/IBStatus.h"

std::string TextoDeEstado(const ISC_STATUS* status) {
    std::string texto;
    const ISC_STATUS* vector = status;
    char linea[1024];
    while (fb_interpret(linea, sizeof linea, &vector) > 0) {
        if (!texto.empty()) {
            texto += '\n';
        }
        texto += linea;
    }
    return texto;
}

EIBError ErrorDeEstado(const ISC_STATUS* status) {
    return EIBError(static_cast<long>(status[1]), static_cast<long>(isc_sqlcode(status)), TextoDeEstado(status));
}
