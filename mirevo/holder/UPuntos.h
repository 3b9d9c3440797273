// Point lists of the chart: cutting long polylines into pieces the canvas
// takes in one call, and the rounding every pixel position goes through.
#pragma once

#include "TiposArreglos.h"

#include <cstddef>
#include <cstdint>

// Nearest integer, halves to the even neighbour. Values beyond the 32-bit
// range saturate and a NaN gives 0, so no signal value, however wild,
// reaches an undefined conversion.
std::int32_t Redondear(double v);
// The same on 64 bits, for sweep positions that count every sample of a run.
std::int64_t Redondear64(double v);
// Drops the fraction, with the same saturation.
std::int32_t Truncar(double v);

// Cuts `puntos` into pieces of at most `n` points; consecutive pieces share
// their joining point, so drawing them one after the other gives the same
// line. A polyline of at most `n` points comes back whole; with n < 2 a
// longer one gives one empty piece.
TArrayOfTArrayOfTpoint PartirPolilinea(const TArrayOfTPoint& puntos, std::int32_t n);
// In place: every polyline longer than `n` keeps its first piece where it
// stands and its other pieces go to the end of the list, in order.
void PartirPolilineas(TArrayOfTArrayOfTpoint& lista, std::int32_t n);
