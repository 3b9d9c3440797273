// The frame parser on one 40 ms poll's worth of a 1 kHz stream, both
// generations: clean, with a little garbage before every fifth frame, with
// every fifth frame one byte short, and with a 135-byte burst of garbage.
#include "link/Unit_Tramas.h"

#include "RecorderSimulator.h"

#include <benchmark/benchmark.h>

namespace {

enum Damage { kClean = 0, kGarbage = 1, kShortFrames = 2, kBurst = 3 };

TArrayOfByte Batch(bool second, std::size_t frames, int damage) {
    TArrayOfByte out;
    for (std::size_t i = 0; i < frames; ++i) {
        if (damage == kGarbage && i % 5 == 0) out.insert(out.end(), 7, 0x11);
        if (damage == kBurst && i == frames / 2) {
            const recorder_sim::Bytes g = recorder_sim::Garbage(135);
            out.insert(out.end(), g.begin(), g.end());
        }
        const recorder_sim::Samples s = recorder_sim::DefaultSample(i);
        recorder_sim::Bytes f = second ? recorder_sim::Gen2Frame(s, 0x20) : recorder_sim::Gen1Frame(0x60, s);
        if (damage == kShortFrames && i % 5 == 2) f.erase(f.begin() + 4);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

void BM_Parse(benchmark::State& state) {
    const bool second = state.range(0) == 2;
    const TArrayOfByte batch = Batch(second, 40, static_cast<int>(state.range(1)));
    const TFormatoTramas& formato = second ? kFormatoG2 : kFormatoG1;
    for (auto _ : state) {
        TArrayOfByte buffer = batch;
        TEstadoTramas reading;
        reading.enPaso = true;
        TArrayOfTArrayOfSmallint block;
        bool loss = false;
        std::uint16_t word = 0;
        benchmark::DoNotOptimize(ParsearTramas(formato, buffer, reading, block, loss, &word));
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * batch.size()));
}
BENCHMARK(BM_Parse)->ArgNames({"generation", "damage"})->ArgsProduct({{1, 2}, {kClean, kGarbage, kShortFrames, kBurst}});

}  // namespace
