#include "link/Unit_Tramas.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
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
    // Reaprender: the frame found carries other held bits, which the
    // recorder changed (TEstadoTramas::mascaraFija).
    enum Resultado { Hallada, Faltan, Ventana, Reaprender } resultado;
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
    // The held bits of the frames taken that the frame at i carries changed
    // (the parameter byte aside when `salvoParametro`).
    int Cambiados(std::size_t i, bool salvoParametro = false) const {
        int cuenta = 0;
        for (std::size_t p = 1; p + 1 < f_.largo; ++p) {
            if (e_.mascaraFija[p] == 0 || (salvoParametro && e_.parametro && p == 1)) continue;
            cuenta += std::popcount(static_cast<std::uint8_t>((b_[i + p] ^ e_.fijos[p]) & e_.mascaraFija[p]));
        }
        return cuenta;
    }
    // The frame carries the held bits, but for as many as the recorder
    // changes at a time.
    bool Acorde(std::size_t i, bool salvoParametro = false) const {
        if (e_.aprendidas < kTramasAprendizaje) return true;
        return Cambiados(i, salvoParametro) <= f_.bitsCambiados;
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
        for (std::size_t k = 1; k < l; ++k) {
            if (Cabecera(i + 2 * l - k) && Propia(i + l - k)) return !Propia(i + l);
        }
        return false;
    }
    // From `pos`, the first frame that ends the damaged stretch under way (or
    // takes the reading's first step). In step with the last good frame, an
    // own frame that a header follows does; off it, only a run of own frames
    // does, and an own frame in step within that run (a header behind it)
    // still wins; a run of good frames alike in held bits the recorder
    // changed does too (Reaprender).
    Busqueda Buscar(std::size_t pos) const {
        // Right after a good frame the frame at `pos` was tried already,
        // unless its held bits kept it from it.
        const bool probada = e_.enPaso && e_.tramo == 0 && (!Buena(pos) || Acorde(pos));
        return Buscar(pos, probada ? pos + 1 : pos, e_.tramo);
    }

    // An own frame starting inside the one at `pos`, a header behind it,
    // whose samples lie nearer the last good ones: where a first-generation
    // lead flat at a value holding the header meets a second channel whose
    // high byte equals the parameter byte, the bytes lost between the two
    // headers leave a stream that reads as whole frames in the old step.
    bool OtraMasCercana(std::size_t pos) const {
        const std::size_t l = f_.largo;
        std::optional<long> aqui;
        for (std::size_t r = pos + 1; r < pos + l; ++r) {
            if (!Cabecera(r) || !Cabecera(r + l) || !Propia(r)) continue;
            if (!aqui) aqui = Distancia(pos);
            if (Distancia(r) < *aqui) return true;
        }
        return false;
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
    // A stretch that has `tramo` bytes at `pos`, and the good frames in a row
    // a new step needs.
    struct Tramo {
        std::size_t pos;
        std::size_t tramo;
        std::size_t fila;
    };

    std::size_t Fila() const { return e_.enPaso ? kTramasPasoNuevo : kTramasPasoInicial; }
    // Before the first step the stream is taken to begin with a frame, as it
    // does after a flush or a parameter frame.
    bool EnPaso(const Tramo& t, std::size_t q) const { return (t.tramo + (q - t.pos)) % f_.largo == 0; }

    // `fila` own frames in a row from q; nullopt while the bytes are not all
    // here.
    std::optional<bool> Seguidas(const Tramo& t, std::size_t q) const {
        const std::size_t l = f_.largo;
        if (q + t.fila * l > n_) return std::nullopt;
        for (std::size_t k = 0; k < t.fila; ++k) {
            if (!Propia(q + k * l)) return false;
        }
        return true;
    }

    // Where a run of own frames from q ends the stretch: a frame in step
    // within it (a header behind it) wins, unless only the samples tell the
    // two apart (Desempate) and those at q lie nearer the last good ones.
    Busqueda Hallada(const Tramo& t, std::size_t q) const {
        const std::size_t l = f_.largo;
        if (!EnPaso(t, q)) {
            for (std::size_t r = q + l - (t.tramo + (q - t.pos)) % l; r + l < q + t.fila * l; r += l) {
                if (!Propia(r) || !Cabecera(r + l)) continue;
                return {Busqueda::Hallada, e_.enPaso && Distancia(q) < Distancia(r) ? q : r};
            }
        }
        return {Busqueda::Hallada, q};
    }

    // An own frame in step at q, or a run of them that takes a new step,
    // ending a damaged stretch. Where a run in another step within a frame
    // carries every fixed byte as well (a first-generation lead flat at a
    // value holding the header while a second channel's high byte equals the
    // parameter byte), no byte of the format tells them apart: the one whose
    // first samples lie nearer the last good ones, as a signal's do, is the
    // recorder's.
    Busqueda Desempate(const Tramo& t, std::size_t q) const {
        const Busqueda aqui = Hallada(t, q);
        if (!e_.enPaso || aqui.posicion != q) return aqui;
        const std::size_t l = f_.largo;
        for (std::size_t r = q + 1; r < q + l; ++r) {
            if (r + l >= n_) return {Busqueda::Faltan};
            if (!Cabecera(r + l) || !Propia(r)) continue;
            const std::optional<bool> propias = Seguidas(t, r);
            if (!propias) return {Busqueda::Faltan};
            if (*propias && Distancia(r) < Distancia(q)) return Hallada(t, r);
        }
        return aqui;
    }
    // How far the samples of the frame at i lie from the last good ones.
    long Distancia(std::size_t i) const {
        long d = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t k = i + f_.primeraMuestra + 2 * c;
            const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(b_[k] << 8 | b_[k + 1]));
            d += std::labs(static_cast<long>(v) - e_.ultima[c]);
        }
        return d;
    }

    // As above, from `inicio`, for a stretch that has `tramo` bytes at `pos`.
    Busqueda Buscar(std::size_t pos, std::size_t inicio, std::size_t tramo) const {
        const std::size_t l = f_.largo;
        const std::size_t fin = pos + f_.VentanaSincronia();
        const Tramo t{pos, tramo, Fila()};
        for (std::size_t q = inicio; q < fin; ++q) {
            if (q + l > n_) return {Busqueda::Faltan};
            if (!Buena(q)) continue;
            if (Acorde(q)) {
                if (EnPaso(t, q)) {
                    if (q + l >= n_) return {Busqueda::Faltan};
                    if (Cabecera(q + l)) return Desempate(t, q);
                    continue;
                }
                const std::optional<bool> propias = Seguidas(t, q);
                if (!propias) return {Busqueda::Faltan};
                if (*propias) return Desempate(t, q);
                continue;
            }
            const std::optional<bool> cambiada = Cambiada(t, q);
            if (!cambiada) return {Busqueda::Faltan};
            if (*cambiada) return {Busqueda::Reaprender, q};
        }
        return {Busqueda::Ventana, fin};
    }

    // Good frames from q, `fila` in a row and a header behind them, alike in
    // the held bits but for more of them than a frame may carry changed: the
    // recorder changed them at once (after a long stretch of noise a frame
    // counter has moved on), unless an own frame lies within a frame ahead.
    // Frames shifted inside the stream by a lead flat at a value holding the
    // header carry samples and check bytes where the held bits are, and are
    // not alike. Nullopt while the bytes are not all here.
    std::optional<bool> Cambiada(const Tramo& t, std::size_t q) const {
        const std::size_t l = f_.largo;
        if (q + t.fila * l >= n_) return std::nullopt;
        if (!Cabecera(q + t.fila * l)) return false;
        for (std::size_t k = 1; k < t.fila; ++k) {
            const std::size_t r = q + k * l;
            if (!Buena(r)) return false;
            for (std::size_t p = 1; p + 1 < l; ++p) {
                if (((b_[r + p] ^ b_[q + p]) & e_.mascaraFija[p]) != 0) return false;
            }
        }
        for (std::size_t r = q + 1; r < q + l; ++r) {
            if (Cabecera(r + l) && Propia(r)) return false;
        }
        return true;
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
        // The held bits: those of the first frame, less those the recorder
        // changed since (any in the first frames, then a few at a time).
        int cambiados = 0;
        for (std::size_t p = 1; p + 1 < largo; ++p) {
            cambiados += std::popcount(static_cast<std::uint8_t>((trama[p] ^ estado.fijos[p]) & estado.mascaraFija[p]));
        }
        for (std::size_t p = 1; p + 1 < largo; ++p) {
            if (!formato.Fijo(p)) continue;
            if (!estado.enPaso) {
                estado.fijos[p] = trama[p];
                estado.mascaraFija[p] = 0xFF;
            } else if (cambiados <= formato.bitsCambiados || estado.aprendidas < kTramasAprendizaje) {
                estado.mascaraFija[p] &= static_cast<std::uint8_t>(~(trama[p] ^ estado.fijos[p]));
            }
        }
        estado.aprendidas = std::min(estado.aprendidas + 1, kTramasAprendizaje);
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
        if (estado.enPaso && estado.tramo == 0 && lector.Propia(posicion) && !lector.CortaQueVerifica(posicion) &&
            !lector.OtraMasCercana(posicion)) {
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
        if (b.resultado == Busqueda::Reaprender) {
            // The bits still held take the values the recorder changed them to.
            for (std::size_t p = 1; p + 1 < largo; ++p) estado.fijos[p] = buffer[posicion + p];
        }
        if (b.resultado != Busqueda::Ventana) {
            tomar(posicion);
            posicion += largo;
        }
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(posicion));
    if (bloque[0].empty()) bloque.clear();
    return !bloque.empty() || danio;
}
