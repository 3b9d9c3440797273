// The filtered stretch on small pictures whose answer is known: a constant
// picture stays constant, a one-pixel impulse spreads as the filter's kernel
// (computed here straight from its formula), a linear enlargement agrees with
// SciPy's zoom (golden/make_golden.py), a fine checkerboard shrinks to its
// mean grey, and a stretch that cannot be filtered still copies.
#include "Zorq32.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace {

QImage Gris(int w, int h, int nivel) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(nivel, nivel, nivel));
    return img;
}

int Nivel(const QImage& img, int x, int y) { return qGreen(img.pixel(x, y)); }

double Triangulo(double x) { return std::max(0.0, 1.0 - std::fabs(x)); }

double Keys(double x) {
    x = std::fabs(x);
    if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
    if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
    return 0;
}

const char* Nombre(TStretchFilter f) {
    switch (f) {
        case sfNearest: return "nearest";
        case sfLinear: return "linear";
        case sfLinear2: return "linear2";
        case sfSpline: return "spline";
    }
    return "?";
}

TEST(Zorq32, ConstantPictureStaysConstant) {
    struct Caso {
        int w, h, aw, ah;
    };
    for (const TStretchFilter f : {sfNearest, sfLinear, sfLinear2, sfSpline}) {
        for (const Caso c : {Caso{7, 5, 23, 17}, Caso{64, 48, 9, 7}, Caso{1920, 1080, 201, 101}, Caso{1, 1, 5, 3}}) {
            SCOPED_TRACE(std::string(Nombre(f)) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " to " +
                         std::to_string(c.aw) + "x" + std::to_string(c.ah));
            const QImage out = ReescalarConFiltro(Gris(c.w, c.h, 173), c.aw, c.ah, f);
            ASSERT_EQ(out.size(), QSize(c.aw, c.ah));
            for (int y = 0; y < c.ah; ++y) {
                for (int x = 0; x < c.aw; ++x) {
                    ASSERT_EQ(out.pixel(x, y), qRgb(173, 173, 173)) << x << "," << y;
                }
            }
        }
    }
}

// An impulse in the middle of a picture enlarged four times: each output
// pixel is the kernel's value at its centre's distance from the impulse.
TEST(Zorq32, EnlargedImpulseIsTheKernel) {
    struct Caso {
        TStretchFilter filtro;
        std::function<double(double)> nucleo;  // its value at a distance in source pixels
    };
    const Caso casos[] = {
        {sfNearest, [](double d) { return std::fabs(d) < 0.5 ? 1.0 : 0.0; }},
        {sfLinear, Triangulo},
        {sfLinear2, Triangulo},
        {sfSpline, Keys},
    };
    QImage impulso = Gris(9, 9, 0);
    impulso.setPixel(4, 4, qRgb(255, 255, 255));
    for (const Caso& c : casos) {
        SCOPED_TRACE(Nombre(c.filtro));
        const QImage out = ReescalarConFiltro(impulso, 36, 36, c.filtro);
        for (int y = 0; y < 36; ++y) {
            for (int x = 0; x < 36; ++x) {
                const double dx = 4.5 - (x + 0.5) / 4.0;
                const double dy = 4.5 - (y + 0.5) / 4.0;
                // The cubic's negative lobes are clipped at black.
                const double esperado = std::clamp(255.0 * c.nucleo(dx) * c.nucleo(dy), 0.0, 255.0);
                ASSERT_NEAR(Nivel(out, x, y), esperado, 1.0) << x << "," << y;
            }
        }
    }
}

// Shrinking four times: the widened filters spread the impulse over the
// output pixels whose footprint reaches it, with the kernel stretched four
// times (and its weights a quarter); the plain linear filter only sees the
// impulse when it falls on one of its two taps, and nearest sampling picks it
// or misses it.
TEST(Zorq32, ShrunkImpulseSpreadsOverTheWidenedKernel) {
    QImage impulso = Gris(40, 1, 0);
    impulso.setPixel(18, 0, qRgb(255, 255, 255));
    for (const TStretchFilter f : {sfNearest, sfLinear, sfLinear2, sfSpline}) {
        SCOPED_TRACE(Nombre(f));
        const QImage out = ReescalarConFiltro(impulso, 10, 1, f);
        for (int x = 0; x < 10; ++x) {
            const double centro = (x + 0.5) * 4.0;  // in source coordinates
            const double d = 18.5 - centro;
            double esperado = 0;
            switch (f) {
                case sfNearest: esperado = static_cast<int>(centro) == 18 ? 255 : 0; break;
                case sfLinear: esperado = 255 * Triangulo(d); break;
                case sfLinear2: esperado = 255 * Triangulo(d / 4) / 4; break;
                case sfSpline: esperado = std::max(0.0, 255 * Keys(d / 4) / 4); break;
            }
            EXPECT_NEAR(Nivel(out, x, 0), esperado, 1.0) << x;
        }
    }
    // The widened triangle keeps the impulse's energy: a quarter of it per
    // output pixel on average.
    const QImage ancho = ReescalarConFiltro(impulso, 10, 1, sfLinear2);
    int suma = 0;
    for (int x = 0; x < 10; ++x) {
        suma += Nivel(ancho, x, 0);
    }
    EXPECT_NEAR(suma, 255 / 4.0, 2.0);
}

TEST(Zorq32, LinearEnlargementAgreesWithSciPy) {
    std::ifstream golden(std::string(GOLDEN_DIR) + "/zoom_linear.txt");
    ASSERT_TRUE(golden.good());
    int w = 0, h = 0;
    golden >> w >> h;
    QImage entrada(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int v = 0;
            golden >> v;
            entrada.setPixel(x, y, qRgb(v, v, v));
        }
    }
    int aw = 0, ah = 0;
    golden >> aw >> ah;
    ASSERT_TRUE(golden.good());
    for (const TStretchFilter f : {sfLinear, sfLinear2}) {  // the same when enlarging
        SCOPED_TRACE(Nombre(f));
        const QImage salida = ReescalarConFiltro(entrada, aw, ah, f);
        std::ifstream esperado(std::string(GOLDEN_DIR) + "/zoom_linear.txt");
        std::string linea;
        for (int i = 0; i < h + 2; ++i) {
            std::getline(esperado, linea);
        }
        for (int y = 0; y < ah; ++y) {
            for (int x = 0; x < aw; ++x) {
                double v = 0;
                esperado >> v;
                ASSERT_NEAR(Nivel(salida, x, y), v, 0.51) << x << "," << y;
            }
        }
    }
}

QImage Damero(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            img.setPixel(x, y, (x + y) % 2 == 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        }
    }
    return img;
}

TEST(Zorq32, ShrunkCheckerboardIsItsMeanGrey) {
    struct Caso {
        int w, h, aw, ah;
        double tolerancia;
    };
    for (const TStretchFilter f : {sfLinear2, sfSpline}) {
        for (const Caso c : {Caso{64, 64, 8, 8, 1.0}, Caso{1920, 1080, 201, 101, 2.0}}) {
            SCOPED_TRACE(std::string(Nombre(f)) + " to " + std::to_string(c.aw));
            const QImage out = ReescalarConFiltro(Damero(c.w, c.h), c.aw, c.ah, f);
            for (int y = 0; y < c.ah; ++y) {
                for (int x = 0; x < c.aw; ++x) {
                    ASSERT_NEAR(Nivel(out, x, y), 127.5, 0.5 + c.tolerancia) << x << "," << y;
                }
            }
        }
    }
    // Sampling without a filter only ever sees one colour of the board.
    const QImage muestreada = ReescalarConFiltro(Damero(64, 64), 8, 8, sfNearest);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const int v = Nivel(muestreada, x, y);
            EXPECT_TRUE(v == 0 || v == 255) << v;
        }
    }
}

TEST(Zorq32, StretchCopiesTheSourceRectangleOntoTheDestinationRectangle) {
    QImage fuente = Gris(20, 20, 10);
    // The rectangle to copy: a left half white, right half black.
    for (int y = 4; y < 8; ++y) {
        for (int x = 2; x < 6; ++x) {
            fuente.setPixel(x, y, x < 4 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        }
    }
    QImage destino = Gris(30, 30, 200);
    ASSERT_TRUE(StretchBltConFiltro(destino, 10, 12, 8, 8, fuente, 2, 4, 4, 4, sfNearest));
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            int esperado = 200;
            if (x >= 10 && x < 18 && y >= 12 && y < 20) {
                esperado = x < 14 ? 255 : 0;
            }
            ASSERT_EQ(Nivel(destino, x, y), esperado) << x << "," << y;
        }
    }
}

// A destination too large for the filtered path's bitmaps: the plain copy is
// made (nearest pixel, what fits on the destination) and false answered.
TEST(Zorq32, UnfilterableStretchFallsBackToThePlainCopy) {
    QImage fuente(4, 1, QImage::Format_RGB32);
    for (int x = 0; x < 4; ++x) {
        fuente.setPixel(x, 0, qRgb(x * 60, x * 60, x * 60));
    }
    QImage destino = Gris(50, 10, 99);
    const int enorme = kLadoMaximoFiltrado + 1;
    EXPECT_FALSE(StretchBltConFiltro(destino, 0, 0, enorme, 10, fuente, 0, 0, 4, 1, sfLinear2));
    // Each source pixel covers a quarter of the (mostly invisible) width.
    for (int x = 0; x < 50; ++x) {
        EXPECT_EQ(Nivel(destino, x, 5), 0) << x;
    }
    QImage otro = Gris(50, 10, 99);
    EXPECT_FALSE(StretchBltConFiltro(otro, 0, 0, 50, 10, fuente, 0, 0, 4, 0, sfSpline));
    EXPECT_EQ(Nivel(otro, 0, 0), 99);  // nothing to copy: untouched

    QImage nula;
    EXPECT_FALSE(StretchBltConFiltro(nula, 0, 0, 10, 10, fuente, 0, 0, 4, 1, sfLinear));
    EXPECT_THROW(ReescalarConFiltro(fuente, 0, 3, sfLinear), std::length_error);
}

}  // namespace
