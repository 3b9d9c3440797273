// Paging the chart once a live run is paused: the keys reach the chart
// through the window, and the data is what the recorder sent.
#include "CapturaFixture.h"

#include "chart/GraficaHolterOnLine.h"
#include "RecorderSimulator.h"

// Reads the chart's windows (a friend of the chart).
class TGraficaHolterOnLinePrueba {
public:
    explicit TGraficaHolterOnLinePrueba(TGraficaHolterOnLine& g) : g_(g) {}
    double InicioFija() const { return g_.InicioFija; }
    double InicioGrafica() const { return g_.InicioGrafica; }
    double FinGrafica() const { return g_.FinGrafica; }
    // The chart's window in samples as drawn, and the strip's.
    std::int32_t Desde() const { return g_.MuestraInicioGraficaDibujada; }
    std::int32_t Hasta() const { return g_.MuestraFinGraficaDibujada; }
    std::int32_t DesdeFija() const { return g_.MuestraInicioFija; }
    std::int32_t HastaFija() const { return g_.MuestraFinFija; }

private:
    TGraficaHolterOnLine& g_;
};

namespace captura_test {
namespace {

// The window paused over a live run from a first-generation recorder whose
// frames announce 256 Hz but stream `rate` frames a second, once `listo`
// holds for its holder.
class Paginas : public Captura {
protected:
    template <typename Pred>
    void PausarTras(const Ini& ini, int rate, Pred listo) {
        recorder_sim::Options o;
        o.parameter = 0x60;
        o.rate = rate;
        sim_ = std::make_unique<recorder_sim::RecorderSimulator>(o);
        ASSERT_TRUE(CrearAdquiriendo(ini));
        auto& holder = form_->DataHolterONLINEmonitoreo();
        ASSERT_EQ(holder.FrecuenciaDeMuestreo(), 256);
        // Only a guard against a recorder that never gets there.
        ASSERT_TRUE(Esperar([&] { return listo(holder); }, 120000));
        Tecla(Qt::Key_Space);
        ASSERT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kPausa);
    }
    std::unique_ptr<recorder_sim::RecorderSimulator> sim_;
};

TEST_F(Paginas, PagingAfterALiveRunMovesForwardAndEndsOnTheLastSample) {
    // A 2 s strip, a 1 s chart and half-second short steps over the last
    // 4 s: the same arithmetic as minutes, in a test's time. The recorder
    // streams four times faster than the 256 Hz its frames announce, so the
    // 4 s window fills in one second.
    Ini ini = IniBase();
    ini["DataHolter"]["MaximoSegundos"] = "4";
    ini["Fija"]["FijaAnchoTotalEnSeg"] = "2";
    ini["Fija"]["FijaScrollCortoEnSeg"] = "0.5";
    ini["Grafica"]["GraficaAnchoTotalEnSeg"] = "1";
    // Full for a while, so the holder has dropped samples at its front.
    PausarTras(ini, 1024, [](const TDataHolterONLINE& h) { return h.MuestrasDescartadas() > 256; });
    if (HasFatalFailure()) return;
    auto& holder = form_->DataHolterONLINEmonitoreo();
    // Exactly two strip pages and four chart pages of data.
    ASSERT_EQ(holder.CantidadDeMuestras(), 1024);

    TGraficaHolterOnLinePrueba g(form_->GraficaHolterOnLineMonitoreo());
    ASSERT_DOUBLE_EQ(g.InicioFija(), 0.0);
    ASSERT_DOUBLE_EQ(g.InicioGrafica(), 0.0);
    Tecla(Qt::Key_Right);
    EXPECT_DOUBLE_EQ(g.InicioGrafica(), 0.5);
    Tecla(Qt::Key_Up);
    EXPECT_DOUBLE_EQ(g.InicioGrafica(), 1.5);
    // The strip turns its page; the chart, carried past the end, shows the
    // last second of data rather than the empty one after it.
    Tecla(Qt::Key_PageDown);
    EXPECT_DOUBLE_EQ(g.InicioFija(), 2.0);
    EXPECT_DOUBLE_EQ(g.InicioGrafica(), 3.0);
    EXPECT_DOUBLE_EQ(g.FinGrafica(), 4.0);
    // A further Page Down stays on the page that holds the last sample.
    Tecla(Qt::Key_PageDown);
    EXPECT_DOUBLE_EQ(g.InicioFija(), 2.0);
    EXPECT_DOUBLE_EQ(g.InicioGrafica(), 3.0);
    // Back to the start and forward again by the chart alone.
    Tecla(Qt::Key_PageUp);
    EXPECT_DOUBLE_EQ(g.InicioFija(), 0.0);
    Tecla(Qt::Key_Down);
    Tecla(Qt::Key_Down);
    Tecla(Qt::Key_Down);
    EXPECT_DOUBLE_EQ(g.InicioGrafica(), 0.0);
    Tecla(Qt::Key_Up);
    EXPECT_DOUBLE_EQ(g.InicioGrafica(), 1.0);

    // A strip as wide as the data has one page, starting at 0.
    form_->GraficaHolterOnLineMonitoreo().SetFijaAnchoTotalEnSeg(4.0);
    Tecla(Qt::Key_PageDown);
    EXPECT_DOUBLE_EQ(g.InicioFija(), 0.0);

    // Resuming starts an empty run; paused again, paging works as before.
    Tecla(Qt::Key_Space);
    ASSERT_TRUE(Esperar([&] { return holder.CantidadDeMuestras() >= 600; }));
    Tecla(Qt::Key_Space);
    Tecla(Qt::Key_Right);
    EXPECT_DOUBLE_EQ(g.InicioGrafica(), 0.5);
}

// Paging by whole chart widths from a page that does not start on a strip
// page (default spans: a 60 s strip, an 8 s chart) shows every sample once
// each way: a step back shows the span just before the page, a step forward
// the span just after it, and the strip turns its page to follow. Only the
// first and the last page may overlap their neighbours.
TEST_F(Paginas, PagingAcrossAStripPageFromAnUnalignedPageSkipsNoSample) {
    // Streamed sixteen times faster: 90 s of data in about 6.
    Ini ini = IniBase();
    ini["DataHolter"]["MaximoSegundos"] = "120";
    PausarTras(ini, 4096, [](const TDataHolterONLINE& h) { return h.CantidadDeMuestras() >= 90 * 256; });
    if (HasFatalFailure()) return;
    const std::int32_t n = form_->DataHolterONLINEmonitoreo().CantidadDeMuestras();
    ASSERT_LT(n, 120 * 256);

    TGraficaHolterOnLinePrueba g(form_->GraficaHolterOnLineMonitoreo());
    struct Ventana {
        std::int32_t desde, hasta;
    };
    const auto ventana = [&] {
        // The strip shows the page that holds the chart's start.
        EXPECT_LE(g.DesdeFija(), g.Desde());
        EXPECT_LT(g.Desde(), g.HastaFija());
        return Ventana{g.Desde(), g.Hasta()};
    };
    // 63 s to 71 s: on the second strip page, not on a chart width of it.
    Tecla(Qt::Key_PageDown);
    for (int i = 0; i < 3; ++i) Tecla(Qt::Key_Right);
    ASSERT_EQ(g.Desde(), 63 * 256);
    ASSERT_EQ(g.DesdeFija(), 60 * 256);

    // Back to the start: each page ends where the one after it began.
    std::vector<Ventana> atras{ventana()};
    while (atras.back().desde > 0) {
        Tecla(Qt::Key_Down);
        atras.push_back(ventana());
        ASSERT_LT(atras.size(), 20U) << "the chart stopped before the start";
    }
    EXPECT_EQ(atras[1].desde, 55 * 256) << "the span just before 63 s, on the first strip page";
    EXPECT_EQ(g.DesdeFija(), 0);
    for (std::size_t i = 1; i + 1 < atras.size(); ++i) {
        EXPECT_EQ(atras[i].hasta, atras[i - 1].desde) << "step " << i;
        EXPECT_EQ(atras[i].hasta - atras[i].desde, 8 * 256);
    }
    // The first page, 0 s to 8 s, overlaps the one after it (7 s to 15 s).
    EXPECT_EQ(atras.back().hasta, 8 * 256);
    EXPECT_GE(atras.back().hasta, atras[atras.size() - 2].desde);

    // Forward to the end: each page begins where the one before it ended.
    std::vector<Ventana> adelante{ventana()};
    while (adelante.back().hasta < n) {
        Tecla(Qt::Key_Up);
        adelante.push_back(ventana());
        ASSERT_LT(adelante.size(), 20U) << "the chart stopped before the end";
    }
    for (std::size_t i = 1; i + 1 < adelante.size(); ++i) {
        EXPECT_EQ(adelante[i].desde, adelante[i - 1].hasta) << "step " << i;
    }
    EXPECT_EQ(adelante[8].desde, 64 * 256) << "56 s to 64 s, then 64 s on the second strip page";
    EXPECT_EQ(adelante.back().hasta, n) << "the last page ends on the last sample";
    EXPECT_LE(adelante.back().desde, adelante[adelante.size() - 2].hasta);

    // One-second steps across the strip's start turn the strip both ways.
    // Back from the start of a strip page, the chart ends the page before,
    // just where it was: 52 s to 60 s.
    for (int i = 0; i < 20 && g.Desde() > 0; ++i) Tecla(Qt::Key_Down);
    Tecla(Qt::Key_PageDown);
    ASSERT_EQ(g.Desde(), 60 * 256);
    ASSERT_EQ(g.DesdeFija(), 60 * 256);
    Tecla(Qt::Key_Left);
    EXPECT_EQ(g.Desde(), 52 * 256);
    EXPECT_EQ(g.Hasta(), 60 * 256);
    EXPECT_EQ(g.DesdeFija(), 0);
    Tecla(Qt::Key_Right);
    EXPECT_EQ(g.Desde(), 53 * 256);
    EXPECT_EQ(g.DesdeFija(), 0);
    for (int i = 0; i < 7; ++i) Tecla(Qt::Key_Right);
    EXPECT_EQ(g.Desde(), 60 * 256);
    EXPECT_EQ(g.DesdeFija(), 60 * 256);
    // From inside a page, a step back across its start lands no further back
    // than one chart width before where the chart was: 60.5 s gives 52.5 s.
    auto& grafica = form_->GraficaHolterOnLineMonitoreo();
    grafica.SetFijaScrollCortoEnSeg(0.5);
    Tecla(Qt::Key_Right);
    grafica.SetFijaScrollCortoEnSeg(1.0);
    Tecla(Qt::Key_Left);
    EXPECT_EQ(g.Desde(), 52 * 256 + 128);
    EXPECT_EQ(g.Hasta(), 60 * 256 + 128);
    EXPECT_EQ(g.DesdeFija(), 0);
}

}  // namespace
}  // namespace captura_test
