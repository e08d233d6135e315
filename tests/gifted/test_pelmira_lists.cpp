// The gifted-pupils window's lists as texts: the selects, the column names and captions, and
// the academic-year condition with its stepping.

#include "TestText.h"
#include "Uacademicyear.h"
#include "Umyutilites.h"
#include "Upelmiralists.h"

#include <gtest/gtest.h>

namespace {

using namespace pelmiralists;

// What the list shows: "name:caption" per column, in number order.
QStringList Columns(const TViewDeclaration &d, const QList<int> &selectOrder = {})
{
    // The result starts as a copy in declared order, so with an empty selectOrder, as three of the
    // four callers leave it, the items come out as declared.
    QList<TViewItem> items = d.items;
    // selectOrder[k] is the slot that declared item k moves to, not the item to fetch for slot k:
    // with {0, 2, 1, 3}, items A, B, C, D come out as A, C, B, D. Reading from d.items while
    // writing into the copy keeps an item from being overwritten before it has moved. The order
    // must not be longer than the items, its values must be valid indexes, and a repeated value
    // would lose one item and show another twice.
    for (int k = 0; k < selectOrder.size(); ++k)
        items[selectOrder[k]] = d.items[k];
    QStringList out;
    for (const TViewItem &i : items)
        out << i.alias + u':' + i.caption;
    return out;
}

// Gives the literals the type that Columns returns, so that one comparison covers the count, the
// order and the text of the columns.
QStringList Expected(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *t : texts)
        out << U(t);
    return out;
}

// Events that no row of od_diplommanage refers to. UNION ALL pairs columns by position, so this
// half has to fill the same 18 places as kWinnersTaken: the pupil's and the diploma's columns get
// empty strings or NULLs cast to the type expected there. A column added to one half needs its
// counterpart at the same place in the other.
const char *kWinnersEvents =
    " select CAST(NULL as INTEGER) as id, '' as snmst, '' as nmst, '' as fnmst, '' as region, '' as nameedinst,"
    " od_concurses.name as nmmp, od_concurses.date as dtmp, od_concurs_levels.name as mpl, od_concurs_type.name as mpt,"
    " od_predmet.name as nmpredm, CAST(NULL as INTEGER) as clmng, '' as nmtdipl, '' as note, '' as klv, '' as nmnst,"
    " CAST(NULL as TIMESTAMP) as lastdtm, CAST(NULL as INTEGER) as idmng"
    " from od_concurses, od_concurs_levels, od_concurs_type, od_predmet"
    " where od_concurses.level=od_concurs_levels.id and od_concurses.type=od_concurs_type.id"
    " and od_concurses.predmet=od_predmet.id and od_concurses.id not  in ( select distinct concurs from od_diplommanage)";
// One row per participation, since od_diplommanage links the pupil, the school and the event. The
// subject is the participation's own (idpredmet), while kWinnersEvents takes the event's
// (predmet). The two halves cannot give the same event, as the first one excludes each concurs
// found here, so UNION ALL has no overlap to remove. The leading space lets the text be appended
// directly to the first half.
const char *kWinnersTaken =
    " UNION ALL  select od_students.id as id, od_students.surname as snmst, od_students.name as nmst,"
    " od_students.fname as fnmst, regions.region as region, edinstitutes.nameedinst as nameedinst,"
    " od_concurses.name as nmmp, od_concurses.date as dtmp, od_concurs_levels.name as mpl, od_concurs_type.name as mpt,"
    " od_predmet.name as nmpredm, od_diplommanage.clmng as clmng, od_diplomtype.name as nmtdipl,"
    " od_diplommanage.note as note,  fgetstgroup(od_diplommanage.id) as klv,  fgetnastavnik(od_diplommanage.id) as nmnst,"
    " od_diplommanage.lastdtm as lastdtm, od_concurses.id as idmng"
    " from edinstitutes, od_students, regions, od_concurses, od_concurs_levels, od_concurs_type, od_predmet,"
    " od_diplommanage, od_diplomtype"
    " where od_diplommanage.student=od_students.id and od_diplommanage.idpredmet=od_predmet.id"
    " and od_concurses.level=od_concurs_levels.id and od_concurses.type=od_concurs_type.id"
    " and od_diplommanage.diplomtype=od_diplomtype.id and edinstitutes.regionid=regions.id"
    " and edinstitutes.id=od_diplommanage.school and od_concurses.id=od_diplommanage.concurs";

// The whole strings are compared, spaces included, so a changed column order, alias or doubled
// space fails even where the database would read the select the same way.
TEST(PelmiraLists, SelectTextsAreExact)
{
    EXPECT_EQ(EventsList().SelectText(),
              U(" select od_concurses.id as id, od_concurses.name as namemp, od_concurs_levels.name as namelvl,"
                " od_concurs_type.name as nametp, od_concurses.date as date, od_predmet.name as namepr"
                " from od_concurses, od_concurs_levels, od_concurs_type, od_predmet"
                " where od_concurses.level=od_concurs_levels.id and od_concurses.type=od_concurs_type.id"
                " and od_concurses.predmet=od_predmet.id"));
    // Each institution once, whatever number of participations it has.
    EXPECT_EQ(RecordInstitutionsSource(),
              U(" select distinct edinstitutes.id as id, edinstitutes.nameedinst as nameedinst, regions.region as region,"
                " edinstitutes.addinformation as addinf, typesedinsts.typeedinst as tedinst,"
                " kindsedinsts.kindedinst as kedinst, edinstitutes.email as email, edinstitutes.urlei as urlei"
                " from edinstitutes, regions, typesedinsts, od_diplommanage, od_concurses, kindsedinsts"
                " where edinstitutes.regionid=regions.id and edinstitutes.typeid=typesedinsts.id"
                " and edinstitutes.kindid=kindsedinsts.id and edinstitutes.id=od_diplommanage.school"
                " and od_concurses.id=od_diplommanage.concurs"));
    // The one select here without joins or a where clause: vedinst supplies the region, type and
    // kind as its own columns. The aliases addinf, tedinst, kedinst and urls differ from the
    // column names, and it is the aliases that Columns pairs with captions.
    EXPECT_EQ(UserInstitutionsList().SelectText(),
              U(" select vedinst.id as id, vedinst.nameedinst as nameedinst, vedinst.region as region,"
                " vedinst.addinformation as addinf, vedinst.emails as emails, vedinst.typeedinst as tedinst,"
                " vedinst.kindedinst as kedinst, vedinst.urlei as urls from vedinst"));
    // Events without participations carry no idmng: every column but the event's is empty.
    EXPECT_EQ(WinnersSource(), U(kWinnersEvents) + U(kWinnersTaken));
}

TEST(PelmiraLists, ColumnNamesCaptionsAndSettingsSections)
{
    // The only list checked with an order: its select has date after nametp, while the columns are
    // expected with date straight after namemp.
    EXPECT_EQ(Columns(EventsList(), kMpSelectOrder),
              Expected({"id:id мероприятия", "namemp:Наименования мероприятия", "date:Дата начала",
                        "namelvl:Уровень мероприятия", "nametp:Тип мероприятия", "namepr:Предмет"}));
    EXPECT_EQ(Columns(RecordInstitutionsList()),
              Expected({"id:id ОУ", "nameedinst:Наименование ОУ", "region:Район", "addinf:Примечание",
                        "tedinst:Тип учреждения", "kedinst:Вид учреждения", "email:email", "urlei:Адрес сайта ОУ"}));
    // There are 17 columns for the 18 that the winners select yields: idmng is selected but gets
    // no caption here.
    EXPECT_EQ(Columns(WinnersColumns()),
              Expected({"id:id ученика", "snmst:Фамилия", "nmst:Имя", "fnmst:Отчество", "region:Район",
                        "nameedinst:Наименование ОУ", "nmmp:Наименования мероприятия", "dtmp:Дата начала",
                        "mpl:Уровень мероприятия", "mpt:Тип мероприятия", "nmpredm:Предмет", "clmng:Класс",
                        "nmtdipl:Диплом", "note:Примечание", "klv:Коллектив", "nmnst:Наставник",
                        "lastdtm:Последняя правка"}));
    EXPECT_EQ(Columns(UserInstitutionsList()),
              Expected({"id:id ОУ", "nameedinst:Наименование ОУ", "region:Район", "addinf:Примечание",
                        "emails:Электронные адреса", "tedinst:Тип ОУ", "kedinst:Вид ОУ", "urls:Адрес сайта ОУ"}));
    EXPECT_EQ(QStringList({EventsName(), RecordInstitutionsName(), WinnersName(), UserInstitutionsName()}),
              Expected({"fmain_od_concurses", "fmain_edinstitutes", "fmain_od_students", "fmain_vedinst"}));
}

// The first two parts between hyphens count: the range runs from 1 September of the first year to
// 31 August of the second, so "2007-2011-2015" ends on 2011-08-31. Spaces around a year are
// dropped. An empty text succeeds with an empty condition, whereas a missing year, as in "2012-",
// returns false without a message. The 20-digit year must be reported with its digits intact, so
// the message cannot come from an overflowed number.
TEST(PelmiraLists, YearCondition)
{
    struct Case {
        const char *text;
        bool changes;
        const char *condition; // or, when it does not change, the reason told (none: nothing is said)
    } cases[] = {
        {"2012-2013", true, "(od_concurses.date>='2012-09-01' and od_concurses.date<='2013-08-31')"},
        {"2007-2011", true, "(od_concurses.date>='2007-09-01' and od_concurses.date<='2011-08-31')"},
        {"2007-2011-2015", true, "(od_concurses.date>='2007-09-01' and od_concurses.date<='2011-08-31')"},
        {" 2010 - 2011 ", true, "(od_concurses.date>='2010-09-01' and od_concurses.date<='2011-08-31')"},
        {"", true, ""}, // no restriction
        // A last year before the first: a range without days.
        {"2013-2012", true, "(od_concurses.date>='2013-09-01' and od_concurses.date<='2012-08-31')"},
        {"2012-2012", true, "(od_concurses.date>='2012-09-01' and od_concurses.date<='2012-08-31')"},
        // No range: the lists keep theirs, and nothing is said.
        {"2014", false, ""},
        {"2012-", false, ""},
        {"-2013", false, ""},
        {" -2013", false, ""},
        // What no date holds is told, and the lists keep their range.
        {"0-0", false, "год 0 вне пределов от 1 до 9999."},
        {"2012-99999999999999999999", false, "год 99999999999999999999 вне пределов от 1 до 9999."},
        {"2012-2013г", false, "«2013г» не год: год записывается цифрами."},
        // Whatever is typed reaches SQL only as a date: no apostrophe gets through.
        {"2012') or (1=1-2013", false, "«2012') or (1=1» не год: год записывается цифрами."},
    };
    for (const Case &c : cases) {
        // A marker that no successful case yields, so a refused text can be seen to leave the
        // caller's condition untouched, not merely empty.
        QString condition = U("unchanged");
        QString problem;
        EXPECT_EQ(YearCondition(U(c.text), &condition, &problem), c.changes) << c.text;
        if (c.changes) {
            EXPECT_EQ(condition, U(c.condition)) << c.text;
            EXPECT_TRUE(problem.isEmpty()) << c.text;
        } else {
            EXPECT_EQ(condition, U("unchanged")) << c.text;
            // The message is expected to quote the whole text as typed, followed by the reason. An
            // empty reason in the table means that the problem must stay empty as well.
            EXPECT_EQ(S(problem), *c.condition ? S(kBadRange.arg(U(c.text), U(c.condition))) : std::string()) << c.text;
        }
    }
}

// The step starts from the first year and gives a range of one academic year, whatever the span
// was: "2007-2011" goes up to "2008-2009", not "2008-2012". A text that is no range, such as
// "abc", comes back as it was.
TEST(PelmiraLists, StepYears)
{
    struct Case {
        const char *text;
        bool up;
        const char *stepped;
    } cases[] = {
        {"2012-2013", true, "2013-2014"}, {"2012-2013", false, "2011-2012"}, {"2007-2011", true, "2008-2009"},
        {"", false, "2009-2010"},         {"", true, "2011-2012"},           {"abc", true, "abc"},
    };
    // An empty box counts as the year before the current one: up gives the current one.
    const TFixedToday today(QDate(2011, 9, 1));
    // With today fixed at 1 September 2011, the first day of 2011-2012, an empty text stands for
    // 2010-2011, hence "2009-2010" down and "2011-2012" up. Without the fixed date these two rows
    // would depend on the day of the run.
    for (const Case &c : cases)
        EXPECT_EQ(StepYears(U(c.text), c.up), U(c.stepped)) << c.text << (c.up ? " up" : " down");
}

} // namespace
