/*
 * Resamples one complete signal per call, working in float for both sample types. The input is
 * copied to a float vector, resampled in full and checked against the caller's room before
 * anything is written out, so a call that throws leaves out and out_length as they were.
 */
#include "resamp.h"

#include <stdexcept>
#include <vector>

#include "SignalResampler/resample.h"

namespace {

std::vector<float> ResampleToFloat(std::vector<float> input, std::size_t room, int upsample,
                                   int downsample) {
    std::vector<float> output;
    resample<float>(upsample, downsample, input, output);
    if (output.size() > room) {
        throw std::invalid_argument("Not enough output samples");
    }
    return output;
}

}  // namespace

void resample_short_signal(std::span<const std::int16_t> in, std::span<std::int16_t> out,
                           int upsample, int downsample, std::int64_t& out_length) {
    const std::vector<float> output = ResampleToFloat(std::vector<float>(in.begin(), in.end()),
                                                      out.size(), upsample, downsample);
    out_length = static_cast<std::int64_t>(output.size());
    for (std::size_t i = 0; i < output.size(); ++i) {
        // The rounding applies even when the factors are equal and resample() merely copies: -5
        // becomes -4.5 and is stored as -4.
        out[i] = roundToShortSample(output[i]);
    }
}

void resample_float_signal(std::span<const float> in, std::span<float> out, int upsample,
                           int downsample, std::int64_t& out_length) {
    const std::vector<float> output = ResampleToFloat(std::vector<float>(in.begin(), in.end()),
                                                      out.size(), upsample, downsample);
    out_length = static_cast<std::int64_t>(output.size());
    std::copy(output.begin(), output.end(), out.begin());
}
