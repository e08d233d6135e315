#pragma once
// A range of academic years as the main windows' years boxes take it: the first and the last
// year joined by "-", each year in digits.

#include <QString>

namespace yearrange {

inline constexpr int kFirstRangeYear = 1;
inline constexpr int kLastRangeYear = 9999;
inline const QString kBadRange = QStringLiteral(
    "Неверный диапазон учебных лет «%1»: %2\nВведите первый и последний год через дефис, например 2025-2026, "
    "или очистите поле, чтобы показать все годы.");
inline const QString kNotAYear = QStringLiteral("«%1» не год: год записывается цифрами.");
inline const QString kYearOutOfRange = QStringLiteral("год %1 вне пределов от %2 до %3.");

struct TYearRange {
    int first = 0;
    int last = 0;
};

// True with the years of a text of two pieces separated by "-" (pieces past the second are no
// part of it). False with `problem` empty when the text is not two such pieces; false with
// the box's whole text in `problem` when one of the two is no year a date holds.
bool ReadYearRange(const QString &text, TYearRange *range, QString *problem);

} // namespace yearrange
