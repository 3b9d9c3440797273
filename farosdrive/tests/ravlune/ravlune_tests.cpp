// ravlune run as a process in a temporary working folder, with EDF files made
// by the test builder and a folder that plays the Faros drive.
#include "ChildProcess.h"
#include "EdfBuilder.h"
#include "FileSystemFaults.h"
#include "TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "TSylvarBinFile/TSylvarBinFile.h"

namespace {

namespace fs = std::filesystem;
using kit_test::EdfBuilder;
using kit_test::ReadFile;
using kit_test::ShellExitCode;
using kit_test::WriteFile;

constexpr int kOk = 0;
constexpr int kBadBlocks = -1;
constexpr int kInvalidJson = -2;
constexpr int kEdfNotFound = -3;
constexpr int kNotConverted = -4;
constexpr int kNoDataFolder = -5;
constexpr int kJsonNotFound = -6;

const std::string kUsage =
    "ravlune.\n"
    "    Usage:\n"
    "      ravlune (--edf_file <edf_file> | --directory <directory>) [--info_file <info_file>] "
    "[--output_file <output_file>] [--blocks_by_turn <blocks_by_turn>] [--keep_files]\n"
    "      ravlune (-h | --help)\n"
    "      ravlune --version\n"
    "\n"
    "    Options:\n"
    "      -h --help                        Show this screen.\n"
    "      --version                        Show version.\n"
    "      -e --edf_file <edf_file>         EDF file to be processed\n"
    "      -d --directory <directory>       Base directory to search for the newest edf file\n"
    "                                       - It will look inside a DATA folder\n"
    "      -i --info_file <info_file>       JSON with extra infos                            "
    "             [default: extra_info.json]\n"
    "                                       - Default is CURRENT_PATH + extra_info.json\n"
    "                                         or FAROS_ROOT_PATH + extra_info.json\n"
    "      -o --output_file <output_file>   Output file                                      "
    "             [default: data.bin]\n"
    "      -b --blocks_by_turn <blocks>     How many blocks must be processed by turn - max 65535"
    "         [default: 2000]\n"
    "      -k --keep_files                  Should keep with the files (json and edf) and "
    "directory\n";

// A Faros-like recording whose marker channel flags the given records.
EdfBuilder Recording(std::int64_t records, std::int32_t rate,
                     std::map<std::int64_t, std::int16_t> markers = {}) {
    EdfBuilder b = EdfBuilder::FarosLike(records, rate);
    b.Samples([markers, rate](std::size_t signal, std::int64_t record, std::int32_t index) {
        if (signal == 3) {
            const auto it = markers.find(record);
            return it == markers.end() ? std::int16_t{0} : it->second;
        }
        return EdfBuilder::Ramp(signal, record, index, rate);
    });
    return b;
}

// `script` run by sh in a user and mount namespace of its own, in `folder`,
// with ravlune as $0 and the fault library as $1.
kit_test::ChildResult InMountNamespace(const std::string& script, const fs::path& folder) {
    return kit_test::RunChild("/usr/bin/unshare",
                              {"--user", "--map-root-user", "--mount", "/bin/sh", "-c", script,
                               RAVLUNE_PROGRAM, FILE_SYSTEM_FAULTS},
                              folder);
}

// No such namespace here: unshare refused (1) or is missing (127), or the
// script's own mount failed (it exits 99 then).
bool NoMountNamespace(const kit_test::ChildResult& r) {
    return r.exit_code == 99 || r.exit_code == 127 || r.exit_code == 1;
}

class RavluneTest : public ::testing::Test {
public:
    kit_test::ChildResult Run(std::vector<std::string> args) {
        return kit_test::RunChild(RAVLUNE_PROGRAM, args, work_.path());
    }
    std::string Log() const { return ReadFile(work_ / "logs/ravlune.log"); }
    fs::path Drive(const std::string& name = {}) const {
        return name.empty() ? work_ / "drive" : work_ / "drive" / name;
    }
    fs::path Data(const std::string& name = {}) const {
        return name.empty() ? Drive("DATA") : Drive("DATA") / name;
    }

    kit_test::TempDir work_;
};

// The data file's count for a recorder count at 1000 nV per count: the
// header's ADVref 1200 mV over 2 x 5762 x 32768 counts, as 32-bit floats.
std::uint16_t Stored(std::int16_t sample) {
    const float chain = 2.0F * (5762.0F * 32768.0F);
    const auto factor = static_cast<float>(1000.0 / (1e9 * 1200 / static_cast<double>(chain)));
    return static_cast<std::uint16_t>(
        static_cast<std::int32_t>(std::trunc(static_cast<float>(sample) * factor)));
}

TEST_F(RavluneTest, StoresA256HzRecordingSampleForSample) {
    // 3 s at 256 Hz: 768 samples, 9 full records and 21 samples; a marker in
    // the second second lands on sample 256, inside record 3 (samples 249-331).
    const EdfBuilder edf = Recording(3, 256, {{1, 7}});
    edf.Write(work_ / "rec.edf");
    WriteFile(work_ / "extra_info.json", R"({"patient": {"name": "Ana"}})");

    const auto r = Run({"--edf_file", "rec.edf"});
    ASSERT_EQ(r.exit_code, kOk) << r.out << r.err << Log();
    EXPECT_EQ(r.out, "This files has 3 records\n");

    const std::string bin = ReadFile(work_ / "data.bin");
    // One minute: 185 record slots between the header and the patient block.
    ASSERT_EQ(bin.size(), 512u + 185u * 512u + 1024u);
    EXPECT_EQ(Stored(1000), 314);  // the first samples of the three ramps
    EXPECT_EQ(Stored(2000), 629);
    EXPECT_EQ(Stored(3000), 944);
    EXPECT_EQ(Stored(-5), 0xFFFF);
    for (std::uint32_t r_index = 0; r_index < 185; ++r_index) {
        TRecordData rec;
        std::memcpy(&rec, bin.data() + 512 * (r_index + 1), sizeof rec);
        SCOPED_TRACE(r_index);
        if (r_index >= 10) {
            EXPECT_EQ(bin.substr(512 * (r_index + 1), 512), std::string(512, '\0'));
            continue;
        }
        EXPECT_EQ(+rec.Signature, 0xAA55);
        EXPECT_EQ(+rec.Tag, r_index + 1);
        EXPECT_EQ(+rec.Flags, r_index == 3 ? 7 : 0);
        EXPECT_EQ(+rec.DeviceSerialNumber, 1234);
        EXPECT_EQ(+rec.RecordSerialNumber, 0);
        EXPECT_EQ(+rec.CRC, 0);
        for (int s = 0; s < kRecordSamples; ++s) {
            const std::int64_t n = std::int64_t{r_index} * kRecordSamples + s;
            for (int c = 0; c < kRecordChannels; ++c) {
                const std::uint16_t want =
                    n < 768 ? Stored(edf.SampleAt(c, n / 256, static_cast<std::int32_t>(n % 256)))
                            : 0;
                ASSERT_EQ(+rec.CH[s][c], want) << "sample " << s << " channel " << c;
            }
        }
    }
    TPatientDataBin patient;
    std::memcpy(&patient, bin.data() + 512 + 185 * 512, sizeof patient);
    EXPECT_EQ(+patient.Name_Size, 3);
    EXPECT_EQ(std::string(patient.Name, 3), "Ana");
    EXPECT_EQ(+patient.Start_Year, 2021);
    EXPECT_EQ(+patient.Start_Hour, 9);
    EXPECT_EQ(+patient.Start_Min, 15);

    // Converted: the inputs are gone, the working folder stays.
    EXPECT_FALSE(fs::exists(work_ / "rec.edf"));
    EXPECT_FALSE(fs::exists(work_ / "extra_info.json"));
    EXPECT_TRUE(fs::exists(work_.path()));
}

// Resampled rates: a turn border inside the filter's reach, a final turn of
// one extra record, or a turn handed on in several pieces (40 records at
// 1000 Hz) must not change a byte.
class RavluneChunkTest : public RavluneTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(RavluneChunkTest, ChunkSizeDoesNotChangeTheOutput) {
    const std::int32_t rate = GetParam();
    WriteFile(work_ / "extra_info.json", "{}");
    Recording(40, rate, {{0, 3}, {6, 4}, {7, 5}, {39, 6}}).Write(work_ / "rec.edf");
    std::string first;
    for (const char* blocks : {"2000", "1", "7", "39", "40"}) {
        SCOPED_TRACE(blocks);
        const std::string out = std::string("out-") + blocks + ".bin";
        const auto r = Run({"-e", "rec.edf", "-o", out, "-b", blocks, "-k"});
        ASSERT_EQ(r.exit_code, kOk) << Log();
        const std::string bin = ReadFile(work_ / out);
        ASSERT_EQ(bin.size(), 512u + 185u * 512u + 1024u);
        if (first.empty()) {
            first = bin;
            // 40 s at 256 Hz fill 123 records and 31 samples: 124 records written.
            EXPECT_NE(bin.substr(512 * 124, 512), std::string(512, '\0'));
            EXPECT_EQ(bin.substr(512 * 125, 512), std::string(512, '\0'));
        } else {
            EXPECT_TRUE(bin == first);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, RavluneChunkTest, ::testing::Values(250, 1000));

TEST_F(RavluneTest, HelpAndVersion) {
    auto r = Run({"--help"});
    EXPECT_EQ(r.exit_code, kOk);
    EXPECT_EQ(r.out, kUsage + "\n");  // docopt ends the text with a line of its own
    r = Run({"--version"});
    EXPECT_EQ(r.exit_code, kOk);
    EXPECT_EQ(r.out, std::string("ravlune ") + KIT_GIT_TAG + "\n");
}

// A refusal: its exit code, its log line, and inputs left exactly as they were.
struct Refusal {
    const char* name;  // also the test's name
    std::vector<std::string> args;  // after --edf_file rec.edf
    int code;
    const char* log;
    std::function<void(EdfBuilder&)> edf = nullptr;
    const char* info = "{}";
    std::function<void(const fs::path&)> setup = nullptr;
};

const Refusal kRefusals[] = {
    {"no_arguments", {}, kBadBlocks, nullptr},
    {"zero_blocks", {"-b", "0"}, kBadBlocks, "The argument blocks_by_turn can not be zero."},
    {"65536_blocks", {"-b", "65536"}, kBadBlocks, "between 1 and 65535, not 65536"},
    {"70000_blocks", {"-b", "70000"}, kBadBlocks, "between 1 and 65535, not 70000"},
    {"negative_blocks", {"--blocks_by_turn=-1"}, kBadBlocks, "between 1 and 65535, not -1"},
    {"blocks_not_a_number", {"-b", "12x"}, kBadBlocks,
     "The argument blocks_by_turn must be a whole number from 1 to 65535, not \"12x\"."},
    {"start_date_not_a_date", {}, kNotConverted,
     "Error to converter edf file. Error: EDF header field start_date is \"xx.03.21\"; a date of "
     "the form dd.mm.yy is expected.",
     [](EdfBuilder& b) { b.StartDate("xx.03.21"); }},
    {"duration_not_a_number", {}, kNotConverted,
     "EDF header field duration_of_data_record is \"1,024\"; a decimal number of seconds",
     [](EdfBuilder& b) { b.DurationText("1,024"); }},
    {"blanks_are_not_json", {}, kInvalidJson,
     "The process is being cancelled due the invalid json (extra_info.json).", nullptr, "  \n"},
    {"info_json_cut_short", {}, kInvalidJson, "invalid json", nullptr, "{\"patient\": "},
    {"missing_info", {"-i", "other.json"}, kJsonNotFound,
     "The process is being cancelled due the json file (other.json) it was not found."},
    {"info_is_a_folder", {"-i", "folder.json"}, kJsonNotFound, "(folder.json) it was not found",
     nullptr, "{}", [](const fs::path& w) { fs::create_directory(w / "folder.json"); }},
    {"truncated", {}, kNotConverted, "Error to converter edf file. Error: ",
     [](EdfBuilder& b) { b.TruncateBy(1); }},
    {"unfinished", {}, kNotConverted, "unfinished recording",
     [](EdfBuilder& b) { b.RecordsText("-1"); }},
    {"no_ECG_1", {}, kNotConverted, "has no signal labelled ECG_1",
     [](EdfBuilder& b) { b.Signal(0).label = "EKG"; }},
    {"unknown_dimension", {}, kNotConverted, "physical dimension \"mmHg\"",
     [](EdfBuilder& b) { b.Signal(0).physical_dimension = "mmHg"; }},
    {"no_physical_range", {}, kNotConverted, "its gain is undefined",
     [](EdfBuilder& b) {
         b.Signal(0).physical_min = "0.01";
         b.Signal(0).physical_max = "0.01";
     }},
    {"micro_sign_in_Latin_1", {}, kNotConverted, "physical dimension \"\\xB5V\"",
     [](EdfBuilder& b) { b.Signal(0).physical_dimension = "\xB5V"; }},
    {"gain_beyond_65535_nV", {}, kNotConverted, "does not fit the data file",
     [](EdfBuilder& b) { b.Signal(0).physical_dimension = "mV"; }},
    {"physical_limit_not_a_number", {}, kNotConverted, "is not a decimal number",
     [](EdfBuilder& b) { b.Signal(0).physical_max = "32767x"; }},
    {"rate_not_whole_hertz", {}, kNotConverted, "a whole number of hertz from 1 to 65535 is expected",
     [](EdfBuilder& b) {
         b.DurationText("2");
         for (std::size_t k = 0; k < 3; ++k) b.Signal(k).samples_per_record = 125;
     }},
    {"ECG_2_at_another_rate", {}, kNotConverted, "must share one rate",
     [](EdfBuilder& b) { b.Signal(1).samples_per_record = 125; }},
    {"output_is_the_EDF_file", {"-o", "rec.edf"}, kNotConverted, "is one of the input files"},
    {"output_is_the_EDF_file_spelt_otherwise", {"-o", "./sub/../rec.edf"}, kNotConverted,
     "is one of the input files", nullptr, "{}",
     [](const fs::path& w) { fs::create_directory(w / "sub"); }},
    {"output_is_a_hard_link_to_the_EDF_file", {"-o", "link.edf"}, kNotConverted,
     "is one of the input files", nullptr, "{}",
     [](const fs::path& w) { fs::create_hard_link(w / "rec.edf", w / "link.edf"); }},
    {"output_is_the_info_file", {"-o", "extra_info.json"}, kNotConverted,
     "is one of the input files"},
    {"output_under_a_regular_file", {"-o", "extra_info.json/data.bin"}, kNotConverted,
     "It was not possible create the output file."},
    {"output_is_a_device", {"-o", "/dev/null"}, kNotConverted,
     "It was not possible create the output file."},
    {"output_is_a_folder", {"-o", "out"}, kNotConverted,
     "It was not possible create the output file.", nullptr, "{}",
     [](const fs::path& w) { fs::create_directory(w / "out"); }},
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

class RavluneRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RavluneRefusalTest, KeepsTheInputs) {
    const Refusal& c = GetParam();
    kit_test::TempDir work;
    EdfBuilder edf = Recording(4, 250, {{1, 2}});
    if (c.edf) {
        c.edf(edf);
    }
    edf.Write(work / "rec.edf");
    const std::string edf_bytes = ReadFile(work / "rec.edf");
    WriteFile(work / "extra_info.json", c.info);
    if (c.setup) {
        c.setup(work.path());
    }
    std::vector<std::string> args = {"--edf_file", "rec.edf"};
    if (std::string(c.name) == "no_arguments") {
        args.clear();
    }
    args.insert(args.end(), c.args.begin(), c.args.end());

    const auto r = kit_test::RunChild(RAVLUNE_PROGRAM, args, work.path());
    EXPECT_EQ(r.exit_code, ShellExitCode(c.code)) << r.out << r.err;
    const std::string log = ReadFile(work / "logs/ravlune.log");
    if (c.log != nullptr) {
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        // The terminal gets the log's sentence too, one line, not a bare exit code.
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(log.find("] " + r.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadFile(work / "rec.edf"), edf_bytes);
    EXPECT_EQ(ReadFile(work / "extra_info.json"), c.info);
    EXPECT_FALSE(fs::exists(work / "data.bin"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

INSTANTIATE_TEST_SUITE_P(Ravlune, RavluneRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RavluneTest, DriveRefusals) {
    struct Case {
        const char* name;
        std::function<void(const RavluneTest&)> setup;
        int code;
        std::string log;
    };
    const std::string data = Drive().string() + "/DATA";
    const std::string kNoRecording = "The process is being cancelled: the folder " + data +
                                     " holds no recording (no folder in it holds an EDF file).";
    const std::vector<Case> cases = {
        {"no DATA", [](const RavluneTest&) {}, kNoDataFolder, "Directory " + data + " not found."},
        {"DATA is a file", [](const RavluneTest& t) { WriteFile(t.Drive("DATA"), "x"); },
         kNoDataFolder, "Directory " + data + " not found."},
        {"DATA empty", [](const RavluneTest& t) { fs::create_directories(t.Data()); },
         kEdfNotFound, kNoRecording},
        {"DATA without sub-folders",
         [](const RavluneTest& t) {
             fs::create_directories(t.Data());
             Recording(2, 250).Write(t.Data("loose.edf"));
         },
         kEdfNotFound, kNoRecording},
        {"DATA with folders but no EDF file",
         [](const RavluneTest& t) {
             WriteFile(t.Data("2023_01/notes.txt"), "no recording");
             fs::create_directories(t.Data("2023_02/empty"));
         },
         kEdfNotFound, kNoRecording},
        {"newest sub-folder empty",
         [](const RavluneTest& t) {
             Recording(2, 250).Write(t.Data("2023_01/a.edf"));
             fs::create_directories(t.Data("2023_02"));
         },
         kEdfNotFound,
         "The process is being cancelled: the newest folder " + data + "/2023_02 holds no EDF "
         "file (.edf)."},
        {"no info file anywhere",
         [](const RavluneTest& t) { Recording(2, 250).Write(t.Data("2023_01/a.edf")); },
         kJsonNotFound, "/extra_info.json) it was not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Drive());
        fs::remove_all(work_ / "logs");
        fs::create_directories(Drive());
        c.setup(*this);
        const auto r = Run({"--directory", Drive().string()});
        EXPECT_EQ(r.exit_code, ShellExitCode(c.code));
        EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
        EXPECT_NE(r.err.find(c.log), std::string::npos) << r.err;
        if (c.code == kEdfNotFound) {
            // No file was chosen, so none is named.
            EXPECT_EQ(Log().find("Will try to process the file"), std::string::npos) << Log();
        }
        EXPECT_FALSE(fs::exists(work_ / "data.bin"));
    }
    // The fall-back to the drive applies to the default name only.
    fs::remove_all(Drive());
    Recording(2, 250).Write(Data("2023_01/a.edf"));
    WriteFile(Drive("mine.json"), "{}");
    EXPECT_EQ(Run({"-d", Drive().string(), "-i", "mine.json"}).exit_code,
              ShellExitCode(kJsonNotFound));
    EXPECT_TRUE(fs::exists(Data("2023_01/a.edf")));
}

TEST_F(RavluneTest, ConvertsTheNewestRecordingOfTheDrive) {
    // Told apart by their record counts on standard output.
    Recording(2, 250).Write(Data("2023_01/a.edf"));
    Recording(3, 250).Write(Data("2023_02/b.edf"));
    Recording(4, 250).Write(Data("2023_02/a/c.edf"));  // a deeper folder sorts last
    WriteFile(Drive("extra_info.json"), "{}");  // only on the drive: the fall-back

    const auto r = Run({"--directory", Drive().string()});
    ASSERT_EQ(r.exit_code, kOk) << Log();
    EXPECT_EQ(r.out, "This files has 4 records\n");
    EXPECT_TRUE(fs::exists(work_ / "data.bin"));
    // The recording, its emptied folder and the info file are removed; the
    // other recordings and the folders above stay.
    EXPECT_FALSE(fs::exists(Data("2023_02/a")));
    EXPECT_FALSE(fs::exists(Drive("extra_info.json")));
    EXPECT_TRUE(fs::exists(Data("2023_02/b.edf")));
    EXPECT_TRUE(fs::exists(Data("2023_01/a.edf")));
    const std::string log = Log();
    EXPECT_NE(log.find("Will try to process the file " + Data("2023_02/a/c.edf").string() + "."),
              std::string::npos);
    EXPECT_NE(log.find("File " + Data("2023_02/a").string() + " was removed."), std::string::npos);

    // Next run: 2023_02 still holds b.edf besides the folder it came from.
    WriteFile(Drive("extra_info.json"), "{}");
    WriteFile(Data("2023_02/notes.txt"), "keep me");
    fs::remove(Data("2023_02/b.edf"));
    Recording(5, 250).Write(Data("2023_02/z.edf"));
    const auto again = Run({"-d", Drive().string()});
    EXPECT_EQ(again.exit_code, kOk);
    EXPECT_EQ(again.out, "This files has 5 records\n");
    EXPECT_FALSE(fs::exists(Data("2023_02/z.edf")));
    EXPECT_TRUE(fs::exists(Data("2023_02/notes.txt")));
    EXPECT_NE(Log().find("Error to remove file/dir: "), std::string::npos);
    EXPECT_NE(Log().find("File " + Data("2023_02").string() + " was NOT removed."),
              std::string::npos);
}

// With --edf_file, the default info file is looked for at the root of the
// drive that holds the EDF file: its mount point. /dev/shm is one.
TEST_F(RavluneTest, DefaultInfoFileOnTheDriveOfTheEdfFile) {
    const fs::path drive = "/dev/shm";
    struct stat drive_st {}, above_st {};
    if (::stat(drive.c_str(), &drive_st) != 0 || ::stat("/dev", &above_st) != 0 ||
        drive_st.st_dev == above_st.st_dev) {
        GTEST_SKIP() << "/dev/shm is not a mount point here";
    }
    const fs::path info = drive / "extra_info.json";
    if (fs::exists(info)) {
        GTEST_SKIP() << info << " belongs to someone else";
    }
    std::string pattern = (drive / "kit-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    struct Cleanup {
        fs::path folder, info;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(folder, ec);
            fs::remove(info, ec);
        }
    } cleanup{folder, info};

    Recording(2, 250).Write(folder / "rec.edf");
    WriteFile(info, R"({"patient": {"name": "Zoe"}})");
    const auto r = Run({"-e", (folder / "rec.edf").string()});
    ASSERT_EQ(r.exit_code, kOk) << Log();
    const std::string bin = ReadFile(work_ / "data.bin");
    ASSERT_GT(bin.size(), 1024u);
    EXPECT_EQ(bin.substr(bin.size() - 1024 + 12, 4), std::string("\x03Zoe", 4));
    EXPECT_FALSE(fs::exists(info));  // used, so removed with the recording
    EXPECT_FALSE(fs::exists(folder / "rec.edf"));
    EXPECT_TRUE(fs::is_directory(folder));
}

// An input named through a link to a file in another folder: it is read
// through the link and removed as the link it is, the file it leads to
// staying where it is, and the run ends as a plain success.
TEST_F(RavluneTest, ALinkedRecordingInDataIsRemovedAsTheLink) {
    const EdfBuilder edf = Recording(2, 250);
    edf.Write(work_ / "elsewhere/rec.edf");
    WriteFile(work_ / "elsewhere/extra_info.json", "{}");
    fs::create_directories(Data("2024"));
    fs::create_symlink(work_ / "elsewhere/rec.edf", Data("2024/rec.edf"));
    WriteFile(Drive("extra_info.json"), "{}");
    const auto r = Run({"-d", Drive().string()});
    EXPECT_EQ(r.exit_code, kOk) << r.err;
    // What is left where is said.
    EXPECT_EQ(r.err, "The data file data.bin was written; removed: " + Data("2024/rec.edf").string() +
                         " (a link to " + (work_ / "elsewhere/rec.edf").string() +
                         ", which is left as it is), " + Data("2024").string() + ", " +
                         Drive("extra_info.json").string() + ".\n");
    EXPECT_EQ(r.out, "This files has 2 records\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Data("2024/rec.edf"))));
    EXPECT_FALSE(fs::exists(Data("2024")));
    EXPECT_FALSE(fs::exists(Drive("extra_info.json")));
    EXPECT_EQ(ReadFile(work_ / "elsewhere/rec.edf"), edf.Build());
    EXPECT_TRUE(fs::exists(work_ / "elsewhere/extra_info.json"));
}

// With --edf_file, the drive is the one the name lies on: a link on drive A
// to a recording on drive B takes A's extra_info.json, and leaves B's and
// the recording there. Two file systems of the test's own, mounted in a
// namespace of its own.
TEST_F(RavluneTest, TheDriveOfALinkedEdfFileIsTheOneTheLinkIsOn) {
    Recording(2, 250).Write(work_ / "stage-b/rec.edf");
    WriteFile(work_ / "stage-b/extra_info.json", R"({"patient": {"name": "Bea"}})");
    WriteFile(work_ / "stage-a/extra_info.json", R"({"patient": {"name": "Ana"}})");
    fs::create_directories(work_ / "stage-a/DATA/2024");
    fs::create_directories(work_ / "a");
    fs::create_directories(work_ / "b");
    const std::string script =
        "mount -t tmpfs tmpfs a && mount -t tmpfs tmpfs b || exit 99\n"
        "cp -a stage-a/. a/ && cp -a stage-b/. b/ || exit 98\n"
        "ln -s \"$PWD/b/rec.edf\" a/DATA/2024/rec.edf || exit 98\n"
        "\"$0\" -e a/DATA/2024/rec.edf\n"
        "code=$?\n"
        "(cd a && find . | sort) > a.txt && (cd b && find . | sort) > b.txt\n"
        "exit $code\n";
    const auto r = InMountNamespace(script, work_.path());
    if (NoMountNamespace(r)) {
        GTEST_SKIP() << "no private mount of a file system of its own here: " << r.err;
    }
    EXPECT_EQ(r.exit_code, kOk) << r.err << Log();
    EXPECT_NE(r.err.find("removed: a/DATA/2024/rec.edf (a link to " + (work_ / "b/rec.edf").string() +
                         ", which is left as it is), "),
              std::string::npos)
        << r.err;
    const std::string bin = ReadFile(work_ / "data.bin");
    ASSERT_GT(bin.size(), 1024u);
    EXPECT_EQ(bin.substr(bin.size() - 1024 + 12, 4), std::string("\x03" "Ana", 4));
    EXPECT_EQ(ReadFile(work_ / "a.txt"), ".\n./DATA\n./DATA/2024\n");
    EXPECT_EQ(ReadFile(work_ / "b.txt"), ".\n./extra_info.json\n./rec.edf\n");
}

// The drive is the mount the input is on: a folder of a file system bind-
// mounted as the drive is a drive of its own, and the default info file is
// its own, never the one at the file system's root above it (another
// patient's), which is neither read nor removed.
TEST_F(RavluneTest, TheDriveIsTheMountTheInputIsOnNotItsFileSystem) {
    Recording(2, 250).Write(work_ / "stage/rec.edf");
    WriteFile(work_ / "stage/ana.json", R"({"patient": {"name": "Ana"}})");
    WriteFile(work_ / "stage/bea.json", R"({"patient": {"name": "Bea"}})");
    fs::create_directories(work_ / "fs");
    // The drive's mount point lies on the same file system as its folder.
    const std::string script =
        "mount -t tmpfs tmpfs fs || exit 99\n"
        "mkdir fs/recorder fs/drive && cp stage/rec.edf fs/recorder/ || exit 98\n"
        "cp stage/ana.json fs/recorder/extra_info.json && cp stage/bea.json fs/extra_info.json\n"
        "mount --bind fs/recorder fs/drive || exit 99\n"
        "\"$0\" -e fs/drive/rec.edf\n"
        "code=$?\n"
        "umount fs/drive && (cd fs && find . | sort) > fs.txt && cat fs/extra_info.json > bea.txt\n"
        "exit $code\n";
    const auto r = InMountNamespace(script, work_.path());
    if (NoMountNamespace(r)) {
        GTEST_SKIP() << "no private mount of a file system of its own here: " << r.err;
    }
    EXPECT_EQ(r.exit_code, kOk) << r.err << Log();
    const std::string bin = ReadFile(work_ / "data.bin");
    ASSERT_GT(bin.size(), 1024u);
    EXPECT_EQ(bin.substr(bin.size() - 1024 + 12, 4), std::string("\x03" "Ana", 4));
    EXPECT_EQ(ReadFile(work_ / "fs.txt"), ".\n./drive\n./extra_info.json\n./recorder\n");
    EXPECT_EQ(ReadFile(work_ / "bea.txt"), R"({"patient": {"name": "Bea"}})");
}

// --directory never follows a link off the drive: DATA, or its newest
// recording folder, a link to a folder elsewhere is refused, and nothing
// there or on the drive is converted or removed.
TEST_F(RavluneTest, TheDirectoryNeverFollowsALinkOffTheDrive) {
    struct Case {
        const char* what;
        const char* link;    // under the drive
        const char* target;  // under the test's folder
        int code;
        const char* words;
    };
    const Case cases[] = {
        {"DATA", "DATA", "outside/DATA", kNoDataFolder, "/DATA is a link to "},
        {"a recording folder", "DATA/2024_02", "outside/2024_02", kEdfNotFound,
         "/DATA/2024_02 is a link to "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Drive());
        fs::remove_all(work_ / "outside");
        const EdfBuilder edf = Recording(2, 250);
        const fs::path target = work_ / c.target;
        edf.Write(target / (std::string(c.what) == "DATA" ? "2024_02/rec.edf" : "rec.edf"));
        Recording(3, 250).Write(Data("2024_01/old.edf"));
        if (std::string(c.what) == "DATA") {
            fs::remove_all(Data());
        }
        WriteFile(Drive("extra_info.json"), "{}");
        fs::create_directory_symlink(target, Drive(c.link));
        const auto tree = [this] {
            std::string text;
            for (const auto& e : fs::recursive_directory_iterator(work_.path())) {
                if (e.path().filename() != "logs" && e.path().parent_path().filename() != "logs") {
                    text += e.path().string() + "\n";
                }
            }
            return text;
        };
        const std::string before = tree();
        const auto r = Run({"-d", Drive().string()});
        EXPECT_EQ(r.exit_code, ShellExitCode(c.code)) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was converted or removed"), std::string::npos) << r.err;
        EXPECT_EQ(tree(), before);
        EXPECT_FALSE(fs::exists(work_ / "data.bin"));
    }
}

// DATA a link to a folder that stays on the drive is the drive's own DATA:
// its newest recording is converted and removed, with its folder, there;
// the link stays. A recording folder that is a link, even to a folder of the
// drive, is refused with a sentence that says where it leads, untouched.
TEST_F(RavluneTest, ALinkThatStaysOnTheDrive) {
    Recording(2, 250).Write(Drive("RECS/2024_02/rec.edf"));
    Recording(3, 250).Write(Drive("RECS/2024_01/old.edf"));
    WriteFile(Drive("extra_info.json"), "{}");
    fs::create_directory_symlink("RECS", Data());
    auto r = Run({"-d", Drive().string()});
    EXPECT_EQ(r.exit_code, kOk) << r.err << Log();
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(work_ / "data.bin"));
    EXPECT_FALSE(fs::exists(Drive("RECS/2024_02")));
    EXPECT_TRUE(fs::exists(Drive("RECS/2024_01/old.edf")));
    EXPECT_TRUE(fs::is_symlink(Data()));

    fs::remove(work_ / "data.bin");
    fs::remove(Data());
    fs::rename(Drive("RECS"), Data());
    WriteFile(Drive("extra_info.json"), "{}");
    fs::create_directory_symlink("2024_01", Data("2024_03"));
    r = Run({"-d", Drive().string()});
    EXPECT_EQ(r.exit_code, ShellExitCode(kEdfNotFound)) << r.err;
    EXPECT_NE(r.err.find("/DATA/2024_03 is a link to 2024_01, not a recording folder of its own"),
              std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("off the drive"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(Data("2024_01/old.edf")));
    EXPECT_FALSE(fs::exists(work_ / "data.bin"));
}

// Detached (a lazy unmount) after the conversion, before the removal: the
// drive's path now leads to the folder under it, which lacks the inputs.
// They are on the drive still, and are told as kept, never as gone.
TEST_F(RavluneTest, ADriveDetachedBeforeTheRemovalKeepsItsInputs) {
    Recording(2, 250).Write(work_ / "stage/rec.edf");
    fs::create_directories(work_ / "mnt");
    const std::string script =
        "mount -t tmpfs tmpfs mnt || exit 99\n"
        "cp stage/rec.edf mnt/ && echo '{}' > mnt/extra_info.json || exit 98\n"
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" "
        "LD_PRELOAD=\"$1\" KIT_FAULT_HOLD=\"data.bin:$PWD/held\" \"$0\" -e mnt/rec.edf & pid=$!\n"
        "while [ ! -e held ] && kill -0 $pid 2>/dev/null; do sleep 0.01; done\n"
        "umount -l mnt || exit 97\n"
        "rm -f held; wait $pid; code=$?\n"
        "ls -A mnt > after.txt\n"
        "exit $code\n";
    const auto r = InMountNamespace(script, work_.path());
    if (NoMountNamespace(r)) {
        GTEST_SKIP() << "no private mount of a file system of its own here: " << r.err;
    }
    EXPECT_EQ(r.exit_code, kOk) << r.err << Log();
    EXPECT_EQ(r.err.find("gone already"), std::string::npos) << r.err;
    for (const char* name : {"mnt/rec.edf", "mnt/extra_info.json"}) {
        const std::size_t at = r.err.find(std::string(name) + " (it could not be checked: its folder ");
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_NE(r.err.find("mnt is no longer the one it was read from", at), std::string::npos)
            << r.err;
    }
    EXPECT_EQ(ReadFile(work_ / "after.txt"), "");
}

std::map<std::string, std::string> WithFaults(std::map<std::string, std::string> faults);

// FAT through a FUSE driver: a rename sets the file's modification time,
// and a file cannot be sized ahead. Neither is taken for a change of the
// input, nor stops the data file: the run converts, and removes both inputs.
TEST_F(RavluneTest, AFuseFatDriveConvertsAndRemovesItsInputs) {
    Recording(3, 250).Write(work_ / "reference/rec.edf");
    WriteFile(work_ / "reference/extra_info.json", "{}");
    ASSERT_EQ(kit_test::RunChild(RAVLUNE_PROGRAM, {"-e", "rec.edf"}, work_ / "reference").exit_code,
              kOk);
    const std::string reference = ReadFile(work_ / "reference/data.bin");
    const std::map<std::string, std::string> cases[] = {
        {{"KIT_FAULT_RENAME_SETS_TIME", "1"}},
        {{"KIT_FAULT_NO_SIZING", "1"}},   // EPERM
        {{"KIT_FAULT_NO_SIZING", "95"}},  // EOPNOTSUPP
        {{"KIT_FAULT_RENAME_SETS_TIME", "1"}, {"KIT_FAULT_NO_SIZING", "1"}, {"KIT_FAULT_EXFAT", "1"}},
    };
    for (const auto& faults : cases) {
        SCOPED_TRACE(faults.begin()->first + "=" + faults.begin()->second + " and " +
                     std::to_string(faults.size() - 1) + " more");
        fs::remove(work_ / "data.bin");
        // Written a while ago, as a recording on a card is.
        Recording(3, 250).Write(work_ / "rec.edf");
        WriteFile(work_ / "extra_info.json", "{}");
        for (const char* name : {"rec.edf", "extra_info.json"}) {
            fs::last_write_time(work_ / name,
                                fs::file_time_type::clock::now() - std::chrono::hours(3));
        }
        const auto r = kit_test::RunChild(RAVLUNE_PROGRAM, {"-e", "rec.edf"}, work_.path(),
                                          WithFaults(faults));
        EXPECT_EQ(r.exit_code, kOk) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(fs::exists(work_ / "rec.edf"));
        EXPECT_FALSE(fs::exists(work_ / "extra_info.json"));
        EXPECT_TRUE(ReadFile(work_ / "data.bin") == reference) << "not the reference data file";
    }
}

// On ext4 or tmpfs a recording that another program writes in place (the
// same size) while it is moved aside, and again after, was not converted:
// it is kept with the reason, and its times are its writer's, never set by
// the run (a rename there keeps the modification time, which the run asks
// of the file system with a file of its own, not of the input).
TEST_F(RavluneTest, ARecordingWrittenDuringItsRemovalIsKeptWithItsTimes) {
    Recording(3, 250).Write(work_ / "rec.edf");
    WriteFile(work_ / "extra_info.json", "{}");
    const std::string script =
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" "
        "LD_PRELOAD=\"$1\" KIT_FAULT_HOLD=\"rec.edf:$PWD/one\" "
        "KIT_FAULT_HOLD_SECOND_RENAME=\"rec.edf:$PWD/two\" \"$0\" -e rec.edf & pid=$!\n"
        "write() { printf \"$1\" | dd of=\"$2\" bs=1 seek=300 conv=notrunc 2>/dev/null; }\n"
        "while [ ! -e one ] && kill -0 $pid 2>/dev/null; do sleep 0.01; done\n"
        "write A rec.edf && rm one\n"
        "while [ ! -e two ] && kill -0 $pid 2>/dev/null; do sleep 0.01; done\n"
        "if [ -e two ]; then write B .ravlune-removing-*-rec.edf; stat -c %y .ravlune-removing-*-rec.edf > written.txt; rm two; "
        "else stat -c %y rec.edf > written.txt; fi\n"
        "wait $pid; code=$?\n"
        "stat -c %y rec.edf > after.txt\n"
        "exit $code\n";
    const auto r = kit_test::RunChild("/bin/sh", {"-c", script, RAVLUNE_PROGRAM, FILE_SYSTEM_FAULTS},
                                      work_.path());
    EXPECT_EQ(r.exit_code, kOk) << r.err << Log();
    EXPECT_NE(r.err.find("kept: rec.edf (its size or times changed during the run, not converted)"),
              std::string::npos) << r.err;
    ASSERT_TRUE(fs::exists(work_ / "rec.edf"));
    EXPECT_EQ(ReadFile(work_ / "after.txt"), ReadFile(work_ / "written.txt"));
    EXPECT_FALSE(fs::exists(work_ / "extra_info.json"));
    for (const auto& entry : fs::directory_iterator(work_.path())) {
        EXPECT_NE(entry.path().filename().string().rfind(".ravlune-", 0), 0u) << entry.path();
    }
}

// Every write of the data file succeeds, but the file system keeps none of
// it (fusefat loses what is written to a file renamed while open, as the
// temporary file is once locked): the run fails, an earlier data file stays
// as it was, and the inputs are kept.
TEST_F(RavluneTest, ADataFileTheFileSystemLostKeepsTheInputs) {
    Recording(3, 250).Write(work_ / "rec.edf");
    WriteFile(work_ / "extra_info.json", "{}");
    WriteFile(work_ / "data.bin", "earlier");
    const auto r = kit_test::RunChild(RAVLUNE_PROGRAM, {"-e", "rec.edf"}, work_.path(),
                                      WithFaults({{"KIT_FAULT_FSYNC_LOSES", ".data.bin.ravlune-"}}));
    EXPECT_EQ(r.exit_code, ShellExitCode(kNotConverted)) << r.err;
    EXPECT_NE(r.err.find("the file system holds 0 of its "), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(work_ / "data.bin"), "earlier");
    EXPECT_TRUE(fs::exists(work_ / "rec.edf"));
    EXPECT_TRUE(fs::exists(work_ / "extra_info.json"));
}

// An input is moved aside under a hidden name to be removed: a name as long
// as a name can be still goes (the hidden name is cut to fit), and one that
// an earlier run left under a hidden name is named when it is asked for.
TEST_F(RavluneTest, HiddenNamesFitAndALeftOneIsNamed) {
    const std::string name = std::string(251, 'r') + ".edf";
    Recording(2, 250).Write(work_ / name);
    WriteFile(work_ / "extra_info.json", "{}");
    const auto r = Run({"-e", name});
    EXPECT_EQ(r.exit_code, kOk) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(work_.path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"data.bin", "logs"}));

    const EdfBuilder edf = Recording(2, 250);
    edf.Write(work_ / ".ravlune-removing-Ab12Cd-rec.edf");
    const auto asked = Run({"-e", "rec.edf"});
    EXPECT_EQ(asked.exit_code, ShellExitCode(kEdfNotFound));
    EXPECT_EQ(asked.err,
              "The process is being cancelled due the EDF file (rec.edf) it was not found. An "
              "earlier run left it under a hidden name: .ravlune-removing-Ab12Cd-rec.edf; "
              "convert that file, or give it its name back.\n");
    EXPECT_EQ(ReadFile(work_ / ".ravlune-removing-Ab12Cd-rec.edf"), edf.Build());
}

TEST_F(RavluneTest, KeepFilesAndTheEdfFolder) {
    // --keep_files: nothing is removed.
    Recording(2, 250).Write(Data("2023_01/a.edf"));
    WriteFile(work_ / "extra_info.json", "{}");
    ASSERT_EQ(Run({"-d", Drive().string(), "--keep_files"}).exit_code, kOk);
    EXPECT_TRUE(fs::exists(Data("2023_01/a.edf")));
    EXPECT_TRUE(fs::exists(work_ / "extra_info.json"));

    // --edf_file: the file goes, its folder stays even when emptied, since it
    // is not a recording folder of a drive's DATA.
    Recording(2, 250).Write(work_ / "mine/rec.edf");
    ASSERT_EQ(Run({"-e", "mine/rec.edf", "-o", "mine.bin"}).exit_code, kOk);
    EXPECT_FALSE(fs::exists(work_ / "mine/rec.edf"));
    EXPECT_TRUE(fs::is_directory(work_ / "mine"));
    EXPECT_FALSE(fs::exists(work_ / "extra_info.json"));
    EXPECT_TRUE(fs::exists(work_ / "mine.bin"));
}

TEST_F(RavluneTest, EmptyInfoFileAndEmptyRecording) {
    // Zero bytes of extra info are accepted (all defaults).
    Recording(2, 250).Write(work_ / "rec.edf");
    WriteFile(work_ / "extra_info.json", "");
    auto r = Run({"-e", "rec.edf", "-k"});
    ASSERT_EQ(r.exit_code, kOk) << Log();

    // A recording of no records is refused and both inputs stay.
    Recording(0, 250).Write(work_ / "rec.edf");
    r = Run({"-e", "rec.edf"});
    EXPECT_EQ(r.exit_code, ShellExitCode(kNotConverted)) << Log();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("holds no data records (number_of_data_records is 0)"), std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(work_ / "rec.edf"));
    EXPECT_TRUE(fs::exists(work_ / "extra_info.json"));
}

// A data file that cannot be finished leaves no file that looks whole, and
// an earlier data file of the same name exactly as it was.
class RavluneFailedWriteTest : public RavluneTest {
protected:
    void SetUp() override {
        // The earlier output: a good data file of another recording.
        Recording(3, 256).Write(work_ / "old.edf");
        WriteFile(work_ / "extra_info.json", "{}");
        ASSERT_EQ(Run({"-e", "old.edf", "-k"}).exit_code, kOk);
        earlier_ = ReadFile(work_ / "data.bin");
        ASSERT_EQ(earlier_.size(), 96'256u);
        // The new recording: a minute at 250 Hz, a data file of the same size.
        Recording(60, 250, {{10, 1}}).Write(work_ / "rec.edf");
        edf_ = ReadFile(work_ / "rec.edf");
    }
    // Nothing but the earlier file and the inputs where the output goes.
    void ExpectNothingChanged(const kit_test::ChildResult& r, const std::string& after,
                              const std::string& listing) {
        EXPECT_EQ(r.exit_code, ShellExitCode(kNotConverted)) << r.out << r.err << Log();
        EXPECT_NE(r.err.find("Error to converter edf file. Error: "), std::string::npos) << r.err;
        EXPECT_TRUE(after == earlier_) << "the earlier data file was changed";
        EXPECT_EQ(listing, "data.bin\n");
        EXPECT_EQ(ReadFile(work_ / "rec.edf"), edf_);
        EXPECT_TRUE(fs::exists(work_ / "extra_info.json"));
    }

    std::string earlier_;
    std::string edf_;
};

TEST_F(RavluneFailedWriteTest, TheDiskFillsHalfWay) {
    // A 160 KiB file system holds the earlier 94 KiB file and only part of
    // the new one: writing fails after the first records.
    const std::string script =
        "mount -t tmpfs -o size=160k tmpfs small || exit 99\n"
        "cat data.bin > small/data.bin\n"  // written whole, holes and all
        "\"$0\" -e rec.edf -o small/data.bin -b 7 -k\n"
        "code=$?\n"
        "cp small/data.bin after.bin && ls -A small > listing.txt\n"
        "exit $code\n";
    fs::create_directory(work_ / "small");
    const auto r = InMountNamespace(script, work_.path());
    if (NoMountNamespace(r)) {
        GTEST_SKIP() << "no private mount of a small file system here: " << r.err;
    }
    ExpectNothingChanged(r, ReadFile(work_ / "after.bin"), ReadFile(work_ / "listing.txt"));
    EXPECT_NE(Log().find("No space left on device"), std::string::npos) << Log();
}

TEST_F(RavluneFailedWriteTest, TheFileMayNotGrow) {
    // A file size limit of 32 KiB: the new data file cannot be laid out.
    const auto r = kit_test::RunChild(
        "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" -e rec.edf -k", RAVLUNE_PROGRAM},
        work_.path());
    std::string listing;
    for (const auto& entry : fs::directory_iterator(work_.path())) {
        const std::string name = entry.path().filename().string();
        if (name.find("data.bin") != std::string::npos) {
            listing += name + "\n";
        }
    }
    ExpectNothingChanged(r, ReadFile(work_ / "data.bin"), listing);
}

// The data file replaces the file a link names, not the link.
TEST_F(RavluneTest, AnOutputLinkStillNamesTheNewFile) {
    fs::create_directory(work_ / "real");
    WriteFile(work_ / "real/data.bin", "an earlier data file");
    fs::create_symlink("real/data.bin", work_ / "out.bin");
    Recording(2, 256).Write(work_ / "rec.edf");
    WriteFile(work_ / "extra_info.json", "{}");
    ASSERT_EQ(Run({"-e", "rec.edf", "-o", "out.bin"}).exit_code, kOk) << Log();
    EXPECT_TRUE(fs::is_symlink(work_ / "out.bin"));
    EXPECT_EQ(fs::file_size(work_ / "real/data.bin"), 96'256u);
    EXPECT_EQ(std::distance(fs::directory_iterator(work_ / "real"), {}), 1);
}

TEST_F(RavluneTest, LogFolderThatCannotBeMade) {
    Recording(2, 250).Write(work_ / "rec.edf");
    WriteFile(work_ / "extra_info.json", "{}");
    WriteFile(work_ / "logs", "a file where the log folder belongs");
    const auto r = Run({"-e", "rec.edf"});
    EXPECT_EQ(r.exit_code, ShellExitCode(kNotConverted));
    EXPECT_NE(r.err.find("logs/ravlune.log"), std::string::npos);
    EXPECT_TRUE(fs::exists(work_ / "rec.edf"));
    EXPECT_FALSE(fs::exists(work_ / "data.bin"));
}

// Faults of the file system, played by a library preloaded into ravlune.
std::map<std::string, std::string> WithFaults(std::map<std::string, std::string> faults) {
    return kit_test::WithFaults(FILE_SYSTEM_FAULTS, std::move(faults));
}

// The log's disk is full (played by the fault library: opened, never written):
// the conversion is not taken for a success and nothing is removed, since
// nothing would tell what became of the recording.
TEST_F(RavluneTest, LogThatCannotBeWrittenKeepsTheInputs) {
    const EdfBuilder edf = Recording(2, 250);
    edf.Write(work_ / "rec.edf");
    WriteFile(work_ / "extra_info.json", "{}");
    const auto r = kit_test::RunChild(RAVLUNE_PROGRAM, {"-e", "rec.edf"}, work_.path(),
                                      WithFaults({{"KIT_FAULT_LOG_FULL", "1"}}));
    EXPECT_EQ(r.exit_code, ShellExitCode(kNotConverted));
    EXPECT_NE(r.err.find("The log logs/ravlune.log could not be written"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the inputs were kept"), std::string::npos) << r.err;
    // Told as a sentence, never as the logging library's own marker.
    EXPECT_NE(r.err.find("A line could not be written to the log logs/ravlune.log: "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("LOG ERROR"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(work_ / "rec.edf"), edf.Build());
    EXPECT_EQ(ReadFile(work_ / "extra_info.json"), "{}");
}

// logs/ravlune.log reached through a link is written where it leads: a
// regular file elsewhere, or /dev/null. What would hold the run or cannot
// hold a log (a folder; a pipe, see the command-line checks) is refused.
TEST_F(RavluneTest, ALinkedLogIsWrittenWhereItLeads) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& log)> make;
        int code;
    };
    const fs::path kept = work_ / "elsewhere/kept.log";
    const Case cases[] = {
        {"a link to a regular file",
         [&kept](const fs::path& log) {
             WriteFile(kept, "earlier lines\n");
             fs::create_symlink(kept, log);
         },
         kOk},
        {"a link to /dev/null", [](const fs::path& log) { fs::create_symlink("/dev/null", log); },
         kOk},
        {"a folder", [](const fs::path& log) { fs::create_directories(log / "inside"); },
         kNotConverted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work_ / "logs");
        fs::remove(work_ / "data.bin");
        fs::create_directories(work_ / "logs");
        c.make(work_ / "logs/ravlune.log");
        Recording(2, 250).Write(work_ / "rec.edf");
        WriteFile(work_ / "extra_info.json", "{}");
        const auto r = Run({"-e", "rec.edf"});
        EXPECT_EQ(r.exit_code, ShellExitCode(c.code)) << r.err;
        EXPECT_EQ(fs::exists(work_ / "rec.edf"), c.code != kOk);
        EXPECT_EQ(fs::exists(work_ / "data.bin"), c.code == kOk);
        if (c.code != kOk) {
            EXPECT_NE(r.err.find("could not open logs/ravlune.log: it is a folder"),
                      std::string::npos)
                << r.err;
        }
    }
    const std::string lines = ReadFile(kept);
    EXPECT_EQ(lines.rfind("earlier lines\n", 0), 0u);
    EXPECT_NE(lines.find("File rec.edf was removed."), std::string::npos) << lines;
    // A file that another owner's rotation keeps (past the log's own
    // rotation size here): it stays the one written, and the link stays.
    const fs::path big = work_ / "elsewhere/big.log";
    fs::remove_all(work_ / "logs");
    fs::create_directories(work_ / "logs");
    WriteFile(big, "earlier lines\n");
    fs::resize_file(big, 11'000'000);
    fs::create_symlink(big, work_ / "logs/ravlune.log");
    Recording(2, 250).Write(work_ / "rec.edf");
    WriteFile(work_ / "extra_info.json", "{}");
    const auto r = Run({"-e", "rec.edf"});
    EXPECT_EQ(r.exit_code, kOk) << r.err;
    EXPECT_TRUE(fs::is_symlink(work_ / "logs/ravlune.log"));
    EXPECT_FALSE(fs::exists(work_ / "logs/ravlune.1.log"));
    const std::string big_lines = ReadFile(big);
    EXPECT_EQ(big_lines.rfind("earlier lines\n", 0), 0u);
    EXPECT_NE(big_lines.find("File rec.edf was removed.", 11'000'000), std::string::npos);
}

// A file locked by this test, as a live run holds its temporary file.
class HeldFile {
public:
    explicit HeldFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    ~HeldFile() { ::close(fd_); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

private:
    int fd_;
};

// How the folder's locks behave, and what a run does there: where flock
// fails for a reason of the file system the run converts without a lock
// and removes no other run's file; NFS locks only files open for writing.
struct LockCase {
    const char* name;
    const char* flock;  // KIT_FAULT_FLOCK, or nullptr for the real flock
    int code;
    bool dead_removed;  // the file of a run that ended without finishing
    const char* log;
};

const LockCase kLockCases[] = {
    {"working_locks", nullptr, kOk, true, "the temporary file of a run that ended without finishing"},
    {"NFS_locks_files_open_for_writing", "nfs", kOk, true,
     "the temporary file of a run that ended without finishing"},
    {"ENOLCK_no_lock_service", "37", kOk, false, "gives no locks (No locks available)"},
    {"EOPNOTSUPP", "95", kOk, false, "gives no locks (Operation not supported)"},
    {"ENOSYS", "38", kOk, false, "gives no locks (Function not implemented)"},
    {"EINVAL", "22", kOk, false, "gives no locks (Invalid argument)"},
    // Out of lock records is no property of the folder: refused as before.
    {"ENOMEM_refused", "12", kNotConverted, false, "cannot lock"},
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class RavluneLockTest : public ::testing::TestWithParam<LockCase> {};

TEST_P(RavluneLockTest, ConvertsAndSweepsAsTheFolderAllows) {
    static_assert(ENOLCK == 37 && EOPNOTSUPP == 95 && ENOSYS == 38 && EINVAL == 22 &&
                  ENOMEM == 12);
    const LockCase& c = GetParam();
    kit_test::TempDir work;
    Recording(3, 250, {{1, 2}}).Write(work / "rec.edf");
    WriteFile(work / "extra_info.json", "{}");
    // What the same recording gives where nothing fails.
    fs::create_directory(work / "reference");
    ASSERT_EQ(kit_test::RunChild(RAVLUNE_PROGRAM,
                                 {"-e", "../rec.edf", "-i", "../extra_info.json", "-k"},
                                 work / "reference")
                  .exit_code,
              kOk);
    const std::string reference = ReadFile(work / "reference/data.bin");
    const std::string edf = ReadFile(work / "rec.edf");

    const fs::path dead = work / ".old.bin.ravlune-dead01";
    WriteFile(dead, "left by a run killed outright");
    const fs::path live = work / ".other.bin.ravlune-live01";
    const HeldFile held(live);
    // Made, never locked: a run killed before it took its lock leaves an
    // empty one, which goes once it has stood a while; one just made is
    // not even opened (its run may be about to lock it), and one with data
    // (a run without locks writes it) is named.
    const fs::path unlocked_dead = work / ".old.bin.ravlune-unlocked-dead02";
    WriteFile(unlocked_dead, "");
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    fs::last_write_time(unlocked_dead, long_ago);
    const fs::path unlocked_new = work / ".old.bin.ravlune-unlocked-new003";
    WriteFile(unlocked_new, "");
    const fs::path unlocked_written = work / ".old.bin.ravlune-unlocked-data04";
    WriteFile(unlocked_written, "written by a run without locks");
    fs::last_write_time(unlocked_written, long_ago);

    std::map<std::string, std::string> faults;
    if (c.flock != nullptr) {
        faults["KIT_FAULT_FLOCK"] = c.flock;
    }
    const auto r = kit_test::RunChild(RAVLUNE_PROGRAM, {"-e", "rec.edf"}, work.path(),
                                      WithFaults(faults));
    EXPECT_EQ(r.exit_code, ShellExitCode(c.code)) << r.err;
    const std::string log = ReadFile(work / "logs/ravlune.log");
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    EXPECT_EQ(fs::exists(dead), !c.dead_removed);
    EXPECT_EQ(fs::exists(unlocked_dead), !c.dead_removed);
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(unlocked_new));
    EXPECT_TRUE(fs::exists(unlocked_written));
    if (c.dead_removed) {
        EXPECT_NE(log.find("Left ./" + unlocked_written.filename().string()), std::string::npos)
            << log;
    }
    if (c.code == kOk) {
        EXPECT_TRUE(ReadFile(work / "data.bin") == reference) << "not the reference's bytes";
        EXPECT_FALSE(fs::exists(work / "rec.edf"));
    } else {
        EXPECT_FALSE(fs::exists(work / "data.bin"));
        EXPECT_EQ(ReadFile(work / "rec.edf"), edf);
    }
    for (const auto& entry : fs::directory_iterator(work.path())) {
        EXPECT_EQ(entry.path().filename().string().rfind(".data.bin", 0), std::string::npos)
            << entry.path() << " left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Ravlune, RavluneLockTest, ::testing::ValuesIn(kLockCases),
                         [](const ::testing::TestParamInfo<LockCase>& info) {
                             return std::string(info.param.name);
                         });

// The log is on the medium before the first input goes: when it cannot be
// synced, the inputs stay.
TEST_F(RavluneTest, LogThatCannotBeSyncedKeepsTheInputs) {
    const EdfBuilder edf = Recording(2, 250);
    edf.Write(work_ / "rec.edf");
    WriteFile(work_ / "extra_info.json", "{}");
    const auto r = kit_test::RunChild(RAVLUNE_PROGRAM, {"-e", "rec.edf"}, work_.path(),
                                      WithFaults({{"KIT_FAULT_FSYNC", "ravlune.log:5"}}));
    EXPECT_EQ(r.exit_code, ShellExitCode(kNotConverted));
    EXPECT_NE(r.err.find("The log logs/ravlune.log could not be written: cannot sync"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the inputs were kept"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(work_ / "rec.edf"), edf.Build());
    EXPECT_EQ(ReadFile(work_ / "extra_info.json"), "{}");
    EXPECT_EQ(fs::file_size(work_ / "data.bin"), 96'256u);
}

// Once an input is gone the data file is the recording: a log that fails
// then is told on standard error with what was removed and what kept, and
// the exit code stays "converted", since every other code says that the
// inputs were kept. An input that cannot be removed is told as kept.
TEST_F(RavluneTest, WhatWasRemovedIsToldAsItIs) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> faults;
        const char* told;
        bool edf_removed;
        bool info_removed;
    };
    const Case cases[] = {
        {"the log lost after the EDF went",
         {{"KIT_FAULT_LOG_AFTER_REMOVING", "rec.edf"}},
         "The data file data.bin was written; removed: rec.edf, extra_info.json.", true, true},
        {"the EDF kept, the log lost after the info file went",
         {{"KIT_FAULT_UNLINK", "rec.edf:13"}, {"KIT_FAULT_LOG_AFTER_REMOVING", "extra_info.json"}},
         "The data file data.bin was written; removed: extra_info.json; kept: rec.edf (it could "
         "not be removed: Permission denied).",
         false,
         true},
        {"the info file kept",
         {{"KIT_FAULT_UNLINK", "extra_info.json:1"}},
         "The data file data.bin was written; removed: rec.edf; kept: extra_info.json (it could "
         "not be removed: Operation not permitted).",
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work_ / "logs");
        Recording(2, 250).Write(work_ / "rec.edf");
        WriteFile(work_ / "extra_info.json", "{}");
        const auto r = kit_test::RunChild(RAVLUNE_PROGRAM, {"-e", "rec.edf"}, work_.path(),
                                          WithFaults(c.faults));
        EXPECT_EQ(r.exit_code, kOk) << r.err;
        EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("the inputs were"), std::string::npos) << r.err;
        EXPECT_EQ(fs::exists(work_ / "rec.edf"), !c.edf_removed);
        EXPECT_EQ(fs::exists(work_ / "extra_info.json"), !c.info_removed);
        EXPECT_EQ(fs::file_size(work_ / "data.bin"), 96'256u);
    }
}

// An info file that is there but cannot be read is refused, not taken for
// an empty one: the run would convert with the defaults and then remove the
// patient's data it never read. Run as an ordinary user, whom root's
// permissions bind.
TEST_F(RavluneTest, AnInfoFileThatCannotBeReadIsRefusedAndKept) {
    const fs::path setpriv = "/usr/bin/setpriv";
    if (!fs::exists(setpriv) || ::geteuid() != 0) {
        GTEST_SKIP() << "needs root and setpriv to run ravlune as an ordinary user";
    }
    const EdfBuilder edf = Recording(2, 250);
    edf.Write(work_ / "rec.edf");
    WriteFile(work_ / "extra_info.json", "{\"patient\": {\"name\": \"Ana\"}}");
    fs::permissions(work_ / "extra_info.json", fs::perms::none);
    ASSERT_EQ(::chown(work_.path().c_str(), 65534, 65534), 0);
    const auto r = kit_test::RunChild(
        setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", "--", RAVLUNE_PROGRAM, "-e",
                  "rec.edf"},
        work_.path());
    EXPECT_EQ(r.exit_code, ShellExitCode(kJsonNotFound)) << r.err;
    EXPECT_EQ(r.err,
              "The process is being cancelled due the json file (extra_info.json) it could not "
              "be opened: Permission denied.\n");
    EXPECT_EQ(ReadFile(work_ / "rec.edf"), edf.Build());
    EXPECT_TRUE(fs::exists(work_ / "extra_info.json"));
    EXPECT_FALSE(fs::exists(work_ / "data.bin"));
}

// The new data file has replaced the earlier one when the folder's sync
// fails: the run says so, and keeps the inputs.
TEST_F(RavluneTest, AFolderThatCannotBeSyncedAfterTheRenameIsToldAsItIs) {
    const EdfBuilder edf = Recording(2, 250);
    edf.Write(work_ / "rec.edf");
    WriteFile(work_ / "extra_info.json", "{}");
    WriteFile(work_ / "out/data.bin", "earlier");
    const auto r =
        kit_test::RunChild(RAVLUNE_PROGRAM, {"-e", "rec.edf", "-o", "out/data.bin"},
                           work_.path(), WithFaults({{"KIT_FAULT_FSYNC", "/out:5"}}));
    EXPECT_EQ(r.exit_code, ShellExitCode(kNotConverted));
    for (const char* words : {"the data file out/data.bin is in place, but cannot sync the folder ",
                              "/out: Input/output error, so it may not survive a power cut; the "
                              "inputs are kept."}) {
        EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
    }
    EXPECT_EQ(fs::file_size(work_ / "out/data.bin"), 96'256u);
    EXPECT_EQ(ReadFile(work_ / "rec.edf"), edf.Build());
    EXPECT_EQ(ReadFile(work_ / "extra_info.json"), "{}");
}

}  // namespace
