// The exchange file of the gifted pupils against the suite's small region, as an ordinary
// login: the whole file byte for byte, what a failure keeps, and the workers of an institution.

#include "ExportFixture.h"
#include "PeerWatch.h"
#include "TcpRelay.h"
#include "TestFiles.h"
#include "Ucexportsls.h"
#include "Ucinstworkers.h"
#include "Ucvteachers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <thread>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

using namespace giftedexport;

QString golden() { return qEnvironmentVariable("STAVREL_SOURCE_DIR") + QStringLiteral("/tests/gifted/export.golden.sls"); }

class Export : public ExportTest {
protected:
    QTemporaryDir folder;
    QString path() const { return folder.filePath(QStringLiteral("export.sls")); }

    bool exportYear(TExportSls &writer, DataSet *list, const QString &year = QStringLiteral("2012-2013"))
    {
        return writer.ExportSls(list, QStringLiteral("id"), QStringLiteral("nameedinst"), QStringLiteral("region"),
                                year, folder.path());
    }
    // Whatever the outcome, no temporary file stays beside the export.
    void expectOnlyExportFile()
    {
        const QStringList entries = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_LE(entries.size(), 1) << S(entries);
    }
    // A reader other than the writer's own takes the file.
    void expectXmllintAccepts()
    {
        QProcess lint;
        lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path()});
        ASSERT_TRUE(lint.waitForFinished(30000));
        EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
    }
};

TEST_F(Export, TheRegionGivesTheFileByteForByteAndXmllintAcceptsIt)
{
    auto list = institutions();
    TExportSls writer(db.get());
    QStringList status;
    writer.onProgress = [&](int panel, const QString &text) { status << QString::number(panel) + text; };
    ASSERT_TRUE(exportYear(writer, list.get()));

    const QByteArray written = readBytes(path());
    if (qEnvironmentVariableIsSet("STAVREL_WRITE_GOLDEN"))
        writeBytes(golden(), written);
    EXPECT_EQ(written.toStdString(), readBytes(golden()).toStdString());
    EXPECT_EQ(boxes.errors(), QStringList());
    EXPECT_EQ(boxes.infos(), QStringList{U("Данные успешно сохранены в файле\n") + path()});
    // Progress names the institution, the pupils and workers, and ends with empty panels.
    EXPECT_TRUE(status.contains(U("2Школа №1")));
    EXPECT_TRUE(status.contains(U("1Ученик: Андреева")));
    EXPECT_TRUE(status.contains(U("1Работник: Белов")));
    EXPECT_EQ(status.mid(status.size() - 3), (QStringList{u"0"_s, u"1"_s, u"2"_s}));
    expectOnlyExportFile();
    expectXmllintAccepts();
}

// Texts of a participation, a pupil and a worker holding every control character (a manual
// line break pasted from a word processor is U+000B) and a noncharacter: what XML 1.0 forbids
// is left out, tab, line feed and carriage return come through, and the file stays XML.
TEST_F(Export, CharactersThatXmlForbidsAreLeftOutOfEveryText)
{
    struct Restore {
        ~Restore()
        {
            testdb::exec(dbName, uR"(update od_diplommanage set note = 'см. "А & Б" <1>' where id = 7002;
                                     update od_students set surname = 'Андреева' where id = 7002;
                                     update teachers set surname = 'Белов' where id = 7002)"_s);
        }
    } restore;
    testdb::exec(dbName, uR"(update od_diplommanage set note = 'до' ||
                               (select string_agg(chr(c), '' order by c) from generate_series(1, 31) c) || 'после'
                             where id = 7002;
                             update od_students set surname = 'Андре' || chr(11) || 'ева' where id = 7002;
                             update teachers set surname = chr(12) || 'Бел' || chr(65534) || 'ов' || chr(65535)
                             where id = 7002)"_s);
    auto list = institutions();
    TExportSls writer(db.get());
    ASSERT_TRUE(exportYear(writer, list.get()));
    expectXmllintAccepts();

    pugi::xml_document file;
    ASSERT_TRUE(file.load_file(path().toUtf8().constData()));
    const auto attribute = [&](const char *query, const char *name) {
        const pugi::xpath_node found = file.select_node(query);
        return found ? QString::fromUtf8(found.node().attribute(name).value()) : u"(none)"_s;
    };
    EXPECT_EQ(attribute("//mp[@value='Олимпиада по физике' and ../@name='Мария']", "note"), u"до\t\n\rпосле"_s);
    EXPECT_EQ(attribute("//sl[@name='Мария']", "surname"), U("Андреева"));
    EXPECT_EQ(attribute("//tws[@name='Антон']", "surname"), U("Белов"));
    EXPECT_EQ(boxes.infos().size(), 1);
}

// Districts are taken once whatever the case of their names: an institution of a district
// named like another but for the case is exported under the one name taken.
TEST_F(Export, ADistrictNamedLikeAnotherButForTheCaseKeepsItsInstitutions)
{
    struct Restore {
        ~Restore()
        {
            testdb::exec(dbName, u"delete from od_diplommanage where id = 7601; delete from loginrights where regionid = 7006;"
                                 " delete from edinstitutes where id = 7601; delete from regions where id = 7006"_s);
        }
    } restore;
    const QString district = testdb::scalar(*db, u"select region from regions where id = 7001"_s);
    const QString other = district.toUpper();
    ASSERT_NE(other, district);
    testdb::exec(dbName, u"insert into regions (id, region, idregionrf) values (7006, '%1', 13);"
                         " insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid) values"
                         " (7601, 'Школа второго района', 7006, 'Село', 7001, 7001);"
                         " insert into loginrights (login, regionid) select login, 7006 from loginrights where regionid = 7001;"
                         " insert into od_diplommanage (id, student, school, concurs, diplomtype, clmng, idpredmet, note)"
                         " values (7601, 7005, 7601, 7001, 7001, 7, 7001, '')"_s.arg(other));
    auto list = institutions();
    TExportSls writer(db.get());
    ASSERT_TRUE(exportYear(writer, list.get()));
    pugi::xml_document file;
    ASSERT_TRUE(file.load_file(path().toUtf8().constData()));
    const auto regions = [&](const QString &name) {
        return file.select_nodes(u"//region[@value='%1']"_s.arg(name).toUtf8().constData()).size();
    };
    EXPECT_EQ(regions(district) + regions(other), 1u);
    EXPECT_TRUE(file.select_node("//region/ei[@value='Школа второго района']/sls/sl"));
    EXPECT_EQ(boxes.infos().size(), 1);
}

TEST_F(Export, AFilteredListExportsOnlyItsInstitutionsAndAnEmptyListOnlyTheRoot)
{
    struct Case {
        const char *where;
        const char *file;
    };
    const Case cases[] = {
        {"where region = 'Ежовый'",
         "<?xml version=\"1.0\"?><main value=\"Darorarada Vevuzed\" acyear=\"2012-2013\"><region value=\"Ежовый\">"
         "<ei value=\"Лицей\"><sls value=\"Призёры и победители\"><sl value=\"Ученик\" surname=\"Лицеистов\" "
         "name=\"Пётр\" fname=\"\" borndate=\"31.12.1999\"><mp value=\"Олимпиада по физике\" nmlvl=\"Районный\" "
         "nmt=\"Олимпиада\" mpdt=\"15.10.2012\" nmpredmet=\"Физика\" nmdiplom=\"Победитель\" note=\"\" clmng=\"11\" "
         "prmng=\"Физика\" klv=\"\"><twsn/></mp></sl></sls><twss value=\"Работники\"><tws/></twss></ei></region>"
         "</main>"},
        {"where false", "<?xml version=\"1.0\"?><main value=\"Darorarada Vevuzed\" acyear=\"2012-2013\"/>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        boxes.clear();
        auto list = institutions(U(c.where));
        TExportSls writer(db.get());
        ASSERT_TRUE(exportYear(writer, list.get()));
        EXPECT_EQ(readBytes(path()).toStdString(), std::string(c.file));
        EXPECT_EQ(boxes.infos().size(), 1);
    }
}

TEST_F(Export, AnotherYearReplacesTheFile)
{
    auto list = institutions();
    TExportSls writer(db.get());
    ASSERT_TRUE(exportYear(writer, list.get()));
    ASSERT_TRUE(exportYear(writer, list.get(), QStringLiteral("2011-2012")));
    const QString file = QString::fromUtf8(readBytes(path()));
    EXPECT_TRUE(file.contains(U("acyear=\"2011-2012\"><region value=\"абинский\"/>")));
    // Only the participation of 31 August 2012 falls into 2011-2012.
    EXPECT_EQ(file.count(u"<mp "_s), 1);
    EXPECT_TRUE(file.contains(U("<mp value=\"Прошлогодняя\"")));
    // The mentor's place of work that year.
    EXPECT_TRUE(file.contains(U("acyear=\"2011-2012\" dolzhnost=\"учитель\" qualcategory=\"первая\" exped=\"11,5\" "
                                "exedinst=\"9,25\"")));
    expectOnlyExportFile();
}

// The file is readable by whom the user's umask says, as any file he makes.
TEST_F(Export, TheFileGetsTheModeTheUsersUmaskGives)
{
    auto list = institutions();
    TExportSls writer(db.get());
    for (const auto &[mask, mode] : {std::pair{mode_t(077), 0600}, std::pair{mode_t(022), 0644}}) {
        SCOPED_TRACE(mask);
        const mode_t before = ::umask(mask);
        const bool written = exportYear(writer, list.get());
        ::umask(before);
        ASSERT_TRUE(written);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode_t(mode));
    }
}

// The connection lost in the middle: its server process ended, or the answer to a request read
// ahead was lost on the way and the watch cut the connection for it. The previous file stays,
// and the box of the statement that finds the connection gone says why, as for a statement of
// its own.
TEST_F(Export, AConnectionLostInTheMiddleKeepsThePreviousFileAndReportsWhy)
{
    TcpRelay relay(testdb::host(), testdb::port().toUShort());
    ASSERT_TRUE(relay.isListening());
    const struct {
        const char *what;
        std::function<void()> lose;
        QString why;
    } cases[] = {
        {"server process ended",
         [&] {
             const QString pid = testdb::scalar(*db, u"select pg_backend_pid()"_s);
             testdb::exec(dbName, u"select pg_terminate_backend(%1, 5000)"_s.arg(pid));
         },
         U("закрытие подключения")},
        {"answer lost, cut by the watch", [&] { relay.swallowReplies(); },
         u"\n\nПодробности: "_s + PeerWatch::kAnswerLost.section(u'%', 0, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testdb::makeProgramObjects(dbName, env, db);
        db->SetServer(relay.host());
        db->SetPort(QString::number(relay.port()));
        ASSERT_TRUE(db->Connect(logins->login(u"a"_s), kLoginPassword, false)) << S(boxes.errors());
        ASSERT_TRUE(writeBytes(path(), "previous export"));
        auto list = institutions();
        TExportSls writer(db.get());
        bool cut = false;
        writer.onProgress = [&](int panel, const QString &text) {
            if (cut || panel != 1 || !text.startsWith(U("Ученик")))
                return;
            cut = true;
            c.lose();
        };
        boxes.clear();
        EXPECT_FALSE(exportYear(writer, list.get()));
        EXPECT_TRUE(cut);
        EXPECT_EQ(readBytes(path()), QByteArray("previous export"));
        ASSERT_FALSE(boxes.errors().isEmpty());
        // The first district was read whole before its first pupil was shown: the next request to
        // go to the server, the pupils of the next district read ahead, loses the connection, and
        // the walk's own statement for them finds it gone.
        EXPECT_TRUE(boxes.errors().first().startsWith(U("Не удалось получить учеников из базы данных!\n") +
                                                      TdmbADO::kLostWhileReading))
            << S(boxes.errors());
        EXPECT_TRUE(boxes.errors().first().contains(c.why)) << S(boxes.errors());
        EXPECT_EQ(boxes.infos(), QStringList());
        expectOnlyExportFile();
    }
}

// The connection lost while the workers' places are read: the request that asks them waits on
// a table lock, and its server process is ended there. The walk's own statement for the first
// worker finds the connection gone; the export ends as at any other statement of it, the
// previous file kept and no success told, rather than leaving that worker empty in a file told
// saved. (A worker the login may not see stays an empty element: the golden file holds one.)
TEST_F(Export, AConnectionLostWhileAWorkerIsReadEndsTheExportAndKeepsThePreviousFile)
{
    ASSERT_TRUE(writeBytes(path(), "previous export"));
    auto list = institutions();
    TExportSls writer(db.get());
    // Only the worker's statement reads the education kinds.
    std::thread cutter([name = dbName] {
        testdb::exec(name, uR"(do $$
            declare
                waiting int;
                bound timestamptz := clock_timestamp() + interval '60 s';
            begin
                lock table educations in access exclusive mode;
                loop
                    perform pg_stat_clear_snapshot();
                    select pid into waiting from pg_stat_activity
                     where datname = current_database() and pid <> pg_backend_pid()
                       and wait_event_type = 'Lock' and query like '%educations%';
                    exit when waiting is not null or clock_timestamp() > bound;
                    perform pg_sleep(0.02);
                end loop;
                perform pg_terminate_backend(waiting, 5000);
            end $$)"_s);
    });
    const auto locked = [] {
        QSqlQuery q(testdb::DatabaseTest::db());
        return q.exec(u"select count(*) from pg_locks where relation = 'educations'::regclass and granted "
                      u"and mode = 'AccessExclusiveLock'"_s) && q.next() && q.value(0).toInt() > 0;
    };
    while (!locked())
        std::this_thread::yield();
    const bool done = exportYear(writer, list.get());
    cutter.join();
    EXPECT_FALSE(done);
    EXPECT_EQ(readBytes(path()), QByteArray("previous export"));
    ASSERT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
    EXPECT_TRUE(boxes.errors().first().startsWith(U("Не удалось получить данные о работнике!\n") +
                                                  TdmbADO::kLostWhileReading))
        << S(boxes.errors());
    EXPECT_EQ(boxes.infos(), QStringList());
    expectOnlyExportFile();
}

TEST_F(Export, AFileThatCannotBeWrittenIsReportedAndNothingIsAnnounced)
{
    auto list = institutions(u"where false"_s);
    TExportSls writer(db.get());
    EXPECT_FALSE(writer.ExportSls(list.get(), u"id"_s, u"nameedinst"_s, u"region"_s, u"2012-2013"_s,
                                  folder.filePath(u"missing"_s)));
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors().first().startsWith(TExportSls::kWriteError + u'\n' +
                                                  folder.filePath(u"missing/export.sls"_s)))
        << S(boxes.errors());
    EXPECT_EQ(boxes.infos(), QStringList());
}

TEST_F(Export, TwoMentorLinksOfOneParticipationEndTheExportAndKeepThePreviousFile)
{
    // The database keeps one link per participation; without that rule the export must still
    // stop rather than pick one of the two mentors.
    testdb::exec(dbName, u"alter table od_teachermanage drop constraint od_teachermanage_diplom_key"_s);
    testdb::exec(dbName, u"insert into od_teachermanage (id, diplom, idtws) values (7099, 7001, 7102)"_s);
    ASSERT_TRUE(writeBytes(path(), "previous export"));
    auto list = institutions();
    TExportSls writer(db.get());
    const bool done = exportYear(writer, list.get());
    testdb::exec(dbName, u"delete from od_teachermanage where id = 7099;"
                         u"alter table od_teachermanage add constraint od_teachermanage_diplom_key unique (diplom)"_s);
    EXPECT_FALSE(done);
    ASSERT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
    EXPECT_TRUE(boxes.errors().first().contains(U("Не удалось получить данные о наставнике!"))) << S(boxes.errors());
    EXPECT_EQ(boxes.infos(), QStringList());
    EXPECT_EQ(readBytes(path()), QByteArray("previous export"));
    expectOnlyExportFile();
}

// ---- workers of an institution -------------------------------------------------------------

// The worker table object with the card replaced by a note of what it was opened on.
class NotingTeachers : public Tvteachers {
public:
    using Tvteachers::Tvteachers;
    void ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *) override
    {
        opened << QStringLiteral("%1|%2|%3").arg(keyColumn).arg(insert).arg(list->rowCount());
        lists << list;
    }
    QStringList opened;
    QList<DataSet *> lists;
};

TEST_F(Export, TheWorkersOfAnInstitutionAreListedOnceEachInNameOrder)
{
    NotingTeachers teachers(db.get());
    TInstitutionWorkers workers(db.get());
    ASSERT_TRUE(workers.Show(&teachers, u"7101"_s));
    EXPECT_EQ(teachers.opened, QStringList{u"id|1|3"_s});
    QStringList names;
    DataSet *list = workers.Query();
    for (list->first(); !list->eof(); list->next())
        names << list->fieldText(u"snm"_s) + u' ' + list->fieldText(u"id"_s);
    // Кузнецова has places there in two years: once.
    EXPECT_EQ(names, (QStringList{U("Алексеев 7004"), U("Белов 7002"), U("Кузнецова 7001")}));

    // A school without workers opens the card on an empty list.
    ASSERT_TRUE(workers.Show(&teachers, u"7102"_s));
    EXPECT_EQ(teachers.opened.last(), u"id|1|0"_s);
    EXPECT_EQ(boxes.errors(), QStringList());
}

TEST_F(Export, NoCurrentInstitutionShowsTheErrorAndTheCardKeepsItsList)
{
    NotingTeachers teachers(db.get());
    TInstitutionWorkers workers(db.get());
    ASSERT_TRUE(workers.Show(&teachers, u"7101"_s));
    DataSet *kept = workers.Query();
    for (const QString &key : {QString(), u"7101; drop table teachers"_s}) {
        SCOPED_TRACE(S(key));
        boxes.clear();
        EXPECT_FALSE(workers.Show(&teachers, key));
        ASSERT_EQ(boxes.errors().size(), 1);
        EXPECT_TRUE(boxes.errors().first().contains(TInstitutionWorkers::kCaption)) << S(boxes.errors());
        EXPECT_EQ(teachers.opened.size(), 1);
        EXPECT_EQ(workers.Query(), kept);
        EXPECT_EQ(kept->rowCount(), 3);
    }
    EXPECT_EQ(testdb::scalar(*db, u"select count(*) from pg_tables where tablename = 'teachers'"_s), u"1"_s);
}

// A school of the login's district (7004) with one prize-winner and `%1` workers in 2012-2013.
const char *kLargeSchool = R"(
insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid)
  values (7402, 'Школа большая', 7004, 'Село', 7001, 7001);
insert into od_students (id, surname, name, fname, borndate, address) values (7006, 'Большов', 'Илья', 'Ильич', '2001-01-01', '');
insert into od_diplommanage (id, student, school, concurs, diplomtype, ingroup, clmng, idpredmet, note)
  values (7007, 7006, 7402, 7001, 7001, null, 10, 7001, '');
insert into teachers (id, surname, name, fname, sex, dtb, educationid)
  select 20000 + t, 'Работник ' || t, 'Имя', 'Отчество', 'жен.', date '1960-01-01' + t % 9000, 7001
    from generate_series(1, %1) t;
insert into tacyear (id, idteacher, acyear, acyb, acye, exped, retstazh, retage)
  select 20000 + t, 20000 + t, '2012-2013', 2012, 2013, t % 30, false, false from generate_series(1, %1) t;
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst, exdolzhn, stavka)
  select 20000 + t, 20000 + t, 7402, 7001, 7001, t % 20, t % 10, 1 from generate_series(1, %1) t;
)";

// The export on a school's tunnel: the relay's shared mode, every connection on one line each
// way, first in first out, a megabyte taken at once. The school's workers fill the export's
// largest request, a megabyte of statements, which takes half a minute on a line of 32,000
// bytes a second; the watch's question about it, on a connection of its own, queues behind the
// rest of it. About two minutes: a test of its own that runs beside the others.
class ExportOnATunnel : public Export {
protected:
    static inline int workers = 0;

    static void SetUpTestSuite()
    {
        Export::SetUpTestSuite();
        // A megabyte of their statements and a few more.
        workers = int((1 << 20) / TExportSls::WorkerSql(u"20001"_s).size()) + 50;
        testdb::exec(dbName, QString::fromUtf8(kLargeSchool).arg(workers));
    }
};

TEST_F(ExportOnATunnel, RequestsOfAMegabyteAreDoneAtThirtyTwoThousandBytesASecond)
{
    constexpr qint64 rate = 32000;
    TcpRelay relay(testdb::host(), testdb::port().toUShort());
    ASSERT_TRUE(relay.isListening());
    testdb::makeProgramObjects(dbName, env, db);
    // The program's own time-out for a login, which the watch's questions get too.
    db->Connection()->setLoginTimeout(TDatabaseSettings::kDefaultLoginTimeout);
    db->SetServer(relay.host());
    db->SetPort(QString::number(relay.port()));
    ASSERT_TRUE(db->Connect(logins->login(u"a"_s), kLoginPassword, false)) << S(boxes.errors());
    auto list = institutions(u"where id = 7402"_s);
    ASSERT_TRUE(writeBytes(path(), "previous export"));
    relay.shareTunnel(rate);
    TExportSls writer(db.get());
    boxes.clear();
    QElapsedTimer t;
    t.start();
    const bool done = exportYear(writer, list.get());
    QFile load(u"/proc/loadavg"_s);
    const QByteArray loadText = load.open(QIODevice::ReadOnly) ? load.readLine().trimmed() : QByteArray();
    std::printf("the export of %d workers at %lld bytes a second: %s in %.1f s, %lld bytes sent, %lld received "
                "(load %s)\n",
                workers, static_cast<long long>(rate), done ? "done" : "failed", double(t.elapsed()) / 1000,
                static_cast<long long>(relay.bytesToServer()), static_cast<long long>(relay.bytesToProgram()),
                loadText.constData());
    EXPECT_TRUE(done) << S(boxes.errors());
    EXPECT_EQ(boxes.errors(), QStringList());
    EXPECT_EQ(readBytes(path()).count("<tws value="), workers);
    // The megabyte's way alone is longer than the quiet time and a question's login after it.
    EXPECT_GT(t.elapsed(), (1 << 20) * 1000LL / rate) << "the relay did not hold the line's rate";
    expectOnlyExportFile();
}

} // namespace
