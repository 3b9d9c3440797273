#include "converters/EdfStartDate.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "utils/String.h"

namespace ravlune {

namespace {

namespace chr = std::chrono;

// EDF's two-digit year: 85 to 99 are 1985 to 1999, 00 to 84 are 2000 to 2084.
constexpr int kEdfFirstTwoDigitYear = 1985;

int YearOfTwoDigits(int yy) {
    const int century = yy >= kEdfFirstTwoDigitYear % 100 ? 1900 : 2000;
    return century + yy;
}

// What the recording field's "Startdate dd-MMM-yyyy" gives.
struct Startdate {
    enum Kind {
        kNone,     // no Startdate, "X" (unknown), or not of the form
        kNotReal,  // of the form, but no day of the calendar (29-FEB-2100)
        kDate,
    } kind = kNone;
    chr::year_month_day date{};
};

Startdate RecordingStartdate(const structs::RecordingId& id) {
    const std::string& text = id.start_date;
    if (id.static_text != "Startdate" || text.size() != 11 || text[2] != '-' || text[6] != '-') {
        return {};
    }
    const auto digits = [&text](std::size_t from, std::size_t count) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    std::string month = text.substr(3, 3);
    for (char& c : month) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const auto m = EdfStartDate::kMonths.find(month);
    const auto d = digits(0, 2);
    const auto y = digits(7, 4);
    if (m == EdfStartDate::kMonths.end() || !d || !y) {
        return {};
    }
    const chr::year_month_day date{chr::year{*y}, chr::month{m->second},
                                   chr::day{static_cast<unsigned>(*d)}};
    return {date.ok() ? Startdate::kDate : Startdate::kNotReal, date};
}

// A date or time field of the EDF header and the form it must have.
struct HeaderField {
    const std::string& text;
    const char* name;
    const char* what;
    const char* form;

    std::invalid_argument Refusal(const char* kind) const {
        const std::size_t first = text.find_first_not_of(" \t");
        const std::string shown =
            first == std::string::npos
                ? std::string()
                : text.substr(first, text.find_last_not_of(" \t") - first + 1);
        return std::invalid_argument(
            fmt::format("EDF header field {} is \"{}\"; {} {} of the form {} is expected", name,
                        utils::String::Printable(shown), kind, what, form));
    }
};

// The three numbers of "nn.nn.nn" (the field's text, or the text given);
// anything else is refused.
std::array<int, 3> DottedField(const HeaderField& field, std::string_view text) {
    if (text.size() != 8) {
        throw field.Refusal("a");
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 2 || i == 5 ? c != '.' : (c < '0' || c > '9')) {
            throw field.Refusal("a");
        }
    }
    std::array<int, 3> parts{};
    for (std::size_t p = 0; p < parts.size(); ++p) {
        parts[p] = (text[3 * p] - '0') * 10 + (text[3 * p + 1] - '0');
    }
    return parts;
}

}  // namespace

const std::map<std::string, std::uint8_t> EdfStartDate::kMonths = {
    {"JAN", 1}, {"FEB", 2}, {"MAR", 3}, {"APR", 4},  {"MAY", 5},  {"JUN", 6},
    {"JUL", 7}, {"AUG", 8}, {"SEP", 9}, {"OCT", 10}, {"NOV", 11}, {"DEC", 12}};

EdfStartDate EdfStartDate::FromHeader(const structs::EdfHeaderRecord& header,
                                      const std::string& edf_filename) {
    // Each field must be EDF's two digits, dot, two digits, dot, two digits,
    // with values that exist: taken by character position, "9.15.30" would
    // pass for 09:05 and "10.3.21" for 2001-03-10. EDF+ writes the year as
    // "yy" after 2084 and gives it in full in the recording field.
    const HeaderField date_field{header.start_date, "start_date", "date", "dd.mm.yy"};
    const HeaderField time_field{header.start_time, "start_time", "time", "hh.mm.ss"};
    const bool open_year = header.start_date.size() == 8 && header.start_date.ends_with("yy");
    const std::array<int, 3> date =
        DottedField(date_field, open_year ? header.start_date.substr(0, 6) + "00"
                                          : std::string_view(header.start_date));
    const std::array<int, 3> time = DottedField(time_field, header.start_time);

    // The recording field's date, when it gives one, carries the century
    // (a recording of 1980 is "80" in the header); one that names another
    // day than the header leaves the recording's date unknown.
    EdfStartDate result;
    const Startdate startdate = RecordingStartdate(header.recording_id);
    const std::string startdate_text =
        "\"Startdate " + utils::String::Printable(header.recording_id.start_date) + "\"";
    if (startdate.kind != Startdate::kDate && header.recording_id.static_text == "Startdate" &&
        header.recording_id.start_date != "X") {
        result.unused_startdate = fmt::format(
            "EDF file {}: the recording field's {} is no real date of the form dd-MMM-yyyy; it "
            "was not used.",
            edf_filename, startdate_text);
    }
    int year = 0;
    if (startdate.kind == Startdate::kDate) {
        year = static_cast<int>(startdate.date.year());
        if (static_cast<unsigned>(startdate.date.day()) != static_cast<unsigned>(date[0]) ||
            static_cast<unsigned>(startdate.date.month()) != static_cast<unsigned>(date[1]) ||
            (!open_year && year % 100 != date[2])) {
            throw std::invalid_argument(fmt::format(
                "EDF file {}: the recording field's {} and the header's start_date \"{}\" "
                "disagree, so the recording's date is unknown",
                edf_filename, startdate_text, utils::String::Printable(header.start_date)));
        }
    } else if (open_year && startdate.kind == Startdate::kNotReal) {
        // It gives a year, of a day that does not exist.
        throw std::invalid_argument(fmt::format(
            "EDF header field start_date is \"{}\", and the recording field's {}, which would "
            "tell the year, is not a real date",
            utils::String::Printable(header.start_date), startdate_text));
    } else if (open_year) {
        throw std::invalid_argument(fmt::format(
            "EDF header field start_date is \"{}\", but the recording field gives no "
            "\"Startdate dd-MMM-yyyy\" to tell the year",
            utils::String::Printable(header.start_date)));
    } else {
        year = YearOfTwoDigits(date[2]);
    }
    const chr::year_month_day day{chr::year{year}, chr::month{static_cast<unsigned>(date[1])},
                                  chr::day{static_cast<unsigned>(date[0])}};
    if (!day.ok()) {
        throw date_field.Refusal("a real");
    }
    if (time[0] > 23 || time[1] > 59 || time[2] > 59) {
        throw time_field.Refusal("a real");
    }
    result.start = chr::sys_days{day} + chr::hours{time[0]} + chr::minutes{time[1]} +
                   chr::seconds{time[2]};
    return result;
}

}  // namespace ravlune
