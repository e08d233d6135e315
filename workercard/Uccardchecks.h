#pragma once
// What a card's values have to be when they are stored: the rules the save applies, before
// anything is written, to the values entered or changed since the card was read. A value the
// card held when it was read is never refused, so a card with old data can still be saved;
// a value the database cannot take at all (not a number, not a date) is left to the record
// tables, which refuse it themselves.

#include "Uccardrecords.h"

#include <QDate>
#include <QString>
#include <functional>
#include <pugixml.hpp>

// Whether the value of that column of that node was entered or changed since the card was read.
using TEnteredValue = std::function<bool(pugi::xml_node node, TCardKind kind, int column)>;

// The refusal of the first value of the worker's card that breaks a rule; empty when none
// does. Nodes marked "delete" are not stored, so not checked. `today` dates the birth-date
// rules and the latest year of an award.
QString CardValueRefusal(pugi::xml_node worker, const TEnteredValue &entered, const QDate &today);

// The date or year column of a new course, attestation or award that still holds the value the
// record was made with (a fresh record's "01.01.1900" or "0000", or such a value copied), never
// typed: -1 when there is none. Such a record is not stored until the user dates it.
int UndatedColumn(pugi::xml_node node, TCardKind kind, const TEnteredValue &entered);

struct TCardRules {
    // The earliest birth date and award year; the worker's age at the start (1 September)
    // of each of his academic years.
    static constexpr int kFirstYear = 1900;
    static constexpr int kWorkingAge = 14;
    // "No rate given": the rate the card stores for a place of work without one.
    static inline const QString kNoRate = QStringLiteral("-1");

    static inline const QString kNotSaved =
        QStringLiteral("\nКарточка не сохранена: исправьте значение и сохраните её ещё раз.");
    static inline const QString kYearsNotConsecutive =
        QStringLiteral("Неверный учебный год «%1»: второй год должен следовать сразу за первым, например 2023-2024.");
    static inline const QString kCourseEndsEarly =
        QStringLiteral("Курсы «%1»: дата окончания %2 раньше даты начала %3.");
    static inline const QString kBornInFuture = QStringLiteral("Дата рождения %1 позже сегодняшней даты.");
    static inline const QString kBornTooEarly = QStringLiteral("Дата рождения %1 раньше 1900 года.");
    static inline const QString kTooYoung =
        QStringLiteral("Дата рождения %1: к началу %2 учебного года работнику не исполнилось бы 14 лет.");
    static inline const QString kNewCourseBegin = QStringLiteral("Новые курсы%1: введите дату начала курсов.");
    static inline const QString kNewCourseEnd = QStringLiteral("Новые курсы%1: введите дату окончания курсов.");
    static inline const QString kNewAttestationDate = QStringLiteral("Новая аттестация: введите дату аттестации.");
    static inline const QString kNewAwardYear = QStringLiteral("Новое поощрение: введите год поощрения.");
    static inline const QString kAwardYear =
        QStringLiteral("Год поощрения %1 вне допустимых пределов: от 1900 до %2.");
    static inline const QString kNegative =
        QStringLiteral("Отрицательное значение %1 в поле «%2» (%3 учебный год).");
    static inline const QString kServiceCaption = QStringLiteral("Пед. стаж");
    static inline const QString kInstitutionServiceCaption = QStringLiteral("Стаж в ОУ");
    static inline const QString kPositionServiceCaption = QStringLiteral("Стаж в должности");
    static inline const QString kRateCaption = QStringLiteral("Ставка");
    static inline const QString kHoursCaption = QStringLiteral("Часов в год");
};
