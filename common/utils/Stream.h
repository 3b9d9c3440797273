// Fixed-size reads from an input file stream.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace utils {

class Stream {
public:
    Stream() = default;
    virtual ~Stream() = default;

    // Exactly `size` bytes read from `position`; bytes past a short or failed
    // read stay zero. A negative size gives an empty text. The stream's error
    // state is cleared afterwards so the next field can still be read.
    static std::string GetString(const std::shared_ptr<std::ifstream>& stream,
                                 std::int32_t position, std::int32_t size);
};

}  // namespace utils
