#include "structs/EdfHeaderRecord.h"

#include <cstdlib>

namespace ravlune::structs {

namespace {

std::int64_t PowerOfTen(std::int32_t n) {
    std::int64_t p = 1;
    for (std::int32_t i = 0; i < n; ++i) {
        p *= 10;
    }
    return p;
}

}  // namespace

double RecordDuration::Seconds() const {
    return static_cast<double>(digits) / static_cast<double>(PowerOfTen(decimals));
}

std::int32_t RecordDuration::FieldPrecision() const {
    // A whole part of n digits ("0" counts as one) and the point leave 7 - n.
    std::int32_t whole_digits = 1;
    for (std::int64_t whole = digits / PowerOfTen(decimals); whole >= 10; whole /= 10) {
        ++whole_digits;
    }
    const std::int32_t room = whole_digits >= 7 ? 0 : 7 - whole_digits;
    return room > decimals ? room : decimals;
}

std::optional<std::int64_t> RecordDuration::WholeRate(std::int64_t samples) const {
    if (digits <= 0 || samples <= 0 || samples > (std::int64_t{1} << 31)) {
        return std::nullopt;
    }
    // The field holds at most 8 characters: digits < 10^8, decimals <= 7, and
    // a record has at most 32767 samples, so nothing below overflows.
    const std::int64_t scaled_samples = samples * PowerOfTen(decimals);
    const std::int64_t rate = (2 * scaled_samples + digits) / (2 * digits);  // rounded
    if (rate < 1) {
        return std::nullopt;
    }
    // samples / rate, written with the field's precision, must give the
    // field's text: |samples / rate - digits / 10^d| <= 1 / (2 * 10^p).
    const std::int32_t precision = FieldPrecision();
    const std::int64_t lhs = samples * PowerOfTen(precision);
    const std::int64_t rhs = rate * digits * PowerOfTen(precision - decimals);
    if (2 * std::llabs(lhs - rhs) > rate) {
        return std::nullopt;
    }
    return rate;
}

double EdfHeaderRecord::GetDuration() const {
    return static_cast<double>(number_of_data_records) * duration_of_data_record.Seconds();
}

}  // namespace ravlune::structs
