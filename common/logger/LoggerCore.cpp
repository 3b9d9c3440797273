#include "logger/LoggerCore.h"

#include <spdlog/sinks/rotating_file_sink.h>

#include <fmt/format.h>

#include <exception>
#include <iostream>

namespace logger_core {

const std::string LoggerConstants::kDefaultLogName = "ravlune";
const std::string LoggerConstants::kLogPath = "logs/";
const std::string LoggerConstants::kLogFileExtension = ".log";

std::shared_ptr<spdlog::logger> CreateLog(const WarningTexts& texts, const std::string& log_name,
                                          const std::string& file_name, std::int32_t max_size,
                                          std::int32_t max_files) {
    if (auto existing = spdlog::get(log_name)) {
        existing->warn(fmt::runtime(texts.already_created), "CreateLog", log_name);
        return existing;
    }
    // spdlog rejects non-positive sizes itself; keep its exception for the caller.
    auto logger = spdlog::rotating_logger_mt(log_name, file_name,
                                             static_cast<std::size_t>(max_size < 0 ? 0 : max_size),
                                             static_cast<std::size_t>(max_files < 0 ? 0 : max_files));
    // A crash must not swallow the lines that explain it.
    logger->flush_on(spdlog::level::warn);
    return logger;
}

std::shared_ptr<spdlog::logger> GetLog(const WarningTexts& texts, const std::string& log_name) {
    if (auto existing = spdlog::get(log_name)) {
        return existing;
    }
    auto logger = CreateLog(texts, log_name, log_name, 10485760, 5);
    logger->warn("{}{}", fmt::format(fmt::runtime(texts.missing_logger), "GetLog"), log_name);
    return logger;
}

void DropLogger(const std::string& log_name) { spdlog::drop(log_name); }

std::shared_ptr<spdlog::logger> OpenProgramLog(const WarningTexts& texts, const std::string& program) {
    const std::string file = LoggerConstants::kLogPath + program + LoggerConstants::kLogFileExtension;
    try {
        return CreateLog(texts, program, file, 10485760, 5);
    } catch (const std::exception& e) {
        std::cerr << program << ": could not open " << file << ": " << e.what() << '\n';
        return nullptr;
    }
}

}  // namespace logger_core
