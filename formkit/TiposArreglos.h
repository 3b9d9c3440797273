// Dynamic-array types shared by the recorder link, the filters, the data
// holders and the chart. Zero-based; the length travels with the array and an
// empty array means "no data". Two-level arrays are indexed [channel][sample]
// and their channels may differ in length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Boolean arrays hold one byte per flag so that they behave like plain arrays
// (std::vector<bool> is a bit set without element addresses).
using TArrayOfBoolean = std::vector<std::uint8_t>;
using TArrayOfTArrayOfBoolean = std::vector<TArrayOfBoolean>;
using TArrayOfTPoint = std::vector<TPoint>;
using TArrayOfTArrayOfTpoint = std::vector<TArrayOfTPoint>;
using TArrayOfString = std::vector<std::string>;
using TArrayOfInteger = std::vector<std::int32_t>;
using TArrayOfTArrayOfInteger = std::vector<TArrayOfInteger>;
using TArrayOfSmallint = std::vector<std::int16_t>;
using TArrayOfByte = std::vector<std::uint8_t>;
using TArrayOfTArrayOfSmallint = std::vector<TArrayOfSmallint>;
using TArrayOfDouble = std::vector<double>;
using TArrayOfTArrayOfDouble = std::vector<TArrayOfDouble>;
