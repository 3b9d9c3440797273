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

long Muestra(const TFormatoTramas& f, const std::uint8_t* trama, std::size_t canal) {
    const std::size_t k = f.primeraMuestra + 2 * canal;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(trama[k] << 8 | trama[k + 1]));
}
// Bits of the bytes beside the samples that held still so far and that the
// frame carries changed.
int CambiadosEn(const TFormatoTramas& f, const TEstadoTramas& e, const std::uint8_t* trama) {
    int cuenta = 0;
    for (std::size_t p = 1; p + 1 < f.largo; ++p) {
        cuenta += std::popcount(static_cast<std::uint8_t>((trama[p] ^ e.vistos[p]) & e.quietos[p]));
    }
    return cuenta;
}
// How far the frame's samples lie from the last good ones.
long DistanciaEn(const TFormatoTramas& f, const TEstadoTramas& e, const std::uint8_t* trama) {
    long d = 0;
    for (std::size_t c = 0; c < 3; ++c) d += std::labs(Muestra(f, trama, c) - e.ultima[c]);
    return d;
}

// Where the look for the frame that ends a damaged stretch got to.
struct Busqueda {
    enum Resultado { Hallada, Faltan, Ventana } resultado;
    std::size_t posicion = 0;  // the frame found, or where the window ends
    // Two steps fitted on the way and nothing told them apart: neither was
    // taken.
    bool indeciso = false;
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
    // Frames within [desde, hasta) that carry another parameter byte than
    // the acquisition's, each followed there by a frame that passes its
    // check: the run a recorder sends, where noise passes by chance once in
    // 65,536.
    std::size_t ConOtroParametro(std::size_t desde, std::size_t hasta) const {
        const std::size_t l = f_.largo;
        std::size_t cuenta = 0;
        if (!e_.parametro) return 0;
        const auto otra = [&](std::size_t i) {
            return Cabecera(i) && b_[i + 1] != *e_.parametro && VerificarXORTrama(&b_[i], l);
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
    // next: no good frame follows it in step, one does a few bytes early
    // that carries the held bits as faithfully (a shifted frame that a lead
    // flat at a value holding the header lets pass does not).
    bool CortaQueVerifica(std::size_t i) const {
        const std::size_t l = f_.largo;
        for (std::size_t k = 1; k < l; ++k) {
            if (Cabecera(i + 2 * l - k) && Buena(i + l - k) && Cambiados(i + l - k) <= Cambiados(i)) return !Buena(i + l);
        }
        return false;
    }
    // A good frame starts inside the frame at `pos`, with a header behind it
    // or one byte early (the frame at `pos` lost a byte).
    bool BuenaDentro(std::size_t pos) const {
        const std::size_t l = f_.largo;
        for (std::size_t r = pos + 1; r < pos + l; ++r) {
            if (Cabecera(r) && Buena(r) && (Cabecera(r + l) || r + 1 == pos + l)) return true;
        }
        return false;
    }
    // A good frame starting inside the one in step at `pos`, a header behind
    // it, that is the recorder's rather than it: bytes were lost or added at
    // or before `pos`, and the frame in step is one shifted inside the
    // stream that a lead flat at a value holding the header lets pass. Only
    // a frame in step that carries held bits changed is put in doubt, and
    // then by the frames that follow each (Racha): a recorder changes many
    // at once now and then, a shifted step's frames move them all along.
    // The first generation, whose only such byte is the parameter byte,
    // takes the one whose samples lie nearer the last good ones. Nullopt
    // while the bytes are not all here.
    std::optional<bool> OtraMejor(std::size_t pos) const {
        const std::size_t l = f_.largo;
        const int aqui = Cambiados(pos);
        if (f_.conPalabraEstado && aqui == 0) return false;
        std::optional<long> racha;
        for (std::size_t r = pos + 1; r < pos + l; ++r) {
            if (!Cabecera(r) || !Cabecera(r + l) || !Buena(r)) continue;
            if (!f_.conPalabraEstado) {
                const int alli = Cambiados(r);
                if (alli < aqui || (alli == aqui && Distancia(r) < Distancia(pos))) return true;
                continue;
            }
            if (r + kTramasPasoNuevo * l > n_) return std::nullopt;
            if (!racha) racha = Racha(pos, kTramasPasoNuevo);
            if (Racha(r, kTramasPasoNuevo) < *racha) return true;
        }
        return false;
    }
    // From `pos`, the first frame that ends the damaged stretch under way (or
    // takes the reading's first step).
    Busqueda Buscar(std::size_t pos) const {
        // Right after a good frame the frame at `pos` was tried already.
        const bool probada = e_.enPaso && e_.tramo == 0;
        return Buscar(pos, probada ? pos + 1 : pos, e_.tramo);
    }

    // Whether the good frame in step at `pos` is followed as the recorder's
    // frames are: by a header, or by the stream going on less than a frame
    // further (bytes lost or added right behind it). If not, the next header
    // was hit, or noise that began inside it let it pass its check: the
    // stretch that follows tells (TEstadoTramas::dudosa).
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
    bool EnPaso(const Tramo& t, std::size_t q) const {
        return e_.enPaso && (t.tramo + (q - t.pos)) % f_.largo == 0;
    }

    // Bits of the bytes beside the samples that held still in every frame
    // taken and that the frame at i carries changed.
    int Cambiados(std::size_t i) const { return CambiadosEn(f_, e_, &b_[i]); }
    // How far the samples of the frame at i lie from those of the frame at j
    // (none: from the last good ones).
    long Distancia(std::size_t i, std::optional<std::size_t> j = std::nullopt) const {
        if (!j) return DistanciaEn(f_, e_, &b_[i]);
        long d = 0;
        for (std::size_t c = 0; c < 3; ++c) d += std::labs(Muestra(f_, &b_[i], c) - Muestra(f_, &b_[*j], c));
        return d;
    }
    // `fila` good frames in a row from q; nullopt while the bytes are not all
    // here.
    std::optional<bool> Seguidas(std::size_t q, std::size_t fila) const {
        const std::size_t l = f_.largo;
        if (q + fila * l > n_) return std::nullopt;
        for (std::size_t k = 0; k < fila; ++k) {
            if (!Buena(q + k * l)) return false;
        }
        return true;
    }
    // The good frame at q may end the stretch: in step, with a header behind
    // it; off it, at the head of a run of good frames. A first step whose
    // frames hold the header byte inside them may be one shifted inside the
    // stream: it needs the frames that tell it from others, all good.
    std::optional<bool> Candidata(const Tramo& t, std::size_t q) const {
        const std::size_t l = f_.largo;
        if (EnPaso(t, q)) {
            if (q + l >= n_) return std::nullopt;
            return Cabecera(q + l);
        }
        const std::optional<bool> seguidas = Seguidas(q, t.fila);
        if (e_.enPaso || !seguidas || !*seguidas) return seguidas;
        for (std::size_t i = q + 1; i < q + t.fila * l; ++i) {
            if ((i - q) % l != 0 && Cabecera(i)) return Seguidas(q, kTramasEleccion);
        }
        return true;
    }
    // How little the `frames` frames from r look like the recorder's, in
    // the bits held so far: the fewest any good one of them carries changed,
    // and those that change from one good frame to the next along them (a
    // frame shifted inside the stream carries samples and check bytes there,
    // which move; a recorder that changed bits at once keeps them so).
    long Racha(std::size_t r, std::size_t frames) const {
        const std::size_t l = f_.largo;
        long menor = Cambiados(r);
        long cambios = 0;
        std::size_t anterior = r;
        for (std::size_t k = 1; k < frames; ++k) {
            const std::size_t x = r + k * l;
            if (!Buena(x)) continue;
            menor = std::min<long>(menor, Cambiados(x));
            for (std::size_t p = 1; p + 1 < l; ++p) {
                cambios += std::popcount(static_cast<std::uint8_t>((b_[x + p] ^ b_[anterior + p]) & e_.quietos[p]));
            }
            anterior = x;
        }
        return menor + cambios;
    }
    // How little a candidate at r looks like the recorder's frames, in the
    // bytes beside the samples: in step, along its run against the bits held
    // so far; before the first step, the bits that change along
    // kTramasEleccion frames (one that is not good changes them all).
    long Desacuerdo(const Tramo& t, std::size_t r) const {
        if (e_.enPaso) return Racha(r, t.fila);
        const std::size_t l = f_.largo;
        long d = 0;
        for (std::size_t k = 1; k < kTramasEleccion; ++k) {
            const std::size_t x = r + k * l;
            const bool buena = Buena(x);
            for (std::size_t p = 1; p + 1 < l; ++p) {
                if (!f_.FueraDeMuestras(p)) continue;
                d += buena ? std::popcount(static_cast<std::uint8_t>(b_[x + p] ^ b_[x - l + p])) : 8;
            }
        }
        return d;
    }
    // How little the samples move from frame to frame along kTramasEleccion
    // frames from r (before the first step): the middle one of the moves,
    // so that a signal that starts moving within them does not count
    // against it.
    long Saltos(std::size_t r) const {
        std::array<long, kTramasEleccion - 1> saltos{};
        for (std::size_t k = 1; k < kTramasEleccion; ++k) {
            saltos[k - 1] = Distancia(r + k * f_.largo, r + (k - 1) * f_.largo);
        }
        std::nth_element(saltos.begin(), saltos.begin() + saltos.size() / 2, saltos.end());
        return saltos[saltos.size() / 2];
    }

    // The candidate at q, or one starting within its frame that fits as
    // well: the one that looks most like the recorder's frames (Desacuerdo;
    // at the start, by a clear margin, as few frames show little). Of those
    // alike: in step, the step in use, or on the first generation the one
    // whose samples lie nearest the last good ones; at the start, the one
    // whose samples clearly jump least along its run, as a signal's do.
    // Where nothing tells them apart, none (Ventana).
    Busqueda Elegir(const Tramo& t, std::size_t q, std::size_t inicio) const {
        const std::size_t l = f_.largo;
        std::array<std::size_t, 32> candidatas{};
        std::array<long, 32> desacuerdo{};
        std::size_t cuantas = 0;
        // In step, any good frame with a header behind it within a frame of
        // q competes, before it too: after a loss the recorder's next frames
        // may be damaged again before they make a run, where frames shifted
        // inside the stream by a flat lead make one in the old step.
        const std::size_t desde = e_.enPaso ? std::max(inicio, q + 1 > l ? q + 1 - l : 0) : q;
        for (std::size_t r = desde; r < q + l; ++r) {
            if (r != q) {
                if (!Cabecera(r)) continue;
                if (r + l >= n_) return {Busqueda::Faltan};
                if (!Buena(r)) continue;
                const std::optional<bool> candidata = e_.enPaso ? std::optional<bool>(Cabecera(r + l)) : Candidata(t, r);
                if (!candidata) return {Busqueda::Faltan};
                if (!*candidata) continue;
            }
            candidatas[cuantas++] = r;
        }
        if (cuantas == 1) return {Busqueda::Hallada, q};
        // Told apart over the frames that follow each.
        const std::size_t frames = e_.enPaso ? t.fila : kTramasEleccion;
        if (candidatas[cuantas - 1] + frames * l > n_) return {Busqueda::Faltan};
        for (std::size_t k = 0; k < cuantas; ++k) desacuerdo[k] = Desacuerdo(t, candidatas[k]);
        const long menor = *std::min_element(desacuerdo.begin(), desacuerdo.begin() + static_cast<std::ptrdiff_t>(cuantas));
        std::array<std::size_t, 32> iguales{};
        std::size_t alike = 0;
        for (std::size_t k = 0; k < cuantas; ++k) {
            if (e_.enPaso ? desacuerdo[k] == menor : desacuerdo[k] <= 2 * menor) iguales[alike++] = candidatas[k];
        }
        // Alike frames all of one step are that step, from its first.
        bool unPaso = true;
        for (std::size_t k = 1; k < alike; ++k) unPaso = unPaso && (iguales[k] - iguales[0]) % l == 0;
        if (unPaso) return {Busqueda::Hallada, iguales[0]};
        if (!e_.enPaso) {
            std::optional<std::size_t> mejor;
            long menorSalto = 0;
            for (std::size_t k = 0; k < alike; ++k) {
                const long s = Saltos(iguales[k]);
                if (!mejor || s < menorSalto) {
                    mejor = iguales[k];
                    menorSalto = s;
                }
            }
            for (std::size_t k = 0; k < alike; ++k) {
                if (iguales[k] != *mejor && Saltos(iguales[k]) <= 2 * menorSalto) return {Busqueda::Ventana, q};
            }
            return {Busqueda::Hallada, *mejor};
        }
        if (f_.conPalabraEstado) {
            for (std::size_t k = 0; k < alike; ++k) {
                if (EnPaso(t, iguales[k])) return {Busqueda::Hallada, iguales[k]};
            }
            return {Busqueda::Ventana, q};
        }
        // The first generation: its step in use, unless another's samples
        // lie nearer the last good ones.
        std::optional<std::size_t> mejor;
        long menorDistancia = 0;
        bool unica = false;
        for (std::size_t k = 0; k < alike; ++k) {
            const std::size_t r = iguales[k];
            const long d = Distancia(r);
            if (!mejor || d < menorDistancia || (d == menorDistancia && EnPaso(t, r))) {
                unica = !mejor || d < menorDistancia || !EnPaso(t, *mejor);
                mejor = r;
                menorDistancia = d;
            } else if (d == menorDistancia && !EnPaso(t, *mejor)) {
                unica = false;
            }
        }
        if (!unica) return {Busqueda::Ventana, q};
        return {Busqueda::Hallada, *mejor};
    }

    // As above, from `inicio`, for a stretch that has `tramo` bytes at `pos`.
    Busqueda Buscar(std::size_t pos, std::size_t inicio, std::size_t tramo) const {
        const std::size_t l = f_.largo;
        const std::size_t fin = pos + f_.VentanaSincronia();
        const Tramo t{pos, tramo, Fila()};
        bool indeciso = false;
        for (std::size_t q = inicio; q < fin; ++q) {
            if (q + l > n_) return {Busqueda::Faltan};
            if (!Buena(q)) continue;
            const std::optional<bool> candidata = Candidata(t, q);
            if (!candidata) return {Busqueda::Faltan};
            if (!*candidata) continue;
            Busqueda b = Elegir(t, q, inicio);
            if (b.resultado == Busqueda::Faltan) return b;
            if (b.resultado == Busqueda::Hallada) {
                // The first frame of a new step may be what is left of a
                // frame with noise that passed its check: where the next one
                // carries the held bits more faithfully, it is one of the
                // damaged frames.
                const std::size_t x = b.posicion;
                if (e_.enPaso && !EnPaso(t, x)) {
                    if (x + 2 * l > n_) return {Busqueda::Faltan};
                    if (Buena(x + l) && Cambiados(x) > Cambiados(x + l)) b.posicion = x + l;
                }
                b.indeciso = indeciso;
                return b;
            }
            indeciso = true;
        }
        return {Busqueda::Ventana, fin, indeciso};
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
    // The frame at `trama` is the recorder's: its samples are drawn.
    // `encadenada`: it came right behind a good frame in step.
    const auto dibujar = [&](const std::uint8_t* trama, bool encadenada) {
        // The bits beside the samples held still so far: those of the first
        // frame, less each seen changing from one frame to the next.
        const bool aprende = encadenada && estado.encadenada;
        for (std::size_t p = 1; p + 1 < largo; ++p) {
            if (!formato.FueraDeMuestras(p)) continue;
            if (!estado.enPaso) {
                estado.quietos[p] = 0xFF;
            } else if (aprende) {
                const auto cambio = static_cast<std::uint8_t>(trama[p] ^ estado.vistos[p]);
                estado.quietos[p] = static_cast<std::uint8_t>(estado.quietos[p] & ~cambio);
                // A byte whose bits seen changing have held still for a long
                // run of frames is held whole again: a frame of noise that
                // passed its check right behind a good one taught nothing
                // lasting.
                if ((cambio & ~estado.quietos[p]) != 0 || estado.quietos[p] == 0xFF) {
                    estado.calma[p] = 0;
                } else if (++estado.calma[p] >= kTramasCalma) {
                    estado.quietos[p] = 0xFF;
                    estado.calma[p] = 0;
                }
            }
            // A frame taken after damage may be one of noise that passed its
            // check: the bytes held so far stay those of the last frame
            // taken right behind a good one.
            if (encadenada || !estado.enPaso) estado.vistos[p] = trama[p];
        }
        estado.encadenada = encadenada;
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
    const auto tomar = [&](std::size_t posicion) {
        const bool encadenada = estado.enPaso && estado.tramo == 0;
        // The frame ends the damaged stretch before it.
        if (estado.tramo > 0 && estado.enPaso) {
            std::size_t tramo = estado.tramo;
            // The stretch lies in its step, and the frame looks as much like
            // the recorder's as the one that ends the stretch (noise that
            // began inside it and passed its check does not).
            const auto aLaPar = [&](const std::uint8_t* dudosa) {
                const std::uint8_t* fin = &buffer[posicion];
                return formato.conPalabraEstado ? CambiadosEn(formato, estado, dudosa) <= CambiadosEn(formato, estado, fin)
                                                : DistanciaEn(formato, estado, dudosa) <= DistanciaEn(formato, estado, fin);
            };
            if (estado.dudosa && tramo % largo == 0 && aLaPar(estado.dudosa->data())) {
                dibujar(estado.dudosa->data(), false);
                tramo -= largo;
            }
            Agregar(bloque, estado.ultima, PosicionesDelTramo(formato, tramo, estado.tramoComoTrama));
        }
        estado.tramo = 0;
        estado.dudosa.reset();
        estado.otroParametro = 0;
        estado.otraGeneracion = 0;
        dibujar(&buffer[posicion], encadenada);
    };
    std::size_t posicion = 0;
    while (n - posicion >= 2 * largo) {
        if (estado.enPaso && estado.tramo == 0 && lector.Buena(posicion) && !lector.CortaQueVerifica(posicion)) {
            const std::optional<bool> otra = lector.OtraMejor(posicion);
            if (!otra) break;  // decided when more bytes are here
            if (!*otra) {
                const std::optional<bool> seguida = lector.SeguidaDeTramas(posicion);
                if (!seguida) break;
                if (*seguida) {
                    tomar(posicion);
                    posicion += largo;
                    continue;
                }
                // Its next header is hit: the damaged stretch begins with
                // it, and how it ends says whether it was the recorder's.
                estado.dudosa.emplace();
                std::copy_n(&buffer[posicion], largo, estado.dudosa->begin());
                danado(posicion, largo);
                posicion += largo;
                continue;
            }
        }
        // In step, and only this frame is wrong (the next one is good, and no
        // good frame starts inside this one, as one would after bytes lost):
        // the reader stays in step.
        if (estado.enPaso && estado.tramo % largo == 0 && lector.Cabecera(posicion) && !lector.Buena(posicion) &&
            lector.Buena(posicion + largo) && !lector.BuenaDentro(posicion)) {
            danado(posicion, largo);
            posicion += largo;
            continue;
        }
        const Busqueda b = lector.Buscar(posicion);
        if (b.resultado == Busqueda::Faltan) break;  // decided when more bytes are here
        danado(posicion, b.posicion - posicion);
        if (b.indeciso) {
            // Two steps fitted and neither was drawn: the user is told.
            perdida = true;
            danio = true;
        }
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
