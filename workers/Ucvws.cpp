/*
 * Describes the `workspaces` table as data for TStandardTable and adds the one rule that data
 * can't express: how a typed rate becomes the stored one. The constructor hands Description to the
 * base class, which works from its columns, orders and captions. NormalizeValues runs the base
 * cleaning and then passes the rate through RateText, which ends in the shared StoredDecimal.
 * RateText touches no record, so it can be used without a table object.
 */
#include "Ucvws.h"

#include "Ucworkerrecords.h"
#include "Uformvalues.h"
#include "Umyutilites.h"

using namespace Qt::StringLiterals;

const TTableDescription &Tvtws_::Description()
{
    // Built on the first call and kept for the rest of the run, so the reference given to the base
    // class stays good. The columns stand in the order of enum Column, whose values index
    // record.edited: a column added to one needs the same place in the other.
    static const TTableDescription d{
        .table = u"workspaces"_s,
        .key = u"id"_s,
        .caption = u"Справочник мест работ"_s,
        .keyCaption = u"id"_s,
        .columns = {
            // The caption begins with a blank.
            NumberColumn(u"scoollid"_s, u" ид. ОУ"_s, u"Пустое значение ид. ОУ!"_s),
            // "-1": the picker's "none".
            NumberColumn(u"dolzhnostid"_s, u"ид. должности"_s, u"Пустое значение ид. должности"_s, TClean::None, u"-1"_s),
            NumberColumn(u"cvalcategid"_s, u"ид. категории"_s, u"Пустое значение ид. квалиф. категории"_s, TClean::None, u"-1"_s),
            // Read and held, never written: a new row takes the database's default.
            UnwrittenColumn(u"razryadid"_s, u"ид. разряда"_s),
            NumberColumn(u"exedinst"_s, u"Стаж в ОУ"_s, u"Пустое значение стажа в ОУ"_s),
            NumberColumn(u"exdolzhn"_s, u"Стаж в должности"_s, u"Пустое значение стажа в должности"_s),
            {.name = u"stavka"_s, .caption = u"Ставка"_s, .required = u"Пустое значение ставки"_s, .clean = TClean::None,
             .literal = TLiteral::Number, .change = TChange::Float},
            NumberColumn(u"idtacyear"_s, u"ид. учебного года"_s, QString()),
        },
        .readOrder = {u"scoollid"_s, u"dolzhnostid"_s, u"exedinst"_s, u"cvalcategid"_s, u"razryadid"_s, u"exdolzhn"_s,
                      u"stavka"_s, u"idtacyear"_s},
        .identify = {u"idtacyear"_s, u"scoollid"_s, u"dolzhnostid"_s},
        .updateOrder = {u"scoollid"_s, u"dolzhnostid"_s, u"exedinst"_s, u"cvalcategid"_s, u"exdolzhn"_s, u"stavka"_s,
                        u"idtacyear"_s},
        .insertOrder = {u"scoollid"_s, u"dolzhnostid"_s, u"exedinst"_s, u"cvalcategid"_s, u"exdolzhn"_s, u"stavka"_s,
                        u"idtacyear"_s},
        .requiredOrder = {u"scoollid"_s, u"dolzhnostid"_s, u"cvalcategid"_s, u"exedinst"_s, u"exdolzhn"_s, u"stavka"_s},
        .relation = u"vwspaces"_s,
        // The label ends with a blank.
        .extra = u"idtacyear"_s,
        .labelPattern = u"{idtacyear} {scoollid} {dolzhnostid} "_s,
        .readCaption = u"Не удалось прочитать запись из таблицы мест работы!"_s,
        .identifyCaption = u"Не удалось прочитать запись из таблицы мест работы!"_s,
    };
    return d;
}

Tvtws_::Tvtws_(TCstavrel *db) : TStandardTable(db, Description()) {}

Tvtws_::~Tvtws_() = default;

QString Tvtws_::RateText(const QString &typed)
{
    QString text = typed;
    ReplaceAll(text, u" "_s, QString());
    if (text.isEmpty())
        text = u"-1"_s;
    const ParsedFloat parsed = ParseFloat(text);
    // The limit is strict: 5 stays a rate of 5, while 9 is taken as hours and becomes 9/18, that
    // is 0.5.
    float rate = parsed.failed ? -1.0f : parsed.value;
    // More than 5 is taken for hours a week: 18 hours make one rate.
    if (rate > 5.0f)
        rate = rate * (1.0f / 18.0f);
    text = FormatFloatText(rate, 1, 6, 2);
    // Fixed notation keeps both decimals ("0.50"); a whole number loses ".00" below.
    const qsizetype point = text.indexOf(u'.');
    // With one digit after the point, size minus point is 2: "0.5" has size 3 and point 1, and
    // becomes "0.50". Exponent text is left alone, because digits appended to it would change the
    // exponent.
    if (!text.contains(u'E')) {
        if (point < 0)
            text += u".00"_s;
        else if (text.size() - point == 2)
            text += u'0';
    }
    return StoredDecimal(text);
}

void Tvtws_::NormalizeValues()
{
    // stavka is described with TClean::None, so its conversion is left to RateText.
    TStandardTable::NormalizeValues();
    record.edited[Stavka] = RateText(record.edited[Stavka]);
}
