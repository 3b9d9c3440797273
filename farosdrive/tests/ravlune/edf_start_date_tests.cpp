// The EDF start date on its own: the header's fields, EDF's two-digit
// years, the EDF+ Startdate that carries the century, and the calendar.
#include "converters/EdfStartDate.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace chr = std::chrono;

struct Case {
    const char* date;       // header start_date
    const char* time;       // header start_time
    const char* startdate;  // the recording field's Startdate, or nullptr for none
    // "yyyy-mm-dd hh:mm:ss", or the words of the refusal (starting with "!")
    std::vector<std::string> want;
    const char* unused = nullptr;  // words of the sentence for the log
};

std::string Text(chr::sys_seconds start) {
    const chr::sys_days day = chr::floor<chr::days>(start);
    const chr::year_month_day ymd{day};
    const chr::hh_mm_ss<chr::seconds> clock{start - day};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

TEST(EdfStartDate, CalendarTable) {
    const Case cases[] = {
        // EDF's two-digit years, without a Startdate.
        {"15.06.85", "08.30.00", nullptr, {"1985-06-15 08:30:00"}},
        {"29.02.84", "23.59.59", "X", {"2084-02-29 23:59:59"}},
        {"29.02.00", "00.00.00", nullptr, {"2000-02-29 00:00:00"}},
        {"29.02.99", "00.00.00", nullptr, {"!start_date is \"29.02.99\"; a real date"}},
        {"31.04.21", "12.00.00", nullptr, {"!a real date of the form dd.mm.yy"}},
        {"01.01.21", "24.00.00", nullptr, {"!start_time is \"24.00.00\"; a real time"}},
        {"9.15.30 ", "12.00.00", nullptr, {"!start_date is \"9.15.30\"; a date of the form"}},
        // The Startdate gives the century, and the year after 2084.
        {"15.06.80", "08.30.00", "15-JUN-1980", {"1980-06-15 08:30:00"}},
        {"01.01.01", "00.00.00", "01-jan-0001", {"0001-01-01 00:00:00"}},
        {"31.12.99", "23.59.59", "31-DEC-9999", {"9999-12-31 23:59:59"}},
        {"29.02.yy", "10.00.00", "29-FEB-2096", {"2096-02-29 10:00:00"}},
        {"15.06.yy", "10.00.00", nullptr,
         {"!start_date is \"15.06.yy\", but the recording field gives no \"Startdate "
          "dd-MMM-yyyy\" to tell the year"}},
        // 2100 is no leap year: the Startdate is there, but no real date.
        {"29.02.yy", "10.00.00", "29-FEB-2100",
         {"!EDF header field start_date is \"29.02.yy\", and the recording field's \"Startdate "
          "29-FEB-2100\", which would tell the year, is not a real date"}},
        // Nor is 1900: the header's own two-digit year stands, and the log says why.
        {"29.02.00", "10.00.00", "29-FEB-1900", {"2000-02-29 10:00:00"},
         "the recording field's \"Startdate 29-FEB-1900\" is no real date"},
        {"15.06.95", "10.00.00", "16-JUN-1995",
         {"!\"Startdate 16-JUN-1995\" and the header's start_date \"15.06.95\" disagree"}},
        // The century is the Startdate's, even against EDF's own years.
        {"15.06.95", "10.00.00", "15-JUN-2095", {"2095-06-15 10:00:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time + " Startdate " +
                     (c.startdate != nullptr ? c.startdate : "none"));
        ravlune::structs::EdfHeaderRecord header;
        header.start_date = c.date;
        header.start_time = c.time;
        if (c.startdate != nullptr) {
            header.recording_id.static_text = "Startdate";
            header.recording_id.start_date = c.startdate;
        }
        const bool refused = c.want.front().front() == '!';
        try {
            const auto got = ravlune::EdfStartDate::FromHeader(header, "rec.edf");
            EXPECT_FALSE(refused) << "accepted as " << Text(got.start);
            if (!refused) {
                EXPECT_EQ(Text(got.start), c.want.front());
            }
            if (c.unused != nullptr) {
                EXPECT_NE(got.unused_startdate.find(c.unused), std::string::npos)
                    << got.unused_startdate;
            } else {
                EXPECT_EQ(got.unused_startdate, "");
            }
        } catch (const std::invalid_argument& e) {
            ASSERT_TRUE(refused) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.want.front().substr(1)), std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
