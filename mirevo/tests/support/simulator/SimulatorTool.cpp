// Runs the recorder simulator on its own, for trying the monitor by hand:
// prints the two environment variables to start the monitor with and plays
// until interrupted (SIGINT, SIGTERM, or SIGHUP when its terminal closes),
// then removes its device tree.
#include "ECGSintetico.h"
#include "RecorderSimulator.h"
#include "settings/UnitINIResidente.h"

#include <docopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace {

const std::string USAGE =
    "mirevo_recorder_simulator_tool.\n"
    "    Plays a QV450 recorder behind a CP210x bridge on a pseudo-terminal, under a\n"
    "    device tree of its own, until interrupted. Prints MIREVO_SYSFS_ROOT=... and\n"
    "    MIREVO_DEV_ROOT=...: start mirevo with both set to watch it.\n"
    "\n"
    "    Usage:\n"
    "      mirevo_recorder_simulator_tool [--generation <n>] [--rate <hz>] [--parameter <byte>] [--status <word>] [--product <text>] [--counts <n>] [--ecg]\n"
    "      mirevo_recorder_simulator_tool (-h | --help)\n"
    "\n"
    "    Options:\n"
    "      -h --help            Show this screen.\n"
    "      --generation <n>     Recorder generation, 1 or 2                           [default: 1]\n"
    "      --rate <hz>          Frames per second; a first generation streams at 256,\n"
    "                           300, 500 or 1000 (its parameter byte's rate code)\n"
    "      --parameter <byte>   First generation: the parameter byte, e.g. 0x60; its rate\n"
    "                           code must agree with --rate when both are given\n"
    "      --status <word>      Second generation: the status word                    [default: 0x0020]\n"
    "      --product <text>     The bridge's USB product string                       [default: QV-450 Tarquen]\n"
    "      --counts <n>         Counts per mV                                         [default: 400]\n"
    "      --ecg                Three ECG leads at 72 beats a minute instead of the\n"
    "                           tests' ramps\n";

volatile std::sig_atomic_t stop = 0;

void OnSignal(int) { stop = 1; }

// A whole number within [lo, hi], decimal or 0x hexadecimal, with nothing
// after it.
std::optional<long> Number(const std::string& text, long lo, long hi) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || value < lo || value > hi) return std::nullopt;
    return value;
}

std::optional<std::string> Text(const std::map<std::string, docopt::value>& args, const std::string& option) {
    const auto found = args.find(option);
    if (found == args.end() || !found->second.isString()) return std::nullopt;
    return found->second.asString();
}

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

// Reads the options into `o` and the status word; false after naming the
// first value that is refused.
bool LeerOpciones(const std::map<std::string, docopt::value>& args, recorder_sim::Options& o,
                  std::uint16_t& status) {
    struct Campo {
        const char* opcion;
        long lo;
        long hi;
        const char* rango;
    };
    const auto valor = [&](const Campo& c) -> std::optional<long> {
        const auto texto = Text(args, c.opcion);
        if (!texto) return std::nullopt;
        const auto numero = Number(*texto, c.lo, c.hi);
        if (!numero) std::fprintf(stderr, "%s %s: not %s\n", c.opcion, texto->c_str(), c.rango);
        return numero;
    };
    const auto generation = valor({"--generation", 1, 2, "1 or 2"});
    if (!generation) return false;
    o.generation = *generation == 2 ? recorder_sim::Generation::Second : recorder_sim::Generation::First;

    const bool conRate = Text(args, "--rate").has_value();
    if (conRate) {
        const auto rate = valor({"--rate", 1, 65535, "a whole number of frames a second from 1 to 65535"});
        if (!rate) return false;
        o.rate = static_cast<int>(*rate);
        o.configRate = static_cast<std::uint16_t>(*rate);
    }
    const bool conParametro = Text(args, "--parameter").has_value();
    if (conParametro) {
        const auto parametro = valor({"--parameter", 0, 0xFF, "a byte (0 to 0xFF)"});
        if (!parametro) return false;
        o.parameter = static_cast<std::uint8_t>(*parametro);
    }
    const auto palabra = valor({"--status", 0, 0xFFFF, "a 16-bit word (0 to 0xFFFF)"});
    if (!palabra) return false;
    status = static_cast<std::uint16_t>(*palabra);
    const auto cuentas = valor({"--counts", 1, std::numeric_limits<std::int16_t>::max(),
                                "a whole number of counts per mV from 1 to 32767"});
    if (!cuentas) return false;
    o.countsPerMv = static_cast<std::int16_t>(*cuentas);
    o.product = Text(args, "--product").value_or(o.product);

    return o.generation != recorder_sim::Generation::First || AcordarFrecuencia(o, conRate, conParametro);
}

}  // namespace

int main(int argc, char** argv) {
    // --help prints the usage and ends with 0; a command line that does not
    // match it is refused with the usage on standard error, so that nothing
    // else reads it as the two variables.
    std::map<std::string, docopt::value> args;
    try {
        args = docopt::docopt_parse(USAGE, {argv + 1, argv + argc}, true, false, false);
    } catch (const docopt::DocoptExitHelp&) {
        std::fputs(USAGE.c_str(), stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n\n%s", e.what(), USAGE.c_str());
        return 2;
    }

    recorder_sim::Options o;
    o.setEnvironment = false;
    std::uint16_t status = 0;
    if (!LeerOpciones(args, o, status)) return 2;

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // A closed terminal ends the run like an interrupt, so the device tree
    // goes with it; under nohup (the hang-up ignored from the start) it keeps
    // playing.
    struct sigaction hangup{};
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) std::signal(SIGHUP, OnSignal);
    try {
        recorder_sim::RecorderSimulator sim(o);
        sim.SetStatusWord(status);
        if (const auto ecg = args.find("--ecg"); ecg != args.end() && ecg->second.isBool() && ecg->second.asBool()) {
            const double fs = o.rate;
            const double cuentas = o.countsPerMv;
            sim.SetSampleSource([fs, cuentas](std::uint64_t i) {
                recorder_sim::Samples s{};
                for (int c = 0; c < 3; ++c) {
                    s[static_cast<std::size_t>(c)] =
                        static_cast<std::int16_t>(std::lround(prueba::ECGmV(static_cast<double>(i) / fs, c) * cuentas));
                }
                return s;
            });
        }
        std::printf("MIREVO_SYSFS_ROOT=%s\nMIREVO_DEV_ROOT=%s\n", sim.SysfsRoot().c_str(), sim.DevRoot().c_str());
        std::fflush(stdout);
        while (stop == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mirevo_recorder_simulator_tool: %s\n", e.what());
        return 1;
    }
    return 0;
}
