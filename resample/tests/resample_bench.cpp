// Streaming resampler throughput: output samples per second on one core, for
// one channel fed in 2000-second chunks as the converter does.
#include <benchmark/benchmark.h>

#include <random>

#include "SignalResampler/StreamingResampler.h"

namespace {

void BM_StreamingResample(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int chunkSeconds = 100;
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> d(-20000, 20000);
    std::vector<std::int16_t> chunk(static_cast<std::size_t>(chunkSeconds) * rate);
    for (auto& v : chunk) {
        v = static_cast<std::int16_t>(d(rng));
    }
    StreamingResampler r(256, rate);
    std::vector<std::int16_t> out;
    out.reserve(static_cast<std::size_t>(chunkSeconds) * 256 + 4096);
    std::int64_t produced = 0;
    for (auto _ : state) {
        out.clear();
        r.process(chunk, out);
        produced += static_cast<std::int64_t>(out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(produced);
}

void BM_FilterDesign(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(PolyphaseFilter::Design(256, rate));
    }
}

}  // namespace

// items_per_second = output samples per second at 256 Hz.
BENCHMARK(BM_StreamingResample)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterDesign)->Arg(250)->Arg(1000)->Unit(benchmark::kMicrosecond);
