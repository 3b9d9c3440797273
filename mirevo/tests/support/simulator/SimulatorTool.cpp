// Runs the recorder simulator on its own, for trying the monitor by hand:
//   mirevo_recorder_simulator_tool [--generation 1|2] [--rate HZ]
//       [--parameter BYTE] [--status WORD] [--product TEXT] [--counts N]
// prints the two environment variables to start the monitor with and plays
// until interrupted.
#include "RecorderSimulator.h"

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

}  // namespace

int main(int argc, char** argv) {
    recorder_sim::Options o;
    o.setEnvironment = false;
    std::uint16_t status = 0x0020;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--generation") {
            o.generation = Number(value) == 2 ? recorder_sim::Generation::Second : recorder_sim::Generation::First;
        } else if (key == "--rate") {
            o.rate = static_cast<int>(Number(value));
            o.configRate = static_cast<std::uint16_t>(o.rate);
        } else if (key == "--parameter") {
            o.parameter = static_cast<std::uint8_t>(Number(value));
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
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    recorder_sim::RecorderSimulator sim(o);
    sim.SetStatusWord(status);
    std::printf("MIREVO_SYSFS_ROOT=%s\nMIREVO_DEV_ROOT=%s\n", sim.SysfsRoot().c_str(), sim.DevRoot().c_str());
    std::fflush(stdout);
    while (stop == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
