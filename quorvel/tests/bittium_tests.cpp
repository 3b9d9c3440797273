// The Faros text commands through the real transport and the fake HID library.
#include "Bittium.h"

#include "FakeHid.h"
#include "HidService.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fake_hid::Bytes;
using hid_messages::HidService;
using hid_messages::devices::Bittium;

// Every Recorder call sets up a fresh scene: it resets the fake device and its call record, then
// builds a new log and a new Bittium on a real HidService. Sent() and Log() therefore speak only
// of the latest Recorder call, and a reference returned by an earlier one dangles once the next
// call replaces bittium_.
class BittiumTest : public testing::Test {
protected:
    // A recorder that answers every read with this reply ("" stays silent).
    Bittium& Recorder(const std::string& reply) {
        fake_hid::Device device;
        device.reply = Bytes(reply);
        return Recorder(device);
    }
    Bittium& Recorder(const fake_hid::Device& device) {
        fake_hid::Reset(device);
        log_ = std::make_unique<quorvel_test::LogCapture>();
        bittium_ = std::make_unique<Bittium>(log_->logger(),
                                             std::make_shared<HidService>(log_->logger()));
        return *bittium_;
    }
    // The one frame written, without the report's zero padding.
    std::string Sent() const {
        // A count other than one comes back as text such as "<0 writes>", so the comparison in the
        // test fails with the count in its message instead of reading a missing element.
        const auto& writes = fake_hid::Recorded().writes;
        if (writes.size() != 1) {
            return "<" + std::to_string(writes.size()) + " writes>";
        }
        std::string frame(writes[0].begin(), writes[0].end());
        EXPECT_EQ(frame.size(), 64u);
        // Frames end in a semicolon, so stripping trailing zeros takes away padding only. If the
        // report held nothing but zeros, npos + 1 would wrap to 0 and give an empty string.
        const auto end = frame.find_last_not_of('\0');
        return frame.substr(0, end + 1);
    }
    std::string Log() const { return log_->text(); }

    // Declared before bittium_ so that it is destroyed after it: the logger that bittium_ was
    // given writes into the stream owned by this capture.
    std::unique_ptr<quorvel_test::LogCapture> log_;
    std::unique_ptr<Bittium> bittium_;
};

// The length is passed in, not computed, so that a case can announce a wrong one. A truthful call
// is Answer(0x0B, "BATTERY:85;"), whose text has 7 + 1 + 2 + 1 = 11 characters.
std::string Answer(std::uint8_t length, const std::string& text) {
    return std::string("?") + static_cast<char>(length) + text;
}

// The recorder stays silent here, since only the written frame matters. The length byte counts the
// text with its semicolon but not itself or the question mark: "TIMEZONE:-10800;" has 8 + 1 + 6 +
// 1 = 16 characters, hence 0x10.
TEST_F(BittiumTest, EveryCommandIsFramedWithItsLengthAndSemicolon) {
    struct Case {
        std::function<void(Bittium&)> call;
        std::string frame;
    };
    // The literals are split after the length byte because a hex escape takes in every hex digit
    // that follows; in one literal, the B and A of BATTERY would become part of the escape.
    const Case cases[] = {
        {[](Bittium& b) { b.GetBatteryLevel(); }, "?\x08" "BATTERY;"},
        {[](Bittium& b) { b.GetTimestamp(); }, "?\x05" "TIME;"},
        {[](Bittium& b) { b.GetTimeZone(); }, "?\x09" "TIMEZONE;"},
        {[](Bittium& b) {
             std::ostringstream out;
             b.PrintTimeDate(out);
         },
         "?\x09" "TIMEDATE;"},
        {[](Bittium& b) { b.SetTimestamp(0); }, "?\x07" "TIME:0;"},
        {[](Bittium& b) { b.SetTimestamp(1700000000); }, "?\x10" "TIME:1700000000;"},
        {[](Bittium& b) { b.SetTimestamp(std::numeric_limits<std::uint64_t>::max()); },
         "?\x1a" "TIME:18446744073709551615;"},
        {[](Bittium& b) { b.SetTimeZone(-10800); }, "?\x10" "TIMEZONE:-10800;"},
        {[](Bittium& b) { b.SetTimeZone(7200); }, "?\x0e" "TIMEZONE:7200;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        Bittium& bittium = Recorder("");
        c.call(bittium);
        EXPECT_EQ(Sent(), c.frame);
        // MountMsg adds the two leading bytes and the semicolon itself, so these three are cut off
        // first: the 7 characters of the TIME frame give substr(2, 4), which is "TIME".
        EXPECT_EQ(bittium.MountMsg(c.frame.substr(2, c.frame.size() - 3)), c.frame);
    }
    // The length byte wraps at 256.
    EXPECT_EQ(static_cast<std::uint8_t>(Recorder("").MountMsg(std::string(300, 'x'))[1]), 45);
}

// Each answer is checked twice: through the transport with SendGetMessage, which gives a number or
// -1, and directly with ParseAnswerGet, which gives the text after the colon with its semicolon
// still on. A malformed number such as "8x;" passes the parser and fails only in the conversion.
TEST_F(BittiumTest, GetAnswersAreCheckedBeforeTheirValueCounts) {
    struct Case {
        const char* name;
        std::string command;
        std::string answer;
        std::string value_text;  // what ParseAnswerGet gives
        std::int64_t value;      // what SendGetMessage gives
        const char* log;         // a line that must be logged
    };
    // The announced length may run past the answer, as 0x20 does for 11 characters, but a shorter
    // one limits what is read. With 0x0A only the 10 characters "BATTERY:85" count, so the
    // semicolon is missing and there is no value.
    const Case cases[] = {
        {"good", "BATTERY", Answer(0x0B, "BATTERY:85;"), "85;", 85, nullptr},
        {"negative", "TIMEZONE", Answer(0x10, "TIMEZONE:-10800;"), "-10800;", -10800, nullptr},
        {"clock", "TIME", Answer(0x10, "TIME:1700000000;"), "1700000000;", 1700000000, nullptr},
        {"length beyond the answer's end", "BATTERY", Answer(0x20, "BATTERY:85;"), "85;", 85,
         nullptr},
        {"bytes after the announced length", "BATTERY", Answer(0x0B, "BATTERY:85;xx"), "85;", 85,
         nullptr},
        {"wrong echo", "BATTERY", Answer(0x0B, "BATTERZ:85;"), "", -1,
         "warning Bittium::SendGetMessage Error to send message BATTERY, answer ?\x0b"
         "BATTERZ:85;. Error no value"},
        {"no colon", "BATTERY", Answer(0x0A, "BATTERY85;"), "", -1, "Error to send message"},
        {"no semicolon", "BATTERY", Answer(0x0A, "BATTERY:85"), "", -1, "Error to send message"},
        {"length cuts the semicolon off", "BATTERY", Answer(0x0A, "BATTERY:85;"), "", -1,
         "Error to send message"},
        {"first byte not ?", "BATTERY", "!\x0b" "BATTERY:85;", "", -1,
         "error Bittium::ParseAnswerGet: Fail to check response to code BATTERY."},
        {"not longer than the command", "BATTERY", "?\x05" "BATTE", "", -1,
         "Fail to check response to code BATTERY."},
        {"no room for a value", "BATTERY", "?\x07" "BATTERY", "", -1, "Error to send message"},
        // Not well formed values are errors, never a number.
        {"letters after the digits", "BATTERY", Answer(0x0B, "BATTERY:8x;"), "8x;", -1,
         "Error not a whole number"},
        {"leading blank", "BATTERY", Answer(0x0B, "BATTERY: 8;"), " 8;", -1,
         "Error not a whole number"},
        {"plus sign", "BATTERY", Answer(0x0B, "BATTERY:+8;"), "+8;", -1,
         "Error not a whole number"},
        {"two values", "BATTERY", Answer(0x0D, "BATTERY:85;9;"), "85;9;", -1,
         "Error not a whole number"},
        {"empty value", "BATTERY", Answer(0x09, "BATTERY:;"), ";", -1, "Error no value"},
        {"beyond 64 bits", "TIME", Answer(0x1A, "TIME:99999999999999999999;"),
         "99999999999999999999;", -1, "Error out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bittium& bittium = Recorder(c.answer);
        EXPECT_EQ(bittium.SendGetMessage(c.command), c.value);
        // A null log entry is a demand too: a good answer must leave the log empty.
        if (c.log != nullptr) {
            EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
        } else {
            EXPECT_EQ(Log(), "");
        }
        quorvel_test::LogCapture parser_log;
        // The parser gets the answer as an argument, so it needs no transport. Its own capture
        // keeps its lines out of the log of the exchange above.
        Bittium parser(parser_log.logger(), nullptr);
        EXPECT_EQ(parser.ParseAnswerGet(c.command, c.answer), c.value_text);
    }
}

TEST_F(BittiumTest, GettersNarrowAndFailWithMinusOne) {
    EXPECT_EQ(Recorder(Answer(0x0B, "BATTERY:85;")).GetBatteryLevel(), 85);
    // The battery level keeps only the low eight bits of the parsed number, so 300 becomes 300 -
    // 256 = 44 and is not reported as an error.
    EXPECT_EQ(Recorder(Answer(0x0C, "BATTERY:300;")).GetBatteryLevel(), 44);
    EXPECT_EQ(Recorder(Answer(0x10, "TIMEZONE:-10800;")).GetTimeZone(), -10800);
    EXPECT_EQ(Recorder(Answer(0x10, "TIME:1700000000;")).GetTimestamp(), 1700000000);

    // A silent recorder: the check and the conversion failure are logged.
    EXPECT_EQ(Recorder("").GetTimestamp(), -1);
    // Two lines are expected from one empty answer: first the parser's failed check, then the
    // failure of SendGetMessage to get a value out of the empty text.
    EXPECT_NE(Log().find("Fail to check response to code TIME."), std::string::npos);
    EXPECT_NE(Log().find("Error to send message TIME"), std::string::npos);

    // No recorder: only the transport's line.
    fake_hid::Device absent;
    absent.present = false;
    EXPECT_EQ(Recorder(absent).GetBatteryLevel(), -1);
    EXPECT_NE(Log().find("HidService::Open"), std::string::npos);
    // When the exchange itself fails, the transport has already logged the reason, and Bittium
    // must not add a second line about an answer that never came.
    EXPECT_EQ(Log().find("Bittium::"), std::string::npos);
}

// The code tells three outcomes apart: 1 for an accepted command, 0 for an exchange whose answer
// is not OK, and -1 when no exchange took place. SetTimeZone is the command used for all of them.
TEST_F(BittiumTest, SetAnswersGiveOneZeroOrMinusOne) {
    struct Case {
        const char* name;
        fake_hid::Device device;
        std::int8_t code;
        const char* log;
    };
    auto replying = [](const std::string& reply) {
        fake_hid::Device device;
        device.reply = Bytes(reply);
        return device;
    };
    fake_hid::Device absent;
    absent.present = false;
    fake_hid::Device write_fails;
    write_fails.write_result = -1;
    // A silent recorder gives 0, not -1, because the frame was written and the transport reports
    // an empty reply as a finished exchange. FAIL is an answer the parser knows, so it gives 0
    // without a log line, while an unknown word such as NO gives 0 with one.
    const Case cases[] = {
        {"OK", replying("?\x03OK;"), 1, nullptr},
        {"OK, length not looked at", replying("?\x7fOK;"), 1, nullptr},
        {"OK followed by more", replying("?\x03OK;FAIL;"), 1, nullptr},
        {"FAIL", replying("?\x05" "FAIL;"), 0, nullptr},
        {"NO", replying("?\x03NO;"), 0,
         "error Bittium::ParseBasicAnswer: The answer received is not an expected answer.\n"
         " ?\x03NO; ."},
        {"OK without semicolon", replying("?\x02OK"), 0, "not an expected answer"},
        {"only the report ID", replying("?"), 0, "not an expected answer"},
        {"first byte not ?", replying("X\x03OK;"), 0,
         "error Bittium::ParseBasicAnswer: Fail to check answer X\x03OK;."},
        {"silent", replying(""), 0, "Fail to check answer ."},
        {"no recorder", absent, -1, "HidService::Open"},
        {"write refused", write_fails, -1, "HidService::SendMsg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Recorder(c.device).SetTimeZone(-10800), c.code);
        if (c.log != nullptr) {
            EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
        } else {
            EXPECT_EQ(Log(), "");
        }
    }
}

// PrintTimeDate writes exactly one line to the stream in every case, and its result tells whether
// that line is the date or the error. The semicolon of the answer stays in the printed text.
TEST_F(BittiumTest, DateTimeLineOrErrorLine) {
    struct Case {
        const char* name;
        fake_hid::Device device;
        int result;
        std::string line;
    };
    fake_hid::Device good;
    good.reply = Bytes(Answer(0x1D, "TIMEDATE:2024-07-15 12:00:00;"));
    fake_hid::Device silent;
    fake_hid::Device garbled;
    // A blank stands where the colon after the command belongs; the colons inside the time of day
    // do not make up for it.
    garbled.reply = Bytes(Answer(0x1C, "TIMEDATE 2024-07-15 12:00:00;"));
    fake_hid::Device absent;
    absent.present = false;
    const Case cases[] = {
        {"answer", good, 0, "DateTime 2024-07-15 12:00:00;\n"},
        {"silent", silent, -1, "Error to get datetime from Bittium\n"},
        {"garbled", garbled, -1, "Error to get datetime from Bittium\n"},
        {"no recorder", absent, -1, "Error to get datetime from Bittium\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        EXPECT_EQ(Recorder(c.device).PrintTimeDate(out), c.result);
        EXPECT_EQ(out.str(), c.line);
    }
    // The text itself, as the recorder gave it, for whoever wants it unprinted.
    std::string value = "untouched";
    // Without an exchange the caller's string must stay as it was, which the marker text makes
    // visible.
    EXPECT_EQ(Recorder(absent).SendGetStrMessage("TIMEDATE", &value), -1);
    EXPECT_EQ(value, "untouched");
    // Here the exchange worked and brought nothing, so the result is 0 and the string is
    // overwritten with an empty one. Callers must check the text as well as the code; the same
    // silent recorder makes PrintTimeDate give -1 above.
    EXPECT_EQ(Recorder(silent).SendGetStrMessage("TIMEDATE", &value), 0);
    EXPECT_EQ(value, "");
}

TEST_F(BittiumTest, AvailabilityAsksForTheRecordersIds) {
    // The fake lists its device for one vendor and product pair only, so a true result shows that
    // Bittium asked for that pair.
    EXPECT_TRUE(Recorder("").IsBittiumAvailable());
    fake_hid::Device absent;
    absent.present = false;
    EXPECT_FALSE(Recorder(absent).IsBittiumAvailable());
    // Asking for availability must not send the recorder a command.
    EXPECT_TRUE(fake_hid::Recorded().writes.empty());
}

}  // namespace
