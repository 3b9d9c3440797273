#include "converters/ConverterEdfToSylvarBin.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "converters/EdfStartDate.h"
#include "logger/Logger.h"
#include "utils/String.h"
#include "utils/TemporaryOutput.h"

namespace ravlune {

namespace {

constexpr double kGramPerKilo = 1000.0;
// extra_info.json's default weight, kilograms.
constexpr double kDefaultWeight = 80.0;

// The labels of the converted signals: the data file's three channels, then
// the recorder's event marker.
constexpr const char* kEcgLabels[kRecordChannels] = {"ECG_1", "ECG_2", "ECG_3"};
constexpr const char* kMarkerLabel = "Marker";
// EDF+: the signal that holds each record's start time (blanks removed).
constexpr const char* kAnnotationLabel = "EDFAnnotations";
// Samples per channel handed to the data file at a time.
constexpr std::uint64_t kPieceSamples = 16384;

std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\0'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Characters [pos, pos + count) read as a decimal integer the way std::stoi
// reads them: white space skipped, optional sign, digits up to the first
// other character. Throws std::out_of_range for a position beyond the text and
// std::invalid_argument when no digit is there.
int IntegerAt(const std::string& text, std::size_t pos, std::size_t count) {
    return std::stoi(text.substr(pos, count));
}

// A physical limit of an EDF signal: a decimal number, blanks around it allowed.
double PhysicalLimit(const std::string& text, const std::string& what) {
    const std::string_view number = Trim(text);
    double value = 0.0;
    const char* end = number.data() + number.size();
    const auto [ptr, ec] = std::from_chars(number.data(), end, value);
    if (number.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
        throw std::invalid_argument(fmt::format("EDF signal {} is not a decimal number: \"{}\"",
                                                utils::String::Printable(what),
                                                utils::String::Printable(text)));
    }
    return value;
}

// Nanovolts in one unit of an EDF physical dimension. Writers differ in
// case ("uv", "UV"); volts are the only unit of an ECG lead, so "MV" can
// only mean millivolts.
double NanovoltsPerUnit(const std::string& dimension, const std::string& label) {
    std::string unit(Trim(dimension));
    for (char& c : unit) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (unit == "nv") {
        return 1.0;
    }
    if (unit == "uv") {
        return 1e3;
    }
    if (unit == "mv") {
        return 1e6;
    }
    if (unit == "v") {
        return 1e9;
    }
    throw std::invalid_argument(fmt::format(
        "EDF signal {} has the physical dimension \"{}\"; only nV, uV, mV and V can be "
        "converted",
        utils::String::Printable(label), utils::String::Printable(dimension)));
}

// Seconds for a message: at most microseconds, no trailing zeros.
std::string SecondsText(double seconds) {
    std::string text = fmt::format("{:.6f}", seconds);
    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
    return text;
}

// The onset of a data record's time-keeping annotation: the first TAL of the
// record's annotation signal, "+onset" (or "-onset") ended by 0x14 or 0x15.
std::optional<double> TimeKeepingOnset(std::span<const std::uint8_t> tal) {
    std::size_t end = 0;
    while (end < tal.size() && tal[end] != 0x14 && tal[end] != 0x15) {
        ++end;
    }
    if (end == tal.size() || end < 2 || (tal[0] != '+' && tal[0] != '-')) {
        return std::nullopt;
    }
    const char* first = reinterpret_cast<const char*>(tal.data()) + 1;
    const char* last = reinterpret_cast<const char*>(tal.data()) + end;
    if (!std::all_of(first, last, [](char c) { return c == '.' || (c >= '0' && c <= '9'); })) {
        return std::nullopt;
    }
    double onset = 0.0;
    const auto [ptr, ec] = std::from_chars(first, last, onset);
    if (ec != std::errc() || ptr != last) {
        return std::nullopt;
    }
    return tal[0] == '-' ? -onset : onset;
}

namespace chr = std::chrono;

}  // namespace

const std::map<std::string, std::uint8_t> ConverterEdfToSylvarBin::kMonthStrToNumMap =
    EdfStartDate::kMonths;

const std::map<std::string, std::uint8_t> ConverterEdfToSylvarBin::kSexStrToNumMap = {
    {"F", 0}, {"M", 1}, {"X", 2}};

ConverterEdfToSylvarBin::ConverterEdfToSylvarBin(const std::string& edf_filename,
                                                 const std::string& bin_filename,
                                                 const structs::ExtraInfo& extra_info)
    : edf_filename_(edf_filename),
      bin_filename_(bin_filename),
      output_data_{},
      edf_file_(edf_filename_),
      extra_info_(extra_info),
      logger_(Logger::GetLog(Logger::kDefaultLogName)) {
    ConvertHeader();
}

ConverterEdfToSylvarBin::~ConverterEdfToSylvarBin() = default;

// A label that is exactly the name wins: ECG_10 before ECG_1, or a bipolar
// ECG_1-ECG_2 before ECG_2, must not take the channel. Only when no label is
// the name does the first label containing it stand for the channel, as
// other recorders label them (ECG_1_raw).
std::optional<std::size_t> ConverterEdfToSylvarBin::FindSignal(const std::string& name) const {
    const std::vector<structs::EdfSignalRecord> signals = edf_file_.GetEdfData().signal_records;
    for (std::size_t k = 0; k < signals.size(); ++k) {
        if (signals[k].label == name) {
            return k;
        }
    }
    for (std::size_t k = 0; k < signals.size(); ++k) {
        if (signals[k].label.find(name) != std::string::npos) {
            return k;
        }
    }
    return std::nullopt;
}

structs::EdfSignalRecord ConverterEdfToSylvarBin::GetSignalByName(const std::string& name) const {
    if (const auto k = FindSignal(name)) {
        return edf_file_.GetEdfData().signal_records[*k];
    }
    logger_->warn("{}: Signal with name {} not found.", "GetSignalByName", name);
    return {};
}

void ConverterEdfToSylvarBin::ConvertHeader() {
    const structs::EdfData edf = edf_file_.GetEdfData();
    // A header alone is no recording: a data file of no samples would take
    // the place of the EDF file, which goes once converted.
    if (edf.header_record.number_of_data_records == 0) {
        throw std::invalid_argument(fmt::format(
            "EDF file {} holds no data records (number_of_data_records is 0), so there is no "
            "recording to convert",
            edf_filename_));
    }
    if (!FindSignal(kEcgLabels[0])) {
        logger_->warn("{}: Signal with name {} not found.", "GetSignalByName", kEcgLabels[0]);
        throw std::invalid_argument(fmt::format("EDF file {} has no signal labelled {}",
                                                edf_filename_, kEcgLabels[0]));
    }
    const structs::EdfSignalRecord signal = GetSignalByName(kEcgLabels[0]);
    CheckChannels();

    output_data_.SamplingFreq = GetFrequency(signal, edf.header_record.duration_of_data_record);
    // A record's length as the samples give it (256 per "1.024" field: 1.024 s).
    record_duration_ =
        static_cast<double>(signal.number_of_samples_by_record) / output_data_.SamplingFreq;
    // Whole minutes, rounded up, of the samples at their true rate; the
    // reader guarantees a non-negative count.
    const auto samples = static_cast<std::uint64_t>(edf.header_record.number_of_data_records) *
                         static_cast<std::uint64_t>(signal.number_of_samples_by_record);
    const std::uint64_t per_minute = std::uint64_t{output_data_.SamplingFreq} * 60;
    const std::uint64_t minutes = (samples + per_minute - 1) / per_minute;
    if (minutes > std::numeric_limits<std::uint16_t>::max()) {
        throw std::out_of_range(fmt::format("EDF file {} lasts {} minutes, more than a data "
                                            "file can hold",
                                            edf_filename_, minutes));
    }
    output_data_.RecordTime = static_cast<std::uint16_t>(minutes);
    output_data_.DeviceGain = GetGainInNanoSec(signal);
    // Each channel is scaled by its own calibration, with its exact gain:
    // writers such as biosig give every signal its own physical range.
    for (int c = 0; c < kRecordChannels; ++c) {
        if (const auto k = FindSignal(kEcgLabels[c])) {
            const structs::EdfSignalRecord channel = edf.signal_records[*k];
            output_data_.ChannelGain[c] = GetGainInNanoVolts(channel);
            output_data_.ChannelOffset[c] =
                GetOffsetInNanoVolts(channel, output_data_.ChannelGain[c]);
        }
    }
    if (const auto k = FindSignal(kMarkerLabel)) {
        marker_ = MarkerCalibration(edf.signal_records[*k]);
    }
    // EDF+: the records' start times are in the annotation signal. The
    // recording starts at the first record's onset; in EDF+D the records may
    // also lie apart in time, and DataConvert checks that they do not.
    const std::string& reserved = edf.header_record.reserved;
    discontinuous_ = reserved.starts_with("EDF+D");
    if (discontinuous_ || reserved.starts_with("EDF+C")) {
        for (std::size_t k = 0; k < edf.signal_records.size(); ++k) {
            if (edf.signal_records[k].label == kAnnotationLabel) {
                annotation_signal_ = k;
                break;
            }
        }
        if (discontinuous_ && !annotation_signal_) {
            throw std::invalid_argument(fmt::format(
                "EDF file {} is discontinuous (EDF+D) but has no EDF Annotations signal that "
                "gives its records' start times",
                edf_filename_));
        }
    }
    first_onset_ = FirstRecordOnset();
    output_data_.DeviceSerialNumber =
        GetSerialNumber(edf.header_record.recording_id.equipment_code);

    ConvertDateTimeData();
    ConvertClinicData();
    ConvertPatientData();
    ConvertPacemakerData();
    ConvertStudyData();
}

// Every converted signal must fit the chunk laid out for ECG_1: the other
// ECG channels at the same rate, the marker with one value per record.
void ConverterEdfToSylvarBin::CheckChannels() const {
    const std::vector<structs::EdfSignalRecord> signals = edf_file_.GetEdfData().signal_records;
    const auto& ecg1 = signals[*FindSignal(kEcgLabels[0])];
    for (int c = 1; c < kRecordChannels; ++c) {
        const auto k = FindSignal(kEcgLabels[c]);
        if (!k) {
            logger_->warn("{}: Signal with name {} not found.", "GetSignalByName", kEcgLabels[c]);
            continue;
        }
        if (signals[*k].number_of_samples_by_record != ecg1.number_of_samples_by_record) {
            throw std::invalid_argument(fmt::format(
                "EDF file {}: signal {} has {} samples per record and {} has {}; the channels "
                "must share one rate",
                edf_filename_, utils::String::Printable(signals[*k].label),
                signals[*k].number_of_samples_by_record, utils::String::Printable(ecg1.label),
                ecg1.number_of_samples_by_record));
        }
    }
    if (const auto k = FindSignal(kMarkerLabel);
        k && signals[*k].number_of_samples_by_record != 1) {
        throw std::invalid_argument(fmt::format(
            "EDF file {}: signal {} has {} samples per record; a marker has one", edf_filename_,
            utils::String::Printable(signals[*k].label), signals[*k].number_of_samples_by_record));
    }
}

std::uint16_t ConverterEdfToSylvarBin::GetFrequency(const structs::EdfSignalRecord& signal,
                                                    const structs::RecordDuration& duration) const {
    // A rate that is not a whole number of hertz cannot be resampled to
    // 256 Hz; refused rather than stored at a wrong rate.
    const auto rate = duration.WholeRate(signal.number_of_samples_by_record);
    if (!rate || *rate > std::numeric_limits<std::uint16_t>::max()) {
        throw std::invalid_argument(fmt::format(
            "EDF signal {}: {} samples per record of {} s is {:.6g} Hz; a whole number of hertz "
            "from 1 to 65535 is expected",
            utils::String::Printable(signal.label), signal.number_of_samples_by_record,
            duration.Seconds(),
            signal.number_of_samples_by_record / duration.Seconds()));
    }
    return static_cast<std::uint16_t>(*rate);
}

// Nanovolts per count from the signal's calibration, with decimals and the
// physical dimension honoured: physical range over digital range, in double
// precision and with its sign (a physical minimum above the maximum is an
// inverted lead). Zero, or beyond what the data file can scale, is refused.
double ConverterEdfToSylvarBin::GetGainInNanoVolts(const structs::EdfSignalRecord& signal) const {
    const std::string label = utils::String::Printable(signal.label);
    const double physical_max = PhysicalLimit(signal.physical_max, signal.label + " physical_max");
    const double physical_min = PhysicalLimit(signal.physical_min, signal.label + " physical_min");
    const double unit = NanovoltsPerUnit(signal.physical_dimension, signal.label);
    const double digital_range =
        static_cast<double>(signal.digital_max) - static_cast<double>(signal.digital_min);
    const double gain = (physical_max - physical_min) / digital_range * unit;
    if (!std::isfinite(gain) || gain == 0.0) {
        throw std::out_of_range(fmt::format(
            "EDF signal {}: physical_min and physical_max are both {}; its gain is undefined",
            label, utils::String::Printable(signal.physical_max)));
    }
    if (std::fabs(gain) > std::numeric_limits<std::uint16_t>::max()) {
        throw std::out_of_range(fmt::format(
            "EDF signal {}: a gain of {} nV per count does not fit the data file (at most {} nV)",
            label, gain, std::numeric_limits<std::uint16_t>::max()));
    }
    return gain;
}

// The gain as the data file's header record holds it: whole nanovolts per
// count. Only a figure for the record; samples are scaled with the exact gain.
std::uint16_t ConverterEdfToSylvarBin::GetGainInNanoSec(
    const structs::EdfSignalRecord& signal) const {
    return static_cast<std::uint16_t>(std::lround(std::fabs(GetGainInNanoVolts(signal))));
}

// What a count of 0 stands for. EDF maps the digital range onto the
// physical one, so a calibration that is not symmetric (-1000 to 12107 uV, a
// 0 to 4095 converter) carries an offset besides the gain. Taken through the
// middle of both ranges with the exact gain, so that the usual symmetric
// calibrations give exactly 0.
double ConverterEdfToSylvarBin::GetOffsetInNanoVolts(const structs::EdfSignalRecord& signal,
                                                     double gain) const {
    const double physical_max = PhysicalLimit(signal.physical_max, signal.label + " physical_max");
    const double physical_min = PhysicalLimit(signal.physical_min, signal.label + " physical_min");
    const double unit = NanovoltsPerUnit(signal.physical_dimension, signal.label);
    const double physical_middle = (physical_min + physical_max) / 2.0 * unit;
    const double digital_middle =
        (static_cast<double>(signal.digital_min) + static_cast<double>(signal.digital_max)) / 2.0;
    const double offset = physical_middle - digital_middle * gain;
    // Below a thousandth of a nanovolt it is the rounding of the decimal limits.
    return std::fabs(offset) < 1e-3 ? 0.0 : offset;
}

// The marker's calibration: a count stands for the physical value
// physical_min + (count - digital_min) x gain. Writers that rewrite the file
// map the event value 0 to another count (biosig: -32767).
ConverterEdfToSylvarBin::Marker ConverterEdfToSylvarBin::MarkerCalibration(
    const structs::EdfSignalRecord& signal) const {
    Marker marker;
    marker.physical_min =
        PhysicalLimit(signal.physical_min, signal.label + " physical_min");
    const double physical_max =
        PhysicalLimit(signal.physical_max, signal.label + " physical_max");
    marker.digital_min = signal.digital_min;
    marker.gain = (physical_max - marker.physical_min) /
                  (static_cast<double>(signal.digital_max) - static_cast<double>(signal.digital_min));
    if (!std::isfinite(marker.gain) || marker.gain == 0.0) {
        throw std::out_of_range(fmt::format(
            "EDF signal {}: physical_min and physical_max are both {}; its events are undefined",
            utils::String::Printable(signal.label), utils::String::Printable(signal.physical_max)));
    }
    marker.identity = marker.physical_min == marker.digital_min && marker.gain == 1.0;
    return marker;
}

// A marker count as the event value it stands for, whole, held to 16 bits;
// 0 is no event.
std::uint16_t ConverterEdfToSylvarBin::Marker::Value(std::int16_t count) const {
    if (identity) {
        return static_cast<std::uint16_t>(count);
    }
    const double physical = physical_min + (count - static_cast<double>(digital_min)) * gain;
    const double held = std::clamp(std::round(physical), -32768.0, 32767.0);
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(held));
}

std::uint16_t ConverterEdfToSylvarBin::GetSerialNumber(const std::string& equipment_code) const {
    static const std::string serial_str_id = "SER=";
    const std::size_t id = equipment_code.find(serial_str_id);
    if (id != std::string::npos) {
        const std::string serial = equipment_code.substr(id);
        const std::size_t underscore = serial.find('_');
        if (underscore != std::string::npos && underscore >= 4) {
            const std::size_t start = underscore - 4;
            if (std::isdigit(static_cast<unsigned char>(serial[start])) != 0) {
                try {
                    return static_cast<std::uint16_t>(std::stoul(serial.substr(start)));
                } catch (const std::exception&) {
                    // falls through to the error line
                }
            }
        }
    }
    logger_->error("{}: It was not possible get the serial number from code: {}",
                   "GetSerialNumber", equipment_code);
    return 0;
}

std::uint8_t ConverterEdfToSylvarBin::GetSex(const std::string& sex_str) const {
    const auto it = kSexStrToNumMap.find(sex_str);
    if (it != kSexStrToNumMap.end()) {
        return it->second;
    }
    logger_->error("{}: It was not possible to convert the sex: {}", "GetSex", sex_str);
    return 2;
}

void ConverterEdfToSylvarBin::GetDate(const std::string& date, std::uint8_t* day,
                                      std::uint8_t* month, std::uint16_t* year) const {
    *day = 1;
    *month = 1;
    *year = 1971;
    if (date == "X") {
        return;
    }
    try {
        *day = static_cast<std::uint8_t>(IntegerAt(date, 0, 2));
        *month = kMonthStrToNumMap.at(date.substr(3, 3));
        *year = static_cast<std::uint16_t>(IntegerAt(date, 7, 4));
    } catch (const std::exception&) {
        logger_->error("{}: It was not possible to convert the date: {}", "GetDate", date);
    }
}

void ConverterEdfToSylvarBin::CopyStrWithLimit(const std::string& value, char* output,
                                               std::uint8_t limit) {
    const std::string text = utils::String::Utf8ToIso8859_1(value);
    if (text.size() < limit) {
        std::memcpy(output, text.c_str(), text.size() + 1);
    } else {
        std::memcpy(output, text.data(), limit);
    }
}

bool ConverterEdfToSylvarBin::ShouldGetData(const std::string& channel_label) {
    for (const char* label : kEcgLabels) {
        if (channel_label.find(label) != std::string::npos) {
            return true;
        }
    }
    return channel_label.find(kMarkerLabel) != std::string::npos;
}

void ConverterEdfToSylvarBin::ConvertDateTimeData() {
    const structs::EdfHeaderRecord header = edf_file_.GetEdfData().header_record;
    const EdfStartDate header_date = EdfStartDate::FromHeader(header, edf_filename_);
    if (!header_date.unused_startdate.empty()) {
        logger_->warn("{}: {}", "ConvertDateTimeData", header_date.unused_startdate);
    }

    // The recording starts at the first record's onset after the header's
    // start; the data file holds it to the minute.
    const double start =
        static_cast<double>(header_date.start.time_since_epoch().count()) + first_onset_;
    const double minutes = std::floor(start / 60.0);
    // The data file keeps a four-digit year; a start beyond the years 1 to
    // 9999 (or beyond any calendar) is refused with the year it gives.
    const auto refuse_year = [&](const std::string& year_text) {
        return std::invalid_argument(fmt::format(
            "EDF file {}: the recording starts in {} (the header's start {} {} plus {} s to its "
            "first record), and the data file holds only the years 1 to 9999",
            edf_filename_, year_text, utils::String::Printable(header.start_date),
            utils::String::Printable(header.start_time), SecondsText(first_onset_)));
    };
    constexpr double kCalendarMinutes = 1e10;  // some 19,000 years either side of 1970
    if (!std::isfinite(minutes) || std::fabs(minutes) > kCalendarMinutes) {
        throw refuse_year(minutes < 0 ? "a year before 1" : "a year after 9999");
    }
    const chr::sys_time<chr::minutes> at{chr::minutes{static_cast<std::int64_t>(minutes)}};
    const chr::sys_days start_day = chr::floor<chr::days>(at);
    const chr::year_month_day ymd{start_day};
    const chr::hh_mm_ss<chr::minutes> clock{at - start_day};
    const int y = static_cast<int>(ymd.year());
    const auto m = static_cast<unsigned>(ymd.month());
    const auto d = static_cast<unsigned>(ymd.day());
    const auto hour = clock.hours().count();
    const auto minute = clock.minutes().count();
    if (y < 1 || y > 9999) {
        throw refuse_year("the year " + std::to_string(y));
    }
    output_data_.Start_Day = static_cast<std::uint8_t>(d);
    output_data_.Start_Month = static_cast<std::uint8_t>(m);
    output_data_.Start_Year = static_cast<std::uint16_t>(y);
    output_data_.Start_Hour = static_cast<std::uint8_t>(hour);
    output_data_.Start_Min = static_cast<std::uint8_t>(minute);
    if (first_onset_ != 0.0) {
        const double second = start - minutes * 60.0;
        logger_->info("{}: The first record starts {} s after the header's start ({} {}); the "
                      "recording starts at {:04}-{:02}-{:02} {:02}:{:02}:{}.",
                      "ConvertDateTimeData", SecondsText(first_onset_),
                      utils::String::Printable(header.start_date),
                      utils::String::Printable(header.start_time), y, m, d, hour, minute,
                      (second < 10 ? "0" : "") + SecondsText(second));
    }
}

void ConverterEdfToSylvarBin::ConvertClinicData() {
    const auto& org = extra_info_.organization;
    CopyStrWithLimit(org.responsible_name, output_data_.Responsible_Name,
                     sizeof output_data_.Responsible_Name);
    CopyStrWithLimit(org.responsible_surname, output_data_.Responsible_Dr_Surname,
                     sizeof output_data_.Responsible_Dr_Surname);
    CopyStrWithLimit(org.requesting_name, output_data_.Requesting_Dr_Name,
                     sizeof output_data_.Requesting_Dr_Name);
    CopyStrWithLimit(org.requesting_surname, output_data_.Requesting_Dr_Surname,
                     sizeof output_data_.Requesting_Dr_Surname);
    CopyStrWithLimit(org.institution_name, output_data_.Institution_Name,
                     sizeof output_data_.Institution_Name);
}

void ConverterEdfToSylvarBin::ConvertPatientData() {
    const auto& patient = extra_info_.patient;
    output_data_.PatientID = static_cast<std::int32_t>(patient.id);
    CopyStrWithLimit(patient.name, output_data_.PatientName, sizeof output_data_.PatientName);
    CopyStrWithLimit(patient.surname, output_data_.PatientSurname,
                     sizeof output_data_.PatientSurname);
    try {
        // dd/mm/yyyy; a birthday in another form must not pass for a date.
        const std::string& b = patient.birthday;
        if (b.size() < 10 || b[2] != '/' || b[5] != '/') {
            throw std::invalid_argument("not of the form dd/mm/yyyy");
        }
        const int day = IntegerAt(b, 0, 2);
        const int month = IntegerAt(b, 3, 2);
        const int year = IntegerAt(b, 6, 4);
        // 99/99/2020 or 31/02/2020 parse, but are no date.
        if (year < 1 || month < 1 || day < 1 ||
            !chr::year_month_day{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                                 chr::day{static_cast<unsigned>(day)}}
                 .ok()) {
            throw std::invalid_argument("not a real date");
        }
        output_data_.BirthDay = static_cast<std::uint8_t>(day);
        output_data_.BirthMonth = static_cast<std::uint8_t>(month);
        output_data_.BirthYear = static_cast<std::int16_t>(year);
    } catch (const std::exception&) {
        logger_->error("{}: could not convert birthday date: {}.", "ConvertPatientData",
                       patient.birthday);
        output_data_.BirthDay = 1;
        output_data_.BirthMonth = 1;
        output_data_.BirthYear = 1991;
    }
    output_data_.Gender = GetSex(patient.gender);
    // To the nearest gram: a weight given to the gram, such as 1.005 kg, is
    // no exact binary number and must not lose a gram on the way.
    const double grams = std::round(patient.weight * kGramPerKilo);
    if (std::isfinite(grams) && grams >= -2147483648.0 && grams <= 2147483647.0) {
        output_data_.Weight = static_cast<std::int32_t>(grams);
    } else {
        // Beyond the field's grams: the default weight, as for any value out
        // of its field's range.
        logger_->warn("{}: The weight {} kg does not fit the data file; the default {} kg kept.",
                      "ConvertPatientData", patient.weight, kDefaultWeight);
        output_data_.Weight = static_cast<std::int32_t>(kDefaultWeight * kGramPerKilo);
    }
    output_data_.Height = patient.height;
    CopyStrWithLimit(patient.health_plan, output_data_.HealthcarePlan,
                     sizeof output_data_.HealthcarePlan);
    CopyStrWithLimit(patient.affiliate_number, output_data_.Affiliate_Number,
                     sizeof output_data_.Affiliate_Number);
    CopyStrWithLimit(patient.document_type, output_data_.Doc_type, sizeof output_data_.Doc_type);
    CopyStrWithLimit(patient.document, output_data_.Doc, sizeof output_data_.Doc);
    std::string medications;
    for (const auto& item : patient.medications_in_use) {
        medications += item + " ";
    }
    CopyStrWithLimit(medications, output_data_.MedicationsInUse,
                     sizeof output_data_.MedicationsInUse);
}

void ConverterEdfToSylvarBin::ConvertPacemakerData() {
    const auto& pacemaker = extra_info_.pacemaker;
    output_data_.Pacemaker_Type = pacemaker.type;
    output_data_.Pacemaker_Min_HR = pacemaker.min_hr;
    output_data_.Pacemaker_Max_HR = pacemaker.max_hr;
    output_data_.Pacemaker_Histeresis = pacemaker.histeresis;
    output_data_.Pacemaker_Histeresis_Percent = pacemaker.histeresis_percent;
    output_data_.Pacemaker_AV_Interval = pacemaker.av_interval;
}

void ConverterEdfToSylvarBin::ConvertStudyData() {
    output_data_.Study_ID = extra_info_.study.id;
    CopyStrWithLimit(extra_info_.study.purpose, output_data_.Study_Purpose,
                     sizeof output_data_.Study_Purpose);
}

// The time-keeping onset of the chunk's record r, from the annotation signal.
std::optional<double> ConverterEdfToSylvarBin::RecordOnset(const readers::EdfRecordChunk& chunk,
                                                           std::uint32_t r) const {
    const std::size_t k = *annotation_signal_;
    const std::size_t size =
        std::size_t{2} * static_cast<std::size_t>(
                             edf_file_.GetEdfData().signal_records[k].number_of_samples_by_record);
    const std::size_t at = std::size_t{r} * edf_file_.GetRecordSize() + edf_file_.GetSignalOffset(k);
    return TimeKeepingOnset(chunk.GetBytes().subspan(at, size));
}

// The onset of record 0 in seconds after the header's start time: 0 without
// an annotation signal or without records.
double ConverterEdfToSylvarBin::FirstRecordOnset() {
    if (!annotation_signal_ || edf_file_.GetEdfData().header_record.number_of_data_records == 0) {
        return 0.0;
    }
    readers::EdfRecordChunk chunk;
    edf_file_.ReadRecords(0, 1, &chunk);
    const auto onset = RecordOnset(chunk, 0);
    if (!onset) {
        throw std::invalid_argument(fmt::format(
            "EDF file {} is an EDF+ file, but its first record has no time-keeping annotation "
            "to give the recording's start",
            edf_filename_));
    }
    return *onset;
}

// The records of an EDF+D file must follow each other without a gap: record
// n starts at the first record's onset plus n record durations (to within
// half a sample), so that small steps cannot add up to a drift. Stored back
// to back, a gap would move every later event; filled, it would read as
// asystole. Answers the refusal, or an empty text: a gap or an overlap when
// the record does not start where the one before it ends, else a drift.
std::string ConverterEdfToSylvarBin::CheckRecordTimes(const readers::EdfRecordChunk& chunk) {
    const double tolerance = 0.5 / output_data_.SamplingFreq;
    for (std::uint32_t r = 0; r < chunk.GetRecordCount(); ++r) {
        const std::uint64_t record = chunk.GetFirstRecord() + r;
        const auto onset = RecordOnset(chunk, r);
        if (!onset) {
            return fmt::format("EDF file {} is discontinuous (EDF+D), but record {} has no "
                               "time-keeping annotation to place it in time",
                               edf_filename_, record);
        }
        const double previous_end = previous_onset_ + record_duration_;
        previous_onset_ = *onset;
        if (record == 0) {
            continue;
        }
        const double due = first_onset_ + static_cast<double>(record) * record_duration_;
        if (std::fabs(*onset - due) <= tolerance) {
            continue;
        }
        if (*onset > previous_end + tolerance) {
            return fmt::format(
                "EDF file {} has a gap: no data from {} s to {} s after the start ({} s "
                "missing before record {}); a recording with gaps cannot be converted",
                edf_filename_, SecondsText(previous_end), SecondsText(*onset),
                SecondsText(*onset - previous_end), record);
        }
        if (*onset < previous_end - tolerance) {
            return fmt::format(
                "EDF file {} has its records out of order: record {} starts at {} s after "
                "the start, before record {} ends at {} s; such a recording cannot be "
                "converted",
                edf_filename_, record, SecondsText(*onset), record - 1,
                SecondsText(previous_end));
        }
        return fmt::format(
            "EDF file {} drifts: record {} starts at {} s after the start, {} s {} than the "
            "first record's onset plus {} records of {} s ({} s); a recording whose records "
            "stray more than half a sample ({} s) from their place cannot be converted",
            edf_filename_, record, SecondsText(*onset), SecondsText(std::fabs(*onset - due)),
            *onset > due ? "later" : "earlier", record, SecondsText(record_duration_),
            SecondsText(due), SecondsText(tolerance));
    }
    return {};
}

// Hands what was written so far to the device without waiting for it, so
// that writing overlaps the conversion and the final sync finds little left
// to do. Only a hint: errors surface at the sync when the file is closed.
void ConverterEdfToSylvarBin::StartWriteback() {
    std::FILE* f = bin_file_.Handle();
    if (f != nullptr && std::fflush(f) == 0) {
        ::sync_file_range(bin_file_.Descriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
}

bool ConverterEdfToSylvarBin::DataConvert(std::uint16_t blocks_to_process_by_turn) {
    if (blocks_to_process_by_turn == 0) {
        throw std::invalid_argument("DataConvert: at least one record per turn is needed");
    }
    const structs::EdfData edf = edf_file_.GetEdfData();

    // The EDF file is only ever read; writing over it (or over another name
    // of it) would destroy the recording before it is converted.
    std::error_code ec;
    if (std::filesystem::exists(bin_filename_, ec) &&
        std::filesystem::equivalent(bin_filename_, edf_filename_, ec)) {
        logger_->error("{}: The output file {} is the EDF file itself.", "DataConvert",
                       bin_filename_);
        error_text_ = "the output file " + bin_filename_ + " is the EDF file itself";
        return false;
    }

    utils::TemporaryOutput output(bin_filename_, kTemporaryTag, logger_);
    if (!output.Made()) {
        logger_->error("{}: It was not possible create the output file.", "DataConvert");
        logger_->error("{}: {}", "DataConvert", output.Error());
        error_text_ = "the output file cannot be created: " + output.Error();
        return false;
    }
    // Written through the descriptor that holds the run's lock: opening and
    // closing the file by name would drop that lock on NFS.
    bin_file_.WriteThrough(output.Fd());
    if (bin_file_.Create(output.Path(), output_data_,
                         edf.header_record.recording_id.equipment_code) != kBinFileOk) {
        logger_->error("{}: It was not possible create the output file.", "DataConvert");
        logger_->error("{}: {}", "DataConvert", bin_file_.ErrorText());
        error_text_ = "the output file cannot be created: " + bin_file_.ErrorText();
        bin_file_.Close();
        return false;
    }

    for (std::size_t k = 0; k < edf.signal_records.size(); ++k) {
        logger_->debug("{}: Record {} has an offset of {}", "DataConvert",
                       utils::String::Printable(edf.signal_records[k].label),
                       edf_file_.GetSignalOffset(k));
    }
    logger_->debug("{}: Each data block has {} bytes", "DataConvert", edf_file_.GetRecordSize());

    // Where each converted signal goes: the first signal whose label holds
    // the channel's name, as for the header's ECG_1.
    std::optional<std::size_t> channel_signal[kRecordChannels];
    for (int c = 0; c < kRecordChannels; ++c) {
        channel_signal[c] = FindSignal(kEcgLabels[c]);
    }
    const std::optional<std::size_t> marker_signal = FindSignal(kMarkerLabel);
    const auto sample_count =
        static_cast<std::uint64_t>(edf.signal_records[*channel_signal[0]].number_of_samples_by_record);

    const auto records = static_cast<std::uint64_t>(edf.header_record.number_of_data_records);
    std::cout << "This files has " << records << " records" << std::endl;

    // A turn is read with one read, then handed to the data file in pieces
    // of a few records, which keeps the resampler's work in the cache and
    // memory small; the output does not depend on the pieces.
    const std::uint64_t piece_records = std::max<std::uint64_t>(1, kPieceSamples / sample_count);
    SamplesBuffer buffer(
        static_cast<std::uint32_t>(std::min(records, piece_records) * sample_count), {}, {}, false);
    std::vector<std::int16_t> markers(std::min(records, piece_records), 0);
    std::vector<std::int16_t>* targets[kRecordChannels] = {&buffer.ch1, &buffer.ch2, &buffer.ch3};
    readers::EdfRecordChunk chunk;

    std::uint64_t blocks_processed = 0;
    while (blocks_processed < records) {
        const std::uint64_t remaining = records - blocks_processed;
        // The last turn takes everything left, also a single record that a
        // full turn would leave over.
        const bool is_final_buffer = remaining <= blocks_to_process_by_turn + 1ULL;
        const std::uint64_t blocks = is_final_buffer ? remaining : blocks_to_process_by_turn;
        edf_file_.ReadRecords(blocks_processed, static_cast<std::uint32_t>(blocks), &chunk);
        if (discontinuous_) {
            if (std::string gap = CheckRecordTimes(chunk); !gap.empty()) {
                logger_->error("{}: {}", "DataConvert", gap);
                error_text_ = std::move(gap);
                bin_file_.Close();
                return false;
            }
        }

        for (std::uint64_t first = 0; first < blocks;) {
            const std::uint64_t n = std::min(piece_records, blocks - first);
            const auto from = static_cast<std::uint32_t>(first);
            const std::uint64_t count = n * sample_count;
            for (int c = 0; c < kRecordChannels; ++c) {
                if (channel_signal[c]) {
                    chunk.CopySignalSamples(*channel_signal[c], from,
                                            std::span<std::int16_t>(targets[c]->data(), count));
                }
            }
            buffer.samplesCount = static_cast<std::uint32_t>(count);
            buffer.finalBuffer = is_final_buffer && first + n == blocks;
            buffer.flags.clear();
            buffer.flagsSamples.clear();
            if (marker_signal) {
                chunk.CopySignalSamples(*marker_signal, from,
                                        std::span<std::int16_t>(markers.data(), n));
                // A flag marks the first sample of its record.
                for (std::uint64_t pos = 0; pos < n; ++pos) {
                    const std::uint16_t value = marker_.Value(markers[pos]);
                    if (value != 0) {
                        buffer.flags.push_back(value);
                        buffer.flagsSamples.push_back(static_cast<std::uint32_t>(sample_count * pos));
                    }
                }
            }

            const int result = bin_file_.addSamplesBuffer(buffer);
            if (result == kBinFileFailed) {
                logger_->error("{}: The data file refused records {} to {}: {}", "DataConvert",
                               blocks_processed + first, blocks_processed + first + n - 1,
                               bin_file_.ErrorText());
                error_text_ = "the data file refused records: " + bin_file_.ErrorText();
                bin_file_.Close();
                return false;
            }
            if (result == kBinFileTailDropped) {
                // The file's layout has no slot for the last part-record of a
                // recording of whole minutes; nothing else is lost.
                logger_->warn("{}: {}", "DataConvert", bin_file_.WarningText());
            }
            first += n;
        }
        blocks_processed += blocks;
        StartWriteback();
    }

    if (bin_file_.Close() != kBinFileOk) {
        logger_->error("{}: The output file could not be completed: {}", "DataConvert",
                       bin_file_.ErrorText());
        error_text_ = "the output file could not be completed: " + bin_file_.ErrorText();
        return false;
    }
    if (!output.Commit()) {
        if (output.Committed()) {
            // The new file has replaced any earlier one; only its name may
            // not be on the medium yet.
            error_text_ = "the data file " + bin_filename_ + " is in place, but " + output.Error() +
                          ", so it may not survive a power cut; the inputs are kept";
        } else {
            error_text_ = "the output file could not be completed: " + output.Error();
        }
        logger_->error("{}: {}", "DataConvert", error_text_);
        return false;
    }
    logger_->info("{}: The process has finished.", "DataConvert");
    return true;
}

}  // namespace ravlune
