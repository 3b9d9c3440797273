// Rational-factor resampling of a finite signal: least-squares low-pass design
// shaped by a Kaiser window, polyphase filtering, removal of the filter delay.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "SignalResampler/upfirdn.h"

// int16 limits used when a resampled value is stored as a sample.
constexpr std::int32_t kMinValueShort = -32768;
constexpr std::int32_t kMaxValueShort = 32767;

// Rounds a resampled value to a stored sample: +0.5, clamp, truncate toward
// zero. Positive values round half up; negative ones move toward zero.
inline std::int16_t roundToShortSample(float v) {
    float w = v + 0.5f;
    w = w > static_cast<float>(kMaxValueShort) ? static_cast<float>(kMaxValueShort) : w;
    // Written so that a NaN (which int16 inputs cannot produce) also ends
    // clamped instead of reaching the conversion.
    w = w >= static_cast<float>(kMinValueShort) ? w : static_cast<float>(kMinValueShort);
    return static_cast<std::int16_t>(static_cast<std::int32_t>(w));
}

// num1 / num2, plus one when the division leaves a remainder.
constexpr std::int64_t quotientCeil(std::int64_t num1, std::int64_t num2) {
    return num1 / num2 + (num1 % num2 != 0 ? 1 : 0);
}

constexpr int gcd_o(int a, int b) {
    while (b != 0) {
        const int r = a % b;
        a = b;
        b = r;
    }
    return a;
}

template <typename T>
T sinc(T x) {
    const double xd = static_cast<double>(x);
    if (std::fabs(xd) < 0.000001) {
        return T(1);
    }
    return static_cast<T>(std::sin(std::numbers::pi * xd) / (std::numbers::pi * xd));
}

// Least-squares linear-phase FIR over piecewise-linear bands (frequencies in
// units of the Nyquist frequency, every band weighted 1). Returns length + 1
// symmetric coefficients.
template <typename T>
std::vector<T> firls(int length, std::vector<T> freq, const std::vector<T>& amplitude) {
    const std::vector<T> weight(freq.size() / 2, T(1.0));
    const int filterLength = length + 1;
    for (T& f : freq) {
        f /= T(2);
    }
    const bool Nodd = (filterLength % 2) == 1;

    std::vector<T> k;
    for (int i = 0; i <= (filterLength - 1) / 2; ++i) {
        k.push_back(static_cast<T>(i));
    }
    if (!Nodd) {
        for (T& v : k) {
            v += T(0.5);
        }
    } else {
        k.erase(k.begin());
    }
    T b0 = 0;
    std::vector<T> b(k.size(), T(0));

    constexpr double kPi = std::numbers::pi;
    for (std::size_t i = 0; i + 1 < freq.size(); i += 2) {
        const T Fi = freq[i];
        const T Fip1 = freq[i + 1];
        const T ampi = amplitude[i];
        const T ampip1 = amplitude[i + 1];
        const double wt2 = static_cast<double>(weight[i / 2]) * weight[i / 2];
        const T m_s = (ampip1 - ampi) / (Fip1 - Fi);
        const T b1 = ampi - m_s * Fi;
        if (Nodd) {
            b0 += static_cast<T>((Fip1 - Fi) * b1 + m_s / 2 * (Fip1 * Fip1 - Fi * Fi) * wt2);
        }
        for (std::size_t j = 0; j < b.size(); ++j) {
            const double kj = k[j];
            b[j] += static_cast<T>(wt2 * (m_s / (4 * kPi * kPi) *
                                          (std::cos(2 * kPi * Fip1) - std::cos(2 * kPi * Fi)) /
                                          (kj * kj)));
            b[j] += static_cast<T>(wt2 * (Fip1 * (m_s * Fip1 + b1) * sinc<T>(2 * k[j] * Fip1) -
                                          Fi * (m_s * Fi + b1) * sinc<T>(2 * k[j] * Fi)));
        }
    }
    if (Nodd) {
        b.insert(b.begin(), b0);
    }
    std::vector<T> a(b.size());
    for (std::size_t j = 0; j < b.size(); ++j) {
        a[j] = T(4) * weight[0] * weight[0] * b[j];
    }
    std::vector<T> result(a.rbegin(), a.rend());
    result.insert(result.end(), a.begin() + (Nodd ? 1 : 0), a.end());
    for (T& v : result) {
        v /= T(2);
    }
    return result;
}

// Modified Bessel function of the first kind, order 0.
inline double besselI0(double x) {
    return std::cyl_bessel_i(0.0, x);
}

template <typename T>
std::vector<T> kaiser(int order, T bta) {
    const double Denominator = besselI0(static_cast<double>(bta));
    const T od2 = static_cast<T>(order - 1) / T(2);
    std::vector<T> window(static_cast<std::size_t>(std::max(order, 0)));
    for (int n = 0; n < order; ++n) {
        const double r = (static_cast<double>(n) - od2) / od2;
        const double x = static_cast<double>(bta) * std::sqrt(std::max(0.0, 1.0 - r * r));
        window[static_cast<std::size_t>(n)] = static_cast<T>(besselI0(x) / Denominator);
    }
    return window;
}

// The anti-aliasing filter of resample() for reduced factors up/down: h holds
// the zeros that align the delay with the output grid, then the windowed taps.
template <typename T>
struct ResampleFilter {
    int up = 1;
    int down = 1;
    std::vector<T> h;
    int delay = 0;
};

// Largest reduced factor accepted: the filter has 20 taps per unit of it.
constexpr int kMaxResampleFactor = 1 << 16;

template <typename T>
ResampleFilter<T> designResampleFilter(int upFactor, int downFactor) {
    if (upFactor <= 0 || downFactor <= 0) {
        throw std::runtime_error("factors must be positive integer");
    }
    const int g = gcd_o(upFactor, downFactor);
    ResampleFilter<T> f;
    f.up = upFactor / g;
    f.down = downFactor / g;
    if (f.up == f.down) {
        return f;
    }
    constexpr int n = 10;
    constexpr T bta = T(5.0);
    const int maxFactor = std::max(f.up, f.down);
    if (maxFactor > kMaxResampleFactor) {
        throw std::invalid_argument("resampling factors too large");
    }
    const T firlsFreq = T(0.5) / static_cast<T>(maxFactor);
    const int length = 2 * n * maxFactor + 1;

    std::vector<T> coefficients =
        firls<T>(length - 1, {T(0), 2 * firlsFreq, 2 * firlsFreq, T(1)}, {T(1), T(1), T(0), T(0)});
    const std::vector<T> window = kaiser<T>(length, bta);
    for (std::size_t i = 0; i < coefficients.size(); ++i) {
        coefficients[i] = coefficients[i] * (static_cast<T>(f.up) * window[i]);
    }
    int lengthHalf = (length - 1) / 2;
    const int nz = f.down - lengthHalf % f.down;
    f.h.assign(static_cast<std::size_t>(nz), T(0));
    f.h.insert(f.h.end(), coefficients.begin(), coefficients.end());
    lengthHalf += nz;
    f.delay = lengthHalf / f.down;
    return f;
}

// Resamples by upFactor/downFactor; output j lies at input time j * down / up.
// The output holds ceil(input length * up / down) samples (factors reduced).
template <typename T>
void resample(int upFactor, int downFactor, const std::vector<T>& inputSignal,
              std::vector<T>& outputSignal) {
    ResampleFilter<T> f = designResampleFilter<T>(upFactor, downFactor);
    if (f.up == f.down) {
        outputSignal = inputSignal;
        return;
    }
    outputSignal.clear();
    const std::int64_t inputSize = static_cast<std::int64_t>(inputSignal.size());
    if (inputSize == 0) {
        return;
    }
    const std::int64_t outputSize = quotientCeil(f.up * inputSize, f.down);
    const std::int64_t hSize = static_cast<std::int64_t>(f.h.size());
    std::int64_t z = 0;
    while (quotientCeil((inputSize - 1) * f.up + hSize + z, f.down) - f.delay < outputSize) {
        ++z;
    }
    f.h.resize(static_cast<std::size_t>(hSize + z), T(0));
    std::vector<T> y;
    upfirdn<T, T, T>(f.up, f.down, inputSignal, f.h, y);
    outputSignal.assign(y.begin() + f.delay, y.begin() + f.delay + outputSize);
}
