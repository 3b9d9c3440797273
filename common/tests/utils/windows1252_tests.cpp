#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>

#include "utils/Windows1252.h"

namespace {

using utils::IsUtf8;
using utils::kNotUtf8;
using utils::NextUtf8;
using utils::Utf8ToWindows1252;
using utils::Windows1252ToUtf8;

std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

// The bytes 0x80 to 0x9F as Windows shows them, written as the characters
// themselves so that a wrong code in the table shows.
struct UpperByteCase {
    int byte;
    const char* utf8;
};

constexpr UpperByteCase kUpperBytes[] = {
    {0x80, "€"},        {0x81, "\xC2\x81"}, {0x82, "‚"}, {0x83, "ƒ"},        {0x84, "„"},
    {0x85, "…"},        {0x86, "†"},        {0x87, "‡"}, {0x88, "ˆ"},        {0x89, "‰"},
    {0x8A, "Š"},        {0x8B, "‹"},        {0x8C, "Œ"}, {0x8D, "\xC2\x8D"}, {0x8E, "Ž"},
    {0x8F, "\xC2\x8F"}, {0x90, "\xC2\x90"}, {0x91, "‘"}, {0x92, "’"},        {0x93, "“"},
    {0x94, "”"},        {0x95, "•"},        {0x96, "–"}, {0x97, "—"},        {0x98, "˜"},
    {0x99, "™"},        {0x9A, "š"},        {0x9B, "›"}, {0x9C, "œ"},        {0x9D, "\xC2\x9D"},
    {0x9E, "ž"},        {0x9F, "Ÿ"},
};

TEST(Windows1252, UpperBytesAreTheCodePageCharacters) {
    ASSERT_EQ(std::size(kUpperBytes), 32U);
    for (const UpperByteCase& c : kUpperBytes) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(Windows1252ToUtf8(Byte(c.byte)), c.utf8);
    }
}

// Every byte reads as one character, Latin-1 outside 0x80-0x9F, and goes
// back to the same byte; the five unassigned ones included.
TEST(Windows1252, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b <= 0xFF; ++b) {
        SCOPED_TRACE(b);
        const std::string utf8 = Windows1252ToUtf8(Byte(b));
        ASSERT_TRUE(IsUtf8(utf8));
        std::size_t i = 0;
        const char32_t c = NextUtf8(utf8, i);
        EXPECT_EQ(i, utf8.size());
        if (b < 0x80 || b >= 0xA0) {
            EXPECT_EQ(c, static_cast<char32_t>(b));
        }
        std::string back;
        EXPECT_TRUE(Utf8ToWindows1252(utf8, back));
        EXPECT_EQ(back, Byte(b));
        all += Byte(b);
    }
    std::string back;
    EXPECT_TRUE(Utf8ToWindows1252(Windows1252ToUtf8(all), back));
    EXPECT_EQ(back, all);
}

// A character the code page lacks stops the conversion and is named, with the
// bytes before it kept. U+0080 lacks one too: byte 0x80 is the euro sign.
TEST(Windows1252, CharacterWithoutByteIsNamed) {
    for (const char* missing : {"Ω", "\xC2\x80", "😀"}) {
        SCOPED_TRACE(missing);
        std::string bytes;
        std::string unplaced;
        EXPECT_FALSE(Utf8ToWindows1252(std::string("Añ") + missing + "B", bytes, &unplaced));
        EXPECT_EQ(unplaced, missing);
        EXPECT_EQ(bytes, "A\xF1");
    }
}

// The bounds of each sequence length decode and are passed whole.
struct ValidCase {
    const char* bytes;
    char32_t code;
};

constexpr ValidCase kValid[] = {
    {"\x7F", 0x7F},
    {"\xC2\x80", 0x80},
    {"\xDF\xBF", 0x7FF},
    {"\xE0\xA0\x80", 0x800},
    {"\xED\x9F\xBF", 0xD7FF},
    {"\xEE\x80\x80", 0xE000},
    {"\xEF\xBF\xBF", 0xFFFF},
    {"\xF0\x90\x80\x80", 0x10000},
    {"\xF4\x8F\xBF\xBF", 0x10FFFF},
};

TEST(Windows1252, Utf8BoundsDecode) {
    for (const ValidCase& c : kValid) {
        const std::string s = std::string(c.bytes) + "z";
        SCOPED_TRACE(s);
        std::size_t i = 0;
        EXPECT_EQ(NextUtf8(s, i), c.code);
        EXPECT_EQ(i, s.size() - 1);
        EXPECT_TRUE(IsUtf8(s));
    }
}

// A malformed sequence gives up its first byte alone, above Unicode, and
// makes the text fail as Windows-1252 without naming a character.
struct InvalidCase {
    const char* name;
    const char* bytes;
};

constexpr InvalidCase kInvalid[] = {
    {"overlong two bytes", "\xC0\x80"},
    {"overlong two bytes, highest", "\xC1\xBF"},
    {"overlong three bytes", "\xE0\x9F\xBF"},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF"},
    {"surrogate", "\xED\xA0\x80"},
    {"beyond Unicode", "\xF4\x90\x80\x80"},
    {"lead beyond F4", "\xF5\x80\x80\x80"},
    {"cut short", "\xE2\x82"},
    {"cut short, four bytes", "\xF0\x9F\x98"},
    {"lone lead", "\xC3"},
    {"stray continuation", "\x80"},
    {"lead then ASCII",
     "\xC3"
     "A"},
};

TEST(Windows1252, MalformedUtf8IsRefused) {
    for (const InvalidCase& c : kInvalid) {
        SCOPED_TRACE(c.name);
        const std::string s = c.bytes;
        std::size_t i = 0;
        EXPECT_EQ(NextUtf8(s, i), kNotUtf8 + static_cast<unsigned char>(s[0]));
        EXPECT_EQ(i, 1U);
        EXPECT_FALSE(IsUtf8(s));
        std::string bytes;
        std::string unplaced = "left over";
        EXPECT_FALSE(Utf8ToWindows1252("x" + s, bytes, &unplaced));
        EXPECT_EQ(unplaced, "");
        EXPECT_EQ(bytes, "x");
    }
}

// A sequence cut by the end of a view is refused even when the bytes after
// the view would complete it.
TEST(Windows1252, SequenceCutByTheEndOfTheViewIsRefused) {
    const std::string whole = "😀";
    for (std::size_t n = 1; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        const std::string_view cut(whole.data(), n);
        std::size_t i = 0;
        EXPECT_EQ(NextUtf8(cut, i), kNotUtf8 + 0xF0);
        EXPECT_EQ(i, 1U);
        EXPECT_FALSE(IsUtf8(cut));
    }
}

}  // namespace
