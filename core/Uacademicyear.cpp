/*
 * Derives the academic year texts and boundary days from one replaceable notion of today: each
 * goes through Today() and AcademicYearStart(), so overriding the date shifts them together.
 */
#include "Uacademicyear.h"

#include <algorithm>

namespace {

QDate g_fixedToday;

QString YearsFrom(int start) { return QString::number(start) + u'-' + QString::number(start + 1); }

} // namespace

QDate Today() { return g_fixedToday.isValid() ? g_fixedToday : QDate::currentDate(); }

TFixedToday::TFixedToday(const QDate &day) : m_previous(g_fixedToday) { g_fixedToday = day; }

// Puts back the day found at construction, so nested overrides must end in the reverse order of
// their creation.
TFixedToday::~TFixedToday() { g_fixedToday = m_previous; }

int AcademicYearStart(const QDate &day) { return day.month() >= 9 ? day.year() : day.year() - 1; }

QString CurrentAcademicYear() { return YearsFrom(AcademicYearStart(Today())); }

QDate AcademicYearFirstDay() { return QDate(AcademicYearStart(Today()), 9, 1); }

QDate AcademicYearLastDay() { return QDate(AcademicYearStart(Today()) + 1, 8, 31); }

QString PreviousAcademicYear() { return YearsFrom(AcademicYearStart(Today()) - 1); }

int YearOfDigits(const QString &digits)
{
    QStringView significant(digits);
    // Zeros go before the length test, so "0002026" gives 2026; an empty or all-zero run gives 0.
    while (significant.startsWith(u'0'))
        significant = significant.mid(1);
    // Past six digits the number is beyond the last year anyway; up to six it fits an int.
    if (significant.size() > 6)
        return kLastYear;
    return std::min(significant.toInt(), kLastYear);
}
