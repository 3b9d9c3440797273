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
    // The bits that held still in the frames taken have their values here
    // (the parameter byte aside when `salvoParametro`).
    bool Acorde(std::size_t i, bool salvoParametro = false) const {
        for (std::size_t p = 1; p + 1 < f_.largo; ++p) {
            if (salvoParametro && e_.parametro && p == 1) continue;
            if (((b_[i + p] ^ e_.fijos[p]) & e_.mascaraFija[p]) != 0) return false;
        }
        return true;
    }
    // A good frame that carries the recorder's held bits: one of its own.
    bool Propia(std::size_t i) const { return Buena(i) && Acorde(i); }
    // Frames within [desde, hasta) that are the recorder's own but for
    // another parameter byte than the acquisition's, each followed there by
    // a frame that passes its check: the run a recorder sends, where noise
    // passes by chance once in 65,536.
    std::size_t ConOtroParametro(std::size_t desde, std::size_t hasta) const {
        const std::size_t l = f_.largo;
        std::size_t cuenta = 0;
        if (!e_.parametro) return 0;
        const auto otra = [&](std::size_t i) {
            return Cabecera(i) && b_[i + 1] != *e_.parametro && VerificarXORTrama(&b_[i], l) && Acorde(i, true);
        };
        for (std::size_t i = desde; i + 2 * l <= hasta; ++i) {
            if (otra(i) && otra(i + l)) {
                ++cuenta;
                i += l - 1;
            }
        }
        return cuenta;
    }
    // The same for frames of the other generation.
    std::size_t DeOtraGeneracion(std::size_t desde, std::size_t hasta) const {
        const TFormatoTramas& otro = f_.largo == kFormatoG1.largo ? kFormatoG2 : kFormatoG1;
        const std::size_t l = otro.largo;
        std::size_t cuenta = 0;
        const auto trama = [&](std::size_t i) { return b_[i] == otro.cabecera && VerificarXORTrama(&b_[i], l); };
        for (std::size_t i = desde; i + 2 * l <= hasta; ++i) {
            if (trama(i) && trama(i + l)) {
                ++cuenta;
                i += l - 1;
            }
        }
        return cuenta;
    }
    // A frame that lost bytes whose check happens to pass on bytes of the
    // next: no own frame follows it in step, one does a few bytes early.
    bool CortaQueVerifica(std::size_t i) const {
        const std::size_t l = f_.largo;
        if (Propia(i + l)) return false;
        for (std::size_t k = 1; k < l; ++k) {
            if (Cabecera(i + 2 * l - k) && Propia(i + l - k)) return true;
        }
        return false;
    }
    // Right after a good frame, the frame at `pos` was tried in step already
    // unless only its held bits kept it from being taken.
    bool ProbadaEnPaso(std::size_t pos) const {
        return e_.enPaso && e_.tramo == 0 && !(Buena(pos) && !Acorde(pos) && !CortaQueVerifica(pos));
    }

    // From `pos`, the first frame that ends the damaged stretch under way (or
    // takes the reading's first step). In step with the last good frame, a
    // good frame that a header follows does; off it, only a run of good
    // frames does, and a good frame in step within that run (a header
    // behind it) still wins.
    Busqueda Buscar(std::size_t pos) const {
        return Buscar(pos, ProbadaEnPaso(pos) ? pos + 1 : pos, e_.tramo);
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
        // `fila` good frames in a row from q, all of them the recorder's own
        // when `propias`; nullopt while the bytes are not all here.
        const auto seguidas = [&](std::size_t q, bool propias) -> std::optional<bool> {
            if (q + fila * l > n_) return std::nullopt;
            for (std::size_t k = 0; k < fila; ++k) {
                if (!(propias ? Propia(q + k * l) : Buena(q + k * l))) return false;
            }
            return true;
        };
        // Where a run of own frames from q ends the stretch: a frame in step
        // within it (a header behind it) wins.
        const auto hallada = [&](std::size_t q) -> Busqueda {
            if (!enPaso(q)) {
                for (std::size_t r = q + l - (tramo + (q - pos)) % l; r + l < q + fila * l; r += l) {
                    if (Propia(r) && Cabecera(r + l)) return {Busqueda::Hallada, r};
                }
            }
            return {Busqueda::Hallada, q};
        };
        // Good frames whose held bits changed: the recorder changed them (its
        // status word), or a lead flat at a value holding the header makes
        // frames shifted inside the stream pass their check. A run of own
        // frames in another step within a frame ahead is the recorder's; when
        // none is, these are, and teach the new bits.
        const auto rival = [&](std::size_t q) -> std::optional<Busqueda> {
            for (std::size_t r = q + 1; r < q + l; ++r) {
                if (r + l >= n_) return Busqueda{Busqueda::Faltan};
                if (!Cabecera(r + l) || !Propia(r)) continue;
                const std::optional<bool> propias = seguidas(r, true);
                if (!propias) return Busqueda{Busqueda::Faltan};
                if (*propias) return hallada(r);
            }
            return std::nullopt;
        };
        for (std::size_t q = inicio; q < fin; ++q) {
            if (q + l > n_) return {Busqueda::Faltan};
            if (!Buena(q)) continue;
            if (enPaso(q)) {
                if (q + l >= n_) return {Busqueda::Faltan};
                if (!Cabecera(q + l)) continue;
                if (Acorde(q)) return {Busqueda::Hallada, q};
                if (const std::optional<Busqueda> otra = rival(q)) return *otra;
                return {Busqueda::Hallada, q};
            }
            const std::optional<bool> buenas = seguidas(q, false);
            if (!buenas) return {Busqueda::Faltan};
            if (!*buenas) continue;
            if (*seguidas(q, true)) return hallada(q);
            if (const std::optional<Busqueda> otra = rival(q)) return *otra;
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
        estado.otroParametro += lector.ConOtroParametro(desde, desde + bytes);
        estado.otraGeneracion += lector.DeOtraGeneracion(desde, desde + bytes);
        estado.tramo += bytes;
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
        estado.otraGeneracion = 0;
        const std::uint8_t* trama = &buffer[posicion];
        // The held bits: those of the first frame, less every bit that has
        // changed since.
        for (std::size_t p = 1; p + 1 < largo; ++p) {
            if (!formato.Fijo(p)) continue;
            estado.mascaraFija[p] = estado.enPaso ? estado.mascaraFija[p] & ~(estado.fijos[p] ^ trama[p]) : 0xFF;
            estado.fijos[p] = trama[p];
        }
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
        if (estado.enPaso && estado.tramo == 0 && lector.Propia(posicion) && !lector.CortaQueVerifica(posicion)) {
            const std::optional<bool> seguida = lector.SeguidaDeTramas(posicion);
            if (!seguida) break;  // decided when more bytes are here
            if (*seguida) {
                tomar(posicion);
                posicion += largo;
                continue;
            }
        }
        // In step, and only this frame is wrong (the next one is good, and a
        // good frame one byte early would say it lost a byte): the reader
        // stays in step.
        if (estado.enPaso && estado.tramo % largo == 0 && lector.Cabecera(posicion) && !lector.Buena(posicion) &&
            lector.Buena(posicion + largo) && !lector.Buena(posicion + largo - 1)) {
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
