// The frame reader on byte streams of both generations as a damaged serial
// line delivers them: bytes changed (a flipped bit, noise overwriting whole
// frames) or lost (an overrun), never added. Each stream is read whole and
// in pieces of many sizes, and must give the same samples every way.
#include "link/Unit_Tramas.h"

#include "RecorderSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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
Read ReadStream(const TFormatoTramas& formato, const Bytes& stream, std::size_t piece, std::size_t limit = 0) {
    Read r;
    TEstadoTramas reading;
    reading.limiteSilencio = limit;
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
    enum Kind { Overwrite, Drop, Flip } kind;
    std::size_t at;
    std::size_t length;   // bytes overwritten or dropped; the bit mask of a flip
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
    std::size_t limit = 0;             // silence limit in frames
    std::set<std::size_t> silences{};  // stretches (by their first frame) longer than it
};

constexpr std::size_t F1 = 9;
constexpr std::size_t F2 = 16;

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
    // A second of noise at 1 kHz is the watchdog's second of silence: it
    // stands for no sample, one a little shorter for all it covered.
    {"Gen1NoiseLongerThanTheSilenceLimit",
     false,
     2800,
     {{Damage::Overwrite, 100 * F1, 1001 * F1}, {Damage::Overwrite, 1500 * F1 + 4, 990 * F1, true}},
     true,
     1000,
     {100}},
    {"Gen2NoiseLongerThanTheSilenceLimit",
     true,
     2800,
     {{Damage::Overwrite, 100 * F2 + 7, 1001 * F2}, {Damage::Overwrite, 1500 * F2, 990 * F2}},
     true,
     1000,
     {100}},
};

class FrameReading : public ::testing::TestWithParam<Case> {};

TEST_P(FrameReading, DamagedStretchesCountAsTheFramesTheyHeld) {
    const Case c = GetParam();
    const TFormatoTramas& formato = c.second ? kFormatoG2 : kFormatoG1;
    const std::size_t largo = formato.largo;
    Bytes stream;
    for (std::size_t i = 0; i < c.frames; ++i) {
        const Bytes f = c.second ? recorder_sim::Gen2Frame(UniqueSample(i), 0x0021, static_cast<std::uint16_t>(i))
                                 : recorder_sim::Gen1Frame(0x60, UniqueSample(i));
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
            case Damage::Overwrite: {
                // Noise that happens to hold a frame's own byte leaves it as it was.
                const Bytes noise = recorder_sim::Garbage(
                    d.length, d.headers ? std::optional<std::uint8_t>(formato.cabecera) : std::nullopt, seed++);
                for (std::size_t b = 0; b < noise.size(); ++b) {
                    if (at[static_cast<std::ptrdiff_t>(b)] != noise[b]) intact[(d.at + b) / largo] = false;
                }
                std::copy(noise.begin(), noise.end(), at);
                break;
            }
        }
    }

    const Read whole = ReadStream(formato, stream, 0, c.limit);
    // The last frame waits in the tail for the header after it.
    EXPECT_EQ(whole.tail.size(), largo);
    // Damage shows once the reader is in step, at the first intact frame.
    const auto first = std::find(intact.begin(), intact.end(), true);
    EXPECT_EQ(whole.loss, std::find(first, intact.end() - 1, false) != intact.end() - 1);

    // Every intact frame drawn once, in order; between two of them as many
    // repeats of the first as frames were damaged between them.
    std::map<Samples, std::size_t> where;
    for (std::size_t k = 0; k < whole.samples.size(); ++k) where.emplace(whole.samples[k], k);
    std::size_t previous = c.frames;
    for (std::size_t i = 0; i + 1 < c.frames; ++i) {
        if (!intact[i]) continue;
        const auto it = where.find(UniqueSample(i));
        ASSERT_NE(it, where.end()) << "intact frame " << i << " was not drawn";
        if (previous == c.frames) {
            EXPECT_EQ(it->second, 0u) << "nothing is drawn before the first good frame";
        } else {
            const std::size_t damaged = i - previous - 1;
            const std::size_t drawn = it->second - where.at(UniqueSample(previous)) - 1;
            for (std::size_t k = where.at(UniqueSample(previous)) + 1; k < it->second; ++k) {
                EXPECT_EQ(whole.samples[k], UniqueSample(previous)) << "a damaged position repeats the last good sample";
            }
            if (c.silences.count(previous + 1) != 0) {
                EXPECT_EQ(drawn, 0u) << "stretch before frame " << i << " is a silence";
            } else if (c.exact) {
                EXPECT_EQ(drawn, damaged) << "stretch before frame " << i;
            } else {
                EXPECT_LE(std::labs(static_cast<long>(drawn) - static_cast<long>(damaged)), 1) << "stretch before frame " << i;
            }
        }
        previous = i;
    }
    ASSERT_NE(previous, c.frames);
    EXPECT_EQ(whole.samples.size(), where.at(UniqueSample(previous)) + 1) << "nothing drawn after the last good frame";

    // However the reads split the stream.
    for (std::size_t piece : {1u, 2u, 7u, 9u, 15u, 16u, 17u, 33u, 40u * 9u, 40u * 16u, 1000u}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        const Read split = ReadStream(formato, stream, piece, c.limit);
        EXPECT_EQ(split.samples, whole.samples);
        EXPECT_EQ(split.loss, whole.loss);
        EXPECT_EQ(split.tail, whole.tail);
        EXPECT_EQ(split.word, whole.word);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, FrameReading, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(FrameReading, PositionsOfADamagedStretch) {
    struct Row {
        std::size_t largo;
        std::size_t bytes;
        std::size_t limit;
        std::size_t positions;
    };
    const Row rows[] = {
        {9, 0, 0, 0},    {9, 1, 0, 1},      {9, 4, 0, 1},       {9, 8, 0, 1},   {9, 9, 0, 1},     {9, 13, 0, 1},
        {9, 14, 0, 2},   {9, 320, 0, 36},   {16, 7, 0, 1},      {16, 15, 0, 1}, {16, 23, 0, 1},   {16, 24, 0, 2},
        {16, 320, 0, 20}, {9, 9000, 1000, 1000}, {9, 9009, 1000, 0}, {16, 16000, 1000, 1000}, {16, 16008, 1000, 0},
    };
    for (const Row& r : rows) {
        const TFormatoTramas& formato = r.largo == 9 ? kFormatoG1 : kFormatoG2;
        EXPECT_EQ(PosicionesDelTramo(formato, r.bytes, r.limit), r.positions)
            << r.largo << "-byte frames, " << r.bytes << " bytes, limit " << r.limit;
    }
}

// The status word comes from the last good frame; a damaged one leaves it.
TEST(FrameReading, StatusWordOfTheLastGoodFrame) {
    Bytes stream;
    const std::uint16_t words[] = {0x0021, 0x0023, 0x0025, 0x0027};
    for (std::size_t i = 0; i < 4; ++i) {
        Bytes f = recorder_sim::Gen2Frame(UniqueSample(i), words[i]);
        if (i == 2) f.back() ^= 0x01;
        stream.insert(stream.end(), f.begin(), f.end());
    }
    const Read r = ReadStream(kFormatoG2, stream, 0);
    EXPECT_EQ(r.samples, (std::vector<Samples>{UniqueSample(0), UniqueSample(1)}));
    EXPECT_EQ(r.word, 0x0023);
    EXPECT_TRUE(r.loss);
    EXPECT_EQ(r.tail.size(), F2);
}

}  // namespace
