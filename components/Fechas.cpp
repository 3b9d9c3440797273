/*
 * Converts between QDate and whole day numbers by counting from kDiaCero, keeps one replaceable
 * clock for Hoy, and writes dates from a pattern. FormatearFecha walks the pattern once from left
 * to right, taking a run of the same letter as one item whose length picks the form. The clock is
 * state shared by the whole process, and no lock guards it here.
 */
#include "Fechas.h"

#include <QLocale>

#include <cctype>
#include <string>

namespace {

const QDate kDiaCero(1899, 12, 30);

// The platform's one "today" for the process; empty means the local date.
TRelojFecha& Reloj() {
    // Built on first use, so a call made while other globals are still being initialised finds it
    // ready.
    static TRelojFecha reloj;
    return reloj;
}

// How many times the letter at `i` repeats (case-insensitive).
std::size_t Repeticiones(const std::string& formato, std::size_t i) {
    const char letra = static_cast<char>(std::tolower(static_cast<unsigned char>(formato[i])));
    std::size_t n = 0;
    // The letter at `i` matches itself, so the count is at least 1 for a valid `i` and the
    // caller's walk moves forward.
    while (i + n < formato.size() &&
           std::tolower(static_cast<unsigned char>(formato[i + n])) == letra) {
        ++n;
    }
    return n;
}

std::string DosCifras(int n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

int DiaDeFecha(const QDate& fecha) { return static_cast<int>(kDiaCero.daysTo(fecha)); }

QDate FechaDeDia(int dia) { return kDiaCero.addDays(dia); }

QDate Hoy() {
    const TRelojFecha& reloj = Reloj();
    return reloj ? reloj() : QDate::currentDate();
}

TRelojFecha SetRelojFecha(TRelojFecha reloj) {
    // The old clock is moved out before the new one takes its place, so the caller owns it and can
    // install it again, as ScopedRelojFecha does when it ends.
    TRelojFecha anterior = std::move(Reloj());
    Reloj() = std::move(reloj);
    return anterior;
}

QString FormatearFecha(const std::string& formato, const QDate& fecha) {
    const QLocale locale;
    std::string out;  // UTF-8: literal text is copied byte by byte
    bool tras_hora = false;  // "m" right after an hour is the minutes
    std::size_t i = 0;
    while (i < formato.size()) {
        const char c = formato[i];
        const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '\'' || c == '"') {
            const std::size_t fin = formato.find(c, i + 1);
            // A quote that is never closed takes the rest of the pattern as literal text. Two
            // quotes together add nothing, and the other kind of quote inside a quoted text is
            // copied.
            const std::size_t hasta = fin == std::string::npos ? formato.size() : fin;
            out += formato.substr(i + 1, hasta - i - 1);
            i = fin == std::string::npos ? formato.size() : fin + 1;
            continue;
        }
        // Only pattern letters are taken as runs; other characters go one at a time. "dd/mm/yyyy"
        // is read as dd, /, mm, /, yyyy and gives "05/03/2024" for 5 March 2024.
        const std::size_t n = (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 'n' || l == 's')
                                   ? Repeticiones(formato, i)
                                   : 1;
        switch (l) {
            case 'd':
                if (n == 1) out += std::to_string(fecha.day());
                else if (n == 2) out += DosCifras(fecha.day());
                else if (n == 3) out += locale.dayName(fecha.dayOfWeek(), QLocale::ShortFormat).toStdString();
                else out += locale.dayName(fecha.dayOfWeek(), QLocale::LongFormat).toStdString();
                break;
            case 'm':
                // In "hh:mm" the second item gives "00", while "mm" with no hour before it gives
                // the month.
                if (tras_hora) out += n >= 2 ? "00" : "0";
                else if (n == 1) out += std::to_string(fecha.month());
                else if (n == 2) out += DosCifras(fecha.month());
                else if (n == 3) out += locale.monthName(fecha.month(), QLocale::ShortFormat).toStdString();
                else out += locale.monthName(fecha.month(), QLocale::LongFormat).toStdString();
                break;
            case 'y':
                // The year 2005 gives "05" with one or two letters and "2005" with three or more.
                out += n <= 2 ? DosCifras(fecha.year() % 100) : std::to_string(fecha.year());
                break;
            case 'h':
            case 'n':
            case 's':
                out += n >= 2 ? "00" : "0";
                break;
            case '/':
                out += '/';
                break;
            default:
                out += c;
                break;
        }
        // Separators, quoted text, "n" and "s" leave the flag as it was, so the ":" of "hh:mm"
        // does not break the link. The "m" itself clears it, so a later "m" is the month again.
        if (l == 'h') tras_hora = true;
        else if (l == 'm' || l == 'd' || l == 'y') tras_hora = false;
        i += n;
    }
    return QString::fromStdString(out);
}
