/*
 * Checks how loggers are created, looked up by name and dropped, with a fresh working directory
 * for each test so that the relative log paths land where the assertions read them.
 */
#include "Logger.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using kit_test::ReadFile;
using quorvel::Logger;

class QuorvelLoggerTest : public testing::Test {
protected:
    // The spdlog registry outlives a test, so a name left in it would reach the next one. This
    // runs before the members are destroyed, so the registry lets go of the loggers while dir_
    // still exists.
    void TearDown() override { spdlog::drop_all(); }
    kit_test::TempDir dir_;
    kit_test::ScopedCwd cwd_{dir_.path()};
};

TEST_F(QuorvelLoggerTest, SharesTheConstantsOfTheOtherPrograms) {
    EXPECT_EQ(Logger::kDefaultLogName, "ravlune");
    EXPECT_EQ(Logger::kLogPath + "quorvel" + Logger::kLogFileExtension, "logs/quorvel.log");
}

TEST_F(QuorvelLoggerTest, WarningsCarryTheClassName) {
    auto first = Logger::CreateLog("quorvel", "logs/quorvel.log", 10485760, 5);
    EXPECT_EQ(first->level(), spdlog::level::info);
    // The name alone decides: a second call with another path and other limits returns the first
    // logger and opens no file.
    EXPECT_EQ(Logger::CreateLog("quorvel", "logs/other.log", 10, 1), first);
    EXPECT_FALSE(fs::exists(dir_ / "logs/other.log"));
    EXPECT_NE(ReadFile(dir_ / "logs/quorvel.log")
                  .find("[warning] Logger::CreateLog: There was a attempt to create the logger "
                        "quorvel, but it is created already"),
              std::string::npos);

    auto stray = Logger::GetLog("stray");
    EXPECT_NE(ReadFile(dir_ / "stray")
                  .find("[warning] Logger::GetLog: Tried to get non-existent logger, created "
                        "logger file with name  stray"),
              std::string::npos);
    EXPECT_EQ(Logger::GetLog("stray"), stray);
    Logger::DropLogger("stray");
    EXPECT_NE(Logger::GetLog("stray"), stray);
}

}  // namespace
