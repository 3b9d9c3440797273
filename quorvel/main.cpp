// quorvel: reads and sets a Faros recorder's clock and time zone over USB
// HID. One action per run; its result goes to standard output and, where it
// fits, to the exit code.
#include "Bittium.h"
#include "HidService.h"
#include "Logger.h"
#include "Timestamp.h"

#include <docopt.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

const std::string GIT_TAG = KIT_GIT_TAG;
const std::string USAGE =
    "quorvel.\n"
    "    Usage:\n"
    "      quorvel (--battery |  --date_time |\n"
    "                            --set_timestamp <timestamp> | --set_current_timestamp | --get_timestamp |\n"
    "                            --set_timezone <timezone> | --set_current_timezone | --get_timezone)\n"
    "      quorvel (-h | --help)\n"
    "      quorvel --version\n"
    "\n"
    "    Options:\n"
    "      -h --help                        Show this screen.\n"
    "      --version                        Show version.\n"
    "      -b --battery                     Output drive/directory\n"
    "      --set_timestamp <timestamp>      Set a new timestamp (UTC - in seconds)\n"
    "      --set_current_timestamp          Get the current timestamp from the system and send it to the device (UTC)\n"
    "      --get_timestamp                  Get the device's timestamp\n"
    "      --date_time                      Print in the terminal the device's date time\n"
    "      --set_timezone <timezone>        Set a new timezone (in seconds)\n"
    "      --set_current_timezone           Get the current timezone from the system and send it to the device\n"
    "      --get_timezone                   Get the device's timezone\n";

constexpr int kExitNotDone = -1;
constexpr int kExitNoRecorder = -2;

// The clocks the recorder is set to: 2000-01-01T00:00:00Z to
// 2099-12-31T23:59:59Z. Milliseconds or a stray digit fall outside.
constexpr std::int64_t kEarliestClock = 946684800;
constexpr std::int64_t kLatestClock = 4102444799;
// Time zones in seconds east of UTC: -12 h to +14 h.
constexpr std::int64_t kWestmostZone = -12 * 3600;
constexpr std::int64_t kEastmostZone = 14 * 3600;

// A whole decimal number: leading blanks, an optional sign, digits and nothing
// else; empty when the text is anything else or its digits do not fit 64
// bits. A number beyond the signed 64-bit range comes back as the nearest end
// of it, which every range checked below refuses.
std::optional<std::int64_t> ParseWholeNumber(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size()) {
        return std::nullopt;
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (kMax - digit) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    constexpr auto kSignedMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
        return static_cast<std::int64_t>(std::min(magnitude, kSignedMax));
    }
    if (magnitude > kSignedMax) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return -static_cast<std::int64_t>(magnitude);
}

bool Given(const std::map<std::string, docopt::value>& args, const std::string& option) {
    const auto found = args.find(option);
    return found != args.end() && found->second.isBool() && found->second.asBool();
}

std::optional<std::string> Text(const std::map<std::string, docopt::value>& args,
                                const std::string& option) {
    const auto found = args.find(option);
    if (found == args.end() || !found->second.isString()) {
        return std::nullopt;
    }
    return found->second.asString();
}

// A refusal: one sentence in the log and the same on standard error, so that
// whoever runs the program sees more than an exit code.
int Refuse(spdlog::logger& logger, int code, const std::string& sentence) {
    logger.error("{}", sentence);
    std::cerr << sentence << std::endl;
    return code;
}

int Run(const std::map<std::string, docopt::value>& args, spdlog::logger& logger,
        hid_messages::devices::Bittium& bittium) {
    if (!bittium.IsBittiumAvailable()) {
        return Refuse(logger, kExitNoRecorder,
                      "No Faros recorder (USB vendor 0x2047, product 0x0937) is connected.");
    }

    if (Given(args, "--battery")) {
        const int level = bittium.GetBatteryLevel();
        std::cout << "Battery level is " << level << std::endl;
        return level;
    }

    // Values are refused before anything is sent: a wrapped, partly read or
    // misplaced value would set the recorder to a wrong date or zone.
    std::optional<std::int64_t> timestamp;
    std::string timestamp_text;
    if (const auto text = Text(args, "--set_timestamp")) {
        timestamp = ParseWholeNumber(*text);
        if (!timestamp) {
            return Refuse(logger, kExitNotDone,
                          "The timestamp value must be a number. The value passed is " + *text);
        }
        timestamp_text = *text;
    } else if (Given(args, "--set_current_timestamp")) {
        timestamp = Timestamp::GetCurrentTimeStamp();
        timestamp_text = std::to_string(*timestamp) + " (this computer's clock)";
    }
    if (timestamp) {
        if (*timestamp < kEarliestClock || *timestamp > kLatestClock) {
            return Refuse(logger, kExitNotDone,
                          "The timestamp value must be seconds from 946684800 "
                          "(2000-01-01T00:00:00Z) to 4102444799 (2099-12-31T23:59:59Z). "
                          "The value passed is " + timestamp_text);
        }
        const int code = bittium.SetTimestamp(static_cast<std::uint64_t>(*timestamp));
        std::cout << "Set timestamp returned with code " << code << std::endl;
        return code;
    }

    if (Given(args, "--get_timestamp")) {
        const std::int64_t seconds = bittium.GetTimestamp();
        std::cout << "The timestamp is " << seconds << std::endl;
        return seconds == -1 ? kExitNotDone : 0;
    }

    if (Given(args, "--date_time")) {
        return bittium.PrintTimeDate(std::cout) == 0 ? 0 : kExitNotDone;
    }

    std::optional<std::int64_t> offset;
    std::string offset_text;
    if (const auto text = Text(args, "--set_timezone")) {
        offset = ParseWholeNumber(*text);
        // Sending 0 in its place would put the recorder on UTC.
        if (!offset) {
            return Refuse(logger, kExitNotDone,
                          "The timezone value must be a number. The value passed is " + *text);
        }
        offset_text = *text;
    } else if (Given(args, "--set_current_timezone")) {
        offset = Timestamp::GetCurrentTimeZone();
        offset_text = std::to_string(*offset) + " (this computer's time zone)";
    }
    if (offset) {
        if (*offset < kWestmostZone || *offset > kEastmostZone) {
            return Refuse(logger, kExitNotDone,
                          "The timezone value must be seconds east of UTC from -43200 (-12 h) "
                          "to 50400 (+14 h). The value passed is " + offset_text);
        }
        const int code = bittium.SetTimeZone(*offset);
        std::cout << "Set timezone returned with code " << code << std::endl;
        return code;
    }

    if (Given(args, "--get_timezone")) {
        const std::int32_t zone = bittium.GetTimeZone();
        std::cout << "The timezone is " << zone << std::endl;
        return zone;
    }
    return kExitNotDone;
}

}  // namespace

int main(int argc, char** argv) {
    const auto args =
        docopt::docopt(USAGE, {argv + 1, argv + argc}, true, "quorvel " + GIT_TAG, false);

    // The recorder is not touched when no log can tell what happened to it.
    const std::shared_ptr<spdlog::logger> logger = quorvel::Logger::OpenProgramLog("quorvel");
    if (!logger) {
        return kExitNotDone;
    }

    try {
        auto hid = std::make_shared<hid_messages::HidService>(logger);
        hid->Init();
        hid_messages::devices::Bittium bittium(logger, hid);
        return Run(args, *logger, bittium);
    } catch (const std::exception& e) {
        logger->error("Unexpected error: {}.", e.what());
        return kExitNotDone;
    }
}
