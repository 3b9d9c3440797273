// Sample frames of both recorder generations turned into sample blocks: the
// frame layouts, the check byte, the step the frames keep in the stream, and
// the counting of the stretches the line damaged. Works on a receive buffer
// only; the device is the handshaking's.
#pragma once

#include "TiposArreglos.h"

#include <algorithm>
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
// Frames over which two first steps that both fit are told apart, by the
// bytes that change from frame to frame.
inline constexpr std::size_t kTramasEleccion = 4;
// Frames in a row after which a byte whose changing bits held still is
// taken as held whole again (noise that passed a check taught nothing).
inline constexpr std::uint16_t kTramasCalma = 1024;
// Frames that say the recorder is not sending what the acquisition was set
// up for: first-generation frames, each the recorder's but for another
// parameter byte and followed by another that passes its check, met since
// the acquisition's last frame (its rate or scale changed, or the parameter
// frame read was misread); or as many frames of the other generation, and
// none of this one (it changed generation on the line).
inline constexpr std::size_t kTramasCambioDelHolter = 16;

struct TFormatoTramas {
    std::size_t largo;          // 9 or 16
    std::uint8_t cabecera;      // 0x5A or 0x5B
    std::size_t primeraMuestra; // 2 or 3
    bool conPalabraEstado;      // bytes 9-10 carry the status word
    // How far the reader looks for the next good frame before it takes what
    // it looked through as damaged and goes on looking from there.
    std::size_t VentanaSincronia() const { return 32 * largo; }
    // Most bytes the reader leaves waiting: a frame whose follower is looked
    // for, the window behind it, and what a step found at the window's end
    // and one starting within its first frame need to be told apart.
    std::size_t PendientesMaximos() const {
        return VentanaSincronia() + (std::max(kTramasEleccion, kTramasPasoNuevo) + 2) * largo;
    }
    // Bytes that carry neither the header, a sample nor the check byte: the
    // first generation's parameter byte; the second generation's bytes 1-2,
    // its status word and bytes 11-14, which the reader does not use.
    // Whatever the recorder puts in them, most of their bits hold still from
    // frame to frame, where a frame shifted inside the stream carries
    // samples and check bytes: they choose between two steps that both fit.
    bool FueraDeMuestras(std::size_t i) const {
        return i > 0 && i + 1 < largo && (i < primeraMuestra || i >= primeraMuestra + 6);
    }
};
inline constexpr TFormatoTramas kFormatoG1{9, 0x5A, 2, false};
inline constexpr TFormatoTramas kFormatoG2{16, 0x5B, 3, true};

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
    // The good frame in step that began the stretch, its next header hit:
    // drawn once the stretch ends in its step (the line destroyed the frames
    // behind it), else one of the damaged frames (noise that began inside it
    // let it pass its check).
    std::optional<std::array<std::uint8_t, 16>> dudosa;
    // First generation: the parameter byte of the running acquisition; a
    // frame carrying another is not one of its frames. None: any.
    std::optional<std::uint8_t> parametro;
    // Frames with another parameter byte since the acquisition's last frame
    // (kTramasCambioDelHolter says which count).
    std::size_t otroParametro = 0;
    // Frames of the other generation among the damaged bytes since the last
    // frame of this one.
    std::size_t otraGeneracion = 0;
    // The bytes beside the samples (TFormatoTramas::FueraDeMuestras) of the
    // last frame taken, and the bits of them that held still since the
    // reading began: a bit seen changing from one frame to the next (each
    // right behind a good frame in step) is not held any more, until its
    // byte's changing bits held still for kTramasCalma frames. They never
    // keep a frame in step from being taken; they tell which of two steps
    // that both fit is the recorder's.
    std::array<std::uint8_t, 16> vistos{};
    std::array<std::uint8_t, 16> quietos{};
    std::array<std::uint16_t, 16> calma{};
    // The last frame taken came right behind a good frame in step.
    bool encadenada = false;
};

// Frame positions a damaged stretch of `bytes` stands for. In step with the
// last good frame it holds whole frames; shorter than a frame it is what is
// left of one when it began as a frame does, else bytes that came between
// two frames, and stands for none; longer, its length in frames, rounded.
std::size_t PosicionesDelTramo(const TFormatoTramas& formato, std::size_t bytes, bool comoTrama);

// Parses `buffer` while two frames' worth of bytes remain, leaving the
// unparsed tail in it. A good frame (header, check byte and, on the first
// generation, the acquisition's parameter byte) in step with the last one
// gives its samples, whatever the bytes beside them say, unless a frame
// starting inside it fits as well and carries the bits held so far more
// faithfully (bytes were lost or added: a lead flat at a value holding the
// header makes frames shifted inside the stream pass the check byte). The
// first step, and a new one after damage, is taken where good frames in a
// row agree; where two steps do, the one whose bytes beside the samples
// hold still is the recorder's; where nothing tells them apart nothing is
// drawn from either, and the loss is told, until something does. Each
// damaged stretch, once a good frame ends it, gives as many repeats of the
// last good sample as PosicionesDelTramo says. Sets `perdida` (never clears
// it) on damage after the first step and on two steps not told apart; the
// status word of the second generation comes from its last good frame. True
// when samples were added (`bloque` then holds 3 channels) or damage was
// met.
bool ParsearTramas(const TFormatoTramas& formato, TArrayOfByte& buffer, TEstadoTramas& estado,
                   TArrayOfTArrayOfSmallint& bloque, bool& perdida, std::uint16_t* palabraEstado);
