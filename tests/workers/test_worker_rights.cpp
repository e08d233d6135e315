// The records of a worker in the database: what a deletion takes along, what it refuses, and
// who may read and change which record. Each case runs as a login of its own through the data
// source, with the statements the record tables send or with statements of its own making.

#include "WorkersFixture.h"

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

class WorkerRecords : public WorkersTest {
protected:
    static void SetUpTestSuite() { SetUpWorkersSuite(QStringLiteral("wrk"), QString()); }

    QString records(int worker) { return owner(QString::fromUtf8(kWorkerRows).arg(worker)); }
    int count(const QString &from) { return owner(QStringLiteral("select count(*) from ") + from).toInt(); }
    void remove(int worker) { testdb::exec(dbName, QStringLiteral("delete from teachers where id=%1").arg(worker)); }
    void expectRuns(const char *login, const QString &sql)
    {
        const testdb::Outcome o = testdb::run(as(login), sql);
        EXPECT_TRUE(o.ok) << sql.toStdString() << ": " << o.error.toStdString();
    }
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
        EXPECT_TRUE(o.error.contains(U("foreign key"))) << o.error.toStdString();
    }
    EXPECT_EQ(count(U("teachercurses where teacherid=300")), 1);
    remove(300);
}

TEST_F(WorkerRecords, EachLoginReadsThePersonsOfItsInstitutions)
{
    testdb::exec(dbName, workerAt(400, 9001, "Заречная"));
    // Just stored, without a place of work yet: every login sees him.
    testdb::exec(dbName, U("insert into teachers (id, surname, name, fname, sex, dtb, educationid) values"
                           " (410, 'Новая', 'Ольга', 'Петровна', 'жен.', '1990-01-01', 901)"));
    const QString ofWorkers = U("select string_agg(id::text, ',' order by id) from %1 where %2 in (400, 410)");
    const struct {
        const char *login;
        const char *persons, *records;
    } cases[] = {
        {"a", "400,410", "400"},
        {"b", "410", ""},
        {"adm", "400,410", "400"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.login);
        EXPECT_EQ(testdb::value(as(c.login), ofWorkers.arg(U("teachers"), U("id"))), U(c.persons));
        for (const char *table : {"teacherspecialnosts", "teachercurses", "teacherattestations", "teacherawards"})
            EXPECT_EQ(testdb::value(as(c.login), ofWorkers.arg(U(table), U("teacherid"))), U(c.records)) << table;
        // Years, places and workloads name no one: every login reads them, for its lists.
        EXPECT_EQ(testdb::value(as(c.login), ofWorkers.arg(U("vtacyear"), U("idteacher"))), U("400"));
        EXPECT_EQ(testdb::value(as(c.login), ofWorkers.arg(U("vwspaces"), U("id"))), U("400"));
        EXPECT_EQ(testdb::value(as(c.login), ofWorkers.arg(U("vnagruzka"), U("id"))), U("400"));
        EXPECT_EQ(testdb::value(as(c.login), ofWorkers.arg(U("confngrbks"), U("id"))), U("400"));
    }
    remove(400);
    remove(410);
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
    // worker table's insert does, and then saves his card: years, places, then the rest.
    testdb::exec(dbName, workerAt(600, 9001, "Переходова"));
    EXPECT_EQ(testdb::value(as("b"), U(" select \"GetIdTeacher\"('Переходова', 'Анна', 'Ивановна', '02.03.1980') as id")),
              U("600"));
    const char *card[] = {
        " insert into vtacyear(id, idteacher, acyear, acyb, acye, exped, retstazh, retage) values (610, 600, '2023-2024', 2023, 2024, 11, False, True);",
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
    EXPECT_TRUE(year.error.contains(U("row-level security"))) << year.error.toStdString();
    // Nor through a year of his it happens to name.
    const testdb::Outcome place = testdb::run(
        as("b"), U(" insert into vwspaces(id, scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear)"
                   " values (710, 9101, 901, 0, 901, 0, 1, 700);"));
    EXPECT_FALSE(place.ok);
    EXPECT_EQ(count(U("tacyear where idteacher=700")), 1);
    EXPECT_EQ(testdb::value(as("b"), U("select count(*) from teachers where id=700")), U("0"));
    remove(700);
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

} // namespace
