// The window's controls, captions, keys and tray menu, without a recorder.
#include "CapturaFixture.h"

#include "chart/GraficaHolterOnLine.h"
#include "RecorderSimulator.h"
#include "signal/UFiltrosECG.h"
#include "captura/UIApp.h"
#include "Unit_Diccionario.h"
#include "vcl/FancyButton.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QSlider>

#include <future>

namespace captura_test {
namespace {

// Drives the window through its boxes, keys, tray menu and a second start, then checks that the
// filter chain, the chart, the recorded tray calls and the monitoring state agree. Each test
// builds the window with Crear or CrearAdquiriendo before it touches form_, and a test that needs
// a simulated recorder makes it first. Unplugging the simulator holds the window in
// kBuscandoPuerto, a steady state to check against. ASSERT guards what later lines depend on,
// EXPECT the behaviour under test.
TEST_F(Captura, SixtyHertzBoxTurnsTheFiftyHertzFilterOff) {
    Ini ini = IniBase();
    ini["Filtros"]["Filtar50"] = "1";
    Crear(ini);
    auto& chain = form_->HolterFiltrosmonitoreo();
    EXPECT_TRUE(chain.GetFiltrar50());
    // The 50 Hz box is hidden and unchecked whatever the chain holds.
    EXPECT_TRUE(form_->CB50Hz()->isHidden());
    form_->CB60Hz()->setChecked(true);
    EXPECT_TRUE(chain.GetFiltrar60());
    EXPECT_FALSE(chain.GetFiltrar50());
    EXPECT_FALSE(form_->CB50Hz()->isChecked());
    form_->CB60Hz()->setChecked(false);
    EXPECT_FALSE(chain.GetFiltrar60());
}

TEST_F(Captura, MuscleAndBaselineBoxesShowTheirLevelBarsAndKeepTheLevel) {
    Ini ini = IniBase();
    ini["Filtros"]["FiltarMusculo"] = "1";
    Crear(ini);
    auto& chain = form_->HolterFiltrosmonitoreo();
    // The window has not been shown, so isVisible would be false for every child; isHidden reports
    // the bar's own state whatever its parent's.
    EXPECT_FALSE(form_->TBMU()->isHidden());
    form_->CBMusculo()->setChecked(false);
    EXPECT_FALSE(chain.GetFiltrarMusculo());
    EXPECT_TRUE(form_->TBMU()->isHidden());
    EXPECT_TRUE(form_->TBLB()->isHidden());
    form_->CBLineaDeBase()->setChecked(true);
    EXPECT_TRUE(chain.GetFiltrarBase());
    EXPECT_FALSE(form_->TBLB()->isHidden());
    // The chain changed by itself: the boxes follow it.
    chain.SetFiltrarMusculo(true);
    EXPECT_TRUE(form_->CBMusculo()->isChecked());
    EXPECT_FALSE(form_->TBMU()->isHidden());
}

TEST_F(Captura, ChannelInversionGoesBothWaysBetweenBoxesAndChart) {
    Crear();
    auto& grafica = form_->GraficaHolterOnLineMonitoreo();
    for (int slot = 1; slot <= 12; ++slot) {
        // Slots count from 1 and channels from 0: slot 1 carries channel 0 and slot 12 carries
        // channel 11.
        const TOpcionesCanal o = grafica.GetOpcionesCanal(slot);
        EXPECT_EQ(o.Canal, slot - 1);
        EXPECT_TRUE(o.Habilitado);
        EXPECT_FALSE(o.Invertido);
    }
    form_->CBInv(1)->setChecked(true);
    EXPECT_TRUE(grafica.GetOpcionesCanal(1).Invertido);
    // As the chart's own menu does it.
    TOpcionesCanal o = grafica.GetOpcionesCanal(2);
    o.Invertido = true;
    // The edited options are a local copy, so the inversion reaches the chart, and from there the
    // box, only through this call.
    grafica.SetOpcionesCanal(2, o);
    EXPECT_TRUE(form_->CBInv(2)->isChecked());
    // Slot 3 was never touched, which catches a change that spreads to other slots.
    EXPECT_FALSE(form_->CBInv(3)->isChecked());
}

TEST_F(Captura, StatusFlagsShowTheirWholeTextsAtTheDesignWidth) {
    recorder_sim::Options o;
    o.generation = recorder_sim::Generation::Second;
    o.initialState = 1;
    recorder_sim::RecorderSimulator sim(o);
    // 0xFFDF is 0xFFFF with only bit 5 (0x20) clear.
    sim.SetStatusWord(0xFFDF);  // every flag on, the card missing
    ASSERT_TRUE(CrearAdquiriendo());
    form_->resize(846, 618);
    auto* panel = form_->findChild<QWidget*>("PanelControlesGraficos");
    ASSERT_NE(panel, nullptr);
    // Taken before Shift+F11 brings up the flags, as the reference for the height once they are
    // hidden again.
    const int alto = panel->height();
    Tecla(Qt::Key_F11, Qt::ShiftModifier);
    ASSERT_TRUE(Esperar([&] {
        for (int i = 0; i < 6; ++i) {
            if (form_->EtiquetaEstado(i)->isHidden()) return false;
        }
        return true;
    }));
    // Lets the layout settle after the last flag appears, since the sizes and positions below are
    // read directly.
    Correr(50);
    // Not one text cut short, and the controls around them keep their room.
    std::vector<QWidget*> controles = {form_->btnReset(), form_->btnMinimizar(), form_->CBMusculo(),
                                       form_->CBLineaDeBase(), form_->CBCheckRXQueueInvertido()};
    for (int i = 0; i < 6; ++i) controles.push_back(form_->EtiquetaEstado(i));
    for (int i = 1; i <= 3; ++i) controles.push_back(form_->CBInv(i));
    for (QWidget* w : controles) {
        // A control narrower than its size hint would cut its text.
        EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
        // The corner is mapped to window coordinates first. QRect counts its last pixel as inside,
        // so at a width of 846 a control may reach x = 845 but not 846.
        EXPECT_TRUE(form_->rect().contains(w->mapTo(form_.get(), w->rect().bottomRight())))
            << w->objectName().toStdString();
    }
    // Hidden again, the panel is as it was.
    Tecla(Qt::Key_F11, Qt::ShiftModifier);
    Correr(50);
    EXPECT_EQ(panel->height(), alto);
}

TEST_F(Captura, LossLabelHidesOnClick) {
    Crear();
    // Shown first, because a label that was already hidden would pass the check without the click
    // doing anything.
    form_->LabelPierdeDAtos()->show();
    QTest::mouseClick(form_->LabelPierdeDAtos(), Qt::LeftButton);
    EXPECT_TRUE(form_->LabelPierdeDAtos()->isHidden());
}

TEST_F(Captura, TrayMenuDisableEnableAndShow) {
    recorder_sim::RecorderSimulator sim(recorder_sim::Options{});
    sim.Unplug();
    Crear();
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kBuscandoPuerto));
    ASSERT_EQ(tray_.menu, form_->PopupMenu1());
    EXPECT_EQ(form_->PopupMenu1()->defaultAction(), form_->ShowWindow1());
    form_->SetEstadoMonitoreo(TFormCaptura::kDeshabilitada);
    EXPECT_TRUE(form_->MenuHabilitar()->isEnabled());
    // The icon count tells the two states apart: 1 while disabled, 12 once the search is on again.
    EXPECT_EQ(tray_.iconos, 1u);
    // Stops the test here if no balloon was recorded, as back() on an empty container is
    // undefined.
    ASSERT_FALSE(tray_.globos.empty());
    EXPECT_EQ(tray_.globos.back().titulo, "Deshabilitación Automática");
    EXPECT_EQ(tray_.globos.back().segundos, 10);
    // Two lines, broken the way a Qt balloon breaks them.
    EXPECT_NE(tray_.globos.back().texto.find('\n'), std::string::npos) << tray_.globos.back().texto;
    EXPECT_EQ(tray_.globos.back().texto.find('\r'), std::string::npos) << tray_.globos.back().texto;
    EXPECT_FALSE(form_->TimerRXChar().Enabled());
    EXPECT_FALSE(form_->TimerBuscaPuertoCompatible().Enabled());
    form_->MenuHabilitar()->trigger();
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kBuscandoPuerto);
    EXPECT_FALSE(form_->MenuHabilitar()->isEnabled());
    EXPECT_EQ(tray_.iconos, 12u);
    // Disabled or searching, no recorder is open: a removal, even of the
    // recorder's port, changes nothing.
    form_->SetEstadoMonitoreo(TFormCaptura::kDeshabilitada);
    // Counted after disabling, so any later difference can only come from the removals.
    const int ocultados = tray_.globosOcultados;
    QuitarUSB(sim.DevPath());
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kDeshabilitada);
    EXPECT_EQ(tray_.globosOcultados, ocultados);
    form_->MenuHabilitar()->trigger();
    // The same removal again, this time while searching, with the same balloon count expected.
    QuitarUSB(sim.DevPath());
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kBuscandoPuerto);
    EXPECT_EQ(tray_.globosOcultados, ocultados);
    form_->ShowWindow1()->trigger();
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kBuscandoPuerto);
}

TEST_F(Captura, KeysNeverReachTheControls) {
    Crear();
    form_->show();
    form_->CBMusculo()->setFocus();
    const bool antes = form_->CBMusculo()->isChecked();
    // Space toggles a focused QCheckBox by default, so an unchanged box shows that the key was
    // taken before it arrived.
    QTest::keyClick(form_->CBMusculo(), Qt::Key_Space);
    EXPECT_EQ(form_->CBMusculo()->isChecked(), antes);
}

TEST_F(Captura, CaptionsComeFromTheDictionaryInPortuguese) {
    CargarLibreriaDiccionario({LEXAVO_LIB});
    // Unloads the dictionary on every way out, including the early return of a failed ASSERT, so
    // its texts do not carry over into later tests.
    struct Liberar {
        ~Liberar() { LiberarLibreriaDiccionario(); }
    } liberar;
    recorder_sim::RecorderSimulator sim(recorder_sim::Options{});
    sim.Unplug();
    Crear();
    EXPECT_EQ(Diccionario.Idioma, 2);
    // toStdString yields UTF-8, so the accented literals match only while this source is compiled
    // as UTF-8.
    EXPECT_EQ(form_->windowTitle().toStdString(), "Sylvar - Monitorização");
    EXPECT_EQ(form_->btnReset()->text().toStdString(), "Resetar");
    EXPECT_EQ(form_->Exit1()->text().toStdString(), "Sair");
    EXPECT_EQ(form_->ShowWindow1()->text().toStdString(), "Mostrar a Janela");
    EXPECT_EQ(form_->LabelPierdeDAtos()->text().toStdString(), "Perde Dados");
    EXPECT_EQ(form_->CBMusculo()->text().toStdString(), "Muscular");
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kBuscandoPuerto));
    EXPECT_EQ(form_->TextoPanelEstado(1).toStdString(), "Buscando a porta");
    EXPECT_EQ(tray_.hint, "Operação :Buscando a porta");
    // The status flags keep their own texts.
    EXPECT_EQ(form_->EtiquetaEstado(0)->text().toStdString(), "Botón");
}

TEST_F(Captura, ALaterStartBringsTheHiddenWindowForward) {
    recorder_sim::RecorderSimulator sim(recorder_sim::Options{});
    sim.Unplug();
    Crear();
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kBuscandoPuerto));
    ASSERT_FALSE(form_->isVisible());
    uiapp::TInstanciaUnica instancia;
    // This process must hold the registration before the second start looks for a running
    // instance.
    ASSERT_EQ(instancia.RegistrarInstanciaUnica(), uiapp::Registro::Primera);
    instancia.SetOnActivacion([this] { form_->Activar(); });
    // Runs on another thread because this one has to keep handling events for the activation to
    // reach the window.
    auto segunda = std::async(std::launch::async, [] { return uiapp::ActivarInstancia(2000); });
    // A zero wait only polls the future; calling get() straight away would block the event loop
    // the activation needs.
    ASSERT_TRUE(Esperar([&] { return segunda.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(segunda.get());
    EXPECT_TRUE(form_->isVisible());
    // The state machine is left as it was.
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kBuscandoPuerto);
}

}  // namespace
}  // namespace captura_test
