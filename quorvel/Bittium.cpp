/*
 * Exchanges text commands with a recorder over HID, each framed as '?', a length byte, the text
 * and ';'. The public calls go through SendMsg and differ in how they read the answer: a get needs
 * its command echoed and takes the value after the colon, while a set looks for OK or FAIL right
 * after the length byte. Numeric gets return -1 when either the exchange or the check of the
 * answer fails. Logger and HID interface are shared, and both must be non-null.
 */
#include "Bittium.h"

#include <charconv>
#include <system_error>

namespace hid_messages::devices {

namespace {

constexpr char kFrameStart = '?';
constexpr char kFrameEnd = ';';

// The value text of a get answer must be a whole decimal number and its ";":
// anything else would turn a garbled reply into a plausible reading.
bool ReadWholeNumber(const std::string& value_text, std::int64_t& number, std::string& why) {
    if (value_text.empty() || value_text.back() != kFrameEnd) {
        why = "no value";
        return false;
    }
    const char* first = value_text.data();
    // Leaves out the closing ';': "85;" is read as 85, and ";" alone counts as no value.
    const char* last = value_text.data() + value_text.size() - 1;
    if (first == last) {
        why = "no value";
        return false;
    }
    const auto [end, ec] = std::from_chars(first, last, number);
    if (ec == std::errc::result_out_of_range) {
        why = "out of range";
        return false;
    }
    // from_chars stops at the first character it cannot use, so "8x" yields 8 with end short of
    // last and is refused here.
    if (ec != std::errc() || end != last) {
        why = "not a whole number";
        return false;
    }
    return true;
}

// The recorder's text as it may reach a terminal: printable ASCII as it is,
// a backslash doubled, every other byte as \xHH. A control sequence in a
// reply could otherwise move the cursor, clear the screen or retitle the
// window, and a line feed would split the one line a script reads.
std::string Printable(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, because a negative char would give a negative index into kHex; byte 0xE9 comes
        // out as \xe9.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace

Bittium::Bittium(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<HidInterface> hid)
    : logger_(std::move(logger)), hid_(std::move(hid)) {}

bool Bittium::IsBittiumAvailable() { return hid_->IsDeviceAvailable(kVendorId, kProductId); }

std::string Bittium::MountMsg(const std::string& text) {
    std::string frame;
    frame += kFrameStart;
    // Counts the text and the closing ';', but neither the '?' nor itself: BATTERY gives 8. Texts
    // of up to 254 characters fit the byte.
    frame += static_cast<char>((text.size() + 1) & 0xFF);
    frame += text;
    frame += kFrameEnd;
    return frame;
}

std::pair<bool, std::string> Bittium::SendMsg(const std::string& text) {
    return hid_->SendMsg(kVendorId, kProductId, MountMsg(text));
}

std::string Bittium::ParseAnswerGet(const std::string& command, const std::string& answer) {
    const std::size_t n = command.size();
    // For a non-empty command the size check also guarantees two bytes, so answer[1] exists and
    // substr(2, n) cannot throw.
    if (answer.empty() || answer.front() != kFrameStart || answer.size() <= n) {
        logger_->error("Bittium::{}: Fail to check response to code {}.", "ParseAnswerGet",
                       command);
        return {};
    }
    const auto length = static_cast<std::uint8_t>(answer[1]);
    // What the length byte leaves after the echoed command. For BATTERY:85; the byte is 11 and n
    // is 7, so the value part is the 4 characters ":85;" from offset 9.
    const std::size_t value_length = static_cast<std::uint8_t>(length - n);
    const std::string value_part =
        n + 2 <= answer.size() ? answer.substr(n + 2, value_length) : std::string();
    const std::string echo = answer.substr(2, n);
    if (echo == command && value_part.size() >= 2 && value_part.front() == ':' &&
        value_part.back() == kFrameEnd) {
        // Drops the colon but keeps the ';', which ReadWholeNumber expects. A valid answer
        // therefore returns at least ";", and an empty string means only that a check failed.
        return value_part.substr(1);
    }
    return {};
}

std::int64_t Bittium::SendGetMessage(const std::string& command) {
    const auto [sent, answer] = SendMsg(command);
    if (!sent) {
        return -1;
    }
    std::int64_t number = 0;
    std::string why;
    if (!ReadWholeNumber(ParseAnswerGet(command, answer), number, why)) {
        logger_->warn("Bittium::{} Error to send message {}, answer {}. Error {}",
                      "SendGetMessage", command, answer, why);
        return -1;
    }
    return number;
}

// The result covers the exchange alone: 0 with an empty *value means an answer came but failed its
// checks, so callers test both. On -1 *value is left untouched.
int Bittium::SendGetStrMessage(const std::string& command, std::string* value) {
    const auto [sent, answer] = SendMsg(command);
    if (!sent) {
        return -1;
    }
    *value = ParseAnswerGet(command, answer);
    return 0;
}

std::int8_t Bittium::GetBatteryLevel() {
    return static_cast<std::int8_t>(SendGetMessage("BATTERY"));
}

std::int64_t Bittium::GetTimestamp() { return SendGetMessage("TIME"); }

std::int32_t Bittium::GetTimeZone() {
    return static_cast<std::int32_t>(SendGetMessage("TIMEZONE"));
}

int Bittium::PrintTimeDate(std::ostream& out) {
    std::string value;
    // An empty value is an answer that failed its checks: no date to show.
    if (SendGetStrMessage("TIMEDATE", &value) != 0 || value.empty()) {
        out << "Error to get datetime from Bittium" << std::endl;
        return -1;
    }
    out << "DateTime " << Printable(value) << std::endl;
    return 0;
}

bool Bittium::ParseBasicAnswer(const std::string& answer) {
    static const std::string kOk = "OK;";
    static const std::string kFail = "FAIL;";
    if (answer.empty() || answer.front() != kFrameStart) {
        logger_->error("Bittium::{}: Fail to check answer {}.", "ParseBasicAnswer", answer);
        return false;
    }
    // Prefix comparisons from offset 2: what follows the status does not matter.
    const auto holds = [&answer](const std::string& status) {
        // The size test comes first because compare throws when its offset lies past the end, as
        // it would for an answer of just "?".
        return answer.size() >= 2 + status.size() && answer.compare(2, status.size(), status) == 0;
    };
    if (holds(kOk)) {
        return true;
    }
    if (holds(kFail)) {
        return false;
    }
    logger_->error("Bittium::{}: The answer received is not an expected answer.\n {} .",
                   "ParseBasicAnswer", answer);
    return false;
}

// Returns 1 when the recorder answered OK, 0 when it answered FAIL or something unrecognised, and
// -1 when the exchange itself failed.
std::int8_t Bittium::SendSetMessage(const std::string& text) {
    const auto [sent, answer] = SendMsg(text);
    if (!sent) {
        return -1;
    }
    return ParseBasicAnswer(answer) ? 1 : 0;
}

std::int8_t Bittium::SetTimestamp(std::uint64_t seconds) {
    return SendSetMessage("TIME:" + std::to_string(seconds));
}

std::int8_t Bittium::SetTimeZone(std::int64_t offset) {
    return SendSetMessage("TIMEZONE:" + std::to_string(offset));
}

}  // namespace hid_messages::devices
