// Turns one finished Faros recording (EDF) and its extra information into a
// Holter data file: header and patient block from the EDF header and the
// extra information, then the ECG channels chunk by chunk.
#pragma once

#include <spdlog/spdlog.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Readers/EdfFile.h"
#include "TSylvarBinFile/TSylvarBinFile.h"
#include "structs/Edf.h"
#include "structs/ExtraInfo.h"

namespace ravlune {

class ConverterEdfToSylvarBin {
public:
    // The data file is written as ".<output's name>.ravlune-XXXXXX" first.
    static constexpr const char* kTemporaryTag = "ravlune";
    static constexpr float kSecondsPerMinute = 60.0F;
    static constexpr std::uint16_t kMicroSecPerNanoSec = 1000;
    static const std::map<std::string, std::uint8_t> kMonthStrToNumMap;
    static const std::map<std::string, std::uint8_t> kSexStrToNumMap;

    // Loads and checks the EDF header and fills the data file's header and
    // patient values. Throws a standard exception for a recording that cannot
    // be converted faithfully (see ConvertHeader); nothing is written then.
    ConverterEdfToSylvarBin(const std::string& edf_filename, const std::string& bin_filename,
                            const structs::ExtraInfo& extra_info);
    virtual ~ConverterEdfToSylvarBin();
    ConverterEdfToSylvarBin(const ConverterEdfToSylvarBin&) = delete;
    ConverterEdfToSylvarBin& operator=(const ConverterEdfToSylvarBin&) = delete;

    // Writes the whole data file, blocks_to_process_by_turn EDF records at a
    // time. True only when every sample reached the file and the file was
    // flushed, synced and closed without error. Exceptions of the EDF reader
    // (a file changed or cut since its header was read) leave it.
    bool DataConvert(std::uint16_t blocks_to_process_by_turn);

    // Why the last DataConvert answered false.
    const std::string& ErrorText() const { return error_text_; }

    // The EDF file that was read, as it was opened: only that file may go
    // once it is converted.
    const utils::FileIdentity& EdfIdentity() const { return edf_file_.Identity(); }
    const utils::FileIdentity& EdfEntryIdentity() const { return edf_file_.EntryIdentity(); }
    const utils::FileIdentity& EdfFolderIdentity() const { return edf_file_.FolderIdentity(); }

    // The header and patient values the data file is made from.
    const TestData& GetOutputData() const { return output_data_; }

private:
    void ConvertHeader();
    void ConvertDateTimeData();
    void ConvertClinicData();
    void ConvertPatientData();
    void ConvertPacemakerData();
    void ConvertStudyData();
    void CheckChannels() const;
    void StartWriteback();
    std::optional<double> RecordOnset(const readers::EdfRecordChunk& chunk, std::uint32_t r) const;
    double FirstRecordOnset();
    std::string CheckRecordTimes(const readers::EdfRecordChunk& chunk);

    // Index (header order) of the first signal whose label contains name.
    std::optional<std::size_t> FindSignal(const std::string& name) const;
    structs::EdfSignalRecord GetSignalByName(const std::string& name) const;
    std::uint16_t GetFrequency(const structs::EdfSignalRecord& signal,
                               const structs::RecordDuration& duration) const;
    std::uint16_t GetGainInNanoSec(const structs::EdfSignalRecord& signal) const;
    double GetGainInNanoVolts(const structs::EdfSignalRecord& signal) const;
    double GetOffsetInNanoVolts(const structs::EdfSignalRecord& signal, double gain) const;

    // How marker counts become event values.
    struct Marker {
        double physical_min = 0.0;
        std::int32_t digital_min = 0;
        double gain = 1.0;
        bool identity = true;  // count = value, the recorder's own calibration
        std::uint16_t Value(std::int16_t count) const;
    };
    Marker MarkerCalibration(const structs::EdfSignalRecord& signal) const;
    std::uint16_t GetSerialNumber(const std::string& equipment_code) const;
    std::uint8_t GetSex(const std::string& sex_str) const;
    void GetDate(const std::string& date, std::uint8_t* day, std::uint8_t* month,
                 std::uint16_t* year) const;
    static void CopyStrWithLimit(const std::string& value, char* output, std::uint8_t limit);
    static bool ShouldGetData(const std::string& channel_label);

    const std::string edf_filename_;
    std::string bin_filename_;
    TDataBinFile bin_file_;
    TestData output_data_;
    readers::EdfFile edf_file_;
    structs::ExtraInfo extra_info_;
    std::shared_ptr<spdlog::logger> logger_;
    std::string error_text_;
    Marker marker_;
    // EDF+: the annotation signal, whether the records may lie apart
    // (EDF+D), and the first record's onset after the header's start time.
    std::optional<std::size_t> annotation_signal_;
    bool discontinuous_ = false;
    double record_duration_ = 0.0;
    double first_onset_ = 0.0;
    double previous_onset_ = 0.0;  // of the last record checked
};

}  // namespace ravlune
