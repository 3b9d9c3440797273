#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "TempDir.h"
#include "logger/Logger.h"

namespace fs = std::filesystem;
using kit_test::ReadFile;
using kit_test::ScopedCwd;
using kit_test::TempDir;
using ravlune::Logger;

namespace {

class LoggerTest : public testing::Test {
protected:
    void TearDown() override { spdlog::drop_all(); }
    TempDir dir_;
    ScopedCwd cwd_{dir_.path()};
};

TEST_F(LoggerTest, CreateLogWritesDefaultPatternIntoLogsFolder) {
    const std::string file = Logger::kLogPath + "ravlune" + Logger::kLogFileExtension;
    EXPECT_EQ(file, "logs/ravlune.log");
    auto log = Logger::CreateLog(Logger::kDefaultLogName, file, 10485760, 5);
    log->info("hello {}", 42);
    log->flush();
    ASSERT_TRUE(fs::exists(dir_ / "logs/ravlune.log"));
    const std::string text = ReadFile(dir_ / "logs/ravlune.log");
    // spdlog's default pattern: [date time.ms] [name] [level] message
    const std::regex line(
        R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[ravlune\] \[info\] hello 42\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    // The library's default level until the caller changes it.
    EXPECT_EQ(log->level(), spdlog::level::info);
    EXPECT_EQ(Logger::GetLog(Logger::kDefaultLogName), log);
}

// Whether the lines reached the file: yes for a file that takes them, the
// library's reason for one that does not (a full disk), the first reason
// kept; lines logged before the failure count as well as those after.
TEST_F(LoggerTest, WriteErrorTellsWhetherTheLinesReachedTheFile) {
    auto good = Logger::CreateLog("good", "logs/good.log", 10485760, 5);
    good->info("kept");
    EXPECT_EQ(Logger::WriteError(good), "");
    EXPECT_NE(ReadFile(dir_ / "logs/good.log").find("kept"), std::string::npos);

    // The disk fills once the file is open: its descriptor then leads to
    // /dev/full, which takes no byte.
    auto full = Logger::CreateLog("full", "logs/full.log", 10485760, 5);
    const fs::path opened = fs::canonical(dir_ / "logs/full.log");
    bool filled = false;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec) == opened) {
            const int device = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            ASSERT_GE(device, 0);
            filled = ::dup2(device, std::stoi(fd.path().filename().string())) >= 0;
            ::close(device);
        }
    }
    ASSERT_TRUE(filled);
    full->info("lost");
    const std::string error = Logger::WriteError(full);
    EXPECT_NE(error.find("logs/full.log"), std::string::npos) << error;
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    full->warn("also lost");
    EXPECT_EQ(Logger::WriteError(full), error);
    EXPECT_EQ(Logger::WriteError(nullptr), "no log");
}

// The log is synced through the descriptor it writes: a name that another
// program moved away (a rotation of its own) does not stop the sync.
TEST_F(LoggerTest, SyncErrorSyncsTheFileItWritesWhereverItsNameLeads) {
    auto log = Logger::CreateLog("moved", "logs/moved.log", 10485760, 5);
    log->info("before");
    fs::rename(dir_ / "logs/moved.log", dir_ / "logs/moved.log.1");
    log->info("after");
    EXPECT_EQ(Logger::SyncError(log), "");
    EXPECT_NE(ReadFile(dir_ / "logs/moved.log.1").find("after"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "logs/moved.log"));
}

TEST_F(LoggerTest, SecondCreateReturnsTheFirstLoggerAndWarnsInItsFile) {
    auto first = Logger::CreateLog("tessmar", "logs/tessmar.log", 10485760, 5);
    auto second = Logger::CreateLog("tessmar", "logs/other.log", 100, 1);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(fs::exists(dir_ / "logs/other.log"));
    // Warnings are flushed at once, without an explicit flush.
    EXPECT_NE(ReadFile(dir_ / "logs/tessmar.log")
                  .find("[warning] CreateLog: There was a attempt to create the logger tessmar, "
                        "but it is created already"),
              std::string::npos);
}

TEST_F(LoggerTest, GetLogOfAnUnknownNameCreatesAFileNamedLikeIt) {
    auto log = Logger::GetLog("stray");
    ASSERT_TRUE(fs::exists(dir_ / "stray"));
    EXPECT_NE(ReadFile(dir_ / "stray")
                  .find("Trying to get non-existent logger, creating logger file with name  stray"),
              std::string::npos);
    EXPECT_EQ(Logger::GetLog("stray"), log);
}

TEST_F(LoggerTest, DropThenGetCreatesANewLoggerAndKeepsOldHandlesValid) {
    auto old = Logger::CreateLog("x", "logs/x.log", 10485760, 5);
    Logger::DropLogger("x");
    old->info("still usable");
    auto fresh = Logger::GetLog("x");
    EXPECT_NE(fresh, old);
    EXPECT_TRUE(fs::exists(dir_ / "x"));
}

TEST_F(LoggerTest, UnopenableFileThrowsForTheCallerToReport) {
    kit_test::WriteFile(dir_ / "logs", "a file where the folder should be");
    EXPECT_THROW(Logger::CreateLog("y", "logs/y.log", 10485760, 5), spdlog::spdlog_ex);
    EXPECT_EQ(spdlog::get("y"), nullptr);
}

// The programs' own log: logs/<program>.log, or a sentence on standard error
// and no logger when the folder cannot hold it.
TEST_F(LoggerTest, OpenProgramLogOpensTheProgramsFileOrSaysWhyNot) {
    auto log = Logger::OpenProgramLog("tessmar");
    ASSERT_NE(log, nullptr);
    log->info("opened");
    log->flush();
    EXPECT_NE(ReadFile(dir_ / "logs/tessmar.log").find("[tessmar] [info] opened"), std::string::npos);
    EXPECT_EQ(Logger::GetLog("tessmar"), log);
    spdlog::drop_all();

    fs::remove_all(dir_ / "logs");
    kit_test::WriteFile(dir_ / "logs", "a file where the folder should be");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Logger::OpenProgramLog("ravlune"), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("ravlune: could not open logs/ravlune.log: ", 0), 0U) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(spdlog::get("ravlune"), nullptr);
}

}  // namespace
