#include "link/Unit_Tramas.h"

#include <algorithm>

bool VerificarXORTrama(const std::uint8_t* trama, std::size_t largo) {
    std::uint8_t x = 0;
    for (std::size_t i = 1; i + 1 < largo; ++i) x ^= trama[i];
    return x == trama[largo - 1];
}

std::size_t PosicionesDelTramo(const TFormatoTramas& formato, std::size_t bytes, std::size_t limiteSilencio) {
    if (bytes == 0) return 0;
    const std::size_t posiciones = std::max<std::size_t>(1, (bytes + formato.largo / 2) / formato.largo);
    return limiteSilencio > 0 && posiciones > limiteSilencio ? 0 : posiciones;
}

namespace {

void Agregar(TArrayOfTArrayOfSmallint& bloque, const std::array<std::int16_t, 3>& muestra, std::size_t veces) {
    for (std::size_t c = 0; c < 3; ++c) {
        if (veces == 1) {
            bloque[c].push_back(muestra[c]);
        } else {
            bloque[c].insert(bloque[c].end(), veces, muestra[c]);
        }
    }
}

}  // namespace

bool ParsearTramas(const TFormatoTramas& formato, TArrayOfByte& buffer, TEstadoTramas& estado,
                   TArrayOfTArrayOfSmallint& bloque, bool& perdida, std::uint16_t* palabraEstado) {
    const std::size_t largo = formato.largo;
    const std::size_t n = buffer.size();
    if (n < 2 * largo) return false;
    bloque.assign(3, {});
    // Room for the frames here, the repeats of the stretch under way, and a
    // few short stretches besides.
    const std::size_t reserva = n / largo + PosicionesDelTramo(formato, estado.tramo, estado.limiteSilencio) + 8;
    for (TArrayOfSmallint& canal : bloque) canal.reserve(reserva);
    const auto cabecera = [&](std::size_t i) { return buffer[i] == formato.cabecera; };
    const auto buena = [&](std::size_t i) { return cabecera(i) && VerificarXORTrama(&buffer[i], largo); };
    // A frame one byte short whose check happens to pass on the next header:
    // no good frame follows it in step, one does a byte early.
    const auto cortaQueVerifica = [&](std::size_t i) {
        return buena(i + largo - 1) && cabecera(i + 2 * largo - 1) && !buena(i + largo);
    };
    bool danio = false;
    const auto danado = [&](std::size_t bytes) {
        // Before the first good frame the reader is not in step yet: a
        // partial frame there is no sample lost.
        if (!estado.enPaso) return;
        estado.tramo += bytes;
        perdida = true;
        danio = true;
    };
    std::size_t posicion = 0;
    while (n - posicion >= 2 * largo) {
        if (buena(posicion) && !cortaQueVerifica(posicion)) {
            // The frame ends the damaged stretch before it, which stood for
            // as many frames as its length holds.
            if (estado.tramo > 0) {
                Agregar(bloque, estado.ultima, PosicionesDelTramo(formato, estado.tramo, estado.limiteSilencio));
                estado.tramo = 0;
            }
            const std::uint8_t* trama = &buffer[posicion];
            for (std::size_t c = 0; c < 3; ++c) {
                const auto alto = static_cast<std::uint16_t>(trama[formato.primeraMuestra + 2 * c]);
                const auto bajo = static_cast<std::uint16_t>(trama[formato.primeraMuestra + 2 * c + 1]);
                estado.ultima[c] = static_cast<std::int16_t>(static_cast<std::uint16_t>((alto << 8) | bajo));
                bloque[c].push_back(estado.ultima[c]);
            }
            if (formato.conPalabraEstado && palabraEstado != nullptr) {
                *palabraEstado = static_cast<std::uint16_t>((trama[9] << 8) | trama[10]);
            }
            estado.enPaso = true;
            posicion += largo;
            continue;
        }
        // In step with the stream, only its check byte is wrong. Unless a
        // good frame starts one byte early: then this one lost a byte, and a
        // header inside the next frame must not put the reader out of step.
        if (cabecera(posicion) && cabecera(posicion + largo) && !buena(posicion + largo - 1)) {
            danado(largo);
            posicion += largo;
            continue;
        }
        // Out of step: the stream goes on at the next good frame that another
        // header follows; what lies before it is damaged.
        const std::size_t ventana = formato.VentanaSincronia();
        std::size_t siguiente = posicion + 1;
        bool hallada = false;
        for (; siguiente <= posicion + ventana && siguiente + largo < n; ++siguiente) {
            if (buena(siguiente) && cabecera(siguiente + largo)) {
                hallada = true;
                break;
            }
        }
        if (!hallada && siguiente <= posicion + ventana) break;  // decided when more bytes are here
        danado(siguiente - posicion);
        posicion = siguiente;
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(posicion));
    if (bloque[0].empty()) bloque.clear();
    return !bloque.empty() || danio;
}
