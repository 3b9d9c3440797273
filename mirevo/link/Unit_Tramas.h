// Sample frames of both recorder generations turned into sample blocks: the
// frame layouts, the check byte, the step the frames keep in the stream, and
// the counting of the stretches the line damaged. Works on a receive buffer
// only; the device is the handshaking's.
#pragma once

#include "TiposArreglos.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Good frames in a row that a step must show before the reader takes it:
// the first step of a reading, and a new step after damage (bytes lost or
// added move the frames). An 8-bit check passes by chance, and a channel
// whose low byte equals the header makes frames shifted inside the stream
// pass it every time: one good frame alone never moves the reader.
inline constexpr std::size_t kTramasPasoInicial = 2;
inline constexpr std::size_t kTramasPasoNuevo = 3;
// First-generation frames with another parameter byte than the
// acquisition's, each the recorder's own but for that byte and followed by
// another that passes its check, met since the acquisition's last frame,
// that say the recorder's parameters are not the acquisition's any more (or
// were misread); as many frames of the other generation, and none of this
// one, say the recorder changed generation.
inline constexpr std::size_t kTramasOtroParametro = 16;
// Frames a reading takes at its start, whatever their held bits, to learn
// which bits the recorder holds (a frame counter may carry over many bits
// between two of the first frames).
inline constexpr std::size_t kTramasAprendizaje = 8;

struct TFormatoTramas {
    std::size_t largo;          // 9 or 16
    std::uint8_t cabecera;      // 0x5A or 0x5B
    std::size_t primeraMuestra; // 2 or 3
    bool conPalabraEstado;      // bytes 9-10 carry the status word
    // Held bits (TEstadoTramas::mascaraFija) a frame may carry changed and
    // still be the recorder's: the second generation changes a bit or two
    // at a time (a counter's next bit, the event button), where a frame of
    // noise that passed its check by chance or one shifted inside the stream
    // differs in many; the first generation's only held byte, its parameter
    // byte, changes only with its rate or scale.
    int bitsCambiados;
    // How far the reader looks for the next good frame before it takes what
    // it looked through as damaged and goes on looking from there.
    std::size_t VentanaSincronia() const { return 32 * largo; }
    // Most bytes the reader leaves waiting: a frame whose follower is looked
    // for, the window behind it, and what a new step found at the window's
    // end needs to be confirmed.
    std::size_t PendientesMaximos() const { return VentanaSincronia() + (kTramasPasoNuevo + 2) * largo; }
    // Bytes that carry neither the header, a sample nor the check byte: the
    // first generation's parameter byte; the second generation's bytes 1-2,
    // its status word and bytes 11-14. The recorder holds most of their bits
    // from frame to frame, which a frame shifted inside the stream does not.
    bool Fijo(std::size_t i) const { return i > 0 && i + 1 < largo && (i < primeraMuestra || i >= primeraMuestra + 6); }
};
inline constexpr TFormatoTramas kFormatoG1{9, 0x5A, 2, false, 0};
inline constexpr TFormatoTramas kFormatoG2{16, 0x5B, 3, true, 2};

// XOR of bytes 1 to largo-2 equals the last byte (the header is left out).
bool VerificarXORTrama(const std::uint8_t* trama, std::size_t largo);

// What the reading keeps from one call to the next, so that the samples do
// not depend on how the reads split the stream.
struct TEstadoTramas {
    // The last good frame's samples: every damaged position repeats them.
    std::array<std::int16_t, 3> ultima{};
    // A step was taken since the reading started: before it nothing counts.
    bool enPaso = false;
    // Bytes of the damaged stretch under way (since the last good frame, or
    // since the reading began).
    std::size_t tramo = 0;
    // That stretch began with a header, as what is left of a frame does.
    bool tramoComoTrama = false;
    // First generation: the parameter byte of the running acquisition; a
    // frame carrying another is not one of its frames. None: any.
    std::optional<std::uint8_t> parametro;
    // Frames with another parameter byte since the acquisition's last frame
    // (kTramasOtroParametro says which count).
    std::size_t otroParametro = 0;
    // Frames of the other generation among the damaged bytes since the last
    // frame of this one.
    std::size_t otraGeneracion = 0;
    // The bits of the bytes beside the samples (TFormatoTramas::Fijo) that
    // have held still in the frames taken since the reading began, and their
    // values: a frame of the recorder's own step carries them, one shifted
    // inside the stream by a lost or added byte hardly ever does.
    std::array<std::uint8_t, 16> fijos{};
    std::array<std::uint8_t, 16> mascaraFija{};
    // Frames taken since the reading began, up to kTramasAprendizaje.
    std::size_t aprendidas = 0;
};

// Frame positions a damaged stretch of `bytes` stands for. In step with the
// last good frame it holds whole frames; shorter than a frame it is what is
// left of one when it began as a frame does, else bytes that came between
// two frames, and stands for none; longer, its length in frames, rounded.
std::size_t PosicionesDelTramo(const TFormatoTramas& formato, std::size_t bytes, bool comoTrama);

// Parses `buffer` while two frames' worth of bytes remain, leaving the
// unparsed tail in it. A good frame in step with the last one that carries
// the recorder's held bits gives its samples; after damage the reader keeps
// its step (such a frame in step wins over any other) and takes another only
// where kTramasPasoNuevo good frames in a row agree, those with the held bits
// before those without (a lead flat at a value holding the header makes
// frames shifted inside the stream pass the check byte). Each damaged
// stretch, once a good frame ends it, gives as many repeats of the last good
// sample as PosicionesDelTramo says. Sets
// `perdida` (never clears it) on damage after the first step; the status
// word of the second generation comes from its last good frame. True when
// samples were added (`bloque` then holds 3 channels) or damage was met.
bool ParsearTramas(const TFormatoTramas& formato, TArrayOfByte& buffer, TEstadoTramas& estado,
                   TArrayOfTArrayOfSmallint& bloque, bool& perdida, std::uint16_t* palabraEstado);
