/*
 * Describes the table linking workers to specialities for TStandardTable, which is handed the
 * description on construction.
 */
#include "Ucvtspecialyties.h"

#include "Ucworkerrecords.h"

using namespace Qt::StringLiterals;

const TTableDescription &Tvtspecyalyties_::Description()
{
    // The two ids together identify a row: worker 7 with specialities 3 and 4 has two rows, while
    // 7 with 3 again matches the first. Label and extra are these raw ids, not names.
    static const TTableDescription d{
        .table = u"teacherspecialnosts"_s,
        .key = u"id"_s,
        .caption = u"Справочник специальностей работников"_s,
        .keyCaption = u"id"_s,
        .columns = {
            NumberColumn(u"teacherid"_s, u"ид. работника"_s, u"Пустое значение ид. работника!"_s),
            // The caption begins with a blank.
            NumberColumn(u"specialnostid"_s, u" ид. специальности"_s, u"Пустое значение ид. специальности!"_s),
        },
        .identify = {u"teacherid"_s, u"specialnostid"_s},
        .relation = u"vteacherspecialnosts"_s,
        .label = u"teacherid"_s,
        .extra = u"specialnostid"_s,
        .readCaption = u"Не удалось прочитать запись из таблицы!"_s,
        .identifyCaption = u"Не удалось прочитать запись из таблицы!"_s,
    };
    return d;
}

// Description() is static, so it can be called here before the object itself is constructed.
Tvtspecyalyties_::Tvtspecyalyties_(TCstavrel *db) : TStandardTable(db, Description()) {}

Tvtspecyalyties_::~Tvtspecyalyties_() = default;
