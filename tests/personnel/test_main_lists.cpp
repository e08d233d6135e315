// The five lists of the personnel main window to the blank, and the conditions its filter
// controls make: status, academic years and their stepping, restriction by a list or by its
// current row, periods.

#include "TestText.h"
#include "Uacademicyear.h"
#include "Umainlists.h"
#include "Umyutilites.h"

#include <gtest/gtest.h>

using namespace mainlists;

namespace {

// Flattens a declaration into one "alias=caption" text joined with bars, so a single comparison
// covers which columns exist, their order and their captions.
QString Columns(const TViewDeclaration &d)
{
    QStringList out;
    for (const TViewItem &item : d.items)
        out << item.alias + u'=' + item.caption;
    return out.join(u'|');
}

TEST(MainLists, DefinitionsReadExactly)
{
    // The three lists of worker records join a select distinct over vworkers because a worker can
    // stand there on several rows. Joined directly, a worker with three rows and three courses
    // would show nine courses instead of three.
    const struct {
        const char *what;
        TViewDeclaration list;
        QString name;
        QString select;
        QString columns;
    } cases[] = {
        {"institutions", InstitutionsList(), U("fmain_vedinst"),
         U(" select vedinst.id as id, vedinst.nameedinst as nameedinst, vedinst.region as region,"
           " vedinst.addinformation as addinf, vedinst.emails as emails, vedinst.typeedinst as tedinst,"
           " vedinst.kindedinst as kedinst, vedinst.statusei as statusei, vedinst.urlei as urlei,"
           " vedinst.schmodule as schm from vedinst"),
         U("id=id|nameedinst=Наименование ОУ|region=Район|addinf=Примечание|emails=Электронные адреса|"
           "tedinst=Тип ОУ|kedinst=Вид ОУ|statusei=Статус ОУ|urlei=Адрес сайта ОУ|schm=Инф. со шк. модуля")},
        {"courses", CoursesList(), U("fmain_teachercurses"),
         U(" select vworkers.id as id, vworkers.surname as snm, vworkers.name as nm, vworkers.fname as fnm,"
           " teachercurses.dtbc as dtbc, teachercurses.dtec as dtec, spacecurses.spacecurse as spacecurse,"
           " teachercurses.nmproblem as nmproblem"
           " from (select distinct id, surname, name, fname from vworkers) vworkers, teachercurses, spacecurses"
           " where vworkers.id=teachercurses.teacherid and teachercurses.spacecurseid=spacecurses.id"),
         U("id=id|snm=Фамилия|nm=Имя|fnm=Отчество|dtbc=Дата начала курсов|dtec=Дата окончания курсов|"
           "spacecurse=Место прохождения курсов|nmproblem=Наименование проблемы")},
        {"attestations", AttestationsList(), U("fmain_teacherattestations"),
         U(" select vworkers.id as id, vworkers.surname as snm, vworkers.name as nm, vworkers.fname as fnm,"
           " teacherattestations.dtatt as dtatt, qualcategories.qualcategory as qualcategory"
           " from (select distinct id, surname, name, fname from vworkers) vworkers, teacherattestations,"
           " qualcategories where vworkers.id=teacherattestations.teacherid"
           " and teacherattestations.categid=qualcategories.id"),
         U("id=id|snm=Фамилия|nm=Имя|fnm=Отчество|dtatt=Дата аттестации|qualcategory=Квалиф. категория")},
        {"awards", AwardsList(), U("fmain_teacherawards"),
         U(" select vworkers.id as id, vworkers.surname as snm, vworkers.name as nm, vworkers.fname as fnm,"
           " teacherawards.yearaw as yearaw, awards.award as award"
           " from (select distinct id, surname, name, fname from vworkers) vworkers, teacherawards, awards"
           " where vworkers.id=teacherawards.teacherid and teacherawards.awardid=awards.id"),
         U("id=id|snm=Фамилия|nm=Имя|fnm=Отчество|yearaw=Год награждения|award=Наименование поощрения")},
    };
    // Runs parallel to the cases above and is matched by position, since the names come from
    // functions of their own. A list added to one array needs its entry at the same place in the
    // other.
    const QString names[] = {InstitutionsName(), CoursesName(), AttestationsName(), AwardsName()};
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // EXPECT_EQ evaluates its arguments once and does not leave the loop on a mismatch, so
        // names and cases stay paired after a failure.
        EXPECT_EQ(names[i++], c.name);
        EXPECT_EQ(c.list.SelectText(), c.select);
        EXPECT_EQ(Columns(c.list), c.columns);
    }
    // The workers list stands apart from the table because its statement depends on the years
    // chosen. Its name and columns are checked here, its statement through WorkersSource in the
    // next test.
    EXPECT_EQ(WorkersName(), U("fmain_vworkers"));
    QStringList workers;
    for (const TViewItem &item : WorkersColumns())
        workers << item.alias + u'=' + item.caption;
    EXPECT_EQ(workers.join(u'|'),
              U("id=id|snm=Фамилия|nm=Имя|fnm=Отчество|dtb=Дата рождения|teacherage=Возраст|acyear=Учебный год|"
                "nameedinst=Наименование ОУ|region=Наименование района|zdolzh=Занимаемые должности|"
                "prpredm=Преподаваемые предметы"));
}

TEST(MainLists, WorkersSourceCarriesTheYears)
{
    // The years enter the statement twice, quoted as arguments of the two functions and bare in
    // the where clause. Rows with a NULL acyear pass whatever the range is.
    EXPECT_EQ(WorkersSource(U("2009"), U("2011")),
              U(" select vworkers.id as id, vworkers.surname as snm, vworkers.name as nm, vworkers.fname as fnm,"
                " vworkers.dtb as dtb, vworkers.teacherage as teacherage, vworkers.acyear as acyear,"
                " vworkers.nameedinst as nameedinst, vworkers.region as region,"
                " \"GetDolzhnostsFromWS\"(vworkers.id, '2009', '2011', vworkers.idei) as zdolzh,"
                " \"GetPredmetsFromNagruzka\"(vworkers.id, '2009', '2011', vworkers.idei) as prpredm"
                " from vworkers where ((vworkers.acyb>=2009 and vworkers.acye<=2011) or (vworkers.acyear is NULL))"));
    // Anything but digits never reaches the statement: the whole range stands in.
    const QString odd = WorkersSource(U("1; drop table x"), U("2011"));
    // The bounds stand unquoted in the where clause, so other text there would become part of the
    // statement. Only the wrong bound is replaced: the first year turns into 0 while 2011 stays.
    EXPECT_FALSE(odd.contains(U("drop")));
    EXPECT_TRUE(odd.contains(U("vworkers.acyb>=0 and vworkers.acye<=2011")));
    // The functions take the years as integers: digits past any year stand for the last one.
    const QString past = WorkersSource(U("99999999999"), U("2011"));
    // 99999999999 does not fit a 32-bit integer, whose limit is 2147483647. The replacement must
    // reach the function arguments as well as the where clause, or the columns and the rows would
    // follow different years.
    EXPECT_TRUE(past.contains(U("(vworkers.id, '10000', '2011', vworkers.idei)")));
    EXPECT_TRUE(past.contains(U("vworkers.acyb>=10000 and vworkers.acye<=2011")));
    // This number is too long even for a 64-bit integer, yet it must still count as a late year
    // and not as text that is no number.
    EXPECT_TRUE(WorkersSource(U("2009"), U("100000000000000000000000")).contains(U("'2009', '10000'")));
}

// The first two years in the text make the range, and a third is ignored. With fewer than two, the
// range is 0 to 10000, so a lone "2010" means every year here, whereas AwardPeriodCondition reads
// it as that one year.
TEST(MainLists, YearRanges)
{
    const struct {
        const char *text;
        const char *first;
        const char *last;
    } cases[] = {
        {"", "0", "10000"},          {"abc", "0", "10000"},         {"2010", "0", "10000"},
        {"2009-2011", "2009", "2011"}, {"2009-2010-2011", "2009", "2010"}, {" 2007 , 2011 ", "2007", "2011"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const TYears y = YearRange(U(c.text));
        EXPECT_EQ(y.first, U(c.first));
        EXPECT_EQ(y.last, U(c.last));
    }
}

// The result is always one academic year counted from the first year of the text: "2009-2011"
// stepped up gives 2010-2011, and a lone "1999" gives 2000-2001. Text without a year comes back
// unchanged.
TEST(MainLists, YearStepping)
{
    const struct {
        const char *text;
        bool up;
        const char *stepped;
    } cases[] = {
        {"", true, "2011-2012"},        {"", false, "2009-2010"},         {"2010-2011", false, "2009-2010"},
        {"2009-2011", true, "2010-2011"}, {"2010-2011", true, "2011-2012"}, {"abc", true, "abc"},
        {"1999", true, "2000-2001"},
    };
    // An empty text counts as the academic year before the current one (2010-2011 here), so
    // that a step up from an empty box gives the current year.
    const TFixedToday today(QDate(2012, 8, 31));
    for (const auto &c : cases) {
        // The direction belongs in the trace because the same text occurs with both.
        SCOPED_TRACE(std::string(c.text) + (c.up ? " up" : " down"));
        EXPECT_EQ(StepYears(U(c.text), c.up), U(c.stepped));
    }
}

// The year turns on 1 September: 31 August 2026 still belongs to 2025-2026, the next day to
// 2026-2027. From January to August the academic year therefore began in the previous calendar
// year.
TEST(MainLists, TheCurrentAcademicYearStartsInSeptember)
{
    const struct {
        QDate today;
        const char *current, *previous;
    } cases[] = {
        {QDate(2026, 1, 1), "2025-2026", "2024-2025"},   {QDate(2026, 8, 31), "2025-2026", "2024-2025"},
        {QDate(2026, 9, 1), "2026-2027", "2025-2026"},   {QDate(2026, 12, 31), "2026-2027", "2025-2026"},
        {QDate(2000, 2, 29), "1999-2000", "1998-1999"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.current);
        // The day stays fixed for the life of this object, so each pass ends its own before the
        // next one begins.
        const TFixedToday today(c.today);
        EXPECT_EQ(Today(), c.today);
        EXPECT_EQ(CurrentAcademicYear(), U(c.current));
        EXPECT_EQ(PreviousAcademicYear(), U(c.previous));
        EXPECT_EQ(StepYears(QString(), true), U(c.current));
    }
    // Without a fixed day, today is the system's.
    EXPECT_EQ(Today(), QDate::currentDate());
}

// Index 0 is the "all" entry and -1 stands for no selection; both give an empty condition, which
// means no restriction. Later indexes compare with the caption itself, whose apostrophes are
// doubled so that they do not end the SQL literal early.
TEST(MainLists, StatusCondition)
{
    EXPECT_EQ(StatusCondition(0, U("Все")), QString());
    EXPECT_EQ(StatusCondition(-1, U("")), QString());
    EXPECT_EQ(StatusCondition(1, U("Работает")), U("vedinst.statusei='Работает'"));
    EXPECT_EQ(StatusCondition(2, U("Не'работает")), U("vedinst.statusei='Не''работает'"));
}

TEST(MainLists, RestrictionByList)
{
    QStringList ninetyNine, hundredKeys;
    for (int i = 1; i <= 99; ++i)
        ninetyNine << QString::number(i);
    // Each list is its row count, its keys and its own select. The count picks the form: the
    // hundred-row case carries no keys and still gets the select. Keys are written unquoted, so
    // whatever is not an integer is dropped, and when none remains the result is the same as for
    // an empty list.
    const struct {
        const char *what;
        TGoverningList list;
        const char *condition;
    } cases[] = {
        {"empty list", {0, {}, {}}, "vworkers.id in ( -1 )"},
        {"three rows", {3, {U("12"), U("15"), U("40")}, {}}, "vworkers.idei in (12, 15, 40)"},
        {"a repeated key once", {3, {U("12"), U("12"), U("40")}, {}}, "vworkers.idei in (12, 40)"},
        {"keys that are no integers are left out",
         {3, {U("12"), U("1) or (1=1"), U("4.5")}, {}},
         "vworkers.idei in (12)"},
        {"only empty keys", {2, {U(""), U("")}, {}}, "vworkers.id in ( -1 )"},
        {"a hundred rows: the list's own select",
         {100, {}, U(" select id from (x)x ")},
         "vworkers.idei in ( select id from (x)x )"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The two columns differ on purpose: keys are matched against the institution, while the
        // condition for no keys falls on the worker's id.
        EXPECT_EQ(ListCondition(WorkersInstitutionColumn(), WorkersIdColumn(), c.list), U(c.condition));
    }
    // Ninety-nine rows are still written out key by key, one short of the count that switches to
    // the select above.
    const QString explicitList = ListCondition(U("t.teacherid"), U("t.teacherid"), {99, ninetyNine, {}});
    EXPECT_TRUE(explicitList.startsWith(U("t.teacherid in (1, 2, ")));
    EXPECT_TRUE(explicitList.endsWith(U(", 99)")));
}

// The id must be an integer as a whole; "17 or 1=1" is not cut down to 17. Without a usable id the
// condition matches no worker, so the records list becomes empty instead of showing everybody's.
TEST(MainLists, RestrictionByCurrentRow)
{
    const struct {
        const char *id;
        const char *condition;
    } cases[] = {
        {"17", "teachercurses.teacherid=17"},
        {"", "teachercurses.teacherid in ( -1 )"},
        {"17 or 1=1", "teachercurses.teacherid in ( -1 )"},
        {"abc", "teachercurses.teacherid in ( -1 )"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(CurrentCondition(CoursesColumns().workerColumn, U(c.id)), U(c.condition));
    }
}

TEST(MainLists, Periods)
{
    // Courses have separate begin and end columns, so a course must lie wholly inside the period.
    // One that starts in December 2010 and ends in January 2011 is left out.
    EXPECT_EQ(DatePeriodCondition(CoursesColumns(), QDate(2010, 1, 15), QDate(2010, 12, 31)),
              U("teachercurses.dtbc>='2010-01-15' and teachercurses.dtec<='2010-12-31'"));
    // An attestation has a single date, so both bounds test the same column, and both days are
    // included.
    EXPECT_EQ(DatePeriodCondition(AttestationsColumns(), QDate(2009, 9, 1), QDate(2011, 6, 8)),
              U("teacherattestations.dtatt>='2009-09-01' and teacherattestations.dtatt<='2011-06-08'"));

    // One year serves as both ends of the period and two make a range. Three are refused here,
    // although YearRange accepts them by taking the first two.
    const struct {
        const char *text;
        bool applies;
        const char *condition;
    } cases[] = {
        {"2010", true, "(teacherawards.yearaw>=2010 and teacherawards.yearaw<=2010)"},
        {"2009-2011", true, "(teacherawards.yearaw>=2009 and teacherawards.yearaw<=2011)"},
        {"", false, "kept"},
        {"abc", false, "kept"},
        {"2009-2010-2011", false, "kept"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The marker stands for a condition applied earlier. A refused text must return false and
        // leave it untouched, which is how the awards page keeps its period when the box is
        // cleared.
        QString condition = U("kept");
        EXPECT_EQ(AwardPeriodCondition(U(c.text), &condition), c.applies);
        EXPECT_EQ(condition, U(c.condition));
    }
}

} // namespace
