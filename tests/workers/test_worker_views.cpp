// The workers as each login sees them: vteachers (the persons) and vworkers (one row per place
// of work and year), with the age worked out from the birth date, and the two functions of the
// workers list.

#include "WorkersFixture.h"

#include <QDate>
#include <QFile>

namespace {

class WorkerViews : public WorkersTest {
protected:
    // Worker 3, without a place of work, was entered by district A; 4 came with the data.
    static void SetUpTestSuite()
    {
        // The suite setup goes first, because the update after it needs the teachers table filled
        // and dbName and logins ready. It runs once for all the tests here, so they share one
        // database, and a test that adds rows has to take them out again.
        SetUpWorkersSuite(QStringLiteral("wview"), QString::fromUtf8(kWorkersAtTwoSchools));
        // The creator is stored under the name logins->login gives for "a", not under the short
        // key itself, so the views can match it with the login that is connected.
        testdb::exec(dbName, QStringLiteral("update teachers set creator='%1' where id=3").arg(logins->login(QStringLiteral("a"))));
    }
};

TEST_F(WorkerViews, EachLoginListsTheWorkersOfItsInstitutionsAndThoseWithoutPlace)
{
    // Missing fields close up instead of leaving empty bars: worker 3 has a year but no place, so
    // idws, idei, nameedinst and region drop out and "3|31|2022-2023" remains. Worker 1 has two
    // rows for the year record 12, one for each of the places 121 and 122.
    const QString rowsOf = U("select concat_ws('|', id, idtacy, idws, idei, acyear, nameedinst, region) from vworkers order by id, idtacy, idws");
    // concat_ws leaves out what is NULL: no place, institution or district (nor year for 4).
    // Those without a place: 3 for the logins of the district that entered him, 4 for the admins.
    const struct {
        const char *login;
        QStringList placed;
        const char *persons;
        QStringList withoutPlace;
    } cases[] = {
        {"a", {U("1|11|111|9001|2021-2022|Школа А|Район А"), U("1|12|121|9001|2022-2023|Школа А|Район А"),
               U("1|12|122|9001|2022-2023|Школа А|Район А")}, "1,3", {U("3|31|2022-2023")}},
        {"b", {U("2|21|211|9101|2022-2023|Школа Б|Район Б")}, "2", {}},
        {"adm", {U("1|11|111|9001|2021-2022|Школа А|Район А"), U("1|12|121|9001|2022-2023|Школа А|Район А"),
                 U("1|12|122|9001|2022-2023|Школа А|Район А"), U("2|21|211|9101|2022-2023|Школа Б|Район Б")}, "1,2,3,4",
         {U("3|31|2022-2023"), U("4")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.login);
        // Joining the two lists gives the order of the query only because the workers without a
        // place have the highest ids, 3 and 4. A new placed worker with a higher id would need the
        // expected rows arranged differently.
        EXPECT_EQ(testdb::rows(as(c.login), rowsOf), c.placed + c.withoutPlace);
        EXPECT_EQ(testdb::value(as(c.login), U("select string_agg(id::text, ',' order by id) from vteachers")), U(c.persons));
    }
    // The latest year of each worker with its positions, as the workers page reads it.
    EXPECT_EQ(testdb::rows(as("a"), U("select vworkers.idws from vworkers, ( select distinct idteacher, max(acyb) as ya from tacyear"
                                      " group by idteacher) y, workspaces, dolzhnosts where vworkers.idws=workspaces.id and"
                                      " workspaces.dolzhnostid=dolzhnosts.id and vworkers.id=y.idteacher and vworkers.acyb=y.ya"
                                      " order by 1")),
              (QStringList{U("121"), U("122")}));
}

TEST_F(WorkerViews, TheAgeIsWorkedOutFromTheBirthDate)
{
    // This has to stay equal to the birth date the test data gives worker 1.
    const QDate born(1980, 3, 2);
    const QDate today = QDate::currentDate();
    // Month and day become one number, so 2 March is 302. On 1 March 2024 it is 301, the birthday
    // is still ahead and the age is 2024 - 1980 - 1 = 43; on 2 March 302 is not less than 302 and
    // the age is 44.
    const int age = today.year() - born.year() - ((today.month() * 100 + today.day() < 302) ? 1 : 0);
    EXPECT_EQ(owner(U("select teacherage from vteachers where id=1")), QString::number(age));
    // Worker 1 has several rows in vworkers, one per place and year; distinct folds them into one
    // value, which also requires the age to be the same in each of them, past years included.
    EXPECT_EQ(testdb::value(as("a"), U("select distinct teacherage from vworkers where id=1")), QString::number(age));
}

TEST_F(WorkerViews, PersonsAreAddedAndRemovedThroughVteachersUnderTheLoginsRules)
{
    // The birth date is sent day first, and '01.02.1999' must arrive as 1 February, not 2 January.
    // The age '0' is written to the table as given; the age shown by the view comes from the birth
    // date.
    const testdb::Outcome added = testdb::run(
        as("a"), U(" insert into vteachers(id, surname, name, fname, phone, sex, teacherage, primechanie, educationid, dtb, adress)"
                   " values (50, 'Новая', 'Инна', 'Юрьевна', '', 'жен.', '0', '', 901, '01.02.1999', '');"));
    // The remaining steps work on row 50, so the test stops here if the insert was refused.
    ASSERT_TRUE(added.ok) << added.error.toStdString();
    EXPECT_EQ(owner(U("select concat_ws('|', surname, dtb, teacherage) from teachers where id=50")), U("Новая|1999-02-01|0"));
    // A delete outside the login's rights is not an error: the row is simply not found through the
    // view, and the count of affected rows is 0.
    EXPECT_EQ(testdb::run(as("b"), U(" delete  from vteachers where id=1;")).rows, 0);
    EXPECT_EQ(testdb::run(as("a"), U(" delete  from vteachers where id=50;")).rows, 1);
    // One row left means that worker 1 survived the delete by "b" and that the added person 50 is
    // gone, which also restores the shared data.
    EXPECT_EQ(owner(U("select count(*) from teachers where id in (1, 50)")), U("1"));
    // Updates go to teachers; the view refuses them.
    EXPECT_FALSE(testdb::run(as("a"), U("update vteachers set surname='Иная' where id=1")).ok);
    EXPECT_FALSE(testdb::run(as("a"), U("update vworkers set surname='Иная' where id=1")).ok);
}

TEST_F(WorkerViews, PositionsAndSubjectsOfAWorkerAtAnInstitutionOverTheYears)
{
    // Both functions get the same four arguments, as arg() replaces each repeated marker
    // everywhere it occurs. In SQL a NULL on either side of || makes the whole text NULL, so the
    // case of worker 1 at 9101 gives an empty result without even the slash.
    const QString call = U("select \"GetDolzhnostsFromWS\"(%1, '%2', '%3', %4) || ' / ' || \"GetPredmetsFromNagruzka\"(%1, '%2', '%3', %4)");
    // The years bound the period: 2021 to 2023 takes in both school years of worker 1, 2021 to
    // 2022 only the first, before he became завуч. His three places give two position names, so a
    // repeated one is listed once.
    const struct {
        int worker;
        const char *first, *last;
        int institution;
        const char *result;
    } cases[] = {
        {1, "2021", "2023", 9001, "завуч, учитель / Математика, Физика"},
        {1, "2021", "2022", 9001, "учитель / Математика"},
        {1, "0", "10000", 9101, ""},
        {2, "2022", "2023", 9101, "учитель / Физика"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(testdb::value(as("adm"), call.arg(c.worker).arg(U(c.first), U(c.last)).arg(c.institution)), U(c.result));
    }
}

TEST_F(WorkerViews, ThePositionsAndSubjectsAreToldAboutTheInstitutionsTheLoginSeesOnly)
{
    // Worker 1 also works at school B this year: login "a" sees him, but not school B.
    testdb::exec(dbName, U("insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid) values (123, 12, 9101, 902, 901);"
                           " insert into nagruzka (workspaceid, predmetid, namegroup) values (123, 902, '9а');"));
    // Each function has its own coalesce, so a NULL from either shows as 'нет' and does not
    // swallow the answer of the other.
    const QString call = U("select coalesce(\"GetDolzhnostsFromWS\"(1, '0', '10000', %1), 'нет') || ' / ' ||"
                           " coalesce(\"GetPredmetsFromNagruzka\"(1, '0', '10000', %1), 'нет')");
    const struct {
        const char *login;
        int institution;
        const char *result;
    } cases[] = {
        {"a", 9001, "завуч, учитель / Математика, Физика"},
        {"a", 9101, "нет / нет"},
        {"b", 9101, "завуч / Физика"},
        {"b", 9001, "нет / нет"},
        {"adm", 9101, "завуч / Физика"},
        {"adm", 9001, "завуч, учитель / Математика, Физика"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.login) + " " + std::to_string(c.institution));
        EXPECT_EQ(testdb::value(as(c.login), call.arg(c.institution)), U(c.result));
    }
    // The workload goes before the place it refers to. Left behind, these rows would add worker 1
    // at school B to the lists the other tests expect.
    testdb::exec(dbName, U("delete from nagruzka where workspaceid = 123; delete from workspaces where id = 123;"));
}

} // namespace

namespace {

// The demo region with its generated workers: believable, whole, and split between districts.
TEST_F(WorkerViews, TheDemoWorkersAreWholeAndSplitBetweenTheDistricts)
{
    // The demo data gets a database of its own, since the checks count exactly 300 workers and the
    // rows of the suite would add to them.
    const QString database = testdb::createDatabase(QStringLiteral("wdemo"));
    QString sql;
    // The order matters: the region's script is run before the one for its workers.
    for (const char *file : {"/db/demo.sql", "/db/workers.sql"}) {
        QFile f(qEnvironmentVariable("STAVREL_SOURCE_DIR") + QString::fromUtf8(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file;
        sql += QString::fromUtf8(f.readAll());
    }
    // The scripts and the call go in a single exec because a pg_temp function exists only in the
    // session that created it. The login "a" is then tied to region 1, which the district checks
    // below rely on.
    testdb::exec(database, sql + QStringLiteral("; select pg_temp.stavrel_make_workers(300, 0);"
                                                " insert into loginrights (login, regionid) values ('%1', 1);")
                                     .arg(logins->login(QStringLiteral("a"))));
    {
        // The connection lives in a block of its own, so that no QSqlDatabase copy is left when
        // removeDatabase is called; Qt requires that.
        QSqlDatabase d = testdb::open(QStringLiteral("wdemo"), database, testdb::adminLogin(), testdb::adminPassword());
        // Some checks count offenders and expect "0"; others put the condition into the SQL, and
        // there a true answer reads as "1".
        const struct {
            const char *what;
            const char *sql;
            const char *expected;
        } checks[] = {
            {"workers", "select count(*) from teachers", "300"},
            {"three years each", "select count(*) from (select idteacher from tacyear group by idteacher having count(*) <> 3) x", "0"},
            {"a place in every year", "select count(*) from tacyear y where not exists (select 1 from workspaces w where w.idtacyear=y.id)", "0"},
            {"workloads with textbooks", "select count(*) > 300 from nagruzka n join confngrbks c on c.ngrid=n.id", "1"},
            {"the card's sexes", "select count(*) from teachers where sex not in ('муж.', 'жен.')", "0"},
            {"pay grade not set", "select count(*) from workspaces where razryadid <> -1", "0"},
            {"courses, attestations, awards", "select (select count(*) from teachercurses) > 100 and (select count(*) from teacherattestations) > 50"
                                              " and (select count(*) from teacherawards) > 20", "1"},
            {"sequences after the rows", "select nextval('teachers_id_seq') > max(id) from teachers", "1"},
        };
        for (const auto &c : checks)
            EXPECT_EQ(testdb::value(d, U(c.sql)), U(c.expected)) << c.what;
        d.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("wdemo"));
    {
        QSqlDatabase a = logins->as(QStringLiteral("a"), database);
        // The limits are loose, as the share of one district depends on the generator: enough
        // workers to be a real list, yet clearly fewer than all 300.
        const int seen = testdb::value(a, U("select count(*) from vteachers")).toInt();
        EXPECT_GT(seen, 20);
        EXPECT_LT(seen, 200);
        EXPECT_EQ(testdb::value(a, U("select count(*) from vworkers v join edinstitutes e on e.id=v.idei where e.regionid<>1")), U("0"));
        a.close();
    }
    // The name must match the one logins->as gave the connection. Both connections are gone before
    // the drop, as PostgreSQL refuses a plain drop while sessions are open.
    QSqlDatabase::removeDatabase(QStringLiteral("login_a_") + database);
    testdb::dropDatabase(database);
}

} // namespace
