/*
 * Converts text between Windows-1252 and UTF-8 one character at a time, with the code point as the
 * middle step and no state kept between calls. Going to UTF-8, each byte becomes a code point and
 * is written as one to three bytes. Coming back, NextUtf8 is the single decoder: IsUtf8 and
 * Utf8ToWindows1252 drive it with a running index and treat an answer of kNotUtf8 or above as
 * malformed input.
 */
#include "utils/Windows1252.h"

namespace utils {

namespace {

// Every Windows-1252 character lies below U+10000, so three bytes suffice.
void AppendUtf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The byte of a character in Windows-1252, or -1 when it has none.
int Windows1252Byte(char32_t c) {
    // Outside 0x80 to 0x9F code and byte are equal, so U+00E9 is 0xE9. A C1 code passes only if
    // the table holds it: U+0081 gives 0x81, U+0080 gives -1.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<int>(c);
    }
    for (std::size_t k = 0; k < kWindows1252From80To9F.size(); ++k) {
        if (kWindows1252From80To9F[k] == c) {
            return static_cast<int>(0x80 + k);
        }
    }
    return -1;
}

}  // namespace

char32_t NextUtf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t length = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // 0xC0 and 0xC1 could only begin overlong forms and 0xF5 upwards would pass U+10FFFF, so they
    // leave length at 0, as a stray continuation byte does.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        c = b0 & 0x1F;
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        c = b0 & 0x0F;
        length = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        c = b0 & 0x07;
        length = 4;
    }
    // The length is checked against the end first, so the loop never reads beyond s.
    bool wellFormed = length != 0 && i + length <= s.size();
    for (std::size_t k = 1; wellFormed && k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        wellFormed = (b & 0xC0) == 0x80;
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and codes beyond Unicode are not UTF-8.
    static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The bytes E2 82 AC build 0x2, 0x82, then 0x20AC, which is at least 0x800 and accepted; E0 80
    // 80 builds 0 and is refused as overlong.
    if (wellFormed && c >= kLeast[length] && (c < 0xD800 || c > 0xDFFF) && c <= 0x10FFFF) {
        i += length;
        return c;
    }
    // Only the lead byte is passed, so what follows is decoded afresh: in E2 41 the letter A
    // survives. The index always moves, which ends the callers' loops.
    ++i;
    return kNotUtf8 + b0;
}

bool IsUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (NextUtf8(s, i) >= kNotUtf8) return false;
    }
    return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 8);
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        AppendUtf8(text, u >= 0x80 && u <= 0x9F ? kWindows1252From80To9F[u - 0x80] : char32_t{u});
    }
    return text;
}

bool Utf8ToWindows1252(std::string_view text, std::string& bytes, std::string* unplaced) {
    bytes.clear();
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = NextUtf8(text, i);
        const bool utf8 = c < kNotUtf8;
        const int b = utf8 ? Windows1252Byte(c) : -1;
        if (b < 0) {
            if (unplaced != nullptr) {
                *unplaced = utf8 ? std::string(text.substr(start, i - start)) : std::string();
            }
            return false;
        }
        bytes += static_cast<char>(b);
    }
    return true;
}

}  // namespace utils
