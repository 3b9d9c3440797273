// Reader of EDF / EDF+ recordings: the whole header at construction, then the
// raw bytes of the data records on request.
#pragma once

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "structs/Edf.h"
#include "utils/FileIdentity.h"

namespace ravlune {

// Main header: offsets and sizes of its fields.
inline constexpr std::uint16_t kEdfHeaderVersionOffset = 0;
inline constexpr std::uint8_t kEdfHeaderVersionSize = 8;
inline constexpr std::uint16_t kEdfHeaderPatientOffset = 8;
inline constexpr std::uint8_t kEdfHeaderPatientSize = 80;
inline constexpr std::uint16_t kEdfHeaderRecordingOffset = 88;
inline constexpr std::uint8_t kEdfHeaderRecordingSize = 80;
inline constexpr std::uint16_t kEdfHeaderStartDateOffset = 168;
inline constexpr std::uint8_t kEdfHeaderStartDateSize = 8;
inline constexpr std::uint16_t kEdfHeaderStartTimeOffset = 176;
inline constexpr std::uint8_t kEdfHeaderStartTimeSize = 8;
inline constexpr std::uint16_t kEdfHeaderNumberBytesHeaderOffset = 184;
inline constexpr std::uint8_t kEdfHeaderNumberBytesHeaderSize = 8;
inline constexpr std::uint16_t kEdfHeaderReservedOffset = 192;
inline constexpr std::uint8_t kEdfHeaderReservedSize = 44;
inline constexpr std::uint16_t kEdfHeaderNumberRecordsOffset = 236;
inline constexpr std::uint8_t kEdfHeaderNumberRecordsSize = 8;
inline constexpr std::uint16_t kEdfHeaderDurationRecordOffset = 244;
inline constexpr std::uint8_t kEdfHeaderDurationRecordSize = 8;
inline constexpr std::uint16_t kEdfHeaderNumberSignalsOffset = 252;
inline constexpr std::uint8_t kEdfHeaderNumberSignalsSize = 4;
inline constexpr std::uint16_t kEdfHeaderStructSize = 256;

// Signal header: with ns signals, the field of signal k lies at
// kEdfHeaderStructSize + offset * ns + size * k.
inline constexpr std::uint16_t kSignalLabelOffset = 0;
inline constexpr std::uint8_t kSignalLabelSize = 16;
inline constexpr std::uint16_t kSignalTransducerOffset = 16;
inline constexpr std::uint8_t kSignalTransducerSize = 80;
inline constexpr std::uint16_t kSignalPhyDimensionOffset = 96;
inline constexpr std::uint8_t kSignalPhyDimensionSize = 8;
inline constexpr std::uint16_t kSignalPhyMinOffset = 104;
inline constexpr std::uint8_t kSignalPhyMinSize = 8;
inline constexpr std::uint16_t kSignalPhyMaxOffset = 112;
inline constexpr std::uint8_t kSignalPhyMaxSize = 8;
inline constexpr std::uint16_t kSignalDigitalMinOffset = 120;
inline constexpr std::uint8_t kSignalDigitalMinSize = 8;
inline constexpr std::uint16_t kSignalDigitalMaxOffset = 128;
inline constexpr std::uint8_t kSignalDigitalMaxSize = 8;
inline constexpr std::uint16_t kSignalPrefilteringOffset = 136;
inline constexpr std::uint8_t kSignalPrefilteringSize = 80;
inline constexpr std::uint16_t kSignalNumSamplesOffset = 216;
inline constexpr std::uint8_t kSignalNumSamplesSize = 8;
inline constexpr std::uint16_t kSignalReservedOffset = 224;
inline constexpr std::uint8_t kSignalReservedSize = 32;
inline constexpr std::uint16_t kSignalStructSize = 256;

// Samples are 16-bit, two bytes each.
inline constexpr std::uint32_t kEdfBytesPerSample = 2;
// The converter keeps the record size and the signal offsets in 16 bits.
inline constexpr std::uint32_t kEdfMaxDataRecordSize = 65535;

}  // namespace ravlune

namespace ravlune::readers {

// A recording the reader refuses: an unreadable file, a header value that
// would make later arithmetic divide by zero, overflow or read out of bounds,
// or data records the file does not hold. field() names the header field at
// fault (the record member's name, "file" or "data records").
class EdfFileError : public std::runtime_error {
public:
    EdfFileError(std::string field, const std::string& message);
    const std::string& field() const { return field_; }

private:
    std::string field_;
};

// Consecutive data records read with one read, split per signal on request.
class EdfRecordChunk {
public:
    std::uint64_t GetFirstRecord() const { return first_record_; }
    std::uint32_t GetRecordCount() const { return record_count_; }
    // The raw bytes of the records, record after record.
    std::span<const std::uint8_t> GetBytes() const { return bytes_; }

    // The samples of signal `signal` (header order) of every record of the
    // chunk, record after record, as stored (little-endian two's complement,
    // not scaled). Copies at most out.size() samples and answers how many.
    // An unknown signal index throws std::out_of_range.
    std::size_t CopySignalSamples(std::size_t signal, std::span<std::int16_t> out) const;
    // The same from the chunk's record first_record on (0 is the chunk's first).
    std::size_t CopySignalSamples(std::size_t signal, std::uint32_t first_record,
                                  std::span<std::int16_t> out) const;
    // The number of samples CopySignalSamples has for that signal.
    std::size_t GetSignalSampleCount(std::size_t signal) const;

private:
    friend class EdfFile;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint32_t> signal_offsets_;  // byte offset inside a record
    std::vector<std::uint32_t> signal_samples_;  // samples per record
    std::uint32_t record_size_ = 0;
    std::uint64_t first_record_ = 0;
    std::uint32_t record_count_ = 0;
};

class EdfFile {
public:
    // Parses and checks the whole header; throws std::invalid_argument or
    // std::out_of_range for a numeric field that holds no number or one beyond
    // its type, EdfFileError for a header the reader refuses.
    explicit EdfFile(const std::string& file_name);
    virtual ~EdfFile();
    EdfFile(const EdfFile&) = delete;
    EdfFile& operator=(const EdfFile&) = delete;

    std::string GetFileName() const;
    // The file that was opened and is read, as it was then: the one the
    // name led to.
    const utils::FileIdentity& Identity() const { return identity_; }
    // What the name itself was then: the file, or the link it was read through.
    const utils::FileIdentity& EntryIdentity() const { return entry_; }
    // The folder the name was found in as it was opened.
    const utils::FileIdentity& FolderIdentity() const { return folder_; }
    structs::EdfData GetEdfData() const;
    // Byte offset of the first data record: (number of signals + 1) * 256.
    std::uint64_t GetHeaderSize() const;
    // Bytes in one data record: two per sample of every signal.
    std::uint32_t GetRecordSize() const;
    // Byte offset of a signal's samples inside a data record.
    std::uint32_t GetSignalOffset(std::size_t signal) const;

    // Reads `size` bytes at byte `start` into `data`. Answers false when the
    // file ended or failed before; the bytes not read are left untouched and
    // later reads are not affected.
    bool GetData(char* data, std::uint64_t start, std::uint32_t size);

    // Reads the data records first_record .. first_record + count - 1 into
    // `chunk` with a single read, reusing its buffer. A range beyond the
    // announced records throws std::out_of_range; a file that no longer holds
    // them throws EdfFileError for "data records".
    void ReadRecords(std::uint64_t first_record, std::uint32_t count, EdfRecordChunk* chunk);

private:
    void Load();
    structs::EdfHeaderRecord GetHeaderRecord(const std::shared_ptr<std::ifstream>& file_stream);
    structs::Patient GetPatient(const std::shared_ptr<std::ifstream>& file_stream);
    structs::RecordingId GetRecordingId(const std::shared_ptr<std::ifstream>& file_stream);
    structs::EdfSignalRecord GetSignal(const std::shared_ptr<std::ifstream>& file_stream,
                                       std::int32_t ns, std::int32_t current_ns);
    std::vector<structs::EdfSignalRecord> GetSignalRecords(
        const std::shared_ptr<std::ifstream>& file_stream, std::int32_t number_signals);
    static std::string RemoveSpacesFromString(const std::string& str);

    void CheckMainHeader() const;
    void CheckSignalRecords();

    const std::string file_name_;
    utils::FileIdentity identity_;
    utils::FileIdentity entry_;
    utils::FileIdentity folder_;
    structs::EdfData edf_data_;
    std::shared_ptr<std::ifstream> file_stream_;
    std::shared_ptr<spdlog::logger> logger_;
    std::uint64_t file_size_ = 0;
    std::uint32_t record_size_ = 0;
    std::vector<std::uint32_t> signal_offsets_;
    // The record count as the field gives it, for messages ("6e1" reads as 6).
    std::string records_text_;
};

}  // namespace ravlune::readers
