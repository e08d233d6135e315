// The exchange file of a region of many schools and of the demo region against what the writer
// gave when it sent every statement on its own (the outcomes in tests/gifted/exportwalk/ were
// written by that writer): the file byte for byte, every box, the errors recorded, the status
// line and the result, with a failure made at each level of the walk, for one row in the middle
// of it where a function of the database can fail for one row, for every row of a level where a
// right taken away makes them fail.
//
// STAVREL_WRITE_GOLDEN=1 writes the outcomes anew.

#include "GiftedFixture.h"
#include "ProgramStatements.h"
#include "TestLogins.h"
#include "TestFiles.h"
#include "Ucexportsls.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Five districts of which the login sees four; 24 schools; 60 pupils with two participations
// each, one event outside the year, groups; three participations in four have a mentor, most
// at their own school and some at a school of the district the login may not see; 96 workers
// with one speciality, two or none.
const char *kRegion = R"(
insert into regions (id, region, idregionrf) select 8100 + d, 'Район ' || d, 13 from generate_series(1, 5) d;
insert into kindsedinsts (id, kindedinst) values (8001, 'Школа');
insert into typesedinsts (id, typeedinst) values (8001, 'СОШ');
insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid)
  select 8200 + s, 'Школа ' || s, 8101 + s % 5, 'Город', 8001, 8001 from generate_series(1, 24) s;
insert into od_concurs_levels (id, name) values (8001, 'Районный'), (8002, 'Областной');
insert into od_concurs_type (id, name) values (8001, 'Олимпиада'), (8002, 'Конкурс');
insert into od_diplomtype (id, name) values (8001, 'Победитель'), (8002, 'Призёр');
insert into od_predmet (id, name) select 8000 + p, 'Предмет ' || p from generate_series(1, 5) p;
insert into od_concurses (id, name, level, type, date, predmet)
  select 8300 + c, 'Мероприятие ' || c, 8001 + c % 2, 8001 + c % 2, date '2012-08-25' + c * 25, 8001 + c % 5
    from generate_series(1, 15) c;
insert into od_students (id, surname, name, fname, borndate, address)
  select 8400 + p, 'Ученик ' || (p % 17), 'Имя ' || (p % 3), 'Отчество', date '2000-01-01' + p * 37, ''
    from generate_series(1, 60) p;
insert into od_diplommanage (id, student, school, concurs, diplomtype, ingroup, clmng, idpredmet, note)
  select 8500 + 2 * p + k, 8400 + p, 8201 + p % 24, 8301 + (p + 5 * k) % 15, 8001 + k, nullif(p % 4, 0), 5 + p % 7,
         8001 + (p + k) % 5, 'заметка ' || p from generate_series(1, 60) p, generate_series(0, 1) k;
insert into educations (id, education) values (8001, 'высшее');
insert into dolzhnosts (id, dolzhnost) values (8001, 'учитель'), (8002, 'директор');
insert into qualcategories (id, qualcategory) values (8001, 'первая'), (8002, 'высшая');
insert into specialities (id, speciality) values (8001, 'учитель физики'), (8002, 'учитель химии');
insert into teachers (id, surname, name, fname, sex, dtb, educationid)
  select 8600 + t, 'Работник ' || (t % 31), 'Имя ' || t, 'Отчество', case when t % 3 = 0 then 'муж.' else 'жен.' end,
         date '1960-01-01' + t * 200, 8001 from generate_series(1, 96) t;
insert into tacyear (id, idteacher, acyear, acyb, acye, exped, retstazh, retage)
  select 8600 + t, 8600 + t, '2012-2013', 2012, 2013, t % 30 + 0.5, t % 5 = 0, t % 7 = 0 from generate_series(1, 96) t;
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst, exdolzhn, stavka)
  select 8700 + t, 8600 + t, 8201 + t % 24, 8001 + t % 2, 8001 + t % 2, t % 20, t % 10, 0.25 * (1 + t % 6)
    from generate_series(1, 96) t;
insert into teacherspecialnosts (id, teacherid, specialnostid)
  select 8800 + t, 8600 + t, 8001 + t % 2 from generate_series(1, 96, 2) t
  union all select 8900 + t, 8600 + t, 8002 from generate_series(3, 96, 6) t;
insert into od_teachermanage (id, diplom, idtws)
  select d.id, d.id, case when d.id % 11 = 0 then 8703 else 8700 + (d.school - 8201) + 24 * (1 + d.id % 3) end
    from od_diplommanage d where d.id % 4 <> 0;
)";

// A failure made before the export and taken back after it. In the second district's first
// school, participation 8548 is the second pupil's, 8597 the first pupil's second (with a
// mentor); school 8211 is that district's second with pupils.
struct Failure {
    const char *name;
    const char *make;
    const char *undo;
};

const Failure kFailures[] = {
    {"whole", "", ""},
    {"pupils", "revoke select on vod_students from public", "grant select on vod_students to public"},
    {"events", "revoke select on od_concurs_levels from public", "grant select on od_concurs_levels to public"},
    {"group",
     "alter function fgetstgroup(integer) rename to fgetstgroup_kept; create function fgetstgroup(dm integer) returns"
     " text language plpgsql as $$ begin if dm = 8548 then raise exception 'отказ для %', dm; end if;"
     " return fgetstgroup_kept(dm); end $$",
     "drop function fgetstgroup(integer); alter function fgetstgroup_kept(integer) rename to fgetstgroup"},
    {"mentor test",
     "alter function fgetnastavnik(integer) rename to fgetnastavnik_kept; create function fgetnastavnik(dm integer)"
     " returns text language plpgsql as $$ begin if dm = 8548 then raise exception 'отказ для %', dm; end if;"
     " return fgetnastavnik_kept(dm); end $$",
     "drop function fgetnastavnik(integer); alter function fgetnastavnik_kept(integer) rename to fgetnastavnik"},
    {"mentor link", "revoke select on od_teachermanage from public", "grant select on od_teachermanage to public"},
    {"mentor record",
     "revoke select on od_teachermanage from public; grant select (id, diplom) on od_teachermanage to public",
     "revoke select (id, diplom) on od_teachermanage from public; grant select on od_teachermanage to public"},
    {"two mentor links",
     "alter table od_teachermanage drop constraint od_teachermanage_diplom_key;"
     " insert into od_teachermanage (id, diplom, idtws) values (8999, 8597, 8720)",
     "delete from od_teachermanage where id = 8999;"
     " alter table od_teachermanage add constraint od_teachermanage_diplom_key unique (diplom)"},
    {"workers",
     "alter function stavrel_institution_places(integer) rename to stavrel_institution_places_kept;"
     " create function stavrel_institution_places(ei integer) returns table (id integer, idteacher integer,"
     " acyear varchar) language plpgsql as $$ begin if ei = 8211 then raise exception 'отказ для %', ei; end if;"
     " return query select * from stavrel_institution_places_kept(ei); end $$",
     "drop function stavrel_institution_places(integer);"
     " alter function stavrel_institution_places_kept(integer) rename to stavrel_institution_places"},
    {"worker", "revoke select on qualcategories from public", "grant select on qualcategories to public"},
    {"specialities", "revoke select on specialities from public", "grant select on specialities to public"},
};

QString outcomes() { return qEnvironmentVariable("STAVREL_SOURCE_DIR") + u"/tests/gifted/exportwalk/"_s; }

QString Sha(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Whatever the user and the error file learn of one export, as a text: the file (its digest
// and length, or "kept" when the export left the file there before), every box, the errors
// recorded, the status line (how many texts, their digest, the last few) and the result.
class Export : public testdb::ProgramDatabaseTest {
protected:
    static inline testdb::TestLogins *logins = nullptr;
    static inline const QString kPassword = u"Walk1xyz"_s;
    QTemporaryDir folder;

    static void SetUpTestSuite()
    {
        DatabaseTest::SetUpTestSuite();
        testdb::exec(dbName, QString::fromUtf8(kRegion));
        logins = new testdb::TestLogins(u"walk"_s);
        const QString login = logins->make(u"a"_s);
        testdb::exec(u"postgres"_s, u"alter role %1 password '%2'"_s.arg(login, kPassword));
        testdb::exec(dbName, u"insert into loginrights (login, regionid) select '%1', 8100 + d from generate_series(1, 4) d"_s
                                 .arg(login));
    }
    static void TearDownTestSuite()
    {
        delete logins;
        logins = nullptr;
        DatabaseTest::TearDownTestSuite();
    }

    QString Outcome(const QString &whereList, const QString &year = u"2012-2013"_s)
    {
        const QString path = folder.filePath(TExportSls::kFileName);
        const QByteArray before = "the file before";
        EXPECT_TRUE(writeBytes(path, before));
        std::unique_ptr<DataSet> list(db->NewQuery());
        EXPECT_TRUE(db->OpenQuery(list.get(), u"select id, nameedinst, region from vedinst "_s + whereList +
                                                  u" order by nameedinst"_s,
                                  u"list"_s));
        boxes.clear();
        TExportSls writer(db.get());
        QStringList status;
        writer.onProgress = [&](int panel, const QString &text) { status << QString::number(panel) + text; };
        const bool done = writer.ExportSls(list.get(), u"id"_s, u"nameedinst"_s, u"region"_s, year,
                                           folder.path());
        const QByteArray file = readBytes(path);
        QStringList text{u"result: %1"_s.arg(done),
                         file == before ? u"file: kept"_s : u"file: %1 %2"_s.arg(Sha(file)).arg(file.size())};
        // Equal entries in a row are written once with their number.
        const auto section = [&](const QString &name, const QStringList &lines) {
            text << name + u": "_s + QString::number(lines.size());
            for (qsizetype i = 0, same = 1; i < lines.size(); i += same) {
                for (same = 1; i + same < lines.size() && lines[i + same] == lines[i];)
                    ++same;
                QString line = lines[i];
                text << (same > 1 ? u"  %1 times: "_s.arg(same) : u"  "_s) +
                            line.replace(folder.path(), u"<folder>"_s).replace(u'\n', u"\n  "_s);
            }
        };
        section(u"errors"_s, boxes.errors());
        section(u"infos"_s, boxes.infos());
        section(u"recorded"_s, db->ErrorList());
        text << u"status: %1 %2"_s.arg(status.size()).arg(Sha(status.join(u'\n').toUtf8()));
        section(u"last status"_s, status.mid(std::max<qsizetype>(0, status.size() - 4)));
        return text.join(u'\n') + u'\n';
    }

    // The outcome against the one kept under that name.
    void ExpectOutcome(const QString &name, const QString &outcome)
    {
        const QString kept = outcomes() + name + u".txt"_s;
        if (qEnvironmentVariableIsSet("STAVREL_WRITE_GOLDEN")) {
            QDir().mkpath(outcomes());
            ASSERT_TRUE(writeBytes(kept, outcome.toUtf8()));
        }
        EXPECT_EQ(S(outcome), S(QString::fromUtf8(readBytes(kept)))) << S(name);
    }
};

TEST_F(Export, EveryLevelFailingGivesTheOutcomeOfTheStatementsSentAlone)
{
    for (const Failure &failure : kFailures) {
        SCOPED_TRACE(failure.name);
        ASSERT_TRUE(connectAs(logins->login(u"a"_s), kPassword));
        const auto run = [](const char *sql) {
            if (*sql)
                testdb::exec(dbName, QString::fromUtf8(sql));
        };
        run(failure.make);
        const QString outcome = Outcome(QString());
        run(failure.undo);
        ExpectOutcome(u"region "_s + QString::fromUtf8(failure.name), outcome);
    }
}

// The owner sees every district; a list of one district, and one without pupils.
TEST_F(Export, TheOwnerAndFilteredListsGiveTheSameOutcome)
{
    const struct {
        const char *name;
        const char *where;
    } lists[] = {
        {"owner", ""},
        {"owner one district", "where region = 'Район 3'"},
        {"owner no pupils", "where id in (8224, 8219)"},
    };
    for (const auto &list : lists) {
        SCOPED_TRACE(list.name);
        ExpectOutcome(u"region "_s + QString::fromUtf8(list.name), Outcome(QString::fromUtf8(list.where)));
    }
}

// The statements of a district go a level of its walk a request (the workers' places and
// specialities of a large district in a few): the owner's export of the five districts, some
// five hundred statements, in a few requests a district, with the outcome of every statement
// sent alone.
TEST_F(Export, ADistrictGoesInAFewRequestsALevelOfItsWalk)
{
    testdb::ProgramStatements statements;
    ASSERT_TRUE(statements.start(dbName, *db)) << S(statements.error());
    QString outcome;
    const QList<testdb::LoggedStatement> requests = statements.asked([&] { outcome = Outcome(QString()); });
    statements.stop();
    ExpectOutcome(u"region owner"_s, outcome);
    qsizetype sent = 0;
    for (const testdb::LoggedStatement &request : requests)
        sent += request.text.count(u" from "_s) + request.text.count(u"select  f"_s);
    // Seven levels in five districts, and the list of institutions read through the cursor.
    EXPECT_LE(requests.size(), 7 * 5 + 3) << S(testdb::StatementLog::listed(requests));
    EXPECT_GE(sent, 500);
}

TEST_F(Export, TheDemoGivesTheOutcomeOfTheStatementsSentAlone)
{
    const QString database = testdb::createDatabase(u"walkdemo"_s);
    QString sql;
    for (const char *file : {"/db/demo.sql", "/db/workers.sql"})
        sql += QString::fromUtf8(readBytes(qEnvironmentVariable("STAVREL_SOURCE_DIR") + QString::fromUtf8(file)));
    testdb::exec(database, sql + u"; select pg_temp.stavrel_make_workers(300, 0);"_s);
    testdb::exec(database,
                 QString::fromUtf8(readBytes(qEnvironmentVariable("STAVREL_SOURCE_DIR") + u"/db/demo-mentors.sql"_s)));
    testdb::makeProgramObjects(database, env, db);
    ASSERT_TRUE(db->Connect(testdb::adminLogin(), testdb::adminPassword(), false));
    // The demo's events and places of work are of these years.
    for (const QString &year : {u"2022-2023"_s, u"2023-2024"_s})
        ExpectOutcome(u"demo "_s + year, Outcome(QString(), year));
    db.reset();
    env.reset();
    testdb::dropDatabase(database);
}

} // namespace
