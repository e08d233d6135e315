/*
 * Describes the awards table to TStandardTable, with one shared column order for reading,
 * identifying, writing and checking.
 */
#include "Ucvtawards.h"

#include "Ucworkerrecords.h"

using namespace Qt::StringLiterals;

namespace {

// A change here alters all five order lists below at once. The order differs from `.columns`,
// where yearaw comes before awardid as in the Column enum, so a position in this list is not a
// Column value.
const QStringList kSqlOrder = {u"teacherid"_s, u"awardid"_s, u"yearaw"_s};

} // namespace

const TTableDescription &Tvtawards_::Description()
{
    // Built on the first call, when kSqlOrder is copied in; a call made before this unit's globals
    // are initialised would copy an empty list.
    static const TTableDescription d{
        .table = u"teacherawards"_s,
        .key = u"id"_s,
        .caption = u"Справочник поощрений работников"_s,
        .keyCaption = u"id"_s,
        .columns = {
            NumberColumn(u"teacherid"_s, u"ид. работника"_s, u"Пустое значение ид. работника!"_s),
            NumberColumn(u"yearaw"_s, u"Год награждения"_s, u"Пустое значение года награждения"_s),
            // The caption begins with a blank.
            NumberColumn(u"awardid"_s, u" ид. поощрения"_s, u"Пустое значение ид. поощрения!"_s),
        },
        .readOrder = kSqlOrder,
        .identify = kSqlOrder,
        .updateOrder = kSqlOrder,
        .insertOrder = kSqlOrder,
        .requiredOrder = kSqlOrder,
        .relation = u"vteacherawards"_s,
        .extraPattern = u"{teacherid} {awardid}"_s,
        .readCaption = u"Не удалось прочитать запись из таблицы!"_s,
        .identifyCaption = u"Не удалось прочитать запись из таблицы!"_s,
    };
    return d;
}

Tvtawards_::Tvtawards_(TCstavrel *db) : TStandardTable(db, Description()) {}

Tvtawards_::~Tvtawards_() = default;
