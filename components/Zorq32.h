// Stretching a rectangle of one picture into a rectangle of another through a
// resampling filter: our own separable resampler, whose filters widen their
// support when shrinking so that every source pixel counts (a whole desktop
// becomes a clean thumbnail instead of a scatter of sampled pixels).
#pragma once

#include <QImage>

// The resampling filters a stretch can ask for.
enum TStretchFilter {
    sfNearest,  // the source pixel under each destination pixel's centre
    sfLinear,   // two-tap linear interpolation; never widened (aliases when shrinking)
    sfLinear2,  // triangle filter, widened to the destination pixel's footprint when shrinking
    sfSpline,   // cubic (Keys, a = -0.5), widened the same way
};

// The largest side a working bitmap of the filtered path may have; larger
// ones count as bitmaps that cannot be made.
inline constexpr int kLadoMaximoFiltrado = 32767;

// `fuente` (any format) resampled to ancho x alto with the filter, as
// ARGB32_Premultiplied. Throws std::length_error for sizes below 1 or above
// kLadoMaximoFiltrado, std::bad_alloc when memory runs out.
QImage ReescalarConFiltro(const QImage& fuente, int ancho, int alto, TStretchFilter filtro);

// Copies the rectangle (SrcX, SrcY, SrcW, SrcH) of Src scaled through Filter
// onto (DestX, DestY, DestW, DestH) of Dest, replacing what was there (a copy,
// not a blend). Source pixels outside Src read as black. Never throws: when the
// filtered path fails the plain stretching copy (nearest pixel) is made
// instead and the answer is false; true when the filtered path completed.
bool StretchBltConFiltro(QImage& Dest, int DestX, int DestY, int DestW, int DestH, const QImage& Src, int SrcX,
                         int SrcY, int SrcW, int SrcH, TStretchFilter Filter);
