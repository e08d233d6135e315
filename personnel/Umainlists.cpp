/*
 * Builds the SQL texts behind five linked lists: institutions, workers, and the workers' courses,
 * attestations and awards. Four lists are fixed declarations of columns, relations and joins,
 * while the workers list gets a whole select built anew for a range of academic years. The
 * remaining functions turn filter values into conditions: ids taken from another list, a status, a
 * pair of dates or years typed as free text. Nothing here runs a query or keeps state between
 * calls; the caller puts the conditions into its lists. Ids pass through one integer check, and
 * input that fails it gives a condition matching no row.
 */
#include "Umainlists.h"

#include "Ucawards.h"
#include "Ucqualcategories.h"
#include "Ucspacecurses.h"
#include "Ucvedinst.h"
#include "Ucvtatt.h"
#include "Ucvtawards.h"
#include "Ucvtcurses.h"
#include "Ucvworkers.h"
#include "Udmb_ado.h"
#include "Ukeywords.h"
#include "Umyutilites.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace mainlists {

namespace {

const QString kIdCaption = u"id"_s;
// The record lists show each worker once per record: the view has a row per place of work.
const QString kDistinctWorkers = u"(select distinct id, surname, name, fname from vworkers) vworkers"_s;

const TTableDescription &Workers() { return Tvworkers_::Description(); }

// id, surname, name and patronymic of the worker, the head of the three record lists.
QList<TViewItem> WorkerHead()
{
    // The names are qualified with vworkers, and kDistinctWorkers gives its subselect that same
    // alias, so these four items serve both the plain view and the distinct one. Renaming the
    // alias would break the three record lists.
    const TTableDescription &w = Workers();
    return {{w.Qualified(Tvworkers_::Id), kKey, kIdCaption},
            {w.Qualified(Tvworkers_::Surname), u"snm"_s, u"Фамилия"_s},
            {w.Qualified(Tvworkers_::Name), u"nm"_s, u"Имя"_s},
            {w.Qualified(Tvworkers_::Fname), u"fnm"_s, u"Отчество"_s}};
}

QString Listed(const QString &relation) { return kViewPrefix + relation; }

// The years text's digit runs (the piece array without its count).
QStringList DigitRuns(const QString &text) { return SplitDigitGroups(text, false).mid(1); }

// A year as the statement takes it. The functions of the list take their years as integers:
// more digits than any year has stand for the last year there is, not for a failing statement.
QString YearArgument(const QString &year, const QString &otherwise)
{
    // Text refused as a number becomes the caller's own end of the range: kAllYearsFrom for the
    // first year, kAllYearsTo for the last.
    if (TdmbADO::SqlNumber(year).IsRefused())
        return otherwise;
    return YearOfDigits(year) < kLastYear ? year : kAllYearsTo;
}

} // namespace

TViewDeclaration InstitutionsList()
{
    // The items must stand in the order of UeiColumn, since columns are asked for by those
    // positions.
    const TTableDescription &v = Tvedinst::Description();
    return {.items = {{v.QualifiedKey(), kKey, kIdCaption},
                      {v.Qualified(Tvedinst::Nameedinst), u"nameedinst"_s, u"Наименование ОУ"_s},
                      {v.Qualified(Tvedinst::Region), u"region"_s, u"Район"_s},
                      {v.Qualified(Tvedinst::Addinformation), u"addinf"_s, u"Примечание"_s},
                      {v.Qualified(Tvedinst::Emails), u"emails"_s, u"Электронные адреса"_s},
                      {v.Qualified(Tvedinst::Typeedinst), u"tedinst"_s, u"Тип ОУ"_s},
                      {v.Qualified(Tvedinst::Kindedinst), u"kedinst"_s, u"Вид ОУ"_s},
                      {v.Qualified(Tvedinst::Statusei), u"statusei"_s, u"Статус ОУ"_s},
                      {v.Qualified(Tvedinst::Urlei), u"urlei"_s, u"Адрес сайта ОУ"_s},
                      {v.Qualified(Tvedinst::Schmodule), u"schm"_s, u"Инф. со шк. модуля"_s}},
            .relations = {v.table}};
}

TViewDeclaration CoursesList()
{
    const TTableDescription &c = Tvtcurses_::Description();
    const TTableDescription &s = Tspacecurses::Description();
    // The key is the worker's id, so a worker with three courses has three rows with the same key.
    // It cannot identify a single course record.
    QList<TViewItem> items = WorkerHead();
    items << TViewItem{c.Qualified(Tvtcurses_::Dtbc), u"dtbc"_s, u"Дата начала курсов"_s}
          << TViewItem{c.Qualified(Tvtcurses_::Dtec), u"dtec"_s, u"Дата окончания курсов"_s}
          << TViewItem{s.Qualified(Tspacecurses::Spacecurse), u"spacecurse"_s, u"Место прохождения курсов"_s}
          << TViewItem{c.Qualified(Tvtcurses_::Nmproblem), u"nmproblem"_s, u"Наименование проблемы"_s};
    // The first join ties the worker to the course record, the second ties that record to the
    // place where the course was held.
    return {.items = items,
            .relations = {kDistinctWorkers, c.table, s.table},
            .joins = {{Workers().Qualified(Tvworkers_::Id), c.Qualified(Tvtcurses_::Teacherid)},
                      {c.Qualified(Tvtcurses_::Spacecurseid), s.QualifiedKey()}}};
}

TViewDeclaration AttestationsList()
{
    const TTableDescription &a = Tvtatt_::Description();
    const TTableDescription &q = Tqualcategories::Description();
    // Same shape as the courses list: worker head, the record's own column, then a name looked up
    // through the record's category id.
    QList<TViewItem> items = WorkerHead();
    items << TViewItem{a.Qualified(Tvtatt_::Dtatt), u"dtatt"_s, u"Дата аттестации"_s}
          << TViewItem{q.Qualified(Tqualcategories::Qualcategory), u"qualcategory"_s, u"Квалиф. категория"_s};
    return {.items = items,
            .relations = {kDistinctWorkers, a.table, q.table},
            .joins = {{Workers().Qualified(Tvworkers_::Id), a.Qualified(Tvtatt_::Teacherid)},
                      {a.Qualified(Tvtatt_::Categid), q.QualifiedKey()}}};
}

TViewDeclaration AwardsList()
{
    const TTableDescription &a = Tvtawards_::Description();
    const TTableDescription &d = Tawards::Description();
    QList<TViewItem> items = WorkerHead();
    // Awards carry a year rather than a date, which is why their period is built by
    // AwardPeriodCondition and not by DatePeriodCondition.
    items << TViewItem{a.Qualified(Tvtawards_::Yearaw), u"yearaw"_s, u"Год награждения"_s}
          << TViewItem{d.Qualified(Tawards::Award), u"award"_s, u"Наименование поощрения"_s};
    return {.items = items,
            .relations = {kDistinctWorkers, a.table, d.table},
            .joins = {{Workers().Qualified(Tvworkers_::Id), a.Qualified(Tvtawards_::Teacherid)},
                      {a.Qualified(Tvtawards_::Awardid), d.QualifiedKey()}}};
}

QString InstitutionsName() { return Listed(Tvedinst::Description().table); }
QString WorkersName() { return Listed(Workers().table); }
QString CoursesName() { return Listed(Tvtcurses_::Description().table); }
QString AttestationsName() { return Listed(Tvtatt_::Description().table); }
QString AwardsName() { return Listed(Tvtawards_::Description().table); }

QList<TViewItem> WorkersColumns()
{
    const TTableDescription &w = Workers();
    QList<TViewItem> items = WorkerHead();
    // Order follows WrColumn, because WorkersSource picks items by those positions. The last two
    // have no expression: they are function calls whose arguments include the chosen years, so
    // WorkersSource writes them itself.
    items << TViewItem{w.Qualified(Tvworkers_::Dtb), u"dtb"_s, u"Дата рождения"_s}
          << TViewItem{w.Qualified(Tvworkers_::Teacherage), u"teacherage"_s, u"Возраст"_s}
          << TViewItem{w.Qualified(Tvworkers_::Acyear), u"acyear"_s, u"Учебный год"_s}
          << TViewItem{w.Qualified(Tvworkers_::Nameedinst), u"nameedinst"_s, u"Наименование ОУ"_s}
          << TViewItem{w.Qualified(Tvworkers_::Region), u"region"_s, u"Наименование района"_s}
          << TViewItem{QString(), u"zdolzh"_s, u"Занимаемые должности"_s}
          << TViewItem{QString(), u"prpredm"_s, u"Преподаваемые предметы"_s};
    return items;
}

QString WorkersSource(const QString &y1, const QString &y2)
{
    const TTableDescription &w = Workers();
    // Only digit runs ever reach the statement: the years come from SplitDigitGroups.
    const QString from = YearArgument(y1, kAllYearsFrom);
    const QString to = YearArgument(y2, kAllYearsTo);
    // Both functions take the same four arguments: worker id, first year, last year, institution
    // id. For 2010 and 2012 the years go in as '2010','2012', while the where clause below uses
    // them without quotes.
    const QString arguments = kwOpenParen + w.Qualified(Tvworkers_::Id) + kwComma + kwQuote + from + kwQuote + kwComma
        + kwQuote + to + kwQuote + kwComma + w.Qualified(Tvworkers_::Idei) + kwCloseParen;
    QString select;
    const QList<TViewItem> items = WorkersColumns();
    // Stops before icwr_zdolzh, the first item without an expression. A plain column inserted
    // after that position would be left out of the select.
    for (int i = 0; i < icwr_zdolzh; ++i)
        select += (i ? kwComma : QString()) + items[i].expression + kwAs + items[i].alias;
    // The double quotes belong to the SQL: without them the server would fold the mixed-case
    // function names and not find them.
    select += kwComma + u"\"GetDolzhnostsFromWS\""_s + arguments + kwAs + items[icwr_zdolzh].alias;
    select += kwComma + u"\"GetPredmetsFromNagruzka\""_s + arguments + kwAs + items[icwr_prpredm].alias;
    // For 2010 to 2012 a row passes when Acyb >= 2010 and Acye <= 2012, so a year only partly
    // inside the range is left out. Rows with no academic year pass for every range. The outer
    // parentheses hold the "or" together when further conditions are added with "and".
    return kwSelect + select + kwFrom + w.table + kwWhere + kwOpenParen + kwOpenParen + w.Qualified(Tvworkers_::Acyb)
        + kwGreater + kwEquals + from + kwAnd + w.Qualified(Tvworkers_::Acye) + kwLess + kwEquals + to + kwCloseParen
        + kwOr + kwOpenParen + w.Qualified(Tvworkers_::Acyear) + kwIs + kwNull + kwCloseParen + kwCloseParen;
}

TRecordList CoursesColumns()
{
    const TTableDescription &c = Tvtcurses_::Description();
    // Begin and end are different columns here, so a course must lie wholly inside the period; one
    // that starts before it or ends after it is not listed.
    return {c.Qualified(Tvtcurses_::Teacherid), c.Qualified(Tvtcurses_::Dtbc), c.Qualified(Tvtcurses_::Dtec)};
}

TRecordList AttestationsColumns()
{
    const TTableDescription &a = Tvtatt_::Description();
    // An attestation has a single date, so the same column is compared with both ends of the
    // period.
    return {a.Qualified(Tvtatt_::Teacherid), a.Qualified(Tvtatt_::Dtatt), a.Qualified(Tvtatt_::Dtatt)};
}

TRecordList AwardsColumns()
{
    const TTableDescription &a = Tvtawards_::Description();
    return {a.Qualified(Tvtawards_::Teacherid), a.Qualified(Tvtawards_::Yearaw), a.Qualified(Tvtawards_::Yearaw)};
}

QString WorkersInstitutionColumn() { return Workers().Qualified(Tvworkers_::Idei); }
QString WorkersIdColumn() { return Workers().Qualified(Tvworkers_::Id); }

QString IdSql(const QString &id)
{
    // Eighteen digits at most, so the value always fits a 64-bit integer. The pattern also turns
    // away numbers that are not whole, such as 12.5.
    static const QRegularExpression integer(u"^-?[0-9]{1,18}$"_s);
    const TSqlValue value = TdmbADO::SqlNumber(id);
    if (value.IsRefused() || value.IsEmpty() || !integer.match(value.Sql()).hasMatch())
        return QString();
    return value.Sql();
}

// Keeps the statement valid where there are no ids to list, since an empty "in ()" is a syntax
// error.
QString NothingCondition(const QString &column) { return column + kwIn + kwOpenParen + u" -1 "_s + kwCloseParen; }

QString StatusCondition(int itemIndex, const QString &status)
{
    // Covers -1 as well, the index of a combo box with nothing chosen. Empty text means no
    // restriction, unlike NothingCondition. For a chosen status A'B the literal becomes 'A''B'.
    if (itemIndex <= 0)
        return QString();
    // The status is compared as the list shows it: its apostrophes doubled, not replaced.
    return Tvedinst::Description().Qualified(Tvedinst::Statusei) + kwEquals + kwQuote
        + QString(status).replace(kwQuote, kwTwoQuotes) + kwQuote;
}

TYears YearRange(const QString &text)
{
    const QStringList runs = DigitRuns(text);
    // "2010-2012" gives 2010 and 2012, and a third run is ignored. A single year is not enough
    // here and yields the whole range with every set, whereas AwardPeriodCondition accepts one.
    if (runs.size() < 2)
        return {kAllYearsFrom, kAllYearsTo, true};
    return {runs[0], runs[1]};
}

QString ListCondition(const QString &column, const QString &emptyColumn, const TGoverningList &list)
{
    // At 100 rows the governing select is embedded, at 99 the keys are written out. The caller
    // must fill idSelect or keys to match rows, as only one of them is read.
    if (list.rows >= kListThreshold)
        return column + kwIn + kwOpenParen + list.idSelect + kwCloseParen;
    QStringList ids;
    for (const QString &key : list.keys) {
        const QString id = IdSql(key);
        // Keys 5, x, 5, 7 become "in (5,7)": a non-integer is dropped and a repeat is written
        // once.
        if (!id.isEmpty() && !ids.contains(id))
            ids << id;
    }
    // Leaving the condition out here would show every row instead of none.
    if (ids.isEmpty())
        return NothingCondition(emptyColumn);
    return column + kwIn + kwOpenParen + ids.join(kwComma) + kwCloseParen;
}

QString CurrentCondition(const QString &column, const QString &id)
{
    const QString sql = IdSql(id);
    return sql.isEmpty() ? NothingCondition(column) : column + kwEquals + sql;
}

QString DatePeriodCondition(const TRecordList &list, const QDate &begin, const QDate &end)
{
    // ISO dates read the same under every DateStyle of the server.
    const QString b = TdmbADO::SqlDate(begin.toString(u"dd.MM.yyyy"_s)).Sql();
    const QString e = TdmbADO::SqlDate(end.toString(u"dd.MM.yyyy"_s)).Sql();
    // Both ends count: a record dated exactly on the begin or end date is included.
    return list.periodBegin + kwGreater + kwEquals + b + kwAnd + list.periodEnd + kwLess + kwEquals + e;
}

bool AwardPeriodCondition(const QString &text, QString *condition)
{
    const QStringList runs = DigitRuns(text);
    // Returns before *condition is touched, so the caller's previous text survives unusable input.
    if (runs.isEmpty() || runs.size() > 2)
        return false;
    // Binding the reference to a member keeps the whole temporary TRecordList alive to the end of
    // the function. With one run, first() and last() are the same: "2005" gives >= 2005 and <=
    // 2005.
    const QString &column = AwardsColumns().periodBegin;
    *condition = kwOpenParen + column + kwGreater + kwEquals + runs.first() + kwAnd + column + kwLess + kwEquals
        + runs.last() + kwCloseParen;
    return true;
}


} // namespace mainlists
