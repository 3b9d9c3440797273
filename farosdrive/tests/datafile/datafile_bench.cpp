// Data-file writer throughput: records packed and written per second, from
// chunks of a two-hour recording (Close, with its sync, included).
#include <benchmark/benchmark.h>

#include "DataFileFixtures.h"
#include "TempDir.h"

namespace {

void BM_WriteRecording(benchmark::State& state) {
    const auto rate = static_cast<std::uint16_t>(state.range(0));
    const std::uint16_t minutes = 120;
    kit_test::TempDir dir;
    const std::uint32_t chunk = 60u * rate;
    std::vector<SamplesBuffer> chunks;
    for (int i = 0; i < minutes; ++i) {
        chunks.push_back(datafile_test::MakeChunk(std::uint64_t{chunk} * i, chunk, i + 1 == minutes));
    }
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        TDataBinFile file;
        if (file.Create(dir / "bench.bin", datafile_test::MakeTestData(minutes + 1, rate, 1000), "") != 1) {
            state.SkipWithError(file.ErrorText().c_str());
            return;
        }
        for (const SamplesBuffer& b : chunks) {
            if (file.addSamplesBuffer(b) != kBinFileOk) {
                state.SkipWithError(file.ErrorText().c_str());
                return;
            }
        }
        bytes += std::uint64_t{file.DataRecordsCount()} * sizeof(TRecordData);
        if (file.Close() != 1) {
            state.SkipWithError(file.ErrorText().c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

}  // namespace

// 256 Hz: packing and writing only; 250 Hz adds the streaming resampler.
BENCHMARK(BM_WriteRecording)->Arg(256)->Arg(250)->Unit(benchmark::kMillisecond)->UseRealTime();
