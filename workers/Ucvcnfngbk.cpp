/*
 * Supplies the table description by which TStandardTable works on the links between workload rows
 * and textbooks; the class itself adds only thin column accessors and no logic.
 */
#include "Ucvcnfngbk.h"

#include "Ucworkerrecords.h"

using namespace Qt::StringLiterals;

const TTableDescription &Tvcnfngbk_::Description()
{
    // Columns stand in the order of the Column enum, whose values the accessors pass to the base,
    // so both must change together.
    static const TTableDescription d{
        .table = u"confngrbks"_s,
        .key = u"id"_s,
        .caption = u"Таблица связи нагрузки и учебников!"_s,
        .keyCaption = u"id"_s,
        .columns = {
            NumberColumn(u"ngrid"_s, u"ид. нагрузки"_s, u"Пустое значение ид. нагрузки!"_s),
            // The caption begins with a blank.
            NumberColumn(u"bookid"_s, u" ид. учебника"_s, u"Пустое значение ид. учебника!"_s),
        },
        .identify = {u"ngrid"_s, u"bookid"_s},
        .relation = u"vconfngrbks"_s,
        .extra = u"bookid"_s,
        .labelPattern = u"{ngrid}; {bookid}"_s,
        .readCaption = u"Не удалось прочитать запись из таблицы!"_s,
        .identifyCaption = u"Не удалось прочитать запись!"_s,
    };
    return d;
}

Tvcnfngbk_::Tvcnfngbk_(TCstavrel *db) : TStandardTable(db, Description()) {}

Tvcnfngbk_::~Tvcnfngbk_() = default;
