// tessmar: writes SYS/FAROS.CFG on a Faros recorder's drive and empties its
// DATA folder, so that the recorder starts a new recording on a clean card.
#include "Readers/FarosJsonFile.h"
#include "logger/Logger.h"

#include <docopt.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

const std::string GIT_TAG = KIT_GIT_TAG;
const std::string GIT_COMMIT = KIT_GIT_COMMIT;
const std::string USAGE =
    "tessmar.\n"
    "    Usage:\n"
    "      tessmar --output_drive <output_drive> [--duration <duration>] [--manual_start]\n"
    "      tessmar (-h | --help)\n"
    "      tessmar --version\n"
    "\n"
    "    Options:\n"
    "      -h --help                        Show this screen.\n"
    "      --version                        Show version.\n"
    "      -o --output_drive <output_drive> Output drive/directory\n"
    "      -d --duration <duration>         How many days - 0 (custom) until 7 (max)   [default: 3]\n"
    "      -m --manual_start                Whether the exam will be started manually\n";

constexpr int kExitSuccess = 0;
constexpr int kExitBadDuration = -1;
constexpr int kExitConfigNotWritten = -2;
constexpr int kExitBadDrive = -3;
constexpr int kExitDataNotCleared = -4;

namespace fs = std::filesystem;
using Logger = std::shared_ptr<spdlog::logger>;

// A refusal: one sentence in the log and the same on the terminal, so that
// the person at the keyboard sees more than an exit code.
int Refuse(const Logger& logger, int code, const std::string& sentence) {
    logger->error("{}", sentence);
    std::cerr << sentence << '\n';
    return code;
}

// Why a path cannot be the recorder's drive; nothing when it can. The drive
// itself is never created: a typo must not end in a new folder being filled.
std::optional<std::string> DriveProblem(const std::string& drive) {
    if (drive.empty()) {
        return "the path is empty";
    }
    std::error_code ec;
    const fs::file_status status = fs::status(drive, ec);
    if (ec || !fs::exists(status)) {
        return "it does not exist";
    }
    if (!fs::is_directory(status)) {
        return "it is not a folder";
    }
    const fs::path resolved = fs::canonical(drive, ec);
    if (ec) {
        return ec.message();
    }
    if (resolved == resolved.root_path()) {
        return "it is the root folder";
    }
    return std::nullopt;
}

// Makes a folder of the drive (SYS, DATA) a real folder there, created when
// missing. A link under that name, whatever it points to, is never followed
// out of the drive: the link alone is removed and a folder takes its place,
// its target left as it was. Anything else that is not a folder is left
// alone and refused: it is not ours to delete.
std::optional<std::string> ClaimDriveFolder(const fs::path& folder, const Logger& logger) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (fs::is_symlink(status)) {
        const fs::path target = fs::read_symlink(folder, ec);
        if (!fs::remove(folder, ec) || ec) {
            return "it is a link, and removing the link failed: " + ec.message();
        }
        logger->warn("{} was a link to {}; the link was replaced by a folder, its target "
                     "left as it was.",
                     folder.string(), target.string());
    } else if (fs::is_directory(status)) {
        return std::nullopt;
    } else if (fs::exists(status)) {
        return "it exists and is not a folder (it is left as it is)";
    }
    fs::create_directory(folder, ec);
    if (ec) {
        return "creating it failed: " + ec.message();
    }
    return std::nullopt;
}

// Replaces DATA with an empty folder.
std::optional<std::string> RecreateDataFolder(const fs::path& data_folder, const Logger& logger) {
    if (auto problem = ClaimDriveFolder(data_folder, logger)) {
        return problem;
    }
    std::error_code ec;
    fs::remove_all(data_folder, ec);
    if (ec) {
        return "removing it failed: " + ec.message();
    }
    fs::create_directory(data_folder, ec);
    if (ec) {
        return "creating it failed: " + ec.message();
    }
    return std::nullopt;
}

int Run(const std::map<std::string, docopt::value>& args, const Logger& logger) {
    const bool auto_start = !args.at("--manual_start").asBool();
    const std::string drive = args.at("--output_drive").asString();
    if (auto problem = DriveProblem(drive)) {
        return Refuse(logger, kExitBadDrive,
                      "Invalid output drive '" + drive + "': " + *problem + ".");
    }

    const std::string sys_folder = drive + "/SYS";
    const std::string config_file = sys_folder + "/FAROS.CFG";
    const std::string data_folder = drive + "/DATA";

    long duration = 0;
    try {
        duration = args.at("--duration").asLong();
    } catch (const std::exception&) {
        return Refuse(logger, kExitBadDuration,
                      "Error to convert the duration argument, it should be a number");
    }
    // Checked before narrowing, so 256 or 4294967303 days cannot wrap into range.
    if (duration < 0 || duration > std::numeric_limits<std::uint16_t>::max() ||
        !ravlune::readers::FarosJsonFile::IsValidDuration(static_cast<std::uint16_t>(duration))) {
        return Refuse(logger, kExitBadDuration,
                      "Invalid value for argument duration, number must be between 0 and 7.");
    }
    const auto days = static_cast<std::uint8_t>(duration);

    // Only now, with every argument accepted, is the drive touched: a refused
    // run leaves it exactly as it was.
    if (auto problem = ClaimDriveFolder(sys_folder, logger)) {
        return Refuse(logger, kExitConfigNotWritten,
                      "Could not prepare the folder " + sys_folder + ": " + *problem +
                          "; the DATA folder is untouched.");
    }

    logger->info("Running wiht auto_start: {}, duration: {} and it will save in file: {}.",
                 auto_start, days, config_file);
    ravlune::readers::FarosJsonFile config(logger, config_file);
    config.SetAutoStart(auto_start);
    config.SetDuration(days);
    if (!config.Save()) {
        return Refuse(logger, kExitConfigNotWritten,
                      "Could not save the file " + config_file + " (" + config.SaveFailure() +
                          "); the DATA folder is untouched.");
    }

    if (auto problem = RecreateDataFolder(data_folder, logger)) {
        return Refuse(logger, kExitDataNotCleared,
                      "Could not empty the folder " + data_folder + ": " + *problem + ".");
    }
    return kExitSuccess;
}

// The command line as docopt is to see it. docopt takes an empty word after
// -o for a missing value and ends with the usage; an empty drive (an unset
// variable in a script, say) is given as --output_drive= instead, so that it
// is refused as a drive, with its own exit code, like every other bad drive.
std::vector<std::string> Arguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            args.insert(args.end(), argv + i, argv + argc);
            break;
        }
        if ((arg == "-o" || arg == "--output_drive") && i + 1 < argc && argv[i + 1][0] == '\0') {
            args.emplace_back("--output_drive=");
            ++i;
            continue;
        }
        args.push_back(arg);
    }
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    const auto args =
        docopt::docopt(USAGE, Arguments(argc, argv), true, "tessmar " + GIT_TAG, false);

    // Nothing on the drive is touched when no log can tell what happened to it.
    const std::shared_ptr<spdlog::logger> logger = ravlune::Logger::OpenProgramLog("tessmar");
    if (!logger) {
        return kExitConfigNotWritten;
    }
    logger->info("Starting tessmar program version {}: commit: {} ", GIT_TAG, GIT_COMMIT);
    logger->set_level(spdlog::level::trace);

    try {
        return Run(args, logger);
    } catch (const std::exception& e) {
        return Refuse(logger, kExitConfigNotWritten,
                      std::string("Unexpected error: ") + e.what() + ".");
    }
}
