/*
 * Describes the attestations table to TStandardTable, which gets the description on construction
 * and works from it; the class adds no behaviour of its own here.
 */
#include "Ucvtatt.h"

#include "Ucworkerrecords.h"

using namespace Qt::StringLiterals;

const TTableDescription &Tvtatt_::Description()
{
    // razryadid is absent from `.identify`, so records that differ only in it count as the same
    // attestation. It is absent from `.updateOrder` too: listing it there would bring its Null
    // literal into updates. It has no `required` text, unlike the other three columns. Keep
    // `.columns` in step with the Column enum, whose values serve as column indexes.
    static const TTableDescription d{
        .table = u"teacherattestations"_s,
        .key = u"id"_s,
        .caption = u"Справочник аттестаций работников"_s,
        .keyCaption = u"id"_s,
        .columns = {
            NumberColumn(u"teacherid"_s, u"ид. работника"_s, u"Пустое значение ид. работника!"_s),
            NumberColumn(u"categid"_s, u"ид. категории"_s, u"Пустое значение ид. квалиф. категории"_s),
            {.name = u"razryadid"_s, .caption = u"ид. разряда"_s, .clean = TClean::Number, .literal = TLiteral::Null,
             .change = TChange::None},
            DateColumn(u"dtatt"_s, u"Дата аттестации"_s, u"Пустое значение даты аттестации"_s),
        },
        .identify = {u"teacherid"_s, u"categid"_s, u"dtatt"_s},
        .updateOrder = {u"teacherid"_s, u"categid"_s, u"dtatt"_s},
        .relation = u"vteacherattestations"_s,
        .label = u"dtatt"_s,
        .extra = u"categid"_s,
        .readCaption = u"Не удалось прочитать запись из таблицы аттестаций!"_s,
        .identifyCaption = u"Не удалось прочитать запись из таблицы аттестаций!"_s,
    };
    return d;
}

Tvtatt_::Tvtatt_(TCstavrel *db) : TStandardTable(db, Description()) {}

Tvtatt_::~Tvtatt_() = default;
