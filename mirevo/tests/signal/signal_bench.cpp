// Speed of the filter chain: the online chain as the live monitor runs it
// (mains + muscle + running mean, three channels, one flush at a time), and
// the zero-phase reprocessing of a full two-minute window.
#include <benchmark/benchmark.h>

#include <cmath>

#include "signal/UFiltrosECG.h"

namespace {

TArrayOfTArrayOfSmallint Senal(std::size_t canales, std::size_t muestras) {
    TArrayOfTArrayOfSmallint X(canales, TArrayOfSmallint(muestras));
    for (std::size_t c = 0; c < canales; ++c) {
        for (std::size_t n = 0; n < muestras; ++n) {
            X[c][n] = static_cast<std::int16_t>(800.0 * std::sin(0.013 * n + c) + 200.0 * std::sin(0.31 * n));
        }
    }
    return X;
}

void Preparar(THolterFiltros& chain, int tasa) {
    chain.SetCarpetaFiltros(FILTROS_DIR);
    chain.SetFrecuenciaDeMuestreo(tasa);
    chain.SetFiltrar50(true);
    chain.SetFiltrarMusculo(true);
    chain.SetFiltrarBase(true);
    chain.SetNivelFiltroLP(1);
    chain.SetNivelFiltroHP(1);
}

// Samples per second counted per channel sample.
void BM_OnlineChain(benchmark::State& state) {
    const auto bloque = static_cast<std::size_t>(state.range(0));
    THolterFiltros chain;
    Preparar(chain, 1000);
    if (!chain.HayFiltrosCargados()) state.SkipWithError("coefficient files not found");
    const auto entrada = Senal(3, bloque);
    TArrayOfTArrayOfDouble salida;
    for (auto _ : state) {
        chain.FiltrarONLINE(entrada, salida);
        benchmark::DoNotOptimize(salida.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(3 * bloque));
}
BENCHMARK(BM_OnlineChain)->Arg(10)->Arg(40)->Arg(1000);

// 120 s at 1000 Hz on three channels: mains, muscle and baseline, zero phase.
void BM_ZeroPhaseReprocessing(benchmark::State& state) {
    THolterFiltros chain;
    Preparar(chain, 1000);
    if (!chain.HayFiltrosCargados()) state.SkipWithError("coefficient files not found");
    const auto registro = Senal(3, 120 * 1000);
    TArrayOfTArrayOfDouble salida;
    for (auto _ : state) {
        chain.FiltrarOFFLINE(registro, salida);
        benchmark::DoNotOptimize(salida.data());
    }
    state.SetItemsProcessed(state.iterations() * 3 * 120 * 1000);
}
BENCHMARK(BM_ZeroPhaseReprocessing)->Unit(benchmark::kMillisecond);

}  // namespace
