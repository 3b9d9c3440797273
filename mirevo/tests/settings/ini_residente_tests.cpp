/*
 * Exercises loading and saving of the settings file, whose values live in global variables that
 * outlast a test. The fixture points PUBLIC at a temporary folder, loads a snapshot of the
 * built-in values back and collects the messages shown, so that a test only lays out a file,
 * loads, changes a value, saves and compares. Tables of cases cover odd values, links and files
 * with other owners. Where permissions matter, the load and save run in a child process that has
 * given up root and answers through a pipe. Locks held by another program are played by a second
 * kind of child.
 */
#include "MessageHook.h"
#include "settings/UnitINIResidente.h"

#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kit_test::ReadFile;
using kit_test::TempDir;
using kit_test::WriteFile;
using mirevo_test::ScopedEnv;

namespace {

// A static inside the function is built on first use, so the snapshot and the fixture share it
// without depending on the order in which globals are initialised.
std::string& BuiltInFile() {
    static std::string file;
    return file;
}

// Before any test changes them, the built-in values are saved once; every
// test starts by loading them back, so tests do not depend on their order.
class BuiltInSnapshot : public testing::Environment {
public:
    // GoogleTest calls this once, before the first test. The folder and the PUBLIC variable last
    // only for this call; what remains is the text of the saved file.
    void SetUp() override {
        TempDir dir;
        ScopedEnv pub("PUBLIC", dir.path().string());
        // The code tables get their built-in values from this call, so it has to come before the
        // save that records them.
        InicializarCodificaciones();
        GuardarIniResidente();
        BuiltInFile() = ReadFile(dir / "Corvane/SYLVAR/Monitoreo Sylvar.INI");
    }
};
// The constant exists for its initialiser, which registers the environment before the tests are
// run. GoogleTest takes ownership of the object and deletes it.
const auto* const kSnapshot = testing::AddGlobalTestEnvironment(new BuiltInSnapshot);

struct Shown {
    mirevo_msg::Origin origin;
    std::string text;
    std::string caption;
    unsigned flags;
};

// The order of the members is needed. `dir_` comes first because `pub_` takes its path, and
// `shown_` precedes `hook_`, whose lambda appends to it. Destruction runs the other way: the hook
// goes first, then the messages, then PUBLIC is restored, and the folder is removed last.
class Config : public testing::Test {
protected:
    void SetUp() override {
        // A key missing from the file keeps the value in memory, so an empty snapshot would let
        // one test's values leak into the next. Stopping here makes that visible.
        ASSERT_FALSE(BuiltInFile().empty());
        WriteFile(IniPath(), BuiltInFile());
        CargarIniResidente();
        // The load was only needed to reset the variables. The tree is removed again so that each
        // test starts with no settings file, and messages from the reset are dropped.
        fs::remove_all(dir_.path() / "Corvane");
        shown_.clear();
    }

    fs::path IniPath() const { return dir_ / "Corvane/SYLVAR/Monitoreo Sylvar.INI"; }

    // A run of the monitor: the load, a value changed, the save. Answers the
    // messages shown, one a line.
    std::string LoadChangeAndSave() {
        // The messages are returned as text because this may run in a forked child, whose `shown_`
        // the parent never sees. 600 differs from the 500 in the files laid out for these runs, so
        // the save has a change to write.
        CargarIniResidente();
        TimeOutACK = 600;
        GuardarIniResidente();
        std::string texts;
        for (const Shown& s : shown_) texts += s.text + "\n";
        return texts;
    }
    static std::string Golden() { return ReadFile(fs::path(GOLDEN_DIR) / "monitoreo_builtin.ini"); }

    TempDir dir_;
    ScopedEnv pub_{"PUBLIC", dir_.path().string()};
    std::vector<Shown> shown_;
    mirevo_msg::ScopedHandler hook_{[this](mirevo_msg::Origin o, const std::string& t,
                                           const std::string& c, unsigned f) {
        // The text arrives by reference and is copied. Answering IDOK at once means that no
        // message waits for a user.
        shown_.push_back({o, t, c, f});
        return mirevo_msg::IDOK;
    }};
};

// Loading without a file is no error and creates nothing, not even the folder. Folder and file
// first appear with the save.
TEST_F(Config, FirstSaveWritesTheBuiltInValues) {
    CargarIniResidente();
    EXPECT_TRUE(shown_.empty());
    EXPECT_FALSE(fs::exists(IniPath().parent_path()));
    GuardarIniResidente();
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(ReadFile(IniPath()), Golden());
}

// The edge cases further down fall back on these numbers: a file that gives 0 for Ganancia_3, for
// example, must leave the 2 found here at index 3.
TEST_F(Config, CodeTablesStartFromTheirBuiltInValues) {
    InicializarCodificaciones();
    EXPECT_EQ(FM_n, (std::array<std::int32_t, 4>{256, 300, 500, 1000}));
    EXPECT_EQ(LBS_n, (std::array<std::int32_t, 8>{1262796, 1262796, 1262796, 1262796, 1262796,
                                                   1262796, 1262796, 1262796}));
    EXPECT_EQ(Ganancia_n, (std::array<std::int32_t, 8>{1, 1, 1, 2, 4, 8, 16, 32}));
}

TEST_F(Config, SaveAddsMissingKeysAndSectionsAroundWhatTheFileHolds) {
    // The file holds one key with a value other than the built-in 1000, so the test can tell a
    // stored value from a default after both the load and the save.
    WriteFile(IniPath(), "[Puerto]\r\nTimeOutInPAck=3000\r\n");
    CargarIniResidente();
    EXPECT_EQ(TimeOutInPAck, 3000);
    EXPECT_EQ(MSecPuertoCompatible, 1000);
    EXPECT_EQ(DatosPorFlush, 10);
    GuardarIniResidente();
    EXPECT_TRUE(shown_.empty());

    // Expected: the "Puerto" block first, its stored key leading, then every
    // other section in the order of a new file.
    std::vector<std::string> blocks;
    const std::string golden = Golden();
    // Blocks are parted by an empty line. Each block keeps the line end of its last line and
    // `start` skips the empty one: in "A\r\n\r\nB\r\n" the match is at 1, the block is the three
    // characters "A\r\n" and the next starts at 5. For the last block nothing is found, so `end`
    // is the size and the loop stops.
    for (std::size_t start = 0; start < golden.size();) {
        std::size_t end = golden.find("\r\n\r\n", start);
        end = end == std::string::npos ? golden.size() : end + 2;
        blocks.push_back(golden.substr(start, end - start));
        start = end + 2;
    }
    // The index 7 used below relies on this layout. A section added to the golden file changes the
    // count and fails here, before a wrong block is edited.
    ASSERT_EQ(blocks.size(), 11U);
    std::string puerto = blocks[7];
    ASSERT_EQ(puerto.rfind("[Puerto]\r\n", 0), 0U);
    const std::string stored = "TimeOutInPAck=1000\r\n";
    // The key already in the file stays directly under the section header and the missing ones
    // follow it. The expected block is therefore made by taking the key out of its usual place and
    // putting it first with 3000.
    puerto.erase(puerto.find(stored), stored.size());
    puerto.insert(std::string("[Puerto]\r\n").size(), "TimeOutInPAck=3000\r\n");
    std::string expected = puerto;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // `puerto` and each other block end in a single line end, so one more in front of each
        // block makes the empty line between sections. Block 7 is skipped because it already
        // stands first.
        if (i != 7) expected += "\r\n" + blocks[i];
    }
    EXPECT_EQ(ReadFile(IniPath()), expected);
}

// One file to load, with what must hold afterwards. `check` takes no arguments because it reads
// the global settings directly. `savedLine` is given without its line end.
struct EdgeCase {
    const char* name;
    std::string file;
    std::function<void()> check;
    std::string savedLine;  // a line the next save writes, when not empty
};

// GoogleTest finds this overload by argument type and prints the short name when a case fails, in
// place of a dump of the object's bytes.
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class ConfigEdges : public Config, public testing::WithParamInterface<EdgeCase> {};

// The load must be silent even for values that cannot be used: they are replaced or ignored
// without a message.
TEST_P(ConfigEdges, LoadAndSave) {
    const EdgeCase& c = GetParam();
    WriteFile(IniPath(), c.file);
    CargarIniResidente();
    EXPECT_TRUE(shown_.empty());
    c.check();
    if (!c.savedLine.empty()) {
        GuardarIniResidente();
        // Lines end as the file's own do.
        const std::string end = c.file.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        // The line is searched with a line end on both sides, so "DatosPorFlush=10" does not match
        // inside "DatosPorFlush=100" or behind another key's ending. The leading one is there
        // because a section header comes before the key.
        EXPECT_NE(ReadFile(IniPath()).find(end + c.savedLine + end), std::string::npos)
            << ReadFile(IniPath());
    }
}

// Values are brought into range on load and written back in that form. 258 is 256 + 2, so a byte
// keeps 2. Style 5 is 1 + 4, the first and third flags. Style 16 sets all four flags and is saved
// as their sum, 15. 0x3E8 is read as 1000 and saved in decimal, and a decimal comma is saved as a
// point.
INSTANTIATE_TEST_SUITE_P(
    Config, ConfigEdges,
    testing::Values(
        EdgeCase{"byte_keeps_low_8_bits", "[Filtros]\nNivelFiltroLP=258\n",
                 [] { EXPECT_EQ(NivelFiltroLP, 2); }, "NivelFiltroLP=2"},
        EdgeCase{"style_5_is_bold_underline", "[FijaFuente]\nFijaFuenteStyle=5\n",
                 [] { EXPECT_EQ(FijaFuenteStyle, (TFontStyles{true, false, true, false})); },
                 "FijaFuenteStyle=5"},
        EdgeCase{"style_16_is_all_four", "[GraficaFuente]\nGraficaFuenteStyle=16\n",
                 [] { EXPECT_EQ(GraficaFuenteStyle, (TFontStyles{true, true, true, true})); },
                 "GraficaFuenteStyle=15"},
        EdgeCase{"boolean_7_is_true_saved_as_1", "[Puerto]\nBuscarSI=7\nBuscarCOM=yes\n",
                 [] {
                     // An integer other than 0 counts as true and is saved as 1, while the word
                     // "yes" leaves BuscarCOM false.
                     EXPECT_TRUE(BuscarSI);
                     EXPECT_FALSE(BuscarCOM);
                 },
                 "BuscarSI=1"},
        EdgeCase{"hexadecimal_integer", "[Puerto]\nTimeOutInPAck=0x3E8\n",
                 [] { EXPECT_EQ(TimeOutInPAck, 1000); }, "TimeOutInPAck=1000"},
        EdgeCase{"real_with_comma", "[Puerto]\nMinTIEMPOinput=0,05\n",
                 [] { EXPECT_DOUBLE_EQ(MinTIEMPOinput, 0.05); }, "MinTIEMPOinput=0.05"},
        EdgeCase{"real_not_a_number_keeps_value", "[Puerto]\nMinTIEMPOinput=nan\n[Grafica]\nGraficammPormV=inf\n",
                 [] {
                     // "nan" and "inf" are texts that the C library's number parsing accepts, yet
                     // they must not reach the settings: both variables keep the values they had
                     // before the load.
                     EXPECT_DOUBLE_EQ(MinTIEMPOinput, 0.02);
                     EXPECT_DOUBLE_EQ(GraficammPormV, 10.0);
                 },
                 "MinTIEMPOinput=0.02"},
        EdgeCase{"integer_not_a_number_keeps_value", "[DataHolter]\nDatosPorFlush=ten\nMaximoSegundos=\n",
                 [] {
                     // A word and an empty value are treated alike: neither is an integer, so 10
                     // and 120 stay.
                     EXPECT_EQ(DatosPorFlush, 10);
                     EXPECT_EQ(MaximoSegundos, 120);
                 },
                 "DatosPorFlush=10"},
        EdgeCase{"gain_code_0_or_below_keeps_built_in",
                 "[Codificacion Ganancia]\nGanancia_3=0\nGanancia_4=-8\nGanancia_5=64\n",
                 [] {
                     // Only gains above 0 are taken. 0 and -8 give way to the built-in 2 and 4,
                     // while 64 is accepted although it is larger than the built-in gains. The
                     // next save writes the 2 over the 0 in the file.
                     EXPECT_EQ(Ganancia_n[3], 2);
                     EXPECT_EQ(Ganancia_n[4], 4);
                     EXPECT_EQ(Ganancia_n[5], 64);
                 },
                 "Ganancia_3=2"},
        EdgeCase{"code_tables_and_check_flag",
                 "[Codificacion Frecuencias De Muestreo]\nFM_3=2000\n[Codificacion LBS]\nLBS_7=5\n"
                 "[Puerto]\nCheckRXQueueInvertido=1\n",
                 [] {
                     // An entry named in the file changes alone: LBS_7 becomes 5 and its neighbour
                     // keeps the built-in number.
                     EXPECT_EQ(FM_n[3], 2000);
                     EXPECT_EQ(LBS_n[7], 5);
                     EXPECT_EQ(LBS_n[6], 1262796);
                     EXPECT_TRUE(CheckRXQueueInvertido);
                 },
                 "CheckRXQueueInvertido=1"},
        EdgeCase{"colour_beyond_31_bits", "[Fija]\nFijaColorFondo=-16777201\nFijaColorCuadro=0x80000005\n",
                 [] {
                     // Colours are 32 bits without a sign in memory but are written as signed
                     // integers. -16777201 plus 4294967296 is 4278190095, which is 0xFF00000F. The
                     // other way, 0x80000005 is saved as -2147483643.
                     EXPECT_EQ(FijaColorFondo, 0xFF00000FU);
                     EXPECT_EQ(FijaColorCuadro, 0x80000005U);
                 },
                 "FijaColorCuadro=-2147483643"},
        EdgeCase{"text_with_comment_and_quotes",
                 "[FijaFuente]\nFijaFuenteName=\"Courier New\" ; monospace\n[Puerto]\nHolter SYLVAR=QV;450\n",
                 [] {
                     // Quotes protect a text and the comment after them is dropped. Without quotes
                     // the value ends at the semicolon, so "QV;450" gives "QV". A line whose value
                     // has not changed keeps its quotes and comment in the file.
                     EXPECT_EQ(FijaFuenteName, "Courier New");
                     EXPECT_EQ(HolterSYLVAR, "QV");
                 },
                 "FijaFuenteName=\"Courier New\" ; monospace"},
        EdgeCase{"names_ignore_letter_case", "[puerto]\ntimeoutinpack=42\n",
                 [] { EXPECT_EQ(TimeOutInPAck, 42); }, "timeoutinpack=42"}),
    [](const auto& info) { return std::string(info.param.name); });

// A style number is taken apart from the largest weight down. For 5, the 8 does not fit, 4 leaves
// 1, 2 does not fit and 1 leaves 0. For 16, taking 8, 4, 2 and 1 leaves 1 over, so all four flags
// are set; a plain bit test would find none.
TEST(FontStyle, PackingRoundTripsAndDecomposesGreedily) {
    for (int v = 0; v <= 15; ++v) {
        EXPECT_EQ(EstiloFuenteAByte(ByteAEstiloFuente(v)), v);
    }
    // The flags weigh 1, 2, 4 and 8 in the order of their fields.
    EXPECT_EQ(EstiloFuenteAByte({true, false, false, false}), 1);
    EXPECT_EQ(EstiloFuenteAByte({false, true, false, false}), 2);
    EXPECT_EQ(EstiloFuenteAByte({false, false, true, false}), 4);
    EXPECT_EQ(EstiloFuenteAByte({false, false, false, true}), 8);
    EXPECT_EQ(ByteAEstiloFuente(16), (TFontStyles{true, true, true, true}));
    EXPECT_EQ(ByteAEstiloFuente(17), (TFontStyles{true, true, true, true}));
    // Only the low 8 bits count: 258 becomes 2, the second flag alone, and -1 becomes 255, which
    // is enough for all four.
    EXPECT_EQ(ByteAEstiloFuente(256 + 2), (TFontStyles{false, true, false, false}));
    EXPECT_EQ(ByteAEstiloFuente(-1), (TFontStyles{true, true, true, true}));
}

// Ordinary values and code tables differ on a second load. A caller that loads again gets table
// entries back to their built-in numbers unless the file names them.
TEST_F(Config, SecondLoadKeepsValuesButResetsTheCodeTables) {
    WriteFile(IniPath(), "[DataHolter]\nDatosPorFlush=5\n[Codificacion Frecuencias De Muestreo]\nFM_0=111\n");
    CargarIniResidente();
    EXPECT_EQ(DatosPorFlush, 5);
    EXPECT_EQ(FM_n[0], 111);
    // The new file names neither of the two keys checked before, so what they hold after the next
    // load comes from memory or from the built-in tables.
    WriteFile(IniPath(), "[Puerto]\nBPS=9600\n");
    CargarIniResidente();
    EXPECT_EQ(DatosPorFlush, 5) << "a key missing from the file keeps the value";
    EXPECT_EQ(FM_n[0], 256) << "the code tables start again from their built-in values";
    EXPECT_EQ(BPS, 9600);
}

TEST_F(Config, ValuesSurviveASaveAndALoad) {
    // Each value set here differs from its built-in one, so a key left out of the save or the load
    // shows up at the end.
    DatosPorFlush = 25;
    Filtar50 = true;
    NivelFiltroHP = 200;
    FijaColorFondo = 0x00ABCDEF;
    FijamVPorCanal = 2.5;
    // Unquoted, this name would be cut at the semicolon on the next load, and the spaces around
    // the text given to HolterSYLVAR below could be lost as well. Both have to come back whole.
    FijaFuenteName = "Courier New; bold";
    GraficaFuenteStyle = {false, true, false, true};
    MinTIEMPOinput = 0.125;
    HolterSYLVAR = "  QV450  ";
    EstadoDespuesDeTimeOUTADQ = 3;
    Ganancia_n[7] = 64;
    GuardarIniResidente();
    ASSERT_TRUE(shown_.empty());
    const std::string saved = ReadFile(IniPath());

    // Loading the built-in values in between clears the memory. Without it the last checks would
    // pass on what was still in the variables, even if the saved file were never read. The
    // assertion on DatosPorFlush proves that the reset took place.
    WriteFile(IniPath(), BuiltInFile());
    CargarIniResidente();
    ASSERT_EQ(DatosPorFlush, 10);
    WriteFile(IniPath(), saved);
    CargarIniResidente();
    EXPECT_EQ(DatosPorFlush, 25);
    EXPECT_TRUE(Filtar50);
    EXPECT_EQ(NivelFiltroHP, 200);
    EXPECT_EQ(FijaColorFondo, 0x00ABCDEFU);
    EXPECT_DOUBLE_EQ(FijamVPorCanal, 2.5);
    EXPECT_EQ(FijaFuenteName, "Courier New; bold");
    EXPECT_EQ(GraficaFuenteStyle, (TFontStyles{false, true, false, true}));
    EXPECT_DOUBLE_EQ(MinTIEMPOinput, 0.125);
    EXPECT_EQ(HolterSYLVAR, "  QV450  ");
    EXPECT_EQ(EstadoDespuesDeTimeOUTADQ, 3);
    EXPECT_EQ(Ganancia_n[7], 64);
}

TEST_F(Config, SaveThatChangesNothingLeavesTheFileAlone) {
    GuardarIniResidente();
    // The file time is set back one hour, far more than the step of any usual file clock, so a
    // rewrite cannot pass unnoticed.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(IniPath(), old);
    CargarIniResidente();
    GuardarIniResidente();
    EXPECT_EQ(fs::last_write_time(IniPath()), old);
    // The counterpart: one changed value is enough for the file to be written again, which shows
    // that the equal time above came from a skipped save.
    TimeOutACK = 600;
    GuardarIniResidente();
    EXPECT_NE(fs::last_write_time(IniPath()), old);
    EXPECT_TRUE(shown_.empty());
}

TEST_F(Config, UnreadableFileIsReportedAndNeverOverwritten) {
    // The length is given because the text ends in a NUL, which a constructor without a length
    // would take as the end. The count is 13 for the header line, 17 for the key line and 1 for
    // the NUL, so 31.
    const std::string content = std::string("[DataHolter]\nDatosPorFlush=33\n\0", 31);
    WriteFile(IniPath(), content);
    // 44 is neither the 33 in the file nor the built-in 10, so the check after the load can tell
    // which of the three is in memory.
    DatosPorFlush = 44;
    CargarIniResidente();
    ASSERT_EQ(shown_.size(), 1U);
    EXPECT_EQ(shown_[0].origin, mirevo_msg::Origin::ProgramDialog);
    EXPECT_EQ(shown_[0].text.rfind("Error al cargar Ini\r", 0), 0U) << shown_[0].text;
    EXPECT_NE(shown_[0].text.find(IniPath().string()), std::string::npos) << shown_[0].text;
    EXPECT_EQ(shown_[0].caption, "Error");
    EXPECT_EQ(shown_[0].flags, 0x10U);
    EXPECT_EQ(DatosPorFlush, 44) << "values keep their contents";
    // The tables are reset even when the load fails, so they never hold entries from a file that
    // was refused.
    EXPECT_EQ(FM_n[1], 300) << "the code tables hold their built-in values";

    // The save has to refuse as well. Writing only what the monitor knows would destroy a content
    // it could not read.
    GuardarIniResidente();
    ASSERT_EQ(shown_.size(), 2U);
    EXPECT_EQ(shown_[1].text.rfind("Error al guardar Ini\r", 0), 0U) << shown_[1].text;
    EXPECT_EQ(shown_[1].caption, "Error");
    EXPECT_EQ(shown_[1].flags, 0x10U);
    EXPECT_EQ(ReadFile(IniPath()), content);
}

// A settings file other programs share: an editor's byte-order mark before
// the monitor's section, another program's section in UTF-8 with a line an
// old Windows program wrote. The monitor reads its own value and its save
// keeps every other line as it was.
TEST_F(Config, FileOtherProgramsShareKeepsTheirLines) {
    // The first value is UTF-8. The byte E9 in the second is not valid UTF-8 on its own, so
    // decoding and encoding the file again would alter that line.
    const std::string otro = "[Otro]\r\nTexto=José €\r\nViejo=Jos\xE9\r\n";
    WriteFile(IniPath(), "\xEF\xBB\xBF[Puerto]\r\nBPS=9600\r\n\r\n" + otro);
    CargarIniResidente();
    EXPECT_EQ(BPS, 9600);
    TimeOutACK = 600;
    GuardarIniResidente();
    EXPECT_TRUE(shown_.empty());
    const std::string saved = ReadFile(IniPath());
    EXPECT_EQ(saved.rfind("\xEF\xBB\xBF[Puerto]\r\nBPS=9600\r\n", 0), 0U) << saved;
    // If the mark were taken as part of the header, the section would not be recognised and the
    // save would add a second one.
    EXPECT_EQ(saved.find("[Puerto]"), saved.rfind("[Puerto]")) << "one section Puerto";
    EXPECT_NE(saved.find("\r\n" + otro), std::string::npos) << saved;
    // BPS is overwritten in memory so that the 9600 checked next has to come from the saved file.
    BPS = 1;
    CargarIniResidente();
    EXPECT_EQ(BPS, 9600);
    EXPECT_EQ(TimeOutACK, 600);
}

TEST_F(Config, FifoWhereTheFileShouldBeIsReportedWithoutWaiting) {
    fs::create_directories(IniPath().parent_path());
    // Opening a FIFO for reading normally blocks until some program opens it for writing, and none
    // does here. A load that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(IniPath().c_str(), 0644), 0);
    CargarIniResidente();
    ASSERT_EQ(shown_.size(), 1U);
    EXPECT_EQ(shown_[0].text.rfind("Error al cargar Ini\r", 0), 0U) << shown_[0].text;
    EXPECT_NE(shown_[0].text.find(IniPath().string()), std::string::npos) << shown_[0].text;
    GuardarIniResidente();
    ASSERT_EQ(shown_.size(), 2U);
    EXPECT_EQ(shown_[1].text.rfind("Error al guardar Ini\r", 0), 0U) << shown_[1].text;
    // The FIFO must still be there: a save that renamed a new regular file over it would change
    // the type.
    EXPECT_EQ(fs::status(IniPath()).type(), fs::file_type::fifo);
}

// A folder can be opened for reading but not read as a file, so this case takes another path to
// the error than a missing file does. Both operations report it and the folder stays.
TEST_F(Config, FolderWhereTheFileShouldBe) {
    fs::create_directories(IniPath());
    CargarIniResidente();
    ASSERT_EQ(shown_.size(), 1U);
    EXPECT_EQ(shown_[0].text.rfind("Error al cargar Ini\r", 0), 0U);
    GuardarIniResidente();
    ASSERT_EQ(shown_.size(), 2U);
    EXPECT_EQ(shown_[1].text.rfind("Error al guardar Ini\r", 0), 0U);
    EXPECT_TRUE(fs::is_directory(IniPath()));
}

TEST_F(Config, DataFolderUnderARegularFile) {
    // With a regular file in the middle of the path the system answers "not a directory" and not
    // "no such file". The load treats both as a missing file, while the save cannot create its
    // folder and must say so.
    WriteFile(dir_ / "Corvane", "not a folder");
    CargarIniResidente();
    EXPECT_TRUE(shown_.empty()) << "a missing file reads as empty";
    EXPECT_EQ(DatosPorFlush, 10);
    GuardarIniResidente();
    ASSERT_EQ(shown_.size(), 1U);
    EXPECT_EQ(shown_[0].origin, mirevo_msg::Origin::ProgramDialog);
    EXPECT_EQ(shown_[0].text.rfind("Error al guardar Ini\r", 0), 0U);
    EXPECT_EQ(ReadFile(dir_ / "Corvane"), "not a folder");
}


// Root may write any file: under root, `action` runs in a child process that
// has dropped to the user "nobody", member of `groups` besides his own (and
// `prepare` hands it the files it needs); otherwise it runs here. Answers
// what `action` answers.
std::string AsOrdinaryUser(const std::function<void(uid_t, gid_t)>& prepare,
                           const std::function<std::string()>& action, const std::vector<gid_t>& groups = {}) {
    // Without root the ids passed on are the caller's own, so a `prepare` that gives files to them
    // changes nothing.
    if (::geteuid() != 0) {
        prepare(::geteuid(), ::getegid());
        return action();
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
        ADD_FAILURE() << "no user nobody to run as";
        return {};
    }
    // The record returned by getpwnam is in static storage that a later lookup may overwrite, so
    // the ids are copied before `prepare` runs.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // This runs before the fork, still as root and in this process. It can therefore give files
    // away, and the variables it fills, such as the `before` of a caller, are set in the parent.
    prepare(uid, gid);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        // The order is required: the groups first, then the group id, the user id last, because a
        // process that has given up root may no longer change its groups. Setting real, effective
        // and saved ids together leaves no way back. The group list replaces root's own, even when
        // it is empty.
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
            ::_exit(3);
        }
        std::string out;
        // An exception must not unwind into the child's copy of the test runner, which would go on
        // running tests. Leaving through _exit also skips destructors, so the child's copy of the
        // temporary folder object does not delete the folder under the parent.
        try {
            out = action();
        } catch (...) {
            ::_exit(4);
        }
        // A write to a pipe may take only part of the data, so the rest is sent in further rounds.
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t n = ::write(pipeFds[1], out.data() + done, out.size() - done);
            if (n <= 0) ::_exit(5);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    // Reading ends when no write end is open any more, which is why the parent closed its own
    // first. It reads before it waits: with the wait first, a child whose text overfilled the pipe
    // would block for ever.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit code tells which step failed in the child: 3 for giving up root, 4 for an exception
    // in `action`, 5 for writing the answer.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return out;
}

// Answers the names in the folder that are not in `expected`; an expected name that is absent is
// not reported. With an empty list it answers all names, which the link tests use to compare a
// folder before and after.
std::vector<std::string> StrayFiles(const fs::path& folder, const std::vector<std::string>& expected) {
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) stray.push_back(name);
    }
    return stray;
}

// Another program holding the settings file locked, as a child of its own:
// `flock -x` on the file, or a program's record lock over it (fcntl, as
// lockf takes it). Started, it answers once it holds the lock; stopped, it
// and its shell go.
enum class LockKind { Flock, Record };

class ForeignLock {
public:
    // The constructor returns once the child has reported the lock or failed to. A failure at any
    // step leaves `held_` false, so a test has to check Held() before relying on the lock.
    ForeignLock(const fs::path& file, LockKind kind) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            // The flock program runs the shell only after it has the lock, so "held" cannot come
            // too early. The `exec` turns the shell into the sleep, and the lock lasts as long as
            // these processes live. If the program cannot be started, the child ends and the
            // parent reads an empty pipe.
            if (kind == LockKind::Flock) {
                ::execlp("flock", "flock", "-x", file.c_str(), "sh", "-c", "echo held; exec sleep 600",
                         static_cast<char*>(nullptr));
                ::_exit(127);
            }
            // The descriptor stays open on purpose, since a process loses its record locks on a
            // file as soon as it closes any descriptor for it. The child then pauses until it is
            // killed.
            const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
            // Start and length are zeroed here. A length of 0 means up to the end of the file
            // however far it grows, so the lock covers the whole file.
            struct flock whole {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            if (fd < 0 || ::fcntl(fd, F_SETLKW, &whole) != 0) ::_exit(126);
            if (::write(STDOUT_FILENO, "held\n", 5) != 5) ::_exit(125);
            for (;;) ::pause();
        }
        ::close(fds[1]);
        // Parent and child both set the process group, because either may run first. The group
        // must exist before Stop() signals it.
        if (pid_ > 0) ::setpgid(pid_, pid_);
        // Bounded far beyond a sound start.
        pollfd p{fds[0], POLLIN, 0};
        // The buffer is zeroed and at most 7 of its 8 bytes are read, so the text always ends in a
        // NUL for the comparison.
        char line[8] = {};
        held_ = ::poll(&p, 1, 60000) == 1 && ::read(fds[0], line, sizeof line - 1) > 0 &&
                std::string(line) == "held\n";
        ::close(fds[0]);
    }
    ~ForeignLock() { Stop(); }
    // Two copies would both signal and wait for the same child, the second one after its number
    // may have been given to another process.
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

    bool Held() const { return held_; }
    void Stop() {
        // The guard lets the destructor follow an explicit Stop(). It also keeps the negated
        // number harmless: 0 would signal the caller's own group and -1 would turn into process 1.
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// While another program holds the file, the monitor waits a few seconds,
// then reads it as it is and says so; a save is refused and names the
// file, which stays as it was, and goes through once the file is free.
TEST_F(Config, AnotherProgramsLockHoldsNeitherTheLoadNorTheSaveForEver) {
    struct Case {
        const char* name;
        LockKind kind;
        bool linked;  // a second hard link: saved in place
    };
    const Case cases[] = {
        {"flock, file alone (replaced)", LockKind::Flock, false},
        {"flock, second hard link (saved in place)", LockKind::Flock, true},
        {"record lock, file alone (replaced)", LockKind::Record, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = "[Puerto]\r\nTimeOutACK=700\r\n";
        WriteFile(IniPath(), content);
        // With a second name on the file, a save by replacement would split the two, so this case
        // has to take the way that writes in place. The lock must be respected on both ways.
        if (c.linked) fs::create_hard_link(IniPath(), dir_ / "enlace.ini");
        // The cases share one fixture, so messages from the case before have to go, or the counts
        // of 1 and 2 below would be wrong.
        shown_.clear();
        ForeignLock other(IniPath(), c.kind);
        ASSERT_TRUE(other.Held());

        CargarIniResidente();
        EXPECT_EQ(TimeOutACK, 700) << "read without the lock";
        ASSERT_EQ(shown_.size(), 1U);
        for (const char* part : {"Error al cargar Ini\r", "another program", "read without its lock"}) {
            EXPECT_NE(shown_[0].text.find(part), std::string::npos) << shown_[0].text;
        }
        EXPECT_NE(shown_[0].text.find("\"" + IniPath().string() + "\""), std::string::npos) << shown_[0].text;

        TimeOutACK = 600;
        GuardarIniResidente();
        ASSERT_EQ(shown_.size(), 2U);
        EXPECT_EQ(shown_[1].text.rfind("Error al guardar Ini\r", 0), 0U) << shown_[1].text;
        EXPECT_NE(shown_[1].text.find("another program"), std::string::npos) << shown_[1].text;
        EXPECT_NE(shown_[1].text.find("\"" + IniPath().string() + "\""), std::string::npos) << shown_[1].text;
        EXPECT_EQ(ReadFile(IniPath()), content);
        // The refused save must also clean up: no helper file may stay beside the settings.
        EXPECT_TRUE(StrayFiles(IniPath().parent_path(), {"Monitoreo Sylvar.INI"}).empty());

        // The lock ends with the processes that hold it. The 600 is still in memory, so the next
        // save needs no new load, and the count of messages staying at 2 shows that it went
        // through.
        other.Stop();
        GuardarIniResidente();
        EXPECT_EQ(shown_.size(), 2U);
        EXPECT_EQ(ReadFile(IniPath()).rfind("[Puerto]\r\nTimeOutACK=600\r\n", 0), 0U) << ReadFile(IniPath());
        if (c.linked) {
            EXPECT_EQ(ReadFile(dir_ / "enlace.ini"), ReadFile(IniPath()));
            // The second name has to go so that the next case starts with a file that stands
            // alone.
            fs::remove(dir_ / "enlace.ini");
        }
    }
}

TEST_F(Config, FileTheUserMayNotWriteIsReportedAndLeftAsItIs) {
    const std::string content = "[Puerto]\r\nTimeOutACK=500\r\n";
    WriteFile(IniPath(), content);
    // Filled inside the first lambda, which runs in this process even when the save happens in a
    // child.
    struct stat before {};
    const std::string shown = AsOrdinaryUser(
        [&](uid_t uid, gid_t gid) {
            // The user's own file, read-only, in a folder the user may write.
            for (const fs::path& p : {dir_.path(), dir_ / "Corvane", IniPath().parent_path(), IniPath()}) {
                ASSERT_EQ(::chown(p.c_str(), uid, gid), 0) << p;
            }
            // The execute bits let the other user pass through the temporary folder to reach the
            // file. Without them the load would fail for another reason than the one tested.
            fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
            fs::permissions(IniPath(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            ASSERT_EQ(::stat(IniPath().c_str(), &before), 0);
        },
        [&] { return LoadChangeAndSave(); });
    EXPECT_EQ(shown.rfind("Error al guardar Ini\r", 0), 0U) << shown;
    EXPECT_NE(shown.find(IniPath().string()), std::string::npos) << shown;
    EXPECT_EQ(ReadFile(IniPath()), content);
    struct stat after {};
    ASSERT_EQ(::stat(IniPath().c_str(), &after), 0);
    // The user may write the folder, so a save that renamed a new file over this one would succeed
    // in spite of the read-only mode. The inode number shows that this did not happen.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_TRUE(StrayFiles(IniPath().parent_path(), {"Monitoreo Sylvar.INI"}).empty());
}

// Settings saved by an ordinary user where the file is shared or its folder
// is not the user's. The data folder's parents are root's and open to all.
struct UserSaveCase {
    // A case expects either success or refusal. With `refusedBy` set, the message must name the
    // path it answers and `check` stays null; with it null, the save must be silent and `check`
    // compares the file before and after.
    const char* name;
    // Lays out the data folder and what the settings file is (as root).
    using Layout = std::function<void(const fs::path& ini, const fs::path& dir, uid_t uid, gid_t gid, gid_t users)>;
    Layout layout;
    // Adds the group "users" to the child's groups. Otherwise the child has only its own group.
    bool memberOfUsers;
    // The file that holds the settings after the save (the file itself, or
    // the file a link leads to).
    std::function<fs::path(const fs::path& ini, const fs::path& dir)> holder;
    // Saved: how the holder must look afterwards. Refused: the path that the
    // message must name.
    std::function<void(const struct stat& before, const struct stat& after, uid_t uid, gid_t users)> check;
    std::function<fs::path(const fs::path& ini, const fs::path& dir)> refusedBy;
};

void PrintTo(const UserSaveCase& c, std::ostream* os) { *os << c.name; }

class ConfigAsUser : public Config, public testing::WithParamInterface<UserSaveCase> {};

// The comment line and the section header let the test see that a save changes the 500 to 600 and
// leaves what stands before it as it was.
constexpr char kSharedContent[] = "; shared\r\n[Puerto]\r\nTimeOutACK=500\r\n";

void Own(const fs::path& p, uid_t uid, gid_t gid, fs::perms perms) {
    // lchown changes a link itself, where chown would change the file behind it. Setting
    // permissions follows links, so that step is left out for them.
    ASSERT_EQ(::lchown(p.c_str(), uid, gid), 0) << p;
    if (!fs::is_symlink(p)) fs::permissions(p, perms);
}

fs::path Itself(const fs::path& ini, const fs::path&) { return ini; }
fs::path Shared(const fs::path&, const fs::path& dir) { return dir / "compartido/monitor.ini"; }

// Written in place: the same file, as it was but for its content.
void SameFile(const struct stat& before, const struct stat& after, uid_t = 0, gid_t = 0) {
    // The same inode number means that the content was written into the existing file and no new
    // one was renamed over it. Owner, group and mode follow from that, and so do the other names
    // of the file.
    EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
}

// The settings file is the user's link to root's compartido/monitor.ini.
UserSaveCase::Layout LinkToRootsFile(fs::perms folder, fs::perms file) {
    // The values are captured by copy because the layout is stored in a case and runs long after
    // this function has returned.
    return [folder, file](const fs::path& ini, const fs::path& dir, uid_t uid, gid_t gid, gid_t) {
        Own(ini.parent_path(), uid, gid, fs::perms(0755));
        fs::create_directories(dir / "compartido");
        Own(dir / "compartido", 0, 0, folder);
        WriteFile(dir / "compartido/monitor.ini", kSharedContent);
        Own(dir / "compartido/monitor.ini", 0, 0, file);
        fs::create_symlink(dir / "compartido/monitor.ini", ini);
        // The permissions argument is not used for a link, so an empty one is enough.
        Own(ini, uid, gid, {});
    };
}

// The layout, then files of root's beside the shared file.
UserSaveCase::Layout WithRootsFiles(UserSaveCase::Layout layout, std::vector<std::string> names) {
    return [layout, names](const fs::path& ini, const fs::path& dir, uid_t uid, gid_t gid, gid_t users) {
        // The inner layout goes first, since it creates the folder into which the extra files are
        // written.
        layout(ini, dir, uid, gid, users);
        for (const std::string& name : names) {
            WriteFile(dir / "compartido" / name, "root's");
            Own(dir / "compartido" / name, 0, 0, fs::perms(0644));
        }
    };
}

TEST_P(ConfigAsUser, SavedOrRefusedByName) {
    if (::geteuid() != 0) GTEST_SKIP() << "laying out other users' files needs root";
    const UserSaveCase& c = GetParam();
    const group* users = ::getgrnam("users");
    ASSERT_NE(users, nullptr) << "no group users";
    const gid_t usersGid = users->gr_gid;
    const fs::path dir = dir_.path();
    const fs::path sylvar = IniPath().parent_path();
    const fs::path holder = c.holder(IniPath(), dir);
    struct stat before {};
    // The layout runs as root and the load and save as the user. `before` is taken at the end of
    // the layout, when owners and modes are final.
    const std::string shown = AsOrdinaryUser(
        [&](uid_t uid, gid_t gid) {
            fs::create_directories(sylvar);
            fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
            c.layout(IniPath(), dir, uid, gid, usersGid);
            // When there is no file yet, `before` stays zero. That case expects a refusal, so
            // nothing compares it.
            if (fs::exists(holder)) {
                ASSERT_EQ(::stat(holder.c_str(), &before), 0);
            }
        },
        [&] { return LoadChangeAndSave(); },
        c.memberOfUsers ? std::vector<gid_t>{usersGid} : std::vector<gid_t>{});
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    if (c.refusedBy) {
        const std::string refused = c.refusedBy(IniPath(), dir).string();
        EXPECT_EQ(shown.rfind("Error al guardar Ini\r", 0), 0U) << shown;
        // The quotes on both sides demand the exact path: a message about
        // "monitor.ini.nuevo-65534" does not satisfy a case that expects "monitor.ini".
        EXPECT_NE(shown.find("\"" + refused + "\""), std::string::npos) << shown;
        if (fs::exists(holder)) {
            EXPECT_EQ(ReadFile(holder), kSharedContent);
        }
    } else {
        EXPECT_EQ(shown, "");
        const std::string saved = ReadFile(holder);
        // The text must begin with the laid-out content, changed only in its number. Keys the save
        // adds may follow after it.
        EXPECT_EQ(saved.rfind("; shared\r\n[Puerto]\r\nTimeOutACK=600\r\n", 0), 0U) << saved;
        struct stat after {};
        ASSERT_EQ(::stat(holder.c_str(), &after), 0);
        c.check(before, after, nobody->pw_uid, usersGid);
    }
    EXPECT_TRUE(StrayFiles(sylvar, {"Monitoreo Sylvar.INI"}).empty());
    if (fs::exists(dir / "compartido")) {
        // The files a layout puts beside the shared one are on the list, so only names beyond it
        // count as left behind.
        EXPECT_TRUE(StrayFiles(dir / "compartido", {"monitor.ini", "monitor.ini.nuevo", "monitor.ini.nuevo-0",
                                                        "monitor.ini.nuevo-65534"})
                        .empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Config, ConfigAsUser,
    testing::Values(
        // Root's file, shared with the group users: a member saves it.
        UserSaveCase{"group_file_saved_by_a_member",
                     [](const fs::path& ini, const fs::path&, uid_t, gid_t, gid_t users) {
                         // The folder is open to the group as well, so a member could replace the
                         // file. The case shows that being able to do so is not reason enough.
                         Own(ini.parent_path(), 0, users, fs::perms(0775));
                         WriteFile(ini, kSharedContent);
                         Own(ini, 0, users, fs::perms(0664));
                     },
                     true, Itself,
                     // A new file would be the member's: written in place,
                     // the file stays root's and the group's.
                     SameFile, nullptr},
        // Root's private file shared with the user through its ACL, in a
        // folder open to all: the save leaves it root's, private and shared.
        UserSaveCase{"file_shared_through_its_acl_saved_by_that_user",
                     [](const fs::path& ini, const fs::path&, uid_t uid, gid_t, gid_t) {
                         // Without the sticky bit the user could rename a new file over root's.
                         // That file would be his own and without the access list, hence the save
                         // in place.
                         Own(ini.parent_path(), 0, 0, fs::perms(0777));
                         WriteFile(ini, kSharedContent);
                         Own(ini, 0, 0, fs::perms(0600));
                         // The entry for one user also sets the list's mask, which stat shows in
                         // the group bits of the mode. The comparison works because `before` is
                         // read after this command.
                         const std::string acl =
                             "setfacl -m u:" + std::to_string(uid) + ":rw '" + ini.string() + "'";
                         ASSERT_EQ(std::system(acl.c_str()), 0);
                     },
                     false, Itself, SameFile, nullptr},
        // The user's own writable file in a folder he made read-only.
        UserSaveCase{"own_file_in_read_only_folder",
                     [](const fs::path& ini, const fs::path&, uid_t uid, gid_t gid, gid_t) {
                         WriteFile(ini, kSharedContent);
                         Own(ini, uid, gid, fs::perms(0644));
                         // The owner may write the file but cannot create another beside it, so
                         // neither a replacement nor a helper file in this folder is possible.
                         Own(ini.parent_path(), uid, gid, fs::perms(0555));
                     },
                     false, Itself, SameFile,
                     nullptr},
        // A link to a file every user may write, in root's folder.
        UserSaveCase{"link_to_shared_file_in_root_folder",
                     LinkToRootsFile(fs::perms(0755), fs::perms(0666)),
                     false, Shared, SameFile,
                     nullptr},
        // The same in a folder open to all but sticky, as /tmp is: the
        // user may make a file there but not rename it over root's.
        UserSaveCase{"link_to_shared_file_in_sticky_folder",
                     LinkToRootsFile(fs::perms(01777), fs::perms(0666)),
                     false, Shared, SameFile,
                     nullptr},
        // Root's file under the name of root's journal stays there, out of
        // the user's reach: the user's save needs no such name.
        UserSaveCase{"link_to_shared_file_in_sticky_folder_beside_roots_journal",
                     WithRootsFiles(LinkToRootsFile(fs::perms(01777), fs::perms(0666)), {"monitor.ini.nuevo-0"}),
                     false, Shared, SameFile,
                     nullptr},
        // Root's file under the name of the user's journal: the save says
        // which file is in its way.
        UserSaveCase{"link_to_shared_file_in_sticky_folder_behind_a_journal_name_taken",
                     WithRootsFiles(LinkToRootsFile(fs::perms(01777), fs::perms(0666)), {"monitor.ini.nuevo-65534"}),
                     false, Shared, nullptr,
                     [](const fs::path&, const fs::path& dir) { return dir / "compartido/monitor.ini.nuevo-65534"; }},
        // The user's file under a second name as well: both keep showing it.
        UserSaveCase{"file_with_a_second_hard_link",
                     [](const fs::path& ini, const fs::path& dir, uid_t uid, gid_t gid, gid_t) {
                         Own(ini.parent_path(), uid, gid, fs::perms(0755));
                         WriteFile(ini, kSharedContent);
                         Own(ini, uid, gid, fs::perms(0640));
                         fs::create_directories(dir / "compartido");
                         // The result is read through this second name. Had the save replaced the
                         // first one, this name would still show the old content.
                         fs::create_hard_link(ini, dir / "compartido/monitor.ini");
                     },
                     false, Shared,
                     [](const struct stat& b, const struct stat& a, uid_t, gid_t) {
                         SameFile(b, a);
                         EXPECT_EQ(a.st_nlink, 2U);
                     },
                     nullptr},
        // No file yet, in root's folder: the folder is named.
        UserSaveCase{"new_file_in_root_folder",
                     [](const fs::path& ini, const fs::path&, uid_t, gid_t, gid_t) {
                         // With mode 0755 only root may create files here, and the user is neither
                         // the owner nor able to change that.
                         Own(ini.parent_path(), 0, 0, fs::perms(0755));
                     },
                     false, Itself, nullptr,
                     [](const fs::path& ini, const fs::path&) { return fs::path(ini.parent_path().string() + "/"); }},
        // A link to root's read-only file: that file is named, not the link.
        UserSaveCase{"link_to_read_only_file",
                     LinkToRootsFile(fs::perms(0755), fs::perms(0644)),
                     false, Shared, nullptr, Shared}),
    [](const auto& info) { return std::string(info.param.name); });

struct LinkCase {
    const char* name;
    // Makes the settings file a link (or a chain) to `target`.
    std::function<void(const fs::path& ini, const fs::path& target)> link;
    // When false, the link leads to nothing: the load must take that as a missing file and the
    // save must create the target, not replace the link.
    bool targetExists;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class ConfigLinked : public Config, public testing::WithParamInterface<LinkCase> {};

// A settings file shared through a symbolic link: the save goes to the file
// the link leads to, the link stays, and the target keeps its mode.
TEST_P(ConfigLinked, SaveReplacesTheTargetAndKeepsTheLink) {
    const LinkCase& c = GetParam();
    const fs::path shared = dir_ / "compartido";
    const fs::path target = shared / "monitor.ini";
    fs::create_directories(IniPath().parent_path());
    fs::create_directories(shared);
    if (c.targetExists) {
        WriteFile(target, "; shared settings\r\n[Puerto]\r\nTimeOutACK=500\r\n");
        // 0640 differs from the 0644 expected of a newly created target, so the check at the end
        // can tell a kept mode from a fresh one.
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    c.link(IniPath(), target);
    const fs::path linkText = fs::read_symlink(IniPath());
    // The listing taken before the save is compared with one taken after it, which shows any
    // helper file left beside the link.
    const std::vector<std::string> iniFolder = StrayFiles(IniPath().parent_path(), {});

    CargarIniResidente();
    TimeOutACK = 600;
    GuardarIniResidente();
    // The streamed part is evaluated only when the check fails, that is when there is at least one
    // message, so front() is not called on an empty list.
    EXPECT_TRUE(shown_.empty()) << shown_.front().text;

    EXPECT_TRUE(fs::is_symlink(IniPath()));
    // The text of the link is compared as well as its type: a link made anew with a resolved path
    // would still be a link but would no longer read "../../compartido/monitor.ini".
    EXPECT_EQ(fs::read_symlink(IniPath()), linkText);
    const std::string saved = ReadFile(target);
    EXPECT_NE(saved.find("\r\nTimeOutACK=600\r\n"), std::string::npos) << saved;
    if (c.targetExists) {
        EXPECT_EQ(saved.rfind("; shared settings\r\n[Puerto]\r\n", 0), 0U) << saved;
        EXPECT_EQ(fs::status(target).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    } else {
        EXPECT_EQ(fs::status(target).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
    EXPECT_EQ(StrayFiles(IniPath().parent_path(), {}), iniFolder);
    EXPECT_TRUE(StrayFiles(shared, {"monitor.ini", "enlace.ini"}).empty());

    CargarIniResidente();
    EXPECT_EQ(TimeOutACK, 600);
}

INSTANTIATE_TEST_SUITE_P(
    Config, ConfigLinked,
    testing::Values(
        LinkCase{"absolute", [](const fs::path& ini, const fs::path& t) { fs::create_symlink(t, ini); }, true},
        LinkCase{"relative",
                 [](const fs::path& ini, const fs::path&) {
                     // A relative link is resolved from the folder that holds it. From
                     // Corvane/SYLVAR two steps up is the temporary folder, so this reaches the
                     // same target as the absolute case.
                     fs::create_symlink("../../compartido/monitor.ini", ini);
                 },
                 true},
        LinkCase{"chain_of_two",
                 [](const fs::path& ini, const fs::path& t) {
                     // The settings file leads to enlace.ini by a relative path and that one to
                     // the target by an absolute one. A save that followed only the first step
                     // would replace the middle link.
                     fs::create_symlink(t, t.parent_path() / "enlace.ini");
                     fs::create_symlink("../../compartido/enlace.ini", ini);
                 },
                 true},
        LinkCase{"target_missing", [](const fs::path& ini, const fs::path& t) { fs::create_symlink(t, ini); },
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
