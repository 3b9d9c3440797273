// Feeds arbitrary bytes to the EDF reader as a file: the header parser must
// answer with a value or an exception, never a crash, and an accepted header
// must let every record be read and split per signal.
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "Readers/EdfFile.h"
#include "logger/Logger.h"

namespace {

std::filesystem::path Folder() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) {
        return "/dev/shm";
    }
    return std::filesystem::temp_directory_path();
}

// The file each input is written to, removed when the fuzzer exits.
struct InputFile {
    // Memory-backed when the machine has it: a disk file per input is ~40x slower.
    std::string path = (Folder() /
                        ("edf-fuzz-" + std::to_string(::getpid()) + ".edf"))
                           .string();
    ~InputFile() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    spdlog::register_logger(std::make_shared<spdlog::logger>(
        ravlune::Logger::kDefaultLogName, std::make_shared<spdlog::sinks::null_sink_mt>()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const InputFile input;
    const std::string& path = input.path;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        ravlune::readers::EdfFile edf(path);
        const auto edf_data = edf.GetEdfData();
        const auto records = static_cast<std::uint64_t>(edf_data.header_record.number_of_data_records);
        ravlune::readers::EdfRecordChunk chunk;
        std::vector<std::int16_t> samples;
        for (std::uint64_t first = 0; first < records; first += 3) {
            const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(3, records - first));
            edf.ReadRecords(first, count, &chunk);
            for (std::size_t k = 0; k < edf_data.signal_records.size(); ++k) {
                samples.resize(chunk.GetSignalSampleCount(k));
                chunk.CopySignalSamples(k, samples);
            }
        }
        std::vector<char> raw(64);
        edf.GetData(raw.data(), edf.GetHeaderSize(), static_cast<std::uint32_t>(raw.size()));
    } catch (const std::exception&) {
        // Refusing the file is a valid answer.
    }
    return 0;
}
