// The recorder simulator as the monitor's window tests use it: recorders
// whose samples can be told apart, the second generation as the tests find
// it, a generous answer wait, and the check that what reached the holder is
// what the recorder sent.
#pragma once

#include "RecorderSimulator.h"
#include "link/Unit_HandShakingDirecto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace captura_test {

using recorder_sim::Generation;
using recorder_sim::Options;
using recorder_sim::RecorderSimulator;
using recorder_sim::Reply;
using recorder_sim::Samples;

// A recorder whose samples can be told apart (the simulator's default ramps
// repeat every 60).
inline std::unique_ptr<RecorderSimulator> Registrador(Options o = {}) {
    auto sim = std::make_unique<RecorderSimulator>(std::move(o));
    sim->SetSampleSource(recorder_sim::UniqueSample);
    return sim;
}

// The answer wait of second-generation commands for one test. The simulator
// answers from a thread of a machine that may be busy: where a test counts
// the commands sent, a reply written late only because that thread was not
// scheduled would be a time-out the test never asked for, so such tests
// give the wait room; replies meant to miss it are timed against it.
class EsperaDeRespuesta {
public:
    explicit EsperaDeRespuesta(std::uint32_t ms) { TimeOutComandoDirectoMs = ms; }
    ~EsperaDeRespuesta() { TimeOutComandoDirectoMs = kTimeOutComandoMs; }
    EsperaDeRespuesta(const EsperaDeRespuesta&) = delete;
    EsperaDeRespuesta& operator=(const EsperaDeRespuesta&) = delete;
};

inline constexpr std::uint32_t kEsperaHolgadaMs = 1000;

// A second-generation recorder, the way the tests find it: in state 1.
inline Options SegundaGeneracion() {
    Options o;
    o.generation = Generation::Second;
    o.initialState = 1;
    return o;
}

// The samples that reached the holder are a run of those the recorder sent,
// in order and unchanged (the stream starts before acquisition does).
inline ::testing::AssertionResult SonTramoDe(const std::vector<Samples>& recibidas, const std::vector<Samples>& enviadas) {
    if (recibidas.empty()) {
        return ::testing::AssertionFailure() << "no samples reached the holder";
    }
    const auto inicio = std::find(enviadas.begin(), enviadas.end(), recibidas.front());
    if (inicio == enviadas.end()) {
        return ::testing::AssertionFailure() << "first sample never sent";
    }
    const auto desde = static_cast<std::size_t>(inicio - enviadas.begin());
    if (desde + recibidas.size() > enviadas.size()) {
        return ::testing::AssertionFailure() << "more samples received than sent";
    }
    for (std::size_t i = 0; i < recibidas.size(); ++i) {
        if (recibidas[i] != enviadas[desde + i]) {
            return ::testing::AssertionFailure() << "sample " << i << " differs from sent sample " << desde + i;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace captura_test
