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

private:
    TGraficaHolterOnLine& g_;
};

namespace captura_test {
namespace {

TEST_F(Captura, PagingAfterALiveRunMovesForwardAndEndsOnTheLastSample) {
    // A 2 s strip, a 1 s chart and half-second short steps over the last
    // 4 s: the same arithmetic as minutes, in a test's time. The recorder
    // streams four times faster than the 256 Hz its frames announce, so the
    // 4 s window fills in one second.
    recorder_sim::Options o;
    o.parameter = 0x60;
    o.rate = 1024;
    recorder_sim::RecorderSimulator sim(o);
    Ini ini = IniBase();
    ini["DataHolter"]["MaximoSegundos"] = "4";
    ini["Fija"]["FijaAnchoTotalEnSeg"] = "2";
    ini["Fija"]["FijaScrollCortoEnSeg"] = "0.5";
    ini["Grafica"]["GraficaAnchoTotalEnSeg"] = "1";
    ASSERT_TRUE(CrearAdquiriendo(ini));
    auto& holder = form_->DataHolterONLINEmonitoreo();
    ASSERT_EQ(holder.FrecuenciaDeMuestreo(), 256);
    // Full for a while, so the holder has dropped samples at its front.
    ASSERT_TRUE(Esperar([&] { return holder.MuestrasDescartadas() > 256; }));
    Tecla(Qt::Key_Space);
    ASSERT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kPausa);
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

}  // namespace
}  // namespace captura_test
