// Polyphase upsample-filter-downsample engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

// Runs upsampling by _upRate (zero insertion), FIR filtering and downsampling
// by _downRate in one pass, computing only the outputs that are kept. The
// filter is split into _upRate phases; each output needs _coefsPerPhase taps.
// State (_state, _t, _xOffset) carries over from one apply() to the next.
template <typename inputType, typename outputType, typename coefType>
class Resampler {
public:
    Resampler(int upRate, int downRate, const coefType* coefs, int coefCount)
        : _upRate(upRate), _downRate(downRate) {
        if (upRate <= 0 || downRate <= 0 || coefCount <= 0) {
            throw std::invalid_argument("Resampler needs positive rates and at least one tap");
        }
        _paddedCoefCount = coefCount;
        while (_paddedCoefCount % _upRate != 0) {
            ++_paddedCoefCount;
        }
        _coefsPerPhase = _paddedCoefCount / _upRate;
        _transposedCoefs.assign(static_cast<std::size_t>(_paddedCoefCount), coefType(0));
        // Each phase is stored reversed so that apply() walks inputs oldest first.
        for (int i = 0; i < _upRate; ++i) {
            for (int j = 0; j < _coefsPerPhase; ++j) {
                if (i + j * _upRate < coefCount) {
                    _transposedCoefs[static_cast<std::size_t>(i * _coefsPerPhase + _coefsPerPhase -
                                                              1 - j)] = coefs[i + j * _upRate];
                }
            }
        }
        _state.assign(static_cast<std::size_t>(_coefsPerPhase - 1), inputType(0));
    }

    int coefsPerPhase() const { return _coefsPerPhase; }

    // Outputs the next apply() of inCount inputs will produce.
    std::int64_t neededOutCount(std::int64_t inCount) const {
        const std::int64_t np = inCount * _upRate;
        std::int64_t need = np / _downRate;
        if (_t + _upRate * _xOffset < np % _downRate) {
            ++need;
        }
        return need;
    }

    std::int64_t apply(const inputType* in, std::int64_t inCount, outputType* out,
                       std::int64_t outCount) {
        if (outCount < neededOutCount(inCount)) {
            throw std::invalid_argument("Not enough output samples");
        }
        const std::int64_t cpp = _coefsPerPhase;
        const std::int64_t stateSize = static_cast<std::int64_t>(_state.size());
        std::int64_t x = _xOffset;
        std::int64_t written = 0;
        while (x < inCount) {
            outputType acc = 0;
            const coefType* h = _transposedCoefs.data() + static_cast<std::ptrdiff_t>(_t) * cpp;
            std::int64_t first = x - cpp + 1;
            if (first < 0) {
                // The oldest taps reach back into the previous call's inputs.
                for (std::int64_t s = stateSize + first; s < stateSize; ++s) {
                    acc += _state[static_cast<std::size_t>(s)] * *h++;
                }
                first = 0;
            }
            for (std::int64_t i = first; i <= x; ++i) {
                acc += in[i] * *h++;
            }
            out[written++] = acc;
            _t += _downRate;
            x += _t / _upRate;
            _t %= _upRate;
        }
        _xOffset = static_cast<int>(x - inCount);

        const std::int64_t retain = stateSize - inCount;
        if (retain > 0) {
            for (std::int64_t i = 0; i < retain; ++i) {
                _state[static_cast<std::size_t>(i)] =
                    _state[static_cast<std::size_t>(stateSize - retain + i)];
            }
            for (std::int64_t i = 0; i < inCount; ++i) {
                _state[static_cast<std::size_t>(retain + i)] = in[i];
            }
        } else {
            for (std::int64_t i = 0; i < stateSize; ++i) {
                _state[static_cast<std::size_t>(i)] = in[inCount - stateSize + i];
            }
        }
        return written;
    }

private:
    int _upRate;
    int _downRate;
    std::vector<coefType> _transposedCoefs;
    std::vector<inputType> _state;
    int _paddedCoefCount = 0;
    int _coefsPerPhase = 0;
    int _t = 0;
    int _xOffset = 0;
};

// Zero-inserts by upRate, convolves with the filter and keeps every
// downRate-th sample, up to the end of the input padded by the filter's span.
template <typename inputType, typename outputType, typename coefType>
void upfirdn(int upRate, int downRate, const inputType* input, std::int64_t inLength,
             const coefType* filter, int filterLength, std::vector<outputType>& results) {
    Resampler<inputType, outputType, coefType> resampler(upRate, downRate, filter, filterLength);
    const std::int64_t padding = resampler.coefsPerPhase() - 1;
    std::vector<inputType> padded(input, input + inLength);
    padded.resize(static_cast<std::size_t>(inLength + padding), inputType(0));
    const std::int64_t count = resampler.neededOutCount(inLength + padding);
    results.resize(static_cast<std::size_t>(count));
    resampler.apply(padded.data(), inLength + padding, results.data(), count);
}

template <typename inputType, typename outputType, typename coefType>
void upfirdn(int upRate, int downRate, const std::vector<inputType>& input,
             const std::vector<coefType>& filter, std::vector<outputType>& results) {
    upfirdn<inputType, outputType, coefType>(upRate, downRate, input.data(),
                                             static_cast<std::int64_t>(input.size()),
                                             filter.data(), static_cast<int>(filter.size()),
                                             results);
}
