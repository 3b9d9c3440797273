// The converter in-process: how the EDF header and the extra information
// become the data file's values, which recordings it refuses, and that a data
// file that cannot be completed is never reported as converted.
#include "EdfBuilder.h"
#include "ProgramLogTest.h"
#include "TempDir.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "converters/ConverterEdfToSylvarBin.h"

namespace {

// Failures injected into the data file's output: every fsync once armed, and
// every fwrite to a file (never to the test's own output) after a number of
// successful ones.
bool g_fail_fsync = false;
// Counts down the writes that still go through. At 0 the next one fails, and it stays at 0, so
// later ones fail too until the test puts -1 back.
int g_fwrites_left = -1;  // -1: no failure

}  // namespace

// Defined in the test program, this function is found before the C library's one when the dynamic
// linker resolves the name, so the converter's own calls land here without any change to its code.
extern "C" int fsync(int fd) {
    using Fn = int (*)(int);
    // RTLD_NEXT finds the next definition after this one, the C library's. Calling fsync by name
    // would come straight back here and recurse without end. The static keeps the address after
    // the first lookup.
    static const auto real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
    if (g_fail_fsync) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

// Replaces the C library's fwrite in the same way. Unlike the fsync switch, this failure is
// counted, so a test can choose which write of a conversion is the first to fail.
extern "C" size_t fwrite(const void* ptr, size_t size, size_t n, FILE* stream) {
    using Fn = size_t (*)(const void*, size_t, size_t, FILE*);
    static const auto real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fwrite"));
    // The order of the tests matters: the decrement comes last, so writes to stdout and stderr,
    // and writes while nothing is armed, do not use up the count. With 2 armed, two file writes
    // pass (2 to 1, 1 to 0) and the third finds 0 and fails.
    if (g_fwrites_left >= 0 && stream != stdout && stream != stderr && g_fwrites_left-- == 0) {
        // The decrement has just taken the counter from 0 to -1, which means no failure. Putting
        // it back to 0 keeps the disk full for the writes that follow, instead of failing only
        // once.
        ++g_fwrites_left;
        errno = ENOSPC;
        // Zero items written is how fwrite reports a failure; nothing reaches the stream.
        return 0;
    }
    return real(ptr, size, n, stream);
}

namespace {

namespace fs = std::filesystem;
using kit_test::EdfBuilder;
using ravlune::ConverterEdfToSylvarBin;
using testing::HasSubstr;

// GoogleTest makes a new fixture for each test, so tests do not share a directory. Within one
// test, though, each Convert overwrites the same rec.edf, and log_ keeps growing until the test
// empties it.
class ConverterTest : public kit_test::ProgramLogTest {
protected:
    // Disarms both failures even when an ASSERT has left the test early; they are globals and
    // would otherwise reach the next test in the same process.
    void TearDown() override {
        g_fail_fsync = false;
        g_fwrites_left = -1;
        ProgramLogTest::TearDown();
    }

    // The data file's values for a Faros-like recording changed by `edit`.
    TestData Convert(const std::function<void(EdfBuilder&)>& edit,
                     const ravlune::structs::ExtraInfo& info = {}) {
        // Two records at 250 Hz, valid as they stand, so a refusal comes from what the edit
        // changed. The edit has to run before Write puts the file on disk.
        EdfBuilder b = EdfBuilder::FarosLike(2, 250);
        edit(b);
        b.Write(dir_ / "rec.edf");
        ConverterEdfToSylvarBin converter((dir_ / "rec.edf").string(), (dir_ / "data.bin").string(),
                                          info);
        // DataConvert is not called here: tests that use Convert see the values derived from the
        // header and the extra information, not converted samples, and a refusal has to come
        // before any conversion.
        return converter.GetOutputData();
    }

    kit_test::TempDir dir_;
};

TEST_F(ConverterTest, GainFollowsDecimalsAndDimension) {
    struct Case {
        const char* dimension;
        const char* physical_min;
        const char* physical_max;
        const char* digital_min;
        const char* digital_max;
        double exact;    // nV per count, as the samples are scaled; 0: refused
        int nanovolts;   // the same rounded, as the header record holds it
    };
    // Some rows worked out: 10 mV is 1e7 nV, over 4095 counts 2442.0; 0.01024 V over 4095 is
    // 2500.6, held as 2501; 1559800 / 65534 is 23.8, held as 24; 97600 / 65534 is 1.49, held as 1.
    // The limit is 65535 nV: 4294836e3 / 65535 is just below it, while 4295000e3 / 65535 is about
    // 65537.5 and is refused.
    const Case cases[] = {
        {"uV", "-32768", "32767", "-32768", "32767", 1000, 1000},
        {"uV", "-85196.8", "85194.2", "-32768", "32767", 2600, 2600},  // 2.6 uV, not 2
        {"uV", "-16384", "16383.5", "-32768", "32767", 500, 500},      // 0.5 uV, not 0
        {"mV", "-32.768", "32.767", "-32768", "32767", 1000, 1000},
        {" mV ", " -5 ", " 5 ", "-2048", "2047", 1e7 / 4095, 2442},    // 10 mV / 4095
        {"V", "-0.00512", "0.00512", "-2048", "2047", 1.024e7 / 4095, 2501},
        {"uV", "-32767", "32767", "-32767", "32767", 1000, 1000},
        {"uV", "-779.9", "779.9", "-32767", "32767", 1559800.0 / 65534, 24},  // not 24
        {"uV", "-48.8", "48.8", "-32767", "32767", 97600.0 / 65534, 1},       // not 1
        {"uV", "32767", "-32768", "-32768", "32767", -1000, 1000},  // inverted lead
        {"nV", "-3276700", "3276700", "-32767", "32767", 100, 100},
        {"uv", "-3276.7", "3276.7", "-32767", "32767", 100, 100},
        {"UV", "-3276.7", "3276.7", "-32767", "32767", 100, 100},
        {"mv", "-3.2767", "3.2767", "-32767", "32767", 100, 100},
        {"uV", "-0.01", "0.01", "-32768", "32767", 20.0 / 65535, 0},  // finer than a nanovolt
        {"uV", "-2147418", "2147418", "-32768", "32767", 4294836e3 / 65535, 65535},  // fits
        {"uV", "-2147500", "2147500", "-32768", "32767", 0, 0},          // beyond 65535 nV
        {"mV", "-32768", "32767", "-32768", "32767", 0, 0},
        {"uV", "5", "5", "-32768", "32767", 0, 0},  // no range: no gain
        {"mmHg", "-32768", "32767", "-32768", "32767", 0, 0},
        {"\xB5V", "-32768", "32767", "-32768", "32767", 0, 0},  // Latin-1 micro sign
        {"", "-32768", "32767", "-32768", "32767", 0, 0},
        {"uV", "-32768", "1e3x", "-32768", "32767", 0, 0},
        {"uV", "-32768", "", "-32768", "32767", 0, 0},
        {"uV", "-32768", "inf", "-32768", "32767", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dimension) + " " + c.physical_min + " " + c.physical_max);
        // Only the first signal is changed; the others keep their own scaling, which is why the
        // check below looks at ChannelGain[0].
        const auto edit = [&](EdfBuilder& b) {
            auto& s = b.Signal(0);
            s.physical_dimension = c.dimension;
            s.physical_min = c.physical_min;
            s.physical_max = c.physical_max;
            s.digital_min = c.digital_min;
            s.digital_max = c.digital_max;
        };
        // Refusal is marked by the exact gain, not by the rounded one: the 0.02 uV range rounds to
        // 0 nV and is still accepted, with its exact gain of 20.0 / 65535 kept.
        if (c.exact == 0) {
            try {
                Convert(edit);
                // Reached only if nothing was thrown. It records a failure and lets the loop go on
                // to the remaining rows.
                ADD_FAILURE() << "accepted";
            } catch (const std::exception& e) {
                // The file's bytes reach the message readable, never raw.
                const std::string what = e.what();
                // Printable ASCII only, 0x20 to 0x7E. The casts make the byte 0xB5 count as 181
                // whether char is signed or not.
                EXPECT_TRUE(std::all_of(what.begin(), what.end(), [](char ch) {
                    return static_cast<unsigned char>(ch) >= 0x20 &&
                           static_cast<unsigned char>(ch) < 0x7F;
                })) << what;
            }
            // The rows share one directory, so this also catches a data file left behind by an
            // earlier accepted row.
            EXPECT_FALSE(fs::exists(dir_ / "data.bin"));
        } else {
            const TestData d = Convert(edit);
            // The header value is a magnitude: the inverted lead has an exact gain of -1000 but
            // 1000 here. The sign survives in ChannelGain alone.
            EXPECT_EQ(d.DeviceGain, c.nanovolts);
            // The tolerance is relative to the gain and needs fabs, because a negative tolerance
            // would make the inverted lead fail.
            EXPECT_NEAR(d.ChannelGain[0], c.exact, std::fabs(c.exact) * 1e-12);
        }
    }
    // The micro sign is named by its byte.
    try {
        Convert([](EdfBuilder& b) { b.Signal(0).physical_dimension = "\xB5V"; });
        ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
        // The doubled backslash makes this the four characters \xB5 in the message, not the byte
        // itself.
        EXPECT_THAT(e.what(), HasSubstr("physical dimension \"\\xB5V\""));
    }
}

TEST_F(ConverterTest, HeaderFields) {
    struct Case {
        const char* equipment;
        std::uint16_t serial;
    };
    // The serial is the four digits just before the underscore: 12345_ gives 2345, three digits
    // are too few, and without an underscore there is none.
    for (const Case& c : {Case{"SER=1234_ABC", 1234}, Case{"XSER=12345_A", 2345},
                          Case{"SER=123_A", 0}, Case{"SER=1234", 0}, Case{"ABC", 0},
                          Case{"SER=_", 0}}) {
        SCOPED_TRACE(c.equipment);
        // Without this, the warning of an earlier case would count for the next one.
        log_.str("");
        const TestData d = Convert([&](EdfBuilder& b) {
            b.Recording(std::string("Startdate 10-MAR-2021 X X ") + c.equipment);
        });
        EXPECT_EQ(d.DeviceSerialNumber, c.serial);
        // The warning must appear exactly when the serial falls back to 0, so the comparison
        // checks both directions.
        EXPECT_EQ(log_.str().find("It was not possible get the serial number") != std::string::npos,
                  c.serial == 0);
    }

    // 99 is 1999 by EDF's two-digit years, also beside a Startdate of that day.
    TestData d = Convert([](EdfBuilder& b) {
        b.StartDate("31.12.99").StartTime("23.59.59").Recording("Startdate 31-DEC-1999 X X X");
    });
    EXPECT_EQ(d.Start_Day, 31);
    EXPECT_EQ(d.Start_Month, 12);
    EXPECT_EQ(d.Start_Year, 1999);
    EXPECT_EQ(d.Start_Hour, 23);
    EXPECT_EQ(d.Start_Min, 59);
    EXPECT_EQ(d.SamplingFreq, 250);
    EXPECT_ANY_THROW(Convert([](EdfBuilder& b) { b.StartDate("xx.02.23"); }));
    EXPECT_ANY_THROW(Convert([](EdfBuilder& b) { b.StartTime("1"); }));

    // 500 samples per 2-s record is 250 Hz; minutes are rounded up.
    d = Convert([](EdfBuilder& b) {
        // 30 records of 2 s are exactly 60 s, so rounding up must leave 1 minute. The 61 records
        // below are one second over a minute and give 2.
        b.DurationText("2").Records(30);
        for (std::size_t k = 0; k < 3; ++k) b.Signal(k).samples_per_record = 500;
    });
    EXPECT_EQ(d.SamplingFreq, 250);
    EXPECT_EQ(d.RecordTime, 1);
    d = Convert([](EdfBuilder& b) { b.Records(61); });
    EXPECT_EQ(d.RecordTime, 2);
    // A header alone is no recording.
    EXPECT_THROW(Convert([](EdfBuilder& b) { b.Records(0); }), std::invalid_argument);
}

TEST_F(ConverterTest, PatientFields) {
    ravlune::structs::ExtraInfo info;
    // Above the largest signed 32-bit value, 2147483647. The field is signed, so the same bits
    // read back as -294967296.
    info.patient.id = 4000000000U;
    info.patient.name = std::string(40, 'N');
    // One character more than the 40 the field keeps, so the last one is cut; the name above fills
    // its 40 exactly.
    info.patient.surname = std::string(41, 'S');
    info.patient.document = "Jos\xC3\xA9\xE2\x82\xAC";  // José€: the euro sign is dropped
    info.patient.birthday = "05/11/1970";
    info.patient.gender = "M";
    info.patient.weight = 72.5;
    info.patient.height = 181;
    info.patient.medications_in_use = {"A", "B"};
    info.study.purpose = "Palpitations";
    info.study.id = 77;
    info.pacemaker.av_interval = 150;
    TestData d = Convert([](EdfBuilder&) {}, info);
    EXPECT_EQ(d.PatientID, static_cast<std::int32_t>(4000000000U));
    // Compared by length, since a text of 40 characters need not be followed by a terminating
    // zero.
    EXPECT_EQ(std::string(d.PatientName, 40), std::string(40, 'N'));
    EXPECT_EQ(std::string(d.PatientSurname, 40), std::string(40, 'S'));
    // The two UTF-8 bytes of the accented letter become the single Latin-1 byte 0xE9; the euro
    // sign has no place in Latin-1.
    EXPECT_STREQ(d.Doc, "Jos\xE9");
    EXPECT_EQ(d.BirthDay, 5);
    EXPECT_EQ(d.BirthMonth, 11);
    EXPECT_EQ(d.BirthYear, 1970);
    EXPECT_EQ(d.Gender, 1);
    // Kilograms become whole grams: 72.5 gives 72500.
    EXPECT_EQ(d.Weight, 72500);
    EXPECT_EQ(d.Height, 181);
    // Each medicine is followed by a space, the last one too.
    EXPECT_STREQ(d.MedicationsInUse, "A B ");
    EXPECT_STREQ(d.Study_Purpose, "Palpitations");
    EXPECT_EQ(d.Study_ID, 77);
    EXPECT_EQ(d.Pacemaker_AV_Interval, 150);

    // Bad values never stop the conversion: defaults and an error line.
    for (const char* birthday : {"5/11/1970", "", "05/xx/1970", "05-11-1970", "99/99/2020",
                                 "31/02/2020", "29/02/2021", "00/01/2020", "01/13/2020",
                                 "01/01/0000"}) {
        SCOPED_TRACE(birthday);
        log_.str("");
        info.patient.birthday = birthday;
        info.patient.gender = "f";
        // In grams this is 1e33, far beyond a 32-bit integer, so it must be caught before the
        // conversion to one.
        info.patient.weight = 1e30F;
        d = Convert([](EdfBuilder&) {}, info);
        // The date is replaced as a whole: 31/02/2020 gives 1/1/1991, with neither the 31 nor the
        // 2020 kept.
        EXPECT_EQ(d.BirthDay, 1);
        EXPECT_EQ(d.BirthMonth, 1);
        EXPECT_EQ(d.BirthYear, 1991);
        EXPECT_EQ(d.Gender, 2);
        EXPECT_EQ(d.Weight, 80000);  // the default 80 kg: 1e30 kg has no grams
        EXPECT_THAT(log_.str(), HasSubstr("could not convert birthday date: " + std::string(birthday)));
        EXPECT_THAT(log_.str(), HasSubstr("It was not possible to convert the sex: f"));
        EXPECT_THAT(log_.str(), HasSubstr("[warning] ConvertPatientData: The weight"));
    }
    // A leap day is a date in a leap year.
    info.patient.birthday = "29/02/2020";
    d = Convert([](EdfBuilder&) {}, info);
    EXPECT_EQ(d.BirthDay, 29);
    EXPECT_EQ(d.BirthMonth, 2);
    EXPECT_EQ(d.BirthYear, 2020);
}

TEST_F(ConverterTest, RefusesChannelsThatDoNotFitTheChunk) {
    // The first three signals are ECG_1 to ECG_3. The first is required, unlike the other two.
    EXPECT_THROW(Convert([](EdfBuilder& b) { b.Signal(0).label = "EKG_1"; }),
                 std::invalid_argument);
    EXPECT_THROW(Convert([](EdfBuilder& b) { b.Signal(2).samples_per_record = 500; }),
                 std::invalid_argument);
    // The fourth signal is not one of the three ECG channels, yet its sample count can still have
    // the recording refused.
    EXPECT_THROW(Convert([](EdfBuilder& b) { b.Signal(3).samples_per_record = 2; }),
                 std::invalid_argument);
    // ECG_2 and ECG_3 may be missing (a one-channel recorder): zeros, with a warning.
    const TestData d = Convert([](EdfBuilder& b) {
        b.Signal(1).label = "Resp";
        b.Signal(2).label = "Accel";
    });
    EXPECT_EQ(d.SamplingFreq, 250);
    EXPECT_THAT(log_.str(), HasSubstr("Signal with name ECG_2 not found."));
}

TEST_F(ConverterTest, FirstLabelMatchFeedsEachChannel) {
    // ECG_10 also contains ECG_1; it must not overwrite the first channel.
    EdfBuilder b = EdfBuilder::FarosLike(2, 256);
    // A copy, so that the new label does not rename ECG_1 itself; scaling and rate stay those of
    // the first channel.
    kit_test::EdfSignalSpec extra = b.Signal(0);
    extra.label = "ECG_10";
    b.AddSignal(extra);
    // The added signal has index 4, after the four of the builder. Each signal is constant and the
    // two levels lie far apart, so a single stored sample tells which one was used.
    b.Samples([](std::size_t signal, std::int64_t, std::int32_t) {
        return static_cast<std::int16_t>(signal == 4 ? -30000 : 1000);
    });
    b.Write(dir_ / "rec.edf");
    {
        // The inner block destroys the converter before the data file is opened for reading.
        ConverterEdfToSylvarBin converter((dir_ / "rec.edf").string(),
                                          (dir_ / "data.bin").string(), {});
        ASSERT_TRUE(converter.DataConvert(2000));
    }
    TDataBinFile bin;
    ASSERT_EQ(bin.Open((dir_ / "data.bin").string()), 1);
    std::FILE* f = bin.Handle();
    ASSERT_EQ(std::fseek(f, 512 + 12, SEEK_SET), 0);
    std::uint16_t first = 0;
    ASSERT_EQ(std::fread(&first, 2, 1, f), 1u);
    EXPECT_EQ(first, 314);
}

TEST_F(ConverterTest, DataFileThatCannotBeCompletedIsNotConverted) {
    EdfBuilder::FarosLike(30, 250).Write(dir_ / "rec.edf");
    // Header, patient block, then records: the write of record 40 fails,
    // in the middle of the third chunk; or the final sync fails.
    struct Case {
        const char* name;
        bool fail_sync;
        int writes_before_failure;
        const char* log;
    };
    for (const Case& c : {Case{"sync", true, -1, "The output file could not be completed"},
                          Case{"create", false, 0, "It was not possible create the output file"},
                          Case{"write", false, 42, "The data file refused records 14 to 20"}}) {
        SCOPED_TRACE(c.name);
        log_.str("");
        // Built before the failures are armed, so the count of writes starts with DataConvert and
        // not with the constructor.
        ConverterEdfToSylvarBin converter((dir_ / "rec.edf").string(),
                                          (dir_ / "data.bin").string(), {});
        g_fail_fsync = c.fail_sync;
        // For the write case, 42 successes are the header, the patient block and data records 0 to
        // 39. With 7 EDF records to a chunk, the third chunk is EDF records 14 to 20, counted from
        // 0, which the log line names.
        g_fwrites_left = c.writes_before_failure;
        testing::internal::CaptureStdout();
        const bool converted = converter.DataConvert(7);
        // Ends the capture before the next case starts another, as only one can be active at a
        // time; the text itself is not needed.
        testing::internal::GetCapturedStdout();
        g_fail_fsync = false;
        g_fwrites_left = -1;
        EXPECT_FALSE(converted);
        EXPECT_THAT(log_.str(), HasSubstr(c.log));
        EXPECT_THAT(log_.str(), testing::Not(HasSubstr("The process has finished.")));
    }
    // Without a failure the same conversion succeeds.
    ConverterEdfToSylvarBin converter((dir_ / "rec.edf").string(), (dir_ / "data.bin").string(),
                                      {});
    // Same input, same output path and same chunk size as the failed runs, so the injected
    // failures alone made the difference, and what those runs left behind does not stop a new one.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(converter.DataConvert(7));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "This files has 30 records\n");
}

TEST_F(ConverterTest, RefusesToWriteOverTheEdfFile) {
    EdfBuilder::FarosLike(3, 250).Write(dir_ / "rec.edf");
    const std::string before = kit_test::ReadFile(dir_ / "rec.edf");
    // The two paths differ as text but lead to one file, so comparing names would not notice.
    // Opening the link for writing would empty the recording before it is read.
    fs::create_symlink(dir_ / "rec.edf", dir_ / "link.bin");
    ConverterEdfToSylvarBin converter((dir_ / "rec.edf").string(), (dir_ / "link.bin").string(),
                                      {});
    EXPECT_FALSE(converter.DataConvert(2000));
    // The return value alone is not enough: a refusal that came after the file was opened for
    // writing would already have destroyed it.
    EXPECT_EQ(kit_test::ReadFile(dir_ / "rec.edf"), before);
}

}  // namespace
