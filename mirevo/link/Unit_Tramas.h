// Sample frames of both recorder generations turned into sample blocks: the
// frame layouts, the check byte, and the counting of the stretches the line
// damaged. Works on a receive buffer only; the device is the handshaking's.
#pragma once

#include "TiposArreglos.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct TFormatoTramas {
    std::size_t largo;          // 9 or 16
    std::uint8_t cabecera;      // 0x5A or 0x5B
    std::size_t primeraMuestra; // 2 or 3
    bool conPalabraEstado;      // bytes 9-10 carry the status word
    // How far the reader looks for the next good frame before it takes what
    // it looked through as damaged and goes on looking from there.
    std::size_t VentanaSincronia() const { return 32 * largo; }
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
    // A good frame was read since the reading started: before it the stream
    // is not in step yet and nothing counts.
    bool enPaso = false;
    // Bytes of the damaged stretch under way (since the last good frame).
    std::size_t tramo = 0;
    // Frame positions a damaged stretch may stand for at most; a longer one
    // is a silence of the recorder and stands for none. 0: no limit.
    std::size_t limiteSilencio = 0;
};

// Frame positions a damaged stretch of `bytes` stands for: its length in
// frames rounded to the nearest, one at least (a frame that lost bytes on
// the way), none for a stretch longer than the silence limit.
std::size_t PosicionesDelTramo(const TFormatoTramas& formato, std::size_t bytes, std::size_t limiteSilencio);

// Parses `buffer` while two frames' worth of bytes remain, leaving the
// unparsed tail in it. The serial line only changes or loses bytes, never
// adds any: a good frame gives its samples, and each damaged stretch between
// two good frames, once the second ends it, as many repeats of the last good
// sample as PosicionesDelTramo gives. Sets `perdida` (never clears it) on
// damage after the first good frame; the status word of the second
// generation comes from its last good frame. True when samples were added
// (`bloque` then holds 3 channels) or damage was met.
bool ParsearTramas(const TFormatoTramas& formato, TArrayOfByte& buffer, TEstadoTramas& estado,
                   TArrayOfTArrayOfSmallint& bloque, bool& perdida, std::uint16_t* palabraEstado);
