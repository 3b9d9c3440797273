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
// Without the simulator, on streams made in memory and read in 40 ms
// batches (so that long runs take seconds), with channel 1 flat at the
// header's value and the frame counter held:
//
//   drop4    4 bytes lost at byte 5 of frame 100, 10,000 frames after it
//   drophdr  the header of frame 100 lost, 5,000 frames after it
//   mixed    before every batch one of: 1-8 bytes lost or added at any byte
//            of a frame, a burst of 20-320 bytes of noise (with and without
//            header bytes), a flipped bit, or nothing; `seconds` at `rate`
//
// Usage: mirevo_link_damage_figures [flat|noise|long|insert|drop4|drophdr|
//        mixed|all] [seconds] [rate]
// Prints, per case and generation: samples sent and drawn, their difference,
// drawn samples never sent (positions, distinct triples, with a zero), and
// for the cases in memory the longest run of them and how often the
// monitor would have read the parameters again (restarting the chart).
#include "link/Unit_Tramas.h"

#include "RecorderSimulator.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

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
    long longest = 0;   // the longest run of drawn samples never sent
    long restarts = 0;  // times the parameters would have been read again
};

// Sent against drawn: from the first sample drawn that was sent to the last
// sent (which waits in the reader for a header behind it).
void Compare(const std::vector<Samples>& sent, const std::vector<Samples>& drawn, Figures& f) {
    std::map<Samples, std::size_t> index;
    for (std::size_t k = 0; k < sent.size(); ++k) index.emplace(sent[k], k);
    std::set<Samples> distinct;
    std::size_t first = sent.size();
    long run = 0;
    for (const Samples& d : drawn) {
        const auto it = index.find(d);
        if (it == index.end()) {
            ++f.invented;
            f.longest = std::max(f.longest, ++run);
            distinct.insert(d);
            if (d[0] == 0 || d[1] == 0 || d[2] == 0) ++f.withZero;
            continue;
        }
        run = 0;
        if (first == sent.size()) first = it->second;
    }
    f.sent = first == sent.size() ? 0 : static_cast<long>(sent.size() - first) - 1;
    f.drawn = static_cast<long>(drawn.size());
    f.distinct = static_cast<long>(distinct.size());
}

// A stream made in memory, damaged before some of its 40 ms batches, read
// batch by batch as the monitor reads it. Where the monitor would read the
// parameters again (another parameter byte, another generation) the count
// goes up and the reading starts anew, as the monitor's does.
Figures InMemory(const std::string& name, Generation generation, int seconds, int rate) {
    const bool second = generation == Generation::Second;
    const TFormatoTramas& formato = second ? kFormatoG2 : kFormatoG1;
    const std::size_t largo = formato.largo;
    const std::uint8_t parameter = 0x03;
    const std::size_t frames = name == "drop4" ? 10100 : name == "drophdr" ? 5100
                                                                              : static_cast<std::size_t>(seconds) * rate;
    const double perBatch = rate * 0.04;
    std::vector<Samples> sent;
    TArrayOfByte buffer;
    TEstadoTramas reading;
    if (!second) reading.parametro = parameter;
    std::vector<Samples> drawn;
    Figures f;
    std::uint32_t seed = 7;
    std::uint32_t noise = 12345;
    const auto random = [&] {
        noise = noise * 1103515245u + 12345u;
        return noise >> 16;
    };
    double due = 0;
    std::size_t batch = 0;
    for (std::size_t i = 0; i < frames;) {
        TArrayOfByte stream;
        due += perBatch;
        const std::size_t first = i;
        for (; i < frames && static_cast<double>(i) < due; ++i) {
            Samples s = recorder_sim::UniqueSample(i);
            s[0] = static_cast<std::int16_t>(second ? 91 : 90);
            sent.push_back(s);
            const recorder_sim::Bytes b = second ? recorder_sim::Gen2Frame(s, 0x0021, 0) : recorder_sim::Gen1Frame(parameter, s);
            stream.insert(stream.end(), b.begin(), b.end());
        }
        const auto at = [&](std::size_t offset) {
            return stream.begin() + static_cast<std::ptrdiff_t>(std::min(offset, stream.size()));
        };
        if (name == "drop4" && first <= 100 && i > 100) {
            stream.erase(at((100 - first) * largo + 5), at((100 - first) * largo + 9));
        } else if (name == "drophdr" && first <= 100 && i > 100) {
            stream.erase(at((100 - first) * largo), at((100 - first) * largo + 1));
        } else if (name == "mixed" && !stream.empty()) {
            const std::size_t where = random() % stream.size();
            const std::size_t length = 1 + random() % 8;
            switch (batch % 6) {
                case 0: stream.erase(at(where), at(where + length)); break;
                case 1: {
                    const recorder_sim::Bytes g = recorder_sim::Garbage(length, std::nullopt, seed++);
                    stream.insert(at(where), g.begin(), g.end());
                    break;
                }
                case 2:
                case 4: {
                    const std::size_t burst = 20 + random() % 301;
                    const recorder_sim::Bytes g = recorder_sim::Garbage(
                        burst, batch % 6 == 2 ? std::optional<std::uint8_t>(formato.cabecera) : std::nullopt, seed++);
                    std::copy_n(g.begin(), std::min(g.size(), stream.size() - where), at(where));
                    break;
                }
                case 3: stream[where] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
                default: break;
            }
        }
        ++batch;
        buffer.insert(buffer.end(), stream.begin(), stream.end());
        TArrayOfTArrayOfSmallint block;
        bool loss = false;
        std::uint16_t word = 0;
        if (buffer.size() >= 2 * largo && ParsearTramas(formato, buffer, reading, block, loss, &word) && !block.empty()) {
            for (std::size_t k = 0; k < block[0].size(); ++k) drawn.push_back({block[0][k], block[1][k], block[2][k]});
        }
        if (reading.otraGeneracion >= kTramasCambioDelHolter ||
            (!second && reading.otroParametro >= kTramasCambioDelHolter)) {
            ++f.restarts;
            buffer.clear();
            const std::optional<std::uint8_t> p = reading.parametro;
            reading = TEstadoTramas{};
            reading.parametro = p;
        }
    }
    Compare(sent, drawn, f);
    return f;
}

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

    Compare(sim.SentSamples(), drawn, f);
    f.dropped = sim.DroppedBytes();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "all";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 0;
    const int rate = argc > 3 ? std::atoi(argv[3]) : 1000;
    struct Plan {
        const char* name;
        int seconds;
        bool inMemory;
    };
    const Plan plans[] = {{"flat", 25, false},   {"noise", 60, false},   {"long", 14, false}, {"insert", 15, false},
                          {"drop4", 0, true},    {"drophdr", 0, true},   {"mixed", 1800, true}};
    std::printf("%-7s %-4s %9s %9s %7s %9s %9s %9s %8s %8s %8s\n", "case", "gen", "sent", "drawn", "diff",
                "invented", "distinct", "w/ zero", "dropped", "longest", "restarts");
    for (const Plan& p : plans) {
        if (which != "all" && which != p.name) continue;
        if (rate <= 0) return 2;
        for (Generation g : {Generation::First, Generation::Second}) {
            const int s = seconds > 0 ? seconds : p.seconds;
            const Figures f = p.inMemory ? InMemory(p.name, g, s, rate) : Run(p.name, g, s);
            std::printf("%-7s %-4d %9ld %9ld %+7ld %9ld %9ld %9ld %8llu %8ld %8ld\n", p.name, static_cast<int>(g),
                        f.sent, f.drawn, f.drawn - f.sent, f.invented, f.distinct, f.withZero, f.dropped, f.longest,
                        f.restarts);
            std::fflush(stdout);
        }
    }
    return 0;
}
