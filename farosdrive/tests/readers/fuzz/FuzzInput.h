// What both reader fuzzers share: the inputs go through a real file, and the
// program's logger is registered quietly so nothing is written to disk.
#pragma once

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "logger/Logger.h"

namespace kit_fuzz {

inline void RegisterQuietLogger() {
    spdlog::register_logger(std::make_shared<spdlog::logger>(
        ravlune::Logger::kDefaultLogName, std::make_shared<spdlog::sinks::null_sink_mt>()));
}

// One file per fuzzer process, rewritten for every input and removed at exit.
class InputFile {
public:
    explicit InputFile(const std::string& extension)
        : path_((Folder() / ("reader-fuzz-" + std::to_string(::getpid()) + extension)).string()) {}
    ~InputFile() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& Write(const std::uint8_t* data, std::size_t size) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return path_;
    }

private:
    // Memory-backed when the machine has it: a disk file per input is ~40x slower.
    static std::filesystem::path Folder() {
        std::error_code ec;
        if (std::filesystem::is_directory("/dev/shm", ec)) {
            return "/dev/shm";
        }
        return std::filesystem::temp_directory_path();
    }

    std::string path_;
};

}  // namespace kit_fuzz
