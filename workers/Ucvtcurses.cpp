/*
 * Describes the training courses table to TStandardTable; the rules for a course lie in the
 * description, as no base method is overridden.
 */
#include "Ucvtcurses.h"

#include "Ucworkerrecords.h"

using namespace Qt::StringLiterals;

const TTableDescription &Tvtcurses_::Description()
{
    // `.identify` names all five columns, so a course matches a stored one only when everything
    // agrees: the same place and dates with another topic make a second course. nmproblem is the
    // one column without a `required` text. No separate read, insert or update order is given,
    // unlike in the awards description.
    static const TTableDescription d{
        .table = u"teachercurses"_s,
        .key = u"id"_s,
        .caption = u"Справочник прохождений курсов работников"_s,
        .keyCaption = u"id"_s,
        .columns = {
            NumberColumn(u"teacherid"_s, u"ид. работника"_s, u"Пустое значение ид. работника!"_s),
            NumberColumn(u"spacecurseid"_s, u"ид. места прохождения курсов"_s, u"Пустое значение ид. места прохождения курсов"_s),
            {.name = u"nmproblem"_s, .caption = u"Наименование проблемы"_s},
            DateColumn(u"dtbc"_s, u"Дата начала курсов"_s, u"Пустое значение даты начала курсов"_s),
            DateColumn(u"dtec"_s, u"Дата окончания курсов"_s, u"Пустое значение даты окончания курсов"_s),
        },
        .identify = {u"teacherid"_s, u"spacecurseid"_s, u"nmproblem"_s, u"dtbc"_s, u"dtec"_s},
        .relation = u"vteachercurses"_s,
        .label = u"dtbc"_s,
        .extra = u"spacecurseid"_s,
        .readCaption = u"Не удалось прочитать запись из таблицы курсов!"_s,
        .identifyCaption = u"Не удалось прочитать запись из таблицы курсов!"_s,
    };
    return d;
}

Tvtcurses_::Tvtcurses_(TCstavrel *db) : TStandardTable(db, Description()) {}

Tvtcurses_::~Tvtcurses_() = default;
