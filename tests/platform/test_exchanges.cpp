// How many exchanges with the server a statement of the data-access layer takes, counted from the
// server's log (log_statement = all on a database of the suite's own): a select whose data set is
// not marked large goes in one, with its rows; a large one reads through the driver's cursor a
// chunk an exchange; inside a transaction the same, and nothing else changes.

#include "AdoConnectionString.h"
#include "DataSet.h"
#include "DbConnection.h"
#include "OdbcQuirks.h"
#include "SqlCommand.h"
#include "StatementLog.h"
#include "TcpRelay.h"
#include "TestDatabase.h"

#include <QElapsedTimer>

#include <gmock/gmock.h>

#include <sql.h>
#include <sqlext.h>

namespace {

using testing::HasSubstr;

std::string str(const QString &s) { return s.toStdString(); }

QString ownerString(const QString &database)
{
    return adoConnectionString(database, testdb::host(), testdb::port(), testdb::adminLogin(),
                               testdb::adminPassword());
}

std::string show(const QList<testdb::LoggedStatement> &entries)
{
    std::string out;
    for (const testdb::LoggedStatement &e : entries)
        out += (e.execute ? "  execute: " : "  statement: ") + str(e.text) + "\n";
    return out;
}

class Exchanges : public testdb::DatabaseTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(owner.open(ownerString(dbName))) << str(owner.lastError().text);
        ASSERT_TRUE(log.logEverything()) << str(log.error());
        // Opened after the setting, so that its statements are logged.
        ASSERT_TRUE(conn.open(ownerString(dbName))) << str(conn.lastError().text);
        pid = testdb::StatementLog::backendPid(conn);
        ASSERT_GT(pid, 0);
        run(QStringLiteral("create table if not exists rows_here as select i as id, 'строка ' || i as t "
                           "from generate_series(1, 70000) i"));
        ASSERT_TRUE(log.mark()) << str(log.error());
    }

    void run(const QString &sql)
    {
        SqlCommand cmd(&conn);
        ASSERT_TRUE(cmd.execute(sql)) << str(sql) << ": " << str(cmd.lastError().text);
    }

    QList<testdb::LoggedStatement> logged()
    {
        const QList<testdb::LoggedStatement> entries = log.entries(pid);
        EXPECT_TRUE(log.error().isEmpty()) << str(log.error());
        return entries;
    }

    DbConnection owner;
    testdb::StatementLog log{owner, dbName};
    DbConnection conn;
    qint64 pid = 0;
};

TEST_F(Exchanges, ASmallSelectGoesInOneExchangeWithItsRows)
{
    const QStringList selects = {QStringLiteral("select id, t from rows_here where id = 7"),
                                 QStringLiteral(" select nextval('rows_seq')"),
                                 QStringLiteral("select id from rows_here where id between 1 and 500 order by id")};
    run(QStringLiteral("create sequence rows_seq"));
    ASSERT_TRUE(log.mark());
    DataSet ds;
    int rows = 0;
    for (const QString &sql : selects) {
        ASSERT_TRUE(ds.open(conn, sql)) << str(ds.lastError().text);
        rows += ds.rowCount();
    }
    EXPECT_EQ(rows, 1 + 1 + 500);
    const QList<testdb::LoggedStatement> entries = logged();
    ASSERT_EQ(entries.size(), selects.size()) << show(entries);
    for (qsizetype i = 0; i < selects.size(); ++i)
        EXPECT_EQ(entries[i].text, selects[i]) << show(entries);
}

TEST_F(Exchanges, ALargeSelectReadsThroughTheCursorAChunkAnExchange)
{
    DataSet ds;
    ds.setLargeResult(true);
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select id, t from rows_here order by id"))) << str(ds.lastError().text);
    ASSERT_EQ(ds.rowCount(), 70000);
    EXPECT_EQ(ds.text(69999, 1), QStringLiteral("строка 70000"));
    // 70,000 rows, 29,696 a fetch: the cursor with its first chunk, two more chunks, its close;
    // no fetch of the few rows a rowset lacked at the end of a chunk.
    const QList<testdb::LoggedStatement> entries = logged();
    ASSERT_EQ(entries.size(), 4) << show(entries);
    const std::string fetch = "fetch " + std::to_string(OdbcQuirks::kFetchRows) + " in";
    EXPECT_THAT(str(entries[0].text), HasSubstr("cursor with hold for select id, t from rows_here"));
    for (int i : {0, 1, 2})
        EXPECT_THAT(str(entries[i].text), HasSubstr(fetch)) << show(entries);
    EXPECT_THAT(str(entries[3].text), HasSubstr("close"));

    // The mark stays with the data set; the connection's own option is as it was.
    ASSERT_TRUE(log.mark());
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select 1")));
    EXPECT_EQ(logged().size(), 2);
    SQLINTEGER declareFetch = -1;
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLGetConnectAttr(conn.nativeHandle(), OdbcQuirks::kDeclareFetchAttribute, &declareFetch, 0, nullptr)));
    EXPECT_EQ(declareFetch, 0);
}

TEST_F(Exchanges, InsideATransactionEveryStatementIsOneExchangeAndTheTransactionHolds)
{
    run(QStringLiteral(" begin;"));
    run(QStringLiteral("delete from rows_here where id > 10"));
    DataSet ds;
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select id from rows_here order by id for update")))
        << str(ds.lastError().text);
    EXPECT_EQ(ds.rowCount(), 10);
    // Still inside: now() is the transaction's start, not this statement's.
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select (now() = statement_timestamp())::text")));
    EXPECT_EQ(ds.fieldText(0), QStringLiteral("false"));
    run(QStringLiteral(" rollback;"));
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select count(*) from rows_here")));
    EXPECT_EQ(ds.fieldText(0), QStringLiteral("70000"));
    const QList<testdb::LoggedStatement> entries = logged();
    EXPECT_EQ(entries.size(), 6) << show(entries);
}

// A school on a slow line reads a long list: the server has sent a chunk into the line's buffers
// and waits for the next fetch while the chunk is still on its way, seconds longer than the
// programs' own time-out for a session idle inside a transaction (the driver reads its cursor in
// one). The list comes whole, and the session is still the same one.
TEST_F(Exchanges, ALargeSelectOnASlowLineIsReadWholeWhileItsChunksAreOnTheirWay)
{
    TcpRelay relay(testdb::host(), testdb::port().toUShort());
    ASSERT_TRUE(relay.isListening());
    constexpr qint64 rate = 32 * 1024;
    relay.setRateLimit(rate);
    DbConnection slow;
    ASSERT_TRUE(slow.open(adoConnectionString(dbName, relay.host(), QString::number(relay.port()),
                                              testdb::adminLogin(), testdb::adminPassword())))
        << str(slow.lastError().text);
    const qint64 pidBefore = testdb::StatementLog::backendPid(slow);
    DataSet ds;
    ds.setLargeResult(true);
    QElapsedTimer t;
    t.start();
    const int rows = OdbcQuirks::kFetchRows + 10000;
    ASSERT_TRUE(ds.open(slow, QStringLiteral("select id from rows_here where id <= %1 order by id").arg(rows)))
        << str(ds.lastError().text);
    std::printf("%d rows at %lld bytes a second: %lld ms\n", rows, static_cast<long long>(rate),
                static_cast<long long>(t.elapsed()));
    ASSERT_EQ(ds.rowCount(), rows);
    EXPECT_EQ(ds.text(rows - 1, 0), QString::number(rows));
    // The first chunk alone is longer on the line than the time-out: the test shows the fault.
    EXPECT_GT(t.elapsed(), OdbcQuirks::kIdleInTransactionSeconds * 1000);
    EXPECT_EQ(testdb::StatementLog::backendPid(slow), pidBefore);
}

} // namespace
