// Command-line face of the resampler for the Python reference check.
//   resample_tool design UP DOWN OUT      filter taps (float32) to OUT, delay on stdout
//   resample_tool oneshot UP DOWN IN OUT  int16 signal through resample_short_signal
//   resample_tool stream UP DOWN IN OUT   the same through the streaming form, in
//                                         uneven chunks
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "SignalResampler/StreamingResampler.h"
#include "SignalResampler/resample.h"
#include "resamp.h"

namespace {

std::vector<std::int16_t> ReadSamples(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Samples are stored low byte first. Each byte goes through uint8_t because a signed char
        // would extend its sign over the high byte: 0x80 0x01 must give 384, not -128. An odd last
        // byte is ignored, as the sample count is halved rounding down.
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                               (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    }
    return samples;
}

template <typename T>
bool WriteAll(const char* path, const std::vector<T>& values) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(values.data()),
              static_cast<std::streamsize>(values.size() * sizeof(T)));
    // Closing before the test forces buffered data out, so a late write error still shows in the
    // stream state.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

// Exit status is 0 on success, 1 when writing fails or an exception is caught, and 2 for a wrong
// mode or argument count.
int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "design" && argc == 5) {
            const auto f = designResampleFilter<float>(std::atoi(argv[2]), std::atoi(argv[3]));
            // Only the delay goes to stdout, so a calling script can read it as a single number.
            std::cout << f.delay << "\n";
            return WriteAll(argv[4], f.h) ? 0 : 1;
        }
        if ((mode == "oneshot" || mode == "stream") && argc == 6) {
            const int up = std::atoi(argv[2]);
            const int down = std::atoi(argv[3]);
            const std::vector<std::int16_t> in = ReadSamples(argv[4]);
            std::vector<std::int16_t> out;
            if (mode == "oneshot") {
                // The output length is in * up / down rounded up, which cannot exceed in * up for
                // a down of at least 1. The buffer is therefore generous, 64001 places for 500
                // samples at 128/125 where 512 are used, and is trimmed to n below.
                out.resize(in.size() * static_cast<std::size_t>(up) + 1);
                std::int64_t n = 0;
                resample_short_signal(in, out, up, down, n);
                out.resize(static_cast<std::size_t>(n));
            } else {
                StreamingResampler r(up, down);
                // The sizes repeat in a cycle of 1567 samples. The zero entry tests an empty call
                // without stalling the loop, since the other entries advance pos.
                const std::size_t sizes[] = {1, 7, 0, 500, 33, 1024, 2};
                std::size_t pos = 0;
                for (std::size_t k = 0; pos < in.size(); ++k) {
                    const std::size_t n = std::min(sizes[k % std::size(sizes)], in.size() - pos);
                    r.process(std::span<const std::int16_t>(in.data() + pos, n), out);
                    pos += n;
                }
                // Without this the outputs still waiting for later input would be missing and the
                // file would be shorter than the oneshot one.
                r.flush(out);
            }
            return WriteAll(argv[5], out) ? 0 : 1;
        }
        std::cerr << "usage: resample_tool design UP DOWN OUT | oneshot|stream UP DOWN IN OUT\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "resample_tool: " << e.what() << "\n";
        return 1;
    }
}
