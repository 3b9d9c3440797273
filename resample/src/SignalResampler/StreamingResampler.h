// Resampling of a signal that arrives in pieces, one object per channel.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// The anti-aliasing filter of resample() for one pair of factors, split into
// phases. Immutable once designed, so the channels of a recording share one.
class PolyphaseFilter {
public:
    // Throws std::runtime_error "factors must be positive integer" for factors <= 0.
    static std::shared_ptr<const PolyphaseFilter> Design(int upFactor, int downFactor);

    int up() const { return up_; }      // reduced factors
    int down() const { return down_; }
    int delay() const { return delay_; }
    int coefsPerPhase() const { return coefsPerPhase_; }
    bool identity() const { return up_ == down_; }

    // Output samples of a whole signal of inCount samples: ceil(inCount * up / down).
    std::uint64_t outputLength(std::uint64_t inCount) const;

private:
    friend class StreamingResampler;
    PolyphaseFilter() = default;

    int up_ = 1;
    int down_ = 1;
    int delay_ = 0;
    int coefsPerPhase_ = 1;
    std::vector<float> transposedCoefs_;  // phase t at [t * coefsPerPhase_], oldest tap first
    std::vector<int> phaseOf_;            // phase of output m of a period of up_ outputs
    std::vector<int> newestOf_;           // newest input of that output, from the period's first
};

// Gives, for a signal fed in any chunking, exactly the samples resample() gives
// for the whole signal at once. Outputs come out as soon as the inputs they
// need have arrived (a few hundred samples later); flush() ends the signal
// (zeros after it, as in resample()) and emits the rest, after which the
// object starts a new signal.
class StreamingResampler {
public:
    StreamingResampler(int upFactor, int downFactor);
    explicit StreamingResampler(std::shared_ptr<const PolyphaseFilter> filter);
    ~StreamingResampler();
    StreamingResampler(StreamingResampler&&) noexcept;
    StreamingResampler& operator=(StreamingResampler&&) noexcept;

    // Append the outputs that became complete to out.
    void process(std::span<const float> in, std::vector<float>& out);
    // int16 samples; outputs rounded and clamped as resample_short_signal does
    // (+0.5 then toward zero, so negative values, even at equal rates, move
    // one count toward zero; callers that do not resample should not call it).
    void process(std::span<const std::int16_t> in, std::vector<std::int16_t>& out);

    void flush(std::vector<float>& out);
    void flush(std::vector<std::int16_t>& out);

    // Forgets the signal in progress.
    void reset();

    const PolyphaseFilter& filter() const { return *filter_; }
    std::uint64_t inputCount() const { return inCount_; }
    std::uint64_t outputCount() const { return emitted_; }

private:
    template <typename Sink>
    void run(bool flushing, Sink&& sink);
    void computeBlock(const float* x);
    void compact();

    std::shared_ptr<const PolyphaseFilter> filter_;
    // Makes room for n more inputs after the bufLen_ held and returns where
    // they go; the storage past bufLen_ is kept from turn to turn.
    float* extend(std::size_t n);

    std::vector<float> buf_;        // inputs from absolute index bufBase_ on, bufLen_ of them
    std::size_t bufLen_ = 0;
    std::int64_t bufBase_ = 0;
    std::uint64_t inCount_ = 0;     // samples fed since the start of the signal
    std::uint64_t nextBlock_ = 0;   // next block of kLanes periods to compute
    std::uint64_t emitted_ = 0;
    struct Workspace;               // SIMD buffers of one block
    std::unique_ptr<Workspace> work_;
};
