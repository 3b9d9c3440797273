// Runs the recorder simulator on its own, for trying the monitor by hand:
//   mirevo_recorder_simulator_tool [--generation 1|2] [--rate HZ]
//       [--parameter BYTE] [--status WORD] [--product TEXT] [--counts N]
// prints the two environment variables to start the monitor with and plays
// until interrupted. A first generation streams at the rate its parameter
// byte announces (256, 300, 500 or 1000 frames a second); --rate sets the
// byte's rate code.
#include "RecorderSimulator.h"
#include "UnitINIResidente.h"

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t stop = 0;

void OnSignal(int) { stop = 1; }

long Number(const char* text) { return std::strtol(text, nullptr, 0); }

// A first-generation recorder announces its rate in the parameter byte
// (bits 0-1, a code of the monitor's rate table): the frames go out at the
// rate the byte announces, so --rate and --parameter must agree.
bool AcordarFrecuencia(recorder_sim::Options& o, bool conRate, bool conParametro) {
    InicializarCodificaciones();
    const auto codigo = std::find(FM_n.begin(), FM_n.end(), o.rate);
    if (conRate && codigo == FM_n.end()) {
        std::fprintf(stderr, "--rate %d: the first generation streams at %d, %d, %d or %d frames a second\n", o.rate,
                     FM_n[0], FM_n[1], FM_n[2], FM_n[3]);
        return false;
    }
    const int codigoDelParametro = o.parameter & 0x03;
    if (conRate && conParametro && codigo - FM_n.begin() != codigoDelParametro) {
        std::fprintf(stderr, "--rate %d and --parameter 0x%02X (%d Hz) disagree\n", o.rate, o.parameter,
                     FM_n[static_cast<std::size_t>(codigoDelParametro)]);
        return false;
    }
    if (conRate) {
        o.parameter = static_cast<std::uint8_t>((o.parameter & ~0x03) | (codigo - FM_n.begin()));
    } else {
        o.rate = FM_n[static_cast<std::size_t>(codigoDelParametro)];
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    recorder_sim::Options o;
    o.setEnvironment = false;
    std::uint16_t status = 0x0020;
    bool conRate = false;
    bool conParametro = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--generation") {
            o.generation = Number(value) == 2 ? recorder_sim::Generation::Second : recorder_sim::Generation::First;
        } else if (key == "--rate") {
            o.rate = static_cast<int>(Number(value));
            o.configRate = static_cast<std::uint16_t>(o.rate);
            conRate = true;
        } else if (key == "--parameter") {
            o.parameter = static_cast<std::uint8_t>(Number(value));
            conParametro = true;
        } else if (key == "--status") {
            status = static_cast<std::uint16_t>(Number(value));
        } else if (key == "--product") {
            o.product = value;
        } else if (key == "--counts") {
            o.countsPerMv = static_cast<std::int16_t>(Number(value));
        } else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (o.generation == recorder_sim::Generation::First && !AcordarFrecuencia(o, conRate, conParametro)) {
        return 2;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    recorder_sim::RecorderSimulator sim(o);
    sim.SetStatusWord(status);
    std::printf("MIREVO_SYSFS_ROOT=%s\nMIREVO_DEV_ROOT=%s\n", sim.SysfsRoot().c_str(), sim.DevRoot().c_str());
    std::fflush(stdout);
    while (stop == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
