#pragma once
// Database tests: each test program gets databases of its own, cloned from the template
// that scripts/db-template.sh builds from the files of db/schema, reached through the data
// source dbspg of the local cluster.

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <gtest/gtest.h>

namespace testdb {

// Reads the local set-up (.local/env of the checkout) into the environment when the test
// is not run from the test command, and gives the run a program folder and a home of its own.
void loadLocalEnvironment();

QString host();
QString port();
QString adminLogin();
QString adminPassword();

// The ODBC attribute list the programs use, for the given database, login and password
// (the programs' connection string through the data-access layer's own conversion).
QString connectionString(const QString &database, const QString &login, const QString &password);

// Opens a connection (name = Qt connection name) with the session settings the programs use;
// `moreAttributes` (";Name=value...") are added to the programs' attribute list.
QSqlDatabase open(const QString &connectionName, const QString &database, const QString &login,
                  const QString &password, const QString &moreAttributes = QString());

// Attributes for a connection that reads many short texts (plans, say): the driver reports text at
// its own default size, not the programs' 100000 characters, for which the Qt reader allocates and
// clears a buffer of its own for every value it reads (most of such a test's time).
inline const QString kShortTextAttributes = QStringLiteral(";MaxVarcharSize=8190;MaxLongVarcharSize=8190");

// Makes a fresh database from the template; the name starts with "test_".
QString createDatabase(const QString &tag);
void dropDatabase(const QString &name);

// Runs statements as the owner on the given database, committed when it returns; fails the
// test on error. The owner's connection is kept for the next statement on that database (on the
// main thread): what a statement leaves in its session, beyond its commit, is not to be relied
// upon either way. With `values`, the one statement `sql` runs with them bound to its `?`s.
void exec(const QString &database, const QString &sql, const QVariantList &values = {});

// Base of database test suites: one fresh database for the suite, an owner connection.
class DatabaseTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static QString dbName;
    static QSqlDatabase db();
};

} // namespace testdb
