// The online chart, read through its layers: grid positions, traces and
// their bands, the strip frame, the sweep, paging, menus and measuring.
#include "../holder/CarpetaFiltros.h"
#include "ECGSintetico.h"
#include "chart/GraficaHolterOnLine.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QTest>

#include <cmath>
#include <set>
#include <string>
#include <vector>

// The test hook: a friend of the chart that reads its layers and state.
class TGraficaHolterOnLinePrueba {
public:
    explicit TGraficaHolterOnLinePrueba(TGraficaHolterOnLine& g) : g_(g) {}
    const QImage& Grilla() const { return g_.BmpGrilla; }
    const QImage& Grafica() const { return g_.BmpGrafica; }
    const QImage& GraficaFondo() const { return g_.BmpGraficaFondo; }
    const QImage& GraficaOnLine() const { return g_.BmpGraficaOnLine; }
    const QImage& FijaVista() const { return g_.BmpFijaVista; }
    const QImage& FijaOnLine() const { return g_.BmpFijaOnLine; }
    double PixelesPorMm() const { return g_.PixelesPorMm; }
    double PixelesPormVGrafica() const { return g_.PixelesPormVGrafica; }
    double PixelesPorSegGrafica() const { return g_.PixelesPorSegGrafica; }
    std::int32_t AltoCanalGrafica() const { return g_.AltoCanalGrafica; }
    double InicioFija() const { return g_.InicioFija; }
    double InicioGrafica() const { return g_.InicioGrafica; }
    double FinGrafica() const { return g_.FinGrafica; }
    QRect Marco() const { return g_.MarcoGrafica; }
    std::int64_t ContadorGrafica() const { return g_.ContadorGrafica; }
    double TiempoAbsoluto(double s) const { return g_.TiempoAbsoluto(s); }
    // Places the chart window at `inicio` seconds as a page change would.
    void UbicarGrafica(double inicio) {
        g_.InicioGrafica = inicio;
        g_.AjustarVentanas();
    }
    void ClickFija(int x) {
        g_.FijaMouseDown(Qt::LeftButton, x, 5);
        g_.FijaMouseUp();
    }
    std::int32_t MuestraInicioGrafica() const { return g_.MuestraInicioGraficaDibujada; }
    std::int32_t MuestraInicioFija() const { return g_.MuestraInicioFija; }

private:
    TGraficaHolterOnLine& g_;
};

namespace {

using vcl::TColor;

TColor Px(const QImage& img, int x, int y) { return vcl::FromQColor(QColor(img.pixel(x, y))); }

bool ColumnaTiene(const QImage& img, int x, int y, TColor c, int margen = 0) {
    for (int dx = -margen; dx <= margen; ++dx) {
        if (x + dx >= 0 && x + dx < img.width() && Px(img, x + dx, y) == c) {
            return true;
        }
    }
    return false;
}

// A chain whose output is the raw count divided by 100: 100 counts = 1 mV.
class CadenaCentesimal : public THolterFiltros {
public:
    CadenaCentesimal() { SetCarpetaFiltros(carpeta.Raiz()); }
    prueba::CarpetaFiltros carpeta{100, 256};
    bool FiltrarONLINE(const TArrayOfTArrayOfSmallint& in, TArrayOfTArrayOfDouble& out) override {
        out.assign(in.size(), {});
        for (std::size_t c = 0; c < in.size(); ++c) {
            for (const auto v : in[c]) {
                out[c].push_back(v / 100.0);
            }
        }
        return true;
    }
    bool FiltrarOFFLINE(const TArrayOfTArrayOfSmallint& in, TArrayOfTArrayOfDouble& out) override {
        return FiltrarONLINE(in, out);
    }
};

// An 830 x 400 chart under a 100-pixel strip: 4.15 pixels per mm at 8 s,
// 103.75 pixels per second and 41.5 pixels per millivolt.
struct Grafica : ::testing::Test {
    explicit Grafica(int ancho = 830, int altoGrafica = 400) {
        holder.SetFiltros(&cadena);
        grafica.resize(ancho, 100 + altoGrafica);
        grafica.SetFijaAltoEnPix(100);
        grafica.SetFijaColorCuadro(kCuadro);
        grafica.show();
        grafica.SetDataHolterONLINE(&holder);
    }
    // Stopped data of `segundos` at `fs` Hz; `valor(i, canal)` in mV.
    template <typename F>
    void Datos(int fs, double segundos, F valor) {
        holder.SetFrecuenciaDeMuestreo(fs);
        const auto n = static_cast<std::size_t>(std::lround(fs * segundos));
        TArrayOfTArrayOfDouble d(3, TArrayOfDouble(n));
        for (std::size_t c = 0; c < 3; ++c) {
            for (std::size_t i = 0; i < n; ++i) {
                d[c][i] = valor(i, c);
            }
        }
        holder.SetDATA(d);
    }
    void DatosPlanos(int fs, double segundos) {
        Datos(fs, segundos, [](std::size_t, std::size_t) { return 0.0; });
    }
    static constexpr TColor kCuadro = 0x00AAFF;
    CadenaCentesimal cadena;
    TDataHolterONLINE holder;
    TGraficaHolterOnLine grafica;
    TGraficaHolterOnLinePrueba hook{grafica};
};

// ----------------------------------------------------------------- grid

struct Grilla : Grafica {
    static constexpr TColor kFondo = 0x202020;
    static constexpr TColor k1 = 0x00AA00;
    static constexpr TColor k5 = 0x0000AA;
    static constexpr TColor k25 = 0xAA0000;
    void Colores() {
        grafica.SetGrillaColorFondo(kFondo);
        grafica.SetGrillaColor1mm(k1);
        grafica.SetGrillaColor5mm(k5);
        grafica.SetGrillaColor25mm(k25);
    }
};

TEST_F(Grilla, LinesAndDotsSitAtTheRoundedMillimetrePositions) {
    DatosPlanos(100, 30);
    Colores();
    struct Caso {
        int ancho;
        double span;
    };
    for (const auto [ancho, span] : {Caso{830, 8.0}, Caso{830, 16.0}, Caso{830, 24.0}, Caso{1001, 8.0},
                                     Caso{1001, 24.0}, Caso{397, 8.0}, Caso{397, 16.0}}) {
        grafica.resize(ancho, 500);
        grafica.SetGraficaAnchoTotalEnSeg(span);
        const QImage& g = hook.Grilla();
        const double ppm = hook.PixelesPorMm();
        ASSERT_EQ(g.width(), ancho);
        ASSERT_DOUBLE_EQ(ppm, ancho / span / 25.0);
        const int W1 = g.width() - 1;
        const int H1 = g.height() - 1;
        const double s5 = 5 * ppm;
        std::set<int> columnas5;
        for (int i = 0; i <= static_cast<int>(W1 / s5) + 1; ++i) {
            columnas5.insert(std::min(static_cast<int>(std::nearbyint(i * s5)), W1));
        }
        std::set<int> columnas25;
        for (int i = 0; i <= static_cast<int>(W1 / (25 * ppm)) + 1; ++i) {
            columnas25.insert(std::min(static_cast<int>(std::nearbyint(i * (25 * ppm))), W1));
        }
        // A row that lies on no horizontal line and no 1 mm dot.
        int fila = -1;
        const double paso = ppm >= 3.0 ? ppm : s5;
        for (int y = 3; y < H1 && fila < 0; ++y) {
            bool libre = true;
            for (int j = 0; j * paso <= H1 + paso; ++j) {
                if (std::abs(static_cast<int>(std::nearbyint(j * paso)) - y) <= 1) {
                    libre = false;
                }
            }
            if (libre) {
                fila = y;
            }
        }
        ASSERT_GT(fila, 0);
        for (const int x : columnas5) {
            EXPECT_TRUE(ColumnaTiene(g, x, fila, k5) || ColumnaTiene(g, x, fila, k25, 1)) << span << " x=" << x;
        }
        EXPECT_TRUE(ColumnaTiene(g, W1, fila, k5) || ColumnaTiene(g, W1, fila, k25, 1)) << "right edge";
        for (int x = 3; x < W1 - 1; ++x) {
            bool cerca = false;
            for (const int c : columnas5) {
                cerca = cerca || std::abs(c - x) <= 1;
            }
            for (const int c : columnas25) {
                cerca = cerca || std::abs(c - x) <= 1;
            }
            if (!cerca) {
                EXPECT_EQ(Px(g, x, fila), kFondo) << span << " x=" << x;
            }
        }
        // 1 mm dots from 3 pixels per millimetre on: a dot at (1 mm, 1 mm)
        // unless a line runs there.
        const int x1 = static_cast<int>(std::nearbyint(ppm));
        const int y1 = x1;
        if (ppm >= 3.0) {
            EXPECT_EQ(Px(g, x1, y1), k1) << span;
        } else {
            for (int y = 0; y < g.height(); ++y) {
                for (int x = 0; x < g.width(); ++x) {
                    ASSERT_NE(Px(g, x, y), k1) << span;
                }
            }
        }
    }
}

TEST_F(Grilla, ALevelWhoseSpacingIsUnderThreePenWidthsIsSkipped) {
    DatosPlanos(100, 30);
    Colores();
    grafica.SetGraficaAnchoTotalEnSeg(16.0);  // 2.075 px/mm: 5 mm is 10.375 px
    auto cuenta = [&](TColor c) {
        int n = 0;
        const QImage& g = hook.Grilla();
        for (int y = 0; y < g.height(); ++y) {
            for (int x = 0; x < g.width(); ++x) {
                n += Px(g, x, y) == c ? 1 : 0;
            }
        }
        return n;
    };
    EXPECT_GT(cuenta(k5), 0);
    grafica.SetGrillaAncho5mm(4);  // 12 > 10.375
    EXPECT_EQ(cuenta(k5), 0);
    grafica.SetGrillaAncho5mm(3);  // 9 <= 10.375
    EXPECT_GT(cuenta(k5), 0);
    // Wider 1 mm dots need 3p below the pixels per millimetre.
    grafica.SetGraficaAnchoTotalEnSeg(8.0);  // 4.15 px/mm
    grafica.SetGrillaAncho1mmPuntos(2);      // 6 > 4.15
    EXPECT_EQ(cuenta(k1), 0);
    grafica.SetGraficaAnchoTotalEnSeg(4.0);  // 8.3 px/mm > 6
    EXPECT_GT(cuenta(k1), 0);
    // Without the grid the chart is the plain background colour.
    grafica.SetGrillaMostrar(false);
    EXPECT_EQ(Px(hook.Grafica(), 200, 150), kFondo);
    EXPECT_EQ(Px(hook.Grafica(), 1, 1), kFondo);
}

// ----------------------------------------------------------------- traces

TEST_F(Grafica, AStepIsDrawnAtItsBandAndRowAndFlippedForAnInvertedSlot) {
    Datos(100, 10, [](std::size_t i, std::size_t) { return i >= 300 ? 1.0 : 0.0; });
    grafica.SetOpcionesCanal(2, {1, 1, 1});
    ASSERT_DOUBLE_EQ(hook.PixelesPormVGrafica(), 41.5);
    ASSERT_EQ(hook.AltoCanalGrafica(), 133);
    const QImage& g = hook.Grafica();
    const int centros[3] = {66, 200, 332};       // Round((2k + 1) * 133 / 2)
    const int desplazamiento[3] = {-42, 42, -42};  // Round(-+41.5), halves to even
    const int antes = 104;                          // sample 100: Round(103.75)
    const int despues = 622;                        // sample 600: Round(622.5)
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Px(g, antes, centros[k]), vcl::clWhite) << k;
        EXPECT_EQ(Px(g, despues, centros[k] + desplazamiento[k]), vcl::clWhite) << k;
        EXPECT_NE(Px(g, despues, centros[k]), vcl::clWhite) << k;
    }
}

TEST_F(Grafica, TraceAndLabelColoursFollowTheSlotWhenSlotOneIsOff) {
    Datos(100, 10, [](std::size_t, std::size_t) { return 0.0; });
    grafica.ColorearTrazos = true;
    grafica.SetOpcionesCanal(1, {0, 0, 0});
    // Two bands of 200: slot 2 at y 100, slot 3 at y 300.
    const QImage& g = hook.Grafica();
    EXPECT_EQ(Px(g, 400, 100), grafica::clFuchsia);
    EXPECT_EQ(Px(g, 400, 300), vcl::clWhite);
    for (int y = 0; y < g.height(); ++y) {
        ASSERT_NE(Px(g, 400, y), grafica::clYellow) << y;
    }
}

TEST_F(Grafica, WithNoSlotEnabledOnlyTheGridIsDrawn) {
    Datos(100, 10, [](std::size_t i, std::size_t) { return std::sin(i * 0.1); });
    for (int s = 1; s <= 12; ++s) {
        grafica.SetOpcionesCanal(s, {static_cast<std::uint8_t>(s - 1), 0, 0});
    }
    const QImage& g = hook.Grafica();
    const QImage& grilla = hook.Grilla();
    // Above the texts of the bottom line the layer is the grid itself.
    for (int y = 0; y < g.height() - 30; ++y) {
        for (int x = 0; x < g.width(); ++x) {
            ASSERT_EQ(g.pixel(x, y), grilla.pixel(x, y)) << x << "," << y;
        }
    }
}

TEST_F(Grafica, StripFramesTheChartWindow) {
    Datos(100, 100, [](std::size_t, std::size_t) { return 0.0; });
    grafica.AvanzarGrafica();  // chart 8..16 s on a 60 s strip of 830 px
    EXPECT_DOUBLE_EQ(hook.InicioGrafica(), 8.0);
    const QImage& f = hook.FijaVista();
    const int izq = 111;  // Round(8 * 830 / 60)
    const int der = 221;  // Round(16 * 830 / 60), right edge left out
    for (int y = 1; y <= 98; ++y) {
        EXPECT_EQ(Px(f, izq, y), kCuadro) << y;
        EXPECT_EQ(Px(f, der - 1, y), kCuadro) << y;
    }
    for (int x = izq; x < der; ++x) {
        EXPECT_EQ(Px(f, x, 1), kCuadro) << x;
        EXPECT_EQ(Px(f, x, 98), kCuadro) << x;
    }
    EXPECT_NE(Px(f, izq - 1, 20), kCuadro);
    EXPECT_NE(Px(f, der, 20), kCuadro);
    EXPECT_NE(Px(f, izq, 0), kCuadro);
}

// ----------------------------------------------------------------- sweep

struct Barrido : Grafica {
    void Empezar() {
        holder.SetFrecuenciaDeMuestreo(100);
        holder.SetDatosPorFlush(10);
        holder.SetMaximoSegundos(60);
        holder.SetONLINE(true);
    }
    void Bloque(std::int16_t cuentas) {
        holder.AgregarDatos(TArrayOfTArrayOfSmallint(3, TArrayOfSmallint(10, cuentas)), 0);
    }
};

TEST_F(Barrido, CursorMarksTheNewestSampleAndTheRestIsBackground) {
    Empezar();
    for (int b = 0; b < 5; ++b) {
        Bloque(0);
    }
    // 1.0375 px per sample: sample 50 at Round(51.875) = 52, drawn on column 53.
    const QImage& on = hook.GraficaOnLine();
    const QImage& fondo = hook.GraficaFondo();
    for (int y = 0; y < on.height(); ++y) {
        ASSERT_EQ(Px(on, 53, y), vcl::clWhite) << y;
    }
    for (int x = 54; x < on.width(); ++x) {
        for (int y = 0; y < on.height(); ++y) {
            ASSERT_EQ(on.pixel(x, y), fondo.pixel(x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(hook.ContadorGrafica(), 50);
}

TEST_F(Barrido, EachBlockErasesItsBandThenWrapsAtTheRightEdge) {
    Empezar();
    for (int b = 0; b < 79; ++b) {
        Bloque(100);  // 1 mV: 41.5 px above each band centre
    }
    // Sample 790 at Round(819.625) = 820, column 821.
    const QImage& on = hook.GraficaOnLine();
    EXPECT_EQ(Px(on, 821, 5), vcl::clWhite);
    Bloque(0);
    // Sample 800 is at 830: past the 828-pixel sweep width, so it wraps to
    // x 2 (column 3), and column 0 is restored from the background.
    const QImage& fondo = hook.GraficaFondo();
    for (int y = 0; y < on.height(); ++y) {
        if (y < 40 || y > 380) {  // clear of the labels drawn over the cursor
            ASSERT_EQ(Px(on, 3, y), vcl::clWhite) << y;
        }
        ASSERT_EQ(on.pixel(0, y), fondo.pixel(0, y)) << y;
    }
    // Wrap back into the old 1 mV line: the next blocks at 0 mV erase it
    // column by column.
    for (int b = 0; b < 10; ++b) {
        Bloque(0);
    }
    // Samples 800..900 lie on columns 3..107; the old line at row 66 - 42
    // is gone there and the new flat line runs at row 66.
    for (int x = 25; x < 100; ++x) {  // right of the label
        EXPECT_EQ(on.pixel(x, 24), fondo.pixel(x, 24)) << x;
        EXPECT_EQ(Px(on, x, 66), vcl::clWhite) << x;
    }
    EXPECT_EQ(Px(on, 300, 24), vcl::clWhite);  // not yet swept: the old line
}

TEST_F(Barrido, AHugeBlockDrawsOnlyTheLastSweepWidth) {
    Empezar();
    holder.SetDatosPorFlush(2500);
    holder.AgregarDatos(prueba::BloqueECG(0, 2500, 100, 100.0), 0);
    const QImage& on = hook.GraficaOnLine();
    // 2500 samples = 2593.75 px: ends at 2594 mod 828 = 110, column 111.
    for (int y = 0; y < on.height(); ++y) {
        ASSERT_EQ(Px(on, 111, y), vcl::clWhite) << y;
    }
    EXPECT_EQ(hook.ContadorGrafica(), 2500);
}

// ----------------------------------------------------------------- paging

TEST_F(Grafica, PagingFollowsTheWorkedCases) {
    // 50 s at 256 Hz: Page Down cannot move a 60 s strip; Right moves the
    // chart one second at a time up to 42.
    DatosPlanos(256, 50);
    grafica.AvanzarFija();
    EXPECT_EQ(hook.InicioFija(), 0.0);
    for (int i = 0; i < 60; ++i) {
        grafica.AvanzarScrollCorto();
    }
    EXPECT_DOUBLE_EQ(hook.InicioGrafica(), 42.0);

    // 125 s: the third strip page starts at 120 with the chart at 120..128,
    // and neither Right nor Up moves it.
    DatosPlanos(256, 125);
    grafica.AvanzarFija();
    EXPECT_DOUBLE_EQ(hook.InicioFija(), 60.0);
    EXPECT_DOUBLE_EQ(hook.InicioGrafica(), 60.0);
    // From strip 60 and chart 60, Left moves the strip back to 0 and the
    // chart to 52: it ends the strip page, just before where it was.
    grafica.RetrocederScrollCorto();
    EXPECT_DOUBLE_EQ(hook.InicioFija(), 0.0);
    EXPECT_DOUBLE_EQ(hook.InicioGrafica(), 52.0);
    EXPECT_DOUBLE_EQ(hook.FinGrafica(), 60.0);
    grafica.AvanzarFija();
    grafica.AvanzarFija();
    EXPECT_DOUBLE_EQ(hook.InicioFija(), 120.0);
    EXPECT_DOUBLE_EQ(hook.InicioGrafica(), 120.0);
    EXPECT_DOUBLE_EQ(hook.FinGrafica(), 128.0);
    grafica.AvanzarScrollCorto();
    grafica.AvanzarGrafica();
    EXPECT_DOUBLE_EQ(hook.InicioGrafica(), 120.0);
    // Page Up and a strip click: the left edge puts the chart at the strip
    // start, a click at x centres the chart on the instant under x.
    grafica.RetrocederFija();
    EXPECT_DOUBLE_EQ(hook.InicioFija(), 60.0);
    hook.ClickFija(0);
    EXPECT_DOUBLE_EQ(hook.InicioGrafica(), 60.0);
    hook.ClickFija(415);  // 30 s into the strip page
    EXPECT_NEAR(hook.InicioGrafica(), 60.0 + 30.0 - 4.0, 1.0 / 256);
}

// Page Down onto a last strip page that holds less than a chart of data:
// the chart starts the strip's page (partly filled) rather than showing the
// last chart page of the data, which begins before the strip's page; a step
// back from it ends where it began.
TEST_F(Grafica, PageDownNearTheEndKeepsTheChartOnItsStripPage) {
    struct Caso {
        double segundos;
        double anchoGrafica;
        int paginas;  // Page Down presses
        double inicioFija;
    };
    for (const Caso c : {Caso{63.6, 16, 1, 60}, Caso{63.6, 8, 1, 60}, Caso{125, 16, 2, 120}}) {
        SCOPED_TRACE(std::to_string(c.segundos) + " s of data, chart " + std::to_string(c.anchoGrafica) + " s");
        grafica.SetGraficaAnchoTotalEnSeg(c.anchoGrafica);
        DatosPlanos(256, c.segundos);
        for (int i = 0; i < c.paginas; ++i) {
            grafica.AvanzarFija();
        }
        EXPECT_DOUBLE_EQ(hook.InicioFija(), c.inicioFija);
        EXPECT_DOUBLE_EQ(hook.InicioGrafica(), c.inicioFija);
        EXPECT_DOUBLE_EQ(hook.FinGrafica(), c.inicioFija + c.anchoGrafica);
        grafica.RetrocederGrafica();
        EXPECT_DOUBLE_EQ(hook.FinGrafica(), c.inicioFija) << "a sample skipped or shown twice";
        EXPECT_DOUBLE_EQ(hook.InicioFija(), c.inicioFija - 60);
    }
}

// A click on the last strip page, where it holds less than a chart of data:
// wherever it falls, the chart stays on that page (it starts the page, the
// last samples in it), never on the page before.
TEST_F(Grafica, AClickNearTheEndOfTheDataKeepsTheChartOnItsStripPage) {
    DatosPlanos(256, 67.5);
    grafica.AvanzarFija();
    ASSERT_DOUBLE_EQ(hook.InicioFija(), 60.0);
    ASSERT_GE(hook.InicioGrafica(), 60.0);
    // The strip, where the user's mouse finds it: the chart's top 100 pixels.
    QWidget* fija = grafica.childAt(QPoint(10, 5));
    ASSERT_NE(fija, nullptr);
    ASSERT_EQ(fija->height(), 100);
    const double pixelesPorSeg = fija->width() / 60.0;
    // From the page's start to past the last sample, and back.
    for (const double segundo : {1.0, 5.0, 6.5, 7.4, 7.6, 9.0, 30.0, 5.0, 0.5}) {
        SCOPED_TRACE("click " + std::to_string(segundo) + " s into the page");
        QTest::mouseClick(fija, Qt::LeftButton, {}, QPoint(static_cast<int>(segundo * pixelesPorSeg), 5));
        EXPECT_DOUBLE_EQ(hook.InicioFija(), 60.0);
        EXPECT_GE(hook.InicioGrafica(), 60.0);
        EXPECT_EQ(hook.MuestraInicioFija(), 60 * 256);
        EXPECT_GE(hook.MuestraInicioGrafica(), 60 * 256) << "the chart drawn before its strip page";
    }
}

TEST_F(Grafica, SpanChangesKeepTheWindowsInsideTheData) {
    DatosPlanos(256, 300);
    // Chart 50 s after the start of a 60 s strip; the 2-minute item keeps
    // the strip start and moves the chart to it.
    hook.UbicarGrafica(50.0);
    ASSERT_DOUBLE_EQ(hook.InicioGrafica(), 50.0);
    grafica.MenuFijaClick(2);
    EXPECT_DOUBLE_EQ(grafica.FijaAnchoTotalEnSeg(), 120.0);
    EXPECT_DOUBLE_EQ(hook.InicioFija(), 0.0);
    EXPECT_DOUBLE_EQ(hook.InicioGrafica(), 0.0);
    // Chart 130 s into a 4-minute strip; the 1-minute item moves the strip
    // on by 120 s and the chart to it.
    grafica.MenuFijaClick(3);
    hook.UbicarGrafica(130.0);
    grafica.MenuFijaClick(1);
    EXPECT_DOUBLE_EQ(hook.InicioFija(), 120.0);
    EXPECT_DOUBLE_EQ(hook.InicioGrafica(), 120.0);
    // A width change from 8 to 16 s keeps the centre: 40..48 becomes 36..52.
    grafica.RetrocederFija();
    grafica.RetrocederFija();
    ASSERT_DOUBLE_EQ(hook.InicioFija(), 0.0);
    hook.UbicarGrafica(40.0);
    grafica.SetGraficaAnchoTotalEnSeg(16.0);
    EXPECT_DOUBLE_EQ(hook.InicioGrafica(), 36.0);
    EXPECT_DOUBLE_EQ(hook.FinGrafica(), 52.0);
    // Spans the chart would divide by are refused.
    grafica.SetGraficaAnchoTotalEnSeg(0.0);
    grafica.SetFijaAnchoTotalEnSeg(-1.0);
    grafica.SetGraficammPormV(std::nan(""));
    EXPECT_DOUBLE_EQ(grafica.GraficaAnchoTotalEnSeg(), 16.0);
    EXPECT_DOUBLE_EQ(grafica.FijaAnchoTotalEnSeg(), 60.0);
    EXPECT_DOUBLE_EQ(grafica.GraficammPormV(), 10.0);
}

// ----------------------------------------------------------------- menus

struct Item {
    std::string texto;
    int tag;
    bool marcado;
};

std::vector<Item> Items(const QMenu& menu) {
    std::vector<Item> out;
    for (const QAction* a : menu.actions()) {
        out.push_back({a->isSeparator() ? "-" : a->text().toStdString(), a->data().isValid() ? a->data().toInt() : 0,
                       a->isChecked()});
    }
    return out;
}

std::string Texto(const std::vector<Item>& items) {
    std::string s;
    for (const Item& i : items) {
        s += i.texto + (i.marcado ? "*" : "") + (i.tag != 0 ? "#" + std::to_string(i.tag) : "") + "|";
    }
    return s;
}

TEST_F(Grafica, MenusAreBuiltFromTheStateAndActOnTheirTags) {
    DatosPlanos(256, 30);
    QMenu fija;
    grafica.ConstruirMenuFija(fija);
    EXPECT_EQ(Texto(Items(fija)),
              "1 min*#1|2 min#2|4 min#3|-|Aumentar#5|Disminuir#6|-|Habilitar Canales#8|-|Invertir Canal#10|-|"
              "Graficar Canales#12|");
    const QMenu* habilitar = fija.findChild<QMenu*>("SubMenuHabilitar_Canales");
    ASSERT_NE(habilitar, nullptr);
    EXPECT_EQ(Texto(Items(*habilitar)), "C1*#101|C2*#102|C3*#103|");
    const QMenu* graficar = fija.findChild<QMenu*>("SubMenuGraficar_Canales");
    ASSERT_NE(graficar, nullptr);
    EXPECT_EQ(Texto(Items(*graficar)), "Todos*#300|C1#301|C2#302|C3#303|");

    // Triggering an item runs its action: disable C2, then C1 and C3; the
    // last one switched off brings slot 1 back.
    habilitar->actions()[1]->trigger();
    EXPECT_EQ(grafica.GetOpcionesCanal(2).Habilitado, 0);
    int cambios = 0;
    grafica.CambioOpcionesCanal = [&](void*) { ++cambios; };
    grafica.MenuFijaClick(101);
    grafica.MenuFijaClick(103);
    EXPECT_EQ(grafica.GetOpcionesCanal(1).Habilitado, 1);
    EXPECT_EQ(grafica.GetOpcionesCanal(3).Habilitado, 0);
    EXPECT_EQ(cambios, 2);
    grafica.MenuFijaClick(202);
    EXPECT_EQ(grafica.GetOpcionesCanal(2).Invertido, 1);
    grafica.MenuFijaClick(302);
    EXPECT_EQ(grafica.GraficarCanal(), 2);
    QMenu otra;
    grafica.ConstruirMenuFija(otra);
    EXPECT_EQ(Texto(Items(*otra.findChild<QMenu*>("SubMenuInvertir_Canales"))), "C1#201|C2*#202|C3#203|");

    // Amplitude steps stop at 0.5 and 6 mV.
    for (int i = 0; i < 10; ++i) {
        grafica.MenuFijaClick(5);
    }
    EXPECT_DOUBLE_EQ(grafica.FijamVPorCanal(), 0.5);
    for (int i = 0; i < 20; ++i) {
        grafica.MenuFijaClick(6);
    }
    EXPECT_DOUBLE_EQ(grafica.FijamVPorCanal(), 6.0);

    QMenu menu;
    grafica.textoseg = "[seg]";
    grafica.ConstruirMenuGrafica(menu);
    EXPECT_EQ(Texto(Items(menu)), "8 [seg]*#1|16 [seg]#2|24 [seg]#3|-|5 [mm/mV]#5|10 [mm/mV]*#6|20 [mm/mV]#7|");
    menu.actions()[6]->trigger();
    EXPECT_DOUBLE_EQ(grafica.GraficammPormV(), 20.0);
    grafica.MenuGraficaClick(2);
    EXPECT_DOUBLE_EQ(grafica.GraficaAnchoTotalEnSeg(), 16.0);
    grafica.MenuGraficaClick(99);
    EXPECT_DOUBLE_EQ(grafica.GraficaAnchoTotalEnSeg(), 16.0);

    // Without a holder both menus stay empty.
    TGraficaHolterOnLine sola;
    QMenu vacio;
    sola.ConstruirMenuFija(vacio);
    EXPECT_TRUE(vacio.isEmpty());
    sola.ConstruirMenuGrafica(vacio);
    EXPECT_TRUE(vacio.isEmpty());
}

// ----------------------------------------------------------------- measuring

TEST_F(Grafica, MeasuringCursorGivesIntervalRateAndAmplitude) {
    DatosPlanos(256, 30);
    grafica.permitirMedidas = true;
    grafica.GraficaMouseDown(Qt::LeftButton, 100, 50);
    EXPECT_EQ(grafica.TextoMedida(), "0 [mSec], - LPM, - Hz, 0.000 mV");
    grafica.GraficaMouseMove(204, 133);
    grafica.GraficaMouseUp();
    EXPECT_EQ(grafica.TextoMedida(), "1002 [mSec], 60 LPM, 1.00 Hz, 2.000 mV");
    // The moving point leaves the measurement once the button is up.
    grafica.GraficaMouseMove(300, 10);
    EXPECT_EQ(grafica.TextoMedida(), "1002 [mSec], 60 LPM, 1.00 Hz, 2.000 mV");
}

// ----------------------------------------------------------------- setters

TEST_F(Grafica, SettersActOnChangesOnlyAndTheStripCanGiveWayToTheChart) {
    DatosPlanos(256, 30);
    int cambios = 0;
    grafica.CambioGraficammPormV = [&](void* s) {
        EXPECT_EQ(s, &grafica);
        ++cambios;
    };
    grafica.SetGraficammPormV(10.0);
    EXPECT_EQ(cambios, 0);
    grafica.SetGraficammPormV(20.0);
    EXPECT_EQ(cambios, 1);
    EXPECT_DOUBLE_EQ(hook.PixelesPormVGrafica(), 83.0);
    grafica.SetFijamVPorCanal(7.0);  // outside 0.5 .. 6
    EXPECT_DOUBLE_EQ(grafica.FijamVPorCanal(), 4.0);
    grafica.SetFijaVisible(false);
    EXPECT_EQ(hook.Grafica().height(), 500);
    grafica.SetFijaAltoEnPix(150);  // no effect while hidden
    EXPECT_EQ(hook.Grafica().height(), 500);
    grafica.SetFijaVisible(true);
    EXPECT_EQ(hook.Grafica().height(), 350);
    EXPECT_EQ(hook.FijaVista().height(), 150);
}

TEST_F(Grafica, ReprocessingShowsTheBusyCursorOnlyWhileItRuns) {
    struct Espia : CadenaCentesimal {
        bool FiltrarOFFLINE(const TArrayOfTArrayOfSmallint& in, TArrayOfTArrayOfDouble& out) override {
            cursor = QApplication::overrideCursor() != nullptr &&
                     QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            return CadenaCentesimal::FiltrarOFFLINE(in, out);
        }
        bool cursor = false;
    } espia;
    holder.SetFiltros(&espia);
    holder.SetFrecuenciaDeMuestreo(100);
    holder.SetDatosPorFlush(10);
    holder.SetONLINE(true);
    holder.AgregarDatos(TArrayOfTArrayOfSmallint(3, TArrayOfSmallint(10, 5)), 0);
    holder.SetONLINE(false);
    EXPECT_TRUE(espia.cursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    holder.SetFiltros(nullptr);
}

// ----------------------------------------------------------------- limits

TEST(GraficaLimites, NarrowChartsAndMissingHoldersDrawNothingAndNeverDivideByZero) {
    CadenaCentesimal cadena;
    TDataHolterONLINE holder;
    holder.SetFiltros(&cadena);
    holder.SetFrecuenciaDeMuestreo(100);
    holder.SetDatosPorFlush(10);
    for (const QSize tam : {QSize(2, 300), QSize(0, 0), QSize(830, 101), QSize(1, 1)}) {
        TGraficaHolterOnLine grafica;
        grafica.resize(tam);
        grafica.SetFijaAltoEnPix(100);
        grafica.show();
        grafica.SetDataHolterONLINE(&holder);
        holder.SetONLINE(true);
        for (int b = 0; b < 5; ++b) {
            holder.AgregarDatos(TArrayOfTArrayOfSmallint(3, TArrayOfSmallint(10, 7)), 0);
        }
        holder.SetONLINE(false);
        grafica.AvanzarGrafica();
        grafica.RetrocederFija();
        grafica.SetDataHolterONLINE(nullptr);
    }
    // A holder destroyed first leaves the chart without one.
    TGraficaHolterOnLine grafica;
    {
        TDataHolterONLINE efimero;
        grafica.SetDataHolterONLINE(&efimero);
        EXPECT_EQ(grafica.DataHolterONLINE(), &efimero);
    }
    EXPECT_EQ(grafica.DataHolterONLINE(), nullptr);
    grafica.AvanzarFija();
}

TEST_F(Grafica, TimesCountTheSamplesTheHolderDropped) {
    holder.SetFrecuenciaDeMuestreo(100);
    holder.SetMaximoSegundos(10);
    holder.SetDatosPorFlush(100);
    holder.SetONLINE(true);
    for (int b = 0; b < 15; ++b) {
        holder.AgregarDatos(TArrayOfTArrayOfSmallint(3, TArrayOfSmallint(100, 0)), 0);
    }
    ASSERT_EQ(holder.MuestrasDescartadas(), 500);
    EXPECT_DOUBLE_EQ(hook.TiempoAbsoluto(2.0), holder.HoraInicio() + 7.0 / 86400.0);
    EXPECT_EQ(FormatDateTime("dd/mm/yy hh:nn:ss", 46001.5 + 7.25 / 86400.0), "10/12/25 12:00:07");
    EXPECT_EQ(FormatDateTime("- hh:nn:ss:zzz", 0.75 + 0.123 / 86400.0), "- 18:00:00:123");
}

}  // namespace
