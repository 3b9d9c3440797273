/*
 * Derives the recording length from two header fields on each call.
 */
#include "structs/EdfHeaderRecord.h"

namespace ravlune::structs {

std::int64_t EdfHeaderRecord::GetDuration() const {
    return number_of_data_records * duration_of_data_record;
}

}  // namespace ravlune::structs
