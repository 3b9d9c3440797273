#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "utils/File.h"
#include "utils/FileIdentity.h"
#include "utils/FileSystem.h"
#include "utils/JsonUtils.h"
#include "utils/Stream.h"
#include "utils/String.h"
#include "utils/TemporaryOutput.h"

namespace fs = std::filesystem;
using kit_test::ReadFile;
using kit_test::TempDir;
using kit_test::WriteFile;
using nlohmann::json;

namespace {

struct CapturedLog {
    std::ostringstream lines;
    std::shared_ptr<spdlog::logger> logger = std::make_shared<spdlog::logger>(
        "capture", std::make_shared<spdlog::sinks::ostream_sink_st>(lines));
};

struct JsonFileCase {
    const char* name;
    const char* bytes;
    bool valid;
    bool empty;
    friend void PrintTo(const JsonFileCase& c, std::ostream* os) { *os << c.name; }
};

class JsonFileTest : public testing::TestWithParam<JsonFileCase> {};

TEST_P(JsonFileTest, ValidityAndEmptiness) {
    TempDir dir;
    const auto file = dir / "f.json";
    WriteFile(file, GetParam().bytes);
    CapturedLog log;
    EXPECT_EQ(utils::File::IsValidJsonFile(file.string(), log.logger), GetParam().valid);
    EXPECT_EQ(utils::File::IsEmptyFile(file.string()), GetParam().empty);
    // An invalid file leaves the parser's two complaint lines in the log.
    const std::string text = log.lines.str();
    EXPECT_EQ(text.find("LoadJsonFile: Could not read json") != std::string::npos, !GetParam().valid);
    EXPECT_EQ(text.find("LoadJsonFile: Exception message:") != std::string::npos, !GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonFileTest,
    testing::Values(JsonFileCase{"object_with_blanks", "{}  \n\t ", true, false},
                    JsonFileCase{"zero_bytes", "", false, true},
                    JsonFileCase{"two_values", "{} {}", false, false},
                    JsonFileCase{"comment", "// c\n{}", false, false},
                    JsonFileCase{"truncated", "{\"a\": [1, 2", false, false},
                    JsonFileCase{"number", " 42 ", true, false},
                    JsonFileCase{"blank_only", "   ", false, false},
                    // A number beyond a double spoils its key only, also
                    // after a string holding an escaped quote; one that is
                    // no JSON number stays invalid.
                    JsonFileCase{"number_beyond_a_double", R"({"s": "a\"1e400", "w": -1E+999})",
                                 true, false},
                    JsonFileCase{"malformed_huge_number", R"({"w": 01e400})", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonFile, MissingFileIsEmptyAndInvalidWithoutLogger) {
    TempDir dir;
    EXPECT_TRUE(utils::File::IsEmptyFile((dir / "missing").string()));
    EXPECT_FALSE(utils::File::IsValidJsonFile((dir / "missing").string(), nullptr));
    EXPECT_TRUE(utils::File::LoadJsonFile((dir / "missing").string(), nullptr).is_null());
    // A folder where the file is expected: invalid, never an exception.
    std::filesystem::create_directories(dir / "folder.json");
    EXPECT_FALSE(utils::File::IsValidJsonFile((dir / "folder.json").string(), nullptr));
    EXPECT_TRUE(utils::File::LoadJsonFile((dir / "folder.json").string(), nullptr).is_null());
}

TEST(JsonFile, SaveWritesSortedKeysIndentedByFourWithoutFinalNewline) {
    TempDir dir;
    const auto file = dir / "out.json";
    json data = {{"b", 1}, {"a", "m\xC3\xA3o"}};
    ASSERT_TRUE(utils::File::SaveJsonFile(data, file.string(), nullptr));
    EXPECT_EQ(ReadFile(file), "{\n    \"a\": \"m\xC3\xA3o\",\n    \"b\": 1\n}");
}

TEST(JsonFile, SaveFailuresAreReportedAndKeepTheOldFile) {
    TempDir dir;
    CapturedLog log;
    // A folder where the file should be, and a path under a regular file.
    fs::create_directory(dir / "folder.json");
    EXPECT_FALSE(utils::File::SaveJsonFile(json::object(), (dir / "folder.json").string(), log.logger));
    WriteFile(dir / "plain", "x");
    EXPECT_FALSE(utils::File::SaveJsonFile(json::object(), (dir / "plain/sub.json").string(), nullptr));
    EXPECT_NE(log.lines.str().find("SaveJsonFile: Could save the file"), std::string::npos);

    // Invalid UTF-8 is refused before the existing file is truncated.
    WriteFile(dir / "keep.json", "{\"old\": 1}");
    EXPECT_FALSE(utils::File::SaveJsonFile(json{{"bad", "\xC3"}}, (dir / "keep.json").string(), nullptr));
    EXPECT_EQ(ReadFile(dir / "keep.json"), "{\"old\": 1}");
}

TEST(JsonFile, SaveReportsAWriteErrorAfterOpening) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    // /dev/full opens fine and fails every write with ENOSPC.
    EXPECT_FALSE(utils::File::SaveJsonFile(json{{"a", std::string(100000, 'x')}}, "/dev/full", nullptr));
}

TEST(FileSystem, NewestDirComparesWholePathsByteByByte) {
    TempDir dir;
    fs::create_directories(dir / "01/99");
    fs::create_directories(dir / "02");
    EXPECT_EQ(utils::FileSystem::GetNewestDir(dir.path().string()), (dir / "02").string());
    fs::create_directories(dir / "02/x");
    EXPECT_EQ(utils::FileSystem::GetNewestDir(dir.path().string()), (dir / "02/x").string());
    // Bytes, not locale or case: "a" (0x61) sorts after "Z" (0x5A), and the
    // two-byte "é" (0xC3 0xA9) after "z".
    fs::create_directories(dir / "Z");
    fs::create_directories(dir / "a");
    EXPECT_EQ(utils::FileSystem::GetNewestDir(dir.path().string()), (dir / "a").string());
    fs::create_directories(dir / "\xC3\xA9");
    fs::create_directories(dir / "z");
    EXPECT_EQ(utils::FileSystem::GetNewestDir(dir.path().string()), (dir / "\xC3\xA9").string());
}

TEST(FileSystem, NewestFileByNameLooksInsideTheNewestDir) {
    TempDir dir;
    WriteFile(dir / "top.edf", "x");
    EXPECT_EQ(utils::FileSystem::GetNewestFileByName(dir.path().string()), "");
    WriteFile(dir / "20260101/a.EDF", "x");
    WriteFile(dir / "20260101/b.txt", "x");
    WriteFile(dir / "20251231/zzz.edf", "x");
    EXPECT_EQ(utils::FileSystem::GetNewestFileByName(dir.path().string()),
              (dir / "20260101/b.txt").string());
    fs::create_directories(dir / "20260102");
    EXPECT_EQ(utils::FileSystem::GetNewestFileByName(dir.path().string()), "");
    EXPECT_EQ(utils::FileSystem::GetNewestDir((dir / "missing").string()), "");
}

TEST(FileSystem, WalkSkipsWhatItCannotReadAndDoesNotFollowLinks) {
    TempDir dir;
    fs::create_directories(dir / "b/inner");
    fs::create_directories(dir / "outside/zz");
    // A link to a folder is a candidate but is not walked into.
    fs::create_directory_symlink(dir / "outside", dir / "b/inner/link");
    // A dangling link cannot be typed; the walk goes on past it.
    fs::create_symlink(dir / "nowhere", dir / "b/inner/dangling");
    const std::string newest = utils::FileSystem::GetNewestDir((dir / "b").string());
    EXPECT_EQ(newest, (dir / "b/inner/link").string());
}

TEST(FileSystem, NewestFileByTime) {
    TempDir dir;
    WriteFile(dir / "a/old", "x");
    WriteFile(dir / "b/new", "x");
    fs::last_write_time(dir / "a/old", fs::file_time_type::clock::now() - std::chrono::hours(2));
    EXPECT_EQ(utils::FileSystem::GetNewestFile(dir.path().string()), (dir / "b/new").string());
}

// The drive root of a path: the mount point above its real location.
TEST(FileSystem, DriveRootIsTheMountPointAboveThePath) {
    EXPECT_EQ(utils::FileSystem::GetDriveRoot("/proc/self/status"), "/proc");
    EXPECT_EQ(utils::FileSystem::GetDriveRoot("/proc"), "/proc");
    EXPECT_EQ(utils::FileSystem::GetDriveRoot("/"), "/");

    TempDir dir;
    WriteFile(dir / "DATA/2024/rec.edf", "x");
    // Links are resolved: a link into /proc lies on /proc's drive.
    fs::create_symlink("/proc/self/status", dir / "status");
    EXPECT_EQ(utils::FileSystem::GetDriveRoot((dir / "status").string()), "/proc");
    EXPECT_EQ(utils::FileSystem::GetDriveRoot((dir / "missing").string()), "");

    const fs::path root = utils::FileSystem::GetDriveRoot((dir / "DATA/2024/rec.edf").string());
    const fs::path real = fs::canonical(dir / "DATA/2024/rec.edf");
    struct stat file_st {}, root_st {}, above_st {};
    ASSERT_EQ(::stat(real.c_str(), &file_st), 0);
    ASSERT_EQ(::stat(root.c_str(), &root_st), 0);
    EXPECT_EQ(root_st.st_dev, file_st.st_dev);
    EXPECT_EQ(real.string().rfind(root.string(), 0), 0u) << root << " is not above " << real;
    if (root != root.root_path()) {
        ASSERT_EQ(::stat(root.parent_path().c_str(), &above_st), 0);
        EXPECT_NE(above_st.st_dev, file_st.st_dev);
    }
}

TEST(JsonUtils, LoadValueConvertsOrKeepsTheDefault) {
    const json j = json::parse(R"({"s": "text", "i": 42, "f": 2.9, "neg": -3.7, "t": true,
        "null": null, "big": 300, "huge": 4294967296, "arr": ["x", "y"], "one": "z"})");
    std::string s = "def";
    EXPECT_TRUE(utils::JsonUtils::LoadValue(j, "s", &s));
    EXPECT_EQ(s, "text");
    EXPECT_FALSE(utils::JsonUtils::LoadValue(j, "i", &s));  // number for a text
    EXPECT_EQ(s, "text");

    std::int32_t i = 7;
    EXPECT_TRUE(utils::JsonUtils::LoadValue(j, "f", &i));
    EXPECT_EQ(i, 2);
    EXPECT_TRUE(utils::JsonUtils::LoadValue(j, "neg", &i));
    EXPECT_EQ(i, -3);
    EXPECT_TRUE(utils::JsonUtils::LoadValue(j, "t", &i));
    EXPECT_EQ(i, 1);
    i = 7;
    EXPECT_FALSE(utils::JsonUtils::LoadValue(j, "null", &i));
    EXPECT_FALSE(utils::JsonUtils::LoadValue(j, "missing", &i));
    EXPECT_FALSE(utils::JsonUtils::LoadValue(j, "s", &i));
    EXPECT_EQ(i, 7);

    std::uint8_t u8 = 5;
    EXPECT_FALSE(utils::JsonUtils::LoadValue(j, "big", &u8));
    EXPECT_EQ(u8, 5);
    std::uint32_t u32 = 5;
    EXPECT_FALSE(utils::JsonUtils::LoadValue(j, "huge", &u32));
    EXPECT_FALSE(utils::JsonUtils::LoadValue(j, "neg", &u32));
    EXPECT_EQ(u32, 5U);
    float f = 0;
    EXPECT_TRUE(utils::JsonUtils::LoadValue(j, "f", &f));
    EXPECT_FLOAT_EQ(f, 2.9F);

    EXPECT_FALSE(utils::JsonUtils::Exists(json::array({"s"}), "s"));
    EXPECT_FALSE(utils::JsonUtils::Exists(j, "S"));
}

TEST(JsonUtils, WrongTypeIsLogged) {
    CapturedLog log;
    std::int16_t v = 1;
    EXPECT_FALSE(utils::JsonUtils::LoadValue(json{{"k", "12"}}, "k", &v, log.logger));
    EXPECT_NE(log.lines.str().find("key k"), std::string::npos);
}

TEST(JsonUtils, LoadArrayValuesAppends) {
    const json j = json::parse(R"({"arr": ["x", "y"], "one": "z", "null": null})");
    std::vector<std::string> list;
    utils::JsonUtils::LoadArrayValues(j, "arr", &list);
    utils::JsonUtils::LoadArrayValues(j, "arr", &list);
    EXPECT_EQ(list, (std::vector<std::string>{"x", "y", "x", "y"}));
    list.clear();
    CapturedLog log;
    utils::JsonUtils::LoadArrayValues(j, "null", &list, log.logger);
    utils::JsonUtils::LoadArrayValues(j, "missing", &list, log.logger);
    EXPECT_EQ(log.lines.str(), "");
    // A single text is not a list: nothing taken, and said so.
    utils::JsonUtils::LoadArrayValues(j, "one", &list, log.logger);
    EXPECT_TRUE(list.empty());
    EXPECT_NE(log.lines.str().find("key one is not a list"), std::string::npos);
}

TEST(Stream, GetStringAlwaysHasTheAskedSize) {
    TempDir dir;
    WriteFile(dir / "f", "0123456789");
    auto stream = std::make_shared<std::ifstream>(dir / "f", std::ios::binary);
    EXPECT_EQ(utils::Stream::GetString(stream, 2, 3), "234");
    EXPECT_EQ(utils::Stream::GetString(stream, 8, 4), std::string("89\0\0", 4));
    EXPECT_EQ(utils::Stream::GetString(stream, 100, 3), std::string(3, '\0'));
    // The stream is still usable after a read past the end.
    EXPECT_EQ(utils::Stream::GetString(stream, 0, 2), "01");
    EXPECT_EQ(utils::Stream::GetString(stream, 0, -1), "");
    EXPECT_EQ(utils::Stream::GetString(nullptr, 0, 2), std::string(2, '\0'));
}

struct Utf8Case {
    const char* name;
    std::string in;
    std::string out;
    friend void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }
};

class Utf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, Converts) { EXPECT_EQ(utils::String::Utf8ToIso8859_1(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Test,
    testing::Values(
        Utf8Case{"ascii", "Maria Jose", "Maria Jose"},
        Utf8Case{"two_byte_accent", "m\xC3\xA3o", "m\xE3o"},
        Utf8Case{"accents_kept", "Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez", "Jos\xE9 N\xFA\xF1" "ez"},
        Utf8Case{"euro_dropped", "1\xE2\x82\xAC", "1"},
        Utf8Case{"four_byte_dropped", "a\xF0\x9F\x98\x80" "b", "ab"},
        Utf8Case{"cyrillic_dropped", "\xD0\x96x", "x"},
        Utf8Case{"lone_lead_byte", "\xC3" "A", std::string("\x03" "A")},
        Utf8Case{"stray_continuations", "\x80\xBF", "?"},
        Utf8Case{"cut_at_zero", std::string("ab\0cd", 5), "ab"},
        Utf8Case{"trailing_lead", "ab\xE2", std::string("ab\x02")},
        Utf8Case{"overlong_run", "\xF7\xBF\xBF\xBF\xBF\xBF\xBF", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// An exclusive lock held by this process, as a live run holds its file.
struct Held {
    explicit Held(const fs::path& path) : fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    ~Held() { ::close(fd); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    int fd;
};

bool Locked(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

}  // namespace

// The sweep removes a dead run's regular file and nothing else that bears
// such a name: never a held file, and never a link, a pipe (which a
// blocking open for writing would wait on) or a folder.
TEST(TemporaryOutput, SweepRemovesOnlyFilesNoRunHolds) {
    TempDir dir;
    CapturedLog log;
    WriteFile(dir / ".a.bin.ravlune-dead01", "dead");
    WriteFile(dir / ".b.bin.ravlune-held01", "live");
    const Held held(dir / ".b.bin.ravlune-held01");
    WriteFile(dir / "target", "someone else's");
    fs::create_symlink(dir / "target", dir / ".c.bin.ravlune-link01");
    ASSERT_EQ(::mkfifo((dir / ".d.bin.ravlune-fifo01").c_str(), 0600), 0);
    fs::create_directory(dir / ".e.bin.ravlune-dir001");
    for (const char* name : {".f.bin.ravlune-short", "g.bin.ravlune-abc123",
                             ".h.bin.other-abc123", ".ravlune-abc123"}) {
        WriteFile(dir / name, "not a temporary file");
    }

    utils::TemporaryOutput::RemoveAbandoned((dir / "data.bin").string(), "ravlune", log.logger);

    EXPECT_FALSE(fs::exists(dir / ".a.bin.ravlune-dead01"));
    EXPECT_NE(log.lines.str().find(".a.bin.ravlune-dead01, the temporary file of a run that "
                                   "ended without finishing (4 bytes)"),
              std::string::npos)
        << log.lines.str();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".b.bin.ravlune-held01", ".c.bin.ravlune-link01",
                                              ".d.bin.ravlune-fifo01", ".e.bin.ravlune-dir001",
                                              ".f.bin.ravlune-short", ".h.bin.other-abc123",
                                              ".ravlune-abc123", "g.bin.ravlune-abc123",
                                              "target"}));
    EXPECT_EQ(ReadFile(dir / "target"), "someone else's");
}

// The temporary file is held while it is written, goes unless committed,
// and replaces the output when committed.
TEST(TemporaryOutput, HeldWhileWrittenThenRenamedOrRemoved) {
    TempDir dir;
    CapturedLog log;
    WriteFile(dir / "data.bin", "earlier");
    std::string kept;
    {
        utils::TemporaryOutput output((dir / "data.bin").string(), "ravlune", log.logger);
        ASSERT_TRUE(output.Made()) << output.Error();
        kept = output.Path();
        EXPECT_EQ(fs::path(kept).filename().string().rfind(".data.bin.ravlune-", 0), 0u) << kept;
        EXPECT_TRUE(Locked(kept));
    }
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(ReadFile(dir / "data.bin"), "earlier");

    utils::TemporaryOutput output((dir / "data.bin").string(), "ravlune", log.logger);
    ASSERT_TRUE(output.Made()) << output.Error();
    WriteFile(output.Path(), "new");
    ASSERT_TRUE(output.Commit()) << output.Error();
    EXPECT_EQ(ReadFile(dir / "data.bin"), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

// Whether an input went, stayed or could not be looked at is told from
// evidence: a name missing from a folder that is there is gone; a folder
// that cannot be reached (a drive pulled, a recording folder moved) tells
// nothing of the file, which is then neither removed nor called gone.
TEST(FileIdentity, RemovalTellsGoneFromUnchecked) {
    TempDir dir;
    struct Case {
        const char* what;
        std::function<void(const fs::path& file)> meanwhile;
        utils::RemovalOutcome outcome;
    };
    const Case cases[] = {
        {"left as read", [](const fs::path&) {}, utils::RemovalOutcome::kRemoved},
        {"removed", [](const fs::path& file) { fs::remove(file); }, utils::RemovalOutcome::kGone},
        {"its folder moved away",
         [&dir](const fs::path& file) { fs::rename(file.parent_path(), dir / "moved"); },
         utils::RemovalOutcome::kUnchecked},
        {"appended to", [](const fs::path& file) { WriteFile(file, "recording, and more"); },
         utils::RemovalOutcome::kChanged},
        // As after a drive is detached: its path now leads to another folder.
        {"its folder replaced by another under its path",
         [&dir](const fs::path& file) {
             fs::rename(file.parent_path(), dir / "moved");
             fs::create_directories(file.parent_path());
         },
         utils::RemovalOutcome::kUnchecked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "moved");
        const fs::path file = dir / "DATA/2024/rec.edf";
        WriteFile(file, "recording");
        const utils::OpenedInput input = utils::OpenInput(file.string());
        ASSERT_GE(input.fd.get(), 0);
        c.meanwhile(file);
        std::string detail;
        EXPECT_EQ(utils::RemoveIfSame(file.string(), input.folder, input.entry, input.file, "test",
                                      &detail),
                  c.outcome)
            << detail;
        const bool still = fs::exists(file) || fs::exists(dir / "moved/rec.edf");
        EXPECT_EQ(still, c.outcome != utils::RemovalOutcome::kRemoved &&
                             c.outcome != utils::RemovalOutcome::kGone);
    }
}

// The hidden name an input is moved aside under always fits a folder's
// longest name, cut at a character's start, and is known again by its tag
// and the name it stands for.
TEST(FileIdentity, HiddenNamesFitAndAreKnownAgain) {
    const std::string plain = utils::HiddenName("ravlune", "Ab12Cd", "rec.edf");
    EXPECT_EQ(plain, ".ravlune-removing-Ab12Cd-rec.edf");
    EXPECT_TRUE(utils::IsHiddenName(plain, "ravlune", "rec.edf"));
    EXPECT_FALSE(utils::IsHiddenName(plain, "ravlune", "rec.ed"));
    EXPECT_FALSE(utils::IsHiddenName(plain, "tessmar"));
    EXPECT_FALSE(utils::IsHiddenName(".ravlune-removing-Ab1-Cd-rec.edf", "ravlune"));
    // 229 "e" and an "\u00e3" (two bytes) across the cut at byte 255.
    const std::string name = std::string(229, 'e') + "\xC3\xA3" + std::string(20, 'x');
    const std::string cut = utils::HiddenName("ravlune", "Ab12Cd", name);
    EXPECT_EQ(cut.size(), 254u);
    EXPECT_EQ(cut, ".ravlune-removing-Ab12Cd-" + std::string(229, 'e'));
    EXPECT_TRUE(utils::IsHiddenName(cut, "ravlune", name));
}
