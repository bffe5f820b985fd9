/*
 * Turns station date texts and QDateTime values into day serials: days since 1899-12-30, with the
 * time of day as a fraction. Both overloads count whole days with DaysFromCivil and then add
 * SerialOf1970, so a text and a QDateTime for the same instant give the same number, to the text's
 * whole second.
 */
#include "core/dateserial.h"

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
qint64 DaysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Years are counted from March, so a leap day falls at the end of its year and January and
    // February belong to the year before. Example: 2000-03-01 gives era 5, yoe 0, doy 0, and so
    // 730485 - 719468 = 11017 days.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

constexpr qint64 SerialOf1970 = 25569; // 1970-01-01 is day 25569 from 1899-12-30

bool Digits(QStringView t, qsizetype at, qsizetype n, int& out)
{
    out = 0;
    for (qsizetype i = at; i < at + n; ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        out = out * 10 + (c - u'0');
    }
    return true;
}

} // namespace

std::optional<double> DaySerial(QStringView text)
{
    // Values are written without blanks; hand edits may add some.
    const QStringView t = text.size() == 19 ? text : text.trimmed();
    int y, mo, d, h = 0, mi = 0, s = 0;
    // The size check comes first, so Digits never reads past the end of a text shorter than ten
    // characters.
    if (t.size() < 10 || t[4] != u'-' || t[7] != u'-' || !Digits(t, 0, 4, y) || !Digits(t, 5, 2, mo)
        || !Digits(t, 8, 2, d))
        return std::nullopt;
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // February gets its 29th day only in a leap year, so 2023-02-29 is rejected.
    if (mo < 1 || mo > 12 || d < 1 || d > monthDays[mo - 1] + (mo == 2 && leap))
        return std::nullopt;
    if (t.size() > 10) {
        if (t.size() < 16 || t[10] != u' ' || t[13] != u':' || !Digits(t, 11, 2, h) || !Digits(t, 14, 2, mi))
            return std::nullopt;
        // Seconds are optional: 16 characters means "hh:nn" and 19 adds ":ss"; 17 or 18 characters
        // are rejected.
        if (t.size() > 16 && (t.size() != 19 || t[16] != u':' || !Digits(t, 17, 2, s)))
            return std::nullopt;
        if (h > 23 || mi > 59 || s > 59)
            return std::nullopt;
    }
    return double(DaysFromCivil(y, unsigned(mo), unsigned(d)) + SerialOf1970)
           + (h * 3600 + mi * 60 + s) / 86400.0;
}

double DaySerial(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime tm = t.time();
    // Milliseconds are kept here, while the text form has only whole seconds.
    return double(DaysFromCivil(d.year(), unsigned(d.month()), unsigned(d.day())) + SerialOf1970)
           + tm.msecsSinceStartOfDay() / 86400000.0;
}
