/*
 * Checks FarosJsonFile inside the test process, through its in-memory JSON and through the file
 * that Save leaves on disk. The setter tests never save, so their path is a dummy and the result
 * is read back from GetJson. The saving tests work in a temporary folder and compare the disk with
 * that JSON, or with what stood there before the failure. Failure messages are caught by a logger
 * that writes into a string stream.
 */
#include "Readers/FarosJsonFile.h"

#include "ScopedFileSizeLimit.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

namespace {

using ravlune::readers::FarosJsonFile;

// The sink holds a reference to the stream, so out has to outlive the logger and whatever keeps a
// share of it.
std::shared_ptr<spdlog::logger> CaptureLogger(std::ostringstream& out) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    return std::make_shared<spdlog::logger>("faros_test", sink);
}

nlohmann::json Duration(const FarosJsonFile& file) { return file.GetJson()["config"]["duration"]; }

TEST(FarosJsonFileTest, DurationInMinutesForEveryValidDayAndUnchangedOtherwise) {
    struct Case {
        std::uint16_t first;
        std::uint16_t second;
        int minutes;
    };
    // A refused second value leaves the first in force: 2 then 8 stays at 2 * 1440 = 2880. With 8
    // twice nothing valid is ever set, so 4320, three days, is the value the object starts with.
    const Case cases[] = {
        {0, 0, 0},         {1, 1, 1440},      {3, 3, 4320},       {7, 7, 10080},
        {2, 8, 2880},      {5, 65535, 7200},  {8, 8, 4320},
    };
    for (const auto& c : cases) {
        FarosJsonFile file(nullptr, "unused");
        file.SetDuration(c.first);
        file.SetDuration(c.second);
        EXPECT_EQ(Duration(file), c.minutes) << c.first << " then " << c.second;
        // nlohmann::json treats 1440 and 1440.0 as equal, so the comparison above would let a
        // floating-point duration through.
        EXPECT_TRUE(Duration(file).is_number_integer());
    }
    EXPECT_TRUE(FarosJsonFile::IsValidDuration(7));
    EXPECT_FALSE(FarosJsonFile::IsValidDuration(8));
}

TEST(FarosJsonFileTest, AutoStartIsWrittenAsANumberNeverABoolean) {
    FarosJsonFile file(nullptr, "unused");
    file.SetAutoStart(false);
    const auto off = file.GetJson()["config"]["meas_config"]["autostart"];
    EXPECT_TRUE(off.is_number_integer());
    EXPECT_EQ(off, 0);
    file.SetAutoStart(true);
    EXPECT_EQ(file.GetJson()["config"]["meas_config"]["autostart"], 1);
}

TEST(FarosJsonFileTest, SavingTwiceLeavesOneCompleteFileAndNoTemporary) {
    kit_test::TempDir dir;
    const auto path = (dir / "FAROS.CFG").string();
    // If the longer old content were overwritten without being cut, its tail of x would follow the
    // JSON and the parse below would throw.
    kit_test::WriteFile(path, std::string(20000, 'x'));  // longer than the configuration

    FarosJsonFile file(nullptr, path);
    ASSERT_TRUE(file.Save());
    file.SetDuration(1);
    ASSERT_TRUE(file.Save());

    const auto written = nlohmann::json::parse(kit_test::ReadFile(path));
    EXPECT_EQ(written, file.GetJson());
    EXPECT_EQ(written["config"]["duration"], 1440);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(FarosJsonFileTest, FailedSaveIsLoggedAndKeepsThePreviousFile) {
    struct Case {
        const char* what;
        void (*prepare)(const std::filesystem::path& dir);
    };
    const Case cases[] = {
        {"missing folder", [](const std::filesystem::path&) {}},
        {"folder in the place of the file",
         [](const std::filesystem::path& dir) {
             std::filesystem::create_directories(dir / "SYS/FAROS.CFG/inside");
         }},
        {"full medium",
         [](const std::filesystem::path& dir) {
             kit_test::WriteFile(dir / "SYS/FAROS.CFG", "previous");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit_test::TempDir dir;
        c.prepare(dir.path());
        const auto path = (dir / "SYS/FAROS.CFG").string();
        // True for the full medium alone: the first case has no SYS folder and the second has a
        // folder under the file's name.
        const bool had_file = std::filesystem::is_regular_file(path);

        std::ostringstream log;
        FarosJsonFile file(CaptureLogger(log), path);
        {
            // Room for a part of the configuration only.
            kit_test::ScopedFileSizeLimit limit(512);
            EXPECT_FALSE(file.Save());
        }
        EXPECT_NE(log.str().find("Could save the file"), std::string::npos) << log.str();
        if (had_file) {
            EXPECT_EQ(kit_test::ReadFile(path), "previous");
        }
        // The part written is not left behind.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path + ".tmp")));
    }
}

}  // namespace
