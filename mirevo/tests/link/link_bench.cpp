// The frame parser on one 40 ms poll's worth of a 1 kHz stream, both
// generations, clean and with garbage.
#include "link/Unit_HandShaking.h"

#include "RecorderSimulator.h"

#include <benchmark/benchmark.h>

namespace {

TArrayOfByte Batch(bool second, std::size_t frames, bool garbage) {
    TArrayOfByte out;
    for (std::size_t i = 0; i < frames; ++i) {
        if (garbage && i % 5 == 0) out.insert(out.end(), 7, 0x11);
        const recorder_sim::Samples s = recorder_sim::DefaultSample(i);
        const recorder_sim::Bytes f = second ? recorder_sim::Gen2Frame(s, 0x20) : recorder_sim::Gen1Frame(0x60, s);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

void BM_Parse(benchmark::State& state) {
    const bool second = state.range(0) == 2;
    const TArrayOfByte batch = Batch(second, 40, state.range(1) != 0);
    const TFormatoTramas& formato = second ? kFormatoG2 : kFormatoG1;
    for (auto _ : state) {
        TArrayOfByte buffer = batch;
        TArrayOfTArrayOfSmallint block;
        bool loss = false;
        std::uint16_t word = 0;
        benchmark::DoNotOptimize(ParsearTramas(formato, buffer, block, loss, &word));
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * batch.size()));
}
BENCHMARK(BM_Parse)->ArgNames({"generation", "garbage"})->Args({1, 0})->Args({1, 1})->Args({2, 0})->Args({2, 1});

}  // namespace
