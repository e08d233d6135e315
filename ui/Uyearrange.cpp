#include "Uyearrange.h"

#include "Umyutilites.h"

#include <QStringList>

namespace yearrange {

namespace {

// A year as the range text gives it: digits only, a year a date can hold.
bool RangeYear(const QString &piece, int *year, QString *problem)
{
    const QString digits = piece.trimmed();
    bool ok = !digits.isEmpty();
    for (const QChar c : digits)
        ok = ok && c.isDigit() && c.unicode() < 128;
    if (!ok) {
        *problem = kNotAYear.arg(digits);
        return false;
    }
    // More digits than a year has would not fit an int: beyond the last year anyway.
    *year = digits.size() > 4 ? kLastRangeYear + 1 : digits.toInt();
    if (*year < kFirstRangeYear || *year > kLastRangeYear) {
        *problem = kYearOutOfRange.arg(digits).arg(kFirstRangeYear).arg(kLastRangeYear);
        return false;
    }
    return true;
}

} // namespace

bool ReadYearRange(const QString &text, TYearRange *range, QString *problem)
{
    problem->clear();
    // A separator closes each piece, the last one included.
    const QStringList years = SplitToList(text + u'-', QStringLiteral("-"));
    if (years.size() < 2 || years[0].trimmed().isEmpty() || years[1].trimmed().isEmpty())
        return false;
    if (!RangeYear(years[0], &range->first, problem) || !RangeYear(years[1], &range->last, problem)) {
        *problem = kBadRange.arg(text, *problem);
        return false;
    }
    return true;
}

} // namespace yearrange
