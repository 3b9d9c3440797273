// quorvel: reads and sets a Faros recorder's clock and time zone over USB
// HID. One action per run; its result goes to standard output and, where it
// fits, to the exit code.
#include "Bittium.h"
#include "HidService.h"
#include "Logger.h"
#include "Timestamp.h"

#include <docopt.h>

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

// A whole decimal number: leading blanks, an optional sign, digits and nothing
// else. Its sign and magnitude; empty when the text is anything else or does
// not fit 64 bits.
struct WholeNumber {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

std::optional<WholeNumber> ParseWholeNumber(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
        ++pos;
    }
    WholeNumber number;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        number.negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size()) {
        return std::nullopt;
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (number.magnitude > (kMax - digit) / 10) {
            return std::nullopt;
        }
        number.magnitude = number.magnitude * 10 + digit;
    }
    if (number.magnitude == 0) {
        number.negative = false;
    }
    return number;
}

std::optional<std::int64_t> ToSigned(const WholeNumber& number) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!number.negative) {
        if (number.magnitude > kMax) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number.magnitude);
    }
    if (number.magnitude > kMax + 1) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(0 - number.magnitude);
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

int Run(const std::map<std::string, docopt::value>& args, spdlog::logger& logger,
        hid_messages::devices::Bittium& bittium) {
    if (!bittium.IsBittiumAvailable()) {
        return kExitNoRecorder;
    }

    if (Given(args, "--battery")) {
        const int level = bittium.GetBatteryLevel();
        std::cout << "Battery level is " << level << std::endl;
        return level;
    }

    std::optional<std::uint64_t> timestamp;
    if (const auto text = Text(args, "--set_timestamp")) {
        const auto number = ParseWholeNumber(*text);
        // Refused before anything is sent: a wrapped or partly read value
        // would set the recorder's clock to a wrong date.
        if (!number) {
            logger.error("The timestamp value must be a number. The value passed is {}", *text);
            return kExitNotDone;
        }
        if (number->negative) {
            logger.error("The timestamp value must not be negative. The value passed is {}", *text);
            return kExitNotDone;
        }
        timestamp = number->magnitude;
    } else if (Given(args, "--set_current_timestamp")) {
        timestamp = static_cast<std::uint64_t>(Timestamp::GetCurrentTimeStamp());
    }
    if (timestamp && *timestamp != 0) {
        const int code = bittium.SetTimestamp(*timestamp);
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
    if (const auto text = Text(args, "--set_timezone")) {
        const auto number = ParseWholeNumber(*text);
        offset = number ? ToSigned(*number) : std::nullopt;
        // Sending 0 in its place would put the recorder on UTC.
        if (!offset) {
            logger.error("The timezone value must be a number. The value passed is {}", *text);
            return kExitNotDone;
        }
    } else if (Given(args, "--set_current_timezone")) {
        offset = Timestamp::GetCurrentTimeZone();
    }
    if (offset) {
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
