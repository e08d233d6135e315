#pragma once
// Today as the programs see it, and the academic years that follow from it: where the system
// once fixed a year as the first one shown, the programs start at the current academic year.

#include <QDate>
#include <QString>

// The day the programs take for today: the system's date, unless a TFixedToday holds another.
QDate Today();

// Makes Today() answer `day` while it lives (what follows the date, under test).
class TFixedToday {
public:
    explicit TFixedToday(const QDate &day);
    ~TFixedToday();
    TFixedToday(const TFixedToday &) = delete;
    TFixedToday &operator=(const TFixedToday &) = delete;

private:
    QDate m_previous;
};

// The first calendar year of the academic year `day` falls in: a new one starts on 1 September.
int AcademicYearStart(const QDate &day);
// The academic year of Today() as its two years, "2026-2027": what the year boxes start with
// where nothing of the user's is stored, so that the first lists shown hold this year's data.
QString CurrentAcademicYear();
// The first and the last day of the academic year of Today(), 1 September and 31 August: where
// the period pickers start when nothing of the user's is stored.
QDate AcademicYearFirstDay();
QDate AcademicYearLastDay();
// The academic year before it: what an empty years text counts as when stepped, so that a
// step up from an empty box gives the current year.
QString PreviousAcademicYear();

// The last year the year filters know: the lists' functions take their years as integers.
inline constexpr int kLastYear = 10000;
// A run of digits as a year. More than kLastYear, however many digits, stands for kLastYear,
// so that no count of digits overflows or reads as 0.
int YearOfDigits(const QString &digits);
