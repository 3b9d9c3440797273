// quorvel: reads and sets a Faros recorder's clock and time zone over USB
// HID. One action per run; its result goes to standard output and, where it
// fits, to the exit code.
#include "Bittium.h"
#include "HidService.h"
#include "Logger.h"
#include "Timestamp.h"
#include "utils/CommandLine.h"

#include <docopt.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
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
    "      -b --battery                     Print the recorder's battery level\n"
    "      --set_timestamp <timestamp>      Set a new timestamp (UTC - in seconds)\n"
    "      --set_current_timestamp          Get the current timestamp from the system and send it to the device (UTC)\n"
    "      --get_timestamp                  Get the device's timestamp\n"
    "      --date_time                      Print in the terminal the device's date time\n"
    "      --set_timezone <timezone>        Set a new timezone (in seconds)\n"
    "      --set_current_timezone           Get the current timezone from the system and send it to the device\n"
    "      --get_timezone                   Get the device's timezone\n";

constexpr int kExitNotDone = -1;
constexpr int kExitNoRecorder = -2;

// A value that a set action sends: read from its option's text, or taken
// from this computer, and sent only within the bounds the recorder keeps.
struct SetValue {
    const char* option;
    const char* current_option;
    std::int64_t (*current)();
    const char* current_source;
    const char* name;
    std::int64_t low;
    std::int64_t high;
    const char* bounds;
};

// 2000-01-01T00:00:00Z to 2099-12-31T23:59:59Z: milliseconds or a stray
// digit fall outside.
const SetValue kClock = {"--set_timestamp", "--set_current_timestamp",
                         Timestamp::GetCurrentTimeStamp, "this computer's clock", "timestamp",
                         946684800, 4102444799,
                         "seconds from 946684800 (2000-01-01T00:00:00Z) to 4102444799 "
                         "(2099-12-31T23:59:59Z)"};
// Seconds east of UTC, -12 h to +14 h.
const SetValue kZone = {"--set_timezone", "--set_current_timezone",
                        Timestamp::GetCurrentTimeZone, "this computer's time zone", "timezone",
                        -12 * 3600, 14 * 3600,
                        "seconds east of UTC from -43200 (-12 h) to 50400 (+14 h)"};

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

// What a set action is to send. Neither option given: nothing. A value that
// is no whole number or lies outside its bounds is refused (logged and on
// standard error) before anything is sent: a wrapped, partly read or
// misplaced value would set the recorder to a wrong date or zone, and 0 in
// place of a bad time zone would put it on UTC.
struct ToSend {
    std::optional<std::int64_t> value;
    bool refused = false;
};

ToSend ValueToSend(const std::map<std::string, docopt::value>& args, const SetValue& set,
                   spdlog::logger& logger) {
    ToSend result;
    std::string passed;
    if (const auto text = Text(args, set.option)) {
        result.value = ParseWholeNumber(*text);
        if (!result.value) {
            Refuse(logger, kExitNotDone,
                   std::string("The ") + set.name +
                       " value must be a number. The value passed is " + *text);
            result.refused = true;
            return result;
        }
        passed = *text;
    } else if (Given(args, set.current_option)) {
        result.value = set.current();
        passed = std::to_string(*result.value) + " (" + set.current_source + ")";
    }
    if (result.value && (*result.value < set.low || *result.value > set.high)) {
        Refuse(logger, kExitNotDone,
               std::string("The ") + set.name + " value must be " + set.bounds +
                   ". The value passed is " + passed);
        result = {std::nullopt, true};
    }
    return result;
}

// The recorder was listed but could not be opened. The commonest cause on a
// new machine is a node only root may use, which the udev rule mends.
std::string CannotOpen(const hid_messages::HidService::OpenFailure& failure) {
    std::string sentence = "Cannot open the Faros recorder";
    if (!failure.path.empty()) {
        sentence += " at " + failure.path;
    }
    sentence += " (" + (failure.error != 0 ? std::string(std::strerror(failure.error))
                                           : failure.text) + ")";
    if (failure.error == EACCES) {
        sentence += ": install the udev rule 70-faros.rules that the README gives for quorvel "
                    "and plug the recorder in again";
    }
    return sentence + ".";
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

    const ToSend timestamp = ValueToSend(args, kClock, logger);
    if (timestamp.refused) {
        return kExitNotDone;
    }
    if (timestamp.value) {
        const int code = bittium.SetTimestamp(static_cast<std::uint64_t>(*timestamp.value));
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

    const ToSend offset = ValueToSend(args, kZone, logger);
    if (offset.refused) {
        return kExitNotDone;
    }
    if (offset.value) {
        const int code = bittium.SetTimeZone(*offset.value);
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
    const utils::CommandLine command_line = utils::ReadCommandLine(
        USAGE, {argv + 1, argv + argc}, "quorvel " + GIT_TAG,
        [](const std::string& sentence) { quorvel::Logger::LogBeforeStart("quorvel", sentence); });
    if (!command_line.args) {
        return command_line.exit_code;
    }
    const std::map<std::string, docopt::value>& args = *command_line.args;

    // The recorder is not touched when no log can tell what happened to it.
    const std::shared_ptr<spdlog::logger> logger = quorvel::Logger::OpenProgramLog("quorvel");
    if (!logger) {
        return kExitNotDone;
    }

    try {
        auto hid = std::make_shared<hid_messages::HidService>(logger);
        hid->Init();
        hid_messages::devices::Bittium bittium(logger, hid);
        const int code = Run(args, *logger, bittium);
        // Standard output and the exit code tell the action's result; why
        // nothing could be exchanged goes to standard error.
        if (const auto& failure = hid->LastOpenFailure()) {
            Refuse(*logger, code, CannotOpen(*failure));
        }
        return code;
    } catch (const std::exception& e) {
        logger->error("Unexpected error: {}.", e.what());
        return kExitNotDone;
    }
}
