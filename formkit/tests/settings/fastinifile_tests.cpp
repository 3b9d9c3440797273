/*
 * Drives TFastIniFile on real files in a folder per test and judges it by what it reads back, by
 * Modified() and by the exact bytes on disk. The usual path is WriteFile, then an object whose
 * first access loads the text, then changes in memory, then UpdateFile and a comparison; a second
 * object often reloads to show that the file, not memory, holds the result. Table rows cover the
 * line rules, while single tests cover failed saves, links, locks and other processes. Forked
 * children report through exit codes and pipes, and the order of those signals is what makes the
 * lock tests repeatable.
 */
#include "FastIniFile.h"

#include "MountNamespace.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <array>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;
using kit_test::ReadFile;
using kit_test::TempDir;
using kit_test::WriteFile;

namespace {

using Op = std::function<void(TFastIniFile&)>;

// A table row's name as a test name: letters and digits, the rest "_".
const auto CaseName = [](const auto& info) {
    // GoogleTest takes only letters, digits and underscores here and stops on duplicates, so two
    // rows of one table must not differ in punctuation alone: "a b" and "a-b" both become "a_b".
    // The cast is needed because isalnum is undefined for negative char values.
    std::string n = info.param.name;
    for (char& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return n;
};

// The op runs on a loaded or still unread object, and modified is the flag expected after it but
// before the save. Input and output both pass through WithCrlf, so a row that expects no change
// can repeat its input text.
struct RewriteCase {
    const char* name;
    std::string input;
    Op op;
    std::string output;  // the file after UpdateFile
    bool modified;
};

// The last line gets a line end too: {"[S]", "A=2"} gives "[S]\r\nA=2\r\n", and an empty string in
// the list stands for an empty line. A text without a final line end cannot be built with this.
std::string Crlf(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;
}

// The lambda copies the three pointers, not the characters, so the strings must live until the op
// has run. String literals do.
Op Write(const char* s, const char* k, const char* v) {
    return [=](TFastIniFile& ini) { ini.WriteString(s, k, v); };
}

// A file with one header and `others` key lines that repeat key "A" at both ends.
std::string LongSection(int others) {
    // The count includes both A lines: for 300 the loop makes K1 to K298, and A=first and A=last
    // bring it to 300. Which of the two A values a read returns shows whether the index was used.
    std::string s = "[S]\nA=first\n";
    for (int i = 1; i < others - 1; ++i) s += "K" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    return s + "A=last\n";
}

// Rows are built at registration and run later, one test each, so an op must not capture anything
// local to this function.
std::vector<RewriteCase> RewriteCases() {
    // A comment keeps its column where the new value leaves room: in "A=12 ;c" the semicolon is at
    // offset 5, so writing 7 gives "A=7" and two blanks. With 12345 the value runs past that
    // column and one blank is left. A value that holds both a semicolon and double quotes gets
    // single quotes when its own double quotes already hide the semicolon.
    return {
        {"no final line end", "[S]\nA=1", Write("S", "A", "2"), Crlf({"[S]", "A=2"}), true},
        {"mixed line ends", "[S]\r\nA=1\rB=2\n\n;c\r\n", Write("S", "B", "3"),
         "[S]\r\nA=1\rB=3\n\n;c\r\n", true},
        {"LF then CR are two line ends", "[S]\nA=1\n\rB=2", Write("S", "B", "3"),
         "[S]\nA=1\n\rB=3\n", true},
        {"headers with blanks are not headers", "[S]\n [S]\n[S] \nK=1\n", Write("S", "K", "2"),
         Crlf({"[S]", " [S]", "[S] ", "K=2"}), true},
        {"blanks around name and value stay until the line is written",
         "[S]\n  key  =  val  \n  k2 = v2 \n", Write("S", "k2", "w"), Crlf({"[S]", "  key  =  val  ", "k2=w"}),
         true},
        {"comment keeps its column", "[S]\nA=12 ;c\n", Write("S", "A", "7"), Crlf({"[S]", "A=7  ;c"}), true},
        {"comment after a longer value", "[S]\nA=12 ;c\n", Write("S", "A", "12345"),
         Crlf({"[S]", "A=12345 ;c"}), true},
        {"same value with comment is no change", "[S]\nA=12 ;c\n", Write("S", "A", "12"),
         "[S]\nA=12 ;c\n", false},
        {"same value is no change", "[S]\nA=x\n", Write("s", "a", "x"), "[S]\nA=x\n", false},
        {"quoted form that reads as the value is kept", "[S]\nA=\"x\" ;c\nB='y'\n",
         [](TFastIniFile& ini) {
             // The comparison is with what the line reads as, not with its raw text, so neither
             // write touches the quotes and the file stays as it was.
             ini.WriteString("S", "A", "x");
             ini.WriteString("S", "B", "y");
         },
         "[S]\nA=\"x\" ;c\nB='y'\n", false},
        {"letter case of a value counts", "[S]\nA=x\n", Write("S", "A", "X"), Crlf({"[S]", "A=X"}), true},
        {"value with semicolon is quoted", "[S]\n", Write("S", "A", "a;b"), Crlf({"[S]", "A=\"a;b\""}), true},
        {"value with edge blanks is quoted", "[S]\n", Write("S", "A", " x "), Crlf({"[S]", "A=\" x \""}), true},
        {"value in double quotes is quoted again", "[S]\n", Write("S", "A", "\"q\""),
         Crlf({"[S]", "A=\"\"q\"\""}), true},
        {"value with a semicolon and a quote takes single quotes", "[S]\n", Write("S", "A", "\"a;\""),
         Crlf({"[S]", "A='\"a;\"'"}), true},
        {"quoted value keeps a comment", "[S]\nA=1 ;c\n", Write("S", "A", "a;b"),
         Crlf({"[S]", "A=\"a;b\" ;c"}), true},
        {"second of two equal headers is addressed", "[S]\nA=1\n[s]\nA=2\n", Write("S", "B", "3"),
         Crlf({"[S]", "A=1", "[s]", "A=2", "B=3"}), true},
        {"new section after a last line", "[S]\nA=1", Write("T", "B", "2"),
         Crlf({"[S]", "A=1", "", "[T]", "B=2"}), true},
        {"new section after an empty last line", "[S]\nA=1\n\n", Write("T", "B", "2"),
         Crlf({"[S]", "A=1", "", "[T]", "B=2"}), true},
        {"new section in an empty file", "", Write("T", "B", "2"), Crlf({"[T]", "B=2"}), true},
        {"new key before closing comments", "[S]\nA=1\n;c\n\n[T]\n", Write("S", "B", "x"),
         Crlf({"[S]", "A=1", "B=x", ";c", "", "[T]"}), true},
        {"new key in a section without keys", "[S]\n;c\n[T]\nB=1\n",
         [](TFastIniFile& ini) {
             // [S] has no key to follow, so the new line goes directly under the header, before
             // ";c". [T] already has B, so C goes after it.
             ini.WriteString("S", "A", "1");
             ini.WriteString("T", "C", "2");
         },
         Crlf({"[S]", "A=1", ";c", "[T]", "B=1", "C=2"}), true},
        {"erase takes the empty lines after the content", "[A]\nk=1\n\n\n[B]\nk=2\n",
         [](TFastIniFile& ini) { ini.EraseSection("a"); }, Crlf({"[B]", "k=2"}), true},
        {"erase keeps a comment block with one empty line", "[A]\nk=1\n;c\n\n[B]\n",
         [](TFastIniFile& ini) { ini.EraseSection("A"); }, Crlf({";c", "", "[B]"}), true},
        {"erase takes a comment block with two empty lines", "[A]\nk=1\n;c\n\n\n[B]\n",
         [](TFastIniFile& ini) { ini.EraseSection("A"); }, Crlf({"[B]"}), true},
        {"erase of a missing section still marks a change", "[B]\nk=1",
         [](TFastIniFile& ini) { ini.EraseSection("Z"); }, Crlf({"[B]", "k=1"}), true},
        {"erase then write keeps later sections addressable", "[A]\nk=1\n[B]\nk=2\n[C]\nk=3\n",
         [](TFastIniFile& ini) {
             // Stored section positions must follow each change: [C] starts as the fifth line,
             // becomes the third once [B] and its key go, and the fourth after j is added to [A].
             // A stale position would put k=4 in the wrong place.
             ini.EraseSection("B");
             ini.WriteString("A", "j", "0");
             ini.WriteString("C", "k", "4");
         },
         Crlf({"[A]", "k=1", "j=0", "[C]", "k=4"}), true},
        {"erase the second of two equal sections uncovers the first", "[A]\nk=1\n[A]\nk=2\n",
         [](TFastIniFile& ini) {
             // Of two equal headers the later one is addressed, so this takes k=2 away. The write
             // after it must then find the first [A] and change its k=1.
             ini.EraseSection("A");
             ini.WriteString("A", "k", "9");
         },
         Crlf({"[A]", "k=9"}), true},
        {"delete key", "[S]\nA=1\nB=2\n[T]\nA=3\n",
         [](TFastIniFile& ini) {
             // The name matches without regard to case, but only inside [S]: the A of [T] stays,
             // and the next write shows it can still be found after the lines moved up.
             ini.DeleteKey("S", "a");
             ini.WriteString("T", "A", "4");
         },
         Crlf({"[S]", "B=2", "[T]", "A=4"}), true},
        {"delete missing key", "[S]\nA=1\n", [](TFastIniFile& ini) { ini.DeleteKey("S", "Z"); },
         "[S]\nA=1\n", false},
        {"empty name and value erase the section", "[A]\nk=1\n[B]\n", Write("A", "", ""),
         Crlf({"[B]"}), true},
        {"empty name with a value does nothing", "[A]\nk=1\n", Write("A", "", "v"), "[A]\nk=1\n", false},
        {"indexed file: a new key lands after the last key", LongSection(300),
         [](TFastIniFile& ini) {
             // With 300 key lines under one header the index answers, and it gives the last
             // duplicate. The steps below add, delete and erase while that index exists, so each
             // has to keep it in step with the lines.
             EXPECT_EQ(ini.ReadString("S", "A", ""), "last");
             ini.WriteString("S", "Z", "z");
             EXPECT_EQ(ini.ReadString("S", "Z", ""), "z");
             EXPECT_EQ(ini.ReadString("S", "K5", ""), "5");
             ini.DeleteKey("S", "K5");
             // K6 stood right after the deleted line, so it is the first to read wrongly if index
             // positions were not moved down by one.
             EXPECT_EQ(ini.ReadString("S", "K6", ""), "6");
             EXPECT_EQ(ini.ReadString("S", "K5", "gone"), "gone");
             // The only section goes with all its lines, which leaves a file of zero bytes rather
             // than an empty line.
             ini.EraseSection("S");
         },
         "", true},
    };
}

// GoogleTest finds this overload by argument lookup and prints the row's name in a failure instead
// of a dump of its bytes.
void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }

class Rewrite : public testing::TestWithParam<RewriteCase> {};

// A table text written with LF alone stands for the file with CR LF line
// ends (a save gives new lines the file's own); one with a CR is as it is.
std::string WithCrlf(const std::string& text) {
    // A single CR anywhere leaves the whole text alone, which is how the rows with mixed line ends
    // reach the engine unaltered. Texts made by Crlf pass through here unchanged for the same
    // reason.
    if (text.find('\r') != std::string::npos) return text;
    std::string s;
    // No line end is added at the close: "[S]\nA=1" becomes "[S]\r\nA=1", so the row about a
    // missing final line end still tests that.
    for (const char ch : text) s += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return s;
}

TEST_P(Rewrite, ExactBytesAndModifiedFlag) {
    const RewriteCase& c = GetParam();
    TempDir dir;
    const fs::path file = dir / "t.ini";
    WriteFile(file, WithCrlf(c.input));
    TFastIniFile ini(file.string());
    c.op(ini);
    // The flag has to be read before the save, because a save that succeeds clears it.
    EXPECT_EQ(ini.Modified(), c.modified);
    ini.UpdateFile();
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(ReadFile(file), WithCrlf(c.output));
}

INSTANTIATE_TEST_SUITE_P(Ini, Rewrite, testing::ValuesIn(RewriteCases()),
                         CaseName);

// Unlike the rewrite rows, the input goes to disk as written here, so these rows read files with
// plain LF line ends.
struct ReadCase {
    const char* name;
    std::string input;
    const char* section;
    const char* key;
    std::string expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class Read : public testing::TestWithParam<ReadCase> {};

TEST_P(Read, Value) {
    const ReadCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "t.ini", c.input);
    TFastIniFile ini((dir / "t.ini").string());
    // The default is a text that none of the inputs holds, so an empty value ("A=" gives "") can
    // be told apart from a key that was not found.
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected);
    // A read, even one that builds the index or falls back to the default, must not make a later
    // UpdateFile write.
    EXPECT_FALSE(ini.Modified());
}

// Only double quotes hide a semicolon: "a;b" in double quotes reads whole, while 'a;b' is cut at
// the semicolon and reads as 'a with its lone quote kept. Empty section or key names find nothing,
// even where the file has a "[]" header or a "=v" line. Case folding covers accented letters but
// does not drop the accent, so Área is not Area.
INSTANTIATE_TEST_SUITE_P(
    Ini, Read,
    testing::Values(
        ReadCase{"blanks", "[S]\n  key  =  val  \n", "S", "key", "val"},
        ReadCase{"comment", "[S]\nA=12 ;c\n", "S", "A", "12"},
        ReadCase{"semicolon in double quotes", "[S]\nA=\"a;b\"\n", "S", "A", "a;b"},
        ReadCase{"single quotes", "[S]\nA='x'\n", "S", "A", "x"},
        ReadCase{"lone double quote", "[S]\nA=\"x\n", "S", "A", "\"x"},
        ReadCase{"quotes then comment", "[S]\nA=\"x\" ; note\n", "S", "A", "x"},
        ReadCase{"single quotes do not hide a comment", "[S]\nA='a;b'\n", "S", "A", "'a"},
        ReadCase{"empty value", "[S]\nA=\n", "S", "A", ""},
        ReadCase{"missing key", "[S]\nA=1\n", "S", "B", "<default>"},
        ReadCase{"missing section", "[S]\nA=1\n", "T", "A", "<default>"},
        ReadCase{"key of the next section is not ours", "[S]\n[T]\nA=1\n", "S", "A", "<default>"},
        ReadCase{"empty key name", "[S]\n=v\n", "S", "", "<default>"},
        ReadCase{"empty section name", "[]\nA=1\n", "", "A", "<default>"},
        ReadCase{"second equal header wins", "[S]\nA=1\n[s]\nA=2\n", "S", "A", "2"},
        ReadCase{"first equal key wins without index", "[S]\nA=1\nA=2\n", "S", "A", "1"},
        ReadCase{"last equal key wins with index", LongSection(300), "S", "A", "last"},
        ReadCase{"accented section and key", "[Configuración]\nÁrea=1\n", "CONFIGURACIÓN", "área", "1"},
        ReadCase{"extended Latin pairs", "[S]\nœuvre=2\nšÿž=3\n", "s", "ŒUVRE", "2"},
        ReadCase{"extended Latin pairs upper", "[S]\nšÿž=3\n", "S", "ŠŸŽ", "3"},
        ReadCase{"an accent is not its base letter", "[S]\nÁrea=1\n", "S", "Area", "<default>"},
        ReadCase{"ASCII case", "[seccion]\nClave=v\n", "SECCION", "cLAVE", "v"}),
    CaseName);

// For one header the index starts at 250 key lines: 249 still answer with the first duplicate and
// 250 with the last. The two reads of A on either side of that limit pin it down.
TEST(Ini, IndexThresholdCountsOtherLinesPerHeader) {
    // 1 header and 300 other lines: indexed, so the last duplicate answers.
    // 2 headers and 400 other lines (200 each): not indexed.
    TempDir dir;
    std::string two = "[S]\nA=first\n";
    // The 198 fillers and the two A lines give [S] 200 lines. With 200 more under [T] the file
    // holds 400, well past 250, so a count that ignored the number of headers would make the read
    // below return "last".
    for (int i = 0; i < 198; ++i) two += "K=1\n";
    two += "A=last\n[T]\n";
    for (int i = 0; i < 200; ++i) two += "x=1\n";
    WriteFile(dir / "two.ini", two);
    TFastIniFile notIndexed((dir / "two.ini").string());
    EXPECT_EQ(notIndexed.ReadString("S", "A", ""), "first");

    // 249 keys, one comment and 200 empty lines make 450 lines after the header. If the last two
    // kinds counted, the limit would be passed and the answer would change to "last".
    std::string oneWithComments = LongSection(249) + std::string(";c\n") + std::string(200, '\n');
    WriteFile(dir / "c.ini", oneWithComments);
    TFastIniFile comments((dir / "c.ini").string());
    EXPECT_EQ(comments.ReadString("S", "A", ""), "first") << "comments and empty lines do not count";

    WriteFile(dir / "one.ini", LongSection(250));
    TFastIniFile indexed((dir / "one.ini").string());
    EXPECT_EQ(indexed.ReadString("S", "A", ""), "last");
    // DeleteKey never uses the index: it removes the first of the two.
    indexed.DeleteKey("S", "A");
    // The first A is gone, so the remaining line answers with or without the index. The second
    // delete takes that one as well, and an index entry left behind would show up as a value other
    // than "none".
    EXPECT_EQ(indexed.ReadString("S", "A", ""), "last");
    indexed.DeleteKey("S", "A");
    EXPECT_EQ(indexed.ReadString("S", "A", "none"), "none");
}

// Each list call replaces what the vector held: "stale" must vanish at the first call, and the
// lookup of a missing section at the end must empty a list that still has two entries.
TEST(Ini, SectionListsKeepFileOrder) {
    TempDir dir;
    // The line "text" has no equals sign and so appears in neither the key list nor the value
    // list. The k2 line has blanks, quotes and a comment, which are removed on the way into the
    // lists.
    WriteFile(dir / "t.ini", "[A]\nk1=1\ntext\n k2 = \"v;x\" ;c\n[B]\n[a]\nk3=3\n");
    TFastIniFile ini((dir / "t.ini").string());
    std::vector<std::string> list{"stale"};
    ini.ReadSections(list);
    // Headers keep their spelling and duplicates are not merged, although a lookup treats "A" and
    // "a" as the same name.
    EXPECT_EQ(list, (std::vector<std::string>{"A", "B", "a"}));
    ini.ReadSection("A", list);  // the later [a]
    EXPECT_EQ(list, (std::vector<std::string>{"k3"}));
    // With the later section gone the same lookup reaches the first [A], so the list changes from
    // k3 to k1 and k2.
    ini.EraseSection("a");
    ini.ReadSection("A", list);
    EXPECT_EQ(list, (std::vector<std::string>{"k1", "k2"}));
    ini.ReadSectionValues("A", list);
    EXPECT_EQ(list, (std::vector<std::string>{"k1=1", "k2=v;x"}));
    ini.ReadSection("missing", list);
    EXPECT_TRUE(list.empty());
}

// Two places are tried for each value: a new key of its own, and key C, whose line carries a
// comment that the written value must not run into.
TEST(Ini, WrittenValuesReadBackAfterReload) {
    const std::vector<std::string> values = {
        "plain", "a;b", " lead", "trail ", "\"q\"", "'s'", "a\"b", "\"", "x;\"y", "Ação ü", ""};
    TempDir dir;
    const std::string file = (dir / "t.ini").string();
    WriteFile(file, "[S]\nC=old ;note\n");
    {
        TFastIniFile ini(file);
        for (std::size_t i = 0; i < values.size(); ++i) {
            ini.WriteString("S", "K" + std::to_string(i), values[i]);
            // This answer comes from memory, before any save; the loop on the second object
            // repeats the check from disk.
            EXPECT_EQ(ini.ReadString("S", "K" + std::to_string(i), "?"), values[i]) << values[i];
        }
        // C takes all the values in turn, so each write also replaces the quoting left by the one
        // before. The last value is empty, which is why C reads as "" after the reload.
        for (const auto& v : values) {
            ini.WriteString("S", "C", v);
            EXPECT_EQ(ini.ReadString("S", "C", "?"), v);
        }
        ini.UpdateFile();
    }
    TFastIniFile again(file);
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(again.ReadString("S", "K" + std::to_string(i), "?"), values[i]) << values[i];
    }
    EXPECT_EQ(again.ReadString("S", "C", "?"), "");
    // Writing the same values again changes nothing.
    for (std::size_t i = 0; i < values.size(); ++i) {
        again.WriteString("S", "K" + std::to_string(i), values[i]);
    }
    EXPECT_FALSE(again.Modified());
}

// Refusal comes before any change to the lines, so one bad write cannot spoil pending good ones.
// In a;b"c;d" double quotes around the whole would hide the first semicolon but expose the second,
// and single quotes hide neither from the comment search in its first part, so no form reads back
// as the value.
TEST(Ini, ValuesThatWouldBreakTheFileAreRefused) {
    TempDir dir;
    const std::string file = (dir / "t.ini").string();
    WriteFile(file, "[S]\nA=1\n");
    TFastIniFile ini(file);
    // The list has a line break in each form, a NUL and a byte pair that is not UTF-8. The NUL
    // text needs its length given, since a string built from the pointer alone would end after
    // "a".
    for (const std::string& bad : {std::string("x\r\n[Evil]"), std::string("a\nb"), std::string("a\rb"),
                                  std::string("a\0b", 3), std::string("\xC3(")}) {
        // The same text is tried as value, key and section, because each of the three ends up in a
        // line of the file.
        EXPECT_THROW(ini.WriteString("S", "A", bad), std::invalid_argument);
        EXPECT_THROW(ini.WriteString("S", bad, "1"), std::invalid_argument);
        EXPECT_THROW(ini.WriteString(bad, "A", "1"), std::invalid_argument);
    }
    // A value no quoting can protect: a ";" outside quotes in every form.
    EXPECT_THROW(ini.WriteString("S", "A", "a;b\"c;d\""), std::invalid_argument);
    // Names a reload reads as another name, a comment or a header, and a key
    // without a section: each would add a line at every save.
    for (const char* name : {"a=b", "=a", " a", "a ", "a\t", ";a", "[a"}) {
        // The value ends in "]" for the sake of the last name: "[a" and "1]" would form the line
        // "[a=1]", which a reload takes for a header.
        EXPECT_THROW(ini.WriteString("S", name, "1]"), std::invalid_argument) << name;
    }
    EXPECT_THROW(ini.WriteString("", "A", "1"), std::invalid_argument);
    EXPECT_FALSE(ini.Modified());
    // With nothing marked as changed this save has nothing to write, so the LF line ends are still
    // there as well.
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(file), "[S]\nA=1\n");
}

TEST(Ini, EmptySectionAndNameSaveTheFile) {
    TempDir dir;
    const std::string file = (dir / "t.ini").string();
    TFastIniFile ini(file);
    ini.WriteString("S", "A", "1");
    // All three arguments empty act as a save command: the pending A=1 reaches the disk here
    // although UpdateFile is not called.
    ini.WriteString("", "", "");
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(ReadFile(file), Crlf({"[S]", "A=1"}));
}

// The text is put after "A=" in a file, so it goes through the trimming and comment removal of a
// normal read before it is turned into a number.
struct IntCase {
    const char* text;
    std::int32_t expected;
};

TEST(IniTyped, Integers) {
    // Hexadecimal is taken as a 32-bit pattern, so 0xFFFFFFFF gives -1 and a ninth digit gives the
    // default. Decimal does not wrap: 2147483648 is one above the largest value and gives the
    // default too. Text after the digits spoils the number unless it is a comment.
    const IntCase cases[] = {{"12", 12},          {"-5", -5},        {"+7", 7},
                             {"0x3E8", 1000},     {"0X10", 16},      {"0xFFFFFFFF", -1},
                             {"0x", 99},          {"0x1G", 99},      {"0x100000000", 99},
                             {"abc", 99},         {"12a", 99},       {"", 99},
                             {"2147483647", 2147483647},             {"2147483648", 99},
                             {"-2147483648", INT32_MIN},             {"12 ;comment", 12},
                             {"1.5", 99},         {"$10", 99}};
    TempDir dir;
    for (const auto& c : cases) {
        WriteFile(dir / "t.ini", std::string("[S]\nA=") + c.text + "\n");
        // A new object per row is needed, since an object keeps the text it has loaded and would
        // not see the file written for the next row.
        TFastIniFile ini((dir / "t.ini").string());
        // None of the valid rows yields 99, so that result can only be the default.
        EXPECT_EQ(ini.ReadInteger("S", "A", 99), c.expected) << c.text;
    }
}

// A value that is not an integer, such as "yes", gives back the default whichever it is, so C is
// read with both defaults. Any nonzero number counts as true.
TEST(IniTyped, BooleansAreIntegers) {
    TempDir dir;
    WriteFile(dir / "t.ini", "[S]\nA=7\nB=0\nC=yes\n");
    TFastIniFile ini((dir / "t.ini").string());
    EXPECT_TRUE(ini.ReadBool("S", "A", false));
    EXPECT_FALSE(ini.ReadBool("S", "B", true));
    EXPECT_TRUE(ini.ReadBool("S", "C", true));
    EXPECT_FALSE(ini.ReadBool("S", "C", false));
    EXPECT_FALSE(ini.ReadBool("S", "missing", false));
    // The stored form is always rewritten to 1 or 0: A held 7, which already read as true, and
    // still becomes "1".
    ini.WriteBool("S", "A", true);
    EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
    ini.WriteBool("S", "A", false);
    EXPECT_EQ(ini.ReadString("S", "A", ""), "0");
}

TEST(IniTyped, RealsRead) {
    struct Case {
        const char* text;
        double expected;
    };
    // One decimal mark is allowed, a point or a comma, so "1,5,0" and "1,000.5" fall back to the
    // default instead of being read as grouped thousands. Names such as nan and inf and
    // hexadecimal reals, which strtod would accept, are refused, as is 1e999, which does not fit a
    // double.
    const Case cases[] = {{"0.02", 0.02},   {"0,02", 0.02},  {"60", 60},       {"-1.5E3", -1500},
                          {"1e-6", 1e-6},   {".5", 0.5},     {"5.", 5},        {" 2.5 ", 2.5},
                          {"nan", -7},      {"NaN", -7},     {"inf", -7},      {"-Infinity", -7},
                          {"0x1p3", -7},    {"1e999", -7},   {"1.2.3", -7},    {"1,5,0", -7},
                          {"", -7},         {"e5", -7},      {"1e", -7},       {"1,000.5", -7},
                          {"abc", -7}};
    TempDir dir;
    for (const auto& c : cases) {
        WriteFile(dir / "t.ini", std::string("[S]\nA=") + c.text + "\n");
        TFastIniFile ini((dir / "t.ini").string());
        EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "A", -7), c.expected) << c.text;
    }
}

TEST(IniTyped, RealsWrittenWithAPointAndFifteenDigits) {
    struct Case {
        double value;
        const char* text;
    };
    // Rounding to fifteen digits turns 0.1 + 0.2 (0.30000000000000004) into 0.3. A sixteen-digit
    // whole number no longer fits, so it is rounded and takes an exponent: 1234567890123456
    // becomes 1.23456789012346E15. On the small side 1e-5 is still written out and 1e-6 is not.
    const Case cases[] = {{60.0, "60"},
                          {0.02, "0.02"},
                          {1.0, "1"},
                          {-2.5, "-2.5"},
                          {0.1 + 0.2, "0.3"},
                          {1e-5, "0.00001"},
                          {1e-6, "1E-6"},
                          {123456789012345.0, "123456789012345"},
                          {1234567890123456.0, "1.23456789012346E15"},
                          {1e20, "1E20"},
                          {-3.25e-7, "-3.25E-7"},
                          {0.0, "0"}};
    for (const auto& c : cases) {
        EXPECT_EQ(IniFloatToText(c.value), c.text) << c.value;
        double back = 0;
        ASSERT_TRUE(IniTextToFloat(IniFloatToText(c.value), back)) << c.text;
        // Fifteen digits can be off by up to 5 parts in 10 to the 15th, which this relative
        // tolerance covers. For the value zero the tolerance is zero as well, so it must come back
        // exactly.
        EXPECT_NEAR(back, c.value, std::abs(c.value) * 1e-14) << c.text;
    }
    // A read would turn the text of either value into the default, so writing refuses them instead
    // of losing the setting without notice.
    EXPECT_THROW(IniFloatToText(std::nan("")), std::invalid_argument);
    EXPECT_THROW(IniFloatToText(HUGE_VAL), std::invalid_argument);
}

// The first differing entry decides when the lengths are equal, and letter case counts: "B" sorts
// before "b" by its code. A list that is the start of the other is the lesser one.
TEST(Ini, CompareLists) {
    using L = std::vector<std::string>;
    EXPECT_EQ(TFastIniFile::CompareLists(L{"a", "b"}, L{"a"}), 1);
    EXPECT_EQ(TFastIniFile::CompareLists(L{"a"}, L{"a", "b"}), -1);
    EXPECT_EQ(TFastIniFile::CompareLists(L{"a", "b"}, L{"a", "c"}), -1);
    EXPECT_EQ(TFastIniFile::CompareLists(L{"a", "B"}, L{"a", "b"}), -1);
    EXPECT_EQ(TFastIniFile::CompareLists(L{"a", "b"}, L{"a", "b"}), 0);
}

// --- files ----------------------------------------------------------------

std::size_t FilesIn(const fs::path& dir) {
    // Counts all entries directly in the folder, hidden files, links and subfolders included, so a
    // temporary file left behind shows up whatever it is called.
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

TEST(IniFile, MissingFileReadsEmptyAndIsCreatedOnSave) {
    TempDir dir;
    const std::string file = (dir / "new.ini").string();
    TFastIniFile ini(file);
    EXPECT_EQ(ini.ReadString("S", "A", "d"), "d");
    EXPECT_FALSE(fs::exists(file));
    // A missing file has no text to differ from, so only the change flag can keep this call from
    // creating an empty file.
    ini.UpdateFile();
    EXPECT_FALSE(fs::exists(file)) << "nothing changed, nothing written";
    ini.WriteInteger("S", "A", 5);
    ini.UpdateFile();
    // With no existing line ends to follow, a new file gets CR LF.
    EXPECT_EQ(ReadFile(file), Crlf({"[S]", "A=5"}));
    EXPECT_EQ(FilesIn(dir.path()), 1U) << "no temporary file is left";
}

TEST(IniFile, WrittenOnlyWhenAValueChanged) {
    TempDir dir;
    const fs::path file = dir / "t.ini";
    WriteFile(file, "[S]\r\nA=1\r\n");
    // A day in the past leaves no doubt: a rewrite, even one with the same bytes in the same clock
    // tick as the test's own write, would move the time.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(file, old);
    {
        TFastIniFile ini(file.string());
        ini.WriteInteger("S", "A", 1);
        // The names differ in case from the file's, yet this is the same key with the same value
        // and must not count as a change.
        ini.WriteString("s", "a", "1");
        ini.UpdateFile();
    }
    EXPECT_EQ(fs::last_write_time(file), old);
    {
        TFastIniFile ini(file.string());
        ini.WriteInteger("S", "A", 2);
        ini.UpdateFile();
    }
    EXPECT_NE(fs::last_write_time(file), old);
    EXPECT_EQ(ReadFile(file), Crlf({"[S]", "A=2"}));
}

// The inner scope destroys the object with a change pending, which shows that the destructor drops
// it rather than saving.
TEST(IniFile, ChangesAreNotWrittenWithoutUpdateFile) {
    TempDir dir;
    const fs::path file = dir / "t.ini";
    WriteFile(file, "[S]\nA=1\n");
    {
        TFastIniFile ini(file.string());
        ini.WriteInteger("S", "A", 2);
    }
    EXPECT_EQ(ReadFile(file), "[S]\nA=1\n");
}

TEST(IniFile, ClearReadsTheFileAgain) {
    TempDir dir;
    const fs::path file = dir / "t.ini";
    WriteFile(file, "[S]\nA=1\n");
    TFastIniFile ini(file.string());
    EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
    ini.WriteString("S", "A", "2");
    // The file changes behind the object's back. The object goes on answering from its own lines
    // until Clear drops them together with the pending change, and the read after that loads the
    // 3.
    WriteFile(file, "[S]\nA=3\n");
    EXPECT_EQ(ini.ReadString("S", "A", ""), "2");
    ini.Clear();
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(ini.ReadString("S", "A", ""), "3");
}

TEST(IniFile, FolderWhereTheFileShouldBe) {
    TempDir dir;
    const fs::path file = dir / "t.ini";
    fs::create_directory(file);
    TFastIniFile ini(file.string());
    // A path that exists but cannot be read as a file is an error, not a missing file: taken as
    // empty, it would let a later save go ahead.
    EXPECT_THROW(ini.ReadString("S", "A", ""), EIniFileError);
    EXPECT_THROW(ini.WriteString("S", "A", "1"), EIniFileError);
    // The refused write left nothing pending, so this call returns without an error and without
    // touching the folder.
    ini.UpdateFile();
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(FilesIn(dir.path()), 1U);
}

TEST(IniFile, FolderReplacedByAFolderBeforeTheSave) {
    TempDir dir;
    const fs::path file = dir / "t.ini";
    TFastIniFile ini(file.string());
    // The load belonging to this write finds no file, which is accepted. The folder appears only
    // afterwards, so the save is the first step that can meet it.
    ini.WriteString("S", "A", "1");
    // The entry inside makes the folder non-empty, so it cannot simply be removed or replaced to
    // make room for the file.
    fs::create_directories(file / "inside");
    try {
        ini.UpdateFile();
        FAIL() << "the save must fail";
    } catch (const EIniFileError& e) {
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    // A failed save must leave the flag set, otherwise a later UpdateFile would see nothing to do
    // and the change would be lost.
    EXPECT_TRUE(ini.Modified()) << "the change is still pending";
    EXPECT_EQ(FilesIn(dir.path()), 1U) << "no temporary file is left";
}

TEST(IniFile, PathUnderARegularFile) {
    TempDir dir;
    WriteFile(dir / "plain", "x");
    const std::string file = (dir / "plain" / "t.ini").string();
    TFastIniFile ini(file);
    // A path that leads through a regular file cannot exist, so the load treats it like a missing
    // file. The problem is reported at the save, which has to create something there.
    EXPECT_EQ(ini.ReadString("S", "A", "d"), "d") << "reads as a missing file";
    ini.WriteString("S", "A", "1");
    EXPECT_THROW(ini.UpdateFile(), EIniFileError);
    EXPECT_EQ(ReadFile(dir / "plain"), "x");
}

TEST(IniFile, WhatIsNotTextTheEngineKeepsIsNeverOverwritten) {
    // The length 13 is needed for the text with the NUL: four bytes for the header line, five for
    // "A=1", the NUL and its line end, and four for the B line. Without it the string would stop
    // after "A=1".
    const std::string cases[] = {
        std::string("[S]\nA=1\0\nB=2\n", 13),
        // UTF-16 with a byte-order mark, little and big endian: letters
        // above U+00FF have no NUL byte to tell them by.
        "\xFF\xFE\x3B\x04\x30\x04\x4E\x04",
        "\xFE\xFF\x04\x3B\x04\x30\x04\x4E",
    };
    for (const std::string& content : cases) {
        SCOPED_TRACE(testing::PrintToString(content));
        TempDir dir;
        const fs::path file = dir / "t.ini";
        WriteFile(file, content);
        TFastIniFile ini(file.string());
        try {
            ini.ReadString("S", "B", "");
            ADD_FAILURE() << "the load must fail";
        } catch (const EIniFileError& e) {
            EXPECT_NE(std::string(e.what()).find(file.string() + "\". It is not a text file"), std::string::npos)
                << e.what();
        }
        // The failed load is not remembered as an empty file: each further change tries again and
        // is refused, so nothing is pending when UpdateFile runs.
        EXPECT_THROW(ini.WriteString("S", "A", "2"), EIniFileError);
        EXPECT_THROW(ini.EraseSection("S"), EIniFileError);
        ini.UpdateFile();
        EXPECT_EQ(ReadFile(file), content);
    }
}

TEST(IniFile, LinesThatAreNotUtf8AreReadAsWindows1252AndKeptAsTheyCame) {
    struct Case {
        const char* windows;
        const char* utf8;
    };
    const Case cases[] = {
        {"\xE9t\xE9", "été"},
        {"\x80 \x93x\x94 \x99", "€ “x” ™"},
        {"\x8A\x9A\x8C\x9C\x8E\x9E\x9F\xFF", "ŠšŒœŽžŸÿ"},
        // Bytes the code page leaves out stand for the C1 controls.
        {"\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
        // Sequences that only look like UTF-8: overlong, a surrogate.
        {"\xC0\x80", "À€"},
        {"\xED\xA0\x80", "í\u00A0€"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        TempDir dir;
        const fs::path file = dir / "t.ini";
        // Three lines hold bytes that are not UTF-8, so the save is tested on a comment, a header
        // and a value at once. C=1 is plain ASCII and is the line that gets rewritten.
        const std::string old = std::string("; configuraci\xF3n\r\n[Configuraci\xF3n]\r\nA=") + c.windows +
                                "\r\nC=1\r\n";
        WriteFile(file, old);
        TFastIniFile ini(file.string());
        // Names fold as the text reads: the accented section name too.
        EXPECT_EQ(ini.ReadString("CONFIGURACIÓN", "a", "d"), c.utf8);
        ini.WriteString("Configuración", "B", "2");
        // The same text that A holds in single bytes is stored here in UTF-8, so the saved file
        // mixes both encodings.
        ini.WriteString("Configuración", "C", c.utf8);
        ini.UpdateFile();
        // Lines no write changed go back byte for byte; the written one is UTF-8.
        EXPECT_EQ(ReadFile(file), std::string("; configuraci\xF3n\r\n[Configuraci\xF3n]\r\nA=") + c.windows +
                                      "\r\nC=" + c.utf8 + "\r\nB=2\r\n");
        // The reload has to decide on the encoding line by line: A still comes from Windows-1252
        // and C from UTF-8, and both must read alike. One decision for the whole file would garble
        // one of them.
        TFastIniFile again(file.string());
        EXPECT_EQ(again.ReadString("Configuración", "A", "d"), c.utf8);
        EXPECT_EQ(again.ReadString("Configuración", "C", "d"), c.utf8);
    }
}

TEST(IniFile, FailedWriteLeavesTheOldFileWhole) {
    // A file alone is replaced through a temporary file; one with a second
    // hard link is written in place, and both names must keep showing it.
    for (const bool secondLink : {false, true}) {
        SCOPED_TRACE(secondLink ? "second hard link" : "alone");
        TempDir dir;
        const fs::path file = dir / "t.ini";
        const std::string old = "[S]\r\nA=1\r\n";
        WriteFile(file, old);
        if (secondLink) fs::create_hard_link(file, dir / "other.ini");
        // Taken before the save, one or two depending on the link, so the check afterwards works
        // for both ways of writing.
        const std::size_t files = FilesIn(dir.path());
        TFastIniFile ini(file.string());
        // This also loads the file, so the limit set below can affect only the save. The new text
        // is over 4000 bytes and cannot fit in 1000.
        ini.WriteString("S", "A", std::string(4000, 'x'));

        // A file size limit makes the write fail part way, as a full disk would.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ would end the process when the limit is passed. With the signal ignored, the
        // write returns an error instead, which the engine can report.
        rlimit previous{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit small = previous;
        // Only the soft limit is lowered, because a process may raise that again up to the hard
        // one; a lowered hard limit could not be put back without privileges.
        small.rlim_cur = 1000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The outcome is kept in a flag so that the limit and the signal handler are restored
        // before anything is checked, whether the save threw or not.
        bool threw = false;
        try {
            ini.UpdateFile();
        } catch (const EIniFileError&) {
            threw = true;
        }
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);

        EXPECT_TRUE(threw);
        EXPECT_EQ(ReadFile(file), old);
        EXPECT_EQ(FilesIn(dir.path()), files) << "no temporary file is left";
        // The same object saves again without a new write, which works only if the failure kept
        // its change pending.
        ini.UpdateFile();
        // The pointer belongs to a temporary string that lives to the end of this full expression,
        // long enough for Crlf to copy it.
        const std::string saved = Crlf({"[S]", ("A=" + std::string(4000, 'x')).c_str()});
        EXPECT_EQ(ReadFile(file), saved);
        if (secondLink) {
            EXPECT_EQ(ReadFile(dir / "other.ini"), saved);
            // Equal text alone could come from two separate files; the count of 2 shows that both
            // names still lead to one.
            EXPECT_EQ(fs::hard_link_count(file), 2U);
        }
    }
}

// Files as other programs and editors leave them: read, changed, saved and
// read again. A save writes back every line it did not change as it came.
struct ForeignCase {
    const char* name;
    std::string input;
    // The same list is checked before and after the save, so it must not name a key that the op
    // changes. That is why the last row lists only B.
    std::vector<std::array<const char*, 3>> reads;  // section, key, value; before and after the save
    Op op;
    std::string output;
};

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class ForeignFile : public testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignFile, ReadsAndKeepsWhatItDidNotChange) {
    const ForeignCase& c = GetParam();
    TempDir dir;
    const fs::path file = dir / "Monitoreo Sylvar.INI";
    WriteFile(file, c.input);
    // Shared by the object that saves and the one that reloads, so both are held to the same
    // values.
    auto check = [&](TFastIniFile& ini) {
        for (const auto& [section, key, value] : c.reads) {
            EXPECT_EQ(ini.ReadString(section, key, "<none>"), value) << section << "/" << key;
        }
    };
    {
        TFastIniFile ini(file.string());
        // The reads come before the op, so the change is made on an object that has already
        // decoded its lines.
        check(ini);
        c.op(ini);
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadFile(file), c.output);
    TFastIniFile again(file.string());
    check(again);
}

// Encoding is decided per line, so a final line cut inside a letter reads as Windows-1252 (a lone
// C3 byte is Ã) without affecting the UTF-8 lines above. A byte-order mark stays at the head and
// does not hide the first header. In the last row José is one letter longer than Ana, so the
// comment keeps its column with two blanks, not the three that a UTF-8 byte count would give.
INSTANTIATE_TEST_SUITE_P(
    Ini, ForeignFile,
    testing::Values(
        ForeignCase{"UTF-8 with one Windows-1252 line",
                    "[Otro]\r\nTexto=José €\r\n\r\n[Monitor]\r\nViejo=Jos\xE9\r\nN=1\r\n",
                    {{"Otro", "Texto", "José €"}, {"Monitor", "Viejo", "José"}},
                    Write("Monitor", "N", "2"),
                    "[Otro]\r\nTexto=José €\r\n\r\n[Monitor]\r\nViejo=Jos\xE9\r\nN=2\r\n"},
        ForeignCase{"cut inside a letter", "[Otro]\nTexto=José €\n[Monitor]\nNombre=Jos\xC3",
                    {{"Otro", "Texto", "José €"}, {"Monitor", "Nombre", "JosÃ"}},
                    Write("Monitor", "N", "1"),
                    "[Otro]\nTexto=José €\n[Monitor]\nNombre=Jos\xC3\nN=1\n"},
        ForeignCase{"cut inside a three-byte letter", "[Otro]\r\nTexto=€\r\nPrecio=1 \xE2\x82",
                    {{"Otro", "Texto", "€"}, {"Otro", "Precio", "1 â‚"}},
                    Write("Otro", "N", "1"), "[Otro]\r\nTexto=€\r\nPrecio=1 \xE2\x82\r\nN=1\r\n"},
        ForeignCase{"byte-order mark", "\xEF\xBB\xBF[Puerto]\r\nBPS=9600\r\n",
                    {{"Puerto", "BPS", "9600"}},
                    Write("Puerto", "TimeOutACK", "600"),
                    "\xEF\xBB\xBF[Puerto]\r\nBPS=9600\r\nTimeOutACK=600\r\n"},
        ForeignCase{"byte-order mark before a Windows-1252 line", "\xEF\xBB\xBF[Configuraci\xF3n]\nA=\xE9\n",
                    {{"Configuración", "A", "é"}},
                    Write("Configuración", "B", "1"),
                    "\xEF\xBB\xBF[Configuraci\xF3n]\nA=\xE9\nB=1\n"},
        ForeignCase{"byte-order mark alone", "\xEF\xBB\xBF", {}, Write("S", "A", "1"),
                    "\xEF\xBB\xBF[S]\r\nA=1\r\n"},
        ForeignCase{"a changed Windows-1252 line becomes UTF-8", "[S]\r\nA=Jos\xE9 ;coment\xE1rio\r\nB=\xE9\r\n",
                    {{"S", "B", "é"}},
                    Write("S", "A", "Ana"), "[S]\r\nA=Ana  ;comentário\r\nB=\xE9\r\n"}),
    CaseName);

TEST(IniFile, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    // A FIFO with no writer would hold an open for reading for ever; a
    // device would read without end.
    TempDir dir;
    const fs::path fifo = dir / "fifo.ini";
    // The FIFO has no writer and the links lead to it and to an endless device, so an engine that
    // opened and read them plainly would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink(fifo, dir / "link.ini");
    fs::create_symlink("/dev/zero", dir / "device.ini");
    for (const char* name : {"fifo.ini", "link.ini", "device.ini"}) {
        SCOPED_TRACE(name);
        const std::string file = (dir / name).string();
        TFastIniFile ini(file);
        try {
            ini.ReadString("S", "A", "");
            ADD_FAILURE() << "the load must fail";
        } catch (const EIniFileError& e) {
            // The message must give the path the caller used, so for a link its own name and not
            // that of its target.
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        }
        EXPECT_THROW(ini.WriteString("S", "A", "1"), EIniFileError);
    }
    // A save that replaced the path by renaming would have left a regular file here.
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

// A load removes the engine's own temporary files of that settings file
// that no live save holds, and nothing else: other programs' temporary
// files in a shared folder stay, however old, unlocked or alike in name.
TEST(IniFile, ALoadSweepsOnlyItsOwnDeadSavesTemporaryFiles) {
    TempDir dir;
    const fs::path file = dir / "t.ini";
    // The settings file's name is part of its temporary files' names: ".t.ini.ini-save-" and six
    // characters belong to t.ini, while the same pattern after ".u.ini" belongs to another file
    // and has to stay.
    WriteFile(file, "[S]\r\nA=1\r\n");
    WriteFile(dir / ".t.ini.ini-save-AbC123", "[S]\r\nA=");  // a killed save's
    WriteFile(dir / ".t.ini.ini-save-unlocked-AbC123", "");  // killed before its lock
    WriteFile(dir / ".t.ini.ini-save-Live01", "[S]\r\n");    // a live save's, held below
    const std::vector<std::string> others = {
        // Other programs' temporary files and lock files.
        ".notes.txt.tmp-a1b2c3", ".report.csv.tmp-000001", ".t.ini.tmp-AbC123", ".x.tmp-lock",
        ".t.ini.ini-save-lock", ".u.ini.ini-save-AbC123",
        // Names that only look like the engine's.
        ".t.ini.ini-save-abc12", ".t.ini.ini-save-AbC1234", "t.ini.ini-save-AbC123", "t.ini.backup",
        // A save's file before it holds its lock, with data: it may be a live one without locks.
        ".t.ini.ini-save-unlocked-Data01"};
    for (const auto& o : others) WriteFile(dir / o, "x");
    // The link and the folder have names that fit the pattern exactly, so their type alone must
    // spare them. The link's target is one of the files whose content is checked later.
    fs::create_symlink(dir / "t.ini.backup", dir / ".t.ini.ini-save-Link01");
    fs::create_directory(dir / ".t.ini.ini-save-Dir001");
    // Old enough for any sweep.
    for (const auto& e : fs::directory_iterator(dir.path())) {
        // Everything is made equally old, so age cannot be the reason why some entries survive and
        // others go.
        fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::hours(2));
    }
    const int held = ::open((dir / ".t.ini.ini-save-Live01").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A flock belongs to the open file description, not to the process, so the engine's own
    // attempt from this same process is turned away just as it would be by another program's save.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    {
        TFastIniFile ini(file.string());
        // The read makes the object load, and the sweep is part of that. No save is involved.
        EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
    }
    EXPECT_FALSE(fs::exists(dir / ".t.ini.ini-save-AbC123"));
    EXPECT_FALSE(fs::exists(dir / ".t.ini.ini-save-unlocked-AbC123"));
    EXPECT_TRUE(fs::exists(dir / ".t.ini.ini-save-Live01"));
    for (const auto& o : others) EXPECT_EQ(ReadFile(dir / o), "x") << o;
    EXPECT_TRUE(fs::is_symlink(dir / ".t.ini.ini-save-Link01"));
    EXPECT_EQ(ReadFile(dir / "t.ini.backup"), "x");
    EXPECT_TRUE(fs::is_directory(dir / ".t.ini.ini-save-Dir001"));
    ::close(held);
    TFastIniFile later(file.string());
    // Closing the descriptor has released the lock, so the same file now counts as dead.
    // UpdateFile is not called: a load is enough to clear it.
    later.WriteString("S", "A", "2");
    EXPECT_FALSE(fs::exists(dir / ".t.ini.ini-save-Live01")) << "its save has ended";
}

// Under every name the engine makes beside the settings file, another user
// has put a link to the owner's private file: a save, or the load that sets
// a journal aside, never writes through it, and a name in the way is named
// in the refusal.
TEST(IniFile, NothingIsWrittenThroughALinkUnderANameTheEngineMakes) {
    struct Case {
        const char* name;
        std::string planted;  // the name the link is put under
        bool staleJournal;    // a journal of the user's that the load sets aside
    };
    // The journal's name ends in the effective user id, so the test has to build it at run time to
    // put the link exactly where the engine will look.
    const std::string uid = std::to_string(::geteuid());
    const Case cases[] = {
        {"the journal", "t.ini.nuevo-" + uid, false},
        {"the set-aside journal", "t.ini.nuevo-" + uid + ".not-applied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "t.ini";
        const std::string old = "[S]\r\nA=1\r\n";
        WriteFile(file, old);
        fs::create_hard_link(file, dir / "otro.ini");  // saved in place, with a journal
        // Compared byte for byte at the end, so even an append or a truncation through the link
        // would show.
        const std::string secret = "the owner's private file\n";
        WriteFile(dir / "privado", secret);
        fs::permissions(dir / "privado", fs::perms(0600));
        if (c.staleJournal) {
            // Put there before the load, which sets such a journal aside.
            fs::create_symlink(dir / "privado", dir / c.planted);
            WriteFile(dir / ("t.ini.nuevo-" + uid), "INI journal\n3 3\nabcdef");
        }
        // Stays empty if nothing throws, and the search for the path below then fails, so a save
        // that went through is caught as well.
        std::string message;
        try {
            TFastIniFile ini(file.string());
            // Loading happens here at the latest. In the first case the link does not exist yet,
            // so only the save meets it; in the second the load already finds the old journal and
            // the link.
            ini.WriteString("S", "A", "2");
            // Between the owner's load and his save.
            if (!c.staleJournal) fs::create_symlink(dir / "privado", dir / c.planted);
            ini.UpdateFile();
        } catch (const EIniFileError& e) {
            message = e.what();
        }
        EXPECT_EQ(ReadFile(dir / "privado"), secret);
        // Refusing must not mean clearing the way: the link itself is still there, neither
        // followed nor replaced.
        EXPECT_TRUE(fs::is_symlink(dir / c.planted));
        // The stale journal could not be set aside either: it is in the way.
        const fs::path inTheWay = dir / ("t.ini.nuevo-" + uid);
        // In both cases the path named is the journal's. In the second the link sits under the
        // other name, but it keeps the journal from being moved, so the journal is what blocks the
        // save.
        EXPECT_NE(message.find("\"" + inTheWay.string() + "\""), std::string::npos) << message;
        EXPECT_EQ(ReadFile(file), old);
    }
}

// A settings file mounted on its own name (a bind mount of a single file)
// cannot be replaced; it is saved in place, as a hard-linked file is.
TEST(IniFile, AFileMountedOnItsOwnIsSavedInPlace) {
    TempDir dir;
    std::string why;
    const auto result = kit_test::InOwnMountNamespace(
        [&]() -> std::string {
            // The mount point must exist before the mount, hence the empty t.ini. The real text
            // sits in a subfolder, so the folder itself holds two entries, t.ini and fuera, and a
            // third would be a leftover.
            const fs::path file = dir / "t.ini";
            const fs::path source = dir / "fuera" / "monitor.ini";
            WriteFile(file, "");
            WriteFile(source, "; shared\r\n[S]\r\nA=1\r\n");
            // From here on both paths show the same file, and renaming another file over the
            // mounted name would fail because it is in use as a mount point.
            if (::mount(source.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                return std::string("bind mount: ") + std::strerror(errno);
            }
            try {
                TFastIniFile ini(file.string());
                ini.WriteString("S", "A", "2");
                ini.UpdateFile();
            } catch (const EIniFileError& e) {
                return e.what();
            }
            std::string problems;
            // Read through the source path, which shows that the save reached the mounted file
            // itself.
            if (ReadFile(source) != "; shared\r\n[S]\r\nA=2\r\n") problems += "not saved: " + ReadFile(source);
            if (FilesIn(dir.path()) != 2U) problems += " something is left beside it";
            ::umount(file.c_str());
            return problems;
        },
        why);
    // Without a result the test is skipped for the reason given. A bind mount that fails inside
    // does return a text, and so fails the test below.
    if (!result) GTEST_SKIP() << why;
    EXPECT_EQ(*result, "");
}

// A file shared through its ACL, or marked by other programs, keeps both
// when a save replaces it; one without an ACL gets none from its folder.
TEST(IniFile, ReplacingSaveKeepsTheAclAndUserAttributes) {
    struct Case {
        const char* name;
        const char* fileAcl;    // setfacl -m for the file, or none
        const char* folderAcl;  // setfacl -d -m for the folder, or none
    };
    const Case cases[] = {
        {"shared with another user", "u:65534:rw,g:users:r", nullptr},
        {"no ACL in a folder with a default one", nullptr, "u:65534:rwx"},
    };
    // Returns the command's output with its error text joined in. Since setfacl prints nothing on
    // success, comparing with "" checks both, and the "<failed: ...>" form puts the tool's own
    // message into the test report.
    auto run = [](const std::string& command) {
        std::string out;
        FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
        if (pipe == nullptr) return std::string("<popen failed>");
        char buffer[512];
        // Appends by the length read, because fread does not end the buffer with a NUL.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        const int status = ::pclose(pipe);
        return status == 0 ? out : "<failed: " + out + ">";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "t.ini";
        WriteFile(file, "[S]\r\nA=1\r\n");
        // Fixed modes come before the ACL: once a file has one, a chmod changes its mask, which
        // would alter the rights just granted.
        fs::permissions(file, fs::perms(0640));
        if (c.fileAcl != nullptr) {
            ASSERT_EQ(run("setfacl -m " + std::string(c.fileAcl) + " '" + file.string() + "'"), "");
        }
        if (c.folderAcl != nullptr) {
            // The default ACL is set after t.ini exists, so t.ini has none, but a file created in
            // the folder from now on inherits one. A replacement made there has to shed it to
            // match the original.
            ASSERT_EQ(run("setfacl -d -m " + std::string(c.folderAcl) + " '" + dir.path().string() + "'"), "");
        }
        const std::string mark = "Monitor de la sala 3";
        ASSERT_EQ(::setxattr(file.c_str(), "user.origen", mark.data(), mark.size(), 0), 0) << std::strerror(errno);
        // The header is left out because it carries the name and owner, so the two outputs differ
        // only if the rights do.
        const std::string getfacl = "getfacl --omit-header --absolute-names '" + file.string() + "'";
        const std::string aclBefore = run(getfacl);
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);

        TFastIniFile ini(file.string());
        ini.WriteString("S", "A", "2");
        ini.UpdateFile();

        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        // A different inode proves that the file was really replaced; after a write in place the
        // mode, ACL and attribute would have stayed without any effort.
        EXPECT_NE(after.st_ino, before.st_ino) << "replaced";
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(run(getfacl), aclBefore);
        char value[64] = {};
        const ssize_t n = ::getxattr(file.c_str(), "user.origen", value, sizeof value);
        // On failure the error text takes the place of the value, so the mismatch in the report
        // says why the attribute could not be read.
        EXPECT_EQ(n >= 0 ? std::string(value, static_cast<std::size_t>(n)) : std::strerror(errno), mark);
        EXPECT_EQ(ReadFile(file), "[S]\r\nA=2\r\n");
        EXPECT_EQ(FilesIn(dir.path()), 1U);
    }
}

// Two programs saving one file over and over, each load checking what the
// other left: a file with a second hard link is written in place, one alone
// through a temporary file (which the other's loads must never take for a
// dead save's).
TEST(IniFile, TwoProcessesSavingOneFileNeverMixTheirTexts) {
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "second hard link" : "alone");
        TempDir dir;
        const fs::path file = dir / "Monitoreo Sylvar.INI";
        // The starting text already meets the rule the children check, ten equal letters, so the
        // first load needs no special case.
        WriteFile(file, "[S]\r\nA=" + std::string(10, 'a') + "\r\n");
        if (linked) fs::create_hard_link(file, dir / "enlace.ini");
        std::vector<pid_t> children;
        for (const char letter : {'a', 'b'}) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            // The child must not run on into the parent's part of the test: it catches all
            // exceptions and leaves through _exit, which skips destructors and exit handlers that
            // belong to the parent.
            if (pid == 0) {
                int status = 0;
                try {
                    for (int i = 0; i < 150 && status == 0; ++i) {
                        TFastIniFile ini(file.string());
                        // Each child may read its own letter or the other's; what matters is that
                        // the length is 10 or 3000 and that the letters are all the same.
                        const std::string a = ini.ReadString("S", "A", "");
                        // Whole texts only: one letter, as long as a save writes it.
                        if ((a.size() != 10 && a.size() != 3000) ||
                            a.find_first_not_of(a.substr(0, 1)) != std::string::npos) {
                            status = 2;
                        }
                        // Even rounds write 3000 letters and odd ones 10, so saves both grow and
                        // shrink the file. A short text over the remains of a long one would fail
                        // the check in the next load.
                        ini.WriteString("S", "A", std::string(i % 2 == 0 ? 3000 : 10, letter));
                        ini.UpdateFile();
                    }
                } catch (...) {
                    status = 3;  // a load refused the file, or a save failed
                }
                ::_exit(status);
            }
            children.push_back(pid);
        }
        for (const pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            // The exit code tells what went wrong: 2 for a mixed or cut text, 3 for an exception.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
        EXPECT_EQ(FilesIn(dir.path()), linked ? 2U : 1U) << "no temporary file or copy is left";
        if (linked) {
            EXPECT_EQ(ReadFile(file), ReadFile(dir / "enlace.ini"));
        }
    }
}

TEST(IniFile, EmptyFileNameReadsEmptyAndCannotBeSaved) {
    TFastIniFile ini("");
    EXPECT_EQ(ini.ReadString("S", "A", "d"), "d");
    // The change itself is accepted in memory; only the save, which needs a place to write to, is
    // refused.
    ini.WriteString("S", "A", "1");
    EXPECT_THROW(ini.UpdateFile(), EIniFileError);
}

// A file with LF line ends keeps them: unchanged lines keep their bytes,
// a changed line its line end, and new lines take the file's.
TEST(IniFile, AFileWithLfLineEndsKeepsThem) {
    TempDir dir;
    const fs::path file = dir / "t.ini";
    // The last line has no line end, so the save must add one before the empty line and the new
    // section. New goes after B, the last key of [S], and before the empty line, while the blanks
    // around B stay because that line is not written.
    WriteFile(file, "; monitor\n[S]\nA=1\n  B = 2 \n\n[T]\nC=3");
    TFastIniFile ini(file.string());
    ini.WriteString("S", "A", "5");
    ini.WriteString("S", "New", "x");
    ini.WriteString("U", "K", "1");
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(file), "; monitor\n[S]\nA=5\n  B = 2 \nNew=x\n\n[T]\nC=3\n\n[U]\nK=1\n");
}

// Another program rewrites the file under its lock (flock, or a record
// lock) in two steps, and lets go only after a load has waited it out and
// read the half-written text without the lock. The save that follows makes
// its own change on the whole text the file holds then, never on the
// half-written one it read.
TEST(IniFile, ASaveAfterALoadThatWaitedOutALockChangesTheTextTheFileHoldsThen) {
    std::string viejo = "[S]\r\nGain=10\r\nFilter=50\r\n";
    std::string otro = "[S]\r\nGain=20\r\nFilter=60\r\n";
    for (int i = 0; i < 40; ++i) {
        // The other program's values are longer, so its text is not just different but shifted,
        // and a position remembered from the first load would point into the wrong line.
        viejo += "[Sec " + std::to_string(i) + "]\r\nK=old\r\n";
        otro += "[Sec " + std::to_string(i) + "]\r\nK=new value\r\n";
    }
    otro += "[T]\r\nNew=1\r\n";
    std::string esperado = otro;
    // Only the Gain line differs from the other program's text: Filter=60, the new values and [T]
    // must all survive the save.
    esperado.replace(esperado.find("Gain=20"), 7, "Gain=30");
    for (const bool registro : {false, true}) {
        SCOPED_TRACE(registro ? "record lock" : "flock");
        TempDir dir;
        const fs::path file = dir / "Monitoreo Sylvar.INI";
        WriteFile(file, viejo);
        // One pipe per direction: the child reports on aPadre that it holds the lock, and waits on
        // aHijo for leave to finish.
        int aPadre[2];
        int aHijo[2];
        ASSERT_EQ(::pipe(aPadre), 0);
        ASSERT_EQ(::pipe(aHijo), 0);
        const pid_t hijo = ::fork();
        ASSERT_GE(hijo, 0);
        if (hijo == 0) {
            const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
            // A start and length of zero make the record lock cover the whole file, including what
            // is written past its present end.
            struct flock todo {};
            todo.l_type = F_WRLCK;
            todo.l_whence = SEEK_SET;
            if (fd < 0 || (registro ? ::fcntl(fd, F_SETLKW, &todo) : ::flock(fd, LOCK_EX)) != 0) ::_exit(2);
            // The new text has 947 bytes and the old one 695, so the first 473 bytes are replaced
            // and the last 222 of the old text remain behind them: a mixture that no program meant
            // to save.
            const std::size_t mitad = otro.size() / 2;
            if (::pwrite(fd, otro.data(), mitad, 0) != static_cast<ssize_t>(mitad)) ::_exit(3);
            char c = 'h';
            // The lock is held across this wait, so the parent's load has to run into it.
            // Signalling earlier would let the load slip in before the lock or the half-written
            // text.
            if (::write(aPadre[1], &c, 1) != 1 || ::read(aHijo[0], &c, 1) != 1) ::_exit(4);
            if (::pwrite(fd, otro.data(), otro.size(), 0) != static_cast<ssize_t>(otro.size()) ||
                ::ftruncate(fd, static_cast<off_t>(otro.size())) != 0) {
                ::_exit(5);
            }
            ::_exit(0);  // the lock goes with the process
        }
        ::close(aPadre[1]);
        ::close(aHijo[0]);
        char c = 0;
        // Blocks until the half-written text is in place. The parent has closed its own writing
        // end, so if the child has died this returns 0 instead of waiting on.
        ASSERT_EQ(::read(aPadre[0], &c, 1), 1) << "the other program never held the file";
        TFastIniFile ini(file.string());
        // Sec 0 lies in the first half, so the new value shows that the load did not see the old
        // text, and the child has not yet been told to write the rest.
        EXPECT_EQ(ini.ReadString("Sec 0", "K", ""), "new value") << "the half-written text was read";
        EXPECT_NE(ini.LoadWarning().find("read without its lock"), std::string::npos) << ini.LoadWarning();
        ASSERT_EQ(::write(aHijo[1], &c, 1), 1);
        int estado = 0;
        // Waiting for the child to end makes sure that its text is complete and its lock released
        // before the save starts.
        ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
        ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
        ::close(aPadre[0]);
        ::close(aHijo[1]);
        // The object still holds the mixed text. This change is made on that in memory, and the
        // save has to carry it over to the text now in the file.
        ini.WriteString("S", "Gain", "30");
        ini.UpdateFile();
        EXPECT_EQ(ReadFile(file), esperado);
        EXPECT_EQ(FilesIn(dir.path()), 1U);
    }
}

}  // namespace

namespace {

// Loads that wait out another program's lock, each object on a file of its
// own, all while one child holds every file; the child then writes its own
// text into each and lets go. The objects' changes are made on that text.
TEST(IniFile, AfterALoadWithoutTheLockOnlyTheObjectsOwnChangesAreMadeAgain) {
    using Ops = std::function<void(TFastIniFile&)>;
    struct Case {
        const char* name;
        std::string theirs;  // what the other program writes after the loads
        Ops ours;
        // Null in the rows that need only one object; the loops below test it before creating or
        // using a second.
        Ops second;  // a second object of this process on the same file
        std::string expected;
    };
    const std::string read = "[S]\r\nGain=10\r\nFilter=50\r\n[T]\r\nA=1\r\n";
    // What counts is the difference between the object's state and the text it read. A key they
    // removed comes back at the end of its section if it was changed here, and if the whole
    // section is gone under that name a new one is added at the end after an empty line. Erasing
    // [T] also takes the key B they added to it.
    const Case cases[] = {
        {"set back to the value read while they changed it", "[S]\r\nGain=40\r\nFilter=50\r\n[T]\r\nA=1\r\n",
         [](TFastIniFile& i) {
             // Gain goes from 10 to 20 and back to 10, which is no change against the text read,
             // so their 40 stays. Filter ends at 55 and is the one value carried over.
             i.WriteString("S", "Gain", "20");
             i.WriteString("S", "Filter", "55");
             i.WriteString("S", "Gain", "10");
         },
         nullptr, "[S]\r\nGain=40\r\nFilter=55\r\n[T]\r\nA=1\r\n"},
        {"deleted and written back as read", "[S]\r\nGain=40\r\nFilter=50\r\n[T]\r\nA=1\r\n",
         [](TFastIniFile& i) {
             // A delete followed by the value as read cancels out too, so their 40 is kept here as
             // well.
             i.DeleteKey("S", "Gain");
             i.WriteString("S", "Gain", "10");
         },
         nullptr, "[S]\r\nGain=40\r\nFilter=50\r\n[T]\r\nA=1\r\n"},
        {"changed here, removed by them", "[S]\r\nFilter=50\r\n[T]\r\nA=1\r\n",
         [](TFastIniFile& i) { i.WriteString("S", "Gain", "30"); }, nullptr,
         "[S]\r\nFilter=50\r\nGain=30\r\n[T]\r\nA=1\r\n"},
        {"changed here, its section renamed by them", "[U]\r\nGain=10\r\nFilter=50\r\n[T]\r\nA=1\r\n",
         [](TFastIniFile& i) { i.WriteString("S", "Gain", "30"); }, nullptr,
         "[U]\r\nGain=10\r\nFilter=50\r\n[T]\r\nA=1\r\n\r\n[S]\r\nGain=30\r\n"},
        {"a section erased here, a key added there by them", "[S]\r\nGain=10\r\nFilter=50\r\n[T]\r\nA=1\r\nB=2\r\n",
         [](TFastIniFile& i) { i.EraseSection("T"); }, nullptr, "[S]\r\nGain=10\r\nFilter=50\r\n"},
        {"a key deleted here, another changed by them", "[S]\r\nGain=10\r\nFilter=60\r\n[T]\r\nA=1\r\n",
         [](TFastIniFile& i) { i.DeleteKey("S", "Gain"); }, nullptr, "[S]\r\nFilter=60\r\n[T]\r\nA=1\r\n"},
        {"erased, then written back as read", "[S]\r\nGain=10\r\nFilter=60\r\n[T]\r\nA=1\r\n",
         [](TFastIniFile& i) {
             // Erasing a section is a change of its own that writing one key back does not cancel:
             // their [S] goes, Filter=60 with it, and a new [S] with Gain=10 is added at the end.
             i.EraseSection("S");
             i.WriteString("S", "Gain", "10");
         },
         nullptr, "[T]\r\nA=1\r\n\r\n[S]\r\nGain=10\r\n"},
        {"two objects of one process", "[S]\r\nGain=10\r\nFilter=50\r\n[T]\r\nA=2\r\n",
         [](TFastIniFile& i) { i.WriteString("S", "Gain", "30"); },
         [](TFastIniFile& i) { i.WriteString("S", "Filter", "70"); },
         "[S]\r\nGain=30\r\nFilter=70\r\n[T]\r\nA=2\r\n"},
    };
    TempDir dir;
    std::vector<fs::path> files;
    // A file per row lets a single child hold all the locks, so the waiting time is spent once and
    // not once per row.
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        files.push_back(dir / ("t" + std::to_string(k) + ".ini"));
        WriteFile(files.back(), read);
    }
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<int> fds;
        for (const fs::path& f : files) {
            // The descriptors are never closed in the child, so the locks last until it exits,
            // after all texts are written.
            fds.push_back(::open(f.c_str(), O_RDWR | O_CLOEXEC));
            if (fds.back() < 0 || ::flock(fds.back(), LOCK_EX) != 0) ::_exit(2);
        }
        char c = 'h';
        if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(3);
        // Some of these texts are shorter than the one in the file, so the length is cut to fit;
        // otherwise the tail of the old text would remain.
        for (std::size_t k = 0; k < fds.size(); ++k) {
            const std::string& t = cases[k].theirs;
            if (::pwrite(fds[k], t.data(), t.size(), 0) != static_cast<ssize_t>(t.size()) ||
                ::ftruncate(fds[k], static_cast<off_t>(t.size())) != 0) {
                ::_exit(4);
            }
        }
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the other program never held the files";
    // Every load waits the same few seconds: side by side.
    std::vector<std::unique_ptr<TFastIniFile>> objects;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        objects.push_back(std::make_unique<TFastIniFile>(files[k].string()));
        // A second object goes right after the first of the same row. The checking loop walks the
        // vector in this order with its own counter, so the two loops must stay alike.
        if (cases[k].second) objects.push_back(std::make_unique<TFastIniFile>(files[k].string()));
    }
    std::vector<std::thread> loads;
    // The lambda refers to the vector's element, which stays put because the vector does not grow
    // while the threads run. Each thread has an object to itself, though two may share a file.
    for (const auto& o : objects) loads.emplace_back([&o] { o->ReadString("S", "Gain", ""); });
    for (std::thread& t : loads) t.join();
    // Sent only after all loads are done, so each of them ran while the child still held its lock.
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    std::size_t o = 0;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        TFastIniFile& first = *objects[o++];
        EXPECT_NE(first.LoadWarning().find("read without its lock"), std::string::npos) << first.LoadWarning();
        // Changes are made after the other program has finished, on lines that were read before it
        // wrote; the save has to bring the two together.
        cases[k].ours(first);
        EXPECT_NO_THROW(first.UpdateFile());
        if (cases[k].second) {
            // It knows nothing of the first object's save. Its own change is made on the file as
            // it stands now, so Gain=30 stays next to its Filter=70.
            TFastIniFile& second = *objects[o++];
            cases[k].second(second);
            EXPECT_NO_THROW(second.UpdateFile());
        }
        EXPECT_EQ(ReadFile(files[k]), cases[k].expected);
    }
}

}  // namespace

namespace {

// A settings file made by its first save takes the usual rights of a new
// file, the maker's umask taken off, as any other program's would: a user
// whose umask lets nobody else read his files finds it his alone.
TEST(IniFile, ANewFileTakesTheMakersUmask) {
    // The mask can only be read by setting another one, so it is set to 0 and put back at once.
    const mode_t given = ::umask(0);
    ::umask(given);
    struct Case {
        const char* name;
        mode_t umask;
        mode_t mode;
    };
    // The expected mode is 0666 without the bits of the mask: 027 takes write from the group and
    // everything from others, which leaves 0640.
    for (const Case& c : {Case{"077", 077, 0600}, Case{"027", 027, 0640}, Case{"022", 022, 0644},
                          Case{"0", 0, 0666}}) {
        SCOPED_TRACE(std::string("umask ") + c.name);
        TempDir dir;
        const fs::path file = dir / "t.ini";
        ::umask(c.umask);
        TFastIniFile ini(file.string());
        ini.WriteString("S", "A", "1");
        // A plain call that threw would leave the test with the changed mask still in force for
        // the tests after it; this form records the failure and goes on to the restore.
        EXPECT_NO_THROW(ini.UpdateFile());
        ::umask(given);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // st_mode also holds the file type, which this mask removes, while the set-id and sticky
        // bits stay in the comparison.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(ReadFile(file), "[S]\r\nA=1\r\n");
    }
}

}  // namespace
