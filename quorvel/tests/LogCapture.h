// A logger whose lines land in a string, for checking what a class logged.
#pragma once

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>

namespace quorvel_test {

class LogCapture {
public:
    LogCapture()
        : logger_(std::make_shared<spdlog::logger>(
              "capture", std::make_shared<spdlog::sinks::ostream_sink_st>(stream_))) {
        logger_->set_pattern("%l %v");
        logger_->set_level(spdlog::level::trace);
    }
    const std::shared_ptr<spdlog::logger>& logger() const { return logger_; }
    std::string text() const { return stream_.str(); }
    bool Has(const std::string& line) const { return text().find(line) != std::string::npos; }

private:
    std::ostringstream stream_;
    std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace quorvel_test
