// Entry functions of the resampler: one whole signal at a time.
#pragma once

#include <cstdint>
#include <span>

// Resamples int16 samples by upsample/downsample. out must hold
// ceil(in.size() * up / down) samples (factors reduced), else
// std::invalid_argument "Not enough output samples". out_length receives the
// count written. Values are rounded and clamped to the int16 range.
void resample_short_signal(std::span<const std::int16_t> in, std::span<std::int16_t> out,
                           int upsample, int downsample, std::int64_t& out_length);

// The same for float samples, copied out unrounded.
void resample_float_signal(std::span<const float> in, std::span<float> out, int upsample,
                           int downsample, std::int64_t& out_length);
