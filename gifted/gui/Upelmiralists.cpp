/*
 * Declares the columns, tables and joins of the four lists of the main window and turns the year
 * box into an SQL condition. Table and column names come from the table descriptions, so a query
 * follows a change made there. The order of items matters: callers address columns by position,
 * and WinnersSource fills its two branches by the same positions. EventsList and
 * UserInstitutionsList are used as they are, while RecordInstitutionsSource and WinnersSource
 * supply query text that a plain declaration does not give. The condition of YearCondition fits
 * only queries that include the events table.
 */
#include "Upelmiralists.h"

#include "Uccnss.h"
#include "Ucei.h"
#include "Uckedinst.h"
#include "Ucod_dmanage.h"
#include "Ucod_predmet.h"
#include "Ucod_tdiplom.h"
#include "Ucodlvls.h"
#include "Ucodtps.h"
#include "Ucregions.h"
#include "Ucsl.h"
#include "Ucvedinst.h"
#include "Udmb_ado.h"
#include "Ukeywords.h"
#include "Umyutilites.h"
#include "Uyearrange.h"

using namespace Qt::StringLiterals;

namespace pelmiralists {

namespace {

// Stands before the table's name in each list name; the four lists use four different descriptions
// for that name.
const QString kViewPrefix = u"fmain_"_s;

const TTableDescription &Events() { return Tcnss::Description(); }
const TTableDescription &Levels() { return Todlvls::Description(); }
const TTableDescription &Kinds() { return Todtps::Description(); }
const TTableDescription &Subjects() { return Tod_predmet::Description(); }
const TTableDescription &Diplomas() { return Tod_tdiplom::Description(); }
const TTableDescription &Participations() { return Tod_dmanage::Description(); }
const TTableDescription &Pupils() { return Tsl::Description(); }
const TTableDescription &Institutions() { return Tei::Description(); }
const TTableDescription &Regions() { return Tregions::Description(); }

// Gives an empty value of a stated type, for example a null cast to integer. The branches of a
// union need matching column types, and an empty text would not fit beside a number or a
// timestamp.
QString Cast(const QString &type) { return kwCast + kwOpenParen + kwNull + kwAs + type + kwCloseParen; }
// The argument goes into the text unquoted, so it has to be a finished SQL expression such as a
// qualified column name.
QString Call(const QString &function, const QString &argument)
{
    return u' ' + function + kwOpenParen + argument + kwCloseParen;
}

// The event columns shared by both branches of the winners list.
QList<TViewJoin> EventJoins()
{
    // The subject is left out on purpose: an event without participations takes it from its own
    // Predmet column, while a participation has its own Idpredmet. Each branch adds its own join.
    return {{Events().Qualified(Tcnss::Level), Levels().QualifiedKey()},
            {Events().Qualified(Tcnss::Type), Kinds().QualifiedKey()}};
}

} // namespace

TViewDeclaration EventsList()
{
    // The caller numbers these items through kMpSelectOrder, so an item added, removed or moved
    // here needs the same change in that order.
    const TTableDescription &e = Events();
    // Selected in the order id, name, level, type, date, subject.
    return {.items = {{e.QualifiedKey(), kKey, u"id мероприятия"_s},
                      {e.Qualified(Tcnss::Name), u"namemp"_s, u"Наименования мероприятия"_s},
                      {Levels().Qualified(Todlvls::Name), u"namelvl"_s, u"Уровень мероприятия"_s},
                      {Kinds().Qualified(Todtps::Name), u"nametp"_s, u"Тип мероприятия"_s},
                      {e.Qualified(Tcnss::Date), e.columns.at(Tcnss::Date).name, u"Дата начала"_s},
                      {Subjects().Qualified(Tod_predmet::Name), u"namepr"_s, u"Предмет"_s}},
            .relations = {e.table, Levels().table, Kinds().table, Subjects().table},
            .joins = EventJoins() << TViewJoin{e.Qualified(Tcnss::Predmet), Subjects().QualifiedKey()}};
}

TViewDeclaration RecordInstitutionsList()
{
    // Participations and events supply no column here. Participations tie the list to institutions
    // that have records, and events are joined so that the year condition can test their date.
    const TTableDescription &i = Institutions();
    const TTableDescription &m = Participations();
    const TTableDescription &t = Ttedinst::Description();
    const TTableDescription &k = Tkedinst::Description();
    return {.items = {{i.QualifiedKey(), kKey, u"id ОУ"_s},
                      {i.Qualified(Tei::Nameedinst), i.columns.at(Tei::Nameedinst).name, u"Наименование ОУ"_s},
                      {Regions().Qualified(Tregions::Region), Regions().columns.at(Tregions::Region).name, u"Район"_s},
                      {i.Qualified(Tei::Addinformation), u"addinf"_s, u"Примечание"_s},
                      {t.Qualified(Ttedinst::Typeedinst), u"tedinst"_s, u"Тип учреждения"_s},
                      {k.Qualified(Tkedinst::Kindedinst), u"kedinst"_s, u"Вид учреждения"_s},
                      {i.Qualified(Tei::Email), i.columns.at(Tei::Email).name, u"email"_s},
                      {i.Qualified(Tei::Urlei), i.columns.at(Tei::Urlei).name, u"Адрес сайта ОУ"_s}},
            .relations = {i.table, Regions().table, t.table, m.table, Events().table, k.table},
            .joins = {{i.Qualified(Tei::Regionid), Regions().QualifiedKey()},
                      {i.Qualified(Tei::Typeid), t.QualifiedKey()},
                      {i.Qualified(Tei::Kindid), k.QualifiedKey()},
                      {i.QualifiedKey(), m.Qualified(Tod_dmanage::School)},
                      {Events().QualifiedKey(), m.Qualified(Tod_dmanage::Concurs)}}};
}

QString RecordInstitutionsSource()
{
    // An institution joined to three participations would come out three times without the
    // distinct. The leading select keyword is cut off by its length and replaced, which relies on
    // SelectText beginning with exactly kwSelect.
    return kwSelectDistinct + RecordInstitutionsList().SelectText().mid(kwSelect.size());
}

TViewDeclaration UserInstitutionsList()
{
    // One relation already holds the names of region, type and kind, so no joins are needed.
    const TTableDescription &v = Tvedinst::Description();
    return {.items = {{v.QualifiedKey(), kKey, u"id ОУ"_s},
                      {v.Qualified(Tvedinst::Nameedinst), u"nameedinst"_s, u"Наименование ОУ"_s},
                      {v.Qualified(Tvedinst::Region), u"region"_s, u"Район"_s},
                      {v.Qualified(Tvedinst::Addinformation), u"addinf"_s, u"Примечание"_s},
                      {v.Qualified(Tvedinst::Emails), u"emails"_s, u"Электронные адреса"_s},
                      {v.Qualified(Tvedinst::Typeedinst), u"tedinst"_s, u"Тип ОУ"_s},
                      {v.Qualified(Tvedinst::Kindedinst), u"kedinst"_s, u"Вид ОУ"_s},
                      {v.Qualified(Tvedinst::Urlei), u"urls"_s, u"Адрес сайта ОУ"_s}},
            .relations = {v.table}};
}

TViewDeclaration WinnersColumns()
{
    const TTableDescription &p = Pupils();
    const TTableDescription &m = Participations();
    const TTableDescription &e = Events();
    // Both function calls below take the key of the participation, not of the pupil: a pupil with
    // two participations gets a group and a mentor worked out for each row.
    const QString mkey = m.QualifiedKey();
    return {.items = {{p.QualifiedKey(), kKey, u"id ученика"_s},
                      {p.Qualified(Tsl::Surname), u"snmst"_s, u"Фамилия"_s},
                      {p.Qualified(Tsl::Name), u"nmst"_s, u"Имя"_s},
                      {p.Qualified(Tsl::Fname), u"fnmst"_s, u"Отчество"_s},
                      {Regions().Qualified(Tregions::Region), Regions().columns.at(Tregions::Region).name, u"Район"_s},
                      {Institutions().Qualified(Tei::Nameedinst), Institutions().columns.at(Tei::Nameedinst).name,
                       u"Наименование ОУ"_s},
                      {e.Qualified(Tcnss::Name), u"nmmp"_s, u"Наименования мероприятия"_s},
                      {e.Qualified(Tcnss::Date), u"dtmp"_s, u"Дата начала"_s},
                      {Levels().Qualified(Todlvls::Name), u"mpl"_s, u"Уровень мероприятия"_s},
                      {Kinds().Qualified(Todtps::Name), u"mpt"_s, u"Тип мероприятия"_s},
                      {Subjects().Qualified(Tod_predmet::Name), u"nmpredm"_s, u"Предмет"_s},
                      {m.Qualified(Tod_dmanage::Clmng), m.columns.at(Tod_dmanage::Clmng).name, u"Класс"_s},
                      {Diplomas().Qualified(Tod_tdiplom::Name), u"nmtdipl"_s, u"Диплом"_s},
                      {m.Qualified(Tod_dmanage::Note), m.columns.at(Tod_dmanage::Note).name, u"Примечание"_s},
                      {Call(u"fgetstgroup"_s, mkey), u"klv"_s, u"Коллектив"_s},
                      {Call(u"fgetnastavnik"_s, mkey), u"nmnst"_s, u"Наставник"_s},
                      {m.Qualified(Tod_dmanage::Lastdtm), m.columns.at(Tod_dmanage::Lastdtm).name,
                       u"Последняя правка"_s}}};
}

QString WinnersSource()
{
    const TTableDescription &m = Participations();
    const TTableDescription &e = Events();
    // Both branches are built from these columns, because a union matches columns by position and
    // not by alias. A new column therefore reaches both, but the loop below must also give it a
    // value of the right type for events without participations.
    const TViewDeclaration columns = WinnersColumns();

    // Events without participations: only the event columns; every other column is empty, the
    // participants' key idmng too.
    TViewDeclaration events{.relations = {e.table, Levels().table, Kinds().table, Subjects().table},
                            .joins = EventJoins()};
    events.joins << TViewJoin{e.Qualified(Tcnss::Predmet), Subjects().QualifiedKey()};
    // Keeps only events that no participation refers to, so that an event never appears in both
    // branches.
    events.conditions << e.QualifiedKey() + kwNotIn + kwOpenParen + kwSelectDistinct
            + m.columns.at(Tod_dmanage::Concurs).name + kwFrom + m.table + kwCloseParen;
    for (int c = 0; c < columns.items.size(); ++c) {
        // Starts as an empty text, which suits the names and notes; the tests below replace it
        // where the type differs or the event has a real value. The surname thus stays empty, the
        // class becomes a null integer and the event's name keeps its own expression. The range
        // test works because the five event columns, nmmp to nmpredm, stand side by side.
        QString expression = kwTwoQuotes;
        if (c == icsl_id || c == icsl_clmng)
            expression = Cast(kwInteger);
        else if (c == icsl_lastdtm)
            expression = Cast(kwTimestamp);
        else if (c >= icsl_nmmp && c <= icsl_nmpredm)
            expression = columns.items[c].expression;
        events.items << TViewItem{expression, columns.items[c].alias};
    }
    // Matches the extra last column of the other branch, so both have the same number of columns.
    // It is null in the rows of this branch.
    events.items << TViewItem{Cast(kwInteger), kEventKey};

    TViewDeclaration taken{.items = columns.items,
                           .relations = {Institutions().table, Pupils().table, Regions().table, e.table,
                                         Levels().table, Kinds().table, Subjects().table, m.table, Diplomas().table}};
    // Added after the shared columns, so their positions do not shift.
    taken.items << TViewItem{e.QualifiedKey(), kEventKey};
    taken.joins = {{m.Qualified(Tod_dmanage::Student), Pupils().QualifiedKey()},
                   {m.Qualified(Tod_dmanage::Idpredmet), Subjects().QualifiedKey()}};
    taken.joins << EventJoins();
    taken.joins << TViewJoin{m.Qualified(Tod_dmanage::Diplomtype), Diplomas().QualifiedKey()}
                << TViewJoin{Institutions().Qualified(Tei::Regionid), Regions().QualifiedKey()}
                << TViewJoin{Institutions().QualifiedKey(), m.Qualified(Tod_dmanage::School)}
                << TViewJoin{e.QualifiedKey(), m.Qualified(Tod_dmanage::Concurs)};
    // Union all is enough because the branches cannot share an event, and it keeps participations
    // whose shown values happen to be equal.
    return events.SelectText() + kwUnionAll + taken.SelectText();
}

QString EventsName() { return kViewPrefix + Events().table; }
QString RecordInstitutionsName() { return kViewPrefix + Institutions().table; }
QString WinnersName() { return kViewPrefix + Pupils().table; }
QString UserInstitutionsName() { return kViewPrefix + Tvedinst::Description().table; }

bool YearCondition(const QString &text, QString *condition, QString *problem)
{
    // The caller may pass null for problem, and the text then lands here; condition has to be a
    // real pointer.
    QString unused;
    if (!problem)
        problem = &unused;
    problem->clear();
    // Only a text of no characters means every year. It succeeds with an empty condition, which
    // the caller sets like any other and so removes the previous limit.
    if (text.isEmpty()) {
        condition->clear();
        return true;
    }
    // Not two years: nothing changes; a piece that is no year is told in `problem`.
    yearrange::TYearRange range;
    // A false result leaves condition untouched. The caller tells the two failures apart by
    // problem: empty for a text that is no range, filled for a piece that is no year.
    if (!yearrange::ReadYearRange(text, &range, problem))
        return false;
    // An academic year runs from 1 September to 31 August, both days included. A range of 2010 to
    // 2012 gives dates from 01.09.2010 to 31.08.2012, that is the two academic years 2010/2011 and
    // 2011/2012. The brackets keep the pair of tests together when it is joined to other
    // conditions.
    const QString date = Events().Qualified(Tcnss::Date);
    *condition = kwOpenParen + date + u">="_s + TdmbADO::SqlDate(u"01.09."_s + QString::number(range.first)).Sql() + kwAnd
        + date + u"<="_s + TdmbADO::SqlDate(u"31.08."_s + QString::number(range.last)).Sql() + kwCloseParen;
    return true;
}

} // namespace pelmiralists
