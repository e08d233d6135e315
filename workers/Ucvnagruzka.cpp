/*
 * Describes the workload table for TStandardTable and adds one rule of its own, for the hours. The
 * description is built on first use and shared by all objects. On normalising, the base runs
 * first, then HoursText turns the hours into their stored form.
 */
#include "Ucvnagruzka.h"

#include "Ucworkerrecords.h"
#include "Uformvalues.h"
#include "Umyutilites.h"

using namespace Qt::StringLiterals;

namespace {

// Differs from the Column enum, as booksinf comes before namegroup here, so positions in this list
// are no column indexes.
const QStringList kSqlOrder = {u"workspaceid"_s, u"predmetid"_s, u"booksinf"_s, u"namegroup"_s, u"addinf"_s, u"hours"_s};

} // namespace

const TTableDescription &Tvnagruzka_::Description()
{
    // Columns follow the Column enum. The hours column has TClean::None, since HoursText strips
    // its blanks later.
    static const TTableDescription d{
        .table = u"nagruzka"_s,
        .key = u"id"_s,
        .caption = u"Справочник учебной нагрузки"_s,
        .keyCaption = u"id"_s,
        .columns = {
            NumberColumn(u"workspaceid"_s, u"ид. места работы"_s, u"Пустое значение ид. места работы!"_s),
            // The caption begins with a blank; "-1" is the picker's "no subject".
            NumberColumn(u"predmetid"_s, u" ид. предмета"_s, u"Пустое значение ид. предмета!"_s, TClean::Number, u"-1"_s),
            {.name = u"namegroup"_s, .caption = u"Доп. информация"_s, .required = u"Пустое значение класса/группы!"_s},
            {.name = u"addinf"_s, .caption = u"Примечание"_s},
            {.name = u"booksinf"_s, .caption = u"Учебник(и)"_s},
            {.name = u"hours"_s, .caption = u"Часов"_s, .required = u"Пустое значение количества часов!"_s,
             .clean = TClean::None, .literal = TLiteral::Number, .change = TChange::Float},
        },
        .readOrder = kSqlOrder,
        .identify = {u"workspaceid"_s, u"predmetid"_s, u"namegroup"_s, u"addinf"_s},
        .updateOrder = kSqlOrder,
        .insertOrder = kSqlOrder,
        .requiredOrder = {u"workspaceid"_s, u"predmetid"_s, u"namegroup"_s, u"hours"_s},
        .relation = u"vnagruzka"_s,
        .extra = u"hours"_s,
        .labelPattern = u"{workspaceid} {predmetid} {addinf}"_s,
        .readCaption = u"Не удалось прочитать запись из таблицы!"_s,
        .identifyCaption = u"Не удалось прочитать запись из таблицы!"_s,
    };
    return d;
}

Tvnagruzka_::Tvnagruzka_(TCstavrel *db) : TStandardTable(db, Description()) {}

Tvnagruzka_::~Tvnagruzka_() = default;

QString Tvnagruzka_::HoursText(const QString &typed, bool *failed)
{
    // Blanks go before parsing, so "1 2" is read as "12", and a text of blanks alone becomes empty
    // and fails. The pointer must not be null, as it is written on every call.
    QString text = typed;
    ReplaceAll(text, u" "_s, QString());
    const ParsedFloat parsed = ParseFloat(text);
    // Unlike the rate, no hours at all is an error, not a value.
    *failed = text.isEmpty() || parsed.failed;
    return StoredDecimal(FormatFloatText(*failed ? -1.0f : parsed.value, 1, 6, 2));
}

void Tvnagruzka_::NormalizeValues()
{
    TStandardTable::NormalizeValues();
    bool failed = false;
    record.edited[Hours] = HoursText(record.edited[Hours], &failed);
    // The edited hours already hold the -1 text here; the message is the only sign of failure, as
    // nothing is returned.
    if (failed)
        ShowError(kBadHours);
}
