/*
 * Passes each Logger call on to logger_core, adding this program's warning texts where a log is
 * created or fetched; no state is kept here beyond the constants.
 */
#include "Logger.h"

#include "logger/LoggerCore.h"

namespace quorvel {

namespace {
// The {} marks are filled in when a warning is formatted, so rewording must keep their number and
// order.
constexpr logger_core::WarningTexts kTexts{
    "Logger::{}: There was a attempt to create the logger {}, but it is created already",
    "Logger::{}: Tried to get non-existent logger, created logger file with name  "};
}

// The same constants as the other programs' logger: code shared with them
// fetches its logger under this name.
const std::string Logger::kDefaultLogName = "ravlune";
const std::string Logger::kLogPath = "logs/";
const std::string Logger::kLogFileExtension = ".log";

std::shared_ptr<spdlog::logger> Logger::CreateLog(const std::string& log_name,
                                                  const std::string& file_name,
                                                  std::int32_t max_size, std::int32_t max_files) {
    return logger_core::CreateLog(kTexts, log_name, file_name, max_size, max_files);
}

std::shared_ptr<spdlog::logger> Logger::GetLog(const std::string& log_name) {
    return logger_core::GetLog(kTexts, log_name);
}

// Needs no warning texts, unlike the two calls above.
void Logger::DropLogger(const std::string& log_name) { logger_core::DropLogger(log_name); }

}  // namespace quorvel
