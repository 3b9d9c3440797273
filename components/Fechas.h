// Dates as the forms store them: whole day numbers of the platform's
// date-time scale (day 0 is 30 December 1899, day 1 the 31st), shown with
// the platform's date-format patterns ("dd/mm/yyyy", "yyyy-mm-dd", ...).
// "Today" comes from a clock that tests can set.
#pragma once

#include <QDate>
#include <QString>

#include <functional>
#include <string>

// Day number of a date, and the date of a day number.
int DiaDeFecha(const QDate& fecha);
QDate FechaDeDia(int dia);

// The clock "today" is asked of: the local date unless replaced.
using TRelojFecha = std::function<QDate()>;
QDate Hoy();
// Installs a clock (an empty one gives back the local date) and answers
// the one it replaces.
TRelojFecha SetRelojFecha(TRelojFecha reloj);

// Installs a clock for the lifetime of the object (tests).
class ScopedRelojFecha {
public:
    explicit ScopedRelojFecha(TRelojFecha reloj) : anterior_(SetRelojFecha(std::move(reloj))) {}
    ~ScopedRelojFecha() { SetRelojFecha(std::move(anterior_)); }
    ScopedRelojFecha(const ScopedRelojFecha&) = delete;
    ScopedRelojFecha& operator=(const ScopedRelojFecha&) = delete;

private:
    TRelojFecha anterior_;
};

// `fecha` (at midnight) written with a date-format pattern: d dd (day),
// ddd dddd (day name), m mm (month), mmm mmmm (month name), yy yyyy (year),
// h hh n nn s ss (the time, zero here; "m" right after an hour means
// minutes), "/" the date separator, text in single or double quotes as it
// stands; any other character as it stands.
QString FormatearFecha(const std::string& formato, const QDate& fecha);
