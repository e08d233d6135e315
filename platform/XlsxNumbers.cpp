/*
 * Decides whether a cell's number format shows a date, and converts between numbers and their
 * texts in both directions. A DateKind found from a format id or a format code is what dateText
 * needs to turn a serial day number into a date. LooksLikeNumber produces the canonical form with
 * a point, and numberFromCanonical turns such a form back into the text the program shows.
 */
#include "XlsxNumbers_p.h"

#include "OdbcQuirks.h"
#include "XlsxPackage.h"

#include <QDate>

#include <charconv>
#include <cmath>
#include <string>

namespace xlsx {
namespace detail {

DateKind builtinDateKind(int id)
{
    // Formats that show just a time, such as 18 to 21, are left as NotDate.
    if ((id >= 14 && id <= 17))
        return DateOnly;
    if (id == 22)
        return DateTime;
    return NotDate;
}

DateKind customDateKind(const char *code)
{
    bool date = false;
    bool time = false;
    bool quoted = false;
    bool bracket = false;
    // Quoted text, bracketed parts and escaped characters are skipped, so the d in [Red] does not
    // make a date. The letter m is ignored because it can mean month or minute. Thus
    // "[$-419]dd.mm.yyyy;@" gives DateOnly and "hh:mm" gives NotDate.
    for (const char *p = code; *p; ++p) {
        const char c = *p;
        if (quoted) {
            quoted = c != '"';
            continue;
        }
        if (bracket) {
            bracket = c != ']';
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '[')
            bracket = true;
        else if (c == '\\' && p[1])
            ++p;
        else if (c == ';')
            break; // the first section decides
        else if (c == 'd' || c == 'D' || c == 'y' || c == 'Y')
            date = true;
        else if (c == 'h' || c == 'H' || c == 's' || c == 'S')
            time = true;
    }
    if (!date)
        return NotDate;
    return time ? DateTime : DateOnly;
}

QString dateText(double serial, DateKind kind, bool date1904)
{
    // The negated comparison also catches NaN, which a plain test for below zero would let
    // through.
    if (!(serial >= 0) || serial > 2958465.0) // beyond 31.12.9999
        return OdbcQuirks::numberText(serial);
    qint64 days = static_cast<qint64>(std::floor(serial));
    qint64 seconds = std::llround((serial - static_cast<double>(days)) * 86400.0);
    // Rounding can reach a full day: 45000.999999 gives 86400 seconds, which becomes day 45001 at
    // midnight.
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    QDate date;
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(days);
    } else {
        // The 1900 system counts a 29 February 1900 that never was.
        date = QDate(1899, 12, 30).addDays(days < 61 ? days + 1 : days);
    }
    return kind == DateTime && seconds != 0 ? OdbcQuirks::timestampText(date, static_cast<int>(seconds) * 1000)
                                            : OdbcQuirks::dateText(date);
}

QString numberFromCanonical(const char *p, size_t length)
{
    double value = 0;
    const auto res = std::from_chars(p, p + length, value);
    // Text that is not wholly a number, or is out of a double's range, is returned unchanged.
    if (res.ec != std::errc() || res.ptr != p + length)
        return QString::fromUtf8(p, static_cast<qsizetype>(length));
    return OdbcQuirks::numberText(value);
}

} // namespace detail

bool LooksLikeNumber(const QString &text, std::string *canonical)
{
    const QChar *p = text.constData();
    const QChar *end = p + text.size();
    std::string out;
    if (p < end && *p == u'-') {
        out += '-';
        ++p;
    }
    const QChar *intStart = p;
    while (p < end && p->unicode() >= '0' && p->unicode() <= '9')
        out += static_cast<char>((p++)->unicode());
    const qsizetype intDigits = p - intStart;
    // Refuses an empty text, ".5" and "007", but lets "0" and "0.5" through.
    if (intDigits == 0 || (intDigits > 1 && *intStart == u'0'))
        return false;
    qsizetype significant = (intDigits == 1 && *intStart == u'0') ? 0 : intDigits;
    if (p < end && (*p == u',' || *p == u'.')) {
        out += '.';
        ++p;
        const QChar *fracStart = p;
        while (p < end && p->unicode() >= '0' && p->unicode() <= '9')
            out += static_cast<char>((p++)->unicode());
        if (p == fracStart)
            return false;
        if (significant == 0) { // 0.000123: leading zeros of the fraction do not count
            const QChar *q = fracStart;
            while (q < p && *q == u'0')
                ++q;
            // For 0.000123 this skips three zeros and counts 3 digits.
            significant = p - q;
        } else {
            significant += p - fracStart;
        }
    }
    // A double keeps any 15 decimal digits, but not always 16.
    if (p != end || significant > 15)
        return false;
    if (out == "-0" || (out.starts_with("-0.") && out.find_first_not_of("0", 3) == std::string::npos))
        return false; // "-0" would come back as "0"
    // The caller's string is changed only on success.
    if (canonical)
        *canonical = std::move(out);
    return true;
}

} // namespace xlsx
