// The records of a worker in the database: what a deletion takes along, what it refuses, and
// who may read and change which record. Each case runs as a login of its own through the data
// source, with the statements the record tables send or with statements of its own making.

#include "LoginThread.h"
#include "WorkersFixture.h"

#include <vector>

namespace {

// A worker with a year, a place of work at the institution, a workload with a textbook and one
// record of each person-level kind; ids from base up.
QString workerAt(int base, int institution, const char *surname)
{
    return QStringLiteral(
               "insert into teachers (id, surname, name, fname, sex, dtb, educationid) values (%1, '%3', 'Анна', 'Ивановна', 'жен.', '1980-03-02', 901);"
               "insert into tacyear (id, idteacher, acyear, acyb, acye, exped) values (%1, %1, '2022-2023', 2022, 2023, 10);"
               "insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst, exdolzhn, stavka) values (%1, %1, %2, 901, 901, 5, 5, 1);"
               "insert into nagruzka (id, workspaceid, predmetid, namegroup, addinf, booksinf, hours) values (%1, %1, 901, '5а', '', 'Алгебра', 5);"
               "insert into confngrbks (id, ngrid, bookid) values (%1, %1, 901);"
               "insert into teacherspecialnosts (id, teacherid, specialnostid) values (%1, %1, 901);"
               "insert into teachercurses (id, teacherid, spacecurseid, nmproblem, dtbc, dtec) values (%1, %1, 901, 'Тема', '2021-01-11', '2021-01-22');"
               "insert into teacherattestations (id, teacherid, categid, razryadid, dtatt) values (%1, %1, 901, null, '2020-05-05');"
               "insert into teacherawards (id, teacherid, awardid, yearaw) values (%1, %1, 901, 2019);")
        .arg(base)
        .arg(institution)
        .arg(U(surname));
}

// Every record of a worker as the owner sees it, to compare before and after a refused write.
const char *kWorkerRows = R"(
select concat_ws(';',
  (select string_agg(concat_ws('|', id, surname, name, dtb, teacherage), ',') from teachers where id=%1),
  (select string_agg(concat_ws('|', id, acyear, exped, retstazh), ',' order by id) from tacyear where idteacher=%1),
  (select string_agg(concat_ws('|', w.id, scoollid, stavka, razryadid), ',' order by w.id) from workspaces w join tacyear y on y.id=w.idtacyear where y.idteacher=%1),
  (select string_agg(concat_ws('|', n.id, hours, namegroup), ',' order by n.id) from nagruzka n join workspaces w on w.id=n.workspaceid join tacyear y on y.id=w.idtacyear where y.idteacher=%1),
  (select string_agg(concat_ws('|', c.id, bookid), ',' order by c.id) from confngrbks c join nagruzka n on n.id=c.ngrid join workspaces w on w.id=n.workspaceid join tacyear y on y.id=w.idtacyear where y.idteacher=%1),
  (select string_agg(concat_ws('|', id, specialnostid), ',' order by id) from teacherspecialnosts where teacherid=%1),
  (select string_agg(concat_ws('|', id, dtbc, nmproblem), ',' order by id) from teachercurses where teacherid=%1),
  (select string_agg(concat_ws('|', id, categid, dtatt), ',' order by id) from teacherattestations where teacherid=%1),
  (select string_agg(concat_ws('|', id, awardid, yearaw), ',' order by id) from teacherawards where teacherid=%1))
)";

// Identifications of a new login at moments of the server's local time (the clock the counters
// read, given to them here), step by step, with how many of each step's pass; the limits are 5 an
// hour and 8 a day.
struct CountStep {
    const char *at;
    int tries, passing;
};
struct CountCase {
    const char *what;
    std::vector<CountStep> steps;
};

class WorkerRecords : public WorkersTest {
protected:
    // Besides "a" (district A), "b" (district B) and "adm": "a1" works with school A only, "g"
    // with district A too and is the one that guesses (its counters stay spent for the hour).
    static void SetUpTestSuite()
    {
        SetUpWorkersSuite(QStringLiteral("wrk"), QString());
        logins->make(QStringLiteral("a1"));
        logins->make(QStringLiteral("g"));
        testdb::exec(dbName, QStringLiteral("insert into loginrights (login, idei) values ('%1', 9001);"
                                            "insert into loginrights (login, regionid) values ('%2', 901);")
                                 .arg(logins->login(QStringLiteral("a1")), logins->login(QStringLiteral("g"))));
    }

    QString records(int worker) { return owner(QString::fromUtf8(kWorkerRows).arg(worker)); }
    int count(const QString &from) { return owner(QStringLiteral("select count(*) from ") + from).toInt(); }
    void remove(int worker) { testdb::exec(dbName, QStringLiteral("delete from teachers where id=%1").arg(worker)); }
    void expectRuns(const char *login, const QString &sql)
    {
        const testdb::Outcome o = testdb::run(as(login), sql);
        EXPECT_TRUE(o.ok) << sql.toStdString() << ": " << o.error.toStdString();
    }
    void expectRefused(const char *login, const char *sql, const char *reason)
    {
        SCOPED_TRACE(sql);
        const testdb::Outcome o = testdb::run(as(login), U(sql));
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.error.contains(U(reason))) << o.error.toStdString();
    }
    void expectCounts(const QString &tag, const std::vector<CountCase> &cases);
};

TEST_F(WorkerRecords, ADeletionTakesWhatHangsBelowAlong)
{
    // The statements of the record tables, the two blanks of the delete included.
    const struct {
        const char *what;
        const char *sql;
        int years, places, workloads, links;
    } cases[] = {
        {"a textbook link", " delete  from vconfngrbks where id=%1;", 1, 1, 1, 0},
        {"a workload with its links", " delete  from vnagruzka where id=%1;", 1, 1, 0, 0},
        {"a place of work with its workload", " delete  from vwspaces where id=%1;", 1, 0, 0, 0},
        {"a year with its places", " delete  from vtacyear where id=%1;", 0, 0, 0, 0},
    };
    int base = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testdb::exec(dbName, workerAt(base, 9001, "Каскадова"));
        const testdb::Outcome o = testdb::run(as("a"), U(c.sql).arg(base));
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        EXPECT_EQ(o.rows, 1);
        EXPECT_EQ(count(QStringLiteral("tacyear where idteacher=%1").arg(base)), c.years);
        EXPECT_EQ(count(QStringLiteral("workspaces where id=%1").arg(base)), c.places);
        EXPECT_EQ(count(QStringLiteral("nagruzka where id=%1").arg(base)), c.workloads);
        EXPECT_EQ(count(QStringLiteral("confngrbks where id=%1").arg(base)), c.links);
        // The person-level records stay with the person.
        EXPECT_EQ(count(QStringLiteral("teachercurses where teacherid=%1").arg(base)), 1);
        remove(base);
        base += 10;
    }

    // The worker himself takes everything along, and nothing is left without its parent.
    testdb::exec(dbName, workerAt(200, 9001, "Каскадова"));
    expectRuns("a", U(" delete  from teachers where id=200;"));
    EXPECT_EQ(records(200), QString());
    for (const char *orphan : {"tacyear t where not exists (select 1 from teachers p where p.id=t.idteacher)",
                               "workspaces w where not exists (select 1 from tacyear y where y.id=w.idtacyear)",
                               "nagruzka n where not exists (select 1 from workspaces w where w.id=n.workspaceid)",
                               "confngrbks c where not exists (select 1 from nagruzka n where n.id=c.ngrid)",
                               "teachercurses c where not exists (select 1 from teachers p where p.id=c.teacherid)"})
        EXPECT_EQ(count(U(orphan)), 0) << orphan;
}

TEST_F(WorkerRecords, TheDirectoriesRowsForNothingChosenStayAsTheSystemMadeThem)
{
    for (const char *sql : {"delete from awards where id=1", "update awards set award='Грамота' where id=1",
                            "update spacecurses set spacecurse='Институт' where id=1",
                            "delete from qualcategories where id=-1", "update od_predmet set name='Математика' where id=0"})
        expectRefused("a", sql, "справочника задана системой и не изменяется");
    EXPECT_EQ(owner(U("select concat_ws('|', (select award from awards where id=1), (select spacecurse from spacecurses where id=1),"
                      " (select qualcategory from qualcategories where id=-1), (select name from od_predmet where id=0))")),
              U("не указано|не указано|не указана|не указан"));
    // Every other row of a directory is kept by every login.
    EXPECT_EQ(testdb::run(as("a"), U("update awards set award=award where id=901")).rows, 1);
}

TEST_F(WorkerRecords, DirectoriesAndInstitutionsStillNamedRefuseDeletion)
{
    testdb::exec(dbName, workerAt(300, 9001, "Справочная"));
    for (const char *sql : {"delete from educations where id=901", "delete from predmets where id=901",
                            "delete from books where id=901", "delete from dolzhnosts where id=901",
                            "delete from qualcategories where id=901", "delete from specialities where id=901",
                            "delete from spacecurses where id=901", "delete from awards where id=901",
                            "delete from edinstitutes where id=9001"}) {
        SCOPED_TRACE(sql);
        const testdb::Outcome o = testdb::run(as("adm"), U(sql));
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.error.contains(U("внешнего ключа"))) << o.error.toStdString();
    }
    EXPECT_EQ(count(U("teachercurses where teacherid=300")), 1);
    remove(300);
}

TEST_F(WorkerRecords, EachLoginReadsThePersonsOfItsInstitutionsAndEveryRecordOfThem)
{
    testdb::exec(dbName, workerAt(400, 9001, "Заречная") + workerAt(430, 9101, "Октябрьская"));
    // Without a place of work: 410 stored by the owner (no login stored him), 420 just entered
    // by district A, whose school's login and the admins see him too; 440 entered by B.
    testdb::exec(dbName, U("insert into teachers (id, surname, name, fname, sex, dtb, educationid) values"
                           " (410, 'Новая', 'Ольга', 'Петровна', 'жен.', '1990-01-01', 901)"));
    expectRuns("a", U("insert into teachers (id, surname, name, fname, sex, dtb, educationid, creator) values"
                      " (420, 'Принятая', 'Ирина', 'Львовна', 'жен.', '1995-05-05', 901, 'adm')"));
    expectRuns("b", U("insert into teachers (id, surname, name, fname, sex, dtb, educationid) values"
                      " (440, 'Вторая', 'Дина', 'Львовна', 'жен.', '1996-05-05', 901)"));
    EXPECT_EQ(owner(U("select creator from teachers where id=420")), logins->login(U("a")));
    const QString ofWorkers = U("select string_agg(distinct %2::text, ',') from %1 where %2 in (400, 410, 420, 430, 440)");
    const struct {
        const char *login;
        const char *persons, *records;
    } cases[] = {
        {"a", "400,420", "400"},
        {"a1", "400,420", "400"},
        {"b", "430,440", "430"},
        {"adm", "400,410,420,430,440", "400,430"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.login);
        EXPECT_EQ(testdb::value(as(c.login), ofWorkers.arg(U("teachers"), U("id"))), U(c.persons));
        EXPECT_EQ(testdb::value(as(c.login), ofWorkers.arg(U("vteachers"), U("id"))), U(c.persons));
        // Every record of him, and his places, workloads and their textbooks (ids as the worker's
        // here) go with the worker.
        const std::pair<const char *, const char *> records[] = {
            {"teacherspecialnosts", "teacherid"}, {"teachercurses", "teacherid"}, {"teacherattestations", "teacherid"},
            {"teacherawards", "teacherid"}, {"tacyear", "idteacher"}, {"vtacyear", "idteacher"}, {"workspaces", "id"},
            {"vwspaces", "id"}, {"nagruzka", "id"}, {"vnagruzka", "id"}, {"confngrbks", "id"}, {"vconfngrbks", "id"}};
        for (const auto &[table, column] : records)
            EXPECT_EQ(S(testdb::value(as(c.login), ofWorkers.arg(U(table), U(column)))), c.records) << table;
        // The pension flags of another district's year are not read either.
        EXPECT_EQ(S(testdb::value(as(c.login), U("select coalesce(\"GetRetireFromTacy\"(430), 'NULL')"))),
                  std::string(c.records).find("430") != std::string::npos ? "" : "NULL");
    }
    for (int worker : {400, 410, 420, 430, 440})
        remove(worker);
}

TEST_F(WorkerRecords, ThePersonsRowsNameNoOtherCreatorThanTheLoginThatStoredThem)
{
    expectRuns("a", U("insert into teachers (id, surname, name, fname, sex, dtb, educationid, creator) values"
                      " (450, 'Своя', 'Ирина', 'Львовна', 'жен.', '1995-05-05', 901, 'adm')"));
    expectRuns("a", U("update teachers set creator='adm', phone='1' where id=450"));
    EXPECT_EQ(owner(U("select creator || '|' || phone from teachers where id=450")), logins->login(U("a")) + U("|1"));
    // The school's login sees him and changes him; the other district does not.
    EXPECT_EQ(testdb::run(as("a1"), U(" update teachers set phone='2' where id=450;")).rows, 1);
    EXPECT_EQ(testdb::run(as("b"), U(" update teachers set phone='3' where id=450;")).rows, 0);
    EXPECT_EQ(testdb::run(as("b"), U(" delete  from teachers where id=450;")).rows, 0);
    EXPECT_EQ(owner(U("select phone from teachers where id=450")), U("2"));
    remove(450);
}

TEST_F(WorkerRecords, AnOrdinaryLoginChangesNoRecordOfAWorkerItDoesNotSee)
{
    testdb::exec(dbName, workerAt(500, 9001, "Чужая"));
    const QString before = records(500);
    ASSERT_FALSE(before.isEmpty());
    // The record tables' own statements and statements of its own making.
    const char *statements[] = {
        " update teachers set surname='Своя' where id=500;",
        " delete  from teachers where id=500;",
        "update teachers set teacherage=teacherage+1 where true",
        " update tacyear set exped=11 where id=500;",
        " delete  from vtacyear where id=500;",
        "delete from tacyear where idteacher=500",
        " update workspaces set stavka=1.5, scoollid=9101 where id=500;",
        " delete  from vwspaces where id=500;",
        " update nagruzka set hours=18 where id=500;",
        " delete  from vnagruzka where id=500;",
        " update confngrbks set bookid=901 where id=500;",
        " delete  from vconfngrbks where id=500;",
        " update teacherspecialnosts set specialnostid=901 where id=500;",
        " delete  from vteacherspecialnosts where id=500;",
        " update teachercurses set nmproblem='Иная' where id=500;",
        " delete  from vteachercurses where id=500;",
        " update teacherattestations set dtatt='2021-01-01' where id=500;",
        " delete  from vteacherattestations where id=500;",
        " update teacherawards set yearaw=2020 where id=500;",
        " delete  from vteacherawards where id=500;",
        // Adding to his records is refused as well, his textbooks included.
        " insert into vtacyear(id, idteacher, acyear, acyb, acye, exped, retstazh, retage) values (501, 500, '2023-2024', 2023, 2024, 11, False, False);",
        " insert into vwspaces(id, scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear) values (501, 9101, 901, 1, 901, 1, 1, 500);",
        " insert into vnagruzka(id, workspaceid, predmetid, booksinf, namegroup, addinf, hours) values (501, 500, 901, '', '6б', '', 2);",
        " insert into vconfngrbks(id, ngrid, bookid) values (501, 500, 901);",
        " insert into vteacherspecialnosts(id, teacherid, specialnostid) values (501, 500, 901);",
        " insert into vteachercurses(id, teacherid, spacecurseid, nmproblem, dtbc, dtec) values (501, 500, 1, '', '1900-01-01', '1900-01-01');",
        " insert into vteacherattestations(id, teacherid, categid, razryadid, dtatt) values (501, 500, -1, NULL, '1900-01-01');",
        " insert into vteacherawards(id, teacherid, awardid, yearaw) values (501, 500, 1, 0000);",
    };
    for (const char *sql : statements) {
        SCOPED_TRACE(sql);
        const testdb::Outcome o = testdb::run(as("b"), U(sql));
        EXPECT_TRUE(!o.ok || o.rows == 0) << o.rows;
        EXPECT_EQ(records(500), before);
    }
    remove(500);
}

TEST_F(WorkerRecords, AnotherDistrictsPersonRecognisedAndSavedWhole)
{
    // Stored by district A; district B recognises the person by the identifying data, as the
    // worker table's insert does, and then saves his card: his year and place this academic
    // year, then the rest (a person it reaches by recognition alone it does not change).
    testdb::exec(dbName, workerAt(600, 9001, "Переходова"));
    EXPECT_EQ(testdb::value(as("b"), U(" select \"GetIdTeacher\"('Переходова', 'Анна', 'Ивановна', '02.03.1980') as id")),
              U("600"));
    const char *card[] = {
        " insert into vtacyear(id, idteacher, acyear, acyb, acye, exped, retstazh, retage) select 610, 600,"
        " stavrel_current_acyb() || '-' || (stavrel_current_acyb() + 1), stavrel_current_acyb(), stavrel_current_acyb() + 1,"
        " 11, False, True;",
        " insert into vwspaces(id, scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear) values (610, 9101, 901, 0, 901, 0, 0.5, 610);",
        " insert into vnagruzka(id, workspaceid, predmetid, booksinf, namegroup, addinf, hours) values (610, 610, 901, 'Алгебра', '7в', '', 4);",
        " insert into vconfngrbks(id, ngrid, bookid) values (610, 610, 901);",
        " insert into vteacherspecialnosts(id, teacherid, specialnostid) values (610, 600, 901);",
        " insert into vteachercurses(id, teacherid, spacecurseid, nmproblem, dtbc, dtec) values (610, 600, 1, '', '2023-10-02', '2023-10-13');",
        " insert into vteacherattestations(id, teacherid, categid, razryadid, dtatt) values (610, 600, 901, NULL, '2023-12-01');",
        " insert into vteacherawards(id, teacherid, awardid, yearaw) values (610, 600, 901, 2023);",
        // Its own new year it may correct.
        " update tacyear set exped=12 where id=610;",
    };
    for (const char *sql : card)
        expectRuns("b", U(sql));
    EXPECT_EQ(count(U("tacyear where idteacher=600")), 2);
    // Now it sees him, with his records from district A, which stay unchangeable to it.
    EXPECT_EQ(testdb::value(as("b"), U("select string_agg(id::text, ',' order by id) from tacyear where idteacher=600")),
              U("600,610"));
    EXPECT_EQ(testdb::value(as("b"), U("select \"GetRetireFromTacy\"(610) as fret")), U("пенсия по возрасту"));
    for (const char *sql : {" update tacyear set exped=20 where id=600;", " delete  from vtacyear where id=600;",
                            " update workspaces set stavka=2 where id=600;", " delete  from vwspaces where id=600;",
                            " delete  from vnagruzka where id=600;", " delete  from teachers where id=600;"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(testdb::run(as("b"), U(sql)).rows, 0);
    }
    EXPECT_EQ(owner(U("select exped || '|' || (select stavka from workspaces where id=600) from tacyear where id=600")),
              U("10.00|1.00"));
    // District A keeps its own and cannot touch the new place at district B.
    EXPECT_EQ(testdb::run(as("a"), U(" delete  from vwspaces where id=610;")).rows, 0);
    EXPECT_EQ(testdb::run(as("a"), U(" delete  from vtacyear where id=610;")).rows, 0);
    EXPECT_EQ(testdb::run(as("a"), U(" delete  from teachers where id=600;")).rows, 0);
    EXPECT_EQ(count(U("workspaces where id in (600, 610)")), 2);
    // An admin removes him with everything.
    EXPECT_EQ(testdb::run(as("adm"), U(" delete  from teachers where id=600;")).rows, 1);
    EXPECT_EQ(records(600), QString());
}

TEST_F(WorkerRecords, APersonNotRecognisedCannotBeTakenOverByHisId)
{
    testdb::exec(dbName, workerAt(700, 9001, "Закрытова"));
    // Right data, wrong person: nothing is recognised.
    EXPECT_EQ(testdb::value(as("b"), U(" select \"GetIdTeacher\"('Закрытова', 'Анна', 'Ивановна', '03.03.1980') as id")),
              QString());
    const testdb::Outcome year = testdb::run(
        as("b"), U(" insert into vtacyear(id, idteacher, acyear, acyb, acye, exped, retstazh, retage)"
                   " values (710, 700, '2023-2024', 2023, 2024, 1, False, False);"));
    EXPECT_FALSE(year.ok);
    EXPECT_TRUE(year.error.contains(U("политику защиты на уровне строк"))) << year.error.toStdString();
    // Nor through a year of his it happens to name.
    const testdb::Outcome place = testdb::run(
        as("b"), U(" insert into vwspaces(id, scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear)"
                   " values (710, 9101, 901, 0, 901, 0, 1, 700);"));
    EXPECT_FALSE(place.ok);
    EXPECT_EQ(count(U("tacyear where idteacher=700")), 1);
    EXPECT_EQ(testdb::value(as("b"), U("select count(*) from teachers where id=700")), U("0"));
    remove(700);
}

// The rules ask a login's recognitions apart from its rights, and only of the rows the rights do
// not let through: every reading and writing rule, looked up by key or scanned, still lets the
// recognised person of another district through and not the one beside him it did not recognise.
TEST_F(WorkerRecords, EveryRuleLetsARecognisedPersonThroughAndNotAnotherOfHisDistrict)
{
    testdb::exec(dbName, workerAt(2600, 9001, "Узнанная") + workerAt(2620, 9001, "Неузнанная"));
    ASSERT_EQ(testdb::value(as("b"), U(" select \"GetIdTeacher\"('Узнанная', 'Анна', 'Ивановна', '02.03.1980') as id")),
              U("2600"));
    struct Case {
        const char *sql; // %1 the person (and his year, place and workload, of the same id)
        const char *recognised, *other;
    };
    const Case reads[] = {
        {"select count(*) from teachers where id=%1", "1", "0"},
        {"select count(*) from vteachers where surname like '%Узнанная' and id=%1", "1", "0"},
        {"select count(*) from tacyear where idteacher=%1", "1", "0"},
        {"select count(*) from vtacyear where acyb > 1900 and idteacher=%1", "1", "0"},
        {"select count(*) from workspaces where idtacyear=%1", "1", "0"},
        {"select count(*) from vwspaces where stavka > 0 and idtacyear=%1", "1", "0"},
        {"select count(*) from nagruzka where workspaceid=%1", "1", "0"},
        {"select count(*) from confngrbks where ngrid=%1", "1", "0"},
        {"select count(*) from teacherspecialnosts where teacherid=%1", "1", "0"},
        {"select count(*) from teachercurses where teacherid=%1", "1", "0"},
        {"select count(*) from teacherattestations where teacherid=%1", "1", "0"},
        {"select count(*) from teacherawards where teacherid=%1", "1", "0"},
        // Scans that look the login's rows up rather than one by key, as the lists do.
        {"select count(*) from (select distinct idteacher, max(acyb) as ya from vtacyear group by idteacher) y"
         " where idteacher=%1", "1", "0"},
        {"select count(*) from (select id from teachers where dtb = '1980-03-02') t where id=%1", "1", "0"},
        {"select count(*) from (select idtacyear from workspaces where stavka = 1) w where idtacyear=%1", "1", "0"},
        {"select count(*) from stavrel_institution_places(9001) where idteacher=%1", "1", "0"},
        // The workers list holds the places at the login's own institutions only.
        {"select count(*) from vworkers where id=%1", "0", "0"},
    };
    for (const Case &c : reads)
        for (const auto &[person, want] : {std::pair{2600, c.recognised}, std::pair{2620, c.other}}) {
            const QString sql = U(c.sql).arg(person);
            SCOPED_TRACE(sql.toStdString());
            EXPECT_EQ(testdb::value(as("b"), sql), U(want));
        }
    // Written as before: the person's own row (unchanged values), nothing of district A's records;
    // his awards reach the login, whose change of them his district keeps ("refused").
    const Case writes[] = {
        {"update teachers set phone=phone where id=%1", "1", "0"},
        {"update tacyear set exped=exped where idteacher=%1", "0", "0"},
        {"update workspaces set stavka=stavka where idtacyear=%1", "0", "0"},
        {"update teacherawards set yearaw=yearaw where teacherid=%1", "refused", "0"},
        {"delete from vtacyear where idteacher=%1", "0", "0"},
        {"delete from teachers where id=%1", "0", "0"},
    };
    const QString before = records(2600) + records(2620);
    for (const Case &c : writes)
        for (const auto &[person, want] : {std::pair{2600, c.recognised}, std::pair{2620, c.other}}) {
            const QString sql = U(c.sql).arg(person);
            SCOPED_TRACE(sql.toStdString());
            const testdb::Outcome o = testdb::run(as("b"), sql);
            if (U(want) == U("refused")) {
                EXPECT_FALSE(o.ok);
                EXPECT_TRUE(o.error.contains(U("найден вами по личным данным"))) << o.error.toStdString();
                continue;
            }
            EXPECT_TRUE(o.ok) << o.error.toStdString();
            EXPECT_EQ(QString::number(o.rows), U(want));
        }
    EXPECT_EQ(records(2600) + records(2620), before);
    remove(2600);
    remove(2620);
}

TEST_F(WorkerRecords, ANewWorkerIsSavedWithTheFreshCardsDefaults)
{
    // A new person, then the nodes a fresh card gives: the pay grade not named, a course at
    // place 1, an attestation of category -1, an award of kind 1 in the year 0000.
    const char *card[] = {
        "insert into teachers (id, surname, name, fname, sex, dtb, educationid, teacherage, adress, phone, primechanie)"
        " values (800, 'Новикова', 'Ирина', 'Олеговна', 'жен.', '15.04.1995', 901, '0', '', '', '')",
        " insert into vtacyear(id, idteacher, acyear, acyb, acye, exped, retstazh, retage) values (800, 800, '2012-2013', 2012, 2013, 0, false, false);",
        " insert into vwspaces(id, scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear) values (800, 9001, 901, 0, 901, 0, -1, 800);",
        " insert into vnagruzka(id, workspaceid, predmetid, booksinf, namegroup, addinf, hours) values (800, 800, 901, '', '', '', 0);",
        " insert into vteachercurses(id, teacherid, spacecurseid, nmproblem, dtbc, dtec) values (800, 800, 1, '', '1900-01-01', '1900-01-01');",
        " insert into vteacherattestations(id, teacherid, categid, razryadid, dtatt) values (800, 800, -1, NULL, '1900-01-01');",
        " insert into vteacherawards(id, teacherid, awardid, yearaw) values (800, 800, 1, 0000);",
    };
    for (const char *sql : card)
        expectRuns("a", U(sql));
    EXPECT_EQ(owner(U("select razryadid from workspaces where id=800")), U("-1"));
    EXPECT_EQ(owner(U("select dtb from teachers where id=800")), U("1995-04-15"));
    EXPECT_EQ(owner(U("select \"GetRetireFromTacy\"(800)")), QString());
    // Every sequence goes on from the ids the tables hold.
    for (const char *table : {"teachers", "tacyear", "workspaces", "nagruzka", "confngrbks", "teacherspecialnosts",
                              "teachercurses", "teacherattestations", "teacherawards"})
        EXPECT_EQ(owner(QStringLiteral("select count(*) from pg_class where relname='%1_id_seq'").arg(U(table))), U("1"))
            << table;
    remove(800);
}

// A worker of district B working there in the current academic year, with a speciality and a
// course; ids from base up.
QString currentWorkerAt(int base, int institution, const char *surname)
{
    return QStringLiteral(
               "insert into teachers (id, surname, name, fname, sex, dtb, educationid) values (%1, '%3', 'Олег', 'Ильич', 'муж.', '1979-04-05', 901);"
               "insert into tacyear (id, idteacher, acyear, acyb, acye) values (%1, %1, stavrel_current_acyb() || '-' || stavrel_current_acyb() + 1, stavrel_current_acyb(), stavrel_current_acyb() + 1);"
               "insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid) values (%1, %1, %2, 901, 901);"
               "insert into teacherspecialnosts (id, teacherid, specialnostid) values (%1, %1, 901);"
               "insert into teachercurses (id, teacherid, spacecurseid, nmproblem, dtbc, dtec) values (%1, %1, 901, 'Тема', '2021-01-11', '2021-01-22');")
        .arg(base)
        .arg(institution)
        .arg(U(surname));
}

// A year starting `offset` academic years from the current one, as the record tables insert it.
QString yearInsert(int id, int worker, int offset)
{
    return QStringLiteral(" insert into vtacyear(id, idteacher, acyear, acyb, acye, exped, retstazh, retage) select %1, %2,"
                          " (stavrel_current_acyb() + %3) || '-' || (stavrel_current_acyb() + %3 + 1),"
                          " stavrel_current_acyb() + %3, stavrel_current_acyb() + %3 + 1, 0, False, False;")
        .arg(id)
        .arg(worker)
        .arg(offset);
}

const char *kIdentify = R"( select "GetIdTeacher"('%1', 'Олег', 'Ильич', '05.04.1979') as id)";

TEST_F(WorkerRecords, IdentificationsAreCountedEvenInsideATransactionThatIsRolledBack)
{
    testdb::exec(dbName, U("update stavrel_settings set value=5 where name='identifications_per_hour'"));
    QSqlDatabase guesser = as("g");
    ASSERT_TRUE(guesser.transaction());
    const testdb::Outcome guesses = testdb::run(
        guesser, U("select count(\"GetIdTeacher\"('Угадов', 'Олег', 'Ильич', date '1979-01-01' + g)) from generate_series(1, 5) g"));
    EXPECT_TRUE(guesses.ok) << guesses.error.toStdString();
    ASSERT_TRUE(guesser.rollback());
    // The sixth is refused, in Russian, with the bounds; the counters are not the login's to reset.
    const testdb::Outcome sixth = testdb::run(guesser, U(kIdentify).arg(U("Угадов")));
    EXPECT_FALSE(sixth.ok);
    EXPECT_TRUE(sixth.error.contains(U("Превышено число поисков работников по личным данным (не более 5 в час и 1000 в сутки)")))
        << sixth.error.toStdString();
    for (const char *sql : {"select setval('stavrel_gate_' || md5(session_user) || '_hour', 1)",
                            "update stavrel_settings set value=100000"})
        EXPECT_FALSE(testdb::run(guesser, U(sql)).ok) << sql;
    testdb::exec(dbName, U("update stavrel_settings set value=300 where name='identifications_per_hour'"));
    // A login without any right identifies nobody.
    logins->make(QStringLiteral("none"));
    const testdb::Outcome none = testdb::run(as("none"), U(kIdentify).arg(U("Угадов")));
    EXPECT_FALSE(none.ok);
    EXPECT_TRUE(none.error.contains(U("не назначено ни одного учреждения"))) << none.error.toStdString();
}

TEST_F(WorkerRecords, ARecognitionIsLoggedEvenWhenItsTransactionIsRolledBack)
{
    testdb::exec(dbName, currentWorkerAt(1100, 9101, "Переездов"));
    const QString logOfA = U("select concat_ws('|', made, logged, rolledback) from vrecognitions where login='%1'")
                               .arg(logins->login(U("a")));
    EXPECT_EQ(testdb::value(as("adm"), logOfA), U("0|0|0"));
    QSqlDatabase a = as("a");
    ASSERT_TRUE(a.transaction());
    EXPECT_EQ(testdb::value(a, U(kIdentify).arg(U("Переездов"))), U("1100"));
    ASSERT_TRUE(a.rollback());
    EXPECT_EQ(testdb::value(as("adm"), logOfA), U("1|0|1"));
    EXPECT_EQ(testdb::value(a, U(kIdentify).arg(U("Переездов"))), U("1100"));
    EXPECT_EQ(testdb::value(as("adm"), logOfA), U("2|1|1"));
    EXPECT_EQ(testdb::value(as("adm"), U("select teacherid from recognitions where login='%1'").arg(logins->login(U("a")))),
              U("1100"));
    // The log is the privileged logins' to read (granted to them alone); a person the login sees
    // already is not logged.
    EXPECT_FALSE(testdb::run(a, U("select count(*) from recognitions")).ok);
    EXPECT_FALSE(testdb::run(a, U("select count(*) from vrecognitions")).ok);
    EXPECT_EQ(testdb::value(as("b"), U(kIdentify).arg(U("Переездов"))), U("1100"));
    EXPECT_EQ(testdb::value(as("adm"), U("select count(*) from recognitions where teacherid=1100")), U("1"));
    remove(1100);
}

// A crash neither counts identifications nor recognitions that were not made: after it each
// sequence comes back with the value its last WAL record logged, which nextval writes ahead of
// the numbers it hands out (last_value + log_cnt; one never called stays so).
TEST_F(WorkerRecords, ACrashAddsNoIdentificationsAndNoRecognitions)
{
    const auto recoverCounters = [](const QString &login) {
        testdb::exec(dbName, QStringLiteral(
            "do $$ declare s regclass; begin"
            " for s in select stavrel_gate_sequence('%1', k) from unnest(array['hour', 'day', 'found']) k loop"
            " execute format('select setval(%L, last_value + log_cnt, is_called) from %s', s, s);"
            " end loop; end $$").arg(login));
    };
    const QString c = logins->make(QStringLiteral("c"));
    testdb::exec(dbName, U("insert into loginrights (login, regionid) values ('%1', 901);"
                           "update stavrel_settings set value=1000 where name='identifications_per_hour';"
                           "update stavrel_settings set value=20 where name='identifications_per_day';"
                           // Sixteen persons of district B, each recognised once and kept.
                           "insert into teachers (id, surname, name, fname, sex, dtb, educationid)"
                           " select 2200 + g, 'Дальний' || g, 'Олег', 'Ильич', 'муж.', '1979-04-05', 901 from generate_series(1, 16) g;"
                           "insert into tacyear (id, idteacher, acyear, acyb, acye)"
                           " select 2200 + g, 2200 + g, '2022-2023', 2022, 2023 from generate_series(1, 16) g;"
                           "insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid)"
                           " select 2200 + g, 2200 + g, 9101, 901, 901 from generate_series(1, 16) g")
                             .arg(c));
    for (int g = 1; g <= 16; ++g)
        EXPECT_EQ(testdb::value(as("c"), U(kIdentify).arg(U("Дальний%1").arg(g))), QString::number(2200 + g));
    const QString logOfC = U("select concat_ws('|', made, logged, rolledback) from vrecognitions where login='%1'").arg(c);
    EXPECT_EQ(S(testdb::value(as("adm"), logOfC)), "16|16|0");

    recoverCounters(c);
    EXPECT_EQ(S(testdb::value(as("adm"), logOfC)), "16|16|0");
    // The day's four identifications left are all there, and no more.
    for (int i = 0; i < 4; ++i) {
        const testdb::Outcome o = testdb::run(as("c"), U(kIdentify).arg(U("Дальний1")));
        EXPECT_TRUE(o.ok) << i << ": " << S(o.error);
    }
    const testdb::Outcome over = testdb::run(as("c"), U(kIdentify).arg(U("Дальний1")));
    EXPECT_FALSE(over.ok);
    EXPECT_TRUE(over.error.contains(U("(не более 1000 в час и 20 в сутки)"))) << S(over.error);
    testdb::exec(dbName, U("update stavrel_settings set value=300 where name='identifications_per_hour';"
                           "update stavrel_settings set value=1000 where name='identifications_per_day';"
                           "delete from teachers where id between 2201 and 2216"));
}

// The limits 5 an hour and 8 a day, each case a new login's.
void WorkerRecords::expectCounts(const QString &tag, const std::vector<CountCase> &cases)
{
    testdb::exec(dbName, U("update stavrel_settings set value=5 where name='identifications_per_hour';"
                           "update stavrel_settings set value=8 where name='identifications_per_day'"));
    int n = 0;
    for (const CountCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString login = logins->make(tag + QString::number(++n));
        testdb::exec(dbName, U("insert into loginrights (login, regionid) values ('%1', 901)").arg(login));
        for (const CountStep &step : c.steps) {
            SCOPED_TRACE(step.at);
            QStringList passed;
            for (int i = 0; i < step.tries; ++i)
                passed << owner(U("select passed::int from stavrel_gate_passes('%1', timestamp '%2' at time zone current_setting('log_timezone'))")
                                    .arg(login, U(step.at)));
            QStringList expected;
            for (int i = 0; i < step.tries; ++i)
                expected << (i < step.passing ? U("1") : U("0"));
            EXPECT_EQ(S(passed), S(expected));
        }
    }
    testdb::exec(dbName, U("update stavrel_settings set value=300 where name='identifications_per_hour';"
                           "update stavrel_settings set value=1000 where name='identifications_per_day'"));
}

// The hour and the day of a count are those of the server's clock, which may be set back: what
// was counted by the later clock counts now, up to the limits and no further, and still counts
// when the clock is put right again (the hour or day it had reached goes on until it ends).
TEST_F(WorkerRecords, TheLimitsHoldOverTheHoursAndDaysOfTheServersClockSetBackOrNot)
{
    expectCounts(U("k"), {
        {"within an hour, then the next", {{"2026-03-02 10:05", 7, 5}, {"2026-03-02 10:59", 1, 0}, {"2026-03-02 11:00", 3, 3}, {"2026-03-02 11:30", 1, 0}}},
        {"the clock set back across an hour", {{"2026-03-02 10:40", 3, 3}, {"2026-03-02 09:50", 3, 2}, {"2026-03-02 10:10", 1, 0}, {"2026-03-02 11:00", 1, 1}}},
        {"the clock set back across midnight", {{"2026-03-02 00:10", 3, 3}, {"2026-03-01 23:50", 3, 2}, {"2026-03-02 00:20", 4, 0}, {"2026-03-02 01:00", 4, 3}}},
        {"the clock set back a day and put right", {{"2026-03-02 09:10", 4, 4}, {"2026-03-01 23:30", 2, 1}, {"2026-03-02 10:20", 4, 3}, {"2026-03-02 23:59", 1, 0}, {"2026-03-03 00:00", 1, 1}}},
        {"the day ends at the server's midnight", {{"2026-03-01 22:10", 4, 4}, {"2026-03-01 23:10", 5, 4}, {"2026-03-02 00:05", 1, 1}}},
    });
}

// A clock once far ahead and put right: an hour's count more than 24 hours ahead, a day's more
// than a day ahead, is not held against the present, which counts anew; within that, the later
// window counts on as when the clock was set back.
TEST_F(WorkerRecords, ACountOfAClockFarAheadDoesNotLockTheLoginOut)
{
    expectCounts(U("f"), {
        {"400 days ahead", {{"2027-04-06 10:05", 5, 5}, {"2026-03-02 10:05", 6, 5}, {"2026-04-01 10:05", 6, 5}}},
        {"two days ahead", {{"2026-03-04 10:05", 5, 5}, {"2026-03-02 10:05", 6, 5}}},
        {"25 hours ahead: the next day's count holds", {{"2026-03-03 11:05", 5, 5}, {"2026-03-02 10:05", 4, 3}}},
        {"24 hours ahead: both hold", {{"2026-03-03 10:05", 5, 5}, {"2026-03-02 10:05", 1, 0}, {"2026-03-03 10:30", 1, 0}}},
        {"23 hours ahead, the same day: both hold", {{"2026-03-02 23:30", 5, 5}, {"2026-03-02 00:40", 1, 0}}},
    });
}

// TRUNCATE runs no trigger: the owner's emptying of a table the keys are worked out from is
// refused (DELETE keeps the keys), and every row stays.
TEST_F(WorkerRecords, TheTablesTheKeysComeFromAreNotEmptiedByTruncate)
{
    const QString tables[] = {U("workspaces"), U("tacyear"), U("identifiedteachers"), U("loginrights"),
                              U("edinstitutes"), U("stavrel_keyring")};
    QStringList before;
    for (const QString &table : tables)
        before << QString::number(count(table));
    for (const QString &table : tables) {
        SCOPED_TRACE(S(table));
        const testdb::Outcome o = testdb::run(db(), U("truncate %1 cascade").arg(table));
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.error.contains(U("не очищается командой TRUNCATE"))) << S(o.error);
    }
    QStringList after;
    for (const QString &table : tables)
        after << QString::number(count(table));
    EXPECT_EQ(S(after), S(before));
}

// Two saves of one person's card that both look for his record of the academic year, find none
// and add it: the second waits for the first and fails on the key, and the person keeps one
// record of the year (the card tells its user that it was added meanwhile).
TEST_F(WorkerRecords, TwoSavesAddingTheSameYearLeaveOneRecordOfIt)
{
    testdb::exec(dbName, workerAt(2100, 9001, "Одногодков"));
    const QString find = U(" begin; select id from tacyear where idteacher=2100 and acyb=stavrel_current_acyb()"
                           " and acye=stavrel_current_acyb() + 1;");
    testdb::LoginThread first(dbName, logins->login(U("a")), logins->password(), db());
    testdb::LoginThread second(dbName, logins->login(U("a1")), logins->password(), db());
    for (testdb::LoginThread *save : {&first, &second}) {
        ASSERT_TRUE(save->run(find));
        EXPECT_TRUE(save->outcome().ok) << S(save->outcome().error);
    }
    ASSERT_TRUE(first.run(yearInsert(2101, 2100, 0)));
    EXPECT_TRUE(first.outcome().ok) << S(first.outcome().error);
    EXPECT_FALSE(second.run(yearInsert(2102, 2100, 0))) << "the second insert waits for the first save";
    ASSERT_TRUE(first.run(U(" commit;")));
    const testdb::Outcome lost = second.outcome();
    EXPECT_FALSE(lost.ok);
    EXPECT_EQ(S(lost.sqlState), "23505") << S(lost.error);
    ASSERT_TRUE(second.run(U(" rollback;")));
    EXPECT_EQ(count(U("tacyear where idteacher=2100")), 2);
    // Nor is it added a second time once the first is there.
    const testdb::Outcome again = testdb::run(as("a1"), yearInsert(2103, 2100, 0));
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(count(U("tacyear where idteacher=2100")), 2);
    remove(2100);
}

TEST_F(WorkerRecords, ARecognisedPersonGetsYearsAndPlacesButKeepsHisIdentityWhileHeWorksElsewhere)
{
    testdb::exec(dbName, currentWorkerAt(1200, 9101, "Совместитель"));
    // Before the gate district A reads nothing of him, nor gives him a year (the next academic
    // one: the current one he has already, as district B's record).
    EXPECT_EQ(testdb::value(as("a"), U("select count(*) from teachers where id=1200")), U("0"));
    EXPECT_EQ(testdb::value(as("a"), U("select coalesce(\"GetRetireFromTacy\"(1200), 'NULL')")), U("NULL"));
    EXPECT_FALSE(testdb::run(as("a"), yearInsert(1201, 1200, 1)).ok);

    EXPECT_EQ(testdb::value(as("a"), U(kIdentify).arg(U("Совместитель"))), U("1200"));
    expectRuns("a", yearInsert(1201, 1200, 1));
    expectRuns("a", U(" insert into vwspaces(id, scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear)"
                      " values (1201, 9001, 901, 0, 901, 0, 0.5, 1201);"));
    expectRuns("a", U(" insert into vnagruzka(id, workspaceid, predmetid, booksinf, namegroup, addinf, hours) values (1201, 1201, 901, '', '7в', '', 4);"));
    expectRuns("a", U(" update teachers set phone='222' where id=1200;"));

    // Who he is and his person-level records stay as district B keeps them: none is added either.
    const char *refused[] = {
        " insert into vteacherawards(id, teacherid, awardid, yearaw) values (1201, 1200, 901, 2025);",
        " update teachers set surname='Переименов' where id=1200;",
        " update teachers set dtb='01.01.1990' where id=1200;",
        " update teacherspecialnosts set specialnostid=901 where teacherid=1200;",
        " delete  from vteacherspecialnosts where teacherid=1200;",
        " update teachercurses set nmproblem='Иная' where teacherid=1200;",
        " delete  from vteachercurses where teacherid=1200;",
    };
    for (const char *sql : refused) {
        SCOPED_TRACE(sql);
        const testdb::Outcome o = testdb::run(as("a"), U(sql));
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.error.contains(U("найден вами по личным данным"))) << o.error.toStdString();
        EXPECT_TRUE(o.error.contains(U("администратор региона"))) << o.error.toStdString();
    }
    // Nor does the school's login, which reaches him through A's new place only.
    EXPECT_FALSE(testdb::run(as("a1"), U(" update teachers set surname='Переименов' where id=1200;")).ok);
    EXPECT_EQ(owner(U("select surname || '|' || phone || '|' || (select count(*) from teachercurses where teacherid=1200)"
                      " from teachers where id=1200")),
              U("Совместитель|222|1"));
    // His own district and the admins may.
    EXPECT_EQ(testdb::run(as("b"), U(" update teachers set fname='Игоревич' where id=1200;")).rows, 1);
    EXPECT_EQ(testdb::run(as("adm"), U(" update teachers set surname='Совместитель-Иванов' where id=1200;")).rows, 1);
    // Once he no longer works there in the current year, district A keeps him as its own.
    testdb::exec(dbName, U("update tacyear set acyb=acyb-1, acye=acye-1 where id=1200"));
    EXPECT_EQ(testdb::run(as("a"), U(" update teachers set surname='Совместитель' where id=1200;")).rows, 1);
    remove(1200);
}

// The school's login that reaches a recognised person through its district's new place alone
// changes nothing of who he is, even when the same transaction then gives that place up (and
// with it its sight of him) before the end-of-transaction check.
TEST_F(WorkerRecords, GivingUpItsPlaceBeforeTheEndOfTheTransactionLiftsNoProtection)
{
    testdb::exec(dbName, currentWorkerAt(1700, 9101, "Уступчивый"));
    EXPECT_EQ(testdb::value(as("a"), U(kIdentify).arg(U("Уступчивый"))), U("1700"));
    expectRuns("a", yearInsert(1701, 1700, 1));
    expectRuns("a", U(" insert into vwspaces(id, scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear)"
                      " values (1701, 9001, 901, 0, 901, 0, 0.5, 1701);"));
    const char *shed = " delete  from vwspaces where id=1701;";
    const struct {
        const char *what;
        const char *sql;
    } writes[] = {
        {"renames him", " update teachers set surname='Переименов' where id=1700;"},
        {"adds him a course", " insert into vteachercurses(id, teacherid, spacecurseid, nmproblem, dtbc, dtec)"
                              " values (1701, 1700, 901, 'Чужая', '11.01.2022', '22.01.2022');"},
        {"changes his course", " update teachercurses set nmproblem='Иная' where id=1700;"},
    };
    for (const auto &w : writes) {
        SCOPED_TRACE(w.what);
        QSqlDatabase a1 = as("a1");
        ASSERT_TRUE(a1.transaction());
        EXPECT_EQ(testdb::run(a1, U(w.sql)).rows, 1);
        EXPECT_EQ(testdb::run(a1, U(shed)).rows, 1);
        const bool committed = a1.commit();
        if (!committed)
            a1.rollback();
        EXPECT_FALSE(committed);
        EXPECT_EQ(S(owner(U("select surname || '|' || (select string_agg(nmproblem, ',') from teachercurses where teacherid=1700)"
                            " || '|' || (select count(*) from workspaces where id=1701) from teachers where id=1700"))),
                  "Уступчивый|Тема|1");
        if (committed)
            testdb::exec(dbName, U("update teachers set surname='Уступчивый' where id=1700;"
                                   "delete from teachercurses where id=1701; update teachercurses set nmproblem='Тема' where id=1700;"
                                   "insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, stavka)"
                                   " values (1701, 1701, 9001, 901, 901, 0.5)"));
    }
    remove(1700);
}

// Two connections of one district racing over one worker's places leave his keys as his places
// say: a school's new place there committed while the district's own transaction, which holds
// an older snapshot, removes the old ones.
TEST_F(WorkerRecords, TheKeysFollowThePlacesWhenTwoConnectionsRace)
{
    testdb::exec(dbName, workerAt(1800, 9001, "Гонкин"));
    QSqlDatabase a = as("a");
    ASSERT_TRUE(testdb::run(a, U("begin isolation level repeatable read")).ok);
    EXPECT_EQ(testdb::value(a, U("select count(*) from workspaces where id=1800")), U("1"));
    expectRuns("a1", U(" insert into vwspaces(id, scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear)"
                       " values (1801, 9001, 902, 0, 901, 0, 0.5, 1800);"));
    const testdb::Outcome removed = testdb::run(a, U(" delete  from vwspaces where id=1800;"));
    testdb::run(a, removed.ok ? U("commit") : U("rollback"));
    EXPECT_EQ(S(owner(U("select coalesce(string_agg(t.vis::text || ' <> ' || k.keys::text, ''), 'right')"
                        " from teachers t left join stavrel_persons_keys(array[1800]) k using (id)"
                        " where t.id=1800 and t.vis is distinct from k.keys"))),
              "right");
    // The district and its school still reach him and his place.
    for (const char *login : {"a", "a1"})
        EXPECT_EQ(S(testdb::value(as(login), U("select count(*) from teachers where id=1800"))), "1") << login;
    remove(1800);
}

TEST_F(WorkerRecords, OldPlacesBroughtUnderARecognisedPersonDoNotLiftHisProtection)
{
    testdb::exec(dbName, currentWorkerAt(1500, 9101, "Оберегаемов") + workerAt(1510, 9001, "Свойский")
                             + workerAt(1520, 9001, "Годичный"));
    // Recognised under a session time zone a week off: the times recorded are the server's.
    expectRuns("a", U("set timezone='<-167>+167';") + U(kIdentify).arg(U("Оберегаемов")) + U("; reset timezone;"));
    EXPECT_EQ(owner(U("select count(*) from recognitions r join identifiedteachers i on i.teacherid = r.teacherid"
                      " where r.teacherid=1500 and abs(extract(epoch from r.dtmins - localtimestamp)) < 3600"
                      " and abs(extract(epoch from i.dtmins - localtimestamp)) < 3600")),
              U("1"));
    expectRuns("a", yearInsert(1501, 1500, 1));
    // Neither a place nor a year of its own from before is moved to him, nor a key handed over
    // to them in one statement.
    const struct {
        const char *sql, *refusal;
    } moves[] = {
        {"update workspaces set idtacyear=1501 where id=1510", "Место работы нельзя перенести в другой учебный год"},
        {"update tacyear set idteacher=1500 where id=1520", "Учебный год нельзя перенести к другому работнику"},
        {"update tacyear set id = case id when 1501 then 1599 else 1501 end where id in (1501, 1520)",
         "Код записи в таблице «tacyear» не изменяется"},
        {"update teachers set id = case id when 1500 then 1598 else 1500 end where id in (1500, 1510)",
         "Код записи в таблице «teachers» не изменяется"},
    };
    for (const auto &m : moves)
        expectRefused("a", m.sql, m.refusal);
    EXPECT_EQ(owner(U("select string_agg(concat_ws('|', w.id, w.idtacyear, y.idteacher), ',' order by w.id)"
                      " from workspaces w join tacyear y on y.id = w.idtacyear where w.id in (1510, 1520)")),
              U("1510|1510|1510,1520|1520|1520"));
    // A place an admin moves under his year is added to it then: it does not lift his protection.
    EXPECT_EQ(testdb::run(as("adm"), U("update workspaces set idtacyear=1501 where id=1510")).rows, 1);
    const testdb::Outcome renamed = testdb::run(as("a"), U(" update teachers set surname='Переименов' where id=1500;"));
    EXPECT_FALSE(renamed.ok);
    EXPECT_TRUE(renamed.error.contains(U("найден вами по личным данным"))) << renamed.error.toStdString();
    // Nor does a place of its own added now, however far the session's time zone puts the clock
    // back.
    expectRuns("a", U("set timezone='Etc/GMT+12';"
                      " insert into vwspaces(id, scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear)"
                      " values (1502, 9001, 901, 0, 901, 0, 0.5, 1501); reset timezone;"));
    EXPECT_FALSE(testdb::run(as("a"), U(" update teachers set surname='Переименов' where id=1500;")).ok);
    EXPECT_EQ(owner(U("select surname from teachers where id=1500")), U("Оберегаемов"));
    // Its own years stay its own to change, the worker included as long as he stays the same.
    EXPECT_EQ(testdb::run(as("a"), U("update tacyear set idteacher=1520, exped=11 where id=1520")).rows, 1);
    EXPECT_EQ(testdb::run(as("adm"), U("update tacyear set idteacher=1510, acyear='2021-2022', acyb=2021, acye=2022 where id=1520")).rows,
              1);
    for (int worker : {1500, 1510, 1520})
        remove(worker);
}

TEST_F(WorkerRecords, AnotherDistrictsNewWorkerRecognisedStaysAsItEnteredHimUntilHeHasAPlaceHere)
{
    // District B enters a worker before his places of work, with a course.
    expectRuns("b", U(" insert into vteachers(id, surname, name, fname, phone, sex, teacherage, primechanie, educationid, dtb, adress)"
                      " values (1600, 'Новичков', 'Олег', 'Ильич', '', 'муж.', '0', '', 901, '05.04.1979', '');"
                      " insert into vteachercurses(id, teacherid, spacecurseid, nmproblem, dtbc, dtec)"
                      " values (1600, 1600, 901, 'Тема', '11.01.2021', '22.01.2021');"));
    EXPECT_EQ(testdb::value(as("a"), U(kIdentify).arg(U("Новичков"))), U("1600"));
    const char *refused[] = {
        " update teachers set surname='Старичков' where id=1600;",
        " delete  from vteachercurses where teacherid=1600;",
        " delete  from vteachers where id=1600;",
    };
    for (const char *sql : refused)
        expectRefused("a", sql, "Работник внесён другим районом и найден вами по личным данным");
    EXPECT_EQ(owner(U("select surname || '|' || (select count(*) from teachercurses where teacherid=1600) from teachers where id=1600")),
              U("Новичков|1"));
    // His own district changes him; given a place of work here this year, he is district A's too.
    EXPECT_EQ(testdb::run(as("b"), U(" update teachers set phone='1' where id=1600;")).rows, 1);
    expectRuns("a", yearInsert(1601, 1600, 0));
    expectRuns("a", U(" insert into vwspaces(id, scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear)"
                      " values (1601, 9001, 901, 0, 901, 0, 1, 1601);"));
    EXPECT_EQ(testdb::run(as("a"), U(" update teachers set surname='Новичков-Иванов' where id=1600;")).rows, 1);
    remove(1600);
}

TEST_F(WorkerRecords, AYearFarAheadIsRefused)
{
    testdb::exec(dbName, workerAt(1300, 9001, "Дальнов"));
    expectRuns("a", yearInsert(1301, 1300, 1));
    for (int offset : {2, 4}) {
        SCOPED_TRACE(offset);
        const testdb::Outcome o = testdb::run(as("a"), yearInsert(1310 + offset, 1300, offset));
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.error.contains(U("начинается позже следующего учебного года"))) << o.error.toStdString();
    }
    EXPECT_FALSE(testdb::run(as("adm"), yearInsert(1320, 1300, 3)).ok);
    EXPECT_FALSE(testdb::run(as("a"), U(" update tacyear set acyb=acyb+5 where id=1301;")).ok);
    EXPECT_EQ(count(U("tacyear where idteacher=1300")), 2);
    remove(1300);
}

// A login whose every right the region has withdrawn works with nobody: neither the persons it
// recognised while it had rights, nor new recognitions, are left to it.
TEST_F(WorkerRecords, ALoginWhoseRightsAreWithdrawnNoLongerReachesThePersonsItRecognised)
{
    testdb::exec(dbName, workerAt(800, 9001, "Ушедшая") + workerAt(810, 9001, "Другая"));
    logins->make(QStringLiteral("r"));
    const QString r = logins->login(QStringLiteral("r"));
    testdb::exec(dbName, QStringLiteral("insert into loginrights (login, regionid) values ('%1', 902)").arg(r));
    ASSERT_EQ(testdb::value(as("r"), U(" select \"GetIdTeacher\"('Ушедшая', 'Анна', 'Ивановна', '02.03.1980') as id")),
              U("800"));
    ASSERT_EQ(testdb::value(as("r"), U("select count(*) from teachercurses where teacherid=800")), U("1"));

    testdb::exec(dbName, QStringLiteral("delete from loginrights where login='%1'").arg(r));

    for (const char *table : {"teachers where id=800", "teachercurses where teacherid=800", "teacherawards where teacherid=800",
                              "tacyear where idteacher=800"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(testdb::value(as("r"), U("select count(*) from ") + U(table)).toStdString(), "0");
    }
    const testdb::Outcome again =
        testdb::run(as("r"), U(" select \"GetIdTeacher\"('Другая', 'Анна', 'Ивановна', '02.03.1980') as id"));
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.error.contains(U("не назначено ни одного учреждения"))) << again.error.toStdString();
    EXPECT_EQ(testdb::value(as("r"), U("select count(*) from teachers where id=810")).toStdString(), "0");
    remove(800);
    remove(810);
}

} // namespace
