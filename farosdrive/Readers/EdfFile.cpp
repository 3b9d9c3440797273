/*
 * Opens an EDF recording, checks its headers against the file's size, and reads runs of data
 * records into EdfRecordChunk buffers, from which the samples of one signal are copied out. The
 * constructor does the loading in a fixed order: the main header is parsed and checked, and only
 * then are the signal headers parsed and checked. That last check also works out record_size_ and
 * signal_offsets_, on which later reads rely. GetData and ReadRecords share one stream and its
 * position, so both clear its state and seek before they read.
 */
#include "Readers/EdfFile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>

#include "logger/Logger.h"
#include "utils/Descriptor.h"
#include "utils/Stream.h"
#include "utils/String.h"

namespace ravlune::readers {

namespace {

// A fixed set that does not depend on the locale and takes negative char values, for which
// std::isspace is undefined.
bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The first `count` runs of characters other than white space; missing ones are empty.
std::vector<std::string> Tokens(const std::string& text, std::size_t count) {
    // Made at full size at once, so callers can index up to count - 1 without a test. "X F" with a
    // count of 4 gives "X", "F" and two empty strings; tokens past the count are dropped.
    std::vector<std::string> tokens(count);
    std::size_t found = 0;
    std::size_t pos = 0;
    while (found < count && pos < text.size()) {
        while (pos < text.size() && IsWhiteSpace(text[pos])) {
            ++pos;
        }
        const std::size_t start = pos;
        while (pos < text.size() && !IsWhiteSpace(text[pos])) {
            ++pos;
        }
        // White space at the end of the text leads here with an empty run, which must not take a
        // place.
        if (pos > start) {
            tokens[found++] = text.substr(start, pos - start);
        }
    }
    return tokens;
}

std::string Printable(const std::string& text) { return utils::String::Printable(text); }

// Reads the number the way the standard decimal parsers do: leading white
// space skipped, an optional sign, digits up to the first other character.
template <typename T>
T ParseInteger(const std::string& text, std::string_view field) {
    long long value = 0;
    bool beyond = false;
    try {
        // stoll stops at the first character that is not a digit, so "256     " gives 256 and
        // "12ab" gives 12. A field of blanks has no digits and raises invalid_argument.
        value = std::stoll(text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument(
            fmt::format("EDF header field {} holds no number: \"{}\"; a whole number is expected",
                        field, Printable(text)));
    } catch (const std::out_of_range&) {
        // Noted rather than thrown here, so that a number too big for long long and one too big
        // only for T end in the same message.
        beyond = true;
    }
    // The value is compared while still a long long, before the narrowing cast could change it.
    // For a 32-bit T, 2147483648 is refused.
    if (beyond || value < static_cast<long long>(std::numeric_limits<T>::min()) ||
        value > static_cast<long long>(std::numeric_limits<T>::max())) {
        throw std::out_of_range(fmt::format("EDF header field {} is out of range: \"{}\"", field,
                                            Printable(text)));
    }
    return static_cast<T>(value);
}

// The record duration: a decimal number of seconds ("1", "1.024", "0.004",
// "2.5"), blanks around it and a plus sign allowed, kept exactly.
structs::RecordDuration ParseDuration(const std::string& text) {
    std::string_view view(text);
    while (!view.empty() && IsWhiteSpace(view.front())) {
        view.remove_prefix(1);
    }
    // Unlike at the front, a NUL byte is accepted as padding at the end.
    while (!view.empty() && (IsWhiteSpace(view.back()) || view.back() == '\0')) {
        view.remove_suffix(1);
    }
    // Builds the error and leaves the throw to the caller, so each place that gives up is visible
    // as a throw.
    const auto refuse = [&text](const char* why) {
        return EdfFileError(
            "duration_of_data_record",
            fmt::format("EDF header field duration_of_data_record is \"{}\"; {}", Printable(text),
                        why));
    };
    // Tested ahead of the digits so that a negative number gets a message of its own; "-0" is
    // refused here as well.
    if (!view.empty() && view.front() == '-') {
        throw refuse("a positive number of seconds such as 1 or 1.024 is expected");
    }
    // Just one sign is taken off. In "++1" or "+ 1" the next character reaches the loop and is
    // refused there.
    if (!view.empty() && view.front() == '+') {
        view.remove_prefix(1);
    }
    structs::RecordDuration duration;
    bool point = false;
    bool digit = false;
    // Gathers the digits as one whole number and counts those after the point, so no binary
    // rounding comes in: "1.024" becomes digits 1024 with 3 decimals, and "2.50" becomes 250 with
    // 2. Trailing zeros are not reduced.
    for (const char c : view) {
        // A second point fails this test and falls through to the refusal.
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
            duration.digits = duration.digits * 10 + (c - '0');  // at most 8 digits
            duration.decimals += point ? 1 : 0;
        } else {
            throw refuse("a decimal number of seconds such as 1 or 1.024 is expected");
        }
    }
    // Catches an empty field and a lone ".", which the loop lets through.
    if (!digit) {
        throw refuse("a decimal number of seconds such as 1 or 1.024 is expected");
    }
    // Zero can be written in several ways, such as "0" or "0.000"; the gathered digits are 0 in
    // each.
    if (duration.digits == 0) {
        throw refuse("a record must last longer than 0 s");
    }
    return duration;
}

}  // namespace

// The field name travels apart from the message, so a caller can tell which field was refused
// without parsing text.
EdfFileError::EdfFileError(std::string field, const std::string& message)
    : std::runtime_error(message), field_(std::move(field)) {}

// Counts over the whole chunk: 256 samples per record in 10 records give 2560. After a failed
// ReadRecords the record count is 0, and so is the answer.
std::size_t EdfRecordChunk::GetSignalSampleCount(std::size_t signal) const {
    if (signal >= signal_samples_.size()) {
        throw std::out_of_range(fmt::format("EDF chunk has no signal {}", signal));
    }
    return static_cast<std::size_t>(signal_samples_[signal]) * record_count_;
}

std::size_t EdfRecordChunk::CopySignalSamples(std::size_t signal,
                                              std::span<std::int16_t> out) const {
    return CopySignalSamples(signal, 0, out);
}

// Each record holds the samples of signal 0, then those of signal 1 and so on, so one signal lies
// in slices a record apart. With signals of 4 and 2 samples a record has 12 bytes, and the slices
// of signal 1 start at bytes 8, 20 and 32. `first_record` counts from the start of the chunk, not
// of the file.
std::size_t EdfRecordChunk::CopySignalSamples(std::size_t signal, std::uint32_t first_record,
                                              std::span<std::int16_t> out) const {
    GetSignalSampleCount(signal);  // an unknown signal throws here
    const std::size_t per_record = signal_samples_[signal];
    // A start at or past the end gives 0 samples; without the test the unsigned subtraction would
    // wrap round to a huge number.
    const std::size_t available =
        first_record < record_count_ ? per_record * (record_count_ - first_record) : 0;
    // A small `out` ends the copy early, even inside a record, and the return value tells how many
    // samples were written.
    const std::size_t total = std::min(available, out.size());
    std::size_t copied = 0;
    for (std::size_t record = first_record; copied < total; ++record) {
        const std::uint8_t* in = bytes_.data() + record * record_size_ + signal_offsets_[signal];
        // Cuts the last slice to fit: with 4 samples per record and room for 6, the first turn
        // copies 4 and the second 2.
        const std::size_t n = std::min(per_record, total - copied);
        if constexpr (std::endian::native == std::endian::little) {
            // The samples already lie as the machine stores them.
            std::memcpy(out.data() + copied, in, n * sizeof(std::int16_t));
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                // The low byte comes first in the file. Going through the unsigned type keeps the
                // bit pattern, so the bytes FF FF become -1.
                const auto raw = static_cast<std::uint16_t>(in[2 * i] | (in[2 * i + 1] << 8));
                out[copied + i] = static_cast<std::int16_t>(raw);
            }
        }
        copied += n;
    }
    return copied;
}

EdfFile::EdfFile(const std::string& file_name)
    : file_name_(file_name),
      file_stream_(std::make_shared<std::ifstream>()),
      logger_(Logger::GetLog(Logger::kDefaultLogName)) {
    // A throw from here leaves no object behind, so any EdfFile that exists has passed the header
    // checks. Loading also logs each signal, which needs logger_ to be set already.
    Load();
}

EdfFile::~EdfFile() = default;

std::string EdfFile::GetFileName() const { return file_name_; }

structs::EdfData EdfFile::GetEdfData() const { return edf_data_; }

// The main header plus one block of the same size per signal, which is also where the data records
// begin. It is worked out from the signal count; number_of_bytes_in_header is only compared with
// it in CheckMainHeader. The count is widened before the addition and the product.
std::uint64_t EdfFile::GetHeaderSize() const {
    return (static_cast<std::uint64_t>(edf_data_.header_record.number_of_signals) + 1) *
           kEdfHeaderStructSize;
}

std::uint32_t EdfFile::GetRecordSize() const { return record_size_; }

std::uint32_t EdfFile::GetSignalOffset(std::size_t signal) const {
    // In bytes from the start of a data record; an unknown signal makes at() throw
    // std::out_of_range.
    return signal_offsets_.at(signal);
}

// True only when the full `size` bytes were read. On false the start of `data` may already have
// been overwritten.
bool EdfFile::GetData(char* data, std::uint64_t start, std::uint32_t size) {
    // Nothing is read, so neither `data` nor the start is looked at.
    if (size == 0) {
        return true;
    }
    // streamoff is signed, and a larger start would not survive the cast.
    if (start > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max())) {
        return false;
    }
    // A stream with a failure bit set refuses to seek.
    file_stream_->clear();
    file_stream_->seekg(static_cast<std::streamoff>(start), std::ios::beg);
    std::streamsize got = 0;
    if (*file_stream_) {
        file_stream_->read(data, size);
        got = file_stream_->gcount();
    }
    // A short read must not silence every later read of this stream.
    file_stream_->clear();
    return got == static_cast<std::streamsize>(size);
}

// Replaces the chunk's contents with `count` whole records. One chunk can be passed again and
// again, since its layout and bytes are set anew on each call.
void EdfFile::ReadRecords(std::uint64_t first_record, std::uint32_t count,
                          EdfRecordChunk* chunk) {
    if (chunk == nullptr) {
        throw std::invalid_argument("EdfFile::ReadRecords: no chunk given");
    }
    const auto records =
        static_cast<std::uint64_t>(edf_data_.header_record.number_of_data_records);
    // Written with a subtraction because first_record + count could wrap; the first half makes
    // sure that the subtraction cannot. Of 10 records, 3 from record 8 are refused since 3 > 2,
    // while 0 from record 10 pass.
    if (first_record > records || count > records - first_record) {
        throw std::out_of_range(fmt::format(
            "EDF file {}: records {} to {} asked, but it holds {} data records", file_name_,
            first_record, first_record + count, records));
    }
    // Stays 0 until the bytes are in, so a chunk whose read failed reports no samples instead of
    // stale or partial ones.
    chunk->record_count_ = 0;
    chunk->first_record_ = first_record;
    chunk->record_size_ = record_size_;
    // The layout is copied, so the chunk can find its samples without going back to this object.
    chunk->signal_offsets_ = signal_offsets_;
    chunk->signal_samples_.clear();
    for (const auto& signal : edf_data_.signal_records) {
        chunk->signal_samples_.push_back(
            static_cast<std::uint32_t>(signal.number_of_samples_by_record));
    }
    // Bounded by the file's size, which the header check compared with the records.
    const std::size_t bytes = static_cast<std::size_t>(count) * record_size_;
    chunk->bytes_.resize(bytes);
    // A count of 0 is valid and gives an empty chunk without touching the stream.
    if (bytes > 0) {
        const std::uint64_t start = GetHeaderSize() + first_record * record_size_;
        file_stream_->clear();
        file_stream_->seekg(static_cast<std::streamoff>(start), std::ios::beg);
        std::streamsize got = 0;
        if (*file_stream_) {
            file_stream_->read(reinterpret_cast<char*>(chunk->bytes_.data()),
                               static_cast<std::streamsize>(bytes));
            got = file_stream_->gcount();
        }
        file_stream_->clear();
        // The size was checked when the file was loaded, so a short read means a read error or a
        // file that has shrunk since.
        if (got != static_cast<std::streamsize>(bytes)) {
            throw EdfFileError(
                "data records",
                fmt::format("EDF file {} could not be read: {} of {} bytes of data records {} "
                            "to {} read",
                            file_name_, got, bytes, first_record, first_record + count - 1));
        }
    }
    chunk->record_count_ = count;
}

void EdfFile::Load() {
    // Opened once, and read through that very file: the caller removes the
    // file it was read from by what it was as it was opened, never whatever
    // has its name by then, nor the same file written since. Not blocking,
    // so that a pipe under the name cannot hold the run before it is refused.
    utils::OpenedInput input = utils::OpenInput(file_name_);
    const utils::Descriptor& fd = input.fd;
    if (fd.get() < 0) {
        throw EdfFileError("file", fmt::format("EDF file {} cannot be opened: {}", file_name_,
                                               input.error == ENOENT ? "no such file"
                                                                     : std::strerror(input.error)));
    }
    if (!input.file.IsRegular()) {
        throw EdfFileError("file",
                           fmt::format("EDF file {} cannot be opened: not a regular file", file_name_));
    }
    if (input.replaced) {
        throw EdfFileError("file", fmt::format("EDF file {} was replaced as it was opened",
                                               file_name_));
    }
    // Kept only after the refusals above, so these describe a regular file that was not replaced
    // while it was being opened.
    identity_ = input.file;
    entry_ = input.entry;
    folder_ = input.folder;
    // The stream opens the descriptor's file anew; without /proc it opens
    // the name, and must have found the same file there.
    file_stream_->open("/proc/self/fd/" + std::to_string(fd.get()), std::ios::in | std::ios::binary);
    if (!file_stream_->is_open()) {
        file_stream_->open(file_name_, std::ios::in | std::ios::binary);
        if (file_stream_->is_open() && !utils::SameFile(fd.get(), file_name_, true)) {
            throw EdfFileError("file", fmt::format("EDF file {} was replaced as it was opened",
                                                   file_name_));
        }
    }
    if (!file_stream_->is_open()) {
        throw EdfFileError("file", fmt::format("EDF file {} cannot be opened", file_name_));
    }
    // The size is measured on the stream that will do the reading, not looked up by name, which
    // could by now lead to another file.
    file_stream_->seekg(0, std::ios::end);
    const std::streamoff end = file_stream_->tellg();
    file_stream_->clear();
    file_stream_->seekg(0, std::ios::beg);
    // tellg answers -1 on failure; cast to unsigned, that would pass for an enormous file.
    if (end < 0) {
        throw EdfFileError("file", fmt::format("EDF file {} cannot be read", file_name_));
    }
    file_size_ = static_cast<std::uint64_t>(end);
    // From here on the main header is known to lie wholly inside the file.
    if (file_size_ < kEdfHeaderStructSize) {
        throw EdfFileError("file",
                           fmt::format("EDF file {} holds {} bytes, less than the {}-byte main header",
                                       file_name_, file_size_, kEdfHeaderStructSize));
    }

    // The order matters: the positions of the signal headers are computed from number_of_signals,
    // so CheckMainHeader must accept that number before GetSignalRecords uses it.
    edf_data_.header_record = GetHeaderRecord(file_stream_);
    CheckMainHeader();
    edf_data_.signal_records =
        GetSignalRecords(file_stream_, edf_data_.header_record.number_of_signals);
    CheckSignalRecords();
}

// Everything that later arithmetic relies on is refused here, before a single
// signal header or data byte is read.
void EdfFile::CheckMainHeader() const {
    const auto& header = edf_data_.header_record;
    // Zero is accepted. The size check in CheckSignalRecords then demands a file that ends right
    // after its headers.
    if (header.number_of_data_records < 0) {
        throw EdfFileError(
            "number_of_data_records",
            fmt::format("EDF file {}: number_of_data_records is {}; an unfinished recording "
                        "(-1) or a negative count cannot be read",
                        file_name_, header.number_of_data_records));
    }
    if (header.number_of_signals < 1) {
        throw EdfFileError("number_of_signals",
                           fmt::format("EDF file {}: number_of_signals is {}; at least one "
                                       "signal is needed",
                                       file_name_, header.number_of_signals));
    }
    const std::uint64_t needed = GetHeaderSize();
    // The negative case is tested first, as the cast would turn it into a huge number that passes
    // the comparison. An announced header longer than needed is accepted here.
    if (header.number_of_bytes_in_header < 0 ||
        needed > static_cast<std::uint64_t>(header.number_of_bytes_in_header)) {
        throw EdfFileError(
            "number_of_signals",
            fmt::format("EDF file {}: number_of_signals {} needs a header of {} bytes, "
                        "but number_of_bytes_in_header is {}",
                        file_name_, header.number_of_signals, needed,
                        header.number_of_bytes_in_header));
    }
    // Makes sure that the signal headers lie inside the file, and that file_size_ -
    // GetHeaderSize() cannot wrap in CheckSignalRecords.
    if (needed > file_size_) {
        throw EdfFileError("number_of_signals",
                           fmt::format("EDF file {}: number_of_signals {} needs a header of {} "
                                       "bytes, but the file holds {} bytes",
                                       file_name_, header.number_of_signals, needed, file_size_));
    }
}

// Checks the signals one after the other and lays out the record on the way. Signals of 4 and 2
// samples of 2 bytes each get the offsets 0 and 8, and the record size becomes 12.
void EdfFile::CheckSignalRecords() {
    constexpr auto kSampleMin = std::numeric_limits<std::int16_t>::min();
    constexpr auto kSampleMax = std::numeric_limits<std::int16_t>::max();
    std::uint64_t record_size = 0;
    signal_offsets_.clear();
    for (std::size_t k = 0; k < edf_data_.signal_records.size(); ++k) {
        const auto& signal = edf_data_.signal_records[k];
        // `k` counts from 0, as does the signal index that the other methods take.
        const std::string which = fmt::format("signal {} ({})", k, Printable(signal.label));
        if (signal.number_of_samples_by_record < 1) {
            throw EdfFileError("number_of_samples_by_record",
                               fmt::format("EDF file {}: {} has number_of_samples_by_record {}; "
                                           "at least 1 is needed",
                                           file_name_, which, signal.number_of_samples_by_record));
        }
        // The header value is read as 32 bits, while a sample is stored in 16.
        if (signal.digital_min < kSampleMin || signal.digital_min > kSampleMax) {
            throw EdfFileError("digital_min",
                               fmt::format("EDF file {}: {} has digital_min {}, outside the "
                                           "16-bit sample range",
                                           file_name_, which, signal.digital_min));
        }
        if (signal.digital_max < kSampleMin || signal.digital_max > kSampleMax) {
            throw EdfFileError("digital_max",
                               fmt::format("EDF file {}: {} has digital_max {}, outside the "
                                           "16-bit sample range",
                                           file_name_, which, signal.digital_max));
        }
        // Only equal limits are refused, since the gain divides by their difference; a minimum
        // above the maximum passes.
        if (signal.digital_min == signal.digital_max) {
            throw EdfFileError("digital_max",
                               fmt::format("EDF file {}: {} has equal digital_min and "
                                           "digital_max ({}); its gain is undefined",
                                           file_name_, which, signal.digital_max));
        }
        // Pushed before this signal's bytes are added, so it is where the signal starts. The cast
        // loses nothing, because the previous turn kept the sum within the limit.
        signal_offsets_.push_back(static_cast<std::uint32_t>(record_size));
        // Widened before the product, which could exceed 32 bits.
        record_size += static_cast<std::uint64_t>(signal.number_of_samples_by_record) *
                       kEdfBytesPerSample;
        // Tested on each turn and not after the loop, so the sum never grows past the limit by
        // more than one signal.
        if (record_size > kEdfMaxDataRecordSize) {
            throw EdfFileError("number_of_samples_by_record",
                               fmt::format("EDF file {}: number_of_samples_by_record of {} makes "
                                           "a data record of {} bytes, more than {}",
                                           file_name_, which, record_size, kEdfMaxDataRecordSize));
        }
    }
    // At least one signal with at least one sample is assured by now, so the size is not 0 and can
    // be divided by below.
    record_size_ = static_cast<std::uint32_t>(record_size);

    // At most 99999999 records of at most 65535 bytes: no overflow. The
    // body must be exactly the records announced: a count below what the
    // file holds would drop the end of the recording unseen, one above it
    // would read records that are not there.
    const auto records =
        static_cast<std::uint64_t>(edf_data_.header_record.number_of_data_records);
    const std::uint64_t needed = GetHeaderSize() + records * record_size_;
    if (needed != file_size_) {
        const std::uint64_t body = file_size_ - GetHeaderSize();
        // These numbers serve the message only: a body of 30 bytes with records of 12 is reported
        // as 2 records of 12 bytes and 6 bytes more.
        const std::uint64_t whole = body / record_size_;
        const std::uint64_t rest = body % record_size_;
        const std::string held =
            fmt::format("{} records of {} bytes", whole, record_size_) +
            (rest == 0 ? std::string() : fmt::format(" and {} bytes more", rest));
        // The field as written, and the number it was read as when that
        // differs ("6e1" is 6).
        std::string_view field(records_text_);
        // Takes off the padding, so that a plainly written count compares equal to its number
        // below.
        while (!field.empty() && (IsWhiteSpace(field.back()) || field.back() == '\0')) {
            field.remove_suffix(1);
        }
        while (!field.empty() && IsWhiteSpace(field.front())) {
            field.remove_prefix(1);
        }
        // "10" is shown as it stands, while "010" appears as "010" (read as 10), because the texts
        // differ although the value is the same.
        const std::string count = field == std::to_string(records)
                                      ? std::string(field)
                                      : fmt::format("\"{}\" (read as {})",
                                                    Printable(std::string(field)), records);
        throw EdfFileError("number_of_data_records",
                           fmt::format("EDF file {}: number_of_data_records is {}, but its {} "
                                       "bytes of data records are {}",
                                       file_name_, count, body, held));
    }
}

// Text fields are stored as GetString returns them, and numbers are parsed on the spot, so a
// malformed one stops the load here. Whether the parsed counts make sense is left to
// CheckMainHeader.
structs::EdfHeaderRecord EdfFile::GetHeaderRecord(
    const std::shared_ptr<std::ifstream>& file_stream) {
    using utils::Stream;
    structs::EdfHeaderRecord header;
    header.version = Stream::GetString(file_stream, kEdfHeaderVersionOffset, kEdfHeaderVersionSize);
    header.patient = GetPatient(file_stream);
    header.recording_id = GetRecordingId(file_stream);
    header.start_date =
        Stream::GetString(file_stream, kEdfHeaderStartDateOffset, kEdfHeaderStartDateSize);
    header.start_time =
        Stream::GetString(file_stream, kEdfHeaderStartTimeOffset, kEdfHeaderStartTimeSize);
    header.number_of_bytes_in_header = ParseInteger<std::int32_t>(
        Stream::GetString(file_stream, kEdfHeaderNumberBytesHeaderOffset,
                          kEdfHeaderNumberBytesHeaderSize),
        "number_of_bytes_in_header");
    header.reserved =
        Stream::GetString(file_stream, kEdfHeaderReservedOffset, kEdfHeaderReservedSize);
    // The raw text is kept as a member because CheckSignalRecords quotes it when the count does
    // not match the file.
    records_text_ =
        Stream::GetString(file_stream, kEdfHeaderNumberRecordsOffset, kEdfHeaderNumberRecordsSize);
    header.number_of_data_records =
        ParseInteger<std::int64_t>(records_text_, "number_of_data_records");
    header.duration_of_data_record = ParseDuration(Stream::GetString(
        file_stream, kEdfHeaderDurationRecordOffset, kEdfHeaderDurationRecordSize));
    header.number_of_signals = ParseInteger<std::int32_t>(
        Stream::GetString(file_stream, kEdfHeaderNumberSignalsOffset, kEdfHeaderNumberSignalsSize),
        "number_of_signals");
    return header;
}

// Takes the parts by position alone. A missing part is left empty, and text after the fourth part
// is dropped.
structs::Patient EdfFile::GetPatient(const std::shared_ptr<std::ifstream>& file_stream) {
    const auto tokens = Tokens(
        utils::Stream::GetString(file_stream, kEdfHeaderPatientOffset, kEdfHeaderPatientSize), 4);
    structs::Patient patient;
    patient.code = tokens[0];
    patient.sex = tokens[1];
    patient.date_of_birth = tokens[2];
    patient.name = tokens[3];
    return patient;
}

// Also split by position, so free text is spread over the fields: "routine sleep study" puts
// "routine" in static_text, "sleep" in start_date and "study" in investigation_code, and leaves
// the other two empty.
structs::RecordingId EdfFile::GetRecordingId(const std::shared_ptr<std::ifstream>& file_stream) {
    const auto tokens = Tokens(
        utils::Stream::GetString(file_stream, kEdfHeaderRecordingOffset, kEdfHeaderRecordingSize),
        5);
    structs::RecordingId recording;
    recording.static_text = tokens[0];
    recording.start_date = tokens[1];
    recording.investigation_code = tokens[2];
    recording.responsible_code = tokens[3];
    recording.equipment_code = tokens[4];
    return recording;
}

// The signal headers are stored field by field: the labels of all signals, then all their
// transducers, and so on. A field's column therefore starts at its offset times the number of
// signals, and the signal's own entry lies current_ns entries further. With 3 signals, a field at
// offset 16 of size 80 for signal 2 is at 16 * 3 + 80 * 2 = 208 bytes after the main header.
structs::EdfSignalRecord EdfFile::GetSignal(const std::shared_ptr<std::ifstream>& file_stream,
                                            std::int32_t ns, std::int32_t current_ns) {
    // ns is at most 9999 (a 4-character field) and was checked to be positive,
    // so every position fits in 32 bits.
    auto field = [&](std::uint16_t offset, std::uint8_t size) {
        return utils::Stream::GetString(file_stream,
                                        kEdfHeaderStructSize + offset * ns + size * current_ns,
                                        size);
    };
    // Added to the field name in parse errors, as in "digital_min of signal 2".
    const std::string which = fmt::format(" of signal {}", current_ns);
    structs::EdfSignalRecord signal;
    signal.label = field(kSignalLabelOffset, kSignalLabelSize);
    signal.transducer = field(kSignalTransducerOffset, kSignalTransducerSize);
    signal.physical_dimension = field(kSignalPhyDimensionOffset, kSignalPhyDimensionSize);
    // The physical limits stay text and are not checked here, while the digital ones are parsed at
    // once because CheckSignalRecords compares them.
    signal.physical_min = field(kSignalPhyMinOffset, kSignalPhyMinSize);
    signal.physical_max = field(kSignalPhyMaxOffset, kSignalPhyMaxSize);
    signal.digital_min = ParseInteger<std::int32_t>(
        field(kSignalDigitalMinOffset, kSignalDigitalMinSize), "digital_min" + which);
    signal.digital_max = ParseInteger<std::int32_t>(
        field(kSignalDigitalMaxOffset, kSignalDigitalMaxSize), "digital_max" + which);
    signal.prefiltering = field(kSignalPrefilteringOffset, kSignalPrefilteringSize);
    signal.number_of_samples_by_record =
        ParseInteger<std::int32_t>(field(kSignalNumSamplesOffset, kSignalNumSamplesSize),
                                   "number_of_samples_by_record" + which);
    signal.reserved = field(kSignalReservedOffset, kSignalReservedSize);
    return signal;
}

// Returns the signals in file order, so a position in the vector is the signal index used for
// offsets and samples.
std::vector<structs::EdfSignalRecord> EdfFile::GetSignalRecords(
    const std::shared_ptr<std::ifstream>& file_stream, std::int32_t number_signals) {
    std::vector<structs::EdfSignalRecord> signals;
    // Keeps a negative count from becoming a huge size in the cast; the loop below does nothing
    // for such a count.
    signals.reserve(static_cast<std::size_t>(std::max(number_signals, 0)));
    for (std::int32_t k = 0; k < number_signals; ++k) {
        auto signal = GetSignal(file_stream, number_signals, k);
        // Only the label loses its white space; the other text fields stay as they were read.
        signal.label = RemoveSpacesFromString(signal.label);
        logger_->info("{}: Loading signal {}", "GetSignalRecords", Printable(signal.label));
        signals.push_back(std::move(signal));
    }
    return signals;
}

// Removes white space inside the text as well as around it, so "EEG Fpz-Cz  " becomes "EEGFpz-Cz".
std::string EdfFile::RemoveSpacesFromString(const std::string& str) {
    std::string out;
    out.reserve(str.size());
    std::copy_if(str.begin(), str.end(), std::back_inserter(out),
                 [](char c) { return !IsWhiteSpace(c); });
    return out;
}

}  // namespace ravlune::readers
