// A long run of the monitor's window against the recorder simulator at
// 1 kHz, for looking at what was sent, received and drawn as time goes by;
// not run by CTest. Every 10 s it prints the frames sent, the bytes the
// terminal refused (an overrun), the bytes waiting on the host's side, the
// samples drawn, drawn minus sent, and the longest stall of the window's
// event loop in those 10 s.
//
//   CORRIDA_SEGUNDOS=300 CORRIDA_GENERACION=2 mirevo_corrida_larga
#include "CapturaFixture.h"

#include "RecorderSimulator.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace captura_test {
namespace {

int Entorno(const char* nombre, int porDefecto) {
    const char* valor = std::getenv(nombre);
    return valor != nullptr && *valor != '\0' ? std::atoi(valor) : porDefecto;
}

using CorridaLarga = Captura;

TEST_F(CorridaLarga, EnviadasRecibidasYDibujadas) {
    const int segundos = Entorno("CORRIDA_SEGUNDOS", 300);
    const bool segunda = Entorno("CORRIDA_GENERACION", 2) == 2;
    recorder_sim::Options o;
    o.generation = segunda ? recorder_sim::Generation::Second : recorder_sim::Generation::First;
    o.initialState = 1;
    o.rate = 1000;
    o.parameter = 0x03;  // 1000 Hz
    o.configRate = 1000;
    recorder_sim::RecorderSimulator sim(o);
    sim.SetSampleSource(recorder_sim::UniqueSample);
    // The monitor's own defaults for the window kept and the data wait.
    Ini ini = IniBase();
    ini["DataHolter"]["MaximoSegundos"] = "120";
    ini["DataHolter"]["DatosPorFlush"] = "50";
    ini["Puerto"]["MSecEsperaDeDatos"] = "1000";
    ASSERT_TRUE(CrearAdquiriendo(ini));
    const std::size_t largo = segunda ? 16 : 9;

    auto& holder = form_->DataHolterONLINEmonitoreo();
    const auto dibujadas = [&] {
        const auto& pendientes = holder.DatosPendientes();
        return holder.MuestrasONLINE() + (pendientes.empty() ? 0 : static_cast<std::int64_t>(pendientes[0].size()));
    };
    // The longest gap between two ticks of a 10 ms timer: how long the
    // window's thread did not get to its events.
    QElapsedTimer reloj;
    reloj.start();
    qint64 ultimo = reloj.elapsed();
    qint64 pausa = 0;
    QTimer latido;
    latido.setInterval(10);
    QObject::connect(&latido, &QTimer::timeout, [&] {
        const qint64 ahora = reloj.elapsed();
        pausa = std::max(pausa, ahora - ultimo);
        ultimo = ahora;
    });
    latido.start();

    std::printf("%6s %9s %9s %7s %9s %8s %9s %6s\n", "s", "sent", "refused", "queued", "drawn", "diff", "state",
                "stall");
    for (int t = 10; t <= segundos; t += 10) {
        Correr(10000);
        const std::uint64_t enviadas = sim.FramesSent();
        const std::int64_t d = dibujadas();
        std::printf("%6d %9llu %9llu %7zu %9lld %+8lld %9d %6lld\n", t, static_cast<unsigned long long>(enviadas),
                    static_cast<unsigned long long>(sim.DroppedBytes() / largo), sim.HostQueued(),
                    static_cast<long long>(d), static_cast<long long>(d) - static_cast<long long>(enviadas),
                    static_cast<int>(form_->EstadoMonitoreo()), static_cast<long long>(pausa));
        std::fflush(stdout);
        pausa = 0;
    }
}

}  // namespace
}  // namespace captura_test
