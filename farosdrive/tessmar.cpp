// tessmar: writes SYS/FAROS.CFG on a Faros recorder's drive and empties its
// DATA folder, so that the recorder starts a new recording on a clean card.
#include "Readers/FarosJsonFile.h"
#include "logger/Logger.h"
#include "utils/CommandLine.h"
#include "utils/Descriptor.h"
#include "utils/FileIdentity.h"
#include "utils/FileSystem.h"

#include <dirent.h>
#include <docopt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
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
    const utils::FileIdentity folder = utils::IdentityAt(AT_FDCWD, drive, true);
    if (!folder.known) {
        return errno == ENOENT ? std::string("it does not exist") : std::strerror(errno);
    }
    if (!folder.IsFolder()) {
        return "it is not a folder";
    }
    // The system's root, however it is named (through links, "..", a
    // trailing slash, or a bind mount of it): by what it is.
    const utils::FileIdentity root = utils::IdentityAt(AT_FDCWD, "/", true);
    if (folder.SameFile(root)) {
        return "it is the root folder";
    }
    return std::nullopt;
}

// Makes a folder of the drive (SYS, DATA) a real folder there, created when
// missing, and answers it open (or -1 with the reason in *problem). It is
// made first and then opened without following a link, so that what is
// opened is what the drive holds at that moment, and every later step works
// through that descriptor: a link put under the name at any time is never
// followed out of the drive. A link found is removed alone, its target left
// as it was, and the folder made again. Anything else that is not a folder
// is left alone and refused: it is not ours to delete.
utils::Descriptor ClaimDriveFolder(int drive, const fs::path& folder, const Logger& logger,
                                   std::string* problem) {
    const std::string name = folder.filename().string();
    // A name that keeps changing under the run is someone else's doing.
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (::mkdirat(drive, name.c_str(), 0777) != 0 && errno != EEXIST) {
            *problem = std::string("creating it failed: ") + std::strerror(errno);
            return utils::Descriptor();
        }
        utils::Descriptor opened(
            ::openat(drive, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (opened.get() >= 0) {
            return opened;
        }
        const int err = errno;
        struct stat st {};
        if (err == ENOENT) {
            continue;  // gone again since it was made
        }
        if ((err != ELOOP && err != ENOTDIR) ||
            ::fstatat(drive, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            *problem = std::string("opening it failed: ") + std::strerror(err);
            return utils::Descriptor();
        }
        if (!S_ISLNK(st.st_mode)) {
            *problem = "it exists and is not a folder (it is left as it is)";
            return utils::Descriptor();
        }
        std::string target(4096, '\0');
        const ssize_t length = ::readlinkat(drive, name.c_str(), target.data(), target.size());
        target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        if (::unlinkat(drive, name.c_str(), 0) != 0 && errno != ENOENT) {
            *problem = std::string("it is a link, and removing the link failed: ") +
                       std::strerror(errno);
            return utils::Descriptor();
        }
        logger->warn("{} was a link to {}; the link was replaced by a folder, its target "
                     "left as it was.",
                     folder.string(), target);
    }
    *problem = "it was replaced again and again while it was being made";
    return utils::Descriptor();
}

bool Contains(const std::vector<utils::FileIdentity>& list, const utils::FileIdentity& id) {
    return std::any_of(list.begin(), list.end(),
                       [&id](const utils::FileIdentity& one) { return one.SameFile(id); });
}

// What a walk does at one entry of the folder it stands in: end with a
// problem, go on, or go down into a folder opened from there.
struct Step {
    Step() = default;
    Step(std::string why) : problem(std::move(why)) {}  // NOLINT: a problem reads as one
    explicit Step(utils::Descriptor folder) : enter(std::move(folder)) {}

    std::optional<std::string> problem;
    utils::Descriptor enter;
};

// How a walk treats what it meets.
struct WalkRules {
    // Each entry of the folder open as `folder`, whose path is `path`.
    std::function<Step(int folder, const std::string& path, const utils::FolderEntry& entry)> visit;
    // On the way back up from the folder `name`, once it is closed, with the
    // folder it lies in open as `parent` (`path` names the folder left).
    std::function<std::optional<std::string>(int parent, const std::string& path,
                                             const std::string& name)>
        leave;
    // Whether a folder's listing goes on after the folder that was entered
    // (true), or is read again from its start (false: the visits remove
    // entries, which on some file systems moves the later ones' places).
    bool resume = true;
    // What the walk does, for the sentence about a folder moved meanwhile.
    const char* doing = "read";
};

// Walks the open folder `top` (`top_path` names it) and every folder below
// it that `visit` enters, depth first. One folder is open at a time: the
// walk goes down by name and back up through "..", each step up checked
// against the folder it came from, so that neither the descriptors nor the
// memory grow with the depth beyond a few bytes a level, and a folder moved
// elsewhere meanwhile is never taken for the one above.
std::optional<std::string> WalkFolder(int top, const std::string& top_path, const WalkRules& rules) {
    utils::Descriptor current(::openat(top, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0) {
        return "opening " + top_path + " failed: " + std::strerror(errno);
    }
    struct Level {
        utils::FileIdentity folder;
        off_t resume;  // where its listing goes on
    };
    std::vector<Level> above;
    std::string path = top_path;  // of the current folder
    off_t resume = 0;
    std::vector<char> buffer(32768);
    for (;;) {
        utils::Descriptor entered;
        std::string entered_name;
        off_t after = 0;
        std::optional<std::string> problem;
        const int err = utils::ListFolder(
            current.get(),
            [&](const utils::FolderEntry& entry) {
                Step step = rules.visit(current.get(), path, entry);
                if (step.problem) {
                    problem = std::move(step.problem);
                    return false;
                }
                if (step.enter.get() < 0) {
                    return true;
                }
                entered = std::move(step.enter);
                entered_name = entry.name;
                after = rules.resume ? entry.next : 0;
                return false;
            },
            resume, &buffer);
        if (problem) {
            return problem;
        }
        if (err != 0) {
            return "listing " + path + " failed: " + std::strerror(err);
        }
        if (entered.get() >= 0) {
            above.push_back({utils::IdentityOf(current.get()), after});
            current = std::move(entered);
            path += "/" + entered_name;
            resume = 0;
            continue;
        }
        if (above.empty()) {
            return std::nullopt;
        }
        // Back up to the folder it was entered from, which must be the one
        // it still lies in. By text: a path of thousands of parts is not
        // split into them.
        const std::size_t slash = path.rfind('/');
        const std::string name = path.substr(slash + 1);
        utils::Descriptor parent(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.get() < 0 || !utils::IdentityOf(parent.get()).SameFile(above.back().folder) ||
            !utils::IdentityAt(parent.get(), name).SameFile(utils::IdentityOf(current.get()))) {
            return path + " was moved while it was being " + rules.doing + "; nothing outside " +
                   top_path + " is touched";
        }
        // Closed first: a folder removed as it is left is then freed as it
        // is removed, which costs far less than on a close after it.
        current = std::move(parent);
        if (rules.leave) {
            if (auto left = rules.leave(current.get(), path, name)) {
                return left;
            }
        }
        resume = above.back().resume;
        above.pop_back();
        path.resize(slash);
    }
}

// Removes everything inside the open folder `data` (`data_path` names it
// in messages), through descriptors: a link inside is removed, never
// followed, and another file system mounted inside (a second disk, a bind
// mount) is never entered: it is left, with the folders above it, and
// named in *mounts.
std::optional<std::string> EmptyFolder(int data, const fs::path& data_path,
                                       std::vector<std::string>* mounts) {
    const utils::FileIdentity home = utils::IdentityOf(data);
    if (!home.known) {
        return "reading " + data_path.string() + " failed: " + std::strerror(errno);
    }
    std::vector<utils::FileIdentity> left;  // folders that stay: those above a mount
    const auto keep = [&left](const utils::FileIdentity& id) {
        if (!Contains(left, id)) {
            left.push_back(id);
        }
    };
    // Met again each time its folder is listed anew.
    const auto name_mount = [mounts](const std::string& mount_path) {
        if (std::find(mounts->begin(), mounts->end(), mount_path) == mounts->end()) {
            mounts->push_back(mount_path);
        }
    };
    WalkRules rules;
    rules.resume = false;
    rules.doing = "emptied";
    // Every entry that is not a folder goes; a folder to empty is entered.
    rules.visit = [&](int folder, const std::string& path, const utils::FolderEntry& entry) -> Step {
        const std::string name(entry.name);
        const std::string at = path + "/" + name;
        if (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT) {
            return {};
        }
        const int err = errno;
        if (err == EBUSY) {
            // A file of another file system mounted over this one.
            const utils::FileIdentity mount = utils::IdentityAt(folder, name);
            if (mount.known && !mount.SameMount(home)) {
                keep(utils::IdentityOf(folder));
                name_mount(at);
                return {};
            }
        }
        if (err != EISDIR) {
            return {"removing " + at + " failed: " + std::strerror(err)};
        }
        utils::Descriptor inner(
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner.get() < 0) {
            // Replaced since the removal was tried: a link or a file goes as
            // such, a name that vanished is done.
            if (errno == ENOENT ||
                ((errno == ELOOP || errno == ENOTDIR) &&
                 (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT))) {
                return {};
            }
            return {"opening " + at + " failed: " + std::strerror(errno)};
        }
        const utils::FileIdentity mount = utils::IdentityOf(inner.get());
        if (!mount.known) {
            return {"reading " + at + " failed: " + std::strerror(errno)};
        }
        if (!mount.SameMount(home)) {
            keep(utils::IdentityOf(folder));
            name_mount(at);
            return {};
        }
        if (Contains(left, mount)) {
            return {};
        }
        return Step(std::move(inner));
    };
    // An emptied folder goes, unless something stays in it.
    rules.leave = [&](int parent, const std::string& path,
                      const std::string& name) -> std::optional<std::string> {
        if (Contains(left, utils::IdentityAt(parent, name))) {
            keep(utils::IdentityOf(parent));
        } else if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            return "removing " + path + " failed: " + std::strerror(errno);
        }
        return std::nullopt;
    };
    return WalkFolder(data, data_path.string(), rules);
}

// Collects in *found every file of the open folder `data` (`data_path`
// names it), at any depth, whose name is a hidden name ravlune leaves a
// recording under; another file system mounted inside is not entered.
// Nothing is changed.
std::optional<std::string> FindHiddenRecordings(int data, const fs::path& data_path,
                                                std::vector<std::string>* found) {
    const utils::FileIdentity home = utils::IdentityOf(data);
    if (!home.known) {
        return "reading " + data_path.string() + " failed: " + std::strerror(errno);
    }
    WalkRules rules;
    rules.visit = [&](int folder, const std::string& path, const utils::FolderEntry& entry) -> Step {
        const std::string name(entry.name);
        if (utils::IsHiddenName(name, utils::kRavluneRemovalTag)) {
            found->push_back(path + "/" + name);
        }
        if (entry.type != DT_DIR && entry.type != DT_UNKNOWN) {
            return {};
        }
        utils::Descriptor inner(
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner.get() < 0) {
            // Not a folder after all, or gone: nothing to look into.
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) {
                return {};
            }
            return {"opening " + path + "/" + name + " failed: " + std::strerror(errno)};
        }
        if (!utils::IdentityOf(inner.get()).SameMount(home)) {
            return {};
        }
        return Step(std::move(inner));
    };
    return WalkFolder(data, data_path.string(), rules);
}

// Why the folder `name` of the drive is not the drive's own: another file
// system (a second disk, a folder bind-mounted from elsewhere) mounted on
// it, whose content is no part of the recorder's card. Nothing when it is
// the drive's own, or not a folder (which ClaimDriveFolder deals with).
std::optional<std::string> MountedOn(const utils::FileIdentity& drive, const utils::FileIdentity& folder,
                                     const std::string& path) {
    if (!folder.IsFolder() || folder.SameMount(drive)) {
        return std::nullopt;
    }
    return path + " is a mount point (of a second disk, or of a folder bind-mounted there from "
                  "another place, on the drive or not), not the drive's own folder";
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
    // run leaves it exactly as it was. The drive is opened once; SYS and
    // DATA are reached through it.
    const utils::Descriptor drive_folder(
        ::open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (drive_folder.get() < 0) {
        return Refuse(logger, kExitBadDrive,
                      "Invalid output drive '" + drive + "': " + std::strerror(errno) + ".");
    }
    // SYS and DATA must be the drive's own: what is mounted on either lies
    // outside the drive, and is neither written nor emptied.
    const utils::FileIdentity drive_identity = utils::IdentityOf(drive_folder.get());
    for (const auto& [name, path] : {std::pair{"SYS", sys_folder}, std::pair{"DATA", data_folder}}) {
        if (auto mounted = MountedOn(drive_identity, utils::IdentityAt(drive_folder.get(), name), path)) {
            return Refuse(logger, kExitBadDrive,
                          "Invalid output drive '" + drive + "': " + *mounted +
                              "; nothing was written or removed.");
        }
    }
    std::string problem;
    const utils::Descriptor sys =
        ClaimDriveFolder(drive_folder.get(), sys_folder, logger, &problem);
    if (sys.get() < 0) {
        return Refuse(logger, kExitConfigNotWritten,
                      "Could not prepare the folder " + sys_folder + ": " + problem +
                          "; the DATA folder is untouched.");
    }
    // Mounted meanwhile: the folder opened is another file system's.
    if (auto mounted = MountedOn(drive_identity, utils::IdentityOf(sys.get()), sys_folder)) {
        return Refuse(logger, kExitConfigNotWritten,
                      "Could not prepare the folder " + sys_folder + ": " + *mounted +
                          "; nothing was written, and the DATA folder is untouched.");
    }

    logger->info("Running wiht auto_start: {}, duration: {} and it will save in file: {}.",
                 auto_start, days, config_file);
    ravlune::readers::FarosJsonFile config(logger, config_file);
    config.SetAutoStart(auto_start);
    config.SetDuration(days);
    if (!config.SaveIn(sys.get())) {
        return Refuse(logger, kExitConfigNotWritten,
                      "Could not save the file " + config_file + " (" + config.SaveFailure() +
                          "); the DATA folder is untouched.");
    }

    const utils::Descriptor data =
        ClaimDriveFolder(drive_folder.get(), data_folder, logger, &problem);
    std::optional<std::string> not_emptied;
    std::vector<std::string> mounts;
    std::vector<std::string> hidden;
    if (data.get() < 0) {
        not_emptied = problem;
    } else if (auto mounted = MountedOn(drive_identity, utils::IdentityOf(data.get()), data_folder)) {
        not_emptied = *mounted + "; nothing in it was removed";
    } else if (auto unread = FindHiddenRecordings(data.get(), data_folder, &hidden)) {
        not_emptied = *unread + "; nothing in it was removed";
    } else if (!hidden.empty()) {
        // A recording a ravlune run left under a hidden name is asked for
        // before anything goes: it may be the only copy of a recording.
        std::string names;
        for (std::size_t i = 0; i < hidden.size(); ++i) {
            names += (i == 0 ? "" : i + 1 == hidden.size() ? " and " : ", ") + hidden[i];
        }
        not_emptied = names + (hidden.size() == 1 ? " is a recording" : " are recordings") +
                      " that a ravlune run left under a hidden name as it removed it (killed, "
                      "or unable to put it back); nothing in it was removed: convert " +
                      (hidden.size() == 1 ? "it" : "them") +
                      " with ravlune --edf_file, or remove " + (hidden.size() == 1 ? "it" : "them") +
                      " by hand, then run tessmar again";
    } else {
        not_emptied = EmptyFolder(data.get(), data_folder, &mounts);
    }
    if (not_emptied) {
        return Refuse(logger, kExitDataNotCleared,
                      "Could not empty the folder " + data_folder + ": " + *not_emptied + ".");
    }
    if (!mounts.empty()) {
        // Another disk, or a folder of elsewhere, mounted inside DATA is no
        // part of the recorder's card: it is left as it is, and said.
        std::string names;
        for (std::size_t i = 0; i < mounts.size(); ++i) {
            names += (i == 0 ? "" : i + 1 == mounts.size() ? " and " : ", ") + mounts[i];
        }
        return Refuse(logger, kExitDataNotCleared,
                      "Could not empty the folder " + data_folder + ": " + names +
                          (mounts.size() == 1 ? " is a mount point (of a second disk, or of a "
                                                "folder bind-mounted there), which is left as it "
                                                "is"
                                              : " are mount points (of second disks, or of folders "
                                                "bind-mounted there), which are left as they are") +
                          "; everything else in it was removed.");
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
    const utils::CommandLine command_line = utils::ReadCommandLine(
        USAGE, Arguments(argc, argv), "tessmar " + GIT_TAG,
        [](const std::string& sentence) { ravlune::Logger::LogBeforeStart("tessmar", sentence); });
    if (!command_line.args) {
        return command_line.exit_code;
    }
    const std::map<std::string, docopt::value>& args = *command_line.args;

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
