// The demo region's gifted pupils, loaded as the set-up loads them (schema, demo, workers, then
// the mentors): events of several levels and subjects, pupils of both demo districts with
// diplomas, and mentors working at their pupils' schools.

#include "TestDatabase.h"
#include "TestLogins.h"
#include "TestText.h"

#include <QFile>

namespace {

// Builds a separate database from the repository's SQL scripts and questions the result with
// single-value queries, rather than using the suite database that the base class provides. The
// order of loading matters: the demo rows and workers come first, then the mentor links that refer
// to both. The mentor script is then run a second time, and its links are compared with those of
// the first run.
class GiftedDemo : public testdb::DatabaseTest {};

TEST_F(GiftedDemo, EventsPupilsDiplomasAndMentors)
{
    const QString database = testdb::createDatabase(QStringLiteral("gdemo"));
    QString sql;
    // The order counts: the texts are joined and run in this sequence.
    for (const char *file : {"/db/demo.sql", "/db/workers.sql"}) {
        QFile f(qEnvironmentVariable("STAVREL_SOURCE_DIR") + QString::fromUtf8(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file;
        sql += QString::fromUtf8(f.readAll());
    }
    QFile mentors(qEnvironmentVariable("STAVREL_SOURCE_DIR") + QStringLiteral("/db/demo-mentors.sql"));
    ASSERT_TRUE(mentors.open(QIODevice::ReadOnly));
    // A pg_temp function exists only in the session that created it, so the call goes in the same
    // batch as the scripts. The leading semicolon ends their last statement if it has no
    // terminator of its own.
    testdb::exec(database, sql + QStringLiteral("; select pg_temp.stavrel_make_workers(300, 0);"));
    testdb::exec(database, QString::fromUtf8(mentors.readAll()));
    {
        QSqlDatabase d = testdb::open(QStringLiteral("gdemo"), database, testdb::adminLogin(), testdb::adminPassword());
        // Each query yields one value, compared as text. Conditions expect "1" for true, while
        // counts of offending rows expect "0". For the mentors' majority, 3 links to 5
        // participations would pass, as 3 * 2 > 5, but 2 links would not.
        const struct {
            const char *what;
            const char *sql;
            const char *expected;
        } checks[] = {
            {"levels of events", "select count(distinct level) >= 3 from od_concurses", "1"},
            {"subjects of events", "select count(distinct predmet) >= 4 from od_concurses", "1"},
            {"pupils of both demo districts",
             "select count(distinct e.regionid) from od_diplommanage d join edinstitutes e on e.id=d.school", "2"},
            {"every pupil took part", "select count(*) from od_students s where not exists"
                                      " (select 1 from od_diplommanage d where d.student=s.id)", "0"},
            {"a team with a group", "select count(*) > 0 from od_diplommanage where ingroup is not null", "1"},
            {"most participations have a mentor", "select count(*) * 2 > (select count(*) from od_diplommanage)"
                                                  " from od_teachermanage", "1"},
            {"mentors work at their pupils' schools", "select count(*) from od_teachermanage m join od_diplommanage d"
                                                      " on d.id=m.diplom join workspaces w on w.id=m.idtws"
                                                      " where w.scoollid<>d.school", "0"},
            {"the winners list names them", "select count(*) from od_teachermanage m where fgetnastavnik(m.diplom) = ''",
             "0"},
            {"sequences after the rows", "select nextval('od_diplommanage_id_seq') > max(id) from od_diplommanage", "1"},
        };
        for (const auto &c : checks)
            EXPECT_EQ(S(testdb::value(d, U(c.sql))), c.expected) << c.what;
        // Made again on the same database, the mentors stay as they are.
        const QString before = testdb::value(d, U("select string_agg(diplom || ':' || idtws, ',' order by diplom)"
                                                   " from od_teachermanage"));
        d.close();
        // The first readAll left the position at the end; without the rewind the second run would
        // execute an empty text and the comparison would prove nothing.
        mentors.seek(0);
        testdb::exec(database, QString::fromUtf8(mentors.readAll()));
        QSqlDatabase again = testdb::open(QStringLiteral("gdemo"), database, testdb::adminLogin(), testdb::adminPassword());
        // Ordering by diplom makes the text independent of row order, so a link added, removed or
        // moved to another idtws shows as a difference.
        EXPECT_EQ(testdb::value(again, U("select string_agg(diplom || ':' || idtws, ',' order by diplom) from od_teachermanage")),
                  before);
        again.close();
    }
    // Qt wants no QSqlDatabase object still using a connection when it is removed, hence the inner
    // block around both handles. PostgreSQL ordinarily refuses to drop a database with open
    // sessions, so the drop comes last.
    QSqlDatabase::removeDatabase(QStringLiteral("gdemo"));
    testdb::dropDatabase(database);
}

} // namespace
