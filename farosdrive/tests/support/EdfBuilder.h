// Builds EDF / EDF+ files byte by byte for tests: every header field can be
// given as text (valid or not), the data records hold a known ramp per signal
// unless a sample function is given, and the file can be cut short.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kit_test {

struct EdfSignalSpec {
    std::string label;
    std::int32_t samples_per_record = 1;
    std::string transducer = "AgAgCl electrode";
    std::string physical_dimension = "uV";
    std::string physical_min = "-32768";
    std::string physical_max = "32767";
    std::string digital_min = "-32768";
    std::string digital_max = "32767";
    std::string prefiltering = "HP:0.05Hz LP:100Hz";
    std::string reserved;
    // Overrides the samples-per-record text (for values that are not a number).
    std::string samples_text;
};

class EdfBuilder {
public:
    using SampleFunction =
        std::function<std::int16_t(std::size_t signal, std::int64_t record, std::int32_t index)>;

    // The value the default sample function stores: a ramp per signal that
    // differs between signals, records and samples (wrapping at 16 bits).
    static std::int16_t Ramp(std::size_t signal, std::int64_t record, std::int32_t index,
                             std::int32_t samples_per_record) {
        const std::int64_t value =
            static_cast<std::int64_t>(signal + 1) * 1000 + record * samples_per_record + index;
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
    }

    EdfBuilder() = default;

    // A recording as the Faros recorder writes it: ECG_1..ECG_3 at `ecg_rate`
    // samples per 1-s record, a one-sample Marker channel, and `records` records.
    static EdfBuilder FarosLike(std::int64_t records, std::int32_t ecg_rate = 250) {
        EdfBuilder b;
        b.Patient("X X X X")
            .Recording("Startdate 10-MAR-2021 X X SER=1234_ABC")
            .StartDate("10.03.21")
            .StartTime("09.15.30")
            .Reserved("EDF+C")
            .Records(records);
        for (const char* label : {"ECG_1", "ECG_2", "ECG_3"}) {
            EdfSignalSpec ecg;
            ecg.label = label;
            ecg.samples_per_record = ecg_rate;
            ecg.physical_min = "-32768";
            ecg.physical_max = "32767";
            b.AddSignal(ecg);
        }
        EdfSignalSpec marker;
        marker.label = "Marker";
        marker.samples_per_record = 1;
        marker.transducer = "";
        marker.physical_dimension = "";
        marker.prefiltering = "";
        b.AddSignal(marker);
        return b;
    }

    EdfBuilder& Version(std::string text) { version_ = std::move(text); return *this; }
    EdfBuilder& Patient(std::string text) { patient_ = std::move(text); return *this; }
    EdfBuilder& Recording(std::string text) { recording_ = std::move(text); return *this; }
    EdfBuilder& StartDate(std::string text) { start_date_ = std::move(text); return *this; }
    EdfBuilder& StartTime(std::string text) { start_time_ = std::move(text); return *this; }
    EdfBuilder& Reserved(std::string text) { reserved_ = std::move(text); return *this; }
    // Number of data records written, and announced unless RecordsText is given.
    EdfBuilder& Records(std::int64_t count) { records_ = count; return *this; }
    EdfBuilder& RecordsText(std::string text) { records_text_ = std::move(text); return *this; }
    EdfBuilder& DurationText(std::string text) { duration_text_ = std::move(text); return *this; }
    // Overrides the header-bytes and signal-count fields, which otherwise follow the signals.
    EdfBuilder& HeaderBytesText(std::string text) { header_bytes_text_ = std::move(text); return *this; }
    EdfBuilder& SignalCountText(std::string text) { signal_count_text_ = std::move(text); return *this; }
    EdfBuilder& AddSignal(EdfSignalSpec spec) { signals_.push_back(std::move(spec)); return *this; }
    EdfSignalSpec& Signal(std::size_t k) { return signals_.at(k); }
    EdfBuilder& Samples(SampleFunction f) { samples_ = std::move(f); return *this; }
    // Drops that many bytes from the end of the finished file.
    EdfBuilder& TruncateBy(std::size_t bytes) { truncate_by_ = bytes; return *this; }
    // Appends bytes after the last data record.
    EdfBuilder& Trailer(std::string bytes) { trailer_ = std::move(bytes); return *this; }

    std::size_t SignalCount() const { return signals_.size(); }
    std::size_t HeaderSize() const { return (signals_.size() + 1) * 256; }
    std::size_t RecordSize() const {
        std::size_t size = 0;
        for (const auto& s : signals_) {
            size += 2 * static_cast<std::size_t>(s.samples_per_record < 0 ? 0 : s.samples_per_record);
        }
        return size;
    }
    // The value written for sample `index` of signal `signal` in record `record`.
    std::int16_t SampleAt(std::size_t signal, std::int64_t record, std::int32_t index) const {
        if (samples_) {
            return samples_(signal, record, index);
        }
        return Ramp(signal, record, index, signals_.at(signal).samples_per_record);
    }

    std::string Build() const {
        std::string out;
        const std::size_t ns = signals_.size();
        out.reserve(HeaderSize() + RecordSize() * static_cast<std::size_t>(records_ > 0 ? records_ : 0));
        Put(out, version_, 8);
        Put(out, patient_, 80);
        Put(out, recording_, 80);
        Put(out, start_date_, 8);
        Put(out, start_time_, 8);
        Put(out, header_bytes_text_.empty() ? std::to_string(HeaderSize()) : header_bytes_text_, 8);
        Put(out, reserved_, 44);
        Put(out, records_text_.empty() ? std::to_string(records_) : records_text_, 8);
        Put(out, duration_text_, 8);
        Put(out, signal_count_text_.empty() ? std::to_string(ns) : signal_count_text_, 4);
        // The signal header is stored field by field: all labels, then all transducers, ...
        for (const auto& s : signals_) Put(out, s.label, 16);
        for (const auto& s : signals_) Put(out, s.transducer, 80);
        for (const auto& s : signals_) Put(out, s.physical_dimension, 8);
        for (const auto& s : signals_) Put(out, s.physical_min, 8);
        for (const auto& s : signals_) Put(out, s.physical_max, 8);
        for (const auto& s : signals_) Put(out, s.digital_min, 8);
        for (const auto& s : signals_) Put(out, s.digital_max, 8);
        for (const auto& s : signals_) Put(out, s.prefiltering, 80);
        for (const auto& s : signals_) {
            Put(out, s.samples_text.empty() ? std::to_string(s.samples_per_record) : s.samples_text, 8);
        }
        for (const auto& s : signals_) Put(out, s.reserved, 32);
        for (std::int64_t r = 0; r < records_; ++r) {
            for (std::size_t k = 0; k < ns; ++k) {
                for (std::int32_t i = 0; i < signals_[k].samples_per_record; ++i) {
                    const auto v = static_cast<std::uint16_t>(SampleAt(k, r, i));
                    out.push_back(static_cast<char>(v & 0xFF));
                    out.push_back(static_cast<char>(v >> 8));
                }
            }
        }
        out += trailer_;
        out.resize(truncate_by_ >= out.size() ? 0 : out.size() - truncate_by_);
        return out;
    }

    void Write(const std::filesystem::path& file) const {
        if (file.has_parent_path()) {
            std::filesystem::create_directories(file.parent_path());
        }
        const std::string bytes = Build();
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("EdfBuilder: cannot write " + file.string());
        }
    }

private:
    // A field of exactly `width` bytes: the text cut or padded with blanks.
    static void Put(std::string& out, std::string_view text, std::size_t width) {
        const std::string_view cut = text.substr(0, std::min(text.size(), width));
        out.append(cut);
        out.append(width - cut.size(), ' ');
    }

    std::string version_ = "0";
    std::string patient_ = "X X X X";
    std::string recording_ = "Startdate X X X X";
    std::string start_date_ = "01.01.21";
    std::string start_time_ = "00.00.00";
    std::string reserved_;
    std::int64_t records_ = 0;
    std::string records_text_;
    std::string duration_text_ = "1";
    std::string header_bytes_text_;
    std::string signal_count_text_;
    std::vector<EdfSignalSpec> signals_;
    SampleFunction samples_;
    std::size_t truncate_by_ = 0;
    std::string trailer_;
};

}  // namespace kit_test
