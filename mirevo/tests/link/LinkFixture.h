// What the link's tests share: a clean link (no device, empty buffer, the
// built-in code tables), the link's log texts captured, and bytes delivered
// to the host side of the simulator's terminal.
#pragma once

#include "link/Unit_HandShaking.h"
#include "settings/UnitINIResidente.h"

#include "RecorderSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace link_test {

using namespace std::chrono_literals;

struct Logs {
    std::vector<std::string> log;
    std::vector<std::string> mensaje;
    bool Has(const std::string& text) const { return std::find(log.begin(), log.end(), text) != log.end(); }
    bool HasMessage(const std::string& text) const {
        return std::find(mensaje.begin(), mensaje.end(), text) != mensaje.end();
    }
};

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        CerrarDispositivoSI();
        // A reading that takes any parameter byte, whatever a test before set.
        ReiniciarLecturaRX(std::nullopt);
        CheckRXQueueInvertido = false;
        TimeOutInPAck = 1000;
        InicializarCodificaciones();
        previous_ = EstablecerSalidaLogSI([this](SalidaLogSI salida, const std::string& texto) {
            (salida == SalidaLogSI::Log ? logs_.log : logs_.mensaje).push_back(texto);
        });
    }
    void TearDown() override {
        CerrarDispositivoSI();
        VaciarBufferRX();
        EstablecerSalidaLogSI(previous_);
    }

public:
    // Hands `bytes` to the host side and waits until they are all queued there.
    static void Deliver(recorder_sim::RecorderSimulator& sim, const recorder_sim::Bytes& bytes) {
        const std::size_t before = sim.HostQueued();
        sim.Send(bytes);
        ASSERT_TRUE(sim.WaitHostQueued(before + bytes.size(), 2s)) << "bytes did not arrive";
    }

protected:
    Logs logs_;
    TSalidaLogSI previous_;
};

inline recorder_sim::Options QuietRecorder(recorder_sim::Generation generation = recorder_sim::Generation::First) {
    recorder_sim::Options o;
    o.generation = generation;
    o.streamOnPlug = false;
    return o;
}

inline std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator{}));
}

// Samples whose frames carry no header byte except their first: garbage
// tests stay predictable.
inline std::vector<recorder_sim::Samples> CleanSamples(std::size_t count, bool secondGeneration) {
    std::vector<recorder_sim::Samples> out;
    for (std::uint64_t i = 0; out.size() < count; ++i) {
        const recorder_sim::Samples s = recorder_sim::DefaultSample(i * 7 + 3);
        const recorder_sim::Bytes f =
            secondGeneration ? recorder_sim::Gen2Frame(s, 0x0021) : recorder_sim::Gen1Frame(0x60, s);
        if (std::count(f.begin() + 1, f.end(), 0x5A) == 0 && std::count(f.begin() + 1, f.end(), 0x5B) == 0) {
            out.push_back(s);
        }
    }
    return out;
}

// First-generation samples as the link hands them out, read until there are
// `atLeast` or `limit` has passed; each round waits up to `waitMs` for a frame.
inline std::vector<recorder_sim::Samples> ReadGen1(std::size_t atLeast, bool& loss,
                                                   std::chrono::milliseconds limit = 10s,
                                                   std::uint32_t waitMs = 50) {
    std::vector<recorder_sim::Samples> got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (got.size() < atLeast && std::chrono::steady_clock::now() < deadline) {
        TArrayOfTArrayOfSmallint block;
        std::uint8_t status = 0;
        std::int32_t count = 0;
        EsperarBytesRX(18, waitMs);
        if (LeerMuestras(block, loss, status, count)) {
            for (int i = 0; i < count; ++i) got.push_back({block[0][i], block[1][i], block[2][i]});
        }
    }
    return got;
}

}  // namespace link_test
