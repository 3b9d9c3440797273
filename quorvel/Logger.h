// Named rotating-file loggers of quorvel: the same registry-backed logger as
// the other console programs, with quorvel's own warning texts.
#pragma once

#include <spdlog/spdlog.h>

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel {

class Logger {
public:
    static const std::string kDefaultLogName;
    static const std::string kLogPath;
    static const std::string kLogFileExtension;

    // Returns the registered logger of that name when there is one (with a
    // warning); otherwise a new mutex-guarded rotating-file logger.
    static std::shared_ptr<spdlog::logger> CreateLog(const std::string& log_name,
                                                     const std::string& file_name,
                                                     std::int32_t max_size, std::int32_t max_files);
    // Fetches a logger; one that does not exist yet is created with a file
    // named exactly like it, in the working directory.
    static std::shared_ptr<spdlog::logger> GetLog(const std::string& log_name);
    static void DropLogger(const std::string& log_name);
};

}  // namespace quorvel
