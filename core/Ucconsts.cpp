/*
 * Describes the constants table to the general table class as static data and adds one list view;
 * the class overrides nothing else, so its other behaviour comes from the base working with that
 * description.
 */
#include "Ucconsts.h"

using namespace Qt::StringLiterals;

const TTableDescription &Tconsts::Description()
{
    // Keep the columns in the order of the Column enum, whose values pick them out by position.
    static const TTableDescription d{
        .table = u"consts"_s,
        .key = u"id"_s,
        .caption = u"Таблица констант"_s,
        .keyCaption = u"Код константы"_s,
        .columns = {
            {.name = u"constname"_s, .caption = u"Значение константы"_s,
             .required = u"Пустое значение наименования константы!"_s},
            {.name = u"typeconst"_s, .caption = u"Группа"_s, .required = u"Пустое значение типа константы!"_s},
        },
        // The text alone identifies a constant, whatever its group: the same text in two
        // groups is reported as a duplicate.
        .identify = {u"constname"_s},
        .label = u"constname"_s,
        .extra = u"typeconst"_s,
        .readCaption = u"Не удалось прочитать запись из таблицы !"_s,
        .identifyCaption = u"Не удалось прочитать запись из таблицы !"_s,
    };
    return d;
}

Tconsts::Tconsts(TCstavrel *db) : TStandardTable(db, Description()) {}

Tconsts::~Tconsts() = default;

void Tconsts::PrepareView(qint16 mode)
{
    // EnterViewMode is called for whatever mode is asked; a mode other than 0 defines no view here
    // even when it returns true.
    if (EnterViewMode(mode) && mode == 0)
        DefineView(StandardView({Constname, Typeconst}));
}
