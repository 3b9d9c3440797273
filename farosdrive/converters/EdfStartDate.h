// When an EDF recording starts by its header: the start_date and start_time
// fields, EDF's two-digit years, and the EDF+ recording field's
// "Startdate dd-MMM-yyyy", which carries the century, and the year where the
// header writes "yy" (after 2084).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "structs/EdfHeaderRecord.h"

namespace ravlune {

struct EdfStartDate {
    // The months of a Startdate, as EDF+ writes them (any case is read).
    static const std::map<std::string, std::uint8_t> kMonths;

    // The header's start date and time, to the second.
    std::chrono::sys_seconds start;
    // A Startdate that was given but not used (no real date, or not of the
    // form), as a sentence for the log; empty otherwise.
    std::string unused_startdate;

    // Reads the header of `edf_filename` (named in the sentences). A field
    // not of EDF's form, a date or time that does not exist, a year the
    // header leaves open ("yy") without a real Startdate, or a Startdate of
    // another day than the header's is refused with std::invalid_argument
    // and a sentence naming the field.
    static EdfStartDate FromHeader(const structs::EdfHeaderRecord& header,
                                   const std::string& edf_filename);
};

}  // namespace ravlune
