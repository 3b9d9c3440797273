// quorvel run as a process, linked with the fake HID library that plays the
// recorder: what it prints, how it exits, what it sent and what it logged.
#include "ChildProcess.h"
#include "FakeHid.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fake_hid::Bytes;
using kit_test::ReadFile;
using kit_test::ShellExitCode;

// The length byte is the caller's and is not checked against the text. It counts everything after
// itself, including the semicolon: "BATTERY:85;" is 11 characters, hence 0x0B.
std::string Answer(std::uint8_t length, const std::string& text) {
    return std::string("?") + static_cast<char>(length) + text;
}

// An empty reply stands for a recorder that takes the command but sends nothing back; the program
// then reports -1 or its error line.
fake_hid::Device Replying(const std::string& reply) {
    fake_hid::Device device;
    device.reply = Bytes(reply);
    return device;
}

// The loop variable is unsigned because a negative char would be widened to an int and print as
// ffffff.. instead of two digits. The buffer holds those two digits and the terminating zero.
// "?\x08" becomes "3f08".
std::string Hex(const std::string& text) {
    std::string out;
    char digits[3];
    for (unsigned char c : text) {
        std::snprintf(digits, sizeof digits, "%02x", c);
        out += digits;
    }
    return out;
}

// Run starts one child process with work_ as its directory, and the other helpers read the files
// that child left there. They describe the latest run, so call them after Run and before the next
// one. The log is the exception: Run does not clear it, so a test that looks for a line in it over
// several runs removes the logs folder first.
class QuorvelProgramTest : public testing::Test {
protected:
    kit_test::ChildResult Run(const fake_hid::Device& device, std::vector<std::string> args,
                              std::map<std::string, std::string> env = {}) {
        // The fake library lives in the child process, so the device reaches it as a file named by
        // an environment variable and its calls come back through a second file.
        kit_test::WriteFile(work_ / "device", fake_hid::DeviceFileText(device));
        // Without this, a child that never touches the library would leave the previous run's
        // trace in place, and checks that nothing was written would judge the wrong run. Removing
        // a file that does not exist is not an error.
        fs::remove(work_ / "trace");
        env["FAKE_HID_DEVICE"] = (work_ / "device").string();
        env["FAKE_HID_TRACE"] = (work_ / "trace").string();
        return kit_test::RunChild(QUORVEL_FAKE_PROGRAM, args, work_.path(), env);
    }
    std::vector<std::string> Trace() const {
        std::vector<std::string> lines;
        // If the child made no trace the stream fails to open, the loop body never runs and the
        // result is empty.
        std::ifstream in(work_ / "trace");
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // The frames written, without their padding, as hex.
    std::vector<std::string> Written() const {
        std::vector<std::string> frames;
        for (const auto& line : Trace()) {
            if (line.rfind("write ", 0) == 0) {
                std::string hex = line.substr(6);
                // Zeros are dropped two digits at a time, so a byte is never split: "3b00" ends as
                // "3b", while "50" keeps its last zero. A frame whose own last byte was zero would
                // be shortened too; the frames compared here end in a semicolon.
                while (hex.size() >= 2 && hex.compare(hex.size() - 2, 2, "00") == 0) {
                    hex.resize(hex.size() - 2);
                }
                frames.push_back(hex);
            }
        }
        return frames;
    }
    std::string Log() const { return ReadFile(work_ / "logs/quorvel.log"); }

    kit_test::TempDir work_;
};

TEST_F(QuorvelProgramTest, EachActionPrintsItsResultAndExitsWithIt) {
    struct Case {
        std::vector<std::string> args;
        std::string reply;
        std::string out;
        // The value the program means to exit with, before the system cuts it to eight bits.
        // ShellExitCode makes the same cut for the comparison: -1 is seen as 255, 7200 as 32 and
        // -10800 as 208.
        int code;
        std::string sent;
    };
    // Some literals are split after the length byte because a hex escape takes in every hex digit
    // that follows: "\x08BATTERY" would swallow the B and the A. For the set actions, OK gives 1
    // and any other answer shown gives 0. A timestamp with a stray letter gives -1, not the digits
    // before the letter. The battery level and the zone are also the exit code, while a timestamp
    // that was read exits with 0.
    const Case cases[] = {
        {{"--battery"}, Answer(0x0B, "BATTERY:85;"), "Battery level is 85\n", 85,
         "?\x08" "BATTERY;"},
        {{"-b"}, Answer(0x0B, "BATTERY:85;"), "Battery level is 85\n", 85, "?\x08" "BATTERY;"},
        {{"--battery"}, "", "Battery level is -1\n", -1, "?\x08" "BATTERY;"},
        {{"--get_timestamp"}, Answer(0x10, "TIME:1700000000;"), "The timestamp is 1700000000\n",
         0, "?\x05" "TIME;"},
        {{"--get_timestamp"}, Answer(0x10, "TIME:17000x0000;"), "The timestamp is -1\n", -1,
         "?\x05" "TIME;"},
        {{"--date_time"}, Answer(0x1D, "TIMEDATE:2024-07-15 12:00:00;"),
         "DateTime 2024-07-15 12:00:00;\n", 0, "?\x09" "TIMEDATE;"},
        {{"--date_time"}, "", "Error to get datetime from Bittium\n", -1, "?\x09" "TIMEDATE;"},
        {{"--set_timestamp", "1700000000"}, "?\x03OK;", "Set timestamp returned with code 1\n", 1,
         "?\x10" "TIME:1700000000;"},
        {{"--set_timestamp=4102444799"}, "?\x05" "FAIL;",
         "Set timestamp returned with code 0\n", 0, "?\x10" "TIME:4102444799;"},
        {{"--set_timezone", "-10800"}, "?\x03OK;", "Set timezone returned with code 1\n", 1,
         "?\x10" "TIMEZONE:-10800;"},
        {{"--set_timezone=3600"}, "?\x03NO;", "Set timezone returned with code 0\n", 0,
         "?\x0e" "TIMEZONE:3600;"},
        {{"--get_timezone"}, Answer(0x10, "TIMEZONE:-10800;"), "The timezone is -10800\n", -10800,
         "?\x09" "TIMEZONE;"},
        {{"--get_timezone"}, Answer(0x0E, "TIMEZONE:7200;"), "The timezone is 7200\n", 7200,
         "?\x09" "TIMEZONE;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " answered " + c.reply);
        const auto result = Run(Replying(c.reply), c.args);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.exit_code, ShellExitCode(c.code));
        // Comparing the whole list also proves that exactly one frame was sent, with no retry
        // after an empty or malformed answer.
        EXPECT_EQ(Written(), std::vector<std::string>{Hex(c.sent)});
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(QuorvelProgramTest, CurrentClockAndZoneComeFromTheComputer) {
    // The child reads the clock somewhere between these two readings, so the second it sends
    // cannot be known exactly, only bracketed.
    const std::int64_t before = std::time(nullptr);
    auto result = Run(Replying("?\x03OK;"), {"--set_current_timestamp"});
    const std::int64_t after = std::time(nullptr);
    EXPECT_EQ(result.out, "Set timestamp returned with code 1\n");
    EXPECT_EQ(result.exit_code, 1);
    const auto written = Written();
    // This must stop the test on failure, because the loop below indexes the first element.
    ASSERT_EQ(written.size(), 1u);
    bool in_range = false;
    for (std::int64_t t = before; t <= after; ++t) {
        const std::string text = "TIME:" + std::to_string(t);
        // The extra one in the length is for the semicolon, which is not yet part of text:
        // "TIME:1700000000" has 15 characters and the byte is 16.
        in_range |= written[0] == Hex("?" + std::string(1, static_cast<char>(text.size() + 1)) +
                                      text + ";");
    }
    EXPECT_TRUE(in_range) << written[0];

    // Zones without daylight saving have one offset whatever today's date is.
    const std::pair<const char*, const char*> zones[] = {
        {"UTC", "?\x0b" "TIMEZONE:0;"},
        {"Etc/GMT+3", "?\x10" "TIMEZONE:-10800;"},
        {"Asia/Kolkata", "?\x0f" "TIMEZONE:19800;"},
    };
    // POSIX-style zone names count hours west of Greenwich as positive, so Etc/GMT+3 is three
    // hours behind UTC and is sent as -10800. Kolkata, at five and a half hours ahead, gives 19800
    // and shows that the offset is not rounded to whole hours.
    for (const auto& [zone, frame] : zones) {
        SCOPED_TRACE(zone);
        // TZ is set for the child alone; the zone of the test process stays as it was.
        result = Run(Replying("?\x03OK;"), {"--set_current_timezone"}, {{"TZ", zone}});
        EXPECT_EQ(result.out, "Set timezone returned with code 1\n");
        EXPECT_EQ(Written(), std::vector<std::string>{Hex(frame)});
    }
}

// There are two kinds of refusal, each with its own sentence: text that cannot be read as an
// integer, and an integer outside the accepted range. Both end with the value as the user typed
// it, so the numbers are compared as text and not after conversion.
TEST_F(QuorvelProgramTest, ValuesThatAreNotNumbersOrOutOfRangeAreRefusedBeforeSending) {
    const std::string kNotClock = "The timestamp value must be a number. The value passed is ";
    const std::string kClock =
        "The timestamp value must be seconds from 946684800 (2000-01-01T00:00:00Z) to "
        "4102444799 (2099-12-31T23:59:59Z). The value passed is ";
    const std::string kNotZone = "The timezone value must be a number. The value passed is ";
    const std::string kZone =
        "The timezone value must be seconds east of UTC from -43200 (-12 h) to 50400 (+14 h). "
        "The value passed is ";
    struct Case {
        std::vector<std::string> args;
        std::string sentence;
        std::map<std::string, std::string> env = {};
    };
    // The very large values mark where one sentence gives way to the other. 18446744073709551615,
    // the largest unsigned 64-bit number, still counts as a number out of range, and one more is
    // reported as not a number. It would turn into -1 if forced into a signed type, and 4294967296
    // into 0 in 32 bits, yet the message must show the original digits. In the TZ strings the sign
    // is reversed: XYZ-14:00:01 lies east of UTC and gives 50401, one second too far.
    const Case cases[] = {
        {{"--set_timestamp", "abc"}, kNotClock + "abc"},
        {{"--set_timestamp", "1.7e9"}, kNotClock + "1.7e9"},
        {{"--set_timestamp", "17000000009x"}, kNotClock + "17000000009x"},
        {{"--set_timestamp", "18446744073709551616"}, kNotClock + "18446744073709551616"},
        {{"--set_timestamp="}, kNotClock},
        {{"--set_timestamp=-5"}, kClock + "-5"},
        {{"--set_timestamp", "0"}, kClock + "0"},
        {{"--set_timestamp", "946684799"}, kClock + "946684799"},    // 1999-12-31T23:59:59Z
        {{"--set_timestamp", "4102444800"}, kClock + "4102444800"},  // 2100-01-01T00:00:00Z
        {{"--set_timestamp", "1700000000000"}, kClock + "1700000000000"},  // milliseconds
        {{"--set_timestamp", "4294967296"}, kClock + "4294967296"},
        {{"--set_timestamp", "18446744073709551615"}, kClock + "18446744073709551615"},
        {{"--set_timestamp", "-9223372036854775809"}, kClock + "-9223372036854775809"},
        {{"--set_timezone", "abc"}, kNotZone + "abc"},
        {{"--set_timezone", "3.5"}, kNotZone + "3.5"},
        {{"--set_timezone="}, kNotZone},
        {{"--set_timezone=-43201"}, kZone + "-43201"},
        {{"--set_timezone=50401"}, kZone + "50401"},
        {{"--set_timezone", "99999"}, kZone + "99999"},
        {{"--set_timezone=9223372036854775808"}, kZone + "9223372036854775808"},
        {{"--set_timezone=-9223372036854775808"}, kZone + "-9223372036854775808"},
        {{"--set_current_timezone"}, kZone + "50401 (this computer's time zone)",
         {{"TZ", "XYZ-14:00:01"}}},
        {{"--set_current_timezone"}, kZone + "-43201 (this computer's time zone)",
         {{"TZ", "XYZ+12:00:01"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        // Several cases share the start of their sentence, so the log must hold this run alone for
        // the search below to mean anything.
        fs::remove_all(work_ / "logs");
        // The recorder is ready to answer OK, so a value that slipped through would be sent and
        // show up as a written frame and an exit code of 1.
        const auto result = Run(Replying("?\x03OK;"), c.args, c.env);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.exit_code, ShellExitCode(-1));
        EXPECT_TRUE(Written().empty());
        EXPECT_EQ(result.err, c.sentence + "\n");
        // The newline closes the match, so for an empty value nothing may follow the sentence, and
        // for the others no further digits may.
        EXPECT_NE(Log().find("[error] " + c.sentence + "\n"), std::string::npos) << Log();
    }
}

// Both limits of each range belong to it: these are the neighbours of the values refused in the
// test above, one second further in.
TEST_F(QuorvelProgramTest, TheEndsOfTheRangesAreSent) {
    struct Case {
        std::vector<std::string> args;
        std::string command;
        std::map<std::string, std::string> env = {};
    };
    // What is sent is the parsed number, not the typed text: a leading space and plus sign
    // disappear and "-0" goes out as 0. XYZ-14 is 14 hours east, 50400 seconds, the upper limit.
    const Case cases[] = {
        {{"--set_timestamp", "946684800"}, "TIME:946684800"},    // 2000-01-01T00:00:00Z
        {{"--set_timestamp", "4102444799"}, "TIME:4102444799"},  // 2099-12-31T23:59:59Z
        {{"--set_timestamp", " +1700000000"}, "TIME:1700000000"},
        {{"--set_timezone=-43200"}, "TIMEZONE:-43200"},
        {{"--set_timezone", "50400"}, "TIMEZONE:50400"},
        {{"--set_timezone", "-0"}, "TIMEZONE:0"},
        {{"--set_current_timezone"}, "TIMEZONE:50400", {{"TZ", "XYZ-14"}}},
        {{"--set_current_timezone"}, "TIMEZONE:-43200", {{"TZ", "XYZ+12"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back() + " " + c.command);
        const auto result = Run(Replying("?\x03OK;"), c.args, c.env);
        EXPECT_EQ(result.exit_code, 1) << result.err;
        EXPECT_EQ(result.err, "");
        const std::string frame =
            "?" + std::string(1, static_cast<char>(c.command.size() + 1)) + c.command + ";";
        EXPECT_EQ(Written(), std::vector<std::string>{Hex(frame)});
    }
}

// The text comes from the device and is printed to a terminal, where raw control bytes would be
// obeyed. Control characters, 0x7f and the bytes above it in these cases come out as \x and two
// lower-case digits, and a backslash is doubled so that the output can be read back without
// ambiguity.
TEST_F(QuorvelProgramTest, TheRecordersDateTimeTextReachesTheTerminalEscaped) {
    struct Case {
        std::string value;  // between "TIMEDATE:" and ";"
        std::string out;
        int code;
    };
    // The zero-byte value is built with an explicit length, since a string made from the bare
    // literal would end at "2024" and the case would test something else.
    const Case cases[] = {
        {"2024-07-15 12:00:00", "DateTime 2024-07-15 12:00:00;\n", 0},
        {"\x1b[2J\x1b]0;title\x07", "DateTime \\x1b[2J\\x1b]0;title\\x07;\n", 0},
        {"12:00\r\n13:00", "DateTime 12:00\\x0d\\x0a13:00;\n", 0},
        {"\x7f\x01\x1f", "DateTime \\x7f\\x01\\x1f;\n", 0},
        // A C1 control as a UTF-8 terminal reads it, and a backslash of the
        // recorder's own, which must not pass for an escape.
        {"\xc2\x9b" "2J \\x1b", "DateTime \\xc2\\x9b" "2J \\\\x1b;\n", 0},
        // The transport ends a reply at its first zero byte: no value is left.
        {std::string("2024\0-07-15", 10), "Error to get datetime from Bittium\n", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.value));
        const std::string text = "TIMEDATE:" + c.value + ";";
        // Here text already ends in the semicolon, so its size is the length byte as it stands,
        // without the extra one that other frames need.
        const auto result =
            Run(Replying("?" + std::string(1, static_cast<char>(text.size())) + text),
                {"--date_time"});
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.exit_code, ShellExitCode(c.code));
        EXPECT_EQ(result.err, "");
    }
}

// Exit code -2 is kept apart from the -1 of a failed exchange or a refused value, so a caller can
// tell that nothing was plugged in.
TEST_F(QuorvelProgramTest, WithoutTheRecorderEveryActionSaysSoAndExitsMinusTwo) {
    const std::string kSentence =
        "No Faros recorder (USB vendor 0x2047, product 0x0937) is connected.\n";
    fake_hid::Device absent;
    absent.present = false;
    // The last entry pairs a missing recorder with a value that is not a number. It expects the
    // same sentence as the rest, which fixes the order of the checks: the recorder is looked for
    // before the value is judged.
    const std::vector<std::vector<std::string>> actions = {
        {"--battery"}, {"--date_time"}, {"--set_timestamp", "1700000000"},
        {"--set_current_timestamp"}, {"--get_timestamp"}, {"--set_timezone", "-10800"},
        {"--set_current_timezone"}, {"--get_timezone"}, {"--set_timezone", "abc"},
    };
    for (const auto& args : actions) {
        SCOPED_TRACE(args[0]);
        fs::remove_all(work_ / "logs");
        const auto result = Run(absent, args);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, kSentence);
        EXPECT_NE(Log().find("[error] " + kSentence), std::string::npos) << Log();
        EXPECT_EQ(result.exit_code, ShellExitCode(-2));
        // Listing devices is allowed, but no trace line may begin with "open".
        for (const auto& line : Trace()) {
            EXPECT_NE(line.rfind("open", 0), 0u) << line;
        }
    }
}

// A recorder that is listed but whose node will not open: each action's line
// and exit code as for any exchange that failed, and one sentence on standard
// error that names the node and the reason. No access (the udev rule missing)
// points at the rule.
TEST_F(QuorvelProgramTest, ARecorderThatCannotBeOpenedIsToldOnStandardError) {
    const std::string kNoAccess =
        "Cannot open the Faros recorder at /dev/hidraw5 (Permission denied): install the udev "
        "rule 70-faros.rules that the README gives for quorvel and plug the recorder in again.\n";
    const std::string kGone =
        "Cannot open the Faros recorder at /dev/hidraw5 (No such file or directory).\n";
    struct Case {
        int open_errno;
        std::vector<std::string> args;
        std::string out;
        int code;
        std::string err;
    };
    // Standard output keeps its usual form and only standard error explains the cause. For the set
    // actions -1 means the exchange failed, as opposed to 0, where the recorder answered without
    // OK. EACCES adds the advice about the rule; ENOENT gives just the reason, because a rule
    // would not bring back an unplugged device.
    const Case cases[] = {
        {EACCES, {"--battery"}, "Battery level is -1\n", -1, kNoAccess},
        {EACCES, {"--get_timestamp"}, "The timestamp is -1\n", -1, kNoAccess},
        {EACCES, {"--date_time"}, "Error to get datetime from Bittium\n", -1, kNoAccess},
        {EACCES, {"--set_timezone", "-10800"}, "Set timezone returned with code -1\n", -1,
         kNoAccess},
        {EACCES, {"--set_current_timestamp"}, "Set timestamp returned with code -1\n", -1,
         kNoAccess},
        {EACCES, {"--get_timezone"}, "The timezone is -1\n", -1, kNoAccess},
        // Pulled out between the listing and the exchange.
        {ENOENT, {"--date_time"}, "Error to get datetime from Bittium\n", -1, kGone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + std::strerror(c.open_errno));
        fs::remove_all(work_ / "logs");
        fake_hid::Device device;
        device.path = "/dev/hidraw5";
        device.open_errno = c.open_errno;
        const auto result = Run(device, c.args);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.exit_code, ShellExitCode(c.code));
        EXPECT_EQ(result.err, c.err);
        EXPECT_TRUE(Written().empty());
        const std::string log = Log();
        // The ids as the README and the udev rule write them.
        EXPECT_NE(log.find("[error] HidService::Open: Error to open hid communication using PID "
                           "0x0937 and VID 0x2047 - error Failed to open a device with path "
                           "'/dev/hidraw5': " +
                           std::string(std::strerror(c.open_errno)) + ".\n"),
                  std::string::npos)
            << log;
        // The sentence shown to the user is logged as well, in addition to the technical line
        // checked above.
        EXPECT_NE(log.find("[error] " + c.err), std::string::npos) << log;
    }
}

// The same through a real node: a file only root may open, opened for real by
// an ordinary user, as a hidraw node is without the udev rule.
TEST_F(QuorvelProgramTest, AnOrdinaryUserWithoutAccessToTheNodeIsPointedAtTheUdevRule) {
    // Only root can switch to another user, and the file must belong to root for that user to be
    // shut out.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "running as another user needs root";
    }
    const fs::path node = work_ / "hidraw0";
    kit_test::WriteFile(node, "");
    fs::permissions(node, fs::perms::owner_read | fs::perms::owner_write);
    // The child runs under another user ID and has to create its logs folder here; otherwise it
    // would stop at the log and never reach the node.
    fs::permissions(work_.path(), fs::perms::all);
    fake_hid::Device device;
    device.path = node.string();
    device.open_for_real = true;
    kit_test::WriteFile(work_ / "device", fake_hid::DeviceFileText(device));
    fs::permissions(work_ / "device", fs::perms::all);

    // The helper Run would start the program directly as root, so this goes through setpriv.
    // Clearing the groups removes root's supplementary groups, leaving none that could grant
    // access. No trace file is named, as the result is judged by the output alone.
    const auto result = kit_test::RunChild(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", QUORVEL_FAKE_PROGRAM, "--battery"},
        work_.path(), {{"FAKE_HID_DEVICE", (work_ / "device").string()}});
    EXPECT_EQ(result.out, "Battery level is -1\n");
    EXPECT_EQ(result.exit_code, ShellExitCode(-1));
    EXPECT_EQ(result.err, "Cannot open the Faros recorder at " + node.string() +
                              " (Permission denied): install the udev rule 70-faros.rules that "
                              "the README gives for quorvel and plug the recorder in again.\n");

    // Root opens the same node: nothing on standard error.
    const auto as_root = Run(device, {"--get_timezone"});
    // Root passes the permission bits, so the open succeeds and the udev advice must not appear.
    // The node is an empty file, so the exchange still fails and the zone is -1: a failure after
    // opening is silent on standard error.
    EXPECT_EQ(as_root.err, "");
    EXPECT_EQ(as_root.out, "The timezone is -1\n");
}

TEST_F(QuorvelProgramTest, TheTransportIsInitialisedAndShutDownAroundOneExchange) {
    Run(Replying(Answer(0x0B, "BATTERY:85;")), {"--battery"});
    // The ids appear in decimal: 8263 is 0x2047 and 2359 is 0x0937. The raw trace is compared
    // because Written would strip the padding: 2 header bytes, 8 of command and 54 zeros make a
    // full report of 64 bytes. The close and exit at the end show that the handle and the library
    // are released.
    const std::vector<std::string> expected = {
        "init", "enumerate 8263 2359", "enumerate 8263 2359", "open_path /dev/hidraw3", "write " + Hex(std::string("?\x08" "BATTERY;") + std::string(54, '\0')),
        "read 100000", "close", "exit"};
    EXPECT_EQ(Trace(), expected);
}

TEST_F(QuorvelProgramTest, CommandLineHelpVersionAndMisuse) {
    auto result = Run({}, {"--version"});
    EXPECT_EQ(result.out, "quorvel " KIT_GIT_TAG "\n");
    EXPECT_EQ(result.exit_code, 0);

    result = Run({}, {"--help"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out.rfind("quorvel.\n    Usage:\n      quorvel (--battery |  --date_time |\n", 0),
              0u)
        << result.out;
    EXPECT_NE(result.out.find("      -b --battery                     Print the recorder's battery "
                              "level\n"),
              std::string::npos)
        << result.out;

    // No action, two actions at once, an action without its value and an unknown option. Each must
    // be turned down before the recorder is used.
    const std::vector<std::vector<std::string>> misuse = {
        {}, {"--battery", "--get_timezone"}, {"--set_timezone"}, {"--unknown"}};
    for (const auto& args : misuse) {
        result = Run(Replying("?\x03OK;"), args);
        EXPECT_EQ(result.exit_code, ShellExitCode(-1));
        EXPECT_EQ(result.out, "");
        // The leading newline means that the usage text has to follow an earlier line of output,
        // not open it.
        EXPECT_NE(result.err.find("\nquorvel.\n    Usage:\n"), std::string::npos) << result.err;
        EXPECT_TRUE(Written().empty());
    }
}

TEST_F(QuorvelProgramTest, LogThatCannotBeOpenedLeavesTheRecorderAlone) {
    // A plain file under the folder's name blocks the log even for root, which removing
    // permissions would not do.
    kit_test::WriteFile(work_ / "logs", "a file where the folder should be");
    const auto result = Run(Replying("?\x03OK;"), {"--set_timezone", "-10800"});
    EXPECT_EQ(result.exit_code, ShellExitCode(-1));
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("quorvel: could not open logs/quorvel.log"), std::string::npos);
    EXPECT_TRUE(Written().empty());
}

// The real program over the real hidapi: with no recorder attached it finds
// none. Skipped on a machine that has one plugged in.
TEST(QuorvelRealProgramTest, FindsNoRecorderWhereThereIsNone) {
    // The error code form yields an empty range when the folder is missing, as in a container
    // without USB, so the test goes on instead of throwing. The sysfs values end in a newline,
    // which the comparisons include.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/bus/usb/devices", ec)) {
        if (ReadFile(entry.path() / "idVendor") == "2047\n" &&
            ReadFile(entry.path() / "idProduct") == "0937\n") {
            GTEST_SKIP() << "a Faros recorder is attached";
        }
    }
    kit_test::TempDir work;
    auto result = kit_test::RunChild(QUORVEL_PROGRAM, {"--battery"}, work.path());
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_code, ShellExitCode(-2));
    result = kit_test::RunChild(QUORVEL_PROGRAM, {"--version"}, work.path());
    EXPECT_EQ(result.out, "quorvel " KIT_GIT_TAG "\n");
}

}  // namespace
