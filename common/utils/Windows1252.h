// Windows-1252 and UTF-8: the code page the Windows programs wrote their INI
// files and database texts in, and the UTF-8 the kit keeps text in.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace utils {

// The characters of the bytes 0x80 to 0x9F; the rest of the code page is
// Latin-1. The five bytes the code page leaves unassigned keep their own C1
// code, as Windows itself decodes them, so that every byte has a character
// and the text written back gives the same bytes.
inline constexpr std::array<char32_t, 32> kWindows1252From80To9F = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// What NextUtf8 answers, plus the byte, for a byte that does not start a
// well-formed sequence: above Unicode, so it never equals a real character.
inline constexpr char32_t kNotUtf8 = 0x110000;

// Decodes the UTF-8 character at s[i] (i < s.size()) and moves i past it.
// A byte that does not start a well-formed sequence (overlong, surrogate,
// beyond U+10FFFF, cut short, stray continuation) is passed alone and
// answered as kNotUtf8 + byte.
char32_t NextUtf8(std::string_view s, std::size_t& i);

// Whether s is well-formed UTF-8 throughout.
bool IsUtf8(std::string_view s);

// Windows-1252 bytes as UTF-8; never fails, every byte has its character.
std::string Windows1252ToUtf8(std::string_view bytes);

// The Windows-1252 bytes of a UTF-8 text; false when a character has none
// (or the text is not UTF-8), with `unplaced` the first such character
// (empty when the text is not UTF-8) and `bytes` what came before it.
bool Utf8ToWindows1252(std::string_view text, std::string& bytes, std::string* unplaced = nullptr);

}  // namespace utils
