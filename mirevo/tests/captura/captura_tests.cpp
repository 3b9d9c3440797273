// The monitor end to end: the real window against the recorder simulator on a
// pseudo-terminal, with a fake tray and recorded message dialogs.
#include "CapturaFixture.h"
#include "SimuladorCaptura.h"

#include "RecorderSimulator.h"
#include "link/Unit_HandShaking.h"
#include "link/Unit_HandShakingDirecto.h"
#include "signal/UFiltrosECG.h"
#include "UnitForm_ConfirmarPregunta.h"
#include "Unit_Diccionario.h"
#include "vcl/FancyButton.h"
#include "vcl/ModalForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <utility>

namespace captura_test {
namespace {

std::size_t DescriptoresAbiertos() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

TEST_F(Captura, WithoutRecorderItSearchesHiddenInTheTray) {
    auto simulador = Registrador();
    auto& sim = *simulador;
    sim.Unplug();
    Crear();
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kIndefinido);
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kBuscandoPuerto));
    Correr(200);
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kBuscandoPuerto);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_TRUE(form_->TimerBuscaPuertoCompatible().Enabled());
    EXPECT_EQ(form_->TimerBuscaPuertoCompatible().Interval(), 50);
    EXPECT_EQ(tray_.hint, "Estado :Buscando Puerto");
    EXPECT_EQ(form_->TextoPanelEstado(0), "ESTADO");
    EXPECT_EQ(form_->TextoPanelEstado(1), "Buscando Puerto");
    EXPECT_EQ(tray_.iconos, 12u);
    EXPECT_FALSE(form_->MenuHabilitar()->isEnabled());
}

// A later start activates the monitor while it is still starting: the first
// search hides the window, and the activation must not be lost to it.
TEST_F(Captura, AnActivationBeforeTheFirstSearchBringsTheWindowUpOnceItSearches) {
    auto simulador = Registrador();
    simulador->Unplug();
    Crear();
    ASSERT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kIndefinido);
    form_->Activar();
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kBuscandoPuerto));
    ASSERT_TRUE(Esperar([&] { return form_->isVisible(); }));
    Correr(300);
    EXPECT_TRUE(form_->isVisible()) << "it stays up while searching";
    EXPECT_FALSE(form_->isMinimized());
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kBuscandoPuerto);
}

struct CasoGen1 {
    std::uint8_t parametro;
    std::int32_t frecuencia;
    double pendiente;  // millivolts per count
};

class PrimeraGeneracion : public Captura, public ::testing::WithParamInterface<CasoGen1> {};

TEST_P(PrimeraGeneracion, FromSearchingToAcquiringWithTheSamplesSent) {
    const CasoGen1 caso = GetParam();
    Options o;
    o.parameter = caso.parametro;
    o.rate = 256;
    auto simulador = Registrador(o);
    auto& sim = *simulador;
    ASSERT_TRUE(CrearAdquiriendo());
    EXPECT_TRUE(form_->isVisible());
    EXPECT_FALSE(form_->HolterDirecto());
    EXPECT_EQ(form_->DataHolterONLINEmonitoreo().FrecuenciaDeMuestreo(), caso.frecuencia);
    EXPECT_DOUBLE_EQ(form_->HolterFiltrosmonitoreo().GetPendiente(), caso.pendiente);
    EXPECT_TRUE(form_->DataHolterONLINEmonitoreo().ONLINE());
    ASSERT_TRUE(Esperar([&] { return MuestrasDelHolder().size() >= 100; }));
    EXPECT_TRUE(SonTramoDe(MuestrasDelHolder(), sim.SentSamples()));
    EXPECT_FALSE(form_->LabelPierdeDAtos()->isVisible());
    EXPECT_EQ(form_->TextoPanelEstado(1), "Adquiriendo");
}

INSTANTIATE_TEST_SUITE_P(Parametros, PrimeraGeneracion,
                         ::testing::Values(CasoGen1{0x60, 256, 631398e-9},    // rate 0, gain code 3 (2)
                                           CasoGen1{0x03, 1000, 1262796e-9},  // rate 3, gain code 0
                                           CasoGen1{0x81, 300, 315699e-9},    // rate 1, gain code 4 (4)
                                           CasoGen1{0xE2, 500, 39462e-9}),    // rate 2, gain code 7 (32)
                         [](const ::testing::TestParamInfo<CasoGen1>& info) {
                             return "Parametro" + std::to_string(info.param.parametro);
                         });

TEST_F(Captura, SecondGenerationCommandOrderAndConfiguration) {
    Options o = SegundaGeneracion();
    o.product = "Holter SYLVAR";
    o.configRate = 500;
    o.countsPerMv = 400;
    auto simulador = Registrador(o);
    auto& sim = *simulador;
    const EsperaDeRespuesta espera(kEsperaHolgadaMs);
    ASSERT_TRUE(CrearAdquiriendo());
    EXPECT_TRUE(form_->HolterDirecto());
    // Presence, monitoring mode, then state, configuration, state and start.
    EXPECT_EQ(sim.CommandCodes(), (std::vector<std::uint8_t>{0x00, 0x01, 0x15, 0x02, 0x15, 0x03}));
    EXPECT_EQ(form_->DataHolterONLINEmonitoreo().FrecuenciaDeMuestreo(), 500);
    EXPECT_DOUBLE_EQ(form_->HolterFiltrosmonitoreo().GetPendiente(), 1.0 / 400);
    ASSERT_TRUE(Esperar([&] { return MuestrasDelHolder().size() >= 200; }));
    EXPECT_TRUE(SonTramoDe(MuestrasDelHolder(), sim.SentSamples()));
}

TEST_F(Captura, SecondGenerationRetriesARefusedStateQueryAndRefusesAZeroScale) {
    Options o = SegundaGeneracion();
    o.countsPerMv = 0;
    auto simulador = Registrador(o);
    auto& sim = *simulador;
    // Presence and monitoring mode are answered, the first state query is not.
    sim.QueueReply(Reply::Normal);
    sim.QueueReply(Reply::Normal);
    sim.QueueReply(Reply::Nack, 12);
    Crear();
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kEsperandoParametros));
    // Asked again every poll, but 0 counts per millivolt gives no scale.
    ASSERT_TRUE(Esperar([&] { return sim.CommandCodes().size() >= 12; }));
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kEsperandoParametros);
    const auto codigos = sim.CommandCodes();
    EXPECT_EQ(std::vector<std::uint8_t>(codigos.begin(), codigos.begin() + 5),
              (std::vector<std::uint8_t>{0x00, 0x01, 0x15, 0x15, 0x02}));
    sim.SetConfig(256, 400, 1, 2);
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kAdquiriendo));
    EXPECT_DOUBLE_EQ(form_->HolterFiltrosmonitoreo().GetPendiente(), 1.0 / 400);
}

// A sampling rate that the monitor cannot draw as it is (the holder ignores
// 10 Hz or less and draws anything above 2,000 Hz at 2,000 Hz) is told in a
// warning, once, and nothing is started or drawn on a wrong time base.
class FrecuenciaFueraDeTabla : public Captura, public ::testing::WithParamInterface<int> {};

TEST_P(FrecuenciaFueraDeTabla, IsToldAndNothingIsDrawn) {
    Options o = SegundaGeneracion();
    o.configRate = static_cast<std::uint16_t>(GetParam());
    auto simulador = Registrador(o);
    auto& sim = *simulador;
    Crear();
    const std::string texto =
        "No se puede graficar la frecuencia de muestreo del grabador: " + std::to_string(GetParam()) + " Hz";
    ASSERT_TRUE(Esperar([&] { return !mensajes_.empty(); }));
    EXPECT_EQ(mensajes_[0].texto, texto);
    EXPECT_EQ(mensajes_[0].titulo, "Advertencia");
    EXPECT_FALSE(mensajes_[0].durantePoll);
    // Asked again on the next polls, it is not told again.
    const auto configuraciones = [&] {
        const auto c = sim.CommandCodes();
        return std::count(c.begin(), c.end(), std::uint8_t{0x02});
    };
    ASSERT_TRUE(Esperar([&] { return configuraciones() >= 4; }));
    EXPECT_EQ(mensajes_.size(), 1u);
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kEsperandoParametros);
    const auto codigos = sim.CommandCodes();
    EXPECT_EQ(std::count(codigos.begin(), codigos.end(), std::uint8_t{0x03}), 0) << "never started";
    EXPECT_TRUE(MuestrasDelHolder().empty());
    EXPECT_NE(form_->DataHolterONLINEmonitoreo().FrecuenciaDeMuestreo(), GetParam());
    // A rate that can be drawn is acquired at once.
    sim.SetConfig(2000, 400, 1, 2);
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kAdquiriendo));
    EXPECT_EQ(form_->DataHolterONLINEmonitoreo().FrecuenciaDeMuestreo(), 2000);
}

INSTANTIATE_TEST_SUITE_P(Frecuencias, FrecuenciaFueraDeTabla, ::testing::Values(0, 5, 10, 2001, 3000, 65535));

// A first-generation rate that the user's code table gives and the monitor
// cannot draw as it is is told as a second generation's is, once, and nothing
// is drawn; frames that carry a rate that can be drawn are acquired at once.
// Once the wait for parameters is over, the status says the recorder's
// answer is wrong (its frames came: no word of missing data) until the next
// recorder is drawn, also in the window that comes back when the search
// finds it again.
struct CasoTablaFueraDeRango {
    std::int32_t fm;
    bool esperaVencida;  // also through the end of the wait for parameters
};

void PrintTo(const CasoTablaFueraDeRango& c, std::ostream* os) { *os << "FM_0=" << c.fm; }

class FrecuenciaDeTablaFueraDeRango : public Captura, public ::testing::WithParamInterface<CasoTablaFueraDeRango> {};

TEST_P(FrecuenciaDeTablaFueraDeRango, IsToldAndNothingIsDrawn) {
    const CasoTablaFueraDeRango caso = GetParam();
    Options o;
    o.parameter = 0x60;  // rate code 0
    auto simulador = Registrador(o);
    auto& sim = *simulador;
    Ini ini = IniBase();
    ini["Codificacion Frecuencias De Muestreo"]["FM_0"] = std::to_string(caso.fm);
    Crear(ini);
    ASSERT_TRUE(Esperar([&] { return !mensajes_.empty(); }));
    EXPECT_EQ(mensajes_[0].texto,
              "No se puede graficar la frecuencia de muestreo del grabador: " + std::to_string(caso.fm) + " Hz");
    EXPECT_EQ(mensajes_[0].titulo, "Advertencia");
    EXPECT_FALSE(mensajes_[0].durantePoll);
    Correr(400);
    EXPECT_EQ(mensajes_.size(), 1u);
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kEsperandoParametros);
    EXPECT_TRUE(MuestrasDelHolder().empty());
    EXPECT_NE(form_->DataHolterONLINEmonitoreo().FrecuenciaDeMuestreo(), caso.fm);
    if (caso.esperaVencida) {
        ASSERT_TRUE(EsperarEstado(TFormCaptura::kBuscandoPuerto));
        EXPECT_EQ(form_->TextoPanelEstado(2), "Respuesta incorrecta del grabador");
        ASSERT_TRUE(EsperarEstado(TFormCaptura::kEsperandoParametros));
        EXPECT_TRUE(form_->isVisible());
        EXPECT_EQ(form_->TextoPanelEstado(2), "Respuesta incorrecta del grabador");
        EXPECT_EQ(tray_.hint, "Estado :Esperando Parámetros - Respuesta incorrecta del grabador");
        Correr(200);
        EXPECT_EQ(mensajes_.size(), 1u) << "told again, or a no-data warning";
        EXPECT_TRUE(tray_.globos.empty());
    }
    sim.SetParameter(0x61);  // rate code 1: 300 Hz
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kAdquiriendo));
    EXPECT_EQ(form_->DataHolterONLINEmonitoreo().FrecuenciaDeMuestreo(), 300);
    EXPECT_EQ(form_->TextoPanelEstado(2), "");
    ASSERT_TRUE(Esperar([&] { return MuestrasDelHolder().size() >= 50; }));
    EXPECT_TRUE(SonTramoDe(MuestrasDelHolder(), sim.SentSamples()));
}

INSTANTIATE_TEST_SUITE_P(Frecuencias, FrecuenciaDeTablaFueraDeRango,
                         ::testing::Values(CasoTablaFueraDeRango{10, true}, CasoTablaFueraDeRango{2001, false},
                                           CasoTablaFueraDeRango{-256, false},
                                           CasoTablaFueraDeRango{70000, false}),
                         [](const auto& info) {
                             return "FM_" + std::string(info.param.fm < 0 ? "menos" : "") +
                                    std::to_string(std::abs(info.param.fm));
                         });

// A configuration answer one byte short, every time: once the wait for
// parameters is over, the status says the recorder's answer is wrong and
// the search goes on; the recorder found again is asked again (the status
// still says so in the window that comes back), and once it answers whole
// it is acquired.
TEST_F(Captura, AConfigurationAnswerOneByteShortIsToldAndTheSearchGoesOn) {
    auto simulador = Registrador(SegundaGeneracion());
    auto& sim = *simulador;
    sim.SetCommandReply(0x02, Reply::Short);
    Crear();
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kEsperandoParametros));
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kBuscandoPuerto));
    const auto codigos = sim.CommandCodes();
    EXPECT_GE(std::count(codigos.begin(), codigos.end(), std::uint8_t{0x02}), 2) << "asked again on every poll";
    EXPECT_EQ(form_->TextoPanelEstado(2), "Respuesta incorrecta del grabador");
    EXPECT_EQ(tray_.hint, "Estado :Buscando Puerto - Respuesta incorrecta del grabador");
    EXPECT_TRUE(mensajes_.empty());
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kEsperandoParametros));
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(form_->TextoPanelEstado(2), "Respuesta incorrecta del grabador");
    EXPECT_EQ(tray_.hint, "Estado :Esperando Parámetros - Respuesta incorrecta del grabador");
    sim.SetCommandReply(0x02, Reply::Normal);
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kAdquiriendo));
    EXPECT_EQ(form_->TextoPanelEstado(2), "");
    EXPECT_EQ(tray_.hint, "Estado :Adquiriendo");
}

TEST_F(Captura, MinimizarHidesTheWindowAndTheNextSearchBringsItBack) {
    auto simulador = Registrador();
    ASSERT_TRUE(CrearAdquiriendo());
    QTest::mouseClick(form_->btnMinimizar(), Qt::LeftButton);
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kBuscandoPuerto);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_FALSE(form_->DataHolterONLINEmonitoreo().ONLINE());
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kAdquiriendo));
    EXPECT_TRUE(form_->isVisible());
}

TEST_F(Captura, StatusLabelsFollowTheStatusWordAndShiftF11ShowsThem) {
    auto simulador = Registrador(SegundaGeneracion());
    auto& sim = *simulador;
    ASSERT_TRUE(CrearAdquiriendo());
    EXPECT_TRUE(form_->GBHSMonitoreo2()->isHidden());
    Tecla(Qt::Key_F11, Qt::ShiftModifier);
    EXPECT_FALSE(form_->GBHSMonitoreo2()->isHidden());
    EXPECT_FALSE(form_->CBCheckRXQueueInvertido()->isHidden());

    struct Caso {
        std::uint16_t palabra;
        std::array<bool, 6> visibles;  // event, low battery, low supply, bad sector, oscillator, no card
    };
    const Caso casos[] = {
        {0x0020, {false, false, false, false, false, false}},
        {0x0000, {false, false, false, false, false, true}},
        {0x0021, {true, false, false, false, false, false}},
        {0x003E, {false, true, true, true, true, false}},
        {0xFFDF, {true, true, true, true, true, true}},
    };
    for (const Caso& caso : casos) {
        sim.SetStatusWord(caso.palabra);
        // Every frame made from here on carries the new word; the labels show
        // the word of the newest frame read, so they are judged once the
        // newest sample in the holder is one of those frames (a loaded
        // machine may read them late, so no fixed wait will do).
        const std::size_t primeraConPalabra = sim.SentSamples().size();
        ASSERT_TRUE(Esperar(
            [&] {
                const auto recibidas = MuestrasDelHolder();
                if (recibidas.empty()) return false;
                const auto enviadas = sim.SentSamples();
                const auto it = std::find(enviadas.begin(), enviadas.end(), recibidas.back());
                return it != enviadas.end() && static_cast<std::size_t>(it - enviadas.begin()) >= primeraConPalabra;
            },
            30000));
        for (int bit = 0; bit < 6; ++bit) {
            EXPECT_EQ(!form_->EtiquetaEstado(bit)->isHidden(), caso.visibles[bit])
                << "word 0x" << std::hex << caso.palabra << " label " << bit;
        }
    }
    Tecla(Qt::Key_F11, Qt::ShiftModifier);
    EXPECT_TRUE(form_->GBHSMonitoreo2()->isHidden());
    EXPECT_TRUE(form_->CBCheckRXQueueInvertido()->isHidden());
}

TEST_F(Captura, SpacePausesAndResumesWithoutDrawingTheBacklog) {
    auto simulador = Registrador();
    auto& sim = *simulador;
    ASSERT_TRUE(CrearAdquiriendo());
    ASSERT_TRUE(Esperar([&] { return MuestrasDelHolder().size() >= 50; }));
    Tecla(Qt::Key_Space);
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kPausa);
    EXPECT_FALSE(form_->DataHolterONLINEmonitoreo().ONLINE());
    EXPECT_FALSE(form_->TimerRXChar().Enabled());
    // The recorder goes on streaming while paused.
    Correr(300);
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kPausa);
    const std::size_t enviadasAlReanudar = sim.SentSamples().size();
    Tecla(Qt::Key_Space);
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kAdquiriendo);
    EXPECT_TRUE(form_->DataHolterONLINEmonitoreo().ONLINE());
    // The chart starts again from an empty holder.
    EXPECT_TRUE(MuestrasDelHolder().empty());
    ASSERT_TRUE(Esperar([&] { return MuestrasDelHolder().size() >= 20; }));
    const auto recibidas = MuestrasDelHolder();
    const auto enviadas = sim.SentSamples();
    ASSERT_TRUE(SonTramoDe(recibidas, enviadas));
    const auto primera = static_cast<std::size_t>(std::find(enviadas.begin(), enviadas.end(), recibidas.front()) -
                                                  enviadas.begin());
    // Nothing from the pause: at most a frame or two that were on the way.
    EXPECT_GE(primera + 3, enviadasAlReanudar);
}

TEST_F(Captura, SilenceReturnsToSearchingWithTheWarningAndStreamingStartsAgain) {
    auto simulador = Registrador();
    auto& sim = *simulador;
    ASSERT_TRUE(CrearAdquiriendo());
    sim.SetSilent(true);
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kBuscandoPuerto));
    EXPECT_FALSE(form_->DataHolterONLINEmonitoreo().ONLINE());
    EXPECT_FALSE(form_->isVisible());
    // No tray messages here: the first generation's warning is the dialog,
    // opened from the event loop once no poll is waiting.
    ASSERT_TRUE(Esperar([&] { return !mensajes_.empty() && mensajes_.back().titulo == "MONITOREO"; }));
    EXPECT_NE(mensajes_.back().texto.find("NO SE RECIBEN DATOS"), std::string::npos);
    EXPECT_FALSE(mensajes_.back().durantePoll);
    sim.SetSilent(false);
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kAdquiriendo));
    ASSERT_TRUE(Esperar([&] { return MuestrasDelHolder().size() >= 50; }));
    EXPECT_TRUE(SonTramoDe(MuestrasDelHolder(), sim.SentSamples()));
}

TEST_F(Captura, NoDataWarningUsesTheBalloonWhenTheTrayShowsMessages) {
    tray_.mensajes = true;
    auto simulador = Registrador();
    auto& sim = *simulador;
    ASSERT_TRUE(CrearAdquiriendo());
    sim.SetSilent(true);
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kBuscandoPuerto));
    ASSERT_FALSE(tray_.globos.empty());
    EXPECT_EQ(tray_.globos.back().titulo, "NO SE RECIBEN DATOS");
    EXPECT_EQ(tray_.globos.back().segundos, 10);
    EXPECT_NE(tray_.globos.back().texto.find('\n'), std::string::npos) << tray_.globos.back().texto;
    EXPECT_EQ(tray_.globos.back().texto.find('\r'), std::string::npos) << tray_.globos.back().texto;
    EXPECT_TRUE(std::none_of(mensajes_.begin(), mensajes_.end(),
                             [](const Mensaje& m) { return m.titulo == "MONITOREO"; }));
}

TEST_F(Captura, AnOpenNoDataDialogNeverHoldsAcquisitionAndIsNeverOpenedTwice) {
    // No tray messages: the warning is the dialog, and the user leaves it
    // open while the recorder comes back, streams, and is unplugged again.
    auto simulador = Registrador();
    auto& sim = *simulador;
    int abiertos = 0;
    int maxAbiertos = 0;
    int advertencias = 0;
    bool escenarioCompleto = false;
    std::function<void()> mientrasAbierto = [&] {
        EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kBuscandoPuerto);
        sim.SetSilent(false);
        ASSERT_TRUE(EsperarEstado(TFormCaptura::kAdquiriendo));
        ASSERT_TRUE(Esperar([&] { return MuestrasDelHolder().size() >= 50; }));
        for (int ciclo = 0; ciclo < 3; ++ciclo) {
            // Each unplug of a first-generation recorder asks for the warning again.
            sim.Unplug();
            QuitarUSB(sim.DevPath());
            ASSERT_TRUE(EsperarEstado(TFormCaptura::kBuscandoPuerto)) << "cycle " << ciclo;
            Correr(100);
            sim.Replug();
            PonerUSB(sim.DevPath());
            ASSERT_TRUE(EsperarEstado(TFormCaptura::kAdquiriendo)) << "cycle " << ciclo;
        }
        escenarioCompleto = true;
    };
    // A dialog runs its own event loop until the user closes it.
    mirevo_msg::ScopedHandler dialogo([&](mirevo_msg::Origin, const std::string&, const std::string& titulo,
                                          unsigned) {
        if (titulo == "MONITOREO") {
            ++advertencias;
            ++abiertos;
            maxAbiertos = std::max(maxAbiertos, abiertos);
            if (auto escenario = std::exchange(mientrasAbierto, nullptr)) {
                escenario();
            }
            --abiertos;
        }
        return mirevo_msg::IDOK;
    });
    ASSERT_TRUE(CrearAdquiriendo());
    sim.SetSilent(true);
    ASSERT_TRUE(Esperar([&] { return escenarioCompleto; }, 30000));
    EXPECT_EQ(maxAbiertos, 1);
    EXPECT_EQ(advertencias, 1);
    // Once closed, the next silence warns again.
    sim.SetSilent(true);
    ASSERT_TRUE(Esperar([&] { return advertencias == 2; }));
    EXPECT_EQ(maxAbiertos, 1);
}

// A dialog of the program run as the program runs it (for the no-data
// dialog: no tray messages). The scenario runs inside the dialog's own loop,
// as the user's events would, with the dialog it found among the top-level
// windows; a dialog that the scenario left open is closed after it, so that
// a failure never hangs. Other messages are answered at once.
class DialogoDelPrograma {
public:
    using Escenario = std::function<void(QPointer<vcl::ModalForm>& dialogo)>;
    // The dialog with this title whose text starts with `inicio`.
    DialogoDelPrograma(std::string titulo, std::string inicio, Escenario escenario)
        : titulo_(std::move(titulo)),
          inicio_(std::move(inicio)),
          escenario_(std::move(escenario)),
          hook_([this](mirevo_msg::Origin, const std::string& texto, const std::string& titulo, unsigned flags) {
              if (titulo != titulo_ || texto.rfind(inicio_, 0) != 0) {
                  return mirevo_msg::IDOK;
              }
              QTimer::singleShot(0, [this] { Ejecutar(); });
              const int respuesta = MostrarMensaje(texto, titulo, flags);
              respondido_ = true;
              return respuesta;
          }) {}
    // The scenario ran and the dialog's call returned.
    bool Terminado() const { return completo_ && respondido_; }

private:
    void Ejecutar() {
        auto escenario = std::exchange(escenario_, nullptr);
        if (!escenario) {
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* f = dynamic_cast<vcl::ModalForm*>(w); f != nullptr && f->isVisible()) {
                dialogo_ = f;
            }
        }
        escenario(dialogo_);
        if (dialogo_ != nullptr && dialogo_->isVisible()) {
            dialogo_->close();
        }
        completo_ = true;
    }

    std::string titulo_;
    std::string inicio_;
    Escenario escenario_;
    QPointer<vcl::ModalForm> dialogo_;
    bool completo_ = false;
    bool respondido_ = false;
    mirevo_msg::ScopedHandler hook_;
};

// The no-data dialog's title.
constexpr const char* kSinDatos = "MONITOREO";

// Raise order of the windows it watches (the stacking order where no window
// manager keeps one).
class OrdenDeApilado : public QObject {
public:
    std::vector<QObject*> levantadas;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ZOrderChange) {
            levantadas.push_back(watched);
        }
        return false;
    }
};

TEST_F(Captura, NoDataDialogBelongsToTheWindowStaysAboveItAndClosesWithIt) {
    auto simulador = Registrador();
    auto& sim = *simulador;
    DialogoDelPrograma dialogoSinDatos(kSinDatos, "", [&](QPointer<vcl::ModalForm>& dialogo) {
        ASSERT_NE(dialogo, nullptr);
        ASSERT_NE(dialogo->windowHandle(), nullptr);
        EXPECT_EQ(dialogo->windowHandle()->transientParent(), form_->windowHandle()) << "owned by the main window";
        // A window blocked by a modal one never hears the window system's close.
        EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);

        OrdenDeApilado orden;
        form_->installEventFilter(&orden);
        dialogo->installEventFilter(&orden);
        // The search finds the silent recorder and shows the window again.
        ASSERT_TRUE(EsperarEstado(TFormCaptura::kEsperandoParametros));
        EXPECT_TRUE(form_->isVisible());
        EXPECT_TRUE(dialogo->isVisible());
        ASSERT_FALSE(orden.levantadas.empty());
        EXPECT_EQ(orden.levantadas.back(), dialogo.data()) << "the window came back over its dialog";
        dialogo->removeEventFilter(&orden);
        form_->removeEventFilter(&orden);

        // The user closes the main window, as the window system asks for it.
        QCloseEvent cierre;
        QCoreApplication::sendEvent(form_->windowHandle(), &cierre);
        EXPECT_TRUE(Esperar([&] { return !form_->isVisible(); }, 2000));
        EXPECT_TRUE(Esperar([&] { return dialogo == nullptr || !dialogo->isVisible(); }, 2000))
            << "the dialog outlived its window";
    });
    ASSERT_TRUE(CrearAdquiriendo());
    bool ventanaCerrada = false;
    form_->OnCerrada = [&] { ventanaCerrada = true; };
    sim.SetSilent(true);
    ASSERT_TRUE(Esperar([&] { return dialogoSinDatos.Terminado(); }, 20000));
    EXPECT_TRUE(ventanaCerrada);
}

TEST_F(Captura, NoDataDialogFollowsItsWindowAndGoesWhenDataFlowAgain) {
    auto simulador = Registrador();
    auto& sim = *simulador;
    DialogoDelPrograma dialogoSinDatos(kSinDatos, "", [&](QPointer<vcl::ModalForm>& dialogo) {
        ASSERT_NE(dialogo, nullptr);
        // The monitor sent its window to the tray: the warning stays on screen.
        EXPECT_FALSE(form_->isVisible());
        EXPECT_TRUE(dialogo->isVisible());
        // The user brings the window back from the tray, then minimises and
        // restores it through the window system.
        form_->ShowWindow1()->trigger();
        ASSERT_TRUE(Esperar([&] { return form_->isVisible() && !form_->isMinimized(); }));
        form_->windowHandle()->setWindowStates(Qt::WindowMinimized);
        EXPECT_TRUE(Esperar([&] { return dialogo != nullptr && dialogo->isHidden(); }, 2000))
            << "the dialog stayed on screen without its window";
        form_->windowHandle()->setWindowStates(Qt::WindowNoState);
        EXPECT_TRUE(Esperar([&] { return dialogo != nullptr && dialogo->isVisible(); }, 2000))
            << "the dialog did not come back with its window";
        // The recorder is plugged back: once samples are drawn, it goes.
        sim.Replug();
        EXPECT_TRUE(Esperar([&] { return dialogo == nullptr || !dialogo->isVisible(); }, 10000))
            << "the dialog stayed while data flowed";
        EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kAdquiriendo);
        EXPECT_FALSE(MuestrasDelHolder().empty());
    });
    ASSERT_TRUE(CrearAdquiriendo());
    // Pulled without a removal event: the watchdog finds no bridge and warns.
    sim.Unplug();
    ASSERT_TRUE(Esperar([&] { return dialogoSinDatos.Terminado(); }, 20000));
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kAdquiriendo);
}

// The warning that a rate cannot be drawn, run as the program runs it: it
// belongs to the window that came up when the recorder was found, so it
// stays above it, blocks nothing, and goes once a rate is drawn (it would
// say something false, out of sight under the chart).
TEST_F(Captura, RateWarningStaysAboveItsWindowAndGoesOnceARateIsDrawn) {
    Options o = SegundaGeneracion();
    o.configRate = 3000;
    auto simulador = Registrador(o);
    auto& sim = *simulador;
    DialogoDelPrograma aviso("Advertencia", "No se puede graficar la frecuencia de muestreo", [&](QPointer<vcl::ModalForm>& dialogo) {
        ASSERT_NE(dialogo, nullptr);
        ASSERT_NE(dialogo->windowHandle(), nullptr);
        EXPECT_EQ(dialogo->windowHandle()->transientParent(), form_->windowHandle()) << "owned by the main window";
        EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
        EXPECT_TRUE(form_->isVisible());
        // The recorder is set to a rate that can be drawn.
        sim.SetConfig(1000, 400, 1, 2);
        ASSERT_TRUE(Esperar([&] {
            return form_->EstadoMonitoreo() == TFormCaptura::kAdquiriendo && MuestrasDelHolder().size() >= 50;
        }));
        EXPECT_TRUE(dialogo == nullptr || !dialogo->isVisible()) << "the warning stayed while drawing";
    });
    Crear();
    ASSERT_TRUE(Esperar([&] { return aviso.Terminado(); }));
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kAdquiriendo);
}

TEST_F(Captura, UnplugAndReplugInEveryStateLeakNoDescriptor) {
    auto simulador = Registrador(SegundaGeneracion());
    auto& sim = *simulador;
    Ini ini = IniBase();
    ini["Puerto"]["MSecEsperaDeDatos"] = "150";
    ASSERT_TRUE(CrearAdquiriendo(ini));
    const std::size_t abiertos = DescriptoresAbiertos();
    for (int ciclo = 0; ciclo < 50; ++ciclo) {
        // Where the unplug lands: acquiring, paused, or waiting for the
        // parameters of a recorder that does not answer.
        const int donde = ciclo % 3;
        if (donde == 1) {
            Tecla(Qt::Key_Space);
            ASSERT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kPausa);
        } else if (donde == 2) {
            sim.SetReply(Reply::Silent);
            form_->SetEstadoMonitoreo(TFormCaptura::kEsperandoParametros);
            Correr(30);
        }
        sim.Unplug();
        QuitarUSB(sim.DevPath());
        if (donde == 0) {
            // Acquiring, a removal is left to the watchdog.
            EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kAdquiriendo);
        } else {
            EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kBuscandoPuerto) << "cycle " << ciclo;
        }
        ASSERT_TRUE(EsperarEstado(TFormCaptura::kBuscandoPuerto)) << "cycle " << ciclo;
        EXPECT_FALSE(form_->isVisible());
        sim.SetReply(Reply::Normal);
        sim.Replug();
        PonerUSB(sim.DevPath());
        ASSERT_TRUE(EsperarEstado(TFormCaptura::kAdquiriendo)) << "cycle " << ciclo;
        EXPECT_TRUE(form_->isVisible());
    }
    // One descriptor of slack: the open recorder's own may come and go.
    EXPECT_LE(DescriptoresAbiertos(), abiertos + 1);
}

TEST_F(Captura, PulledDuringTheStartAndPluggedBackWithoutARemovalEventItReadsAgain) {
    // No udev daemon (a container) or a lost event: the only sign of the
    // pull is the hung-up terminal. Replies take milliseconds.
    auto simulador = Registrador(SegundaGeneracion());
    auto& sim = *simulador;
    sim.SetReplyDelay(std::chrono::milliseconds(30));
    Crear();
    // The pull lands inside the start exchange: the state query of the
    // parameters is on its way.
    bool tirado = false;
    QTimer tirador;
    tirador.setInterval(2);
    QObject::connect(&tirador, &QTimer::timeout, [&] {
        const auto codigos = sim.CommandCodes();
        if (tirado || form_->EstadoMonitoreo() != TFormCaptura::kEsperandoParametros ||
            std::count(codigos.begin(), codigos.end(), 0x15) == 0) {
            return;
        }
        tirado = true;
        sim.Unplug();
        QTimer::singleShot(400, [&] { sim.Replug(); });
    });
    tirador.start();
    ASSERT_TRUE(Esperar([&] { return tirado; }));
    tirador.stop();
    // Hang guard only: it searches, finds the recorder again and reads.
    ASSERT_TRUE(Esperar([&] { return form_->EstadoMonitoreo() == TFormCaptura::kAdquiriendo &&
                                     MuestrasDelHolder().size() >= 50; },
                        15000))
        << "state " << int(form_->EstadoMonitoreo());
    EXPECT_TRUE(SonTramoDe(MuestrasDelHolder(), sim.SentSamples()));
    // The replugged recorder went through the whole start again.
    const auto codigos = sim.CommandCodes();
    EXPECT_GE(std::count(codigos.begin(), codigos.end(), 0x03), 1);
}

// A recorder pulled while the user reads the paused chart, where no removal
// event comes (no udev daemon): nothing is read in the pause, yet the window
// goes back to searching and lets the dead device go; the chart stays as it
// was until the next recorder's data.
class PausaSinEventoDeRetiro : public Captura, public ::testing::WithParamInterface<Generation> {};

TEST_P(PausaSinEventoDeRetiro, APullWhilePausedGoesBackToSearchingAndTheReplugDrawsAgain) {
    auto simulador = Registrador(GetParam() == Generation::Second ? SegundaGeneracion() : Options{});
    auto& sim = *simulador;
    ASSERT_TRUE(CrearAdquiriendo());
    ASSERT_TRUE(Esperar([&] { return MuestrasDelHolder().size() >= 50; }));
    Tecla(Qt::Key_Space);
    ASSERT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kPausa);
    const auto pausadas = MuestrasDelHolder();
    // A recorder that stays plugged leaves the pause alone.
    Correr(1200);
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kPausa);
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(MuestrasDelHolder(), pausadas);

    sim.Unplug();
    // Within about a second; the bound is only a guard against a hang.
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kBuscandoPuerto, 10000)) << "state " << int(form_->EstadoMonitoreo());
    EXPECT_EQ(HandleSI, 0u) << "the pulled device is let go";
    EXPECT_FALSE(form_->isVisible());
    EXPECT_FALSE(form_->TimerDispositivoEnPausa().Enabled());
    Correr(300);
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kBuscandoPuerto);
    EXPECT_EQ(MuestrasDelHolder(), pausadas);

    sim.Replug();
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kAdquiriendo, 10000)) << "state " << int(form_->EstadoMonitoreo());
    EXPECT_TRUE(form_->isVisible());
    ASSERT_TRUE(Esperar([&] { return MuestrasDelHolder().size() >= 50; }));
    const auto nuevas = MuestrasDelHolder();
    EXPECT_TRUE(SonTramoDe(nuevas, sim.SentSamples()));
    EXPECT_EQ(std::find(nuevas.begin(), nuevas.end(), pausadas.back()), nuevas.end())
        << "the chart starts again from the replugged recorder's data";
}

INSTANTIATE_TEST_SUITE_P(Generaciones, PausaSinEventoDeRetiro,
                         ::testing::Values(Generation::First, Generation::Second),
                         [](const ::testing::TestParamInfo<Generation>& info) {
                             return info.param == Generation::First ? std::string("Primera") : std::string("Segunda");
                         });

// A recorder that turns into the other generation on the same line, without
// being unplugged, and streams on at another rate: its frames are noticed as
// another parameter byte is, and its parameters are read again in its new
// generation, so that what is drawn is what it sends, at its rate.
class CambioDeGeneracion : public Captura, public ::testing::WithParamInterface<Generation> {};

TEST_P(CambioDeGeneracion, IsNoticedAndTheParametersAreReadAgain) {
    const bool aSegunda = GetParam() == Generation::Second;
    Options o = aSegunda ? Options{} : SegundaGeneracion();
    o.rate = 500;
    o.parameter = 0x02;  // 500 Hz
    o.configRate = 500;
    auto simulador = Registrador(o);
    auto& sim = *simulador;
    ASSERT_TRUE(CrearAdquiriendo());
    auto& holder = form_->DataHolterONLINEmonitoreo();
    ASSERT_EQ(form_->HolterDirecto(), !aSegunda);
    ASSERT_TRUE(Esperar([&] { return MuestrasDelHolder().size() >= 100; }));

    sim.SetConfig(1000, 400, 0x1234, 0x5678);
    sim.SetRecorderState(1);
    sim.SetParameter(0x03);  // 1000 Hz
    sim.SetRate(1000);
    sim.SetGeneration(GetParam());
    ASSERT_TRUE(Esperar([&] {
        return form_->HolterDirecto() == aSegunda && form_->EstadoMonitoreo() == TFormCaptura::kAdquiriendo &&
               holder.FrecuenciaDeMuestreo() == 1000 && MuestrasDelHolder().size() >= 200;
    }));
    EXPECT_TRUE(SonTramoDe(MuestrasDelHolder(), sim.SentSamples()));
}

INSTANTIATE_TEST_SUITE_P(Generaciones, CambioDeGeneracion, ::testing::Values(Generation::First, Generation::Second),
                         [](const ::testing::TestParamInfo<Generation>& info) {
                             return info.param == Generation::Second ? std::string("FirstToSecond")
                                                                     : std::string("SecondToFirst");
                         });

TEST_F(Captura, OnlyTheRemovalOfTheRecordersOwnDeviceCounts) {
    auto simulador = Registrador();
    auto& sim = *simulador;
    const std::string propio = sim.DevPath();
    // Other devices: a memory stick, one whose name starts like the
    // recorder's, the recorder's own interface, and a change naming none.
    const std::vector<std::string> ajenos = {"/devices/pci0000:00/0000:00:14.0/usb1/1-4",
                                             propio + ".2", propio + "/1-1:1.0", ""};
    ASSERT_TRUE(CrearAdquiriendo());
    ASSERT_TRUE(Esperar([&] { return MuestrasDelHolder().size() >= 50; }));
    for (const std::string& ruta : ajenos) {
        QuitarUSB(ruta);
        EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kAdquiriendo) << ruta;
    }
    const std::size_t adquiridas = MuestrasDelHolder().size();
    ASSERT_TRUE(Esperar([&] { return MuestrasDelHolder().size() > adquiridas + 50; }));

    // A user reading the paused chart pulls a memory stick: chart and count stay.
    Tecla(Qt::Key_Space);
    ASSERT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kPausa);
    const auto pausadas = MuestrasDelHolder();
    for (const std::string& ruta : ajenos) {
        QuitarUSB(ruta);
        Correr(50);
        EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kPausa) << ruta;
        EXPECT_TRUE(form_->isVisible());
        EXPECT_EQ(MuestrasDelHolder(), pausadas) << ruta;
    }
    // The recorder's own removal, or that of the hub it hangs from, counts.
    for (const std::string& ruta : {propio, std::string("/devices/pci0000:00/0000:00:14.0/usb1")}) {
        if (form_->EstadoMonitoreo() != TFormCaptura::kPausa) {
            ASSERT_TRUE(EsperarEstado(TFormCaptura::kAdquiriendo));
            Tecla(Qt::Key_Space);
        }
        QuitarUSB(ruta);
        EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kBuscandoPuerto) << ruta;
    }
}

// A second generation's start follows its parameters in the same poll, with
// waits for the recorder in which the window's events run.
class AvisoDeFiltros : public Captura, public ::testing::WithParamInterface<Generation> {};

TEST_P(AvisoDeFiltros, FilterErrorWarningWaitsUntilThePollHasReturned) {
    auto simulador = Registrador(GetParam() == Generation::Second ? SegundaGeneracion() : Options{});
    Crear();
    // The test program has no coefficient folder beside it: every file fails.
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kAdquiriendo));
    ASSERT_TRUE(Esperar([&] {
        return std::any_of(mensajes_.begin(), mensajes_.end(),
                           [](const Mensaje& m) { return m.titulo == "Advertencia"; });
    }));
    for (const Mensaje& m : mensajes_) {
        if (m.titulo == "Advertencia") {
            EXPECT_FALSE(m.durantePoll);
            EXPECT_EQ(m.texto.rfind("No se pudieron cargar los siguientes filtros:\r\r", 0), 0u) << m.texto;
            EXPECT_NE(m.texto.find("256/50HZ.flt"), std::string::npos);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Generaciones, AvisoDeFiltros, ::testing::Values(Generation::First, Generation::Second),
                         [](const ::testing::TestParamInfo<Generation>& info) {
                             return info.param == Generation::First ? std::string("Primera") : std::string("Segunda");
                         });

TEST_F(Captura, UserLevelsAndSwitchesAreSavedAtCloseAfterARunWithoutRecorder) {
    auto simulador = Registrador();
    auto& sim = *simulador;
    sim.Unplug();
    Ini ini = IniBase();
    ini["Filtros"]["FiltarMusculo"] = "1";
    ini["Filtros"]["NivelFiltroLP"] = "2";
    ini["Filtros"]["NivelFiltroHP"] = "3";
    ini["Filtros"]["Filtar60"] = "1";
    Crear(ini);
    EXPECT_TRUE(form_->CBMusculo()->isChecked());
    EXPECT_TRUE(form_->CB60Hz()->isChecked());
    EXPECT_FALSE(form_->TBMU()->isHidden());
    EXPECT_EQ(form_->TBMU()->value(), 2);
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kBuscandoPuerto));
    form_->TBMU()->setValue(1);
    form_->close();
    const std::string texto = LeerIni();
    EXPECT_NE(texto.find("NivelFiltroLP=1"), std::string::npos) << texto;
    EXPECT_NE(texto.find("NivelFiltroHP=3"), std::string::npos) << texto;
    EXPECT_NE(texto.find("FiltarMusculo=1"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Filtar60=1"), std::string::npos) << texto;
    EXPECT_EQ(texto.find("=255"), std::string::npos) << texto;
}

TEST_F(Captura, IntervalsFromTheIniAreBounded) {
    Ini ini = IniBase();
    ini["Puerto"]["MSecPuertoCompatible"] = "0";
    ini["Puerto"]["MSecEsperaDeDatos"] = "99999999";
    Crear(ini);
    EXPECT_EQ(form_->TimerBuscaPuertoCompatible().Interval(), 50);
    EXPECT_EQ(form_->TimerEsperaDeDatos().Interval(), 60000);
    // The close saves, but the user's own values stay as written.
    form_->close();
    const std::string texto = LeerIni();
    EXPECT_NE(texto.find("MSecPuertoCompatible=0\r\n"), std::string::npos) << texto;
    EXPECT_NE(texto.find("MSecEsperaDeDatos=99999999\r\n"), std::string::npos) << texto;
}

}  // namespace
}  // namespace captura_test
