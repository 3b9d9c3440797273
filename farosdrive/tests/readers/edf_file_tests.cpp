/*
 * Exercises the EDF reader end to end: most tests describe a recording with EdfBuilder, write it
 * into the fixture's temporary directory, open it with EdfFile and compare the parsed header, the
 * layout numbers and the samples with what was described. One golden file that does not come from
 * the builder anchors both sides, so a layout mistake shared by reader and builder would still
 * show. Opening a file already parses and checks its header, which is why the refusal tests only
 * construct an EdfFile, while sample tests go on to ReadRecords and EdfRecordChunk or to raw
 * GetData reads. Table-driven tests start each case from a fresh small builder, apply one change
 * and label failures with SCOPED_TRACE.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <memory>
#include <functional>
#include <optional>
#include <sstream>

#include "EdfBuilder.h"
#include "Readers/EdfFile.h"
#include "ProgramLogTest.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using kit_test::EdfBuilder;
using kit_test::EdfSignalSpec;
using kit_test::TempDir;
using ravlune::readers::EdfFile;
using ravlune::readers::EdfFileError;
using ravlune::readers::EdfRecordChunk;
using testing::HasSubstr;

namespace {

// Captures what the readers log under the program's logger name.
class EdfFileTest : public kit_test::ProgramLogTest {
protected:
    // Repeated calls with the default name overwrite the same rec.edf, so the loops below keep
    // each reader local to one iteration and write the next file only after it is gone. Tests that
    // need the path again rebuild it as dir_ / "rec.edf", so changing the default name breaks
    // them.
    fs::path Write(const EdfBuilder& builder, const std::string& name = "rec.edf") {
        const fs::path file = dir_ / name;
        builder.Write(file);
        return file;
    }

    // GoogleTest builds a new fixture for each test, so files written by one test are not seen by
    // another. The directory outlives readers declared in a test body.
    TempDir dir_;
};

// Sets only the label and the sample count; the other header fields keep the defaults of
// EdfSignalSpec, so a case that depends on a limit or a text must set it itself.
EdfSignalSpec Signal(const std::string& label, std::int32_t samples) {
    EdfSignalSpec spec;
    spec.label = label;
    spec.samples_per_record = samples;
    return spec;
}

// A file laid out by an independent Python script (data/make_golden_edf.py)
// pins both the reader and the test builder to the real byte layout.
TEST_F(EdfFileTest, GoldenFileFromIndependentWriter) {
    const fs::path data = KIT_READERS_DATA_DIR;
    // Layout numbers, labels and samples come from the JSON next to the EDF file, so they are not
    // derived from the code under test.
    const auto expected =
        nlohmann::json::parse(kit_test::ReadFile(data / "golden.json"));
    EdfFile edf((data / "golden.edf").string());
    const auto d = edf.GetEdfData();
    const auto& h = d.header_record;
    EXPECT_EQ(h.version, "0       ");
    EXPECT_EQ(h.patient.code, "MCH-0234567");
    EXPECT_EQ(h.patient.sex, "F");
    EXPECT_EQ(h.patient.date_of_birth, "02-MAY-1951");
    EXPECT_EQ(h.patient.name, "Haagse_Harry");
    // The patient text ends in a fifth word, "extra", which the reader drops: the list stays
    // empty.
    EXPECT_TRUE(h.patient.extra_infos.empty());
    EXPECT_EQ(h.recording_id.static_text, "Startdate");
    EXPECT_EQ(h.recording_id.start_date, "02-MAR-2002");
    EXPECT_EQ(h.recording_id.investigation_code, "EMG561");
    EXPECT_EQ(h.recording_id.responsible_code, "BK/JOP");
    // The recording text goes on with "MNC R Median Nerve." after this word; the fifth subfield
    // ends at the blank and the rest is left out.
    EXPECT_EQ(h.recording_id.equipment_code, "Sony.");
    EXPECT_EQ(h.start_date, "02.03.02");
    EXPECT_EQ(h.start_time, "14.10.59");
    EXPECT_EQ(h.number_of_bytes_in_header, 1024);
    // Reserved, transducer and prefiltering texts come back with their padding, unlike labels.
    // "EDF+C" plus 39 blanks fills the 44 bytes of this field; further down, 16 + 64 and 9 + 71
    // characters fill 80 each, and 2 + 30 fill 32.
    EXPECT_EQ(h.reserved, "EDF+C" + std::string(39, ' '));
    EXPECT_EQ(h.number_of_data_records, 3);
    EXPECT_EQ(h.duration_of_data_record.Seconds(), 2.0);
    // 3 records of 2 s each.
    EXPECT_EQ(h.GetDuration(), 6.0);
    EXPECT_EQ(h.number_of_signals, 3);
    EXPECT_EQ(edf.GetHeaderSize(), expected["header_size"].get<std::uint64_t>());
    EXPECT_EQ(edf.GetRecordSize(), expected["record_size"].get<std::uint32_t>());

    // Fatal on a mismatch, because the lines below index into the vector.
    ASSERT_EQ(d.signal_records.size(), 3U);
    const auto& ecg2 = d.signal_records[1];
    EXPECT_EQ(ecg2.transducer, "AgAgCl electrode" + std::string(64, ' '));
    EXPECT_EQ(ecg2.physical_dimension, "uV      ");
    EXPECT_EQ(ecg2.physical_min, "-3276.8 ");
    EXPECT_EQ(ecg2.physical_max, "3276.7  ");
    EXPECT_EQ(ecg2.digital_min, -2048);
    EXPECT_EQ(ecg2.digital_max, 2047);
    EXPECT_EQ(ecg2.prefiltering, "HP:0.05Hz" + std::string(71, ' '));
    EXPECT_EQ(ecg2.number_of_samples_by_record, 3);
    EXPECT_EQ(ecg2.reserved, "r2" + std::string(30, ' '));

    EdfRecordChunk chunk;
    // One chunk takes the whole recording, so the samples of a signal come out joined across its
    // records: 5, 3 and 1 per record give 15, 9 and 3 values.
    edf.ReadRecords(0, 3, &chunk);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(d.signal_records[k].label, expected["labels"][k].get<std::string>());
        EXPECT_EQ(edf.GetSignalOffset(k), expected["signal_offsets"][k].get<std::uint32_t>());
        const auto want = expected["samples"][k].get<std::vector<std::int16_t>>();
        // The buffer takes its size from the chunk and the copy count is compared with the JSON,
        // so a wrong sample count fails here as well as a wrong value.
        std::vector<std::int16_t> got(chunk.GetSignalSampleCount(k));
        EXPECT_EQ(chunk.CopySignalSamples(k, got), want.size());
        EXPECT_EQ(got, want) << "signal " << k;
    }

    // The builder writes the same bytes from the same description.
    EdfBuilder builder;
    builder.Patient("MCH-0234567 F 02-MAY-1951 Haagse_Harry extra")
        .Recording("Startdate 02-MAR-2002 EMG561 BK/JOP Sony. MNC R Median Nerve.")
        .StartDate("02.03.02")
        .StartTime("14.10.59")
        .Reserved("EDF+C")
        .Records(3)
        .DurationText("2");
    const auto specs = std::vector<std::array<std::string, 10>>{
        {"ECG_1", "AgAgCl electrode", "uV", "-3276.8", "3276.7", "-32768", "32767", "HP:0.05Hz", "5", ""},
        {"ECG 2", "AgAgCl electrode", "uV", "-3276.8", "3276.7", "-2048", "2047", "HP:0.05Hz", "3", "r2"},
        {"Marker", "", "", "0", "1", "0", "1", "", "1", ""}};
    for (const auto& s : specs) {
        // Positional initialisation: the order must follow the members of EdfSignalSpec, not the
        // columns of the row. The sample count stands ninth in the row (s[8]) but second in the
        // spec.
        EdfSignalSpec spec{s[0], std::stoi(s[8]), s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[9], ""};
        builder.AddSignal(spec);
    }
    const auto samples = expected["samples"];
    // The JSON holds each signal as one flat list, so record and sample are folded into one index:
    // sample 3 of record 2 of ECG_1 is at 2 * 5 + 3 = 13. The lambda captures specs and samples by
    // reference, so both must live until Build() has run.
    builder.Samples([&](std::size_t k, std::int64_t r, std::int32_t i) {
        const auto per_record = std::stoi(specs[k][8]);
        return samples[k][static_cast<std::size_t>(r * per_record + i)].get<std::int16_t>();
    });
    EXPECT_EQ(builder.Build(), kit_test::ReadFile(data / "golden.edf"));
}

// EDF stores signal headers by column: all labels first, then all transducers, and so on. Four
// signals with different values in the checked fields reveal a reader that steps by the wrong
// width or treats the header as one block per signal.
TEST_F(EdfFileTest, SignalFieldsAreFoundAtTheirColumnOffsets) {
    EdfBuilder b;
    for (int k = 0; k < 4; ++k) {
        auto spec = Signal("S" + std::to_string(k), 10 + k);
        spec.digital_min = std::to_string(-100 - k);
        spec.digital_max = std::to_string(100 + k);
        // Gives "-0.5" to "-3.5", four characters each, which is why the check below expects four
        // blanks to fill the 8-byte field.
        spec.physical_min = "-" + std::to_string(k) + ".5";
        b.AddSignal(spec);
    }
    const std::string bytes = b.Records(1).Build();
    // Label of signal 2 at 256 + 16 * 2, its samples per record at 256 + 216 * 4 + 8 * 2.
    EXPECT_EQ(bytes.substr(288, 2), "S2");
    // 216 is the width of the columns before this one for one signal: 16 + 80 + 5 * 8 + 80. With
    // four signals the column starts at 256 + 864 = 1120, and signal 2 is 16 bytes further. Its
    // value is 10 + 2.
    EXPECT_EQ(bytes.substr(1136, 2), "12");
    EdfFile edf(Write(b).string());
    // 256 bytes for the main header and 256 for each of the four signals.
    EXPECT_EQ(edf.GetHeaderSize(), 1280U);
    const auto signals = edf.GetEdfData().signal_records;
    ASSERT_EQ(signals.size(), 4U);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(signals[k].label, "S" + std::to_string(k));
        EXPECT_EQ(signals[k].number_of_samples_by_record, 10 + k);
        EXPECT_EQ(signals[k].digital_min, -100 - k);
        EXPECT_EQ(signals[k].digital_max, 100 + k);
        EXPECT_EQ(signals[k].physical_min, "-" + std::to_string(k) + ".5    ");
    }
    // Samples take two bytes, so signal 3 starts after the 33 samples of the signals before it, at
    // byte 66, and the record ends at byte 92.
    EXPECT_EQ(edf.GetSignalOffset(3), 2U * (10 + 11 + 12));
    EXPECT_EQ(edf.GetRecordSize(), 2U * (10 + 11 + 12 + 13));
}

TEST_F(EdfFileTest, IdentificationsAreSplitWithinTheirOwnFields) {
    struct Case {
        std::string patient;
        std::array<std::string, 4> patient_fields;
        std::string recording;
        std::array<std::string, 5> recording_fields;
    };
    // In the last case the patient text is 40 + 1 + 39 = 80 characters, so no blank separates it
    // from the recording field. A splitter that stopped only at white space would run on and
    // return the b's with "S" attached. The same case has seven recording subfields, of which the
    // first five are kept.
    const std::vector<Case> cases = {
        {"X F 01-JAN-1980 X", {"X", "F", "01-JAN-1980", "X"},
         "Startdate 10-MAR-2021 X X SER=1234_ABC", {"Startdate", "10-MAR-2021", "X", "X", "SER=1234_ABC"}},
        // A fifth patient subfield is left out and does not shift the recording.
        {"P1 M 02-FEB-1970 Jo_Do more", {"P1", "M", "02-FEB-1970", "Jo_Do"},
         "Startdate 10-MAR-2021 X", {"Startdate", "10-MAR-2021", "X", "", ""}},
        // Fewer subfields leave the rest empty; any white space separates.
        {"  code\tF", {"code", "F", "", ""}, "", {"", "", "", "", ""}},
        // A patient field filled to its last byte stays inside its 80 bytes.
        {std::string(40, 'a') + " " + std::string(39, 'b'), {std::string(40, 'a'), std::string(39, 'b'), "", ""},
         "S D I R E F G", {"S", "D", "I", "R", "E"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patient + " | " + c.recording);
        EdfBuilder b;
        b.Patient(c.patient).Recording(c.recording).AddSignal(Signal("ECG_1", 2)).Records(1);
        EdfFile edf(Write(b).string());
        const auto h = edf.GetEdfData().header_record;
        // Comparing whole arrays shows all subfields in one failure message, which makes a shift
        // by one easy to spot. The outer parentheses are needed because the preprocessor would
        // split the macro arguments at the commas inside the braces.
        EXPECT_EQ((std::array<std::string, 4>{h.patient.code, h.patient.sex,
                                              h.patient.date_of_birth, h.patient.name}),
                  c.patient_fields);
        EXPECT_EQ((std::array<std::string, 5>{h.recording_id.static_text, h.recording_id.start_date,
                                              h.recording_id.investigation_code,
                                              h.recording_id.responsible_code,
                                              h.recording_id.equipment_code}),
                  c.recording_fields);
    }
}

// Valid headers as the format allows them to be written.
TEST_F(EdfFileTest, NumbersAndLabelsOfValidHeaders) {
    struct Case {
        std::string name;
        std::function<void(EdfBuilder&)> change;
        std::function<void(const EdfFile&)> check;
    };
    // All cases change the same base file: ECG_1 with 4 samples, Marker with 1, and 2 records.
    // That explains the totals: the record size at the limit is (32766 + 1) * 2 = 65534, and the
    // header size is 256 + 2 * 256 = 768 even when the header-bytes field claims 99999.
    const std::vector<Case> cases = {
        {"duration 1 with blanks", [](EdfBuilder& b) { b.DurationText("1"); },
         [](const EdfFile& e) {
             // The duration is held as an integer and a count of decimals, so {1, 0} is 1 and no
             // rounding enters through a double.
             EXPECT_EQ(e.GetEdfData().header_record.duration_of_data_record,
                       (ravlune::structs::RecordDuration{1, 0}));
         }},
        {"duration 2.5 is kept exactly", [](EdfBuilder& b) { b.DurationText("2.5"); },
         [](const EdfFile& e) {
             // 25 with one decimal is 2.5 s; the two records then last 5.0 s.
             EXPECT_EQ(e.GetEdfData().header_record.duration_of_data_record,
                       (ravlune::structs::RecordDuration{25, 1}));
             EXPECT_EQ(e.GetEdfData().header_record.GetDuration(), 5.0);
         }},
        {"duration shorter than a second", [](EdfBuilder& b) { b.DurationText("0.004"); },
         [](const EdfFile& e) {
             // 0.004 s becomes 4 with three decimals; the leading zeros are carried by the decimal
             // count.
             EXPECT_EQ(e.GetEdfData().header_record.duration_of_data_record,
                       (ravlune::structs::RecordDuration{4, 3}));
         }},
        {"duration with leading blanks and sign", [](EdfBuilder& b) { b.DurationText("  +3"); },
         [](const EdfFile& e) { EXPECT_EQ(e.GetEdfData().header_record.GetDuration(), 6.0); }},
        {"zero data records", [](EdfBuilder& b) { b.Records(0); },
         [](const EdfFile& e) { EXPECT_EQ(e.GetEdfData().header_record.number_of_data_records, 0); }},
        {"label with inner and trailing blanks",
         [](EdfBuilder& b) { b.Signal(0).label = "ECG 1\t x"; },
         [](const EdfFile& e) { EXPECT_EQ(e.GetEdfData().signal_records[0].label, "ECG1x"); }},
        {"label of 16 characters", [](EdfBuilder& b) { b.Signal(0).label = "ABCDEFGHIJKLMNOP"; },
         [](const EdfFile& e) { EXPECT_EQ(e.GetEdfData().signal_records[0].label, "ABCDEFGHIJKLMNOP"); }},
        {"digital limits with blanks and decimals",
         [](EdfBuilder& b) {
             // A leading blank is skipped, and a fraction is cut off rather than rounded: 2047.9
             // is read as 2047.
             b.Signal(0).digital_min = " -2048";
             b.Signal(0).digital_max = "2047.9";
         },
         [](const EdfFile& e) {
             EXPECT_EQ(e.GetEdfData().signal_records[0].digital_min, -2048);
             EXPECT_EQ(e.GetEdfData().signal_records[0].digital_max, 2047);
         }},
        {"inverted physical range kept as text",
         [](EdfBuilder& b) {
             // The physical limits are not parsed on opening, so a minimum above the maximum is
             // accepted and both texts return padded to 8 characters. Code that scales samples has
             // to cope with such a range.
             b.Signal(0).physical_min = "100.25";
             b.Signal(0).physical_max = "-100.25";
         },
         [](const EdfFile& e) {
             EXPECT_EQ(e.GetEdfData().signal_records[0].physical_min, "100.25  ");
             EXPECT_EQ(e.GetEdfData().signal_records[0].physical_max, "-100.25 ");
         }},
        {"largest record the converter can hold",
         [](EdfBuilder& b) { b.Signal(0).samples_per_record = 32766; },
         [](const EdfFile& e) { EXPECT_EQ(e.GetRecordSize(), 65534U); }},
        {"header-bytes field larger than the signals need",
         [](EdfBuilder& b) { b.HeaderBytesText("99999"); },
         [](const EdfFile& e) { EXPECT_EQ(e.GetHeaderSize(), 768U); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EdfBuilder b;
        b.AddSignal(Signal("ECG_1", 4)).AddSignal(Signal("Marker", 1)).Records(2);
        // The change runs after both signals are added because several cases edit b.Signal(0) in
        // place.
        c.change(b);
        // Held by pointer so the construction can sit inside ASSERT_NO_THROW while the reader
        // stays alive for the check after it.
        std::unique_ptr<EdfFile> edf;
        ASSERT_NO_THROW(edf = std::make_unique<EdfFile>(Write(b).string()));
        c.check(*edf);
    }
}

// A signal's rate is its samples per record over the decimal duration, and
// it is whole when the field, to its 8 characters, says so.
TEST_F(EdfFileTest, RecordDurationsGiveWholeRatesToTheFieldsPrecision) {
    struct Case {
        const char* duration;
        std::int32_t samples;
        std::optional<std::int64_t> rate;
    };
    // Worked examples: 256 / 1.024 is exactly 250. 1 / 0.333333 is 3.000003, which counts as 3
    // because the field has no room for more decimals, while 1 / 0.33 is about 3.03 in a field
    // that could have said more. 125 / 2 = 62.5 and 100 / 0.3 = 333.3 are not whole at all.
    const Case cases[] = {
        {"1", 250, 250},       {"1.024", 256, 250},   {"1.5", 375, 250},   {"2.5", 640, 256},
        {"0.5", 125, 250},     {"0.004", 1, 250},     {"1.000000", 256, 256},
        {"0.333333", 1, 3},    {"0.33", 1, std::nullopt},  // 1/3 s cut to 2 of its 6 decimals
        {"2", 125, std::nullopt},  {"0.3", 100, std::nullopt},  {"1", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        EdfBuilder b;
        b.AddSignal(Signal("ECG_1", c.samples)).Records(1).DurationText(c.duration);
        const EdfFile edf(Write(b).string());
        // Valid for the whole iteration whether GetEdfData returns a reference or a value: binding
        // a reference to a member of a temporary keeps the temporary alive.
        const auto& duration = edf.GetEdfData().header_record.duration_of_data_record;
        EXPECT_EQ(duration.WholeRate(c.samples), c.rate);
    }
}

// Selects the exception a case expects. Broadly, a number that was read but is unacceptable gives
// EdfFileError, and text that is no number gives std::invalid_argument. The record duration is the
// exception: "1,024" and a blank field are reported as EdfFileError too.
enum class Refusal { kFileError, kInvalidArgument };

// Every header the reader refuses, with the field its error names.
TEST_F(EdfFileTest, RefusedHeadersNameTheField) {
    struct Case {
        std::string name;
        std::function<void(EdfBuilder&)> change;
        Refusal kind;
        std::string field;  // EdfFileError::field(), or a text of the message
    };
    // The base file has a 768-byte header and two records of (4 + 1) * 2 = 10 bytes, 788 bytes in
    // all. Announcing 3 records would need 798, and cutting 600 leaves 188, less than the 256-byte
    // main header. For 9999 signals the header-bytes field is raised to 10000 * 256 = 2560000 so
    // that the two fields agree and only the file size can refuse it. 32767 + 1 samples make 65536
    // bytes, one sample beyond the largest record accepted above.
    const std::vector<Case> cases = {
        {"unfinished recording", [](EdfBuilder& b) { b.RecordsText("-1"); }, Refusal::kFileError,
         "number_of_data_records"},
        {"negative record count", [](EdfBuilder& b) { b.RecordsText("-5"); }, Refusal::kFileError,
         "number_of_data_records"},
        {"more records announced than written", [](EdfBuilder& b) { b.RecordsText("3"); },
         Refusal::kFileError, "number_of_data_records"},
        {"last record cut short", [](EdfBuilder& b) { b.TruncateBy(1); }, Refusal::kFileError,
         "number_of_data_records"},
        {"fewer records announced than written", [](EdfBuilder& b) { b.RecordsText("1"); },
         Refusal::kFileError, "number_of_data_records"},
        {"no records announced, two written", [](EdfBuilder& b) { b.RecordsText("0"); },
         Refusal::kFileError, "number_of_data_records"},
        {"bytes after the last record", [](EdfBuilder& b) { b.Trailer("tail"); },
         Refusal::kFileError, "number_of_data_records"},
        {"huge record count", [](EdfBuilder& b) { b.RecordsText("99999999"); },
         Refusal::kFileError, "number_of_data_records"},
        {"record duration 0", [](EdfBuilder& b) { b.DurationText("0.000"); }, Refusal::kFileError,
         "duration_of_data_record"},
        {"record duration not a number", [](EdfBuilder& b) { b.DurationText("1,024"); },
         Refusal::kFileError, "duration_of_data_record"},
        {"blank record duration", [](EdfBuilder& b) { b.DurationText(""); }, Refusal::kFileError,
         "duration_of_data_record"},
        {"negative record duration", [](EdfBuilder& b) { b.DurationText("-2"); },
         Refusal::kFileError, "duration_of_data_record"},
        {"zero signals", [](EdfBuilder& b) { b.SignalCountText("0"); }, Refusal::kFileError,
         "number_of_signals"},
        {"negative signal count", [](EdfBuilder& b) { b.SignalCountText("-3"); },
         Refusal::kFileError, "number_of_signals"},
        {"more signals than the header bytes hold", [](EdfBuilder& b) { b.SignalCountText("3"); },
         Refusal::kFileError, "number_of_signals"},
        {"header bytes below the signals' need", [](EdfBuilder& b) { b.HeaderBytesText("512"); },
         Refusal::kFileError, "number_of_signals"},
        {"more signals than the file holds",
         [](EdfBuilder& b) { b.SignalCountText("9999").HeaderBytesText("2560000"); },
         Refusal::kFileError, "number_of_signals"},
        {"equal digital limits",
         [](EdfBuilder& b) {
             // Each limit fits 16 bits by itself, so only the comparison of the two can refuse the
             // header, and the error names the maximum.
             b.Signal(1).digital_min = "0";
             b.Signal(1).digital_max = "0";
         },
         Refusal::kFileError, "digital_max"},
        {"digital minimum below 16 bits", [](EdfBuilder& b) { b.Signal(0).digital_min = "-32769"; },
         Refusal::kFileError, "digital_min"},
        {"digital maximum above 16 bits", [](EdfBuilder& b) { b.Signal(0).digital_max = "99999999"; },
         Refusal::kFileError, "digital_max"},
        {"zero samples per record", [](EdfBuilder& b) { b.Signal(1).samples_per_record = 0; },
         Refusal::kFileError, "number_of_samples_by_record"},
        {"negative samples per record",
         [](EdfBuilder& b) { b.Signal(0).samples_text = "-250"; }, Refusal::kFileError,
         "number_of_samples_by_record"},
        {"record larger than 65535 bytes",
         [](EdfBuilder& b) { b.Signal(0).samples_per_record = 32767; },
         Refusal::kFileError, "number_of_samples_by_record"},
        {"sample count that would overflow a record",
         [](EdfBuilder& b) { b.Signal(0).samples_text = "99999999"; }, Refusal::kFileError,
         "number_of_samples_by_record"},
        {"record count without a number", [](EdfBuilder& b) { b.RecordsText("many"); },
         Refusal::kInvalidArgument, "number_of_data_records"},
        {"blank header-bytes field", [](EdfBuilder& b) { b.HeaderBytesText(" "); },
         Refusal::kInvalidArgument, "number_of_bytes_in_header"},
        {"blank signal count", [](EdfBuilder& b) { b.SignalCountText(" "); },
         Refusal::kInvalidArgument, "number_of_signals"},
        {"digital minimum without a number", [](EdfBuilder& b) { b.Signal(1).digital_min = "min"; },
         Refusal::kInvalidArgument, "digital_min of signal 1"},
        {"samples per record without a number", [](EdfBuilder& b) { b.Signal(0).samples_text = "x1"; },
         Refusal::kInvalidArgument, "number_of_samples_by_record of signal 0"},
        {"file shorter than the main header", [](EdfBuilder& b) { b.TruncateBy(600); },
         Refusal::kFileError, "file"},
        {"empty file", [](EdfBuilder& b) { b.TruncateBy(100000); }, Refusal::kFileError, "file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EdfBuilder b;
        b.AddSignal(Signal("ECG_1", 4)).AddSignal(Signal("Marker", 1)).Records(2);
        c.change(b);
        // Written outside the try blocks, so a failure while building the file is not taken for a
        // refusal by the reader.
        const fs::path file = Write(b);
        if (c.kind == Refusal::kFileError) {
            try {
                EdfFile edf(file.string());
                // Records the failure and lets the loop go on, so one wrongly accepted header does
                // not hide the cases after it.
                ADD_FAILURE() << "accepted";
            } catch (const EdfFileError& e) {
                EXPECT_EQ(e.field(), c.field);
                // For "file" errors the message must contain the path, as no header field is to
                // blame; otherwise it must contain the field name.
                EXPECT_THAT(e.what(), HasSubstr(c.field == "file" ? file.string() : c.field));
            }
        } else {
            try {
                EdfFile edf(file.string());
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& e) {
                // std::invalid_argument has no field(), so the message is the only place to look.
                // For signal fields it must also give the index, as in "digital_min of signal 1".
                EXPECT_THAT(e.what(), HasSubstr(c.field));
            }
        }
    }
}

TEST_F(EdfFileTest, PathsThatAreNoReadableFileAreRefused) {
    // A regular file used as a parent directory below: "plain/a.edf" cannot be resolved at all, a
    // different failure from a name that is merely absent or a path that is a folder.
    kit_test::WriteFile(dir_ / "plain", "x");
    fs::create_directories(dir_ / "folder.edf");
    for (const fs::path& path : {dir_ / "missing.edf", dir_ / "folder.edf", dir_ / "plain" / "a.edf"}) {
        SCOPED_TRACE(path.string());
        try {
            EdfFile edf(path.string());
            ADD_FAILURE() << "accepted";
        } catch (const EdfFileError& e) {
            EXPECT_EQ(e.field(), "file");
            EXPECT_THAT(e.what(), HasSubstr(path.string()));
        }
    }
}

// Samples come back exactly, per signal, whatever the chunk boundaries.
TEST_F(EdfFileTest, ChunksGiveBackEverySampleOfEverySignal) {
    auto b = EdfBuilder::FarosLike(10, 250);
    b.AddSignal(Signal("Accelerometer_X", 25)).AddSignal(Signal("Accelerometer_Y", 25));
    EdfFile edf(Write(b).string());
    const auto signals = edf.GetEdfData().signal_records;
    ASSERT_EQ(signals.size(), 6U);
    // With 10 records these sizes cover single records, a short last chunk (3, 3, 3, 1 and 4, 4,
    // 2) and the whole recording at once.
    for (const std::uint32_t chunk_size : {1U, 3U, 4U, 10U}) {
        SCOPED_TRACE(chunk_size);
        // Reused for all reads of one size, so a shorter last chunk also shows whether samples of
        // the previous one are left behind.
        EdfRecordChunk chunk;
        for (std::uint64_t first = 0; first < 10; first += chunk_size) {
            const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk_size, 10 - first));
            edf.ReadRecords(first, count, &chunk);
            EXPECT_EQ(chunk.GetFirstRecord(), first);
            EXPECT_EQ(chunk.GetRecordCount(), count);
            EXPECT_EQ(chunk.GetBytes().size(), count * edf.GetRecordSize());
            for (std::size_t k = 0; k < signals.size(); ++k) {
                const auto spr = signals[k].number_of_samples_by_record;
                std::vector<std::int16_t> got(chunk.GetSignalSampleCount(k));
                ASSERT_EQ(got.size(), static_cast<std::size_t>(spr) * count);
                chunk.CopySignalSamples(k, got);
                std::vector<std::int16_t> want;
                // Builds the expected order: records ascending, samples ascending within each. For
                // size 4 and first 8, count is 2, and Accelerometer_X must give 50 values from
                // records 8 and 9.
                for (std::uint32_t r = 0; r < count; ++r) {
                    for (std::int32_t i = 0; i < spr; ++i) {
                        want.push_back(b.SampleAt(k, static_cast<std::int64_t>(first + r), i));
                    }
                }
                ASSERT_EQ(got, want) << signals[k].label;
            }
        }
    }
}

TEST_F(EdfFileTest, RawReadsMatchTheChunkAndSurviveAShortRead) {
    auto b = EdfBuilder::FarosLike(4, 8);
    b.Samples([](std::size_t k, std::int64_t r, std::int32_t i) {
        // Negative values set the sign bit and use both bytes. Sample 0 of signal 1 in record 2 is
        // -20000 + 7 + 200 = -19793, bytes AF B2 on disk, so swapped bytes or a lost sign would
        // show.
        return static_cast<std::int16_t>(-20000 + static_cast<int>(k) * 7 + r * 100 + i);
    });
    EdfFile edf(Write(b).string());
    EdfRecordChunk chunk;
    edf.ReadRecords(0, 4, &chunk);
    // One signal of one record read on its own, as a seek-and-read per signal does.
    std::array<char, 16> raw{};
    // Header, then two whole records, then the signal's offset within a record; 16 bytes are the 8
    // samples of that signal.
    ASSERT_TRUE(edf.GetData(raw.data(), edf.GetHeaderSize() + 2 * edf.GetRecordSize() + edf.GetSignalOffset(1), 16));
    std::array<std::int16_t, 32> ecg2{};
    chunk.CopySignalSamples(1, ecg2);
    for (int i = 0; i < 8; ++i) {
        // char may be signed, so the byte goes through uint8_t first; otherwise AF would be
        // sign-extended and the OR below would overwrite the high byte with ones. In ecg2, record
        // 2 starts at 2 * 8 = 16.
        const auto lo = static_cast<std::uint8_t>(raw[2 * i]);
        const auto hi = static_cast<std::uint8_t>(raw[2 * i + 1]);
        EXPECT_EQ(static_cast<std::int16_t>(lo | (hi << 8)), ecg2[16 + i]);
        EXPECT_EQ(ecg2[16 + i], b.SampleAt(1, 2, i));
    }
    // A read past the end says so, leaves the rest of the buffer alone and
    // does not spoil the next read.
    std::array<char, 8> tail;
    tail.fill('#');
    const std::uint64_t size = fs::file_size(dir_ / "rec.edf");
    // Only two bytes remain at this offset, so the six after them must still hold the fill
    // character.
    EXPECT_FALSE(edf.GetData(tail.data(), size - 2, 8));
    EXPECT_EQ(std::string(tail.data() + 2, 6), "######");
    EXPECT_FALSE(edf.GetData(tail.data(), size + 100, 8));
    std::array<char, 16> again{};
    // Repeats the first read after two failed ones; an error state kept from them would make it
    // fail.
    EXPECT_TRUE(edf.GetData(again.data(), edf.GetHeaderSize() + 2 * edf.GetRecordSize() + edf.GetSignalOffset(1), 16));
    EXPECT_EQ(again, raw);
    // A read of zero bytes succeeds and needs no buffer.
    EXPECT_TRUE(edf.GetData(nullptr, 0, 0));
}

TEST_F(EdfFileTest, ChunkRequestsOutsideTheRecordingAreRefused) {
    auto b = EdfBuilder::FarosLike(5, 4);
    const fs::path file = Write(b);
    EdfFile edf(file.string());
    EdfRecordChunk chunk;
    // The file has 5 records, numbered 0 to 4, so a range ending at 6 is refused as a whole
    // instead of being shortened.
    EXPECT_THROW(edf.ReadRecords(4, 2, &chunk), std::out_of_range);
    // The start is checked even for an empty request: 6 lies past the end, while 5, the position
    // just after the last record, is accepted below.
    EXPECT_THROW(edf.ReadRecords(6, 0, &chunk), std::out_of_range);
    EXPECT_THROW(edf.ReadRecords(0, 1, nullptr), std::invalid_argument);
    EXPECT_THROW(chunk.CopySignalSamples(4, {}), std::out_of_range);
    edf.ReadRecords(5, 0, &chunk);
    EXPECT_EQ(chunk.GetRecordCount(), 0U);
    EXPECT_EQ(chunk.GetSignalSampleCount(0), 0U);

    // A smaller target takes only what fits.
    edf.ReadRecords(1, 2, &chunk);
    std::array<std::int16_t, 5> few{};
    EXPECT_EQ(chunk.CopySignalSamples(0, few), 5U);
    // Two records of 4 samples are loaded and five values fit, so index 4 is the first sample of
    // the second loaded record, record 2 of the file.
    EXPECT_EQ(few[4], b.SampleAt(0, 2, 0));

    // A file cut after the header was checked: the chunk read fails loudly.
    fs::resize_file(file, edf.GetHeaderSize() + 3 * edf.GetRecordSize() + 1);
    // Succeeds, as its records are intact, and fills the chunk; the zero count expected after the
    // failure therefore proves that old contents are dropped.
    edf.ReadRecords(0, 3, &chunk);
    try {
        // Records 2 and 3 are within the announced range, so the request passes the range check
        // and fails only when the bytes run out.
        edf.ReadRecords(2, 2, &chunk);
        ADD_FAILURE() << "short read accepted";
    } catch (const EdfFileError& e) {
        EXPECT_EQ(e.field(), "data records");
        EXPECT_EQ(chunk.GetRecordCount(), 0U);
    }
    // The reader stays usable afterwards.
    edf.ReadRecords(0, 1, &chunk);
    std::array<std::int16_t, 4> first{};
    chunk.CopySignalSamples(2, first);
    EXPECT_EQ(first[3], b.SampleAt(2, 0, 3));
}

TEST_F(EdfFileTest, EachSignalIsLoggedWithItsLabel) {
    EdfBuilder b = EdfBuilder::FarosLike(1, 2);
    b.Signal(1).label = "ECG 2  ";
    // A Latin-1 byte reaches the (UTF-8) log as readable text.
    kit_test::EdfSignalSpec temperature = b.Signal(3);
    // The literal is split because C is a hex digit: written together, the escape would be read as
    // \xB0C instead of the byte B0 followed by a letter.
    temperature.label = "Temp \xB0" "C";
    b.AddSignal(temperature);
    EdfFile edf(Write(b).string());
    EXPECT_EQ(edf.GetFileName(), (dir_ / "rec.edf").string());
    // Nothing but the file name was requested before this, so the signal lines must come from
    // opening the file.
    const std::string log = log_.str();
    for (const char* label : {"ECG_1", "ECG2", "ECG_3", "Marker", "Temp\\xB0C"}) {
        // The line break in the expected text marks the end of the label, so a longer label that
        // starts the same way does not match. Blanks are gone from the logged labels, and the byte
        // B0 appears as the four characters \xB0.
        EXPECT_THAT(log, HasSubstr(std::string("[info] GetSignalRecords: Loading signal ") + label + "\n"));
    }
}

}  // namespace
