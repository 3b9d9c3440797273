// Cost of one flush of 10 samples per channel into a full 120 s window at
// 1000 Hz: it must follow the flushed samples, not the window.
#include "holder/UDataHolter.h"

#include <benchmark/benchmark.h>

namespace {

void BM_FlushVentanaLlena(benchmark::State& state) {
    THolterFiltros cadena;
    cadena.SetCarpetaFiltros(KIT_FILTROS);
    cadena.SetFiltrar50(true);
    cadena.SetFiltrarMusculo(true);
    cadena.SetFiltrarBase(true);
    TDataHolterONLINE holder;
    holder.SetFiltros(&cadena);
    holder.SetFrecuenciaDeMuestreo(1000);
    holder.SetMaximoSegundos(120);
    holder.SetDatosPorFlush(10);
    holder.SetONLINE(true);
    TArrayOfTArrayOfSmallint bloque(3, TArrayOfSmallint(10));
    std::int16_t v = 0;
    auto llenar = [&] {
        for (auto& canal : bloque) {
            for (auto& s : canal) {
                s = v;
                v = static_cast<std::int16_t>((v + 37) % 2000 - 1000);
            }
        }
    };
    while (holder.CantidadDeMuestras() < 120000) {
        llenar();
        holder.AgregarDatos(bloque, 0);
    }
    for (auto _ : state) {
        llenar();
        holder.AgregarDatos(bloque, 0);
        benchmark::DoNotOptimize(holder.CantidadDeMuestras());
    }
    state.counters["ventana"] = holder.CantidadDeMuestras();
}
BENCHMARK(BM_FlushVentanaLlena)->Unit(benchmark::kMicrosecond);

}  // namespace
