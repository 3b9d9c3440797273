// The registry-backed logger shared by every console program. Each program's
// Logger (ravlune::Logger, quorvel::Logger) is ProgramLogger over its own
// warning texts.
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

// Flushes a logger made here and answers why a line of it could not be
// written to its file (the first such failure since it was made), or an
// empty text when every line reached the file.
std::string WriteError(const std::shared_ptr<spdlog::logger>& logger);

// WriteError, and then the file synced to the medium (with its folder), so
// that a power cut cannot take lines a program acts on; answers why not.
std::string SyncError(const std::shared_ptr<spdlog::logger>& logger);

// Opens a console program's own log, logs/<program>.log in the working
// directory (files of 10,485,760 bytes, five of them). When it cannot be
// opened, says so on standard error, naming the file and the reason, and
// answers nullptr: the program then ends without acting unrecorded.
std::shared_ptr<spdlog::logger> OpenProgramLog(const WarningTexts& texts, const std::string& program);

// Writes one error line to a program's own log and closes it again, for a
// run refused before its log was opened (a bad command line). A log that
// cannot be opened is passed over in silence: nothing was done that it
// would have to tell, and standard error has the sentence already.
void LogBeforeStart(const WarningTexts& texts, const std::string& program,
                    const std::string& sentence);

// The constants are the same for every program, so code shared between them
// fetches its logger under one name. Defined once, in LoggerCore.cpp.
struct LoggerConstants {
    static const std::string kDefaultLogName;
    static const std::string kLogPath;
    static const std::string kLogFileExtension;
};

template <const WarningTexts& Texts>
class ProgramLogger : public LoggerConstants {
public:
    // Returns the registered logger of that name when there is one (with a
    // warning); otherwise a new mutex-guarded rotating-file logger.
    static std::shared_ptr<spdlog::logger> CreateLog(const std::string& log_name,
                                                     const std::string& file_name,
                                                     std::int32_t max_size, std::int32_t max_files) {
        return logger_core::CreateLog(Texts, log_name, file_name, max_size, max_files);
    }
    // Fetches a logger; one that does not exist yet is created with a file
    // named exactly like it, in the working directory.
    static std::shared_ptr<spdlog::logger> GetLog(const std::string& log_name) {
        return logger_core::GetLog(Texts, log_name);
    }
    static void DropLogger(const std::string& log_name) { logger_core::DropLogger(log_name); }
    static std::shared_ptr<spdlog::logger> OpenProgramLog(const std::string& program) {
        return logger_core::OpenProgramLog(Texts, program);
    }
    static void LogBeforeStart(const std::string& program, const std::string& sentence) {
        logger_core::LogBeforeStart(Texts, program, sentence);
    }
    static std::string WriteError(const std::shared_ptr<spdlog::logger>& logger) {
        return logger_core::WriteError(logger);
    }
    static std::string SyncError(const std::shared_ptr<spdlog::logger>& logger) {
        return logger_core::SyncError(logger);
    }
};

}  // namespace logger_core
