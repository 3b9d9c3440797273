/*
 * Reads a field at an absolute offset into a text zero-filled beforehand, so a short read keeps
 * the full length.
 */
#include "utils/Stream.h"

namespace utils {

std::string Stream::GetString(const std::shared_ptr<std::ifstream>& stream, std::int32_t position,
                              std::int32_t size) {
    if (size <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!stream || position < 0) {
        return text;
    }
    // A fail bit left by an earlier read would make the seek fail.
    stream->clear();
    stream->seekg(position, std::ios::beg);
    if (*stream) {
        stream->read(text.data(), size);
    }
    stream->clear();
    return text;
}

}  // namespace utils
