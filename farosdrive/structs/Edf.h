// The parsed header of an EDF / EDF+ recording: main header and signal headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "structs/EdfHeaderRecord.h"

namespace ravlune::structs {

struct EdfSignalRecord {
    std::string label;  // without any white space
    std::string transducer;
    std::string physical_dimension;
    std::string physical_min;  // kept as stored: decimals and blanks included
    std::string physical_max;
    std::int32_t digital_min = 0;
    std::int32_t digital_max = 0;
    std::string prefiltering;
    std::int32_t number_of_samples_by_record = 0;
    std::string reserved;
    bool operator==(const EdfSignalRecord&) const = default;
};

struct EdfData {
    EdfHeaderRecord header_record;
    std::vector<EdfSignalRecord> signal_records;  // in header order
    bool operator==(const EdfData&) const = default;
};

}  // namespace ravlune::structs
