#include "logger/LoggerCore.h"

#include <fcntl.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <utility>
#include <iostream>

#include "utils/Descriptor.h"

namespace logger_core {

namespace {

// A sink that passes everything to another and remembers the first failure
// of that one (a full disk, a file gone read-only), so that a program can
// ask whether its lines reached the file before it acts on them. The failure
// still goes on to the logger, which reports it as before.
class CheckedSink : public spdlog::sinks::sink {
public:
    explicit CheckedSink(std::shared_ptr<spdlog::sinks::sink> inner) : inner_(std::move(inner)) {}

    void log(const spdlog::details::log_msg& msg) override { Checked([&] { inner_->log(msg); }); }
    void flush() override { Checked([&] { inner_->flush(); }); }
    void set_pattern(const std::string& pattern) override { inner_->set_pattern(pattern); }
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
        inner_->set_formatter(std::move(formatter));
    }

    std::string Error() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }

    // Pushes the file's lines (flushed already) and its name out to the
    // medium; a failure counts as one of writing.
    void Sync() {
        const auto file = std::dynamic_pointer_cast<spdlog::sinks::rotating_file_sink_mt>(inner_);
        if (!file) {
            return;
        }
        const std::string name = file->filename();
        const utils::Descriptor fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
        std::string error;
        if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
            error = "cannot sync " + name + ": " + std::strerror(errno);
        } else {
            // A file system that cannot sync a folder has nothing to push out.
            const std::filesystem::path folder = std::filesystem::path(name).parent_path();
            const int err = utils::SyncFolder(folder.empty() ? "." : folder.string());
            if (err != 0 && err != EINVAL && err != EROFS) {
                error = "cannot sync the folder " + folder.string() + ": " + std::strerror(err);
            }
        }
        if (!error.empty()) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (error_.empty()) {
                error_ = std::move(error);
            }
        }
    }

private:
    template <typename F>
    void Checked(F&& write) {
        try {
            write();
        } catch (const std::exception& e) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (error_.empty()) {
                error_ = e.what();
            }
            throw;
        }
    }

    std::shared_ptr<spdlog::sinks::sink> inner_;
    mutable std::mutex mutex_;
    std::string error_;
};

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
    // spdlog rejects non-positive sizes itself; keep its exception for the caller.
    auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        file_name, static_cast<std::size_t>(max_size < 0 ? 0 : max_size),
        static_cast<std::size_t>(max_files < 0 ? 0 : max_files));
    auto logger =
        std::make_shared<spdlog::logger>(log_name, std::make_shared<CheckedSink>(std::move(file)));
    // Registered with the registry's defaults, as the library's own factory does.
    spdlog::initialize_logger(logger);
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

}  // namespace logger_core
