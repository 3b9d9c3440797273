/*
 * Resamples a signal piece by piece by a ratio of two integers, giving the samples a one-shot run
 * over the whole signal would give. Design() lays the filter out by phase once, and a resampler
 * then buffers inputs behind a history of zeros. Each process() call appends its inputs, lets
 * run() compute the blocks whose inputs are all present, and has compact() discard what later
 * blocks cannot reach. flush() pads with zeros until the full output length is out, then resets.
 * Equal factors bypass the buffer and the blocks altogether.
 */
#include "SignalResampler/StreamingResampler.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "SignalResampler/resample.h"

namespace {

// Outputs one period (up samples) apart share a phase and read inputs `down`
// apart, so a block computes kLanes periods side by side: every lane sums its
// taps in the same order as the scalar engine, which keeps the results
// bit-identical to resample() while the arithmetic runs four lanes per SSE
// instruction. Vectors of the machine's own width stay in registers.
typedef float V4 __attribute__((vector_size(16)));
constexpr int kQuads = 4;
// A block yields 16 * up outputs and moves 16 * down inputs forward; at 2/3 that is 32 outputs for
// 48 inputs.
constexpr int kLanes = 4 * kQuads;

// One row holds the same input position for all 16 periods, so one coefficient multiplies a whole
// row.
struct alignas(16) LaneRow {
    V4 q[kQuads];
};

inline V4 Broadcast(float v) {
    return V4{v, v, v, v};
}

typedef std::int32_t I4 __attribute__((vector_size(16)));
typedef std::int16_t S4 __attribute__((vector_size(8)));
typedef std::int16_t S8 __attribute__((vector_size(16)));
typedef float V8 __attribute__((vector_size(32)));

// roundToShortSample, four at a time: the same +0.5, the same two clamps
// (a NaN still ends at the minimum) and the same truncation, which is exact
// once the value lies within int16.
inline S4 RoundToShort(V4 v) {
    const V4 hi = Broadcast(static_cast<float>(kMaxValueShort));
    const V4 lo = Broadcast(static_cast<float>(kMinValueShort));
    V4 w = v + Broadcast(0.5f);
    w = w > hi ? hi : w;
    w = w >= lo ? w : lo;
    // The narrowing from int32 to int16 loses nothing because the clamps have already run.
    return __builtin_convertvector(__builtin_convertvector(w, I4), S4);
}

// Grows out once, then converts four values at a time and leaves the last zero to three to the
// scalar rounding, which gives the same results. The copies go through memcpy because neither
// pointer need be aligned: the first block's outputs may start at index 11, for instance.
void AppendRounded(const float* b, const float* e, std::vector<std::int16_t>& out) {
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(e - b));
    std::int16_t* dst = out.data() + at;
    for (; e - b >= 4; b += 4, dst += 4) {
        V4 v;
        std::memcpy(&v, b, sizeof v);
        const S4 r = RoundToShort(v);
        std::memcpy(dst, &r, sizeof r);
    }
    for (; b != e; ++b) {
        *dst++ = roundToShortSample(*b);
    }
}

// The caller must have room for in.size() floats at dst. Every int16 value is exact as a float, so
// the vector and scalar loops agree.
void ConvertToFloats(std::span<const std::int16_t> in, float* dst) {
    const std::int16_t* src = in.data();
    const std::int16_t* const end = src + in.size();
    for (; end - src >= 8; src += 8, dst += 8) {
        S8 s;
        std::memcpy(&s, src, sizeof s);
        const V8 f = __builtin_convertvector(s, V8);
        std::memcpy(dst, &f, sizeof f);
    }
    for (; src != end; ++src) {
        *dst++ = static_cast<float>(*src);
    }
}

}  // namespace

struct StreamingResampler::Workspace {
    std::vector<LaneRow> lanes;   // inputs of one block, transposed: row r holds x[r + l * down]
    std::vector<float> blockOut;  // outputs of one block, in time order
};

std::shared_ptr<const PolyphaseFilter> PolyphaseFilter::Design(int upFactor, int downFactor) {
    const ResampleFilter<float> design = designResampleFilter<float>(upFactor, downFactor);
    std::shared_ptr<PolyphaseFilter> f(new PolyphaseFilter());
    f->up_ = design.up;
    f->down_ = design.down;
    f->delay_ = design.delay;
    // With equal factors the phase tables stay empty, so callers must test identity() before using
    // them.
    if (f->identity()) {
        return f;
    }
    const int up = f->up_;
    const int hSize = static_cast<int>(design.h.size());
    // Rounded up so that a partly filled last column still gets a slot; its missing taps keep the
    // 0.0f from assign(). At 2/3 the filter has 64 taps, giving 32 per phase.
    const int cpp = (hSize + up - 1) / up;
    f->coefsPerPhase_ = cpp;
    f->transposedCoefs_.assign(static_cast<std::size_t>(up) * cpp, 0.0f);
    for (int t = 0; t < up; ++t) {
        for (int j = 0; j < cpp; ++j) {
            const int tap = t + j * up;
            if (tap < hSize) {
                // Phase t owns taps t, t + up, t + 2 * up and so on, stored backwards so that they
                // line up with inputs running from oldest to newest. At 2/3, tap 5 is t = 1, j = 2
                // and lands at 1 * 32 + 29 = 61.
                f->transposedCoefs_[static_cast<std::size_t>(t) * cpp + (cpp - 1 - j)] =
                    design.h[static_cast<std::size_t>(tap)];
            }
        }
    }
    for (int m = 0; m < up; ++m) {
        // Output m sits at m * down on the upsampled grid; the product can exceed 32 bits for
        // large factors. At 2/3, output 1 is at 3, hence phase 1 and newest input 1.
        const std::int64_t pos = static_cast<std::int64_t>(m) * f->down_;
        f->phaseOf_.push_back(static_cast<int>(pos % up));
        f->newestOf_.push_back(static_cast<int>(pos / up));
    }
    return f;
}

std::uint64_t PolyphaseFilter::outputLength(std::uint64_t inCount) const {
    // The 128-bit product keeps a long signal's count times up from wrapping before the division.
    // Ten inputs at 2/3 give (20 + 2) / 3 = 7.
    const unsigned __int128 np = static_cast<unsigned __int128>(inCount) * up_;
    return static_cast<std::uint64_t>((np + down_ - 1) / down_);
}

StreamingResampler::StreamingResampler(int upFactor, int downFactor)
    : StreamingResampler(PolyphaseFilter::Design(upFactor, downFactor)) {}

StreamingResampler::StreamingResampler(std::shared_ptr<const PolyphaseFilter> filter)
    : filter_(std::move(filter)) {
    if (!filter_) {
        throw std::invalid_argument("StreamingResampler needs a filter");
    }
    if (!filter_->identity()) {
        work_ = std::make_unique<Workspace>();
        // newestOf_ never decreases, so its last entry bounds the rows that one period reads: 1 +
        // 32 = 33 at 2/3.
        const int rows = filter_->newestOf_.back() + filter_->coefsPerPhase_;
        work_->lanes.resize(static_cast<std::size_t>(rows));
        work_->blockOut.assign(static_cast<std::size_t>(kLanes) * filter_->up_, 0.0f);
    }
    reset();
}

// Defined here because destroying or moving the unique_ptr needs Workspace to be a complete type,
// which it is not in the header.
StreamingResampler::~StreamingResampler() = default;
StreamingResampler::StreamingResampler(StreamingResampler&&) noexcept = default;
StreamingResampler& StreamingResampler::operator=(StreamingResampler&&) noexcept = default;

void StreamingResampler::reset() {
    inCount_ = 0;
    nextBlock_ = 0;
    emitted_ = 0;
    // History before the signal is zeros, as in the one-shot engine.
    const int history = filter_->identity() ? 0 : filter_->coefsPerPhase_ - 1;
    buf_.assign(static_cast<std::size_t>(history), 0.0f);
    bufLen_ = buf_.size();
    // The zeros take the negative indices, so the first real input is absolute index 0.
    bufBase_ = -history;
}

// x points at the oldest input of the block's first output, coefsPerPhase_ - 1 before the block's
// first input. The inputs are transposed first, so output m of all 16 periods is a single pass
// over cpp consecutive rows starting at newestOf_[m].
void StreamingResampler::computeBlock(const float* x) {
    const PolyphaseFilter& f = *filter_;
    const int cpp = f.coefsPerPhase_;
    const int rows = f.newestOf_.back() + cpp;
    const std::ptrdiff_t down = f.down_;
    LaneRow* xt = work_->lanes.data();
    float* out = work_->blockOut.data();
    for (int r = 0; r < rows; ++r) {
        for (int q = 0; q < kQuads; ++q) {
            const float* at = x + r + 4 * q * down;
            xt[r].q[q] = V4{at[0], at[down], at[2 * down], at[3 * down]};
        }
    }
    const int up = f.up_;
    const auto store = [&](int m, const V4* acc) {
        for (int q = 0; q < kQuads; ++q) {
            for (int l = 0; l < 4; ++l) {
                // Undoes the transposition: lane 4 * q + l is a period, and periods follow each
                // other up samples apart. With up = 2, q = 1, l = 2 and m = 1 go to index 13.
                out[static_cast<std::size_t>(4 * q + l) * up + m] = acc[q][l];
            }
        }
    };
    const auto coefs = [&](int m) {
        return f.transposedCoefs_.data() + static_cast<std::size_t>(f.phaseOf_[m]) * cpp;
    };
    static_assert(kQuads == 4, "the sums below are written out for four quads");
    int m = 0;
    // Two outputs at a time: eight independent sums hide the adder's latency.
    // The sums are named variables rather than arrays so that they stay in
    // registers; an array of them goes through memory on every tap.
    for (; m + 1 < up; m += 2) {
        const float* c0 = coefs(m);
        const float* c1 = coefs(m + 1);
        const LaneRow* x0 = xt + f.newestOf_[m];
        const LaneRow* x1 = xt + f.newestOf_[m + 1];
        V4 a0 = {}, a1 = {}, a2 = {}, a3 = {};
        V4 b0 = {}, b1 = {}, b2 = {}, b3 = {};
        for (int j = 0; j < cpp; ++j) {
            const V4 k0 = Broadcast(c0[j]);
            const V4 k1 = Broadcast(c1[j]);
            a0 += k0 * x0[j].q[0];
            a1 += k0 * x0[j].q[1];
            a2 += k0 * x0[j].q[2];
            a3 += k0 * x0[j].q[3];
            b0 += k1 * x1[j].q[0];
            b1 += k1 * x1[j].q[1];
            b2 += k1 * x1[j].q[2];
            b3 += k1 * x1[j].q[3];
        }
        const V4 a[kQuads] = {a0, a1, a2, a3};
        const V4 b[kQuads] = {b0, b1, b2, b3};
        store(m, a);
        store(m + 1, b);
    }
    // Takes the last output when up is odd, and the only one when up is 1.
    for (; m < up; ++m) {
        const float* c0 = coefs(m);
        const LaneRow* x0 = xt + f.newestOf_[m];
        V4 a0 = {}, a1 = {}, a2 = {}, a3 = {};
        for (int j = 0; j < cpp; ++j) {
            const V4 k0 = Broadcast(c0[j]);
            a0 += k0 * x0[j].q[0];
            a1 += k0 * x0[j].q[1];
            a2 += k0 * x0[j].q[2];
            a3 += k0 * x0[j].q[3];
        }
        const V4 a[kQuads] = {a0, a1, a2, a3};
        store(m, a);
    }
}

template <typename Sink>
void StreamingResampler::run(bool flushing, Sink&& sink) {
    const PolyphaseFilter& f = *filter_;
    const std::int64_t up = f.up_;
    const std::int64_t down = f.down_;
    const std::int64_t cpp = f.coefsPerPhase_;
    const std::int64_t blockOutputs = kLanes * up;
    const std::uint64_t total = flushing ? f.outputLength(inCount_) : 0;
    for (;;) {
        if (flushing && emitted_ >= total) {
            return;
        }
        const std::int64_t firstInput = static_cast<std::int64_t>(nextBlock_) * kLanes * down;
        const std::int64_t base = firstInput - cpp + 1;
        const std::int64_t newest = firstInput + f.newestOf_.back() + (kLanes - 1) * down;
        const std::int64_t bufEnd = bufBase_ + static_cast<std::int64_t>(bufLen_);
        if (newest >= bufEnd) {
            if (!flushing) {
                return;
            }
            const std::size_t zeros = static_cast<std::size_t>(newest + 1 - bufEnd);
            // Storage past bufLen_ may hold old samples, so the zeros must be written explicitly.
            // With 10 inputs at 2/3 the first block reads up to index 46, so 37 zeros are added.
            std::fill_n(extend(zeros), zeros, 0.0f);
            bufLen_ += zeros;
        }
        computeBlock(buf_.data() + (base - bufBase_));
        const std::int64_t firstRaw = static_cast<std::int64_t>(nextBlock_) * blockOutputs;
        ++nextBlock_;
        // The filter delay is cut from the start of the signal only. At 2/3 it is 11, so the first
        // block gives outputs 11 to 31 and later blocks start at 0.
        std::int64_t from = std::max<std::int64_t>(0, f.delay_ - firstRaw);
        std::int64_t to = blockOutputs;
        if (flushing) {
            to = std::min<std::int64_t>(to, from + static_cast<std::int64_t>(total - emitted_));
        }
        if (from < to) {
            sink(work_->blockOut.data() + from, work_->blockOut.data() + to);
            emitted_ += static_cast<std::uint64_t>(to - from);
        }
    }
}

// Leaves bufLen_ alone: the caller writes the n values and then adds n itself. The pointer holds
// only until the buffer next grows.
float* StreamingResampler::extend(std::size_t n) {
    if (buf_.size() < bufLen_ + n) {
        buf_.resize(bufLen_ + n);
    }
    return buf_.data() + bufLen_;
}

void StreamingResampler::compact() {
    // This is the oldest input the next block reads, the same index run() calls base.
    const std::int64_t keepFrom =
        static_cast<std::int64_t>(nextBlock_) * kLanes * filter_->down_ -
        filter_->coefsPerPhase_ + 1;
    const std::int64_t drop = keepFrom - bufBase_;
    if (drop > 0) {
        // Moved down in place: the vector keeps its size, so the next turn's
        // inputs need no zero-filled growth.
        std::copy(buf_.begin() + drop, buf_.begin() + static_cast<std::ptrdiff_t>(bufLen_),
                  buf_.begin());
        bufLen_ -= static_cast<std::size_t>(drop);
        bufBase_ = keepFrom;
    }
}

void StreamingResampler::process(std::span<const float> in, std::vector<float>& out) {
    inCount_ += in.size();
    if (filter_->identity()) {
        out.insert(out.end(), in.begin(), in.end());
        emitted_ += in.size();
        return;
    }
    std::copy(in.begin(), in.end(), extend(in.size()));
    bufLen_ += in.size();
    run(false, [&](const float* b, const float* e) { out.insert(out.end(), b, e); });
    compact();
}

void StreamingResampler::process(std::span<const std::int16_t> in, std::vector<std::int16_t>& out) {
    inCount_ += in.size();
    if (filter_->identity()) {
        // Through the same rounding as resample_short_signal, which moves
        // negative samples one count toward zero even at equal rates.
        for (const std::int16_t v : in) {
            out.push_back(roundToShortSample(static_cast<float>(v)));
        }
        emitted_ += in.size();
        return;
    }
    ConvertToFloats(in, extend(in.size()));
    bufLen_ += in.size();
    run(false, [&](const float* b, const float* e) { AppendRounded(b, e, out); });
    compact();
}

// Equal factors leave nothing pending, since process() has already passed every sample on. The
// reset also returns both sample counts to zero.
void StreamingResampler::flush(std::vector<float>& out) {
    if (!filter_->identity()) {
        run(true, [&](const float* b, const float* e) { out.insert(out.end(), b, e); });
    }
    reset();
}

void StreamingResampler::flush(std::vector<std::int16_t>& out) {
    if (!filter_->identity()) {
        run(true, [&](const float* b, const float* e) { AppendRounded(b, e, out); });
    }
    reset();
}
