// The support the database tests stand on: the owner's statements (testdb::exec) on a kept
// connection, each committed on its own whatever went before, and a built code file put into a
// program folder once while it stays there as put.

#include "SignedCode.h"
#include "TestDatabase.h"
#include "TestLogins.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest-spi.h>

#include <functional>
#include <thread>

namespace {

using testdb::value;

class OwnerStatements : public testdb::DatabaseTest {
protected:
    static void SetUpTestSuite()
    {
        DatabaseTest::SetUpTestSuite();
        testdb::exec(dbName, QStringLiteral("create table kept (n integer primary key)"));
    }
    void SetUp() override { testdb::exec(dbName, QStringLiteral("delete from kept")); }

    static QString kept() { return value(db(), QStringLiteral("select coalesce(string_agg(n::text, ',' order by n), '') from kept")); }
};

// A script whose second statement fails is told, leaves nothing, and leaves no transaction open
// for the next statement.
TEST_F(OwnerStatements, AScriptFailingInItsMiddleLeavesNothingForTheNext)
{
    EXPECT_NONFATAL_FAILURE(testdb::exec(dbName, QStringLiteral(" begin; insert into kept values (1); "
                                                                "insert into kept values (1); commit;")),
                            "insert into kept values (1); commit;");
    EXPECT_EQ(kept().toStdString(), "");
    testdb::exec(dbName, QStringLiteral("insert into kept values (2)"));
    EXPECT_EQ(kept().toStdString(), "2");
}

// The server ends the owner's kept connection between two statements (a test ending sessions):
// the next statement runs all the same, once.
TEST_F(OwnerStatements, AStatementAfterTheServerEndedTheConnectionRunsOnce)
{
    testdb::exec(dbName, QStringLiteral("insert into kept values (1)"));
    EXPECT_EQ(value(db(), QStringLiteral("select count(pg_terminate_backend(pid, 5000)) from pg_stat_activity"
                                         " where datname = current_database() and pid <> pg_backend_pid()"
                                         " and backend_type = 'client backend'")),
              QStringLiteral("1"));
    testdb::exec(dbName, QStringLiteral("insert into kept values (2)"));
    EXPECT_EQ(kept().toStdString(), "1,2");
}

// Statements of another thread run on connections of that thread, committed as well.
TEST_F(OwnerStatements, AnotherThreadsStatementsRunAndCommit)
{
    std::thread other([] { testdb::exec(dbName, QStringLiteral("insert into kept values (3)")); });
    other.join();
    testdb::exec(dbName, QStringLiteral("insert into kept values (4)"));
    EXPECT_EQ(kept().toStdString(), "3,4");
}

// A database the owner's statements went to is dropped whole, its kept connection first.
TEST_F(OwnerStatements, ADatabaseUsedIsDropped)
{
    const QString other = testdb::createDatabase(QStringLiteral("dropped"));
    testdb::exec(other, QStringLiteral("create table t (n integer)"));
    testdb::dropDatabase(other);
    EXPECT_EQ(value(db(), QStringLiteral("select count(*) from pg_database where datname = '%1'").arg(other)),
              QStringLiteral("0"));
}

// Kept while the copy stays as copied; copied anew when the copy, its signature or the source
// changed.
TEST(KeptCodeCopy, IsCopiedAgainOnlyWhenSomethingChanged)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("built.so"));
    const QString folder = dir.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString copy = folder + QStringLiteral("/built.so");
    ASSERT_TRUE(writeBytes(source, QByteArray(1000, 'a')));
    ASSERT_TRUE(signedcode::copyKept(source, copy));
    EXPECT_EQ(readBytes(copy), QByteArray(1000, 'a'));
    const QByteArray signature = readBytes(codesign::keptSignaturePath(copy));
    ASSERT_FALSE(signature.isEmpty());

    // Unchanged: left as it is (the same file, not rewritten).
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ReadGroup);
    const QFile::Permissions marked = QFile::permissions(copy);
    ASSERT_TRUE(signedcode::copyKept(source, copy));
    EXPECT_EQ(QFile::permissions(copy), marked);

    const struct {
        const char *what;
        std::function<bool()> change;
    } cases[] = {
        {"the copy replaced", [&] { return signedcode::install(copy, QByteArray(1000, 'b')); }},
        {"the copy removed", [&] { return QFile::remove(copy); }},
        {"its signature removed", [&] { return QFile::remove(codesign::keptSignaturePath(copy)); }},
        {"the source rebuilt", [&] { return QFile::remove(source) && writeBytes(source, QByteArray(1200, 'c')); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.change());
        ASSERT_TRUE(signedcode::copyKept(source, copy));
        EXPECT_EQ(readBytes(copy), readBytes(source));
        EXPECT_EQ(QFile::permissions(copy) & QFileDevice::ReadGroup, QFileDevice::Permissions());
        EXPECT_TRUE(QFile::exists(codesign::keptSignaturePath(copy)));
        QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ReadGroup);
    }
}

} // namespace
