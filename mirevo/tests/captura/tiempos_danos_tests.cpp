// The monitor's waits and the line's damage, end to end: the real window
// against the recorder simulator when answers come late, get lost or never
// come, when events land inside a wait, and when the line loses, adds or
// overwrites bytes.
#include "CapturaFixture.h"
#include "SimuladorCaptura.h"

#include "link/Unit_HandShaking.h"
#include "link/Unit_HandShakingDirecto.h"
#include "Unit_Diccionario.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace captura_test {
namespace {

// How long, in nanoseconds, a thread of this process has waited for a
// processor while ready to run (0 where the kernel keeps no such count).
std::int64_t EsperaPorProcesadorNs(pid_t hilo) {
    std::ifstream schedstat("/proc/self/task/" + std::to_string(hilo) + "/schedstat");
    std::int64_t enProcesador = 0;
    std::int64_t enCola = 0;
    if (!(schedstat >> enProcesador >> enCola)) return 0;
    return enCola;
}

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
    // The start's answer by its code: on a busy machine the search may ask
    // for the recorder's presence more than once, and a count of answers
    // would then give the start's fate to another command.
    sim.SetCommandReply(0x03, GetParam().inicio);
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
    // The start was asked once, and nothing more was asked of a recorder
    // that had started: a further command would end or interleave its stream.
    const auto codigos = sim.CommandCodes();
    ASSERT_GE(codigos.size(), 2u);
    EXPECT_EQ(std::count(codigos.begin(), codigos.end(), std::uint8_t{0x03}), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(codigos.end() - 2, codigos.end()), (std::vector<std::uint8_t>{0x15, 0x03}))
        << "asked after the start";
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

}  // namespace
}  // namespace captura_test
