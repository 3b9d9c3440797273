// Helpers shared by the data file's tests and its reference writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TSylvarBinFile/TSylvarBinFile.h"

namespace datafile_test {

// Zeroes the whole field before copying, so a shorter text ends in NUL padding and leaves no stale
// bytes. A text of width bytes or more is cut and fills the field with no terminator, so whoever
// reads it back must stop at the field's width.
inline void SetText(char* field, std::size_t width, const std::string& text) {
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), std::min(width, text.size()));
}

// A recording description with every header and patient value set.
inline TestData MakeTestData(std::uint16_t minutes, std::uint16_t rate, std::uint16_t gain) {
    // Value-initialised, so a field that is not assigned below holds zero instead of an
    // indeterminate value.
    TestData d{};
    d.RecordTime = minutes;
    d.SamplingFreq = rate;
    d.DeviceGain = gain;
    d.DeviceSerialNumber = 4321;
    d.Start_Year = 2023;
    d.Start_Month = 2;
    d.Start_Day = 1;
    d.Start_Hour = 13;
    d.Start_Min = 45;
    d.Study_ID = 77;
    d.PatientID = -5;
    SetText(d.PatientName, sizeof d.PatientName, "Jos\xe9");  // ISO-8859-1 e acute
    // Longer than an ordinary name on purpose: SetText cuts it if the field is narrower than 40
    // bytes.
    SetText(d.PatientSurname, sizeof d.PatientSurname, std::string(40, 'S'));
    d.BirthYear = 1970;
    d.BirthMonth = 11;
    d.BirthDay = 5;
    d.Gender = 1;
    d.Weight = 72500;
    d.Height = 181;
    SetText(d.Responsible_Name, sizeof d.Responsible_Name, "Ana");
    SetText(d.Responsible_Dr_Surname, sizeof d.Responsible_Dr_Surname, "Ruiz");
    SetText(d.Requesting_Dr_Name, sizeof d.Requesting_Dr_Name, "Luis");
    SetText(d.Requesting_Dr_Surname, sizeof d.Requesting_Dr_Surname, "Paz");
    SetText(d.Institution_Name, sizeof d.Institution_Name, std::string(80, 'I'));
    SetText(d.HealthcarePlan, sizeof d.HealthcarePlan, "Plan");
    SetText(d.Affiliate_Number, sizeof d.Affiliate_Number, "A-1");
    SetText(d.Doc_type, sizeof d.Doc_type, "DNI");
    SetText(d.Doc, sizeof d.Doc, "12345678");
    d.Pacemaker_Type = 3;
    d.Pacemaker_Min_HR = 60;
    d.Pacemaker_Max_HR = 120;
    d.Pacemaker_Histeresis = 1;
    d.Pacemaker_Histeresis_Percent = 10;
    d.Pacemaker_AV_Interval = 150;
    SetText(d.Study_Purpose, sizeof d.Study_Purpose, "Palpitations");
    SetText(d.MedicationsInUse, sizeof d.MedicationsInUse, "A B ");
    return d;
}

// Sample n of channel c of the test signal: distinct per channel and sample,
// negative values included.
inline std::int16_t TestSample(std::uint64_t n, int c) {
    // The remainder lies in 0..19999, so samples span -10000..9999 and fit 16 bits. For n = 1, c =
    // 2: 37 + 2000 - 10000 = -7963.
    return static_cast<std::int16_t>(static_cast<std::int64_t>((n * 37 + c * 1000) % 20000) -
                                     10000);
}

// The argument first is the chunk's index in the whole signal, so passing the running total makes
// consecutive chunks continue one another; positions count from the chunk's own start.
inline SamplesBuffer MakeChunk(std::uint64_t first, std::uint32_t count, bool final,
                               std::vector<std::uint16_t> flags = {},
                               std::vector<std::uint32_t> positions = {}) {
    SamplesBuffer b(count, flags, positions, final);
    for (std::uint32_t i = 0; i < count; ++i) {
        b.ch1[i] = TestSample(first + i, 0);
        b.ch2[i] = TestSample(first + i, 1);
        b.ch3[i] = TestSample(first + i, 2);
    }
    return b;
}

}  // namespace datafile_test
