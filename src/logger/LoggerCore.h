// The registry-backed logger shared by every console program. Each program's
// Logger class (ravlune::Logger, quorvel::Logger) is a thin face over these
// functions that supplies its own warning texts.
#pragma once

#include <spdlog/spdlog.h>

#include <cstdint>
#include <memory>
#include <string>

namespace logger_core {

struct WarningTexts {
    // fmt pattern with two "{}": the function name, then the logger name.
    const char* already_created;
    // fmt pattern with one "{}" (the function name) or none; the logger name
    // is appended after it.
    const char* missing_logger;
};

std::shared_ptr<spdlog::logger> CreateLog(const WarningTexts& texts, const std::string& log_name,
                                          const std::string& file_name, std::int32_t max_size,
                                          std::int32_t max_files);
std::shared_ptr<spdlog::logger> GetLog(const WarningTexts& texts, const std::string& log_name);
void DropLogger(const std::string& log_name);

}  // namespace logger_core
