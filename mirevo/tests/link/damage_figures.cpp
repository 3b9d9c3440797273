// Figures of the frame reader on a damaged link, for the docs: the recorder
// simulator streams at 1 kHz, its terminal is read every 40 ms as the
// monitor reads it, and what the reader draws is set against what was sent.
//
//   flat    channel 1 held at the header's value (90 / 91, frame counter
//           held), a 20-byte burst of noise before every read
//   noise   bursts of 48 to 320 bytes of header-rich noise before every read
//   long    ten seconds of noise over the frames, between two clean seconds
//   insert  1 to 8 bytes (first generation: 5) between 1 % of the frames
//
// Usage: mirevo_link_damage_figures [flat|noise|long|insert|all] [seconds]
// Prints, per case and generation: samples sent and drawn, their difference,
// drawn samples never sent (positions, distinct triples, with a zero).
#include "link/Unit_Tramas.h"

#include "RecorderSimulator.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using recorder_sim::Generation;
using recorder_sim::Samples;

struct Figures {
    long sent = 0;
    long drawn = 0;
    long invented = 0;
    long distinct = 0;
    long withZero = 0;
    unsigned long long dropped = 0;
};

class Terminal {
public:
    explicit Terminal(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        if (fd_ < 0) return;
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    ~Terminal() {
        if (fd_ >= 0) ::close(fd_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    bool Open() const { return fd_ >= 0; }
    void ReadInto(TArrayOfByte& buffer) const {
        std::uint8_t chunk[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return;
            buffer.insert(buffer.end(), chunk, chunk + n);
        }
    }

private:
    int fd_;
};

Figures Run(const std::string& name, Generation generation, int seconds) {
    const bool second = generation == Generation::Second;
    const TFormatoTramas& formato = second ? kFormatoG2 : kFormatoG1;
    recorder_sim::Options o;
    o.generation = generation;
    o.streamOnPlug = false;
    o.rate = 1000;
    o.parameter = 0x03;  // 1000 Hz
    o.setEnvironment = false;
    const bool flat = name == "flat";
    if (flat) o.frameCounter = false;
    recorder_sim::RecorderSimulator sim(o);
    if (flat) {
        sim.SetSampleSource([second](std::uint64_t i) {
            Samples s = recorder_sim::UniqueSample(i);
            s[0] = second ? 91 : 90;
            return s;
        });
    } else {
        sim.SetSampleSource(recorder_sim::UniqueSample);
    }
    Terminal terminal(sim.SlavePath());
    Figures f;
    if (!terminal.Open()) {
        std::fprintf(stderr, "cannot open %s\n", sim.SlavePath().c_str());
        std::exit(1);
    }

    TArrayOfByte buffer;
    TEstadoTramas reading;
    // The acquisition knows a first generation's parameter byte.
    if (!second) reading.parametro = o.parameter;
    std::vector<Samples> drawn;
    bool loss = false;
    const auto poll = [&] {
        terminal.ReadInto(buffer);
        TArrayOfTArrayOfSmallint block;
        std::uint16_t word = 0;
        if (ParsearTramas(formato, buffer, reading, block, loss, &word) && !block.empty()) {
            for (std::size_t k = 0; k < block[0].size(); ++k) drawn.push_back({block[0][k], block[1][k], block[2][k]});
        }
    };

    const std::size_t bursts[] = {48, 64, 100, 135, 144, 160, 217, 288, 299, 320};
    sim.StartStream();
    const auto start = std::chrono::steady_clock::now();
    bool longNoiseSent = false;
    auto nextInsert = start;
    for (std::size_t k = 0; std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds); ++k) {
        const auto now = std::chrono::steady_clock::now();
        if (flat) {
            sim.OverwriteNextBytes(20, false, k % formato.largo);
        } else if (name == "noise") {
            sim.OverwriteNextBytes(bursts[k % 10], true, k % formato.largo);
        } else if (name == "long") {
            if (!longNoiseSent && now - start >= 2s) {
                sim.OverwriteNextBytes(10000 * formato.largo, false, 3);
                longNoiseSent = true;
            }
        } else if (name == "insert" && now >= nextInsert) {
            // One insertion every 100 frames.
            sim.InjectGarbage(second ? 1 + k % 8 : 5, false);
            nextInsert += 100ms;
        }
        std::this_thread::sleep_for(40ms);
        poll();
    }
    sim.StopStream();
    sim.WaitOutputDrained(5s);
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(40ms);
        poll();
    }

    const std::vector<Samples> sent = sim.SentSamples();
    std::map<Samples, std::size_t> index;
    for (std::size_t k = 0; k < sent.size(); ++k) index.emplace(sent[k], k);
    std::set<Samples> distinct;
    std::size_t first = sent.size();
    for (const Samples& d : drawn) {
        const auto it = index.find(d);
        if (it == index.end()) {
            ++f.invented;
            distinct.insert(d);
            if (d[0] == 0 || d[1] == 0 || d[2] == 0) ++f.withZero;
        } else if (first == sent.size()) {
            first = it->second;
        }
    }
    // From the first frame drawn to the last sent; the last waits in the
    // reader for a header behind it.
    f.sent = first == sent.size() ? 0 : static_cast<long>(sent.size() - first) - 1;
    f.drawn = static_cast<long>(drawn.size());
    f.distinct = static_cast<long>(distinct.size());
    f.dropped = sim.DroppedBytes();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "all";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 0;
    struct Plan {
        const char* name;
        int seconds;
    };
    const Plan plans[] = {{"flat", 25}, {"noise", 60}, {"long", 14}, {"insert", 15}};
    std::printf("%-7s %-4s %9s %9s %7s %9s %9s %9s %8s\n", "case", "gen", "sent", "drawn", "diff", "invented",
                "distinct", "w/ zero", "dropped");
    for (const Plan& p : plans) {
        if (which != "all" && which != p.name) continue;
        for (Generation g : {Generation::First, Generation::Second}) {
            const Figures f = Run(p.name, g, seconds > 0 ? seconds : p.seconds);
            std::printf("%-7s %-4d %9ld %9ld %+7ld %9ld %9ld %9ld %8llu\n", p.name, static_cast<int>(g), f.sent,
                        f.drawn, f.drawn - f.sent, f.invented, f.distinct, f.withZero, f.dropped);
            std::fflush(stdout);
        }
    }
    return 0;
}
