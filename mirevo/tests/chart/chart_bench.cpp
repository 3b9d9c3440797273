// The chart's costs at 1920 x 1080: one flush of 10 samples per channel at
// 1 kHz swept onto a full 120 s window, and a stop that reprocesses the
// window and redraws both views.
#include "ECGSintetico.h"
#include "chart/GraficaHolterOnLine.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace {

constexpr int kFs = 1000;
// One count is 0.005859375 mV, so 1 mV is about 170.67 counts.
constexpr double kCuentasPormV = 1.0 / 0.005859375;

struct Montaje {
    Montaje() {
        // The shipped coefficient files with mains, muscle and baseline on.
        cadena.SetCarpetaFiltros(KIT_FILTROS);
        cadena.SetFiltrar50(true);
        cadena.SetFiltrarMusculo(true);
        cadena.SetFiltrarBase(true);
        holder.SetFiltros(&cadena);
        holder.SetFrecuenciaDeMuestreo(kFs);
        holder.SetMaximoSegundos(120);
        holder.SetDatosPorFlush(10);
        grafica.resize(1920, 1080);
        grafica.SetFijaAltoEnPix(100);
        grafica.show();
        grafica.SetDataHolterONLINE(&holder);
    }
    // Feeds 12000 blocks of 10 samples, 120 s at 1 kHz, which is the holder's maximum.
    void Llenar() {
        holder.SetONLINE(true);
        for (std::int64_t s = 0; s < 120 * kFs; s += 10) {
            holder.AgregarDatos(Bloque(), 0);
        }
    }
    // Advancing the sample index by 10 continues the signal from block to block; the returned
    // reference is overwritten by the next call.
    const TArrayOfTArrayOfSmallint& Bloque() {
        bloque = prueba::BloqueECG(muestra, 10, kFs, kCuentasPormV);
        muestra += 10;
        return bloque;
    }
    // Members are destroyed in reverse order: the chart goes before the holder it reads, and the
    // holder before its filter chain.
    THolterFiltros cadena;
    TDataHolterONLINE holder;
    TGraficaHolterOnLine grafica;
    TArrayOfTArrayOfSmallint bloque;
    std::int64_t muestra = 0;
};

// Filling happens before the timed loop, so the first measured flush already meets a full window.
void BM_FlushConBarrido(benchmark::State& state) {
    Montaje m;
    m.Llenar();
    for (auto _ : state) {
        m.holder.AgregarDatos(m.Bloque(), 0);
    }
    // Records whether the coefficient files were loaded, since timings with and without filters
    // are not comparable.
    state.counters["filtros"] = m.cadena.HayFiltrosCargados() ? 1 : 0;
}
BENCHMARK(BM_FlushConBarrido)->Unit(benchmark::kMicrosecond);

void BM_PararReprocesarYRedibujar(benchmark::State& state) {
    Montaje m;
    // Stopping ends the online state, so each pass must go online and refill; the pause keeps
    // those 12000 flushes out of the timing.
    for (auto _ : state) {
        state.PauseTiming();
        m.Llenar();
        state.ResumeTiming();
        m.holder.SetONLINE(false);
    }
    state.counters["filtros"] = m.cadena.HayFiltrosCargados() ? 1 : 0;
}
// The count is fixed because the library would otherwise repeat until enough timed work
// accumulates, with a long untimed refill each time.
BENCHMARK(BM_PararReprocesarYRedibujar)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt reads the platform variable here, so it is set beforehand, without replacing an existing
    // value; the benchmarks' widgets need this object alive.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
