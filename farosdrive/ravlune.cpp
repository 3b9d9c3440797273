// ravlune: converts a finished Faros recording (EDF) and its extra_info.json
// into a Holter data file, and removes the inputs once the data file is safe.
#include "Readers/ExtraInfoJsonFile.h"
#include "converters/ConverterEdfToSylvarBin.h"
#include "logger/Logger.h"
#include "utils/CommandLine.h"
#include "utils/Descriptor.h"
#include "utils/File.h"
#include "utils/FileIdentity.h"
#include "utils/FileSystem.h"
#include "utils/InterruptCleanup.h"
#include "utils/TemporaryOutput.h"

#include <dirent.h>
#include <docopt.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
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
    "ravlune.\n"
    "    Usage:\n"
    "      ravlune (--edf_file <edf_file> | --directory <directory>) [--info_file <info_file>] [--output_file <output_file>] [--blocks_by_turn <blocks_by_turn>] [--keep_files]\n"
    "      ravlune (-h | --help)\n"
    "      ravlune --version\n"
    "\n"
    "    Options:\n"
    "      -h --help                        Show this screen.\n"
    "      --version                        Show version.\n"
    "      -e --edf_file <edf_file>         EDF file to be processed\n"
    "      -d --directory <directory>       Base directory to search for the newest edf file\n"
    "                                       - It will look inside a DATA folder\n"
    "      -i --info_file <info_file>       JSON with extra infos                                         [default: extra_info.json]\n"
    "                                       - Default is CURRENT_PATH + extra_info.json\n"
    "                                         or FAROS_ROOT_PATH + extra_info.json\n"
    "      -o --output_file <output_file>   Output file                                                   [default: data.bin]\n"
    "      -b --blocks_by_turn <blocks>     How many blocks must be processed by turn - max 65535         [default: 2000]\n"
    "      -k --keep_files                  Should keep with the files (json and edf) and directory\n";

constexpr int kExitSuccess = 0;
constexpr int kExitBadCommandLine = -1;
constexpr int kExitInvalidJson = -2;
constexpr int kExitEdfNotFound = -3;
constexpr int kExitNotConverted = -4;
constexpr int kExitNoDataFolder = -5;
constexpr int kExitJsonNotFound = -6;

constexpr const char* kDefaultInfoFile = "extra_info.json";

namespace fs = std::filesystem;
using Logger = std::shared_ptr<spdlog::logger>;

bool IsRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Two names of one file (the same path spelt twice, a link, a hard link).
bool SameFile(const fs::path& a, const fs::path& b) {
    return utils::IdentityAt(AT_FDCWD, a.string(), true)
        .SameFile(utils::IdentityAt(AT_FDCWD, b.string(), true));
}

// The recordings an earlier run left under a hidden name in place of
// `path` (killed between moving it aside and removing it, or unable to put
// it back), as a sentence to add; empty when there are none.
std::string LeftUnderHiddenNames(const fs::path& path) {
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::vector<std::string> found;
    const utils::Descriptor listed(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listed.get() >= 0) {
        utils::ListFolder(listed.get(), [&](const utils::FolderEntry& entry) {
            const std::string name(entry.name);
            if (utils::IsHiddenName(name, utils::kRavluneRemovalTag, path.filename().string())) {
                found.push_back((path.parent_path() / name).string());
            }
            return true;
        });
    }
    if (found.empty()) {
        return {};
    }
    std::sort(found.begin(), found.end());
    std::string names;
    for (const std::string& name : found) {
        names += (names.empty() ? "" : ", ") + name;
    }
    return " An earlier run left it under a hidden name: " + names +
           "; convert that file, or give it its name back.";
}

// `inner` lies strictly below the folder `outer`, on its mount: walked up
// from it through "..", never through a link under its own name, nor over
// a mount's edge.
bool IsInside(utils::Descriptor at, const utils::FileIdentity& outer) {
    utils::FileIdentity here = utils::IdentityOf(at.get());
    if (at.get() < 0 || !here.SameMount(outer) || here.SameFile(outer)) {
        return false;
    }
    for (;;) {
        utils::Descriptor up(::openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const utils::FileIdentity above = utils::IdentityOf(up.get());
        if (up.get() < 0 || !above.SameMount(outer) || above.SameFile(here)) {
            return false;  // off the mount, or at the top of the tree
        }
        if (above.SameFile(outer)) {
            return true;
        }
        at = std::move(up);
        here = above;
    }
}

bool IsInside(const fs::path& inner, const utils::FileIdentity& outer) {
    return IsInside(
        utils::Descriptor(::open(inner.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
        outer);
}

// The folder a link `path` leads to, named as the kernel names it, when it
// lies strictly below the folder `outer` on its mount; empty otherwise.
// Later steps use that name, never the link, which may be re-pointed.
std::string LinkedFolderInside(const fs::path& path, const utils::FileIdentity& outer) {
    utils::Descriptor at(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (at.get() < 0) {
        return {};
    }
    std::string name(4096, '\0');
    const ssize_t length =
        ::readlink(("/proc/self/fd/" + std::to_string(at.get())).c_str(), name.data(), name.size());
    if (length <= 0 || name[0] != '/' || static_cast<std::size_t>(length) >= name.size()) {
        return {};
    }
    name.resize(static_cast<std::size_t>(length));
    return IsInside(std::move(at), outer) ? name : std::string();
}

// What a link under `path` leads to, for a sentence.
std::string LinkText(const fs::path& path) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(path, ec);
    return ec ? std::string("somewhere") : target.string();
}

// The regular files of a folder named *.edf, in any case, sorted (a link
// to a regular file counts: it is read through and removed as the link).
std::vector<fs::path> EdfFilesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    const utils::Descriptor listed(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listed.get() < 0) {
        return found;
    }
    utils::ListFolder(listed.get(), [&](const utils::FolderEntry& entry) {
        std::string extension = fs::path(entry.name).extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension == ".edf" &&
            (entry.type == DT_REG ||
             ((entry.type == DT_LNK || entry.type == DT_UNKNOWN) &&
              utils::IdentityAt(listed.get(), std::string(entry.name), true).IsRegular()))) {
            found.push_back(folder / entry.name);
        }
        return true;
    });
    std::sort(found.begin(), found.end());
    return found;
}

// A recording is a folder of DATA, at any depth, holding an EDF file.
bool HoldsARecording(const fs::path& data_folder) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(
             data_folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end;
         it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec) && !EdfFilesIn(it->path()).empty()) {
            return true;
        }
    }
    return false;
}

// A refusal: one sentence in the log and the same on the terminal, so that
// the person at the keyboard sees more than an exit code.
int Refuse(const Logger& logger, int code, const std::string& sentence) {
    logger->error("{}", sentence);
    std::cerr << sentence << '\n';
    return code;
}

// Why the log could not be written, as standard error tells it.
std::string LogFailure(const std::string& error) {
    return "The log " + ravlune::Logger::kLogPath + ravlune::Logger::kDefaultLogName +
           ravlune::Logger::kLogFileExtension + " could not be written: " + error + ".";
}

// What became of the inputs once their removal began.
struct Removal {
    bool begun = false;
    std::vector<std::string> removed;
    std::vector<std::string> kept;  // inputs that stay, each with why when not a failure
    std::vector<std::string> gone;  // inputs no longer there to remove
    bool linked = false;            // a link was removed, what it leads to left

    // Nothing the user must hear of: every input gone, none through a link.
    bool AllWent() const { return kept.empty() && gone.empty() && !linked; }

    // The sentence that tells it after "The data file X was written".
    std::string Told() const {
        const auto list = [](const std::vector<std::string>& names) {
            std::string text;
            for (const std::string& name : names) {
                text += (text.empty() ? "" : ", ") + name;
            }
            return text.empty() ? std::string("nothing") : text;
        };
        return "; removed: " + list(removed) + (kept.empty() ? "" : "; kept: " + list(kept)) +
               (gone.empty() ? "" : "; gone already: " + list(gone)) + ".";
    }
};

// An empty folder; anything else is logged and left in place. Answers
// whether it is gone.
bool RemoveFolder(const fs::path& path, const Logger& logger) {
    bool removed = false;
    try {
        removed = fs::remove(path);
    } catch (const fs::filesystem_error& e) {
        logger->error("Error to remove file/dir: {}", e.what());
    }
    logger->debug("File {} was{}removed.", path.string(), removed ? " " : " NOT ");
    return removed;
}

// An input file, removed only while its name still leads to what was read
// (`entry`, and through it `file`, as they were then): another file that
// took its name meanwhile, or a second recording copied over it in place,
// was never converted and stays.
void RemoveInputFile(const fs::path& path, const utils::FileIdentity& folder,
                     const utils::FileIdentity& entry, const utils::FileIdentity& file,
                     const Logger& logger, Removal* removal) {
    std::string detail;
    // A link is removed as the link it is; what it leads to stays, and is said.
    const std::string note =
        entry.IsLink() ? " (a link to " + LinkText(path) + ", which is left as it is)" : "";
    switch (utils::RemoveIfSame(path.string(), folder, entry, file, utils::kRavluneRemovalTag,
                                &detail)) {
        case utils::RemovalOutcome::kRemoved:
            logger->debug("File {}{} was removed.", path.string(), note);
            removal->removed.push_back(path.string() + note);
            removal->linked |= !note.empty();
            return;
        case utils::RemovalOutcome::kGone:
            logger->warn("File {} was NOT removed: it was gone already.", path.string());
            removal->gone.push_back(path.string());
            return;
        case utils::RemovalOutcome::kOther:
        case utils::RemovalOutcome::kChanged:
            logger->warn("File {} was NOT removed: {}; that file was not converted and is kept.",
                         path.string(), detail);
            removal->kept.push_back(path.string() + " (" + detail + ", not converted)");
            return;
        case utils::RemovalOutcome::kUnchecked:
            logger->warn("File {} was NOT removed: {}.", path.string(), detail);
            removal->kept.push_back(path.string() + " (" + detail + "; kept if it is there)");
            return;
        case utils::RemovalOutcome::kFailed:
            logger->error("Error to remove file/dir: {}: {}", path.string(), detail);
            logger->debug("File {} was NOT removed.", path.string());
            removal->kept.push_back(path.string() + " (" + detail + ")");
            return;
    }
}

// The chunk size, checked before it is narrowed so that 65536 or -1 cannot
// wrap into a valid value.
std::optional<std::uint16_t> BlocksByTurn(const docopt::value& value, const Logger& logger) {
    long blocks = 0;
    try {
        blocks = value.asLong();
    } catch (const std::exception&) {
        Refuse(logger, kExitBadCommandLine,
               "The argument blocks_by_turn must be a whole number from 1 to 65535, not \"" +
                   (value.isString() ? value.asString() : std::string()) + "\".");
        return std::nullopt;
    }
    if (blocks == 0) {
        Refuse(logger, kExitBadCommandLine, "The argument blocks_by_turn can not be zero.");
        return std::nullopt;
    }
    if (blocks < 0 || blocks > std::numeric_limits<std::uint16_t>::max()) {
        Refuse(logger, kExitBadCommandLine,
               "The argument blocks_by_turn must be between 1 and 65535, not " +
                   std::to_string(blocks) + ".");
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(blocks);
}

// Notes in *removal what became of the inputs.
int Run(const std::map<std::string, docopt::value>& args, const Logger& logger, Removal* removal) {
    // One run at a time per output, from the choice of the recording to
    // the removal of the inputs: a second run would convert an older
    // recording over this one's data file, or remove what this one chose.
    // Waiting would end the same way, so a held output is refused at once.
    const std::string output = args.at("--output_file").asString();
    const utils::OutputLock lock(output, ravlune::ConverterEdfToSylvarBin::kTemporaryTag, logger);
    if (lock.state() == utils::OutputLock::State::kBusy) {
        return Refuse(logger, kExitNotConverted,
                      "Another ravlune run is converting into " + output + " (it holds " +
                          lock.Path() + "); this run was refused and touched nothing: run it "
                          "again once that one has ended.");
    }
    if (lock.state() == utils::OutputLock::State::kFailed) {
        return Refuse(logger, kExitNotConverted,
                      "Error to converter edf file. Error: " + lock.Error() + ".");
    }

    // The files that runs killed outright left in the output's folder go
    // first, whatever becomes of this run.
    utils::TemporaryOutput::RemoveAbandoned(output, ravlune::ConverterEdfToSylvarBin::kTemporaryTag,
                                            logger);

    const auto blocks_by_turn = BlocksByTurn(args.at("--blocks_by_turn"), logger);
    if (!blocks_by_turn) {
        return kExitBadCommandLine;
    }

    // The EDF file, and the folder that stands for the recorder's drive.
    const bool from_directory = !(args.at("--edf_file") && args.at("--edf_file").isString());
    fs::path edf_path;
    fs::path base_dir;
    fs::path data_folder;
    utils::FileIdentity data_identity;
    if (from_directory) {
        base_dir = args.at("--directory").asString();
        data_folder = base_dir.string() + "/DATA";
        std::error_code ec;
        const auto status = fs::status(data_folder, ec);
        if (!fs::exists(status) || fs::is_regular_file(status)) {
            return Refuse(logger, kExitNoDataFolder,
                          "Directory " + data_folder.string() + " not found.");
        }
        // DATA must be the drive's own folder: a link or a mount there leads
        // off the drive, whose recordings are not the drive's to remove.
        const utils::FileIdentity drive = utils::IdentityAt(AT_FDCWD, base_dir.string(), true);
        data_identity = utils::IdentityAt(AT_FDCWD, data_folder.string());
        // A link to a folder that stays on the drive (the recordings kept
        // under another name there) is the drive's own DATA all the same.
        if (const std::string real = data_identity.IsLink()
                                         ? LinkedFolderInside(data_folder, drive)
                                         : std::string();
            !real.empty()) {
            logger->debug("Directory {} is a link to {}, a folder of the drive: the recordings "
                          "are looked for there.",
                          data_folder.string(), real);
            data_folder = real;
            data_identity = utils::IdentityAt(AT_FDCWD, real);
        }
        if (data_identity.IsLink()) {
            return Refuse(logger, kExitNoDataFolder,
                          "Directory " + data_folder.string() + " is a link to " +
                              LinkText(data_folder) + ", not a folder inside the drive; nothing "
                              "was converted or removed (convert a recording there with "
                              "--edf_file).");
        }
        if (!data_identity.SameMount(drive)) {
            return Refuse(logger, kExitNoDataFolder,
                          "Directory " + data_folder.string() + " is a mount point (of a second "
                          "disk, or of a folder bind-mounted there), not the drive's own folder; "
                          "nothing was converted or removed.");
        }
        // The recording is the EDF file of the newest recording folder; a
        // note or an index beside it is not.
        const fs::path folder = utils::FileSystem::GetNewestDir(data_folder.string());
        const utils::FileIdentity newest = utils::IdentityAt(AT_FDCWD, folder.string());
        const bool link = newest.IsLink();
        if (!folder.empty() && (link || (newest.IsFolder() && !IsInside(folder, data_identity)))) {
            return Refuse(logger, kExitEdfNotFound,
                          "The process is being cancelled: the newest folder " + folder.string() +
                              (!link ? " lies under a mount point in " + data_folder.string() +
                                           " (a second disk, or a folder bind-mounted there), "
                                           "off the drive"
                               : LinkedFolderInside(folder, drive).empty()
                                   ? " is a link to " + LinkText(folder) + ", off the drive"
                                   : " is a link to " + LinkText(folder) +
                                         ", not a recording folder of its own (its link would "
                                         "be left leading to nothing)") +
                              "; nothing was converted or removed (convert the recording with "
                              "--edf_file).");
        }
        const std::vector<fs::path> found =
            folder.empty() ? std::vector<fs::path>() : EdfFilesIn(folder);
        if (found.empty()) {
            if (!HoldsARecording(data_folder)) {
                return Refuse(logger, kExitEdfNotFound,
                              "The process is being cancelled: the folder " +
                                  data_folder.string() +
                                  " holds no recording (no folder in it holds an EDF file).");
            }
            return Refuse(logger, kExitEdfNotFound,
                          "The process is being cancelled: the newest folder " + folder.string() +
                              " holds no EDF file (.edf).");
        }
        if (found.size() > 1) {
            std::string names;
            for (const fs::path& file : found) {
                names += (names.empty() ? "" : ", ") + file.filename().string();
            }
            return Refuse(logger, kExitEdfNotFound,
                          "The process is being cancelled: the folder " + folder.string() +
                              " holds " + std::to_string(found.size()) + " EDF files (" + names +
                              "); it must hold one recording.");
        }
        edf_path = found.front();
        logger->debug("Will try to process the file {}.", edf_path.string());
    } else {
        edf_path = args.at("--edf_file").asString();
    }
    if (!IsRegularFile(edf_path)) {
        return Refuse(logger, kExitEdfNotFound,
                      "The process is being cancelled due the EDF file (" + edf_path.string() +
                          ") it was not found." +
                          (from_directory ? std::string() : LeftUnderHiddenNames(edf_path)));
    }
    if (!from_directory) {
        // The drive the user named: the one the name lies on, not the one a
        // link there leads to.
        const fs::path folder = edf_path.parent_path().empty() ? fs::path(".")
                                                               : edf_path.parent_path();
        base_dir = utils::FileSystem::GetDriveRoot(folder.string());
    }

    // extra_info.json: the given path, else the default name on the drive.
    fs::path info_path = args.at("--info_file").asString();
    if (!IsRegularFile(info_path) && info_path == kDefaultInfoFile && !base_dir.empty()) {
        info_path = base_dir / kDefaultInfoFile;
    }
    // Read once, through one descriptor: the file removed at the end must
    // be the one read here.
    const utils::OpenedInput info_input = utils::OpenInput(info_path.string());
    const utils::Descriptor& info_file = info_input.fd;
    const int open_error = info_input.error;
    if (open_error != 0 && open_error != ENOENT && open_error != ENOTDIR) {
        // There, but not to be read: converting with the defaults would
        // remove a patient's data that never reached the data file.
        return Refuse(logger, kExitJsonNotFound,
                      "The process is being cancelled due the json file (" + info_path.string() +
                          ") it could not be opened: " + std::strerror(open_error) + ".");
    }
    if (info_file.get() < 0 || !info_input.file.IsRegular()) {
        return Refuse(logger, kExitJsonNotFound,
                      "The process is being cancelled due the json file (" + info_path.string() +
                          ") it was not found.");
    }
    if (info_input.replaced) {
        return Refuse(logger, kExitJsonNotFound,
                      "The process is being cancelled due the json file (" + info_path.string() +
                          ") it was replaced as it was opened.");
    }
    const utils::File::JsonRead info =
        utils::File::ReadJsonFile(info_file.get(), info_path.string(), logger);
    if (!info.empty && !info.valid) {
        return Refuse(logger, kExitInvalidJson,
                      "The process is being cancelled due the invalid json (" +
                          info_path.string() + ").");
    }
    ravlune::structs::ExtraInfo extra_info;
    try {
        ravlune::readers::ExtraInfoJsonFile reader;
        extra_info = info.valid ? reader.ExtraInfoFrom(info.value) : reader.GetDefaultValues();
    } catch (const std::exception& e) {
        logger->error("{}", e.what());
        return Refuse(logger, kExitInvalidJson,
                      "The process is being cancelled due the invalid json (" +
                          info_path.string() + ").");
    }

    // The output must never be written over one of the inputs.
    const fs::path output_path = args.at("--output_file").asString();
    if (SameFile(output_path, edf_path) || SameFile(output_path, info_path)) {
        return Refuse(logger, kExitNotConverted,
                      "Error to converter edf file. Error: the output file " +
                          output_path.string() + " is one of the input files.");
    }

    utils::FileIdentity edf_identity;
    utils::FileIdentity edf_entry;
    utils::FileIdentity edf_folder;
    try {
        ravlune::ConverterEdfToSylvarBin converter(edf_path.string(), output_path.string(),
                                                   extra_info);
        edf_identity = converter.EdfIdentity();
        edf_entry = converter.EdfEntryIdentity();
        edf_folder = converter.EdfFolderIdentity();
        if (!converter.DataConvert(*blocks_by_turn)) {
            return Refuse(logger, kExitNotConverted,
                          "Error to converter edf file. Error: " + converter.ErrorText() + ".");
        }
    } catch (const std::exception& e) {
        return Refuse(logger, kExitNotConverted,
                      std::string("Error to converter edf file. Error: ") + e.what() + ".");
    }

    // The inputs go only once the run's lines are on the medium: a
    // conversion that leaves no trace must not cost the recording, nor may
    // a power cut keep the removal and lose the lines that tell where the
    // recording went.
    if (const std::string error = ravlune::Logger::SyncError(logger); !error.empty()) {
        std::cerr << LogFailure(error) << " The data file " << output_path.string()
                  << " was written; the inputs were kept.\n";
        return kExitNotConverted;
    }
    if (!args.at("--keep_files").asBool()) {
        // From here on the data file is the recording: every exit says so.
        // The removal is one step that no signal splits: an interrupt now
        // waits, and the run ends as converted, telling what it removed.
        utils::InterruptCleanup::HoldUntilExit();
        removal->begun = true;
        RemoveInputFile(edf_path, edf_folder, edf_entry, edf_identity, logger, removal);
        // Only a recording folder of the drive's DATA folder is ours to remove.
        const fs::path folder = edf_path.parent_path();
        if (from_directory && IsInside(folder, data_identity) && RemoveFolder(folder, logger)) {
            removal->removed.push_back(folder.string());
        }
        RemoveInputFile(info_path, info_input.folder, info_input.entry, info_input.file, logger,
                        removal);
    }
    return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    // An interrupted run leaves no half-written data file behind.
    utils::InterruptCleanup::Install();
    const utils::CommandLine command_line = utils::ReadCommandLine(
        USAGE, {argv + 1, argv + argc}, "ravlune " + GIT_TAG, [](const std::string& sentence) {
            ravlune::Logger::LogBeforeStart(ravlune::Logger::kDefaultLogName, sentence);
        });
    if (!command_line.args) {
        return command_line.exit_code;
    }
    const std::map<std::string, docopt::value>& args = *command_line.args;

    // Nothing is converted, and nothing deleted, without a log to tell of it.
    const Logger logger = ravlune::Logger::OpenProgramLog(ravlune::Logger::kDefaultLogName);
    if (!logger) {
        return kExitNotConverted;
    }
    logger->info("Starting ravlune program version {}: commit: {} ", GIT_TAG, GIT_COMMIT);
    logger->set_level(spdlog::level::trace);

    // Once an input is gone the data file holds the recording: a later
    // failure is told on standard error, but the exit code stays 0, since
    // every other code says that the inputs were kept. What was removed
    // and what not is told whenever the run did not simply end well.
    Removal removal;
    bool tell = false;
    int code = kExitNotConverted;
    try {
        code = Run(args, logger, &removal);
    } catch (const std::exception& e) {
        const std::string sentence =
            std::string("Error to converter edf file. Error: ") + e.what() + ".";
        if (removal.begun) {
            logger->error("{}", sentence);
            std::cerr << sentence << ' ';
            tell = true;
            code = kExitSuccess;
        } else {
            code = Refuse(logger, kExitNotConverted, sentence);
        }
    }
    const std::string written =
        "The data file " + args.at("--output_file").asString() + " was written" + removal.Told();
    tell |= !removal.AllWent();
    if (const int sig = utils::InterruptCleanup::Pending(); sig != 0 && removal.begun) {
        const std::string sentence = std::string("Interrupted (SIG") + ::sigabbrev_np(sig) +
                                     ") while the inputs were being removed: the removal was "
                                     "finished first.";
        logger->warn("{} {}", sentence, written);
        std::cerr << sentence << ' ';
        tell = true;
    }
    // A run whose log lost lines does not end as a success, whenever the
    // loss happened (Run has said so already when it kept the inputs),
    // unless an input is gone.
    if (const std::string error = ravlune::Logger::WriteError(logger);
        !error.empty() && code == kExitSuccess) {
        std::cerr << LogFailure(error) << (removal.begun ? " " : "\n");
        tell |= removal.begun;
        if (removal.removed.empty()) {
            code = kExitNotConverted;
        }
    }
    if (tell) {
        std::cerr << written << '\n';
    }
    return code;
}
