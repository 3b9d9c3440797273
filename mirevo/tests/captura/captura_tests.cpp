// The monitor end to end: the real window against the recorder simulator on a
// pseudo-terminal, with a fake tray and recorded message dialogs.
#include "CapturaFixture.h"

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
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <utility>

#include <unistd.h>

namespace captura_test {
namespace {

using recorder_sim::Generation;
using recorder_sim::Options;
using recorder_sim::RecorderSimulator;
using recorder_sim::Reply;
using recorder_sim::Samples;

// A recorder whose samples can be told apart (the simulator's default ramps
// repeat every 60).
std::unique_ptr<RecorderSimulator> Registrador(Options o = {}) {
    auto sim = std::make_unique<RecorderSimulator>(std::move(o));
    sim->SetSampleSource(recorder_sim::UniqueSample);
    return sim;
}

// The answer wait of second-generation commands for one test. The simulator
// answers from a thread of a machine that may be busy: where a test counts
// the commands sent, a reply written late only because that thread was not
// scheduled would be a time-out the test never asked for, so such tests
// give the wait room; replies meant to miss it are timed against it.
class EsperaDeRespuesta {
public:
    explicit EsperaDeRespuesta(std::uint32_t ms) { TimeOutComandoDirectoMs = ms; }
    ~EsperaDeRespuesta() { TimeOutComandoDirectoMs = kTimeOutComandoMs; }
    EsperaDeRespuesta(const EsperaDeRespuesta&) = delete;
    EsperaDeRespuesta& operator=(const EsperaDeRespuesta&) = delete;
};

constexpr std::uint32_t kEsperaHolgadaMs = 1000;

// A second-generation recorder, the way the tests find it: in state 1.
Options SegundaGeneracion() {
    Options o;
    o.generation = Generation::Second;
    o.initialState = 1;
    return o;
}

// The samples that reached the holder are a run of those the recorder sent,
// in order and unchanged (the stream starts before acquisition does).
::testing::AssertionResult SonTramoDe(const std::vector<Samples>& recibidas, const std::vector<Samples>& enviadas) {
    if (recibidas.empty()) {
        return ::testing::AssertionFailure() << "no samples reached the holder";
    }
    const auto inicio = std::find(enviadas.begin(), enviadas.end(), recibidas.front());
    if (inicio == enviadas.end()) {
        return ::testing::AssertionFailure() << "first sample never sent";
    }
    const auto desde = static_cast<std::size_t>(inicio - enviadas.begin());
    if (desde + recibidas.size() > enviadas.size()) {
        return ::testing::AssertionFailure() << "more samples received than sent";
    }
    for (std::size_t i = 0; i < recibidas.size(); ++i) {
        if (recibidas[i] != enviadas[desde + i]) {
            return ::testing::AssertionFailure() << "sample " << i << " differs from sent sample " << desde + i;
        }
    }
    return ::testing::AssertionSuccess();
}

// How long, in nanoseconds, a thread of this process has waited for a
// processor while ready to run (0 where the kernel keeps no such count).
std::int64_t EsperaPorProcesadorNs(pid_t hilo) {
    std::ifstream schedstat("/proc/self/task/" + std::to_string(hilo) + "/schedstat");
    std::int64_t enProcesador = 0;
    std::int64_t enCola = 0;
    if (!(schedstat >> enProcesador >> enCola)) return 0;
    return enCola;
}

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

TEST_F(Captura, LostFramesShowTheLossLabelUntilAcquisitionRestarts) {
    auto simulador = Registrador();
    auto& sim = *simulador;
    ASSERT_TRUE(CrearAdquiriendo());
    ASSERT_TRUE(Esperar([&] { return MuestrasDelHolder().size() >= 20; }));
    EXPECT_TRUE(form_->LabelPierdeDAtos()->isHidden());
    sim.CorruptNextFrames(3);
    ASSERT_TRUE(Esperar([&] { return !form_->LabelPierdeDAtos()->isHidden(); }));
    // Pausing and resuming restarts acquisition, which hides it.
    Tecla(Qt::Key_Space);
    Tecla(Qt::Key_Space);
    EXPECT_TRUE(form_->LabelPierdeDAtos()->isHidden());
}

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

// A first-generation recorder plugged in but silent: the window waits for
// its parameters (each wait for the parameter frame lasts TimeOutInPAck, by
// default 1000 ms), and events posted to it from another thread every 20 ms are
// handled promptly all the while. The bound is far below one such wait; it
// is taken on the time the window's thread was not kept waiting for a
// processor, so a busy machine does not decide it while a wait that blocks
// the thread counts in full.
TEST_F(Captura, ASilentFirstGenerationRecorderNeverHoldsTheWindowsEvents) {
    Options o;
    o.streamOnPlug = false;
    auto simulador = Registrador(o);
    auto& sim = *simulador;
    Ini ini = IniBase();
    ini["Puerto"]["TimeOutInPAck"] = "1000";
    Crear(ini);
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kEsperandoParametros));
    // The window's first showing and painting is not what is measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    Correr(200);
    QElapsedTimer reloj;
    reloj.start();
    struct Latencia {
        qint64 puesto;     // posted at (ms)
        qint64 total;      // handled after (ms)
        qint64 sinEspera;  // of which the thread was not waiting for a processor (ms)
    };
    std::vector<Latencia> latencias;
    const pid_t hiloVentana = ::gettid();
    std::atomic<bool> fin{false};
    std::atomic<std::size_t> puestos{0};
    std::thread emisor([&] {
        while (!fin) {
            const std::int64_t cola = EsperaPorProcesadorNs(hiloVentana);
            const qint64 puesto = reloj.nsecsElapsed();
            QMetaObject::invokeMethod(
                form_.get(),
                [&, puesto, cola] {
                    const qint64 total = reloj.nsecsElapsed() - puesto;
                    const std::int64_t esperado = EsperaPorProcesadorNs(hiloVentana) - cola;
                    latencias.push_back({puesto / 1000000, total / 1000000, (total - esperado) / 1000000});
                },
                Qt::QueuedConnection);
            ++puestos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // More than two waits for the parameter frame.
    Correr(2500);
    fin = true;
    emisor.join();
    ASSERT_TRUE(Esperar([&] { return latencias.size() == puestos; }));
    ASSERT_GE(latencias.size(), 20u);
    std::string lentos;
    for (const Latencia& l : latencias) {
        if (l.sinEspera >= 300) {
            lentos += " " + std::to_string(l.sinEspera) + " ms (" + std::to_string(l.total) + " ms in all) at " +
                      std::to_string(l.puesto) + " ms;";
        }
    }
    EXPECT_TRUE(lentos.empty()) << latencias.size() << " events, slow:" << lentos;
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kEsperandoParametros);
    // The wait still ends with the recorder's first frame.
    sim.StartStream();
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kAdquiriendo));
    ASSERT_TRUE(Esperar([&] { return MuestrasDelHolder().size() >= 50; }));
    EXPECT_TRUE(SonTramoDe(MuestrasDelHolder(), sim.SentSamples()));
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

struct CasoInicioPerdido {
    const char* nombre;
    Reply respuesta;
};

class InicioPerdido : public Captura, public ::testing::WithParamInterface<CasoInicioPerdido> {};

TEST_P(InicioPerdido, TheStartIsSentAgainOnTheNextTicks) {
    auto simulador = Registrador(SegundaGeneracion());
    auto& sim = *simulador;
    const EsperaDeRespuesta espera(kEsperaHolgadaMs);
    // Late is after the answer wait.
    sim.SetLateDelay(std::chrono::milliseconds(kEsperaHolgadaMs + 500));
    // Presence, monitoring mode, state, configuration and state are answered;
    // the start's answer is lost.
    for (int i = 0; i < 5; ++i) {
        sim.QueueReply(Reply::Normal);
    }
    sim.QueueReply(GetParam().respuesta);
    ASSERT_TRUE(CrearAdquiriendo());
    const auto codigos = sim.CommandCodes();
    EXPECT_EQ(codigos, (std::vector<std::uint8_t>{0x00, 0x01, 0x15, 0x02, 0x15, 0x03, 0x15, 0x03}));
    ASSERT_TRUE(Esperar([&] { return MuestrasDelHolder().size() >= 100; }));
    EXPECT_EQ(form_->TextoPanelEstado(1), "Adquiriendo");
}

INSTANTIATE_TEST_SUITE_P(Respuestas, InicioPerdido,
                         ::testing::Values(CasoInicioPerdido{"late", Reply::Late},
                                           CasoInicioPerdido{"silent", Reply::Silent},
                                           CasoInicioPerdido{"badcheck", Reply::BadCheck}),
                         [](const auto& info) { return std::string(info.param.nombre); });

struct CasoInicioPerdidoConDemora {
    const char* nombre;
    int demoraMs;             // the recorder's reaction time to every command
    bool transmiteEntreComandos;  // it goes on streaming while it answers
    Reply inicio = Reply::Lost;   // the start's answer: lost, or just after the wait
};

void PrintTo(const CasoInicioPerdidoConDemora& c, std::ostream* os) { *os << c.nombre; }

class InicioPerdidoConDemora : public Captura, public ::testing::WithParamInterface<CasoInicioPerdidoConDemora> {};

// A recorder that answers every command some milliseconds late takes the
// start but its answer is lost, or comes just after the wait with the stream
// right behind it: the monitor must take that stream for the start it asked
// for, whatever the reaction time within the answer wait, and a late answer
// in front of the stream is no sample (its data bytes read as zeros). The
// late answer leaves as the monitor gives up on it, and the monitor goes on
// only once the answer and the first frames behind it are there, however the
// start's exchange ended (given up on, or a frame of the stream read as its
// answer): on a busy machine they could otherwise reach it only after its
// next poll had sent the start again.
TEST_P(InicioPerdidoConDemora, AStreamingRecorderIsTakenAsStarted) {
    Options o = SegundaGeneracion();
    o.rate = 1000;
    o.configRate = 1000;
    auto simulador = Registrador(o);
    auto& sim = *simulador;
    const EsperaDeRespuesta espera(kEsperaHolgadaMs);
    sim.SetReplyDelay(std::chrono::milliseconds(GetParam().demoraMs));
    sim.SetStreamThroughCommands(GetParam().transmiteEntreComandos);
    // Held back until released.
    sim.SetLateDelay(std::chrono::hours(1));
    for (int i = 0; i < 5; ++i) {
        sim.QueueReply(Reply::Normal);
    }
    sim.QueueReply(GetParam().inicio);
    const std::string escribiendoInicio = Diccionario.TxtEscribiendo() + ": 0x5B,0x03,";
    const std::string leyendo = Diccionario.TxtLeyendo() + ": ";
    bool inicioEscrito = false;
    const TSalidaLogSI previa = EstablecerSalidaLogSI([&](SalidaLogSI, const std::string& texto) {
        if (texto.rfind(escribiendoInicio, 0) == 0) {
            inicioEscrito = true;
        } else if (inicioEscrito && texto.rfind(leyendo, 0) != 0) {
            // The start's verdict, whatever it is.
            inicioEscrito = false;
            sim.ReleaseLateReplies();
            // The answer and two frames, or three frames: enough to tell a
            // stream.
            EXPECT_TRUE(sim.WaitHostQueued(3 * 16, std::chrono::seconds(60)));
        }
    });
    struct Restaurar {
        TSalidaLogSI previa;
        ~Restaurar() { EstablecerSalidaLogSI(std::move(previa)); }
    } restaurar{previa};
    ASSERT_TRUE(CrearAdquiriendo(IniSinSilencios()));
    ASSERT_TRUE(Esperar([&] { return MuestrasDelHolder().size() >= 300; }));
    EXPECT_EQ(form_->TextoPanelEstado(1), "Adquiriendo");
    EXPECT_TRUE(form_->LabelPierdeDAtos()->isHidden());
    // Nothing more was asked of a recorder that had started: a further
    // command would end or interleave its stream.
    EXPECT_EQ(sim.CommandCodes(), (std::vector<std::uint8_t>{0x00, 0x01, 0x15, 0x02, 0x15, 0x03}));
    EXPECT_TRUE(SonTramoDe(MuestrasDelHolder(), sim.SentSamples()));
}

INSTANTIATE_TEST_SUITE_P(
    Demoras, InicioPerdidoConDemora,
    ::testing::Values(CasoInicioPerdidoConDemora{"ms5", 5, false}, CasoInicioPerdidoConDemora{"ms20", 20, false},
                      CasoInicioPerdidoConDemora{"ms150", 150, false},
                      CasoInicioPerdidoConDemora{"ms5_streams_on", 5, true},
                      CasoInicioPerdidoConDemora{"ms20_streams_on", 20, true},
                      CasoInicioPerdidoConDemora{"ms150_streams_on", 150, true},
                      CasoInicioPerdidoConDemora{"answer_after_the_wait", 0, false, Reply::Late},
                      CasoInicioPerdidoConDemora{"answer_after_the_wait_streams_on", 0, true, Reply::Late}),
    [](const auto& info) { return std::string(info.param.nombre); });

// The real answer wait, 200 ms, against a recorder that answers every
// command 170 ms after it arrived, but not its first presence command nor
// its first four state queries. The test does not assume how long the
// machine makes either side wait (a busy one delays the answers on their
// way through the terminal, and now and then holds the monitor well past a
// deadline); it holds to the wait what load cannot change: a command is
// given up on only once 200 ms have passed since it was written (no answer
// is lost to a shorter wait), the recorder is acquired on answers taken
// 170 ms or more after their commands, and of the five commands never
// answered one at the least is given up on within 30 ms of the end of its
// wait (a busy machine may hold any one longer, not every one).
TEST_F(Captura, TheRealAnswerWaitTakesAnswersNearItsEndAndWaitsNoLonger) {
    ASSERT_EQ(TimeOutComandoDirectoMs, kTimeOutComandoMs);
    const auto espera = std::chrono::milliseconds(kTimeOutComandoMs);
    const auto demora = std::chrono::milliseconds(170);
    constexpr int kEstadosSinRespuesta = 4;
    auto simulador = Registrador(SegundaGeneracion());
    auto& sim = *simulador;
    sim.SetReplyDelay(demora);
    sim.QueueReply(Reply::Silent);
    sim.SetCommandReply(0x15, Reply::Silent);

    using Reloj = std::chrono::steady_clock;
    enum class Veredicto { Ninguno, Acuse, Expiro, Otro };
    struct Intercambio {
        Reloj::time_point escrito;
        Reloj::time_point juzgado;
        std::uint8_t codigo = 0;
        Veredicto veredicto = Veredicto::Ninguno;
    };
    std::vector<Intercambio> intercambios;
    int estadosExpirados = 0;
    const std::string escribiendo = Diccionario.TxtEscribiendo() + ": 0x5B,0x";
    const std::string leyendo = Diccionario.TxtLeyendo() + ": ";
    const std::string acuse = Diccionario.TxtComprendidoACK();
    const std::string expiro = Diccionario.TxtExpiroElTiempoDeRespuesta();
    const TSalidaLogSI previa = EstablecerSalidaLogSI([&](SalidaLogSI, const std::string& texto) {
        const auto ahora = Reloj::now();
        if (texto.rfind(escribiendo, 0) == 0) {
            intercambios.push_back(
                {ahora, ahora, static_cast<std::uint8_t>(std::stoi(texto.substr(escribiendo.size(), 2), nullptr, 16))});
        } else if (!intercambios.empty() && intercambios.back().veredicto == Veredicto::Ninguno &&
                   texto.rfind(leyendo, 0) != 0) {
            // The exchange's verdict, whatever it is.
            auto& i = intercambios.back();
            i.juzgado = ahora;
            i.veredicto = texto == acuse                 ? Veredicto::Acuse
                          : texto.rfind(expiro, 0) == 0 ? Veredicto::Expiro
                                                        : Veredicto::Otro;
            if (i.codigo == 0x15 && i.veredicto == Veredicto::Expiro && ++estadosExpirados == kEstadosSinRespuesta) {
                sim.SetCommandReply(0x15, Reply::Normal);
            }
        }
    });
    struct Restaurar {
        TSalidaLogSI previa;
        ~Restaurar() { EstablecerSalidaLogSI(std::move(previa)); }
    } restaurar{previa};
    ASSERT_TRUE(CrearAdquiriendo(IniSinSilencios()));
    EstablecerSalidaLogSI(previa);

    // Every command written has reached the recorder (a busy machine may
    // hold its thread after the monitor has moved on).
    ASSERT_TRUE(sim.WaitForCommands(intercambios.size(), std::chrono::seconds(60)));
    const auto tiempos = sim.CommandTimes();
    ASSERT_EQ(tiempos.size(), intercambios.size());
    int acusesCercaDelFin = 0;
    int sinRespuesta = 0;
    // The shortest wait given up on among the commands never answered.
    auto menorEspera = Reloj::duration::max();
    bool huboRespuestaTardia = false;
    for (std::size_t n = 0; n < intercambios.size(); ++n) {
        SCOPED_TRACE("command " + std::to_string(n));
        const Intercambio& i = intercambios[n];
        const auto& t = tiempos[n];
        ASSERT_EQ(t.code, i.codigo);
        ASSERT_NE(i.veredicto, Veredicto::Ninguno);
        // Only an answer left over from a command given up on (one the
        // machine delayed past its wait) is judged otherwise.
        EXPECT_TRUE(i.veredicto != Veredicto::Otro || huboRespuestaTardia) << "judged as an answer to another command";
        if (t.answered) {
            EXPECT_GE(*t.answered - t.arrived, demora) << "answered before the recorder's delay";
        }
        if (i.veredicto == Veredicto::Expiro) {
            // The monitor's clock counts whole milliseconds.
            EXPECT_GE(i.juzgado - i.escrito, espera - std::chrono::milliseconds(1)) << "given up on within the wait";
            huboRespuestaTardia = huboRespuestaTardia || t.answered.has_value();
            if (!t.answered) {
                ++sinRespuesta;
                menorEspera = std::min(menorEspera, i.juzgado - i.escrito);
            }
        } else if (i.veredicto == Veredicto::Acuse && t.answered && *t.answered - i.escrito >= demora) {
            ++acusesCercaDelFin;
        }
    }
    EXPECT_EQ(intercambios.front().veredicto, Veredicto::Expiro) << "the unanswered presence command";
    EXPECT_EQ(sinRespuesta, 1 + kEstadosSinRespuesta);
    EXPECT_LE(menorEspera, espera + std::chrono::milliseconds(30)) << "every unanswered command waited past the wait";
    // Presence, monitoring mode, state, configuration and state at the least
    // (the start's answer may come after its wait, with the stream behind
    // it), each taken at 170 ms or later.
    EXPECT_GE(acusesCercaDelFin, 5);
    ASSERT_TRUE(Esperar([&] { return MuestrasDelHolder().size() >= 100; }));
}

TEST_F(Captura, AStartThatNeverSucceedsSettlesInPauseAfterAFewTries) {
    auto simulador = Registrador(SegundaGeneracion());
    auto& sim = *simulador;
    for (int i = 0; i < 4; ++i) {
        sim.QueueReply(Reply::Normal);
    }
    sim.SetReply(Reply::Nack, 12);
    Crear();
    ASSERT_TRUE(EsperarEstado(TFormCaptura::kPausa));
    ASSERT_TRUE(Esperar([&] { return !form_->TimerRXChar().Enabled(); }));
    const std::size_t enviados = sim.CommandCodes().size();
    Correr(400);
    EXPECT_EQ(sim.CommandCodes().size(), enviados);
    // The first attempt and three more, each stopped at its state query.
    EXPECT_EQ(enviados, 4u + 4u);
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kPausa);
    // The user's Space still resumes.
    sim.SetReply(Reply::Normal);
    Tecla(Qt::Key_Space);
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

// A first-generation recorder whose frames come to carry another parameter
// byte (its rate and scale changed, or the one read first was a frame
// shifted inside the stream): none of its frames is drawn on the old scale,
// and the parameters are read again, so that drawing goes on at the new rate.
TEST_F(Captura, FramesWithAnotherParameterByteAreReadAgain) {
    Options o;
    o.rate = 1000;
    o.parameter = 0x63;  // 1000 Hz
    auto simulador = Registrador(o);
    auto& sim = *simulador;
    ASSERT_TRUE(CrearAdquiriendo());
    auto& holder = form_->DataHolterONLINEmonitoreo();
    ASSERT_EQ(holder.FrecuenciaDeMuestreo(), 1000);
    ASSERT_TRUE(Esperar([&] { return MuestrasDelHolder().size() >= 100; }));
    sim.SetRate(500);
    sim.SetParameter(0x62);  // 500 Hz
    ASSERT_TRUE(Esperar([&] {
        return holder.FrecuenciaDeMuestreo() == 500 && form_->EstadoMonitoreo() == TFormCaptura::kAdquiriendo &&
               MuestrasDelHolder().size() >= 100;
    }));
}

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

// A lead that sits flat at a value holding the header byte, while the line
// loses or adds a few bytes every 100 ms and now and then a burst of noise
// full of header bytes overwrites the frames: acquisition never restarts, the
// chart is never cleared, and nothing is drawn that was not sent.
struct CasoPlano {
    const char* nombre;
    Generation generacion;
    std::int16_t valor;
};

class DerivacionPlana : public Captura, public ::testing::WithParamInterface<CasoPlano> {};

TEST_P(DerivacionPlana, DamageNeverClearsTheChart) {
    const CasoPlano caso = GetParam();
    const bool segunda = caso.generacion == Generation::Second;
    const std::size_t largo = segunda ? 16 : 9;
    Options o = segunda ? SegundaGeneracion() : Options{};
    o.rate = 1000;
    // 1000 Hz. A first-generation parameter byte that no channel's high byte
    // reaches in this run: where one does, frames shifted inside the stream
    // carry every byte the format fixes, and only the samples tell the steps
    // apart.
    o.parameter = 0x63;
    o.configRate = 1000;
    o.frameCounter = false;
    recorder_sim::RecorderSimulator sim(o);
    sim.SetSampleSource([&](std::uint64_t i) {
        Samples s = recorder_sim::UniqueSample(i);
        s[0] = caso.valor;
        return s;
    });
    ASSERT_TRUE(CrearAdquiriendo(IniSinSilencios()));
    auto& holder = form_->DataHolterONLINEmonitoreo();
    const auto dibujadas = [&] {
        const auto& pendientes = holder.DatosPendientes();
        return holder.MuestrasONLINE() + (pendientes.empty() ? 0 : static_cast<std::int64_t>(pendientes[0].size()));
    };
    ASSERT_TRUE(Esperar([&] { return dibujadas() >= 50; }));

    // What the window went through, looked at every few milliseconds.
    std::int64_t maxima = 0;
    std::int64_t retroceso = 0;
    bool otroEstado = false;
    QTimer vigia;
    vigia.setInterval(5);
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        const std::int64_t d = dibujadas();
        retroceso = std::max(retroceso, maxima - d);
        maxima = std::max(maxima, d);
        otroEstado = otroEstado || form_->EstadoMonitoreo() != TFormCaptura::kAdquiriendo;
    });
    vigia.start();
    QTimer linea;
    linea.setInterval(100);
    std::size_t tramos = 0;
    QObject::connect(&linea, &QTimer::timeout, [&] {
        const std::size_t n = 1 + tramos % 8;
        switch (tramos % 5) {
            case 0:
            case 1: sim.DropNextBytes(n, (tramos / 5) % largo); break;
            case 2:
            case 3: sim.InjectGarbage(n, false); break;
            default: sim.OverwriteNextBytes(160 + 37 * (tramos % 7), true, tramos % largo); break;
        }
        ++tramos;
    });
    linea.start();
    // Forty stretches of damage, then samples drawn beyond the last.
    ASSERT_TRUE(Esperar([&] { return tramos >= 40; }));
    linea.stop();
    const std::int64_t trasElDano = dibujadas() + 200;
    ASSERT_TRUE(Esperar([&] { return dibujadas() >= trasElDano; }));
    vigia.stop();

    EXPECT_FALSE(otroEstado) << "acquisition restarted";
    EXPECT_EQ(retroceso, 0) << "the chart's count went back";
    const auto enviadas = sim.SentSamples();
    const std::set<Samples> conocidas(enviadas.begin(), enviadas.end());
    const auto muestras = MuestrasDelHolder();
    const auto nuevas = std::count_if(muestras.begin(), muestras.end(), [&](const Samples& m) { return conocidas.count(m) == 0; });
    // The second generation's held bytes let no frame of damage through; the
    // first generation's check and parameter bytes may let one through where
    // a burst leaves a header (once in 65,536 for a frame of noise).
    EXPECT_LE(nuevas, segunda ? 0 : 2) << "drawn, never sent, of " << muestras.size();
}

INSTANTIATE_TEST_SUITE_P(Valores, DerivacionPlana,
                         ::testing::Values(CasoPlano{"Gen1At90", Generation::First, 90},
                                           CasoPlano{"Gen1At0x5A0A", Generation::First, 0x5A0A},
                                           CasoPlano{"Gen2At91", Generation::Second, 91}),
                         [](const ::testing::TestParamInfo<CasoPlano>& info) { return std::string(info.param.nombre); });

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

// What the line does every 100 ms.
enum class Falla {
    TramaMala,           // one frame with a wrong check byte (1 % at 1 kHz)
    TramaCorta,          // one frame loses a byte: the next header comes early
    TramaPerdida,        // one frame lost whole
    Ruido,               // a burst of noise overwrites the frames under it
    RuidoConCabeceras,   // the same with a header byte at every fifth byte
};

struct CasoEnlace {
    const char* nombre;
    Generation generacion;
    Falla falla;
    // Noise lengths, one burst after the other.
    std::vector<std::size_t> ruido;
};

class EnlaceRuidoso : public Captura, public ::testing::WithParamInterface<CasoEnlace> {};

TEST_P(EnlaceRuidoso, AsManySamplesDrawnAsSent) {
    const CasoEnlace caso = GetParam();
    Options o = caso.generacion == Generation::Second ? SegundaGeneracion() : Options{};
    o.rate = 1000;
    o.parameter = 0x03;  // 1000 Hz
    o.configRate = 1000;
    auto simulador = Registrador(o);
    auto& sim = *simulador;
    // The watchdog must not end acquisition while the last bytes are read
    // after the stream stops.
    Ini ini = IniBase();
    ini["Puerto"]["MSecEsperaDeDatos"] = "10000";
    ASSERT_TRUE(CrearAdquiriendo(ini));
    QTimer ruido;
    ruido.setInterval(100);
    long tramos = 0;
    QObject::connect(&ruido, &QTimer::timeout, [&] {
        switch (caso.falla) {
            case Falla::TramaMala: sim.CorruptNextFrames(1); break;
            case Falla::TramaCorta: sim.ShortenNextFrames(1, 1 + static_cast<std::size_t>(tramos) % 8); break;
            case Falla::TramaPerdida: sim.LoseNextFrames(1); break;
            case Falla::Ruido:
            case Falla::RuidoConCabeceras: {
                const auto n = static_cast<std::size_t>(tramos);
                sim.OverwriteNextBytes(caso.ruido[n % caso.ruido.size()], caso.falla == Falla::RuidoConCabeceras, n % 7);
                break;
            }
        }
        ++tramos;
    });
    ruido.start();
    Correr(3000);
    ruido.stop();
    // The stream runs clean a little longer, then stops; everything sent is read.
    Correr(300);
    sim.StopStream();
    ASSERT_TRUE(sim.WaitOutputDrained(std::chrono::seconds(5)));
    std::size_t leidas = 0;
    do {
        leidas = MuestrasDelHolder().size();
        Correr(200);
    } while (MuestrasDelHolder().size() != leidas);
    EXPECT_EQ(form_->EstadoMonitoreo(), TFormCaptura::kAdquiriendo);
    EXPECT_EQ(sim.DroppedBytes(), 0u);
    // A frame lost whole leaves no trace to tell.
    EXPECT_EQ(form_->LabelPierdeDAtos()->isHidden(), caso.falla == Falla::TramaPerdida);

    // From the first sample drawn that the recorder sent, to the end.
    const auto dibujadas = MuestrasDelHolder();
    const auto enviadas = sim.SentSamples();
    std::size_t primera = 0;
    auto desde = enviadas.end();
    for (; primera < dibujadas.size() && desde == enviadas.end(); ++primera) {
        desde = std::find(enviadas.begin(), enviadas.end(), dibujadas[primera]);
    }
    ASSERT_NE(desde, enviadas.end());
    const auto nDibujadas = static_cast<long>(dibujadas.size() - (primera - 1));
    const auto nEnviadas = static_cast<long>(enviadas.end() - desde);
    EXPECT_GT(nEnviadas, 2500);
    EXPECT_GE(tramos, 20);
    const long diferencia = nDibujadas - nEnviadas;
    const std::string cuenta = std::to_string(nDibujadas) + " drawn, " + std::to_string(nEnviadas) + " sent, " +
                               std::to_string(tramos) + " damaged stretches";
    // The last frame waits in the receive buffer for the next header.
    if (caso.falla == Falla::TramaPerdida) {
        // Nothing of a frame lost whole reaches the monitor to be counted.
        EXPECT_LE(diferencia, 1) << cuenta;
        EXPECT_GE(diferencia, -(tramos + 1)) << cuenta;
    } else {
        EXPECT_LE(std::abs(diferencia), 1) << cuenta;
    }
}

// Bursts as long as whole frames of either generation among them.
const std::vector<std::size_t> kRafagas = {48, 64, 135, 144, 160, 217, 288, 299, 320};

INSTANTIATE_TEST_SUITE_P(
    Fallas, EnlaceRuidoso,
    ::testing::Values(CasoEnlace{"Gen1BadCheckBytes", Generation::First, Falla::TramaMala, {}},
                      CasoEnlace{"Gen1ShortFrames", Generation::First, Falla::TramaCorta, {}},
                      CasoEnlace{"Gen1LostFrames", Generation::First, Falla::TramaPerdida, {}},
                      CasoEnlace{"Gen1Noise", Generation::First, Falla::Ruido, {37}},
                      CasoEnlace{"Gen1NoiseWithHeaders", Generation::First, Falla::RuidoConCabeceras, {37}},
                      CasoEnlace{"Gen1NoiseBursts", Generation::First, Falla::Ruido, kRafagas},
                      CasoEnlace{"Gen2BadCheckBytes", Generation::Second, Falla::TramaMala, {}},
                      CasoEnlace{"Gen2ShortFrames", Generation::Second, Falla::TramaCorta, {}},
                      CasoEnlace{"Gen2LostFrames", Generation::Second, Falla::TramaPerdida, {}},
                      CasoEnlace{"Gen2Noise", Generation::Second, Falla::Ruido, {37}},
                      CasoEnlace{"Gen2NoiseWithHeaders", Generation::Second, Falla::RuidoConCabeceras, {37}},
                      CasoEnlace{"Gen2NoiseBursts", Generation::Second, Falla::Ruido, kRafagas}),
    [](const ::testing::TestParamInfo<CasoEnlace>& info) { return std::string(info.param.nombre); });

TEST_F(Captura, EventsDuringASlowReplyNeverNestAndExitClosesAfterTheWait) {
    auto simulador = Registrador(SegundaGeneracion());
    auto& sim = *simulador;
    // Every reply comes late but within the 200 ms a command waits.
    sim.SetReply(Reply::Late);
    sim.SetLateDelay(std::chrono::milliseconds(120));
    Crear();
    bool cerrada = false;
    form_->OnCerrada = [&] { cerrada = true; };
    // Injected from a timer, so that they land inside the waits: removals,
    // space keys, and at last the exit.
    int dentro = 0;
    int anidados = 0;
    bool salir = false;
    QTimer inyector;
    inyector.setInterval(15);
    QObject::connect(&inyector, &QTimer::timeout, [&] {
        if (!form_->Ocupado()) {
            return;
        }
        ++dentro;
        // A poll or search inside another would show as a deeper level.
        anidados = std::max(anidados, form_->NivelOcupado() - 1);
        if (dentro % 7 == 0) {
            QuitarUSB(sim.DevPath());
        } else if (dentro % 3 == 0) {
            Tecla(Qt::Key_Space);
        }
        if (dentro >= 40 && !salir) {
            salir = true;
            form_->Exit1()->trigger();
            EXPECT_FALSE(cerrada) << "closed inside the wait";
            EXPECT_TRUE(form_->Ocupado());
        }
    });
    inyector.start();
    ASSERT_TRUE(Esperar([&] { return cerrada; }, 30000)) << dentro << " injections";
    inyector.stop();
    EXPECT_EQ(anidados, 0);
    EXPECT_FALSE(form_->Ocupado());
    EXPECT_FALSE(form_->TimerRXChar().Enabled());
    EXPECT_FALSE(form_->TimerBuscaPuertoCompatible().Enabled());
    EXPECT_FALSE(form_->TimerEsperaDeDatos().Enabled());
    // The configuration was written at the close.
    EXPECT_NE(LeerIni().find("MSecPuertoCompatible=50"), std::string::npos);
}

// A second generation's start follows its parameters in the same poll, with
// waits for the recorder in which the window's events run.
class AvisoDeFiltros : public Captura, public ::testing::WithParamInterface<Generation> {};

TEST_P(AvisoDeFiltros, WaitsUntilThePollHasReturned) {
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
