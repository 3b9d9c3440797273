// UTF-8 to ISO-8859-1 conversion of patient texts.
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
};

}  // namespace utils
