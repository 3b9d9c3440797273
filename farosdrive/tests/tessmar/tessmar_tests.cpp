// tessmar run as a process in a temporary working folder, against a folder
// that plays the recorder's drive.
#include "ChildProcess.h"
#include "FileSystemFaults.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <nlohmann/json.hpp>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// A sanitizer's shadow memory would count against the memory bound.
#if defined(__SANITIZE_ADDRESS__)
#define KIT_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIT_TEST_SANITIZED 1
#endif
#endif
#ifndef KIT_TEST_SANITIZED
// Defined as 0 rather than left undefined, so the test for it further down is a plain #if on a
// number.
#define KIT_TEST_SANITIZED 0
#endif

namespace {

namespace fs = std::filesystem;
using kit_test::ReadFile;
using kit_test::ShellExitCode;
using kit_test::WriteFile;

// Compared as a whole. Help prints it with one more newline at the end, while a refused command
// line prints it as it stands after the sentence that gives the reason.
const std::string kUsage =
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

std::string Golden(const std::string& name) {
    return ReadFile(fs::path(TESSMAR_GOLDEN_DIR) / name);
}

// Every entry under a folder with its kind and content (a link: its target),
// to tell whether a run changed anything there.
std::map<std::string, std::string> Tree(const fs::path& root) {
    // Keyed by the path relative to root, so the map is sorted by name and two trees compare equal
    // whatever order the file system lists them in.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // Asked first because is_directory follows links and would report a link to a folder as a
        // folder. The iterator does not descend into linked folders by default, so what lies
        // behind a link stays out of the tree.
        if (entry.is_symlink()) {
            tree[name] = "link " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            tree[name] = "folder";
        } else {
            tree[name] = "file " + ReadFile(entry.path());
        }
    }
    return tree;
}

// googletest builds a new fixture for each test, so no test sees the drive or log of another.
// Cases looped over inside one test do share them, which is why many loops clear the drive or the
// logs themselves.
class TessmarTest : public ::testing::Test {
protected:
    // drive_ is built from work_, so work_ must stay declared before it: members are initialised
    // in the order of their declaration.
    TessmarTest() : drive_(work_ / "drive") { fs::create_directories(drive_); }

    // The child's working folder is work_, the parent of the drive. The log folder therefore
    // appears beside the drive and does not disturb comparisons of the drive's tree.
    kit_test::ChildResult Run(std::vector<std::string> args) {
        return kit_test::RunChild(TESSMAR_PROGRAM, args, work_.path());
    }
    // Runs against the drive with the given extra options.
    kit_test::ChildResult Prepare(std::vector<std::string> options = {}) {
        options.insert(options.begin(), {"--output_drive", drive_.string()});
        return Run(options);
    }
    std::string Log() const { return ReadFile(work_ / "logs/tessmar.log"); }
    // Without a name this is the folder itself, and joining the empty name leaves a separator at
    // the end of the path.
    fs::path Sys(const std::string& name = {}) const { return drive_ / "SYS" / name; }
    fs::path Data(const std::string& name = {}) const { return drive_ / "DATA" / name; }
    // A finished recording, as the recorder leaves it in DATA.
    void PutRecording() const { WriteFile(Data("20240101/rec.EDF"), "recording"); }
    bool RecordingKept() const { return ReadFile(Data("20240101/rec.EDF")) == "recording"; }

    kit_test::TempDir work_;
    fs::path drive_;
};

// Short and long spellings, and either order of the options, must give the same bytes: the last
// two cases share one golden file.
TEST_F(TessmarTest, WritesTheConfigurationByteForByteAndEmptiesData) {
    struct Case {
        std::vector<std::string> options;
        const char* golden;
        const char* log_line;
    };
    const Case cases[] = {
        {{}, "default.CFG", "Running wiht auto_start: true, duration: 3 and it will save in file: "},
        {{"-d", "7", "-m"}, "seven_days_manual.CFG",
         "Running wiht auto_start: false, duration: 7 and it will save in file: "},
        {{"--manual_start", "--duration=7"}, "seven_days_manual.CFG", "auto_start: false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        PutRecording();
        // Laid out anew for each case, because the run before it has replaced the configuration
        // and emptied DATA.
        WriteFile(Sys("FAROS.CFG"), "an older configuration that is longer than nothing");
        WriteFile(Sys("OTHER.BIN"), "kept");

        const auto result = Prepare(c.options);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(ReadFile(Sys("FAROS.CFG")), Golden(c.golden));
        // DATA is emptied but SYS is not: a foreign file next to the configuration has to survive.
        EXPECT_EQ(ReadFile(Sys("OTHER.BIN")), "kept");
        EXPECT_FALSE(fs::exists(Sys("FAROS.CFG.tmp")));
        ASSERT_TRUE(fs::is_directory(Data()));
        EXPECT_TRUE(fs::is_empty(Data()));
        const auto log = Log();
        EXPECT_NE(log.find("Starting tessmar program version"), std::string::npos);
        EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
    }
}

// The drive folder holds nothing at all here, so both folders have to be made by the run. Duration
// 0, the lowest value allowed, must be written as 0 and not be taken for an option left out, which
// would give 3.
TEST_F(TessmarTest, CreatesSysAndDataOnAnEmptyDrive) {
    const auto result = Prepare({"--duration", "0"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto config = nlohmann::json::parse(ReadFile(Sys("FAROS.CFG")));
    EXPECT_EQ(config["config"]["duration"], 0);
    EXPECT_TRUE(fs::is_directory(Data()));
    EXPECT_TRUE(fs::is_empty(Data()));
}

TEST_F(TessmarTest, RefusedArgumentsLeaveTheDriveAsItWas) {
    struct Case {
        std::vector<std::string> options;
        const char* message;  // nullptr: the command line itself is refused
    };
    // A whole number outside the range gets the first message. Text that is no number, or one too
    // large to convert, gets the second.
    const char* kRange = "Invalid value for argument duration, number must be between 0 and 7.";
    const char* kNumber = "Error to convert the duration argument, it should be a number";
    // Some values would pass if they were narrowed before the range check: 256 becomes 0 and 263
    // becomes 7 in eight bits, and 4294967303, which is 2^32 + 7, becomes 7 in 32 bits. 3days
    // begins with a valid number but must be refused as a whole. The twenty nines exceed even 64
    // bits, so they count as a failed conversion.
    const Case cases[] = {
        {{"--duration=8"}, kRange},
        {{"--duration=256"}, kRange},
        {{"--duration=263"}, kRange},
        {{"--duration=4294967303"}, kRange},
        {{"--duration=-1"}, kRange},
        {{"-d", "8", "--manual_start"}, kRange},
        {{"--duration=abc"}, kNumber},
        {{"--duration=3days"}, kNumber},
        {{"--duration="}, kNumber},
        {{"--duration=99999999999999999999"}, kNumber},
        {{"--duration=3", "--bogus"}, nullptr},
    };
    PutRecording();
    WriteFile(drive_ / "LABEL.TXT", "FAROS");
    // Taken once for all cases: since no refused run may change the drive, each case starts from
    // the same tree.
    const auto before = Tree(drive_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.front());
        // Without this, a message logged by an earlier case could satisfy the search for this one.
        fs::remove_all(work_ / "logs");
        const auto result = Prepare(c.options);
        // A process hands its parent the low eight bits of its exit code, so -1 arrives as 255.
        EXPECT_EQ(result.exit_code, ShellExitCode(-1));
        if (c.message != nullptr) {
            EXPECT_NE(Log().find(c.message), std::string::npos) << Log();
            // A bad value prints its sentence alone, without the usage text; a bad command line
            // prints the usage too.
            EXPECT_EQ(result.err, std::string(c.message) + "\n");
        } else {
            EXPECT_NE(result.err.find("Usage:"), std::string::npos) << result.err;
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(Sys())));
        EXPECT_TRUE(Tree(drive_) == before) << "the drive was changed";
    }
}

TEST_F(TessmarTest, WhatHoldsTheTemporaryNameIsReplacedNeverWrittenThrough) {
    struct Case {
        const char* what;
        void (*prepare)(const fs::path& sys, const fs::path& outside);
    };
    const Case cases[] = {
        {"a link to another file",
         [](const fs::path& sys, const fs::path& outside) {
             // Opening this name for writing would follow the link and overwrite the victim.
             fs::create_symlink(outside / "victim", sys / "FAROS.CFG.tmp");
         }},
        {"a link to nothing yet",
         [](const fs::path& sys, const fs::path& outside) {
             // The target does not exist, so opening the name with permission to create would make
             // a new file outside the drive.
             fs::create_symlink(outside / "created_through_the_link", sys / "FAROS.CFG.tmp");
         }},
        {"a second name of another file",
         [](const fs::path& sys, const fs::path& outside) {
             // A hard link looks like an ordinary regular file, so a check for links does not find
             // it. Truncating or writing it would change the victim, which is the same file under
             // another name.
             fs::create_hard_link(outside / "victim", sys / "FAROS.CFG.tmp");
         }},
        {"the leftover of an interrupted run",
         [](const fs::path& sys, const fs::path&) {
             // Braces alone are not valid JSON, so any of them surviving in the result would show
             // against the golden file.
             WriteFile(sys / "FAROS.CFG.tmp", std::string(5000, '{'));
         }},
        {"an empty folder",
         [](const fs::path& sys, const fs::path&) { fs::create_directory(sys / "FAROS.CFG.tmp"); }},
    };
    const fs::path outside = work_ / "elsewhere";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both sides are rebuilt for each case, since a run turns the temporary name into the
        // configuration and empties DATA.
        fs::remove_all(drive_);
        fs::remove_all(outside);
        fs::create_directories(Sys());
        WriteFile(outside / "victim", "not the recorder's");
        WriteFile(Sys("FAROS.CFG"), "previous");
        PutRecording();
        c.prepare(Sys(), outside);

        const auto result = Prepare();
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(ReadFile(outside / "victim"), "not the recorder's");
        // symlink_status looks at the name itself, so even a dangling link left here would count
        // as existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "created_through_the_link")));
        // A rename of the planted link would leave a link under the final name, which following it
        // with a plain status call would hide.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Sys("FAROS.CFG"))));
        EXPECT_EQ(ReadFile(Sys("FAROS.CFG")), Golden("default.CFG"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(Sys("FAROS.CFG.tmp"))));
        EXPECT_TRUE(fs::is_empty(Data()));
    }
}

// SYS and DATA are folders of the drive: a link under either name is never
// followed out of it, whatever it points to, also one planted as tessmar
// makes the folder. The link alone gives way to a
// real folder; what it pointed to stays exactly as it was.
TEST_F(TessmarTest, ALinkedSysOrDataIsReplacedNeverFollowedOutOfTheDrive) {
    struct Case {
        const char* name;
        const char* target;  // under the outside folder
        // Planted by another program between tessmar's look at the drive
        // and its making the folder, rather than there from the start.
        bool planted = false;
    };
    // The folder target holds files that following the link would overwrite or remove, the file
    // target is a regular file, and nothing is never created, so that link dangles. The two
    // planted cases use the folder, where going through the link would do visible damage.
    const Case cases[] = {
        {"SYS", "folder"},        {"SYS", "file"},  {"SYS", "nothing"},
        {"DATA", "folder"},       {"DATA", "file"}, {"DATA", "nothing"},
        {"SYS", "folder", true},  {"DATA", "folder", true},
    };
    const fs::path outside = work_ / "elsewhere";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " linked to " + c.target +
                     (c.planted ? " as it is made" : ""));
        fs::remove_all(drive_);
        fs::remove_all(outside);
        fs::remove_all(work_ / "logs");
        fs::create_directories(drive_);
        // Named as the files tessmar writes and removes, so following a SYS link would replace
        // this configuration and following a DATA link would delete the recording.
        WriteFile(outside / "folder/FAROS.CFG", "the configuration of another drive");
        WriteFile(outside / "folder/20240101/rec.EDF", "another drive's recording");
        WriteFile(outside / "file", "not the recorder's");
        const auto before = Tree(outside);
        std::map<std::string, std::string> faults;
        if (c.planted) {
            // The variable's value is the folder name, a colon and the link's target, such as
            // SYS:/tmp/x/elsewhere/folder. The inner parentheses matter: c.name and the colon are
            // both C strings, which cannot be added, so the colon has to join the std::string
            // first.
            faults = kit_test::WithFaults(
                FILE_SYSTEM_FAULTS,
                {{"KIT_FAULT_LINK_AT_MKDIR", c.name + (":" + (outside / c.target).string())}});
        } else {
            fs::create_directory_symlink(outside / c.target, drive_ / c.name);
        }

        // Run takes no environment, so the child is started directly. For links that were there
        // from the start, faults is empty.
        const auto result = kit_test::RunChild(
            TESSMAR_PROGRAM, {"--output_drive", drive_.string()}, work_.path(), faults);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        // The outside tree is compared whole, so a file added there is noticed just as well as one
        // changed or removed.
        EXPECT_TRUE(Tree(outside) == before) << "the run reached outside the drive";
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(Sys())));
        EXPECT_EQ(ReadFile(Sys("FAROS.CFG")), Golden("default.CFG"));
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(Data())));
        EXPECT_TRUE(fs::is_empty(Data()));
        // The warning has to name both the link and its target, since after the replacement
        // nothing on the drive tells where the link led.
        EXPECT_NE(Log().find("[warning] " + (drive_ / c.name).string() + " was a link to " +
                             (outside / c.target).string() + "; the link was replaced by a folder"),
                  std::string::npos)
            << Log();
    }
}

TEST_F(TessmarTest, RefusesAPathThatIsNotAnExistingFolderBeforeTouchingAnything) {
    WriteFile(work_ / "file.img", "not a drive");
    // This path is not spelled as the root but resolves to it, so it has to be refused as the root
    // is. A check of the text alone would let it through.
    fs::create_symlink("/", work_ / "root_link");
    // The two missing paths are there because making folders with their parents would create them
    // silently, and a mistyped drive would then look prepared. The two with file.img name a file,
    // or something under a file.
    const std::vector<std::string> drives = {
        "", "missing", "missing/deeper", "file.img", "file.img/under", "root_link",
    };
    // Every spelling of the option, the empty word after -o included.
    const std::vector<std::vector<std::string>> spellings = {
        {"--output_drive="}, {"-o", ""}, {"--output_drive", ""}};
    for (const auto& drive : drives) {
        for (const auto& spelling : spellings) {
            SCOPED_TRACE(drive);
            SCOPED_TRACE(spelling.front());
            std::vector<std::string> args = spelling;
            // The drive is glued to the last word: --output_drive= becomes the single word
            // --output_drive=missing, while -o and an empty word become -o and missing. With the
            // empty drive the words stay as they are.
            args.back() += drive;
            // Counted before each run, so the first run may add the log folder and later ones,
            // where it is already counted, still stay within one more.
            const auto before = std::distance(fs::directory_iterator(work_.path()), {});
            const auto result = Run(args);
            EXPECT_EQ(result.exit_code, ShellExitCode(-3));
            EXPECT_NE(Log().find("Invalid output drive"), std::string::npos);
            // The refusal reaches the terminal as well.
            EXPECT_EQ(result.err.rfind("Invalid output drive '" + drive + "': ", 0), 0u) << result.err;
            // result.err ends in its newline, so this finds the same complete line in the log,
            // after the bracketed prefix.
            EXPECT_NE(Log().find("] " + result.err), std::string::npos) << result.err;
            EXPECT_FALSE(fs::exists(work_ / "missing"));
            EXPECT_FALSE(fs::exists(work_ / "SYS"));
            EXPECT_FALSE(fs::exists(work_ / "DATA"));
            EXPECT_EQ(ReadFile(work_ / "file.img"), "not a drive");
            // Only the log folder may have appeared.
            EXPECT_LE(std::distance(fs::directory_iterator(work_.path()), {}), before + 1);
        }
    }
}

TEST_F(TessmarTest, RefusesTheRootFolder) {
    // The checks below take the absence of these folders as proof that none was made, which means
    // nothing on a machine that already has them.
    if (fs::exists("/SYS") || fs::exists("/DATA")) {
        GTEST_SKIP() << "this machine's root folder holds SYS or DATA";
    }
    const auto result = Run({"--output_drive", "/"});
    EXPECT_EQ(result.exit_code, ShellExitCode(-3));
    EXPECT_FALSE(fs::exists("/SYS"));
    EXPECT_FALSE(fs::exists("/DATA"));
}

// The configuration comes first and DATA is emptied only after it is in place, so a failure at the
// first step must leave the recordings alone. The cases fail at different points: making SYS,
// making the temporary file, renaming it, and writing its content.
TEST_F(TessmarTest, AConfigurationThatCannotBeWrittenLeavesDataUntouched) {
    struct Case {
        const char* what;
        void (*prepare)(const fs::path& drive);
        const char* why;  // as the log gives it
        // Handed to the shell's ulimit -f as text, so that unlimited and a number go the same way.
        // The value 2 gives 2 * 512 = 1024 bytes.
        const char* size_limit = "unlimited";  // in 512-byte blocks
    };
    const Case cases[] = {
        {"a file named SYS", [](const fs::path& drive) { WriteFile(drive / "SYS", "x"); },
         "/SYS: it exists and is not a folder (it is left as it is); the DATA folder is "
         "untouched."},
        {"a folder with something in it under the temporary name",
         [](const fs::path& drive) {
             WriteFile(drive / "SYS/FAROS.CFG.tmp/notes.txt", "someone's");
         },
         "/SYS/FAROS.CFG.tmp is a folder with something in it, which is left as it is); the "
         "DATA folder is untouched."},
        {"a folder named FAROS.CFG",
         [](const fs::path& drive) { fs::create_directories(drive / "SYS/FAROS.CFG/x"); },
         "Is a directory"},
        {"no room for the whole file",
         [](const fs::path& drive) { WriteFile(drive / "SYS/FAROS.CFG", "previous"); },
         "File too large", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(drive_);
        fs::remove_all(work_ / "logs");
        fs::create_directories(drive_);
        PutRecording();
        c.prepare(drive_);

        // A limit of 1 KiB plays a full medium: the short log fits, the
        // configuration does not.
        const auto result = kit_test::RunChild(
            "/bin/sh",
            {"-c", "trap '' XFSZ; ulimit -f \"$2\"; exec \"$0\" --output_drive \"$1\"",
             TESSMAR_PROGRAM, drive_.string(), c.size_limit},
            work_.path());
        // The shell ignores XFSZ, and an ignored signal stays ignored across exec. Going over the
        // limit therefore comes back to tessmar as a failed write with the text File too large,
        // instead of killing it before it can report and clean up.
        EXPECT_EQ(result.exit_code, ShellExitCode(-2));
        EXPECT_NE(Log().find(c.why), std::string::npos) << Log();
        EXPECT_NE(result.err.find(c.why), std::string::npos) << result.err;
        EXPECT_TRUE(RecordingKept());
        // Holds in the case without room: the old configuration must still be there whole, as the
        // new one was never renamed over it.
        if (fs::is_regular_file(Sys("FAROS.CFG"))) {
            EXPECT_EQ(ReadFile(Sys("FAROS.CFG")), "previous");
        }
        // Holds in the case with notes.txt: a folder with content is not tessmar's leftover, so it
        // stays, unlike the empty one that another test expects to be replaced. In the other cases
        // no temporary may remain.
        if (fs::is_directory(Sys("FAROS.CFG.tmp"))) {
            EXPECT_EQ(ReadFile(Sys("FAROS.CFG.tmp/notes.txt")), "someone's");
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(Sys("FAROS.CFG.tmp"))));
        }
        if (fs::is_regular_file(drive_ / "SYS")) {
            EXPECT_EQ(ReadFile(drive_ / "SYS"), "x");
        }
    }
}

TEST_F(TessmarTest, ALogThatCannotBeOpenedStopsBeforeTheDrive) {
    // A file under this name prevents the folder from being made, so the log cannot be opened and
    // the reason can appear on the error stream alone.
    WriteFile(work_ / "logs", "a file where the log folder belongs");
    PutRecording();
    const auto result = Prepare();
    EXPECT_EQ(result.exit_code, ShellExitCode(-2));
    EXPECT_NE(result.err, "");
    // The drive had no SYS before, so its absence shows that the run ended before the
    // configuration was begun.
    EXPECT_FALSE(fs::exists(Sys()));
    EXPECT_TRUE(RecordingKept());
}

// Sets or clears the immutable flag; false where the file system or the
// process cannot.
bool SetImmutable(const fs::path& file, bool on) {
    // Reading is enough: the flags are set with an ioctl on the descriptor and not by writing to
    // the file.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    // The flags are read first and one bit is changed, because setting them replaces the whole set
    // and would drop the others the file carries.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Exit code -4 stands apart from -2: here the configuration is already in place and only the
// emptying of DATA failed. A file named DATA is left as it is, not removed to make room for a
// folder.
TEST_F(TessmarTest, DataThatCannotBeEmptiedIsReportedAfterTheConfigurationIsSafe) {
    WriteFile(drive_ / "DATA", "a file named DATA");
    const auto result = Prepare();
    EXPECT_EQ(result.exit_code, ShellExitCode(-4));
    EXPECT_EQ(ReadFile(drive_ / "DATA"), "a file named DATA");
    EXPECT_EQ(ReadFile(Sys("FAROS.CFG")), Golden("default.CFG"));
    EXPECT_NE(Log().find("Could not empty the folder"), std::string::npos);
}

TEST_F(TessmarTest, AFailingRemovalInsideDataIsReported) {
    PutRecording();
    // An immutable file cannot be unlinked even by root, which makes the removal fail for a
    // process with full rights too. Setting the flag itself needs a privilege and a file system
    // that supports it, hence the skip.
    if (!SetImmutable(Data("20240101/rec.EDF"), true)) {
        GTEST_SKIP() << "no immutable files here";
    }
    const auto result = Prepare();
    // Cleared straight after the run, before any check, since the temporary folder could not be
    // removed while the file is immutable.
    SetImmutable(Data("20240101/rec.EDF"), false);
    EXPECT_EQ(result.exit_code, ShellExitCode(-4));
    EXPECT_TRUE(RecordingKept());
    EXPECT_NE(Log().find("Could not empty the folder"), std::string::npos);
}

// Another file system mounted inside DATA (a folder bind-mounted there, a
// file mounted over one, the same folder mounted again deeper down) is never entered nor
// emptied: it is left with the folders above it and named, and the run
// ends non-zero; everything else goes. Run in a mount namespace of its own.
TEST_F(TessmarTest, AnotherFileSystemInsideDataIsLeftAndNamed) {
    const fs::path outside = work_ / "elsewhere";
    WriteFile(outside / "folder/keep.txt", "another disk's file");
    WriteFile(outside / "folder/deeper/keep.txt", "deeper");
    WriteFile(outside / "file.txt", "a file mounted over one of DATA");
    PutRecording();
    // A mount needs an existing name to cover. The empty placeholders also show later that what
    // lay beneath a mount was not removed.
    WriteFile(Data("sub/placeholder"), "");
    WriteFile(Data("notes.txt"), "DATA's own");
    WriteFile(Data("2024/05/usb/placeholder"), "");
    // A recording right beside a mount point: it has to go while the folders above it stay,
    // because they hold the mount.
    WriteFile(Data("2024/05/rec.EDF"), "recording");
    const auto before = Tree(outside);
    // Making the mounts private first keeps them from spreading to the rest of the system. The
    // paths come in as arguments and are not pasted into the script, so characters special to the
    // shell do no harm. Here $0 is the program, $1 the outside folder, $2 DATA and $3 the drive.
    const std::string script =
        "mount --make-rprivate / && mount --bind \"$1/folder\" \"$2/sub\" && "
        "mount --bind \"$1/file.txt\" \"$2/notes.txt\" && "
        "mount --bind \"$1/folder\" \"$2/2024/05/usb\" || exit 77; "
        "exec \"$0\" --output_drive \"$3\"";
    const auto result = kit_test::RunChild(
        "/usr/bin/unshare",
        {"-m", "/bin/sh", "-c", script, TESSMAR_PROGRAM, outside.string(), Data().string(),
         drive_.string()},
        work_.path());
    // 77 is the script's own sign that a mount failed, and 1 is what unshare returns when it
    // cannot make the namespace. Neither collides with tessmar's codes, which arrive as 252 to 255
    // for -4 to -1.
    if (result.exit_code == 77 || result.exit_code == 1) {
        GTEST_SKIP() << "no private mount namespace here: " << result.err;
    }
    EXPECT_EQ(result.exit_code, ShellExitCode(-4)) << result.err;
    EXPECT_TRUE(Tree(outside) == before) << "another file system was changed";
    // Each named once, in the order met (which the listing decides).
    for (const char* words :
         {"Could not empty the folder ", "/DATA/sub", "/DATA/notes.txt", "/DATA/2024/05/usb",
          " are mount points (of second disks, or of folders bind-mounted there), which are left "
          "as they are; everything else in it was removed."}) {
        // A second search starting one character further on shows that the words do not appear
        // twice, as they would if the mount were met and reported again.
        const std::size_t found = result.err.find(words);
        EXPECT_NE(found, std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(words, found + 1), std::string::npos) << result.err;
    }
    EXPECT_NE(Log().find("are mount points (of second disks"), std::string::npos);
    // What stays is the mount points and the folders that hold them (with
    // the namespace gone, what the mounts covered shows again).
    EXPECT_TRUE(Tree(Data()) == (std::map<std::string, std::string>{
                                    {"2024", "folder"},
                                    {"2024/05", "folder"},
                                    {"2024/05/usb", "folder"},
                                    {"2024/05/usb/placeholder", "file "},
                                    {"notes.txt", "file DATA's own"},
                                    {"sub", "folder"},
                                    {"sub/placeholder", "file "}}))
        << "DATA was not emptied around the mount points";
    EXPECT_EQ(ReadFile(Sys("FAROS.CFG")), Golden("default.CFG"));
}

// SYS or DATA that is itself a mount point (a folder of elsewhere bound on
// it, of the same file system or not) is no folder of the drive: the run
// is refused before anything is written or removed, and says why.
TEST_F(TessmarTest, SysOrDataMountedFromOutsideTheDriveIsRefusedUntouched) {
    // Exit code -3 is that of an invalid drive, not the -4 of a failed emptying: the mount on DATA
    // has to be noticed before SYS is written, although DATA's turn comes later.
    for (const char* folder : {"DATA", "SYS"}) {
        SCOPED_TRACE(folder);
        fs::remove_all(drive_);
        const fs::path outside = work_ / "outside" / folder;
        fs::remove_all(outside);
        WriteFile(outside / "inner.txt", "not the drive's");
        WriteFile(outside / "deeper/FAROS.CFG", "someone else's");
        PutRecording();
        // DATA exists already through the recording, so this makes a folder just in the SYS round,
        // where the mount needs something to cover.
        fs::create_directories(drive_ / folder);
        const auto before = Tree(work_ / "outside");
        // Both trees are read outside the namespace, before and after, so they show the drive's
        // own DATA and not what is mounted over it in the child.
        const auto data_before = Tree(Data());
        const std::string script =
            "mount --make-rprivate / && mount --bind \"$1\" \"$2\" || exit 77; "
            "exec \"$0\" --output_drive \"$3\"";
        const auto result = kit_test::RunChild(
            "/usr/bin/unshare",
            {"-m", "/bin/sh", "-c", script, TESSMAR_PROGRAM, outside.string(),
             (drive_ / folder).string(), drive_.string()},
            work_.path());
        if (result.exit_code == 77 || result.exit_code == 1) {
            GTEST_SKIP() << "no private mount namespace here: " << result.err;
        }
        EXPECT_EQ(result.exit_code, ShellExitCode(-3)) << result.err;
        // The whole text is compared, so the error stream may hold nothing beside this sentence,
        // which also names the folder concerned.
        EXPECT_EQ(result.err, "Invalid output drive '" + drive_.string() + "': " +
                                  (drive_ / folder).string() +
                                  " is a mount point (of a second disk, or of a folder "
                                  "bind-mounted there from another place, on the drive or not), "
                                  "not the drive's own folder; nothing was written or removed.\n");
        EXPECT_TRUE(Tree(work_ / "outside") == before) << "a folder outside the drive changed";
        if (std::string(folder) == "SYS") {
            EXPECT_TRUE(Tree(Data()) == data_before) << "DATA changed";
        }
        EXPECT_TRUE(RecordingKept());
        EXPECT_FALSE(fs::exists(Sys("FAROS.CFG")));
    }
}

// A recording that a ravlune run left under a hidden name (killed between
// moving it aside and removing it, or unable to put it back) may be the
// only copy: it is named before anything in DATA goes, and nothing does.
TEST_F(TessmarTest, ARecordingLeftUnderAHiddenNameIsNamedAndDataKept) {
    PutRecording();
    // Two folders down, next to ordinary files that could be removed. Finding it while removing
    // would be too late for those met earlier, so DATA has to be searched whole first.
    WriteFile(Data("20240102/a/.ravlune-removing-Ab12Cd-rec.EDF"), "left aside");
    WriteFile(Data("notes.txt"), "");
    const auto before = Tree(Data());
    const auto result = Prepare();
    EXPECT_EQ(result.exit_code, ShellExitCode(-4)) << result.err;
    // The path is built from drive_ here because Data() without a name ends in a separator, which
    // the message does not have before its colon.
    EXPECT_EQ(result.err,
              "Could not empty the folder " + (drive_ / "DATA").string() + ": " +
                  (Data() / "20240102/a/.ravlune-removing-Ab12Cd-rec.EDF").string() +
                  " is a recording that a ravlune run left under a hidden name as it removed it "
                  "(killed, or unable to put it back); nothing in it was removed: convert it with "
                  "ravlune --edf_file, or remove it by hand, then run tessmar again.\n");
    EXPECT_TRUE(Tree(Data()) == before) << "DATA changed";
    // The configuration is written before DATA is looked through, so it is in place even though
    // the run ends non-zero.
    EXPECT_EQ(ReadFile(Sys("FAROS.CFG")), Golden("default.CFG"));
    // Given its name back, the next run empties DATA.
    fs::rename(Data("20240102/a/.ravlune-removing-Ab12Cd-rec.EDF"), Data("20240102/a/rec.EDF"));
    EXPECT_EQ(Prepare().exit_code, 0);
    EXPECT_TRUE(fs::is_empty(Data()));
}

// A link put in place of the temporary file just before it is renamed
// would make FAROS.CFG a file tessmar did not write: the run notices it
// after the rename, says so and leaves DATA as it was.
TEST_F(TessmarTest, ALinkSwappedInBeforeTheRenameIsNotTakenForTheConfiguration) {
    const fs::path outside = work_ / "elsewhere";
    WriteFile(outside / "victim", "not the recorder's");
    PutRecording();
    // The script takes the appearance of this file as the sign that tessmar stands at its rename,
    // and removes it to let the rename go on.
    const fs::path flag = work_ / "held";
    // tessmar stands at its rename; the link goes in; tessmar goes on.
    const std::string script =
        "\"$0\" --output_drive \"$1\" & i=0; "
        "while [ ! -e \"$2\" ] && [ $i -lt 12000 ] && kill -0 $! 2>/dev/null; do sleep 0.01; "
        "i=$((i+1)); done; "
        "rm -f \"$1/SYS/FAROS.CFG.tmp\"; ln -s \"$3\" \"$1/SYS/FAROS.CFG.tmp\"; rm -f \"$2\"; "
        "wait $!";
    // The script waits at most 12000 rounds of 0.01 s, about two minutes, and stops sooner if
    // tessmar is gone, so a run that never reaches the rename cannot hang the test. Its last
    // command, wait, passes on tessmar's exit code as the shell's own.
    const auto result = kit_test::RunChild(
        "/bin/sh",
        {"-c", script, TESSMAR_PROGRAM, drive_.string(), flag.string(),
         (outside / "victim").string()},
        work_.path(),
        kit_test::WithFaults(FILE_SYSTEM_FAULTS,
                             {{"KIT_FAULT_HOLD_RENAME", "FAROS.CFG.tmp:" + flag.string()}}));
    EXPECT_EQ(result.exit_code, ShellExitCode(-2)) << result.err;
    EXPECT_NE(result.err.find("/SYS/FAROS.CFG is not the file written: another program put "
                              "something else under the name "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("the DATA folder is untouched."), std::string::npos) << result.err;
    // A rename moves the link itself and does not follow it, so the victim stays as it was even
    // though the final name now leads to it.
    EXPECT_EQ(ReadFile(outside / "victim"), "not the recorder's");
    EXPECT_TRUE(RecordingKept());
}

// Emptying DATA takes a few descriptors and little memory whatever its
// depth: 10,000 nested folders go under a limit of 64 descriptors.
TEST_F(TessmarTest, DeepFoldersAreEmptiedWithFewDescriptorsAndLittleMemory) {
    constexpr int kDepth = 10000;
    fs::create_directories(Data());
    // The tree is built through descriptors, one level at a time: at 10,000 levels of two
    // characters each, the full path would be about 20,000 bytes, far over the 4096 that Linux
    // accepts in one call.
    int folder = ::open(Data().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (int level = 0; level < kDepth; ++level) {
        ASSERT_EQ(::mkdirat(folder, "d", 0755), 0);
        // Puts a file at levels 0, 1000 and so on up to 9000, so that files are met on the way
        // down and not just at the bottom.
        if (level % 1000 == 0) {
            ::close(::openat(folder, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        }
        // The inner folder is opened before the outer one is closed, because the outer descriptor
        // is the sole way to reach it. No more than two of the chain are open at once.
        const int inner = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        ASSERT_GE(inner, 0);
        folder = inner;
    }
    ::close(::openat(folder, "deepest", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ::close(folder);

    // The shell lowers its own limit and exec keeps it, so the limit binds tessmar while the test
    // process keeps its own.
    const auto result = kit_test::RunChild(
        "/bin/sh", {"-c", "ulimit -n 64 && exec \"$0\" --output_drive \"$1\"", TESSMAR_PROGRAM,
                    drive_.string()},
        work_.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(fs::is_empty(Data()));
#if !KIT_TEST_SANITIZED
    // For children this gives the largest peak among those already waited for, not a sum, and on
    // Linux in kB: 64 * 1024 is 64 MiB. Larger children of earlier tests in the same process count
    // as well.
    rusage usage{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "kB at most in a child";
#endif
}

TEST_F(TessmarTest, HelpVersionAndABadCommandLine) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out;
    };
    // In the last case the drive d does not exist, yet the code is -1 and not -3: the command line
    // is judged before the drive is looked at.
    const Case cases[] = {
        {{"--help"}, 0, kUsage + "\n"},
        {{"-h"}, 0, kUsage + "\n"},
        {{"--version"}, 0, std::string("tessmar ") + KIT_GIT_TAG + "\n"},
        {{}, ShellExitCode(-1), ""},
        {{"--output_drive"}, ShellExitCode(-1), ""},
        {{"--output_drive", "d", "--bogus"}, ShellExitCode(-1), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.front());
        // The check that help and version log nothing needs the folder gone, and a refusal must be
        // found in the log of its own run.
        fs::remove_all(work_ / "logs");
        const auto result = Run(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.out, c.out);
        if (c.exit_code == 0) {
            // Nothing was refused, so nothing was logged either.
            EXPECT_EQ(result.err, "");
            EXPECT_FALSE(fs::exists(work_ / "logs"));
        } else {
            // The refusal's sentence, in the log too, then the usage.
            const std::string sentence = result.err.substr(0, result.err.find('\n'));
            EXPECT_EQ(result.err, sentence + "\n" + kUsage);
            EXPECT_NE(Log().find("[error] " + sentence + "\n"), std::string::npos) << Log();
        }
    }
}

}  // namespace
