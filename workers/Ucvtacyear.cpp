/*
 * Ties a worker's academic years to TStandardTable through one static description, and adds a
 * lookup of the pension text. The base class gets the description on construction; the overridden
 * NormalizeValues() derives the begin and end years from the typed year, so both follow acyear
 * whenever values are normalised. The pension lookup takes its id as an argument and leaves the
 * edited record alone.
 */
#include "Ucvtacyear.h"

#include "DataSet.h"
#include "Ucworkerrecords.h"
#include "Ucstavrel.h"
#include "Ukeywords.h"
#include "Umyutilites.h"

using namespace Qt::StringLiterals;

namespace {

TColumn Truth(const QString &name, const QString &caption, const QString &required)
{
    return {.name = name, .caption = caption, .required = required, .clean = TClean::None,
            .literal = TLiteral::Bool, .change = TChange::Bool};
}

// Cut from acyear by NormalizeValues: no cleaning of their own.
TColumn Year(const QString &name, const QString &caption)
{
    // There is no `required` text here: an empty year is reported through acyear, the column these
    // two are cut from.
    return {.name = name, .caption = caption, .clean = TClean::None, .literal = TLiteral::Number, .change = TChange::Int};
}

} // namespace

const TTableDescription &Tvtacyear::Description()
{
    // The order of `.columns` must match the Column enum, which indexes both this list and
    // record.edited; the other lists go by name and may differ. `.identify` uses the cut years,
    // not the typed text, so two spellings that cut to the same years mean the same row.
    static const TTableDescription d{
        .table = u"tacyear"_s,
        .key = u"id"_s,
        .caption = u"Справочник учебных лет"_s,
        .keyCaption = u"id"_s,
        .columns = {
            NumberColumn(u"idteacher"_s, u"ид. работника"_s, u"Пустое значение ид. работника!"_s),
            {.name = u"acyear"_s, .caption = u"Учебный год"_s, .required = u"Пустое значение учебного года"_s},
            Year(u"acyb"_s, u"Начало учебного года"_s),
            Year(u"acye"_s, u"Конец учебного года"_s),
            NumberColumn(u"exped"_s, u"Пед. стаж"_s, u"Пустое значение педагогического стажа"_s),
            Truth(u"retstazh"_s, u"Пенс. по льготам"_s, u"Пустое значение по льготе"_s),
            Truth(u"retage"_s, u"Пенс. по возрасту"_s, u"Пустое значение по возрасту"_s),
        },
        .readOrder = {u"idteacher"_s, u"acyear"_s, u"acyb"_s, u"retstazh"_s, u"retage"_s, u"acye"_s, u"exped"_s},
        .identify = {u"idteacher"_s, u"acyb"_s, u"acye"_s},
        .updateOrder = {u"idteacher"_s, u"acyear"_s, u"acyb"_s, u"retstazh"_s, u"retage"_s, u"acye"_s, u"exped"_s},
        .requiredOrder = {u"idteacher"_s, u"retstazh"_s, u"retage"_s, u"acyear"_s, u"exped"_s},
        .relation = u"vtacyear"_s,
        .labelPattern = u"{idteacher} {acyb} {acye} {exped}"_s,
        .readCaption = u"Не удалось прочитать запись из таблицы!"_s,
        .identifyCaption = u"Не удалось прочитать запись из таблицы!"_s,
    };
    return d;
}

Tvtacyear::Tvtacyear(TCstavrel *db) : TStandardTable(db, Description()) {}

Tvtacyear::~Tvtacyear() = default;

std::pair<QString, QString> Tvtacyear::SplitAcademicYear(const QString &acyear)
{
    const QStringList pieces = SplitToList(acyear, QStringLiteral("-"));
    // value() gives an empty string past the end of the list, so "2011" yields {"2011", ""}; a
    // third piece is ignored.
    return {pieces.value(0), pieces.value(1)};
}

void Tvtacyear::NormalizeValues()
{
    // The base class goes first, so that the cut below works on the cleaned acyear.
    TStandardTable::NormalizeValues();
    const auto [begin, end] = SplitAcademicYear(record.edited[Acyear]);
    // Whatever acyb and acye held is overwritten on each pass: "2011-2012" gives "2011" and
    // "2012".
    record.edited[Acyb] = begin;
    record.edited[Acye] = end;
}

QString Tvtacyear::RetireStatement(const TSqlValue &id)
{
    // kRetireFunction carries its own double quotes, which in SQL keep the mixed-case name as
    // written.
    return kwSelect + kRetireFunction + kwOpenParen + id.Sql() + kwCloseParen + kwAs + kRetireColumn + kwSemicolon;
}

TRCmd Tvtacyear::QueryRetireFromTacy(const QString &idText)
{
    TRCmd r;
    const TSqlValue id = TdmbADO::SqlNumber(idText, captions.key);
    // AcceptId() gets `r` to fill in, so a refused id returns its result before any statement is
    // built.
    if (!AcceptId(id, r))
        return r;
    const QString sql = RetireStatement(id);
    if (!db->OpenQuery(query.get(), sql, QString()))
        return r;
    // Code 0 is set only once the query has opened; the earlier returns leave value and sql
    // without an answer.
    r.code = 0;
    r.sql = sql;
    r.value = query->fieldText(kRetireColumn);
    return r;
}
