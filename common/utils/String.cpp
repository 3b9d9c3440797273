/*
 * Rewrites texts byte by byte, without shared state: one conversion gathers UTF-8 code points in a
 * running value, the other escapes bytes outside printable ASCII.
 */
#include "utils/String.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace utils {

std::string String::Utf8ToIso8859_1(const std::string& text) {
    std::string out;
    const std::size_t end = text.find('\0');
    const std::size_t length = end == std::string::npos ? text.size() : end;
    std::uint32_t pending = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b <= 0x7F) {
            pending = b;
        } else if (b <= 0xBF) {
            // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9,
            // stored as one byte.
            pending = pending * 64U + (b & 0x3FU);
        } else if (b <= 0xDF) {
            pending = b & 0x1FU;
        } else if (b <= 0xEF) {
            pending = b & 0x0FU;
        } else {
            pending = b & 0x07U;
        }
        // A code point is complete only once no continuation byte follows: E2 82 AC ends at
        // 0x20AC, above 0xFF, and is dropped.
        const bool next_is_continuation =
            i + 1 < length && (static_cast<unsigned char>(text[i + 1]) & 0xC0U) == 0x80U;
        if (!next_is_continuation && pending <= 0x10FFFF && pending <= 0xFF) {
            out.push_back(static_cast<char>(pending));
        }
    }
    return out;
}

std::string String::Printable(const std::string& text) {
    std::string_view view(text);
    // Only the end is trimmed; a zero byte further in shows as \x00.
    while (!view.empty() && (view.back() == ' ' || view.back() == '\0')) {
        view.remove_suffix(1);
    }
    std::string out;
    for (const char c : view) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            // Room for the backslash, the x, two digits and the closing zero.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace utils
