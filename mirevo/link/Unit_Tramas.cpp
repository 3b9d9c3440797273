#include "link/Unit_Tramas.h"

#include <algorithm>
#include <optional>

bool VerificarXORTrama(const std::uint8_t* trama, std::size_t largo) {
    std::uint8_t x = 0;
    for (std::size_t i = 1; i + 1 < largo; ++i) x ^= trama[i];
    return x == trama[largo - 1];
}

std::size_t PosicionesDelTramo(const TFormatoTramas& formato, std::size_t bytes, bool comoTrama) {
    if (bytes == 0) return 0;
    if (bytes < formato.largo) return comoTrama ? 1 : 0;
    return (bytes + formato.largo / 2) / formato.largo;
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

// Where the look for the frame that ends a damaged stretch got to.
struct Busqueda {
    enum Resultado { Hallada, Faltan, Ventana } resultado;
    std::size_t posicion = 0;  // the frame found, or where the window ends
};

class Lector {
public:
    Lector(const TFormatoTramas& formato, const TArrayOfByte& buffer, const TEstadoTramas& estado)
        : f_(formato), b_(buffer), e_(estado), n_(buffer.size()) {}

    bool Cabecera(std::size_t i) const { return b_[i] == f_.cabecera; }
    // A frame of the running acquisition: the header, on the first
    // generation its parameter byte, and the check byte.
    bool Buena(std::size_t i) const {
        return Cabecera(i) && (!e_.parametro || b_[i + 1] == *e_.parametro) && VerificarXORTrama(&b_[i], f_.largo);
    }
    // Whole frames within [desde, hasta) whose check passes with another
    // parameter byte than the acquisition's.
    std::size_t ConOtroParametro(std::size_t desde, std::size_t hasta) const {
        std::size_t cuenta = 0;
        if (!e_.parametro) return 0;
        for (std::size_t i = desde; i + f_.largo <= hasta; ++i) {
            if (Cabecera(i) && b_[i + 1] != *e_.parametro && VerificarXORTrama(&b_[i], f_.largo)) {
                ++cuenta;
                i += f_.largo - 1;
            }
        }
        return cuenta;
    }
    // A frame one byte short whose check happens to pass on the next header:
    // no good frame follows it in step, one does a byte early.
    bool CortaQueVerifica(std::size_t i) const {
        const std::size_t l = f_.largo;
        return Buena(i + l - 1) && Cabecera(i + 2 * l - 1) && !Buena(i + l);
    }

    // From `pos`, the first frame that ends the damaged stretch under way (or
    // takes the reading's first step). In step with the last good frame, a
    // good frame that a header follows does; off it, only a run of good
    // frames does, and a good frame in step within that run (a header
    // behind it) still wins.
    Busqueda Buscar(std::size_t pos) const {
        // Right after a good frame the frame at `pos` was tried already.
        return Buscar(pos, e_.enPaso && e_.tramo == 0 ? pos + 1 : pos, e_.tramo);
    }

    // A good frame right after the last one (its header was there) whose
    // follower has no header: bytes lost or added right behind it leave the
    // next frame less than a frame further on, out of step; anything else
    // is noise that began inside it, and it passed its check by chance.
    std::optional<bool> SeguidaDeTramas(std::size_t pos) const {
        const std::size_t l = f_.largo;
        if (Cabecera(pos + l)) return true;
        const Busqueda b = Buscar(pos + l, pos + l, 0);
        if (b.resultado == Busqueda::Faltan) return std::nullopt;
        return b.resultado == Busqueda::Hallada && b.posicion < pos + 2 * l && (b.posicion - pos) % l != 0;
    }

private:
    // As above, from `inicio`, for a stretch that has `tramo` bytes at `pos`.
    Busqueda Buscar(std::size_t pos, std::size_t inicio, std::size_t tramo) const {
        const std::size_t l = f_.largo;
        const std::size_t fin = pos + f_.VentanaSincronia();
        // Before the first step the stream is taken to begin with a frame, as
        // it does after a flush or a parameter frame.
        const auto enPaso = [&](std::size_t q) { return (tramo + (q - pos)) % l == 0; };
        const std::size_t fila = e_.enPaso ? kTramasPasoNuevo : kTramasPasoInicial;
        for (std::size_t q = inicio; q < fin; ++q) {
            if (q + l > n_) return {Busqueda::Faltan};
            if (!Buena(q)) continue;
            if (enPaso(q)) {
                if (q + l >= n_) return {Busqueda::Faltan};
                if (Cabecera(q + l)) return {Busqueda::Hallada, q};
                continue;
            }
            if (q + fila * l > n_) return {Busqueda::Faltan};
            bool seguidas = true;
            for (std::size_t k = 1; k < fila && seguidas; ++k) seguidas = Buena(q + k * l);
            if (!seguidas) continue;
            for (std::size_t r = q + l - (tramo + (q - pos)) % l; r + l < q + fila * l; r += l) {
                if (Buena(r) && Cabecera(r + l)) return {Busqueda::Hallada, r};
            }
            return {Busqueda::Hallada, q};
        }
        return {Busqueda::Ventana, fin};
    }

    const TFormatoTramas& f_;
    const TArrayOfByte& b_;
    const TEstadoTramas& e_;
    const std::size_t n_;
};

}  // namespace

bool ParsearTramas(const TFormatoTramas& formato, TArrayOfByte& buffer, TEstadoTramas& estado,
                   TArrayOfTArrayOfSmallint& bloque, bool& perdida, std::uint16_t* palabraEstado) {
    const std::size_t largo = formato.largo;
    const std::size_t n = buffer.size();
    if (n < 2 * largo) return false;
    bloque.assign(3, {});
    // Room for the frames here, the repeats of the stretch under way, and a
    // few short stretches besides.
    const std::size_t reserva = n / largo + estado.tramo / largo + 8;
    for (TArrayOfSmallint& canal : bloque) canal.reserve(reserva);
    const Lector lector(formato, buffer, estado);
    bool danio = false;
    const auto danado = [&](std::size_t desde, std::size_t bytes) {
        if (bytes == 0) return;
        if (estado.tramo == 0) estado.tramoComoTrama = lector.Cabecera(desde);
        estado.tramo += bytes;
        estado.otroParametro += lector.ConOtroParametro(desde, desde + bytes);
        // Before the first step the reader is not in step yet: a partial
        // frame there is no sample lost.
        if (!estado.enPaso) return;
        perdida = true;
        danio = true;
    };
    const auto tomar = [&](std::size_t posicion) {
        // The frame ends the damaged stretch before it.
        if (estado.tramo > 0 && estado.enPaso) {
            Agregar(bloque, estado.ultima, PosicionesDelTramo(formato, estado.tramo, estado.tramoComoTrama));
        }
        estado.tramo = 0;
        estado.otroParametro = 0;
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
    };
    std::size_t posicion = 0;
    while (n - posicion >= 2 * largo) {
        if (estado.enPaso && estado.tramo == 0 && lector.Buena(posicion) && !lector.CortaQueVerifica(posicion)) {
            const std::optional<bool> seguida = lector.SeguidaDeTramas(posicion);
            if (!seguida) break;  // decided when more bytes are here
            if (*seguida) {
                tomar(posicion);
                posicion += largo;
                continue;
            }
        }
        // In step, and only this frame is wrong (a good frame one byte early
        // would say it lost a byte): the reader stays in step.
        if (estado.enPaso && estado.tramo % largo == 0 && lector.Cabecera(posicion) &&
            lector.Cabecera(posicion + largo) && !lector.Buena(posicion) && !lector.Buena(posicion + largo - 1)) {
            danado(posicion, largo);
            posicion += largo;
            continue;
        }
        const Busqueda b = lector.Buscar(posicion);
        if (b.resultado == Busqueda::Faltan) break;  // decided when more bytes are here
        danado(posicion, b.posicion - posicion);
        posicion = b.posicion;
        if (b.resultado == Busqueda::Hallada) {
            tomar(posicion);
            posicion += largo;
        }
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(posicion));
    if (bloque[0].empty()) bloque.clear();
    return !bloque.empty() || danio;
}
