#include "logger/LoggerCore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <utility>
#include <iostream>

#include "utils/Descriptor.h"

namespace logger_core {

namespace {

// What a log file's sink shares with the open and close handlers of its
// file: the stream now written, so that it is synced through the very
// descriptor it writes (a name may lead elsewhere once the file rotated),
// and the first failure of writing or syncing.
struct LogFileState {
    std::mutex mutex;
    std::FILE* file = nullptr;
    bool closing = false;  // the sink goes: its last close is no rotation
    std::string error;

    void Remember(std::string why) {
        if (error.empty()) {
            error = std::move(why);
        }
    }
};

// A sink that passes everything to another and remembers the first failure
// of that one (a full disk, a file gone read-only), so that a program can
// ask whether its lines reached the file before it acts on them. The failure
// still goes on to the logger, which reports it as before.
class CheckedSink : public spdlog::sinks::sink {
public:
    CheckedSink(std::shared_ptr<spdlog::sinks::sink> inner, std::shared_ptr<LogFileState> state,
                std::string name)
        : inner_(std::move(inner)), state_(std::move(state)), name_(std::move(name)) {}
    ~CheckedSink() override {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        state_->closing = true;
    }
    CheckedSink(const CheckedSink&) = delete;
    CheckedSink& operator=(const CheckedSink&) = delete;

    void log(const spdlog::details::log_msg& msg) override { Checked([&] { inner_->log(msg); }); }
    void flush() override { Checked([&] { inner_->flush(); }); }
    void set_pattern(const std::string& pattern) override { inner_->set_pattern(pattern); }
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
        inner_->set_formatter(std::move(formatter));
    }

    std::string Error() const {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->error;
    }

    // Pushes the file's lines (flushed already) and its name out to the
    // medium; a failure counts as one of writing. The state's lock keeps a
    // rotation from closing the stream meanwhile.
    void Sync() {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->file != nullptr) {
            SyncOpenFile(*state_, state_->file, name_);
        }
    }

    // The handlers that keep `state` on the stream the file sink writes.
    // A file closed for a rotation is synced first, so that the lines it
    // holds under its new name are on the medium too.
    static spdlog::file_event_handlers Handlers(const std::shared_ptr<LogFileState>& state) {
        spdlog::file_event_handlers handlers;
        handlers.after_open = [state](const spdlog::filename_t&, std::FILE* file) {
            const std::lock_guard<std::mutex> lock(state->mutex);
            state->file = file;
        };
        handlers.before_close = [state](const spdlog::filename_t& name, std::FILE* file) {
            const std::lock_guard<std::mutex> lock(state->mutex);
            if (!state->closing) {
                SyncOpenFile(*state, file, name);
            }
            state->file = nullptr;
        };
        return handlers;
    }

private:
    // With the state's lock held.
    static void SyncOpenFile(LogFileState& state, std::FILE* file, const std::string& name) {
        if (std::fflush(file) != 0) {
            state.Remember("cannot write " + name + ": " + std::strerror(errno));
            return;
        }
        if (const int err = utils::Sync(::fileno(file)); err != 0) {
            state.Remember("cannot sync " + name + ": " + std::strerror(err));
            return;
        }
        const std::filesystem::path folder = std::filesystem::path(name).parent_path();
        if (const int err = utils::SyncFolder(folder.empty() ? "." : folder.string()); err != 0) {
            state.Remember("cannot sync the folder " + folder.string() + ": " + std::strerror(err));
        }
    }

    template <typename F>
    void Checked(F&& write) {
        try {
            write();
        } catch (const std::exception& e) {
            const std::lock_guard<std::mutex> lock(state_->mutex);
            state_->Remember(e.what());
            throw;
        }
    }

    std::shared_ptr<spdlog::sinks::sink> inner_;
    std::shared_ptr<LogFileState> state_;
    std::string name_;
};

// Why `file_name` cannot be a log file; empty when it can. The logging
// library opens it as a stream, which waits for ever on a pipe with no
// reader: so it is opened here first, without waiting, and taken where a
// log can be written without holding the run: a regular file, or a
// character device such as /dev/null, reached through links or not. A pipe,
// a socket or a folder is refused, and so is a disk device, which a log
// would write over; a link to nothing is refused rather than made to lead
// to a new file. A missing file, or folder, is left to the library, which
// makes it.
std::string LogFileProblem(const std::string& file_name) {
    const utils::Descriptor fd(
        ::open(file_name.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int err = errno;
        struct stat st {};
        if (err == ENOENT) {
            if (::lstat(file_name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                return "it is a link to a file that does not exist";
            }
            return {};
        }
        if (err == ENXIO) {
            return "it is a pipe or a socket, not a regular file";
        }
        if (err == EISDIR) {
            return "it is a folder, not a regular file";
        }
        return std::string();  // the library's own open tells why
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return std::string("it cannot be read: ") + std::strerror(errno);
    }
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        return "it is a pipe or a socket, not a regular file";
    }
    if (S_ISBLK(st.st_mode)) {
        return "it is a disk device, which a log would write over";
    }
    if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) {
        return "it is not a regular file";
    }
    return {};
}

}  // namespace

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
    if (const std::string problem = LogFileProblem(file_name); !problem.empty()) {
        throw spdlog::spdlog_ex(problem);
    }
    // spdlog rejects non-positive sizes itself; keep its exception for the caller.
    auto state = std::make_shared<LogFileState>();
    // A log reached through a link is a file of someone else's keeping (a
    // shared log, /dev/null): it is appended to, never rotated, since a
    // rotation would move the link aside and write a new file in its place.
    struct stat entry {};
    std::shared_ptr<spdlog::sinks::sink> file;
    if (max_size > 0 && ::lstat(file_name.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
        file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file_name, false,
                                                                   CheckedSink::Handlers(state));
    } else {
        file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            file_name, static_cast<std::size_t>(max_size < 0 ? 0 : max_size),
            static_cast<std::size_t>(max_files < 0 ? 0 : max_files), false,
            CheckedSink::Handlers(state));
    }
    auto logger = std::make_shared<spdlog::logger>(
        log_name, std::make_shared<CheckedSink>(std::move(file), std::move(state), file_name));
    // Registered with the registry's defaults, as the library's own factory does.
    spdlog::initialize_logger(logger);
    // A line that cannot be written (a full disk) is told once, as a
    // sentence; WriteError gives the program the cause to act on.
    logger->set_error_handler([file_name, told = false](const std::string& error) mutable {
        if (!told) {
            told = true;
            std::cerr << "A line could not be written to the log " << file_name << ": " << error
                      << ".\n";
        }
    });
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

std::string WriteError(const std::shared_ptr<spdlog::logger>& logger) {
    if (!logger) {
        return "no log";
    }
    logger->flush();
    for (const auto& sink : logger->sinks()) {
        if (const auto checked = std::dynamic_pointer_cast<CheckedSink>(sink)) {
            if (std::string error = checked->Error(); !error.empty()) {
                return error;
            }
        }
    }
    return {};
}

std::string SyncError(const std::shared_ptr<spdlog::logger>& logger) {
    if (std::string error = WriteError(logger); !error.empty()) {
        return error;
    }
    for (const auto& sink : logger->sinks()) {
        if (const auto checked = std::dynamic_pointer_cast<CheckedSink>(sink)) {
            checked->Sync();
        }
    }
    return WriteError(logger);
}

std::shared_ptr<spdlog::logger> OpenProgramLog(const WarningTexts& texts, const std::string& program) {
    const std::string file = LoggerConstants::kLogPath + program + LoggerConstants::kLogFileExtension;
    try {
        return CreateLog(texts, program, file, 10485760, 5);
    } catch (const std::exception& e) {
        std::cerr << program << ": could not open " << file << ": " << e.what() << '\n';
        return nullptr;
    }
}

void LogBeforeStart(const WarningTexts& texts, const std::string& program,
                    const std::string& sentence) {
    const std::string file = LoggerConstants::kLogPath + program + LoggerConstants::kLogFileExtension;
    // Something at the log's name that is no log file is worth a line of its
    // own: every later run would stop at it.
    if (const std::string problem = LogFileProblem(file); !problem.empty()) {
        std::cerr << program << ": could not open " << file << ": " << problem << '\n';
        return;
    }
    try {
        const auto logger = CreateLog(texts, program, file, 10485760, 5);
        logger->error("{}", sentence);
        logger->flush();
    } catch (const std::exception&) {
    }
    DropLogger(program);
}

}  // namespace logger_core
