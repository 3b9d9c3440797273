/*
 * Scales picture rectangles through a chosen filter, one axis at a time. CalcularPesos turns a
 * source and a destination length into a table of weights; ReescalarConFiltro applies one table
 * across the rows and a second down the columns, holding the values between the passes as floats
 * so that rounding and clamping happen once, in Byte. StretchBltConFiltro crops the source, scales
 * it and paints the result, and when one of those steps throws it falls back on CopiaSimple, which
 * lets QPainter stretch without smoothing. Nothing is kept between calls.
 */
#include "Zorq32.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

double Triangulo(double x) {
    x = std::fabs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

// Keys' cubic convolution with a = -0.5: interpolating, with the small
// negative lobes that keep edges sharp.
double Cubica(double x) {
    constexpr double a = -0.5;
    x = std::fabs(x);
    if (x < 1.0) {
        return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    }
    if (x < 2.0) {
        // The outer piece dips below zero: at x = 1.5 it gives -0.0625. Both pieces are 0 at x =
        // 1, so the curve has no jump there.
        return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
    }
    return 0.0;
}

// The taps of one axis: for each destination index, the first source index
// and `taps` weights (zeros past its own count), normalised to sum 1.
struct Pesos {
    // Also the stride of `peso`: the weights of destination index i start at i * taps.
    int taps = 0;
    std::vector<int> primero;
    std::vector<float> peso;
};

// Both lengths must be at least 1, since `salida` divides and `entrada - 1` is the upper bound of
// a clamp; ReescalarConFiltro checks this before calling.
Pesos CalcularPesos(int entrada, int salida, TStretchFilter filtro) {
    const double escala = static_cast<double>(entrada) / salida;
    Pesos p;
    p.primero.resize(static_cast<std::size_t>(salida));
    if (filtro == sfNearest) {
        p.taps = 1;
        p.peso.assign(static_cast<std::size_t>(salida), 1.0F);
        for (int i = 0; i < salida; ++i) {
            // The half puts the sample under the pixel's centre: from 4 pixels to 2, the scale is
            // 2 and indices 0 and 1 read source pixels 1 and 3.
            const int j = static_cast<int>(std::floor((i + 0.5) * escala));
            p.primero[static_cast<std::size_t>(i)] = std::clamp(j, 0, entrada - 1);
        }
        return p;
    }
    double (*nucleo)(double) = filtro == sfSpline ? Cubica : Triangulo;
    const double radio = filtro == sfSpline ? 2.0 : 1.0;
    // Shrinking stretches the kernel over the destination pixel's footprint,
    // except for the plain linear filter, which keeps its two taps.
    const double ancho = (filtro != sfLinear && escala > 1.0) ? escala : 1.0;
    const double soporte = radio * ancho;
    // The window from floor(centre - support) to ceil(centre + support) spans at most this many
    // pixels, so the loop below never drops a tap. Shrinking 4 to 1 with sfLinear2 gives a support
    // of 4 and room for 9 taps; sfLinear keeps a support of 1 and room for 3, of which at most two
    // weigh more than zero.
    p.taps = static_cast<int>(std::ceil(soporte)) * 2 + 1;
    p.peso.assign(static_cast<std::size_t>(salida) * static_cast<std::size_t>(p.taps), 0.0F);
    std::vector<double> w(static_cast<std::size_t>(p.taps));
    for (int i = 0; i < salida; ++i) {
        // Pixel j covers [j, j + 1): centres sit on halves.
        const double centro = (i + 0.5) * escala;
        const int desde = std::max(0, static_cast<int>(std::floor(centro - soporte)));
        const int hasta = std::min(entrada, static_cast<int>(std::ceil(centro + soporte)));
        double suma = 0.0;
        int n = 0;
        for (int j = desde; j < hasta && n < p.taps; ++j, ++n) {
            // Dividing by `ancho` stretches the kernel: a distance of 2 source pixels counts as
            // 0.5 when shrinking 4 to 1 with a widened filter.
            w[static_cast<std::size_t>(n)] = nucleo((j + 0.5 - centro) / ancho);
            suma += w[static_cast<std::size_t>(n)];
        }
        float* destino = &p.peso[static_cast<std::size_t>(i) * static_cast<std::size_t>(p.taps)];
        if (n == 0 || suma == 0.0) {
            // No tap reached (cannot happen inside the image): nearest pixel.
            p.primero[static_cast<std::size_t>(i)] = std::clamp(static_cast<int>(centro), 0, entrada - 1);
            destino[0] = 1.0F;
            continue;
        }
        p.primero[static_cast<std::size_t>(i)] = desde;
        for (int k = 0; k < n; ++k) {
            // Dividing by the sum keeps flat areas at their brightness even where the border cut
            // taps off. Enlarging 2 pixels to 4 with sfLinear, index 0 has its centre at 0.25 and
            // raw weights 0.75 and 0, which become 1 and 0.
            destino[k] = static_cast<float>(w[static_cast<std::size_t>(k)] / suma);
        }
    }
    return p;
}

// Rounds to the nearest byte and clamps, so 127.6 gives 128. The negated test sends NaN to 0 along
// with the negatives, because converting NaN to an integer is undefined.
std::uint8_t Byte(float v) {
    if (!(v > 0.0F)) {
        return 0;
    }
    if (v >= 255.0F) {
        return 255;
    }
    return static_cast<std::uint8_t>(v + 0.5F);
}

void CopiaSimple(QImage& Dest, int DestX, int DestY, int DestW, int DestH, const QImage& Src, int SrcX, int SrcY,
                 int SrcW, int SrcH) {
    if (Dest.isNull() || DestW <= 0 || DestH <= 0 || SrcW <= 0 || SrcH <= 0) {
        return;
    }
    QPainter painter(&Dest);
    if (!painter.isActive()) {
        return;
    }
    // Without smoothing QPainter picks single source pixels, which is the nearest-pixel result the
    // fallback promises.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Source mode overwrites the destination, alpha included; the default mode would blend
    // translucent pixels with the black laid down next.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Outside the source image the copy reads black, as a device context would.
    painter.fillRect(QRect(DestX, DestY, DestW, DestH), Qt::black);
    painter.drawImage(QRect(DestX, DestY, DestW, DestH), Src, QRect(SrcX, SrcY, SrcW, SrcH));
}

}  // namespace

QImage ReescalarConFiltro(const QImage& fuente, int ancho, int alto, TStretchFilter filtro) {
    const int anchoIn = fuente.width();
    const int altoIn = fuente.height();
    // A null image has sides of 0 and is refused here too, before any side is used as a divisor.
    for (const int lado : {ancho, alto, anchoIn, altoIn}) {
        if (lado < 1 || lado > kLadoMaximoFiltrado) {
            throw std::length_error("bitmap size out of range");
        }
    }
    // RGB32 shares ARGB32_Premultiplied's layout (alpha 0xFF): no conversion.
    const QImage origen = fuente.format() == QImage::Format_RGB32 || fuente.format() == QImage::Format_ARGB32_Premultiplied
                              ? fuente
                              : fuente.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage salida(ancho, alto, QImage::Format_ARGB32_Premultiplied);
    // QImage reports a failed allocation by being null rather than by throwing, so it is turned
    // into an exception here.
    if (origen.isNull() || salida.isNull()) {
        throw std::bad_alloc();
    }

    const Pesos px = CalcularPesos(anchoIn, ancho, filtro);
    const Pesos py = CalcularPesos(altoIn, alto, filtro);

    // Across first: every source row to `ancho` pixels of four float channels.
    std::vector<float> intermedio(static_cast<std::size_t>(altoIn) * static_cast<std::size_t>(ancho) * 4U);
    for (int y = 0; y < altoIn; ++y) {
        const auto* fila = reinterpret_cast<const std::uint8_t*>(origen.constScanLine(y));
        float* out = &intermedio[static_cast<std::size_t>(y) * static_cast<std::size_t>(ancho) * 4U];
        for (int x = 0; x < ancho; ++x) {
            const int primero = px.primero[static_cast<std::size_t>(x)];
            const float* w = &px.peso[static_cast<std::size_t>(x) * static_cast<std::size_t>(px.taps)];
            // Near the right edge fewer source pixels remain than there are taps. The weights left
            // out are the zero padding, so the sum is unchanged, but reading on would leave the
            // row.
            const int n = std::min(px.taps, anchoIn - primero);
            const std::uint8_t* s = fila + static_cast<std::ptrdiff_t>(primero) * 4;
            float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
            for (int k = 0; k < n; ++k, s += 4) {
                a0 += w[k] * s[0];
                a1 += w[k] * s[1];
                a2 += w[k] * s[2];
                a3 += w[k] * s[3];
            }
            // Stored unclamped: the cubic can go below 0 or above 255 here, and the second pass
            // may still bring the value back into range.
            out[0] = a0;
            out[1] = a1;
            out[2] = a2;
            out[3] = a3;
            out += 4;
        }
    }

    // Then down: each destination row sums its taps' rows.
    std::vector<float> acumulado(static_cast<std::size_t>(ancho) * 4U);
    const std::size_t fila = acumulado.size();
    for (int y = 0; y < alto; ++y) {
        std::fill(acumulado.begin(), acumulado.end(), 0.0F);
        const int primero = py.primero[static_cast<std::size_t>(y)];
        const float* w = &py.peso[static_cast<std::size_t>(y) * static_cast<std::size_t>(py.taps)];
        const int n = std::min(py.taps, altoIn - primero);
        for (int k = 0; k < n; ++k) {
            // Padding and kernel zeros are common, and skipping them saves a pass over a whole
            // row.
            if (w[k] == 0.0F) {
                continue;
            }
            const float* s = &intermedio[static_cast<std::size_t>(primero + k) * fila];
            for (std::size_t i = 0; i < fila; ++i) {
                acumulado[i] += w[k] * s[i];
            }
        }
        auto* d = reinterpret_cast<std::uint8_t*>(salida.scanLine(y));
        for (int x = 0; x < ancho; ++x) {
            const float* a = &acumulado[static_cast<std::size_t>(x) * 4U];
            // Alpha is taken first because it is the ceiling for the three colours; byte 3 holds
            // it in this format on a little-endian machine.
            const std::uint8_t alfa = Byte(a[3]);
            // Premultiplied: the cubic's overshoot must not lift a colour above
            // its alpha.
            d[0] = std::min(Byte(a[0]), alfa);
            d[1] = std::min(Byte(a[1]), alfa);
            d[2] = std::min(Byte(a[2]), alfa);
            d[3] = alfa;
            d += 4;
        }
    }
    return salida;
}

bool StretchBltConFiltro(QImage& Dest, int DestX, int DestY, int DestW, int DestH, const QImage& Src, int SrcX,
                         int SrcY, int SrcW, int SrcH, TStretchFilter Filter) {
    try {
        if (Dest.isNull()) {
            return false;
        }
        // The whole picture is shared without copying its pixels. Otherwise copy() crops, and
        // fills whatever lies outside Src with zero pixels.
        const QImage recorte = (SrcX == 0 && SrcY == 0 && SrcW == Src.width() && SrcH == Src.height())
                                   ? Src
                                   : Src.copy(SrcX, SrcY, SrcW, SrcH);
        if (recorte.isNull() || SrcW > kLadoMaximoFiltrado || SrcH > kLadoMaximoFiltrado) {
            throw std::length_error("source bitmap cannot be made");
        }
        // Scaling finishes before a painter is opened on Dest, so a failure up to here leaves Dest
        // untouched for the fallback.
        const QImage escalada = ReescalarConFiltro(recorte, DestW, DestH, Filter);
        QPainter painter(&Dest);
        if (!painter.isActive()) {
            throw std::runtime_error("destination cannot be painted");
        }
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(DestX, DestY), escalada);
        return true;
    } catch (...) {
        // Whatever failed, the plain stretching copy still shows the picture.
    }
    try {
        // Empty rectangles end up here as well when the filtered path refuses them, and
        // CopiaSimple then returns without painting.
        CopiaSimple(Dest, DestX, DestY, DestW, DestH, Src, SrcX, SrcY, SrcW, SrcH);
    } catch (...) {
        // nothing more can be done
    }
    return false;
}
