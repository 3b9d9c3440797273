// Feeds arbitrary bytes to the extra-info reader as a file: it must always
// answer with a record, never an exception or a crash.
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "Readers/ExtraInfoJsonFile.h"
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
                        ("extra-info-fuzz-" + std::to_string(::getpid()) + ".json"))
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
    // No try: the reader promises never to throw.
    const auto info = ravlune::readers::ExtraInfoJsonFile().GetExtraInfo(path);
    (void)info;
    return 0;
}
