// Reading a one-hour Faros-like recording in chunks of 2000 records: one read
// per chunk split in memory, against one seek and read per signal per record.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>

#include <array>
#include <vector>

#include "EdfBuilder.h"
#include "Readers/EdfFile.h"
#include "TempDir.h"
#include "logger/Logger.h"

namespace {

constexpr std::int64_t kRecords = 3600;
constexpr std::uint32_t kChunk = 2000;
constexpr std::int32_t kRate = 250;

// The constructor body runs after the members are set up, and file is built from dir, so dir has
// to stay declared first. The logger takes the program's default name with a sink that drops
// everything, which keeps log output out of the timings. spdlog throws when a name is registered
// twice, so a second instance must not be made.
struct Recording {
    Recording() {
        spdlog::register_logger(std::make_shared<spdlog::logger>(
            ravlune::Logger::kDefaultLogName, std::make_shared<spdlog::sinks::null_sink_mt>()));
        kit_test::EdfBuilder::FarosLike(kRecords, kRate).Write(file);
    }
    kit_test::TempDir dir;
    std::filesystem::path file = dir / "hour.edf";
};

// Built on the first call and then shared by both benchmarks. They call it before the timed loop,
// so writing the file is not measured.
const Recording& TheRecording() {
    static const Recording recording;
    return recording;
}

void BM_OneReadPerChunk(benchmark::State& state) {
    ravlune::readers::EdfFile edf(TheRecording().file.string());
    ravlune::readers::EdfRecordChunk chunk;
    std::array<std::vector<std::int16_t>, 4> channels;
    for (auto& c : channels) {
        // Room for the largest chunk, 2000 * 250 = 500000 samples, which holds as long as a signal
        // has at most kRate samples per record.
        c.resize(kChunk * kRate);
    }
    for (auto _ : state) {
        for (std::uint64_t first = 0; first < kRecords; first += kChunk) {
            // The hour splits into chunks of 2000 and 1600 records; the loop condition keeps first
            // below kRecords, so the unsigned subtraction cannot wrap.
            const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunk, kRecords - first));
            edf.ReadRecords(first, count, &chunk);
            for (std::size_t k = 0; k < channels.size(); ++k) {
                chunk.CopySignalSamples(k, channels[k]);
            }
        }
        benchmark::DoNotOptimize(channels[0].data());
    }
    state.SetBytesProcessed(state.iterations() * kRecords * edf.GetRecordSize());
}
BENCHMARK(BM_OneReadPerChunk)->Unit(benchmark::kMillisecond);

void BM_SeekAndReadPerSignalPerRecord(benchmark::State& state) {
    ravlune::readers::EdfFile edf(TheRecording().file.string());
    const auto signals = edf.GetEdfData().signal_records;
    std::array<std::vector<std::int16_t>, 4> channels;
    for (auto& c : channels) {
        c.resize(kChunk * kRate);
    }
    for (auto _ : state) {
        for (std::uint64_t first = 0; first < kRecords; first += kChunk) {
            const auto count = std::min<std::uint64_t>(kChunk, kRecords - first);
            for (std::size_t k = 0; k < channels.size(); ++k) {
                const auto spr = static_cast<std::uint32_t>(signals[k].number_of_samples_by_record);
                for (std::uint64_t r = 0; r < count; ++r) {
                    // The destination advances in samples while the length is in bytes, hence 2 *
                    // spr for 16-bit samples. With 3600 records and four signals this makes 14400
                    // calls per iteration.
                    edf.GetData(reinterpret_cast<char*>(channels[k].data() + r * spr),
                                edf.GetHeaderSize() + (first + r) * edf.GetRecordSize() +
                                    edf.GetSignalOffset(k),
                                2 * spr);
                }
            }
        }
        benchmark::DoNotOptimize(channels[0].data());
    }
    state.SetBytesProcessed(state.iterations() * kRecords * edf.GetRecordSize());
}
BENCHMARK(BM_SeekAndReadPerSignalPerRecord)->Unit(benchmark::kMillisecond);

}  // namespace
