// The streaming resampler must give, for any factors and any chunking,
// bit for bit what the one-shot functions give for the whole signal.
// Input: up, down, chunking seed, then int16 samples (little-endian).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "SignalResampler/StreamingResampler.h"
#include "SignalResampler/resample.h"
#include "resamp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    // Factors kept small enough for a fast filter design; 125 and 128 included.
    const int up = 1 + data[0] % 130;
    const int down = 1 + data[1] % 130;
    std::uint32_t seed = data[2] | 1u;
    std::vector<std::int16_t> x((size - 3) / 2);
    if (!x.empty()) {  // an empty vector may hold no buffer at all
        std::memcpy(x.data(), data + 3, x.size() * 2);
    }

    std::vector<std::int16_t> expected(x.size() * static_cast<std::size_t>(up) + 1);
    std::int64_t n = 0;
    resample_short_signal(x, expected, up, down, n);
    expected.resize(static_cast<std::size_t>(n));

    std::vector<float> xf(x.begin(), x.end());
    std::vector<float> expectedFloat;
    resample<float>(up, down, xf, expectedFloat);

    StreamingResampler shorts(up, down);
    StreamingResampler floats(PolyphaseFilter::Design(up, down));
    std::vector<std::int16_t> got;
    std::vector<float> gotFloat;
    for (std::size_t pos = 0; pos < x.size();) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t len = std::min<std::size_t>(x.size() - pos, (seed >> 16) % 300);
        shorts.process(std::span<const std::int16_t>(x.data() + pos, len), got);
        floats.process(std::span<const float>(xf.data() + pos, len), gotFloat);
        pos += len;
    }
    shorts.flush(got);
    floats.flush(gotFloat);
    if (got != expected || gotFloat.size() != expectedFloat.size() ||
        (!gotFloat.empty() &&
         std::memcmp(gotFloat.data(), expectedFloat.data(), gotFloat.size() * sizeof(float)) != 0)) {
        __builtin_trap();
    }
    return 0;
}
