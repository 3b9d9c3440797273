// The main header of an EDF / EDF+ recording.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ravlune::structs {

// The EDF+ local patient identification, split into its subfields.
struct Patient {
    std::string code;
    std::string sex;
    std::string date_of_birth;
    std::string name;
    std::vector<std::string> extra_infos;
    bool operator==(const Patient&) const = default;
};

// The EDF+ local recording identification, split into its subfields.
struct RecordingId {
    std::string static_text;
    std::string start_date;
    std::string investigation_code;
    std::string responsible_code;
    std::string equipment_code;
    std::vector<std::string> extra_infos;
    bool operator==(const RecordingId&) const = default;
};

// The duration of a data record as its 8-character field gives it: exactly
// `digits` / 10^`decimals` seconds ("1.024" is 1024 and 3).
struct RecordDuration {
    std::int64_t digits = 0;
    std::int32_t decimals = 0;

    double Seconds() const;
    // The decimals an 8-character field has room for at this value: how
    // finely a writer could have given the duration.
    std::int32_t FieldPrecision() const;
    // The rate of a signal of `samples` per record, when it is a whole number
    // of hertz to the precision of the field: 256 per "1.024" is 250 Hz, 1
    // per "0.333333" is 3 Hz, 1 per "0.33" is none.
    std::optional<std::int64_t> WholeRate(std::int64_t samples) const;
    bool operator==(const RecordDuration&) const = default;
};

struct EdfHeaderRecord {
    std::string version;
    Patient patient;
    RecordingId recording_id;
    std::string start_date;
    std::string start_time;
    std::int32_t number_of_bytes_in_header = 0;
    std::string reserved;
    std::int64_t number_of_data_records = 0;
    RecordDuration duration_of_data_record;
    std::int32_t number_of_signals = 0;

    // Length of the recording in seconds, as the header gives it.
    double GetDuration() const;
    bool operator==(const EdfHeaderRecord&) const = default;
};

}  // namespace ravlune::structs
