// The Faros recorder's text commands over its HID interface: framing, answer
// checks and the get and set operations built on them.
#pragma once

#include "HidInterface.h"

#include <spdlog/spdlog.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

namespace hid_messages::devices {

class Bittium {
public:
    static constexpr std::uint16_t kVendorId = 0x2047;
    static constexpr std::uint16_t kProductId = 0x0937;

    Bittium(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<HidInterface> hid);
    virtual ~Bittium() = default;

    bool IsBittiumAvailable();
    std::pair<bool, std::string> SendMsg(const std::string& text);
    // "?", the length of text and ";", the text, ";".
    std::string MountMsg(const std::string& text);
    // The value text with its closing ";", or empty when the answer is not
    // the echo of the command, a colon, a value and a semicolon.
    std::string ParseAnswerGet(const std::string& command, const std::string& answer);
    // -1 on any failure, also for an answer whose value is not a whole number.
    std::int64_t SendGetMessage(const std::string& command);
    // 0 when an exchange took place (value filled, possibly empty), -1 when not.
    int SendGetStrMessage(const std::string& command, std::string* value);
    std::int8_t GetBatteryLevel();
    std::int64_t GetTimestamp();
    std::int32_t GetTimeZone();
    // One line: the recorder's date-time text (bytes other than printable
    // ASCII written as \xHH, a backslash as two), or the error line. 0 when
    // the recorder gave its text, -1 when it did not.
    int PrintTimeDate(std::ostream& out = std::cout);
    bool ParseBasicAnswer(const std::string& answer);
    // 1 accepted, 0 refused or unusable answer, -1 no exchange.
    std::int8_t SendSetMessage(const std::string& text);
    std::int8_t SetTimestamp(std::uint64_t seconds);
    std::int8_t SetTimeZone(std::int64_t offset);

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<HidInterface> hid_;
};

}  // namespace hid_messages::devices
