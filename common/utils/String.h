// UTF-8 to ISO-8859-1 conversion of patient texts, and file bytes shown in
// messages.
#pragma once

#include <string>

namespace utils {

class String {
public:
    String() = default;
    virtual ~String() = default;

    // Decodes UTF-8 up to the first zero byte and keeps the code points that
    // fit in one byte; larger ones are dropped without a substitute. Malformed
    // sequences never fail: each byte only updates the pending code point.
    static std::string Utf8ToIso8859_1(const std::string& text);

    // Bytes of a file fit for a message (terminal and log are UTF-8):
    // trailing blanks and zero bytes cut, control and non-ASCII bytes shown
    // as \xNN, so that a Latin-1 byte never reaches them raw.
    static std::string Printable(const std::string& text);
};

}  // namespace utils
