// The main header of an EDF / EDF+ recording.
#pragma once

#include <cstdint>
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

struct EdfHeaderRecord {
    std::string version;
    Patient patient;
    RecordingId recording_id;
    std::string start_date;
    std::string start_time;
    std::int32_t number_of_bytes_in_header = 0;
    std::string reserved;
    std::int64_t number_of_data_records = 0;
    std::int64_t duration_of_data_record = 0;  // whole seconds
    std::int32_t number_of_signals = 0;

    // Length of the recording in seconds. Both factors come from 8-character
    // fields, so the product always fits.
    std::int64_t GetDuration() const;
    bool operator==(const EdfHeaderRecord&) const = default;
};

}  // namespace ravlune::structs
