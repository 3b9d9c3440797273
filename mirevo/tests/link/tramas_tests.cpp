// The frame reader on byte streams of both generations as a damaged serial
// line delivers them: bytes changed (a flipped bit, noise overwriting whole
// frames), lost (an overrun) or added between frames, also on a channel
// that holds the header's value. Each stream is read whole and in pieces of
// many sizes, and must give the same samples every way.
#include "link/Unit_Tramas.h"

#include "RecorderSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using recorder_sim::Bytes;
using recorder_sim::Samples;

using recorder_sim::UniqueSample;

struct Read {
    std::vector<Samples> samples;
    bool loss = false;
    Bytes tail;
    std::uint16_t word = 0;
};

// Reads `stream` in pieces of `piece` bytes (0: whole), as the readers do
// after appending what arrived.
Read ReadStream(const TFormatoTramas& formato, const Bytes& stream, std::size_t piece,
                std::optional<std::uint8_t> parameter = std::nullopt) {
    Read r;
    TEstadoTramas reading;
    reading.parametro = parameter;
    if (piece == 0) piece = stream.size();
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        r.tail.insert(r.tail.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                      stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + piece, stream.size())));
        // Too few bytes leave the block as it was.
        TArrayOfTArrayOfSmallint block{{99}};
        if (!ParsearTramas(formato, r.tail, reading, block, r.loss, &r.word)) continue;
        if (!block.empty()) {
            EXPECT_EQ(block.size(), 3u);
            for (std::size_t k = 0; k < block[0].size(); ++k) r.samples.push_back({block[0][k], block[1][k], block[2][k]});
        }
    }
    return r;
}

// What a damaged line did to the frames as the recorder sent them; offsets
// count in the stream as sent.
struct Damage {
    enum Kind { Overwrite, Drop, Flip, Insert } kind;
    std::size_t at;
    std::size_t length;   // bytes overwritten, dropped or inserted; the bit mask of a flip
    bool headers = false; // noise with the header byte at every fifth byte
};

struct Case {
    const char* name;
    bool second;
    std::size_t frames;
    std::vector<Damage> damage;
    // Samples drawn against samples sent across each damaged stretch: 0
    // exactly, or within one.
    bool exact = true;
    // Channel 1 held at this value all along (none: a ramp like the others).
    std::optional<std::int16_t> flat{};
    // The first generation's parameter byte as the acquisition knows it.
    bool parameterKnown = true;
};

constexpr std::size_t F1 = 9;
constexpr std::size_t F2 = 16;

// `count` bursts of `length` bytes of noise, one every `every` frames from
// frame `first`, each starting one byte further into its frame.
std::vector<Damage> Bursts(std::size_t frameSize, std::size_t first, std::size_t every, std::size_t count,
                           std::size_t length, bool headers = false) {
    std::vector<Damage> out;
    for (std::size_t k = 0; k < count; ++k) {
        out.push_back({Damage::Overwrite, (first + k * every) * frameSize + k % frameSize, length, headers});
    }
    return out;
}

// `count` insertions of 1, 2, ... `longest` bytes between two frames.
std::vector<Damage> Insertions(std::size_t frameSize, std::size_t first, std::size_t every, std::size_t count,
                               std::size_t longest, bool headers) {
    std::vector<Damage> out;
    for (std::size_t k = 0; k < count; ++k) {
        out.push_back({Damage::Insert, (first + k * every) * frameSize, 1 + k % longest, headers});
    }
    return out;
}

const std::vector<Case> kCases = {
    {"Gen1Clean", false, 120, {}},
    {"Gen2Clean", true, 120, {}},
    {"Gen1FlippedCheckBytes", false, 120, {{Damage::Flip, 10 * F1 + 8, 0x24}, {Damage::Flip, 11 * F1 + 8, 0x01}}},
    {"Gen1FlippedHeaders", false, 120, {{Damage::Flip, 30 * F1, 0x01}, {Damage::Flip, 70 * F1, 0x80}}},
    {"Gen1FlippedSamples", false, 120, {{Damage::Flip, 40 * F1 + 3, 0x10}, {Damage::Flip, 41 * F1 + 1, 0x02}}},
    {"Gen2FlippedCheckBytes", true, 120, {{Damage::Flip, 10 * F2 + 15, 0x24}, {Damage::Flip, 90 * F2 + 15, 0x01}}},
    {"Gen2FlippedHeaders", true, 120, {{Damage::Flip, 30 * F2, 0x01}, {Damage::Flip, 31 * F2, 0x80}}},
    // An overrun loses one byte or several of a frame: it counts as the
    // frame it was.
    {"Gen1ShortFrames",
     false,
     120,
     {{Damage::Drop, 5 * F1 + 1, 1}, {Damage::Drop, 20 * F1 + 4, 1}, {Damage::Drop, 50 * F1 + 8, 1},
      {Damage::Drop, 60 * F1 + 2, 5}, {Damage::Drop, 80 * F1 + 1, 7}}},
    {"Gen2ShortFrames",
     true,
     120,
     {{Damage::Drop, 5 * F2 + 1, 1}, {Damage::Drop, 20 * F2 + 9, 1}, {Damage::Drop, 50 * F2 + 15, 1},
      {Damage::Drop, 60 * F2 + 2, 9}, {Damage::Drop, 80 * F2 + 3, 13}}},
    // Bytes lost across two frames: the stretch is one frame and a part.
    {"Gen1DroppedAcrossFrames", false, 120, {{Damage::Drop, 30 * F1 + 6, 6}, {Damage::Drop, 70 * F1 + 2, 12}}, false},
    {"Gen2DroppedAcrossFrames", true, 120, {{Damage::Drop, 30 * F2 + 10, 10}, {Damage::Drop, 70 * F2 + 2, 25}}, false},
    // Noise overwriting the frames under it, from within a frame to within
    // another, with and without header bytes in it, shorter and longer than
    // the reader's look-ahead of 32 frames.
    {"Gen1OverwrittenFrames",
     false,
     400,
     {{Damage::Overwrite, 10 * F1 + 3, 48}, {Damage::Overwrite, 40 * F1, 320}, {Damage::Overwrite, 100 * F1 + 5, 135, true},
      {Damage::Overwrite, 150 * F1 + 8, 77}, {Damage::Overwrite, 200 * F1 + 1, 50 * F1, true},
      {Damage::Overwrite, 300 * F1 + 2, 1}}},
    {"Gen2OverwrittenFrames",
     true,
     400,
     {{Damage::Overwrite, 10 * F2 + 3, 48}, {Damage::Overwrite, 40 * F2, 320}, {Damage::Overwrite, 100 * F2 + 5, 135, true},
      {Damage::Overwrite, 150 * F2 + 15, 77}, {Damage::Overwrite, 200 * F2 + 1, 50 * F2, true},
      {Damage::Overwrite, 300 * F2 + 2, 1}}},
    // Noise at the very start: the reader is not in step yet, nothing counts.
    {"Gen1NoiseBeforeTheFirstFrame", false, 60, {{Damage::Overwrite, 0, 5 * F1 + 4}}},
    {"Gen2NoiseBeforeTheFirstFrame", true, 60, {{Damage::Overwrite, 0, 3 * F2 + 7}}},
    // Ten seconds of noise at 1 kHz: bytes came all along, so it was no
    // silence, and it stands for every frame it overwrote.
    {"Gen1TenSecondsOfNoise", false, 10200, {{Damage::Overwrite, 100 * F1 + 4, 10000 * F1, true}}},
    {"Gen2TenSecondsOfNoise", true, 10200, {{Damage::Overwrite, 100 * F2, 10000 * F2}}},
    // Header-rich noise over many frames: what merely looks like a frame in
    // it is not drawn.
    {"Gen1HeaderRichNoise", false, 1200, Bursts(F1, 10, 40, 28, 30 * F1 + 5, true)},
    {"Gen2HeaderRichNoise", true, 1200, Bursts(F2, 10, 40, 28, 30 * F2 + 5, true)},
    // A channel held at the header's value (its low byte, or its high byte)
    // makes frames shifted inside the stream pass the check byte: after a
    // burst the reader keeps its step and never draws one of them.
    {"Gen1FlatChannelAtTheHeaderWithBursts", false, 1000, Bursts(F1, 10, 12, 80, 20), true, 0x5A},
    {"Gen1FlatChannelWithBurstsParameterUnknown", false, 1000, Bursts(F1, 10, 12, 80, 20), true, 0x5A, false},
    {"Gen1FlatChannelHighByteAtTheHeader", false, 1000, Bursts(F1, 10, 12, 80, 20), true, 0x5A33, false},
    {"Gen2FlatChannelAtTheHeaderWithBursts", true, 1000, Bursts(F2, 10, 12, 80, 20), true, 0x5B},
    {"Gen2FlatChannelHighByteAtTheHeader", true, 1000, Bursts(F2, 10, 12, 80, 20), true, 0x5BC4},
    // Bytes added between two frames stand for no sample; added inside a
    // frame, they make it a damaged frame.
    {"Gen1InsertedBetweenFrames", false, 400, Insertions(F1, 10, 10, 36, 8, false)},
    {"Gen2InsertedBetweenFrames", true, 400, Insertions(F2, 10, 10, 36, 15, true)},
    {"Gen1InsertedInsideFrames",
     false,
     120,
     {{Damage::Insert, 10 * F1 + 3, 5}, {Damage::Insert, 30 * F1 + 8, 1}, {Damage::Insert, 60 * F1 + 1, 3, true}},
     false},
    {"Gen2InsertedInsideFrames",
     true,
     120,
     {{Damage::Insert, 10 * F2 + 3, 5}, {Damage::Insert, 30 * F2 + 15, 1}, {Damage::Insert, 60 * F2 + 1, 7, true}},
     false},
};

class FrameReading : public ::testing::TestWithParam<Case> {};

TEST_P(FrameReading, DamagedStretchesCountAsTheFramesTheyHeld) {
    const Case c = GetParam();
    const TFormatoTramas& formato = c.second ? kFormatoG2 : kFormatoG1;
    const std::size_t largo = formato.largo;
    const auto sample = [&](std::size_t i) {
        Samples s = UniqueSample(i);
        if (c.flat) s[0] = *c.flat;
        return s;
    };
    Bytes stream;
    for (std::size_t i = 0; i < c.frames; ++i) {
        // A recorder whose frame counter stays put lets shifted frames pass.
        const auto counter = static_cast<std::uint16_t>(c.flat ? 0 : i);
        const Bytes f = c.second ? recorder_sim::Gen2Frame(sample(i), 0x0021, counter)
                                 : recorder_sim::Gen1Frame(0x60, sample(i));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // Frames the line touched, and the damage applied from the back so that
    // offsets stay those of the stream as sent.
    std::vector<bool> intact(c.frames, true);
    std::vector<Damage> damage = c.damage;
    std::sort(damage.begin(), damage.end(), [](const Damage& a, const Damage& b) { return a.at > b.at; });
    std::uint32_t seed = 1;
    for (const Damage& d : damage) {
        const auto at = stream.begin() + static_cast<std::ptrdiff_t>(d.at);
        switch (d.kind) {
            case Damage::Flip:
                *at ^= static_cast<std::uint8_t>(d.length);
                intact[d.at / largo] = false;
                break;
            case Damage::Drop:
                for (std::size_t b = d.at; b < d.at + d.length; ++b) intact[b / largo] = false;
                stream.erase(at, at + static_cast<std::ptrdiff_t>(d.length));
                break;
            case Damage::Insert: {
                // Between two frames no frame is touched.
                if (d.at % largo != 0) intact[d.at / largo] = false;
                const Bytes noise = recorder_sim::Garbage(
                    d.length, d.headers ? std::optional<std::uint8_t>(formato.cabecera) : std::nullopt, seed++);
                stream.insert(at, noise.begin(), noise.end());
                break;
            }
            case Damage::Overwrite: {
                // Noise that happens to hold a frame's own byte leaves it as it was.
                const Bytes noise = recorder_sim::Garbage(
                    d.length, d.headers ? std::optional<std::uint8_t>(formato.cabecera) : std::nullopt, seed++);
                for (std::size_t b = 0; b < noise.size(); ++b) {
                    if (at[static_cast<std::ptrdiff_t>(b)] == noise[b]) continue;
                    intact[(d.at + b) / largo] = false;
                }
                std::copy(noise.begin(), noise.end(), at);
                break;
            }
        }
    }

    const std::optional<std::uint8_t> parameter =
        !c.second && c.parameterKnown ? std::optional<std::uint8_t>(0x60) : std::nullopt;
    const Read whole = ReadStream(formato, stream, 0, parameter);
    // The last frame waits in the tail for the header after it.
    EXPECT_EQ(whole.tail.size(), largo);
    // Damage shows once the reader is in step, at the first intact frame.
    // Bytes added show as damage too.
    const auto first = std::find(intact.begin(), intact.end(), true);
    const bool added = std::any_of(c.damage.begin(), c.damage.end(), [](const Damage& d) { return d.kind == Damage::Insert; });
    EXPECT_EQ(whole.loss, added || std::find(first, intact.end() - 1, false) != intact.end() - 1);

    // Every intact frame drawn once, in order; between two of them as many
    // repeats of the first as frames were damaged between them.
    std::map<Samples, std::size_t> where;
    for (std::size_t k = 0; k < whole.samples.size(); ++k) where.emplace(whole.samples[k], k);
    std::set<Samples> sent;
    for (std::size_t i = 0; i < c.frames; ++i) sent.insert(sample(i));
    for (const Samples& s : whole.samples) ASSERT_EQ(sent.count(s), 1u) << "drawn, never sent: " << s[0] << " " << s[1] << " " << s[2];
    std::size_t previous = c.frames;
    for (std::size_t i = 0; i + 1 < c.frames; ++i) {
        if (!intact[i]) continue;
        const auto it = where.find(sample(i));
        ASSERT_NE(it, where.end()) << "intact frame " << i << " was not drawn";
        if (previous == c.frames) {
            EXPECT_EQ(it->second, 0u) << "nothing is drawn before the first good frame";
        } else {
            const std::size_t damaged = i - previous - 1;
            const std::size_t drawn = it->second - where.at(sample(previous)) - 1;
            // A frame the line touched whose check still passed by chance
            // (noise over its unused bytes) draws what was sent.
            Samples last = sample(previous);
            for (std::size_t k = where.at(sample(previous)) + 1; k < it->second; ++k) {
                bool itself = false;
                for (std::size_t j = previous + 1; j < i && !itself; ++j) itself = whole.samples[k] == sample(j);
                if (itself) last = whole.samples[k];
                EXPECT_EQ(whole.samples[k], last) << "a damaged position repeats the last good sample";
            }
            if (c.exact) {
                EXPECT_EQ(drawn, damaged) << "stretch before frame " << i;
            } else {
                EXPECT_LE(std::labs(static_cast<long>(drawn) - static_cast<long>(damaged)), 1) << "stretch before frame " << i;
            }
        }
        previous = i;
    }
    ASSERT_NE(previous, c.frames);
    EXPECT_EQ(whole.samples.size(), where.at(sample(previous)) + 1) << "nothing drawn after the last good frame";

    // However the reads split the stream (a long one in pieces of a frame
    // and more only, for time).
    for (std::size_t piece : {1u, 2u, 7u, 9u, 15u, 16u, 17u, 33u, 40u * 9u, 40u * 16u, 1000u}) {
        if (stream.size() > 100000 && piece < largo) continue;
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        const Read split = ReadStream(formato, stream, piece, parameter);
        EXPECT_EQ(split.samples, whole.samples);
        EXPECT_EQ(split.loss, whole.loss);
        EXPECT_EQ(split.tail, whole.tail);
        EXPECT_EQ(split.word, whole.word);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, FrameReading, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A lead that sits flat at a value holding the header byte makes frames
// shifted inside the stream pass the check byte every time, so the check
// byte cannot tell the true step from a shifted one. One loss or insertion
// of 1 to 8 bytes at each byte of a frame: nothing is drawn that was not
// sent (each triple is the recorder's, its channels in their places), the
// true step is taken again within a few frames, and the count keeps step.
// A stream whose channel 1 sits at `value`, and the frame each triple was
// sent in; on the second generation bytes 1-2 count the frames or, as a
// recorder that leaves them unused, hold 0.
struct FlatStream {
    Bytes bytes;
    std::map<Samples, std::size_t> sent;
};

constexpr std::uint8_t kParameter = 0x60;

FlatStream FlatLeadStream(bool second, std::int16_t value, std::size_t frames, bool counter = false) {
    FlatStream out;
    for (std::size_t i = 0; i < frames; ++i) {
        Samples s = UniqueSample(i);
        s[0] = value;
        const Bytes f = second ? recorder_sim::Gen2Frame(s, 0x0021, static_cast<std::uint16_t>(counter ? i : 0))
                               : recorder_sim::Gen1Frame(kParameter, s);
        out.bytes.insert(out.bytes.end(), f.begin(), f.end());
        out.sent.emplace(s, i);
    }
    return out;
}

// The first faults of a table of cases, one a line.
std::string Listed(const std::vector<std::string>& faults) {
    std::string listed;
    for (std::size_t k = 0; k < faults.size() && k < 12; ++k) listed += "\n  " + faults[k];
    return listed;
}

struct FlatLead {
    bool second;
    std::int16_t value;
};

class FlatLeadAtTheHeader : public ::testing::TestWithParam<FlatLead> {};

TEST_P(FlatLeadAtTheHeader, OneLossOrInsertionAtEachByteOfAFrame) {
    const FlatLead lead = GetParam();
    const TFormatoTramas& formato = lead.second ? kFormatoG2 : kFormatoG1;
    const std::size_t largo = formato.largo;
    constexpr std::size_t kFrames = 60;
    constexpr std::size_t kHit = 20;     // the frame the line damages
    constexpr std::size_t kWithin = 4;   // frames after it by which the true step is back
    const FlatStream stream0 = FlatLeadStream(lead.second, lead.value, kFrames);
    const Bytes& sentStream = stream0.bytes;
    const std::map<Samples, std::size_t>& sent = stream0.sent;
    const std::optional<std::uint8_t> known = lead.second ? std::nullopt : std::optional<std::uint8_t>(kParameter);
    // What is wrong with one reading of a damaged stream; empty when nothing.
    const auto fault = [&](const Read& r) -> std::string {
        std::vector<std::size_t> drawn;  // the frame each sample drawn was sent in
        std::optional<std::size_t> chance;
        for (const Samples& s : r.samples) {
            const auto it = sent.find(s);
            const std::string triple = std::to_string(s[0]) + " " + std::to_string(s[1]) + " " + std::to_string(s[2]);
            if (it != sent.end()) {
                if (chance && it->second <= kHit) return "drew " + triple + " after a frame never sent";
                drawn.push_back(it->second);
                continue;
            }
            // The first generation fixes one byte beside the check byte: what
            // is left of the damaged frame with bytes of the next may pass
            // both (the next frame's check byte is the one the high byte of
            // a slow channel gives). It takes the damaged frame's own place,
            // once; the second generation's held bytes never let one pass.
            const bool own = !lead.second && !chance && std::all_of(drawn.begin(), drawn.end(), [&](std::size_t i) {
                return i < kHit;
            });
            if (!own) return "drew " + triple + ", never sent";
            chance = drawn.size();
        }
        // Every frame from a few after the damaged one on is drawn, in order;
        // the last waits for the header behind it.
        std::size_t next = kHit + kWithin;
        for (const std::size_t i : drawn) {
            if (i < kHit + kWithin) continue;
            if (i != next) return "drew frame " + std::to_string(i) + " where frame " + std::to_string(next) + " was due";
            ++next;
        }
        if (next != kFrames - 1) return "frames " + std::to_string(next) + " on not drawn";
        // The damaged frame stands for one position at most, or none.
        if (std::labs(static_cast<long>(r.samples.size()) - static_cast<long>(kFrames - 1)) > 1) {
            return std::to_string(r.samples.size()) + " drawn for " + std::to_string(kFrames - 1) + " sent";
        }
        if (!r.loss) return "no loss told";
        return {};
    };
    std::vector<std::string> faults;
    for (const bool insert : {false, true}) {
        for (std::size_t at = 0; at < largo; ++at) {
            for (std::size_t length = 1; length <= 8; ++length) {
                Bytes stream = sentStream;
                const auto where = stream.begin() + static_cast<std::ptrdiff_t>(kHit * largo + at);
                if (insert) {
                    const Bytes noise = recorder_sim::Garbage(length, std::nullopt, static_cast<std::uint32_t>(at + 1));
                    stream.insert(where, noise.begin(), noise.end());
                } else {
                    stream.erase(where, where + static_cast<std::ptrdiff_t>(length));
                }
                // Read whole and in pieces shorter than a frame.
                for (const std::size_t piece : {std::size_t{0}, std::size_t{7}}) {
                    const std::string f = fault(ReadStream(formato, stream, piece, known));
                    if (f.empty()) continue;
                    faults.push_back(std::string(insert ? "insert " : "drop ") + std::to_string(length) +
                                     " bytes at byte " + std::to_string(at) + " (pieces of " + std::to_string(piece) +
                                     "): " + f);
                    break;
                }
            }
        }
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << 2 * 8 * largo << " damages read wrong:" << Listed(faults);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FlatLeadAtTheHeader,
    ::testing::Values(FlatLead{true, 91}, FlatLead{true, -165}, FlatLead{true, 0x5B10}, FlatLead{true, 0x5B5B},
                      FlatLead{false, 90}, FlatLead{false, 0x5A5A}, FlatLead{false, 0x5A0A}, FlatLead{false, -166}),
    [](const ::testing::TestParamInfo<FlatLead>& info) {
        const auto v = static_cast<std::uint16_t>(info.param.value);
        char name[32];
        std::snprintf(name, sizeof name, "Gen%d_%04X", info.param.second ? 2 : 1, v);
        return std::string(name);
    });

// --- What recorders put beside the samples -----------------------------------

// A second-generation recorder's bytes beside the samples in frame i: bytes
// 1-2, the status word, bytes 11-14. The reader does not read them, and
// real recorders fill them as they like.
struct Beside {
    std::uint16_t bytes1to2 = 0;
    std::uint16_t status = 0x0021;
    std::uint32_t bytes11to14 = 0;
};

std::uint32_t Mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<std::uint32_t>(x);
}

Bytes Gen2FrameBeside(const Samples& samples, const Beside& b) {
    Bytes f = recorder_sim::Gen2Frame(samples, b.status, b.bytes1to2);
    for (std::size_t k = 0; k < 4; ++k) f[11 + k] = static_cast<std::uint8_t>(b.bytes11to14 >> (24 - 8 * k));
    recorder_sim::SetCheckByte(f.data(), f.size());
    return f;
}

struct Recorder {
    const char* name;
    Beside (*beside)(std::size_t frame);
};

const Recorder kRecorders[] = {
    // Battery millivolts in bytes 13-14, read anew each frame with a few
    // millivolts of jitter, running down across 0xE00 (ten bits at once).
    {"BatteryAcross0xE00", [](std::size_t i) { return Beside{0, 0x0021, 0x0E05 - static_cast<std::uint32_t>(i / 2000) + Mix(i) % 3}; }},
    // Three flags set together for one or two frames now and then.
    {"FlagsInRunsOfOneOrTwo",
     [](std::size_t i) {
         const std::uint32_t h = Mix(i / 3);
         const bool set = i >= 100 && h % 4 == 0 && i % 3 < 1 + (h >> 8) % 2;
         return Beside{0, static_cast<std::uint16_t>(set ? 0x0027 : 0x0020), 0};
     }},
    {"FrameCounter", [](std::size_t i) { return Beside{static_cast<std::uint16_t>(i), 0x0021, 0}; }},
    // A 32-bit counter that wraps within the stream: every bit changes.
    {"CounterIn11To14Wrapping", [](std::size_t i) { return Beside{0, 0x0021, static_cast<std::uint32_t>(0xFFFFE000u + 3 * i)}; }},
    {"AllAtOnce",
     [](std::size_t i) {
         const std::uint32_t h = Mix(i / 2);
         return Beside{static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(h % 5 == 0 ? 0x0027 : 0x0020),
                       (static_cast<std::uint32_t>(i & 0xFF) << 24) | ((Mix(i) & 0xFF) << 16) | (0x0DFA + Mix(i / 50) % 12)};
     }},
    // Bytes 1-2 and 11-14 new every frame, as random as they come.
    {"NoiseInTheUnreadBytes", [](std::size_t i) { return Beside{static_cast<std::uint16_t>(Mix(i)), 0x0021, Mix(i + 77777)}; }},
};

struct BesideCase {
    Recorder recorder;
    std::optional<std::int16_t> flat;  // channel 1 held there
};

class BesideTheSamples : public ::testing::TestWithParam<BesideCase> {
protected:
    Samples Sample(std::size_t i) const {
        Samples s = UniqueSample(i);
        if (GetParam().flat) s[0] = *GetParam().flat;
        return s;
    }
    Bytes Stream(std::size_t frames) const {
        Bytes stream;
        for (std::size_t i = 0; i < frames; ++i) {
            const Bytes f = Gen2FrameBeside(Sample(i), GetParam().recorder.beside(i));
            stream.insert(stream.end(), f.begin(), f.end());
        }
        return stream;
    }
};

// Twenty seconds at 1 kHz read in 40 ms polls. On a clean line every frame
// is drawn once, in order, and no loss is told, whatever the recorder puts
// beside the samples.
TEST_P(BesideTheSamples, CleanLineDrawsEverySampleOnce) {
    constexpr std::size_t kFrames = 20000;
    const Read r = ReadStream(kFormatoG2, Stream(kFrames), 40 * F2);
    std::vector<Samples> sent;
    for (std::size_t i = 0; i + 1 < kFrames; ++i) sent.push_back(Sample(i));
    ASSERT_EQ(r.samples.size(), sent.size());
    std::size_t differ = 0;
    for (std::size_t k = 0; k < sent.size(); ++k) differ += r.samples[k] != sent[k];
    EXPECT_EQ(differ, 0u) << "samples drawn in place of the ones sent";
    EXPECT_FALSE(r.loss);
    EXPECT_EQ(r.word, GetParam().recorder.beside(kFrames - 2).status);
}

// The same with 4 bytes lost every 2 s, each at another byte of a frame:
// every frame the loss left whole is drawn, once and in order, a damaged
// one stands for one position, and nothing is drawn that was not sent.
TEST_P(BesideTheSamples, FourBytesLostEveryTwoSeconds) {
    constexpr std::size_t kFrames = 20000;
    Bytes stream = Stream(kFrames);
    std::set<std::size_t> hit;
    // From the back, so that offsets stay those of the stream as sent.
    for (std::size_t n = 9; n-- > 0;) {
        const std::size_t at = (1000 + 2000 * n) * F2 + (5 * n + 1) % F2;
        for (std::size_t b = at; b < at + 4; ++b) hit.insert(b / F2);
        stream.erase(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.begin() + static_cast<std::ptrdiff_t>(at + 4));
    }
    std::map<Samples, std::size_t> index;
    for (std::size_t i = 0; i < kFrames; ++i) index.emplace(Sample(i), i);
    for (const std::size_t piece : {std::size_t{40 * F2}, std::size_t{0}, std::size_t{7}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        const Read r = ReadStream(kFormatoG2, stream, piece);
        std::vector<std::size_t> frames;
        std::size_t repeats = 0;
        for (const Samples& s : r.samples) {
            const auto it = index.find(s);
            ASSERT_NE(it, index.end()) << "drawn, never sent: " << s[0] << " " << s[1] << " " << s[2];
            if (!frames.empty() && it->second == frames.back()) {
                ++repeats;
                continue;
            }
            ASSERT_TRUE(frames.empty() || it->second > frames.back()) << "frame " << it->second << " drawn out of order";
            frames.push_back(it->second);
        }
        std::vector<std::size_t> whole;
        for (std::size_t i = 0; i + 1 < kFrames; ++i) {
            if (hit.count(i) == 0) whole.push_back(i);
        }
        std::vector<std::size_t> missing;
        std::set_difference(whole.begin(), whole.end(), frames.begin(), frames.end(), std::back_inserter(missing));
        EXPECT_TRUE(missing.empty()) << missing.size() << " whole frames not drawn, the first " << missing.front();
        EXPECT_LE(repeats, hit.size()) << "repeats beyond the damaged frames";
        EXPECT_LE(std::labs(static_cast<long>(r.samples.size()) - static_cast<long>(kFrames - 1)), 9);
        EXPECT_TRUE(r.loss);
    }
}

std::vector<BesideCase> BesideCases() {
    std::vector<BesideCase> out;
    for (const Recorder& r : kRecorders) {
        out.push_back({r, std::nullopt});
        out.push_back({r, std::int16_t{91}});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Recorders, BesideTheSamples, ::testing::ValuesIn(BesideCases()),
                         [](const ::testing::TestParamInfo<BesideCase>& info) {
                             return std::string(info.param.recorder.name) + (info.param.flat ? "_LeadFlatAt91" : "");
                         });

// --- Joining a recorder that streams already ----------------------------------

// The monitor comes in at any byte of a frame of a recorder that streams
// already, or loses bytes in the first two frames, with a lead flat at a
// value holding the header: frames shifted inside the stream pass the check
// byte every time. Nothing is drawn that was not sent (each triple the
// recorder's, its channels in place), and every frame from the twelfth on
// is drawn, in order.
struct Joining {
    bool second;
    std::int16_t value;
    bool counter;  // second generation: bytes 1-2 count the frames
};

class JoiningAStream : public ::testing::TestWithParam<Joining> {};

TEST_P(JoiningAStream, FromEveryByteOfTheFirstFramesNothingDrawnThatWasNotSent) {
    const Joining j = GetParam();
    const TFormatoTramas& formato = j.second ? kFormatoG2 : kFormatoG1;
    const std::size_t largo = formato.largo;
    constexpr std::size_t kFrames = 80;
    constexpr std::size_t kDrawnFrom = 12;
    const FlatStream stream0 = FlatLeadStream(j.second, j.value, kFrames, j.counter);
    const Bytes& sentStream = stream0.bytes;
    const std::map<Samples, std::size_t>& sent = stream0.sent;
    const std::optional<std::uint8_t> known = j.second ? std::nullopt : std::optional<std::uint8_t>(kParameter);
    const auto fault = [&](const Read& r) -> std::string {
        std::vector<std::size_t> drawn;
        for (const Samples& s : r.samples) {
            const auto it = sent.find(s);
            if (it == sent.end()) {
                return "drew " + std::to_string(s[0]) + " " + std::to_string(s[1]) + " " + std::to_string(s[2]) +
                       ", never sent";
            }
            if (!drawn.empty() && it->second < drawn.back()) return "drew frame " + std::to_string(it->second) + " late";
            drawn.push_back(it->second);
        }
        std::size_t next = kDrawnFrom;
        for (const std::size_t i : drawn) {
            if (i < kDrawnFrom) continue;
            if (i != next) return "drew frame " + std::to_string(i) + " where frame " + std::to_string(next) + " was due";
            ++next;
        }
        if (next != kFrames - 1) return "frames " + std::to_string(next) + " on not drawn";
        return {};
    };
    std::vector<std::string> faults;
    const auto read = [&](const Bytes& stream, const std::string& what) {
        for (const std::size_t piece : {std::size_t{0}, std::size_t{7}}) {
            const std::string f = fault(ReadStream(formato, stream, piece, known));
            if (f.empty()) continue;
            faults.push_back(what + " (pieces of " + std::to_string(piece) + "): " + f);
            return;
        }
    };
    for (std::size_t start = 0; start < largo; ++start) {
        read(Bytes(sentStream.begin() + static_cast<std::ptrdiff_t>(start), sentStream.end()),
             "joined at byte " + std::to_string(start));
    }
    for (std::size_t at = 0; at < 2 * largo; ++at) {
        for (const std::size_t length : {1u, 4u, 7u}) {
            Bytes stream = sentStream;
            stream.erase(stream.begin() + static_cast<std::ptrdiff_t>(at),
                         stream.begin() + static_cast<std::ptrdiff_t>(at + length));
            read(stream, std::to_string(length) + " bytes lost at byte " + std::to_string(at));
        }
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << 7 * largo << " starts read wrong:" << Listed(faults);
}

INSTANTIATE_TEST_SUITE_P(
    Values, JoiningAStream,
    ::testing::Values(Joining{true, 91, false}, Joining{true, 91, true}, Joining{true, -165, false},
                      Joining{true, 0x5B10, false}, Joining{true, 0x5B5B, true}, Joining{false, 90, false},
                      Joining{false, -166, false}, Joining{false, 0x5A5A, false}, Joining{false, 0x5A0A, false}),
    [](const ::testing::TestParamInfo<Joining>& info) {
        const auto v = static_cast<std::uint16_t>(info.param.value);
        char name[40];
        std::snprintf(name, sizeof name, "Gen%d_%04X%s", info.param.second ? 2 : 1, v,
                      info.param.counter ? "_Counter" : "");
        return std::string(name);
    });

// Joined at byte 4 of a frame while all three leads sit flat, channel 1 at
// 91, and nothing beside the samples changes: the recorder's step and the
// one four bytes on are alike in every byte the reader can weigh. Nothing
// is drawn and the loss is told until the leads move; from then on every
// frame is drawn, its channels in place.
TEST(JoiningAStream, TwoStepsAlikeDrawNothingAndTellUntilTheLeadsMove) {
    constexpr std::size_t kFlat = 200;
    constexpr std::size_t kFrames = 300;
    Bytes stream;
    std::map<Samples, std::size_t> sent;
    for (std::size_t i = 0; i < kFrames; ++i) {
        Samples s = i < kFlat ? Samples{91, 300, -300} : UniqueSample(i);
        const Bytes f = recorder_sim::Gen2Frame(s, 0x0021, 0);
        stream.insert(stream.end(), f.begin(), f.end());
        sent.emplace(s, i);
    }
    stream.erase(stream.begin(), stream.begin() + 4);
    for (const std::size_t piece : {std::size_t{0}, std::size_t{7}, std::size_t{40 * F2}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        Read r = ReadStream(kFormatoG2, Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(150 * F2)), piece);
        EXPECT_TRUE(r.samples.empty()) << r.samples.size() << " drawn while two steps were alike";
        EXPECT_TRUE(r.loss);
        r = ReadStream(kFormatoG2, stream, piece);
        std::vector<std::size_t> drawn;
        for (const Samples& s : r.samples) {
            const auto it = sent.find(s);
            ASSERT_NE(it, sent.end()) << "drawn, never sent: " << s[0] << " " << s[1] << " " << s[2];
            drawn.push_back(it->second);
        }
        std::vector<std::size_t> moving;
        for (const std::size_t i : drawn) {
            if (i >= kFlat) moving.push_back(i);
        }
        ASSERT_FALSE(moving.empty());
        EXPECT_EQ(moving.front(), kFlat);
        EXPECT_EQ(moving.back(), kFrames - 2);
        EXPECT_EQ(moving.size(), kFrames - 1 - kFlat);
    }
}

// --- The first generation's time through noise, however the bytes come -----

// Reads `stream` in the pieces `sizes` gives, one after another.
Read ReadInPieces(const TFormatoTramas& formato, const Bytes& stream, const std::function<std::size_t()>& sizes,
                  std::optional<std::uint8_t> parameter) {
    Read r;
    TEstadoTramas reading;
    reading.parametro = parameter;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t piece = std::min(sizes(), stream.size() - at);
        r.tail.insert(r.tail.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                      stream.begin() + static_cast<std::ptrdiff_t>(at + piece));
        at += piece;
        TArrayOfTArrayOfSmallint block;
        if (r.tail.size() < 2 * formato.largo || !ParsearTramas(formato, r.tail, reading, block, r.loss, &r.word)) continue;
        for (std::size_t k = 0; !block.empty() && k < block[0].size(); ++k) {
            r.samples.push_back({block[0][k], block[1][k], block[2][k]});
        }
    }
    return r;
}

// Ten seconds of noise (every byte random) over a first-generation stream
// at 1 kHz, and single bytes lost on a lead flat at 90: the samples drawn
// are the same whether the bytes come whole, one by one, in random pieces
// or in 40 ms polls, and each damaged stretch stands for the frames it took
// the place of.
TEST(FirstGenerationTime, DamagedStretchesCountTheSameHoweverTheBytesCome) {
    const std::uint8_t parameter = 0x60;
    struct Stream {
        const char* name;
        Bytes bytes;
        std::size_t frames;
        long tolerance;  // samples drawn against sent, over the whole stream
    };
    std::vector<Stream> streams;
    {
        constexpr std::size_t kFrames = 12000;
        Bytes b;
        for (std::size_t i = 0; i < kFrames; ++i) {
            const Bytes f = recorder_sim::Gen1Frame(parameter, UniqueSample(i));
            b.insert(b.end(), f.begin(), f.end());
        }
        std::uint32_t x = 99;
        for (std::size_t k = 1000 * F1 + 4; k < 11000 * F1 + 4; ++k) {
            x = x * 1103515245u + 12345u;
            b[k] = static_cast<std::uint8_t>(x >> 16);
        }
        streams.push_back({"ten seconds of noise", b, kFrames, 1});
    }
    {
        constexpr std::size_t kFrames = 13000;
        Bytes b;
        for (std::size_t i = 0; i < kFrames; ++i) {
            Samples s = UniqueSample(i);
            s[0] = 90;
            const Bytes f = recorder_sim::Gen1Frame(parameter, s);
            b.insert(b.end(), f.begin(), f.end());
        }
        const std::size_t losses[][2] = {{11000, 8}, {8000, 5}, {5000, 3}, {2000, 1}};
        for (const auto& l : losses) b.erase(b.begin() + static_cast<std::ptrdiff_t>(l[0] * F1 + l[1]));
        streams.push_back({"four single losses on a lead flat at 90", b, kFrames, 4});
    }
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.name);
        const Read whole = ReadInPieces(kFormatoG1, s.bytes, [&] { return s.bytes.size(); }, parameter);
        EXPECT_LE(std::labs(static_cast<long>(whole.samples.size()) - static_cast<long>(s.frames - 1)), s.tolerance)
            << whole.samples.size() << " drawn for " << s.frames - 1;
        std::uint32_t x = 7;
        const std::pair<const char*, std::function<std::size_t()>> ways[] = {
            {"one byte at a time", [] { return std::size_t{1}; }},
            {"random pieces", [&] { x = x * 1103515245u + 12345u; return std::size_t{1} + (x >> 16) % 700; }},
            {"40 ms polls", [] { return std::size_t{40 * F1}; }},
            {"odd pieces", [] { return std::size_t{13}; }},
        };
        for (const auto& [name, sizes] : ways) {
            SCOPED_TRACE(name);
            const Read r = ReadInPieces(kFormatoG1, s.bytes, sizes, parameter);
            EXPECT_EQ(r.samples.size(), whole.samples.size());
            EXPECT_TRUE(r.samples == whole.samples);
            EXPECT_EQ(r.loss, whole.loss);
        }
    }
}

TEST(FrameReading, PositionsOfADamagedStretch) {
    struct Row {
        std::size_t largo;
        std::size_t bytes;
        bool asAFrame;  // the stretch began as a frame begins
        std::size_t positions;
    };
    const Row rows[] = {
        {9, 0, true, 0},    {9, 1, true, 1},     {9, 1, false, 0},    {9, 8, true, 1},     {9, 8, false, 0},
        {9, 9, false, 1},   {9, 13, false, 1},   {9, 14, true, 2},    {9, 320, false, 36}, {16, 7, true, 1},
        {16, 15, false, 0}, {16, 16, false, 1},  {16, 23, true, 1},   {16, 24, false, 2},  {16, 320, true, 20},
        {9, 90000, false, 10000}, {16, 160000, true, 10000},
    };
    for (const Row& r : rows) {
        const TFormatoTramas& formato = r.largo == 9 ? kFormatoG1 : kFormatoG2;
        EXPECT_EQ(PosicionesDelTramo(formato, r.bytes, r.asAFrame), r.positions)
            << r.largo << "-byte frames, " << r.bytes << " bytes, as a frame " << r.asAFrame;
    }
}

// The status word comes from the last good frame; a damaged one leaves it.
TEST(FrameReading, StatusWordOfTheLastGoodFrame) {
    Bytes stream;
    const std::uint16_t words[] = {0x0021, 0x0023, 0x0025, 0x0027, 0x0021, 0x0023, 0x0025, 0x0027};
    for (std::size_t i = 0; i < 8; ++i) {
        Bytes f = recorder_sim::Gen2Frame(UniqueSample(i), words[i]);
        if (i == 6) f.back() ^= 0x01;
        stream.insert(stream.end(), f.begin(), f.end());
    }
    const Read r = ReadStream(kFormatoG2, stream, 0);
    std::vector<Samples> expected;
    for (std::size_t i = 0; i < 6; ++i) expected.push_back(UniqueSample(i));
    EXPECT_EQ(r.samples, expected);
    EXPECT_EQ(r.word, 0x0023);
    EXPECT_TRUE(r.loss);
    EXPECT_EQ(r.tail.size(), F2);
}

// First-generation frames whose parameter byte is not the acquisition's
// are not drawn; once enough of them came, and none of its own, the reading
// says so, however the reads split the stream.
TEST(FrameReading, FramesWithAnotherParameterByte) {
    Bytes stream;
    for (std::size_t i = 0; i < 60; ++i) {
        const Bytes f = recorder_sim::Gen1Frame(i < 20 ? 0x60 : 0x61, UniqueSample(i));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    for (std::size_t piece : {1u, 9u, 40u, 1000u}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        Read r;
        TEstadoTramas reading;
        reading.parametro = 0x60;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            r.tail.insert(r.tail.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                          stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + piece, stream.size())));
            TArrayOfTArrayOfSmallint block;
            if (ParsearTramas(kFormatoG1, r.tail, reading, block, r.loss, &r.word) && !block.empty()) {
                for (std::size_t k = 0; k < block[0].size(); ++k) r.samples.push_back({block[0][k], block[1][k], block[2][k]});
            }
        }
        ASSERT_EQ(r.samples.size(), 20u);
        for (std::size_t k = 0; k < r.samples.size(); ++k) EXPECT_EQ(r.samples[k], UniqueSample(k));
        EXPECT_GE(reading.otroParametro, kTramasCambioDelHolter);
        EXPECT_TRUE(r.loss);
    }
}

}  // namespace
