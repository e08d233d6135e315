// What the lists of the personnel program and of the gifted-pupils program read of the workers'
// tables: a district's login reads its own rows, however many the other districts hold, and a
// privileged login's statement is planned as the owner's, which asks no rule of any row.

#include "WorkersFixture.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace {

// The statements as the programs send them: the workers list (the latest year of each worker,
// with his position), the page "Работники" (its functions per row, all years, the login's
// institutions), the courses, attestations and awards of the listed workers, the persons, and
// the workers as the gifted-pupils program names them.
const struct {
    const char *what, *sql;
} kLists[] = {
    {"workers list",
     "select vworkers.id as id, vworkers.surname as snm, vworkers.name as nm, vworkers.fname as fnm, vworkers.dtb as dtb,"
     " vworkers.teacherage as teacherage, vworkers.acyear as acyear, vworkers.nameedinst as nameedinst,"
     " vworkers.region as region, dolzhnosts.dolzhnost as dolzhnost, vworkers.idtacy as idtacy, vworkers.idws as idws"
     " from vworkers, vlatestyears, workspaces, dolzhnosts where vworkers.idws=workspaces.id"
     " and workspaces.dolzhnostid=dolzhnosts.id and vworkers.id=vlatestyears.idteacher and vworkers.acyb=vlatestyears.acyb"},
    {"page of workers",
     " select vworkers.id as id, vworkers.surname as snm, vworkers.name as nm, vworkers.fname as fnm, vworkers.dtb as dtb,"
     " vworkers.teacherage as teacherage, vworkers.acyear as acyear, vworkers.nameedinst as nameedinst,"
     " vworkers.region as region, \"GetDolzhnostsFromWS\"(vworkers.id, '0', '10000', vworkers.idei) as zdolzh,"
     " \"GetPredmetsFromNagruzka\"(vworkers.id, '0', '10000', vworkers.idei) as prpredm from vworkers"
     " where ((vworkers.acyb>=0 and vworkers.acye<=10000) or (vworkers.acyear is NULL)) and vworkers.idei in ( select id from vedinst)"},
    {"courses",
     " select vworkers.id as id, vworkers.surname as snm, vworkers.name as nm, vworkers.fname as fnm, teachercurses.dtbc as dtbc,"
     " teachercurses.dtec as dtec, spacecurses.spacecurse as spacecurse, teachercurses.nmproblem as nmproblem"
     " from (select distinct id, surname, name, fname from vworkers) vworkers, teachercurses, spacecurses"
     " where vworkers.id=teachercurses.teacherid and teachercurses.spacecurseid=spacecurses.id and teachercurses.teacherid in"
     " ( select id from vworkers where ((vworkers.acyb>=0 and vworkers.acye<=10000) or (vworkers.acyear is NULL))"
     " and vworkers.idei in ( select id from vedinst))"},
    {"attestations",
     " select vworkers.id as id, vworkers.surname as snm, vworkers.name as nm, vworkers.fname as fnm, teacherattestations.dtatt as dtatt,"
     " qualcategories.qualcategory as qualcategory from (select distinct id, surname, name, fname from vworkers) vworkers,"
     " teacherattestations, qualcategories where vworkers.id=teacherattestations.teacherid"
     " and teacherattestations.categid=qualcategories.id and teacherattestations.teacherid in"
     " ( select id from vworkers where ((vworkers.acyb>=0 and vworkers.acye<=10000) or (vworkers.acyear is NULL))"
     " and vworkers.idei in ( select id from vedinst))"},
    {"awards",
     " select vworkers.id as id, vworkers.surname as snm, vworkers.name as nm, vworkers.fname as fnm, teacherawards.yearaw as yearaw,"
     " awards.award as award from (select distinct id, surname, name, fname from vworkers) vworkers, teacherawards, awards"
     " where vworkers.id=teacherawards.teacherid and teacherawards.awardid=awards.id and teacherawards.teacherid in"
     " ( select id from vworkers where ((vworkers.acyb>=0 and vworkers.acye<=10000) or (vworkers.acyear is NULL))"
     " and vworkers.idei in ( select id from vedinst))"},
    {"persons", "select id, surname, name, fname, dtb from vteachers"},
    {"mentors", "select id, snm, nm, fnm from vtchs"},
};

// Persons first..last at the school, each with three years, a place in each, a course, an award
// and an attestation.
QString WorkersAt(int first, int last, int school)
{
    return QStringLiteral(R"(
insert into teachers (id, surname, name, fname, sex, dtb, educationid)
  select g, 'Работников' || g, 'Иван', 'Ильич', 'муж.', '1980-01-01', 901 from generate_series(%1, %2) g;
insert into tacyear (id, idteacher, acyear, acyb, acye)
  select g * 10 + k, g, (2020 + k) || '-' || (2021 + k), 2020 + k, 2021 + k from generate_series(%1, %2) g, generate_series(0, 2) k;
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid)
  select y.id, y.id, %3, 901, 901 from tacyear y where y.idteacher between %1 and %2;
insert into teachercurses (teacherid, spacecurseid, nmproblem, dtbc, dtec)
  select g, 901, 'Тема', '2021-01-11', '2021-01-22' from generate_series(%1, %2) g;
insert into teacherawards (teacherid, awardid, yearaw) select g, 901, 2019 from generate_series(%1, %2) g;
insert into teacherattestations (teacherid, categid, dtatt) select g, 901, '2021-03-01' from generate_series(%1, %2) g;
)")
        .arg(first)
        .arg(last)
        .arg(school);
}

const QStringList kWorkerTables = {QStringLiteral("teachers"),      QStringLiteral("tacyear"),
                                   QStringLiteral("workspaces"),    QStringLiteral("nagruzka"),
                                   QStringLiteral("teachercurses"), QStringLiteral("teacherawards"),
                                   QStringLiteral("teacherattestations")};

class WorkerScans : public WorkersTest {
protected:
    // District A's school holds 30 workers, district B's 600, and 1,800 more after the first look;
    // the planner's counts of them stay as they were then.
    static void SetUpTestSuite()
    {
        SetUpWorkersSuite(QStringLiteral("wscan"), WorkersAt(1, 30, 9001) + WorkersAt(1001, 1600, 9101));
        QString still = QStringLiteral("analyze;");
        for (const QString &table : kWorkerTables)
            still += QStringLiteral(" alter table %1 set (autovacuum_enabled = false);").arg(table);
        testdb::exec(dbName, still);
    }

    // The rows the statement's scans of the workers' tables read as the login (those they give
    // and those their conditions drop, every loop), planned on the narrowest paths it has: by
    // index, each join a loop over the rows found so far. Which path costs less at a size is the
    // planner's to weigh; that a narrow one is there, the statement's.
    static qint64 RowsRead(QSqlDatabase connection, const QString &sql, QString &plan)
    {
        static const QRegularExpression scan(
            QStringLiteral("(Seq Scan|Index Scan|Index Only Scan|Bitmap Heap Scan)(?: using \\S+)? on (\\w+).*actual rows=(\\d+) loops=(\\d+)"));
        static const QRegularExpression removed(QStringLiteral("Rows Removed by (?:Filter|Index Recheck): (\\d+)"));
        for (const char *set : {"set jit = off", "set enable_seqscan = off", "set enable_hashjoin = off", "set enable_mergejoin = off"})
            QSqlQuery(connection).exec(QString::fromUtf8(set));
        const QStringList lines =
            testdb::rows(connection, QStringLiteral("explain (analyze, costs off, timing off, summary off) ") + sql);
        QSqlQuery(connection).exec(QStringLiteral("reset all"));
        plan = lines.join(u'\n');
        qint64 read = 0;
        qint64 loops = 0;
        bool counted = false;
        for (const QString &line : lines) {
            const QRegularExpressionMatch node = scan.match(line);
            if (node.hasMatch()) {
                counted = kWorkerTables.contains(node.captured(2));
                loops = node.captured(4).toLongLong();
                if (counted)
                    read += node.captured(3).toLongLong() * loops;
                continue;
            }
            if (line.contains(QStringLiteral("->")))
                counted = false;
            const QRegularExpressionMatch dropped = removed.match(line);
            if (counted && dropped.hasMatch())
                read += dropped.captured(1).toLongLong() * loops;
        }
        return read;
    }
};

TEST_F(WorkerScans, ADistrictsListsReadItsOwnRowsHoweverManyTheOtherDistrictsHold)
{
    QSqlDatabase a = as("a");
    qint64 before[std::size(kLists)];
    QString plans[std::size(kLists)];
    for (size_t i = 0; i < std::size(kLists); ++i) {
        before[i] = RowsRead(a, QString::fromUtf8(kLists[i].sql), plans[i]);
        EXPECT_GT(before[i], 0) << kLists[i].what << "\n" << S(plans[i]);
    }
    testdb::exec(dbName, WorkersAt(2001, 3800, 9101));
    for (size_t i = 0; i < std::size(kLists); ++i) {
        QString plan;
        EXPECT_EQ(RowsRead(a, QString::fromUtf8(kLists[i].sql), plan), before[i])
            << kLists[i].what << "\nbefore:\n" << S(plans[i]) << "\nafter:\n" << S(plan);
    }
    testdb::exec(dbName, QStringLiteral("delete from teachers where id between 2001 and 3800"));
}

// A login's recognitions of persons of another district cost its lists nothing: they read the
// same rows of the workers' tables as without them, however many it recognised.
TEST_F(WorkerScans, RecognitionsElsewhereAddNothingToWhatTheListsRead)
{
    QSqlDatabase a = as("a");
    const size_t lists = 5; // the workers list, the page of workers, the courses, attestations and awards
    qint64 before[lists];
    QString plans[lists];
    for (size_t i = 0; i < lists; ++i)
        before[i] = RowsRead(a, QString::fromUtf8(kLists[i].sql), plans[i]);
    // Every other person of district B, and then all of them.
    for (const char *which : {"g % 2 = 0", "true"}) {
        SCOPED_TRACE(which);
        testdb::exec(dbName, QStringLiteral("insert into identifiedteachers (login, teacherid) select '%1', g"
                                            " from generate_series(1001, 1600) g where %2 on conflict do nothing")
                                 .arg(logins->login(QStringLiteral("a")), QString::fromUtf8(which)));
        for (size_t i = 0; i < lists; ++i) {
            QString plan;
            EXPECT_EQ(RowsRead(a, QString::fromUtf8(kLists[i].sql), plan), before[i])
                << kLists[i].what << "\nbefore:\n" << S(plans[i]) << "\nafter:\n" << S(plan);
        }
    }
    testdb::exec(dbName, QStringLiteral("delete from identifiedteachers where login = '%1'").arg(logins->login(QStringLiteral("a"))));
}

// The owner reads the tables without their rules; a privileged login's reads ask none either.
TEST_F(WorkerScans, APrivilegedLoginsListsArePlannedAsTheOwners)
{
    for (const auto &list : kLists) {
        const QString explain = QStringLiteral("explain (costs off) ") + QString::fromUtf8(list.sql);
        EXPECT_EQ(S(testdb::rows(as("adm"), explain).join(u'\n')), S(testdb::rows(db(), explain).join(u'\n'))) << list.what;
    }
}

} // namespace
