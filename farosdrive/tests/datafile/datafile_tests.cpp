/*
 * Writes recordings with TDataBinFile into a temporary folder and compares the bytes on disk with
 * values worked out separately. The usual path is Create, which sizes the file, then
 * addSamplesBuffer with consecutive chunks, the last one marked final, then Close. Contents are
 * read back after Close, because records may wait in a stream buffer until then. The expected
 * layout is a 512-byte header, 512-byte records of 83 samples on three channels, and a 1024-byte
 * patient block at the header's OffSet. Expected samples come from TestSample, which can be
 * evaluated at any index without storing the signal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "DataFileFixtures.h"
#include "ScopedFileSizeLimit.h"
#include "TempDir.h"
#include "resamp.h"

using datafile_test::MakeChunk;
using datafile_test::MakeTestData;
using datafile_test::TestSample;
using kit_test::ReadFile;
using kit_test::TempDir;

namespace {

// Skips the 512-byte header, so record 0 starts at byte 512 and record 1 at 1024. The index is not
// checked: the caller must pass enough bytes to cover the record.
TRecordData RecordAt(const std::string& bytes, std::size_t index) {
    TRecordData r;
    // Copying avoids reading a struct through a pointer into a char buffer, which could break
    // alignment and aliasing rules.
    std::memcpy(&r, bytes.data() + 512 * (index + 1), sizeof r);
    return r;
}

// Copies the start of the file, so bytes must hold at least a whole header.
TDataBinHeader HeaderOf(const std::string& bytes) {
    TDataBinHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    return h;
}

// Writes samples [0, total) of the test signal in the given chunk sizes (the
// last chunk final) and returns the whole file.
std::string WriteInChunks(const TempDir& dir, std::uint16_t minutes, std::uint16_t rate,
                          const std::vector<std::uint32_t>& chunks) {
    // The name depends only on the number of chunks, so a later call with the same count writes
    // the same path. The contents are returned as a string, so earlier results are unaffected.
    const auto path = dir / ("chunks-" + std::to_string(chunks.size()) + ".bin");
    TDataBinFile file;
    // EXPECT is used throughout this helper because the ASSERT macros need a function returning
    // void.
    EXPECT_EQ(file.Create(path, MakeTestData(minutes, rate, 3000), "X"), 1) << file.ErrorText();
    std::uint64_t first = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const bool final = i + 1 == chunks.size();
        // A marker in every chunk, at its second sample.
        const int r = file.addSamplesBuffer(MakeChunk(first, chunks[i], final,
                                                      {static_cast<std::uint16_t>(i + 1)}, {1}));
        EXPECT_EQ(r, kBinFileOk) << file.ErrorText();
        // Keeps the next chunk's samples continuous with this one's.
        first += chunks[i];
    }
    EXPECT_EQ(file.Close(), 1) << file.ErrorText();
    return ReadFile(path);
}

}  // namespace

TEST(DataFileFunctions, SizesAndCrc) {
    struct Case {
        std::uint16_t minutes, rate;
        std::uint64_t offset;
    };
    // The expected value is 512 + 512 × floor(minutes × 60 × rate / 83). One minute at 256 Hz
    // gives 15,360 samples, 185 full records and 95,232 bytes. The pair 45,329 and 45,330 sits on
    // either side of 2^32, so the result must be computed in 64 bits.
    for (const Case& c : {Case{1440, 256, 136'441'344}, Case{1, 256, 95'232}, Case{0, 256, 512},
                          Case{45'329, 256, 4'294'961'152}, Case{45'330, 256, 4'295'055'872},
                          Case{65'535, 256, 6'209'496'576}}) {
        EXPECT_EQ(CalculateFileSize(c.minutes, c.rate), c.offset) << c.minutes;
    }
    const char* check = "123456789";
    // 0x31C3 is the published check value for this polynomial with a zero start value over the
    // digits 1 to 9.
    EXPECT_EQ(Crc16MakeBitwise2(0, 0x1021, reinterpret_cast<const std::uint8_t*>(check), 9), 0x31C3);
    // The resampling factors follow from this multiple: 32,000 / 250 = 128 up and 32,000 / 256 =
    // 125 down.
    EXPECT_EQ(lcm(250, 256), 32'000u);
    EXPECT_EQ(gcd(1000, 256), 8);
    EXPECT_EQ(ValueInBlocksCount(1024), 2);
}

TEST(DataFileFunctions, AdjustGainTruncatesAndSaturates) {
    struct Case {
        std::int16_t sample;
        float factor;
        std::uint16_t stored;
    };
    // Truncation is toward zero: -3 × 0.5 = -1.5 is stored as -1, or 0xFFFF, and 314.7 as 314.
    // Products outside 16 bits are clamped, and the clamp must precede any narrowing: 16384 ×
    // 1048576 is 2^34, whose low 32 bits are all zero, so wrapping would store 0 instead of the
    // maximum.
    for (const Case& c : {Case{10'000, 4.0f, 0x7FFF}, Case{-10'000, 4.0f, 0x8000},
                          Case{-3, 0.5f, 0xFFFF}, Case{3, 0.5f, 1},
                          Case{-32768, 1.0f, 0x8000}, Case{1000, 0.3147f, 314},
                          Case{32767, 1.0f, 0x7FFF}, Case{16384, 1048576.0f, 0x7FFF},
                          Case{-3, 1431655765.0f, 0x8000}, Case{3, 1e9f, 0x7FFF}}) {
        EXPECT_EQ(TDataBinFile::AdjustGain(c.sample, c.factor), c.stored) << c.sample;
    }
    EXPECT_EQ(TDataBinFile::ApplyEndianness(0x1234), 0x3412);
    // 0x0102 doubled is 0x0204, stored with its bytes swapped as 0x0402.
    EXPECT_EQ(TDataBinFile::AdjustGainAndEndianness(0x0102, 2.0f), 0x0402);
}

TEST(DataFileCreate, LaysOutHeaderSlotsAndPatientBlock) {
    struct Case {
        std::uint16_t minutes;
        std::uint32_t capacity;
        std::uint64_t fileSize;
    };
    TempDir dir;
    // Capacity is counted at the stored 256 Hz, not at the 250 Hz source rate: one minute gives
    // 185 slots, where 15,000 source samples would give only 180. The file size is 512 + 185 × 512
    // + 1024 = 96,256. Zero minutes still gives a header and a patient block.
    for (const Case& c : {Case{1, 185, 96'256}, Case{0, 0, 1'536}, Case{2, 370, 190'976}}) {
        const auto path = dir / ("m" + std::to_string(c.minutes) + ".bin");
        TDataBinFile file;
        ASSERT_EQ(file.Create(path, MakeTestData(c.minutes, 250, 1000), "SER=1_X"), 1);
        EXPECT_EQ(file.MaxDataRecordsCount(), c.capacity);
        // After Create the position is at the first record slot, although the patient block
        // further on is already part of the layout.
        EXPECT_EQ(file.Position(), 512);
        EXPECT_EQ(file.UpSampling(), 128);
        EXPECT_EQ(file.DownSampling(), 125);
        EXPECT_NEAR(file.GainCorrection(), 0.3147, 1e-4);
        ASSERT_EQ(file.Close(), 1);
        const std::string bytes = ReadFile(path);
        ASSERT_EQ(bytes.size(), c.fileSize);
        const TDataBinHeader h = HeaderOf(bytes);
        // The unary plus passes a promoted copy of the field, so the macro's reference parameter
        // does not bind to a possibly misaligned member.
        EXPECT_EQ(+h.OffSet, c.fileSize - 1024);
        EXPECT_EQ(+h.RecordTime, c.minutes);
        EXPECT_EQ(+h.DeviceSerialNumber, 4321);
        // The checksum covers the first 510 header bytes and must leave out the field that stores
        // it.
        EXPECT_EQ(+h.CRC, Crc16MakeBitwise2(0, 0x1021, reinterpret_cast<const std::uint8_t*>(bytes.data()), 510));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.reserved)), "SER=1_X");
        // Record slots are zeros; the patient block sits at OffSet.
        EXPECT_EQ(bytes.substr(512, h.OffSet - 512), std::string(h.OffSet - 512, '\0'));
        // The year is stored low byte first: 2023 is 0x07E7, so 0xE7 comes first.
        EXPECT_EQ(static_cast<unsigned char>(bytes[h.OffSet + 2]), 2023 & 0xFF);
        // The explicit length keeps the terminating NUL in the comparison. The accented letter
        // must stay one byte; a UTF-8 conversion would make it two.
        EXPECT_EQ(bytes.substr(h.OffSet + 13, 5), std::string("Jos\xe9\0", 5));
    }
}

TEST(DataFileCreate, SamplingRatesGiveTheirFactors) {
    struct Case {
        std::uint16_t rate;
        int up, down;
    };
    TempDir dir;
    // The factors are lcm(rate, 256) divided by the rate and by 256. For 500 Hz the multiple is
    // 32,000, giving 64 up and 125 down. Each case creates the same path again, so Create must
    // also accept an existing file.
    for (const Case& c : {Case{256, 1, 1}, Case{250, 128, 125}, Case{500, 64, 125},
                          Case{1000, 32, 125}, Case{128, 2, 1}}) {
        TDataBinFile file;
        ASSERT_EQ(file.Create(dir / "f.bin", MakeTestData(1, c.rate, 1000), ""), 1);
        EXPECT_EQ(file.UpSampling(), c.up) << c.rate;
        EXPECT_EQ(file.DownSampling(), c.down) << c.rate;
    }
}

TEST(DataFileCreate, RefusesWhatItCannotLayOut) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder.bin");
    kit_test::WriteFile(dir / "plain", "x");
    struct Case {
        std::filesystem::path path;
        std::uint16_t minutes, rate;
        const char* reason;
    };
    // The first path is a directory, and the second lies below a regular file, so neither can be
    // opened for writing. At 45,330 minutes the patient block would start at 4,295,055,872, which
    // is more than the header's 32-bit OffSet can hold.
    for (const Case& c : {Case{dir / "folder.bin", 1, 256, "cannot create"},
                          Case{dir / "plain" / "data.bin", 1, 256, "cannot create"},
                          Case{dir / "rate0.bin", 1, 0, "sampling rate is 0"},
                          Case{dir / "long.bin", 45'330, 256, "32-bit offsets"}}) {
        TDataBinFile file;
        EXPECT_EQ(file.Create(c.path, MakeTestData(c.minutes, c.rate, 1000), ""), 0) << c.path;
        EXPECT_NE(file.ErrorText().find(c.reason), std::string::npos) << file.ErrorText();
        // A failed Create leaves the object refusing samples instead of writing to no file.
        EXPECT_EQ(file.addSamplesBuffer(MakeChunk(0, 256, true)), 0);
    }
    // The size is refused before anything is created on disk.
    EXPECT_FALSE(std::filesystem::exists(dir / "long.bin"));
}

TEST(DataFileSamples, RecordsHoldConsecutiveSamplesTagsAndZeroTail) {
    TempDir dir;
    // 256 Hz, gain factor 1 would need a special recorder gain; check against
    // the file's own factor instead. 3 uV per count is not the recorder's own
    // calibration, so each sample is rounded to its nearest count.
    TDataBinFile file;
    ASSERT_EQ(file.Create(dir / "d.bin", MakeTestData(1, 256, 3000), ""), 1);
    const float factor = file.GainCorrection();
    ASSERT_EQ(file.addSamplesBuffer(MakeChunk(0, 512, false)), kBinFileOk);
    // The first chunk ends inside a record, as 512 = 6 × 83 + 14, so the seventh record must be
    // completed from this one.
    ASSERT_EQ(file.addSamplesBuffer(MakeChunk(512, 256, true)), kBinFileOk);
    EXPECT_EQ(file.DataRecordsCount(), 10u);  // 768 = 9 × 83 + 21
    ASSERT_EQ(file.Close(), 1);
    const std::string bytes = ReadFile(dir / "d.bin");
    for (std::size_t r = 0; r < 10; ++r) {
        const TRecordData rec = RecordAt(bytes, r);
        EXPECT_EQ(+rec.Signature, 0xAA55);
        EXPECT_EQ(+rec.Tag, r + 1);
        EXPECT_EQ(+rec.DeviceSerialNumber, 4321);
        EXPECT_EQ(+rec.CRC, 0);
        for (int s = 0; s < kRecordSamples; ++s) {
            // Index in the whole signal. The tenth record covers 747..829, so its slots from 768
            // on must be zero.
            const std::uint64_t n = r * kRecordSamples + s;
            for (int c = 0; c < kRecordChannels; ++c) {
                // The value passes through a signed integer first, because converting a negative
                // float straight to an unsigned type is undefined.
                const std::uint16_t want =
                    n < 768 ? static_cast<std::uint16_t>(static_cast<std::int32_t>(
                                  std::nearbyint(static_cast<float>(TestSample(n, c)) * factor)))
                            : 0;
                ASSERT_EQ(+rec.CH[s][c], want) << "record " << r << " sample " << s;
            }
        }
    }
    EXPECT_EQ(+RecordAt(bytes, 10).Signature, 0) << "slot after the last record stays empty";
}

TEST(DataFileSamples, MarkersLandOnTheirResampledRecord) {
    struct Case {
        std::uint16_t rate;
        std::vector<std::uint16_t> flags;
        std::vector<std::uint32_t> positions;
        // Pairs of zero-based record index and expected Flags value; a zero value checks that a
        // neighbouring record was not marked.
        std::vector<std::pair<std::size_t, std::uint16_t>> recordFlags;
    };
    const std::vector<Case> cases = {
        // 250 Hz position 250 becomes 256: the 4th record (samples 249..331).
        {250, {9}, {250}, {{3, 9}, {2, 0}, {4, 0}}},
        // Two markers inside one record: the later one stays.
        {256, {5, 6}, {90, 100}, {{1, 6}}},
        // Markers out of order are still placed by position.
        {256, {7, 8}, {200, 10}, {{0, 8}, {2, 7}}},
        // A position without a value is ignored, the others are kept.
        {256, {4}, {20, 30}, {{0, 4}}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        TDataBinFile file;
        ASSERT_EQ(file.Create(dir / "f.bin", MakeTestData(1, c.rate, 1000), ""), 1);
        // Marker positions are given at the source rate, before resampling, and two seconds are
        // enough to reach the records checked.
        ASSERT_EQ(file.addSamplesBuffer(MakeChunk(0, c.rate * 2, true, c.flags, c.positions)),
                  kBinFileOk);
        ASSERT_EQ(file.Close(), 1);
        const std::string bytes = ReadFile(dir / "f.bin");
        for (const auto& [record, value] : c.recordFlags) {
            EXPECT_EQ(+RecordAt(bytes, record).Flags, value) << c.rate << " record " << record;
        }
    }
}

TEST(DataFileSamples, ResampledRecordingMatchesOneShotResamplingOfTheWholeSignal) {
    // 1000 samples at 250 Hz become 1024 at 256 Hz: 12 full records and a
    // 13th with 28 samples and 55 zeros.
    TempDir dir;
    TDataBinFile file;
    ASSERT_EQ(file.Create(dir / "r.bin", MakeTestData(1, 250, 1000), ""), 1);
    ASSERT_EQ(file.addSamplesBuffer(MakeChunk(0, 1000, true)), kBinFileOk);
    EXPECT_EQ(file.DataRecordsCount(), 13u);
    const float factor = file.GainCorrection();
    ASSERT_EQ(file.Close(), 1);

    const std::string bytes = ReadFile(dir / "r.bin");
    for (int c = 0; c < kRecordChannels; ++c) {
        std::vector<std::int16_t> in(1000), out(1024);
        for (std::size_t i = 0; i < in.size(); ++i) {
            in[i] = TestSample(i, c);
        }
        // Receives the number of samples produced, which must be 1000 × 128 / 125 = 1024 for the
        // comparison below to cover the whole output.
        std::int64_t n = 0;
        resample_short_signal(in, out, 128, 125, n);
        ASSERT_EQ(n, 1024);
        for (std::size_t k = 0; k < 13 * 83; ++k) {
            // Gain is applied after resampling, the order the writer must follow too, since
            // truncating first would change the filter's input. The loop runs to 13 × 83 = 1079,
            // so the padding is checked as well.
            const std::uint16_t want = k < 1024 ? TDataBinFile::AdjustGain(out[k], factor) : 0;
            ASSERT_EQ(+RecordAt(bytes, k / 83).CH[k % 83][c], want) << "sample " << k;
        }
    }
}

TEST(DataFileSamples, ChunkingDoesNotChangeTheFile) {
    // Chunks must be whole seconds; the records and markers must not depend
    // on where the chunk borders fall.
    TempDir dir;
    for (std::uint16_t rate : {256, 250, 1000}) {
        // Seeding with the rate makes the chunk sizes repeatable, so a failure can be reproduced.
        std::mt19937 rng(rate);
        const std::uint32_t seconds = 20;
        std::vector<std::uint32_t> one = {seconds * rate};
        std::vector<std::uint32_t> random;
        for (std::uint32_t left = seconds; left > 0;) {
            // One to four seconds, capped by what is left, so the pieces add up to exactly the
            // same 20 seconds.
            const std::uint32_t s = std::min<std::uint32_t>(left, 1 + rng() % 4);
            random.push_back(s * rate);
            left -= s;
        }
        // Markers at the second sample of every chunk differ with the
        // chunking, so compare the samples only and check markers separately.
        std::string whole = WriteInChunks(dir, 1, rate, one);
        std::string pieces = WriteInChunks(dir, 1, rate, random);
        ASSERT_EQ(whole.size(), pieces.size());
        // Covers all 185 slots. Twenty seconds give 5,120 stored samples, or 62 records, so the
        // slots after those are compared as empty.
        for (std::size_t r = 0; r < 185; ++r) {
            TRecordData a = RecordAt(whole, r), b = RecordAt(pieces, r);
            ASSERT_EQ(std::memcmp(a.CH, b.CH, sizeof a.CH), 0) << rate << " Hz record " << r;
            ASSERT_EQ(+a.Tag, +b.Tag);
        }
        // Each chunk's marker sits at its second source sample.
        std::uint64_t first = 0;
        for (std::size_t i = 0; i < random.size(); ++i) {
            // Converts the marker's source index to the stored rate, rounding down. At 250 Hz with
            // first = 250, 251 × 256 / 250 gives 257, which falls in record 3.
            const std::uint64_t at = (first + 1) * 256 / rate;
            // A chunk yields at least 256 stored samples, more than a record's 83, so two markers
            // never share a record and overwrite each other.
            EXPECT_EQ(+RecordAt(pieces, at / 83).Flags, i + 1) << rate << " Hz chunk " << i;
            first += random[i];
        }
    }
}

TEST(DataFileSamples, WholeMinuteRecordingReportsTheTailThatDoesNotFit) {
    // One minute at 256 Hz: 15,360 samples fill 185 records and 5 samples,
    // and the layout has exactly 185 slots.
    TempDir dir;
    TDataBinFile file;
    ASSERT_EQ(file.Create(dir / "m.bin", MakeTestData(1, 256, 1000), ""), 1);
    ASSERT_EQ(file.addSamplesBuffer(MakeChunk(0, 15'360 - 256, false)), kBinFileOk);
    // A dropped tail has its own status, distinct from both success and the 0 of a failure: the
    // records that fit are kept and Close still succeeds.
    EXPECT_EQ(file.addSamplesBuffer(MakeChunk(15'360 - 256, 256, true)), kBinFileTailDropped);
    EXPECT_NE(file.WarningText().find("last 5 samples"), std::string::npos) << file.WarningText();
    EXPECT_EQ(file.DataRecordsCount(), 185u);
    ASSERT_EQ(file.Close(), 1);
    const std::string bytes = ReadFile(dir / "m.bin");
    EXPECT_EQ(+RecordAt(bytes, 184).Tag, 185u);
    EXPECT_EQ(bytes.size(), 96'256u);
    // The patient block starts directly after slot 185, at 512 + 185 × 512 = 95,232, so one record
    // too many would overwrite it.
    EXPECT_EQ(bytes[95'232 + 2], static_cast<char>(2023 & 0xFF)) << "patient block intact";
}

TEST(DataFileSamples, RefusalsAreReported) {
    TempDir dir;
    TDataBinFile file;
    ASSERT_EQ(file.Create(dir / "f.bin", MakeTestData(1, 250, 1000), ""), 1);
    SamplesBuffer shortChannel = MakeChunk(0, 250, false);
    // Makes one channel shorter than the others; the chunk must be refused before any record is
    // written.
    shortChannel.ch2.resize(10);
    EXPECT_EQ(file.addSamplesBuffer(shortChannel), 0);
    EXPECT_EQ(file.DataRecordsCount(), 0u);
    // The earlier refusal does not disable the file. These 50 seconds become 12,800 stored
    // samples, about 154 records.
    EXPECT_EQ(file.addSamplesBuffer(MakeChunk(0, 250 * 50, false)), kBinFileOk);
    // Past the capacity of 185 records: refused, and so is everything after.
    EXPECT_EQ(file.addSamplesBuffer(MakeChunk(250 * 50, 250 * 20, false)), 0);
    EXPECT_NE(file.ErrorText().find("does not fit"), std::string::npos) << file.ErrorText();
    // Twenty more seconds would bring the total to 17,920 samples, above the 15,360 of the layout.
    // The slots that remained are filled before the call fails.
    EXPECT_EQ(file.DataRecordsCount(), 185u);
    EXPECT_EQ(file.addSamplesBuffer(MakeChunk(250 * 70, 250, true)), 0);
}

TEST(DataFileSamples, TwoFilesInOneProcessKeepTheirOwnTags) {
    TempDir dir;
    TDataBinFile a, b;
    ASSERT_EQ(a.Create(dir / "a.bin", MakeTestData(1, 256, 1000), ""), 1);
    ASSERT_EQ(b.Create(dir / "b.bin", MakeTestData(1, 256, 1000), ""), 1);
    // The calls on the two files alternate, so a tag counter shared between objects would show up
    // as gaps in both.
    ASSERT_EQ(a.addSamplesBuffer(MakeChunk(0, 256, false)), kBinFileOk);
    ASSERT_EQ(b.addSamplesBuffer(MakeChunk(0, 256, true)), kBinFileOk);
    ASSERT_EQ(a.addSamplesBuffer(MakeChunk(256, 256, true)), kBinFileOk);
    ASSERT_EQ(a.Close(), 1);
    ASSERT_EQ(b.Close(), 1);
    const std::string bytesA = ReadFile(dir / "a.bin"), bytesB = ReadFile(dir / "b.bin");
    // 512 samples fill six records and 14 samples of a seventh; the 256 in the other file need
    // four.
    for (std::uint32_t r = 0; r < 7; ++r) {
        EXPECT_EQ(+RecordAt(bytesA, r).Tag, r + 1);
    }
    for (std::uint32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(+RecordAt(bytesB, r).Tag, r + 1);
    }
    // A second Create of one object starts again from tag 1.
    ASSERT_EQ(a.Create(dir / "c.bin", MakeTestData(1, 256, 1000), ""), 1);
    ASSERT_EQ(a.addSamplesBuffer(MakeChunk(0, 256, true)), kBinFileOk);
    ASSERT_EQ(a.Close(), 1);
    EXPECT_EQ(+RecordAt(ReadFile(dir / "c.bin"), 0).Tag, 1u);
}

using kit_test::ScopedFileSizeLimit;

TEST(DataFileWriteErrors, CreateFailsWhenTheFileCannotReachItsSize) {
    TempDir dir;
    TDataBinFile file;
    {
        // The limit is below the 96,256 bytes the layout needs, so sizing fails within Create. The
        // braces lift it before the error text is checked.
        ScopedFileSizeLimit limit(50'000);
        EXPECT_EQ(file.Create(dir / "big.bin", MakeTestData(1, 256, 1000), ""), 0);
    }
    EXPECT_NE(file.ErrorText().find("cannot size"), std::string::npos) << file.ErrorText();
}

TEST(DataFileWriteErrors, FailedRecordWritesAreReportedByTheChunkOrByClose) {
    // A chunk large enough to pass the stream buffer fails at once; the
    // records still buffered when the limit strikes fail at Close.
    struct Case {
        std::uint32_t samples;
        bool chunkFails;
    };
    // 15,104 samples make 181 full records, about 92 KB, while 2,560 make 30, about 15 KB. Both
    // exceed the 4,096-byte limit, but the smaller amount can still wait in the buffer, so its
    // chunk reports success.
    for (const Case& c : {Case{15'104, true}, Case{2'560, false}}) {
        TempDir dir;
        TDataBinFile file;
        ASSERT_EQ(file.Create(dir / "w.bin", MakeTestData(1, 256, 1000), ""), 1);
        // Set only after Create, which has to extend the file to its full size first.
        ScopedFileSizeLimit limit(4'096);
        const int r = file.addSamplesBuffer(MakeChunk(0, c.samples, false));
        if (c.chunkFails) {
            EXPECT_EQ(r, 0);
            EXPECT_NE(file.ErrorText().find("failed"), std::string::npos) << file.ErrorText();
            // Once a write has failed, later chunks are refused too, so no record can follow a
            // gap.
            EXPECT_EQ(file.addSamplesBuffer(MakeChunk(c.samples, 256, true)), 0);
        } else {
            EXPECT_EQ(r, kBinFileOk);
        }
        // Close must fail in both cases; for the smaller chunk it is the first call that can
        // report the loss.
        EXPECT_EQ(file.Close(), 0);
        EXPECT_NE(file.ErrorText().find("w.bin"), std::string::npos) << file.ErrorText();
    }
}

TEST(DataFileRead, OpenReadsBackWhatWasWritten) {
    TempDir dir;
    {
        // The writer is closed and destroyed before the file is opened again, so the values below
        // come from disk and not from its memory.
        TDataBinFile file;
        ASSERT_EQ(file.Create(dir / "f.bin", MakeTestData(1, 256, 1000), "E"), 1);
        ASSERT_EQ(file.addSamplesBuffer(MakeChunk(0, 256, true, {3}, {0})), kBinFileOk);
        ASSERT_EQ(file.Close(), 1);
    }
    TDataBinFile file;
    ASSERT_EQ(file.Open(dir / "f.bin"), 1);
    EXPECT_EQ(file.MaxDataRecordsCount(), 185u);
    EXPECT_EQ(+file.Header()->RecordTime, 1);
    EXPECT_EQ(+file.PatientData()->Study_ID, 77);
    const auto r = file.getDataRecord(0);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(+r->Tag, 1u);
    EXPECT_EQ(+r->Flags, 3);
    // Valid indexes are 0 to 184; one past the end yields an empty optional.
    EXPECT_FALSE(file.getDataRecord(185).has_value());

    // Works on a copy: the change reaches the file only through setPatientData.
    TPatientDataBin p = *file.PatientData();
    p.Height = 199;
    ASSERT_EQ(file.setPatientData(p), 1);
    ASSERT_EQ(file.Close(), 1);
    TPatientDataBin back;
    // Read from the raw bytes at the block's offset, so the check does not depend on the class
    // that wrote them.
    std::memcpy(&back, ReadFile(dir / "f.bin").data() + 95'232, sizeof back);
    EXPECT_EQ(+back.Height, 199);

    // Smaller than the 1,536 bytes of a header and a patient block together, so Open must refuse
    // it.
    kit_test::WriteFile(dir / "short.bin", std::string(1'000, '\0'));
    EXPECT_EQ(file.Open(dir / "short.bin"), 0);
    EXPECT_EQ(file.Open(dir / "missing.bin"), 0);
}

TEST(DataFileRead, PatientFileHoldsOneBlock) {
    TempDir dir;
    TPatientDataBin p{};
    p.ID = 42;
    TPatientBinFile file;
    ASSERT_EQ(file.Create(dir / "p.bin", &p), 1);
    ASSERT_EQ(file.Close(), 1);
    const std::string bytes = ReadFile(dir / "p.bin");
    ASSERT_EQ(bytes.size(), 1024u);
    // The ID begins at byte 8, low byte first, so a small value shows up whole in that byte.
    EXPECT_EQ(bytes[8], 42);
}

TEST(DataFileCreate, FromPatientBlockAndTestConfiguration) {
    TempDir dir;
    TPatientDataBin patient{};
    patient.ID = 99;
    const THolterTestCfgData cfg{128, 4, 12, 3, 2, 7, 0x1234, 55};
    struct Case {
        const THolterTestCfgData* cfg;
        std::uint16_t rate, minutes, serial;
        std::uint32_t offset;
    };
    // 2 minutes at 128 Hz: floor(15,360 / 83) = 185 records, as 1 minute at 256 Hz.
    for (const Case& c : {Case{&cfg, 128, 2, 55, 95'232}, Case{nullptr, 256, 1440, 0, 136'441'344}}) {
        TDataBinFile file;
        ASSERT_EQ(file.Create(dir / "cfg.bin", patient, c.cfg), 1) << file.ErrorText();
        ASSERT_EQ(file.addSamplesBuffer(MakeChunk(0, c.rate, true)), kBinFileOk);
        ASSERT_EQ(file.Close(), 1);
        // The default layout is 136 MB: read only the parts that matter.
        std::ifstream in(dir / "cfg.bin", std::ios::binary);
        // Room for the header and four records, enough for the last one written: 256 / 83 = 3.
        std::string bytes(512 * 5, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::string tail(1024, '\0');
        in.seekg(c.offset);
        in.read(tail.data(), 1024);
        // Confirms that the whole block was read, as a short read would leave zeros in tail.
        ASSERT_EQ(in.gcount(), 1024);
        EXPECT_EQ(std::filesystem::file_size(dir / "cfg.bin"), c.offset + 1024u);
        const TDataBinHeader h = HeaderOf(bytes);
        EXPECT_EQ(+h.SamplingFreq, c.rate);
        EXPECT_EQ(+h.RecordTime, c.minutes);
        EXPECT_EQ(+h.DeviceSerialNumber, c.serial);
        EXPECT_EQ(+h.OffSet, c.offset);
        EXPECT_EQ(+h.CRC, Crc16MakeBitwise2(0, 0x1021, reinterpret_cast<const std::uint8_t*>(bytes.data()), 510));
        EXPECT_EQ(tail[8], 99);
        // Samples are stored as they come: one second, no resampling, factor 1.
        EXPECT_EQ(+RecordAt(bytes, 1).CH[0][2], static_cast<std::uint16_t>(TestSample(83, 2)));
        // The second of samples ends in this partly filled record: at 128 Hz it is record 1 with
        // tag 2, at 256 Hz record 3 with tag 4.
        EXPECT_EQ(+RecordAt(bytes, c.rate / 83).Tag, c.rate / 83 + 1u);
        EXPECT_EQ(+h.Zone, c.cfg ? 0x1234 : 0x5AA5);
    }
}
