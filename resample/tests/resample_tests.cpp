/*
 * Checks the resampler in layers, from the taps up to the streaming form. Filter design is held
 * against closed formulas and the engine against a direct double-precision sum. The one-shot
 * functions are tested for length, edge behaviour and rounding, and their output then becomes the
 * reference that the streaming form must match bit for bit. Signals come from fixed seeds, so a
 * failure repeats. Each signal fed to a StreamingResampler must end with flush, after which the
 * same object takes the next one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

#include "SignalResampler/StreamingResampler.h"
#include "SignalResampler/resample.h"
#include "SignalResampler/upfirdn.h"
#include "resamp.h"

namespace {

std::vector<float> RandomSignal(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-20000.0f, 20000.0f);
    std::vector<float> x(n);
    for (float& v : x) {
        v = d(rng);
    }
    return x;
}

// Feeds x to a streaming resampler in random chunk sizes (zero-length ones
// included) and flushes.
template <typename T>
std::vector<T> Stream(StreamingResampler& r, const std::vector<T>& x, std::mt19937& rng,
                      std::size_t maxChunk) {
    std::vector<T> out;
    std::size_t pos = 0;
    while (pos < x.size()) {
        // The modulus gives 0 to maxChunk inclusive. A zero draw leaves pos alone and the loop
        // draws again, so with maxChunk 1 about half the calls feed nothing. An empty x skips the
        // loop and tests flush alone.
        const std::size_t n = std::min<std::size_t>(x.size() - pos, rng() % (maxChunk + 1));
        r.process(std::span<const T>(x.data() + pos, n), out);
        pos += n;
    }
    r.flush(out);
    return out;
}

// Covers ratios above and below one, plain interpolation (2/1), plain decimation (1/3) and equal
// factors. The largest ratio, 256/125, is just over 2, which the buffer size in
// ShortSamplesMatchTheShortEntryFunction relies on.
const std::vector<std::pair<int, int>> kFactorPairs = {
    {128, 125}, {2, 1}, {256, 125}, {64, 125}, {32, 125}, {256, 256}, {3, 3}, {1, 3}, {5, 4}};

}  // namespace

TEST(ResampleDesign, FilterLengthPaddingAndDelay) {
    struct Case {
        int up, down;
        int reducedUp, reducedDown;
        int length, nz, delay, coefsPerPhase;
    };
    // The expected numbers follow from the reduced factors. For 128/125, length is 20 * 128 + 1 =
    // 2561, with 1280 taps before the centre. Padding is 125 - 1280 % 125 = 95, which puts the
    // centre at 1375, a multiple of down, so delay is 1375 / 125 = 11 whole outputs. A phase holds
    // 2656 / 128 taps, rounded up to 21. When the remainder is zero, as for 64/125, a full 125
    // zeros are added.
    for (const Case& c : {Case{250 * 128, 250 * 125, 128, 125, 2561, 95, 11, 21},
                          Case{2, 1, 2, 1, 41, 1, 21, 21},
                          Case{256, 125, 256, 125, 5121, 65, 21, 21},
                          Case{64, 125, 64, 125, 2501, 125, 11, 42},
                          Case{32, 125, 32, 125, 2501, 125, 11, 83}}) {
        const ResampleFilter<float> f = designResampleFilter<float>(c.up, c.down);
        EXPECT_EQ(f.up, c.reducedUp);
        EXPECT_EQ(f.down, c.reducedDown);
        EXPECT_EQ(static_cast<int>(f.h.size()), c.nz + c.length) << c.up << "/" << c.down;
        EXPECT_EQ(f.delay, c.delay) << c.up << "/" << c.down;
        for (int i = 0; i < c.nz; ++i) {
            ASSERT_EQ(f.h[i], 0.0f);
        }
        // Together with the loop above, this pins the padding to exactly nz zeros.
        EXPECT_NE(f.h[c.nz], 0.0f);
        EXPECT_EQ(PolyphaseFilter::Design(c.up, c.down)->coefsPerPhase(), c.coefsPerPhase);
    }
}

TEST(ResampleDesign, FirlsIsTheWindowlessIdealLowPass) {
    // Coefficient m = 2f sinc(2f (m - centre)) with f = 0.5 / M.
    for (int M : {2, 5, 125}) {
        const float f = 0.5f / static_cast<float>(M);
        const int length = 20 * M + 1;
        // Band edges are fractions of the Nyquist frequency. Repeating 2 * f makes the step from
        // gain 1 to gain 0 immediate, which is what gives the pure sinc. The first argument is the
        // order, one less than the number of taps.
        const std::vector<float> h = firls<float>(length - 1, {0, 2 * f, 2 * f, 1}, {1, 1, 0, 0});
        ASSERT_EQ(static_cast<int>(h.size()), length);
        for (int m = 0; m < length; ++m) {
            // The length is odd, so the centre is a whole tap: for M = 2 it is tap 20 of 41. There
            // x is 0 and the ideal value is the limit 2f = 0.5, taken separately to avoid 0 / 0.
            const double x = 2.0 * f * (m - (length - 1) / 2);
            const double ideal = x == 0 ? 2.0 * f : 2.0 * f * std::sin(M_PI * x) / (M_PI * x);
            ASSERT_NEAR(h[m], ideal, 1e-6) << "M " << M << " tap " << m;
            ASSERT_EQ(h[m], h[length - 1 - m]) << "symmetry";
        }
    }
}

TEST(ResampleDesign, KaiserWindowAndSinc) {
    const std::vector<float> w = kaiser<float>(11, 5.0f);
    ASSERT_EQ(w.size(), 11u);
    EXPECT_FLOAT_EQ(w[5], 1.0f);
    EXPECT_NEAR(w[0], 1.0 / 27.239871823604442, 1e-7);  // 1 / I0(5)
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(w[i], w[10 - i]);
    }
    EXPECT_EQ(sinc(0.0f), 1.0f);
    EXPECT_EQ(sinc(5e-7f), 1.0f);
    EXPECT_NEAR(sinc(0.5f), 2.0 / M_PI, 1e-7);
    EXPECT_NEAR(sinc(1.0f), 0.0, 1e-7);
}

TEST(ResampleEngine, UpfirdnIsZeroInsertConvolveDecimate) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (auto [up, down] : std::vector<std::pair<int, int>>{{3, 2}, {2, 5}, {4, 1}, {1, 1}}) {
        std::vector<float> x(37), h(13);
        for (float& v : x) v = d(rng);
        for (float& v : h) v = d(rng);
        std::vector<float> y;
        upfirdn<float, float, float>(up, down, x, h, y);
        // Direct form in double over the zero-inserted signal.
        const std::size_t cpp = (h.size() + up - 1) / up;
        // The taps are rounded up to whole phases, so the tail is included. For 3/2, 13 taps make
        // 5 per phase, the upsampled length is (37 + 5 - 1) * 3 = 123, and 62 outputs follow.
        const std::size_t upsampledLength = (x.size() + cpp - 1) * up;
        ASSERT_EQ(y.size(), (upsampledLength + down - 1) / down);
        for (std::size_t k = 0; k < y.size(); ++k) {
            double want = 0;
            for (std::size_t m = 0; m < h.size(); ++m) {
                // Signed, because early outputs reach back before the first sample and an unsigned
                // difference would wrap. Only multiples of up carry input: for 3/2, output 3 sits
                // at position 6, so h[0], h[3] and h[6] meet x[2], x[1] and x[0].
                const std::int64_t n = static_cast<std::int64_t>(k * down) - static_cast<std::int64_t>(m);
                if (n >= 0 && n % up == 0 && static_cast<std::size_t>(n / up) < x.size()) {
                    want += h[m] * x[n / up];
                }
            }
            ASSERT_NEAR(y[k], want, 1e-5) << up << "/" << down << " output " << k;
        }
    }
}

TEST(ResampleEngine, ResamplerCarriesStateAcrossApplyCalls) {
    const std::vector<float> h = RandomSignal(50, 3);
    const std::vector<float> x = RandomSignal(400, 4);
    Resampler<float, float, float> whole(5, 3, h.data(), static_cast<int>(h.size()));
    std::vector<float> expected(static_cast<std::size_t>(whole.neededOutCount(400)));
    whole.apply(x.data(), 400, expected.data(), static_cast<std::int64_t>(expected.size()));

    Resampler<float, float, float> pieces(5, 3, h.data(), static_cast<int>(h.size()));
    std::vector<float> got;
    // The pieces grow as 1, 3, 7, 15, 31, 63 and 127, then the last is cut to 153 to end at 400.
    // The output count is asked before each apply because it depends on where the previous piece
    // stopped.
    for (std::int64_t at = 0, n = 1; at < 400; at += n, n = n * 2 + 1) {
        n = std::min<std::int64_t>(n, 400 - at);
        std::vector<float> out(static_cast<std::size_t>(pieces.neededOutCount(n)));
        pieces.apply(x.data() + at, n, out.data(), static_cast<std::int64_t>(out.size()));
        got.insert(got.end(), out.begin(), out.end());
    }
    EXPECT_EQ(got, expected);

    std::vector<float> tooSmall(1);
    // A fresh object is needed, since the two above have already consumed their input.
    Resampler<float, float, float> r(5, 3, h.data(), static_cast<int>(h.size()));
    try {
        r.apply(x.data(), 400, tooSmall.data(), 1);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Not enough output samples");
    }
}

TEST(Resample, OutputLengthsAndIdentity) {
    struct Case {
        int up, down;
        std::size_t in, out;
    };
    // The length is in * up / down rounded up: one sample at 128/125 gives 1.024, hence 2, and 10
    // samples at 1/3 give 4.
    for (const Case& c : {Case{128, 125, 500, 512}, Case{128, 125, 250, 256},
                          Case{128, 125, 1, 2}, Case{32, 125, 1000, 256}, Case{2, 1, 7, 14},
                          Case{1, 3, 10, 4}, Case{128, 125, 0, 0}}) {
        std::vector<float> y;
        resample<float>(c.up, c.down, RandomSignal(c.in, 1), y);
        EXPECT_EQ(y.size(), c.out) << c.up << "/" << c.down << " of " << c.in;
    }
    // Equal factors must return the input exactly, so even the rounding of a unity-gain filter
    // would fail here.
    for (auto [up, down] : std::vector<std::pair<int, int>>{{256, 256}, {3, 3}}) {
        const std::vector<float> x = RandomSignal(100, 2);
        std::vector<float> y;
        resample<float>(up, down, x, y);
        EXPECT_EQ(y, x);
    }
    EXPECT_EQ(quotientCeil(10, 5), 2);
    EXPECT_EQ(quotientCeil(11, 5), 3);
}

TEST(Resample, ConstantInputStaysConstantAwayFromTheEnds) {
    const std::vector<float> x(1000, 1000.0f);
    std::vector<float> y;
    resample<float>(128, 125, x, y);
    // The loop below skips 40 outputs at each end. Half the filter spans 1280 taps, or 1280 / 125
    // = about 10 outputs, so the ones checked see no zeros from beyond the signal.
    ASSERT_EQ(y.size(), 1024u);
    // Within the passband ripple of the Kaiser design (about 0.1 %).
    for (std::size_t k = 40; k < y.size() - 40; ++k) {
        ASSERT_NEAR(y[k], 1000.0f, 1.5f) << k;
    }
    EXPECT_GT(std::fabs(y.back() - 1000.0f), 10.0f) << "the filter sees zeros after the signal";
}

TEST(Resample, BadFactorsAreRefused) {
    const std::vector<std::int16_t> in(10);
    std::vector<std::int16_t> out(100);
    std::int64_t n = 0;
    // The pair -3, -3 shows that the sign is checked even when the factors are equal and could
    // pass as a plain copy.
    for (auto [up, down] : std::vector<std::pair<int, int>>{{0, 5}, {2, -1}, {-3, -3}}) {
        try {
            resample_short_signal(in, out, up, down, n);
            FAIL() << up << "/" << down;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "factors must be positive integer");
        }
        EXPECT_THROW(StreamingResampler(up, down), std::runtime_error);
    }
}

TEST(Resample, ShortSignalRoundsClampsAndNeedsRoom) {
    struct Case {
        float value;
        std::int16_t stored;
    };
    // The table matches adding 0.5, truncating toward zero and clamping. Negatives therefore do
    // not go to the nearest integer: -1.3 becomes -0.8 and then 0, while -1.7 becomes -1.2 and
    // then -1.
    for (const Case& c : {Case{32767.6f, 32767}, Case{-32768.9f, -32768}, Case{0.49f, 0},
                          Case{0.5f, 1}, Case{-0.6f, 0}, Case{-1.3f, 0}, Case{-1.7f, -1},
                          Case{40000.0f, 32767}, Case{-40000.0f, -32768}}) {
        EXPECT_EQ(roundToShortSample(c.value), c.stored) << c.value;
    }
    // 500 samples at 128/125 need 512 outputs, so 511 is one too few.
    std::vector<std::int16_t> in(500, 100), out(511);
    std::int64_t n = 0;
    EXPECT_THROW(resample_short_signal(in, out, 128, 125, n), std::invalid_argument);
    out.resize(512);
    resample_short_signal(in, out, 128, 125, n);
    EXPECT_EQ(n, 512);
    std::vector<float> fin(500, 100.0f), fout(512);
    resample_float_signal(fin, fout, 128, 125, n);
    EXPECT_EQ(n, 512);
    for (std::size_t k = 0; k < 512; ++k) {
        // Rounding must be the only difference between the short and float paths.
        EXPECT_EQ(out[k], roundToShortSample(fout[k]));
    }
}

TEST(StreamingResample, AnyChunkingGivesTheOneShotOutputExactly) {
    std::mt19937 rng(11);
    for (auto [up, down] : kFactorPairs) {
        for (std::size_t length : {0u, 1u, 5u, 999u, 4000u}) {
            const std::vector<float> x = RandomSignal(length, static_cast<std::uint32_t>(length));
            std::vector<float> expected;
            resample<float>(up, down, x, expected);
            // Created outside the chunk loop on purpose: every pass after the first also proves
            // that flush left no state behind.
            StreamingResampler r(up, down);
            for (std::size_t maxChunk : {1u, 13u, 700u, 5000u}) {
                const std::vector<float> got = Stream(r, x, rng, maxChunk);
                // Must stop the test on a mismatch, because the loop below indexes expected by the
                // size of got.
                ASSERT_EQ(got.size(), expected.size()) << up << "/" << down << " n " << length;
                for (std::size_t k = 0; k < got.size(); ++k) {
                    // Bit-identical, not merely close.
                    ASSERT_EQ(got[k], expected[k])
                        << up << "/" << down << " n " << length << " chunk " << maxChunk
                        << " sample " << k;
                }
            }
        }
    }
}

// A long signal fed at once leaves its samples in storage the resampler keeps;
// a shorter signal after it must still end on zeros, not on those samples.
TEST(StreamingResample, AShortSignalAfterALongOneEndsOnZeros) {
    std::mt19937 rng(21);
    for (auto [up, down] : kFactorPairs) {
        StreamingResampler r(up, down);
        const std::vector<float> longSignal = RandomSignal(20000, 3);
        // Collects the long signals' output only to discard it; the comparison uses what Stream
        // returns.
        std::vector<float> out;
        r.process(longSignal, out);
        r.flush(out);
        for (std::size_t length : {1u, 57u, 1500u}) {
            const std::vector<float> x = RandomSignal(length, static_cast<std::uint32_t>(length) + 40);
            std::vector<float> expected;
            resample<float>(up, down, x, expected);
            EXPECT_EQ(Stream(r, x, rng, 97), expected) << up << "/" << down << " n " << length;
            r.process(longSignal, out);  // the next short one follows a long one again
            r.flush(out);
        }
    }
}

TEST(StreamingResample, ShortSamplesMatchTheShortEntryFunction) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> d(-32768, 32767);
    for (auto [up, down] : kFactorPairs) {
        std::vector<std::int16_t> x(3000);
        for (auto& v : x) {
            v = static_cast<std::int16_t>(d(rng));
        }
        // Room for the largest ratio: 3000 samples at 256/125 give 6144 outputs, below 9001. The
        // vector is cut to n afterwards so that sizes compare too.
        std::vector<std::int16_t> expected(x.size() * 3 + 1);
        std::int64_t n = 0;
        resample_short_signal(x, expected, up, down, n);
        expected.resize(static_cast<std::size_t>(n));
        StreamingResampler r(PolyphaseFilter::Design(up, down));
        EXPECT_EQ(Stream(r, x, rng, 400), expected) << up << "/" << down;
        EXPECT_EQ(r.inputCount(), 0u) << "flush starts a new signal";
    }
}

TEST(StreamingResample, OutputsComeOutWhileStreamingAndAllAtFlush) {
    const auto filter = PolyphaseFilter::Design(128, 125);
    StreamingResampler r(filter);
    std::vector<float> out;
    const std::vector<float> second = RandomSignal(250, 9);
    for (int s = 0; s < 20; ++s) {
        r.process(second, out);
    }
    // Twenty seconds in: all but the last block's worth of outputs are out.
    EXPECT_GT(out.size(), 20u * 256 - 16 * 128 - 64);
    // The count runs over the whole signal, not just the latest process call.
    EXPECT_EQ(r.outputCount(), out.size());
    r.flush(out);
    EXPECT_EQ(out.size(), 20u * 256);
    EXPECT_EQ(filter->outputLength(5000), 5120u);
    std::vector<float> none;
    // With no input since the last flush, another one must add nothing, not even a filter tail.
    r.flush(none);
    EXPECT_TRUE(none.empty());
}
