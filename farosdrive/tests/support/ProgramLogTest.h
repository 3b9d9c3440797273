// A fixture for classes that fetch the program's logger by its default name:
// that name is registered with a logger writing into log_, at trace level, so
// a test can read every line the class logged.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>

#include "logger/Logger.h"

namespace kit_test {

class ProgramLogTest : public testing::Test {
protected:
    void SetUp() override {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
        auto logger = std::make_shared<spdlog::logger>(ravlune::Logger::kDefaultLogName, sink);
        logger->set_level(spdlog::level::trace);
        spdlog::register_logger(logger);
    }
    // The loggers the class under test created on its own go as well.
    void TearDown() override { spdlog::drop_all(); }

    std::ostringstream log_;
};

}  // namespace kit_test
