#include "TestDatabase.h"

#include "AdoConnectionString.h"
#include "LocalEnvFile.h"
#include "OdbcQuirks.h"
#include "ServerTrust.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <atomic>

namespace testdb {

namespace {

QString env(const char *name)
{
    const QString v = qEnvironmentVariable(name);
    if (v.isEmpty())
        ADD_FAILURE() << name << " is not set: run scripts/db-setup.sh (or the test command) first";
    return v;
}

QString adminConnection(const QString &database)
{
    static std::atomic<int> n = 0;
    const QString name = QStringLiteral("testdb_admin_%1").arg(++n);
    open(name, database, adminLogin(), adminPassword());
    return name;
}

// The owner's connection to each database that exec() has used on the main thread, kept until
// the database is dropped or the program ends: a new connection costs a TLS handshake and a
// password exchange, and set-ups run statements by the dozen. Each statement still commits on
// its own (the connection is in autocommit), and one that fails closes the connection, so that
// nothing it may have left open (a transaction of a script) reaches the next statement.
QHash<QString, QString> &keptConnections()
{
    static QHash<QString, QString> kept;
    return kept;
}

void closeKept(const QString &database)
{
    const QString name = keptConnections().take(database);
    if (name.isEmpty())
        return;
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

void closeAllKept()
{
    for (const QString &database : keptConnections().keys())
        closeKept(database);
}

// Runs `sql` on the connection `name`; the error text when it failed, with whether the
// connection was found lost.
bool run(const QString &name, const QString &sql, const QVariantList &values, QString *error, bool *lost)
{
    QSqlDatabase db = QSqlDatabase::database(name, false);
    QSqlQuery q(db);
    bool ok;
    if (values.isEmpty()) {
        ok = q.exec(sql);
    } else {
        ok = q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        ok = ok && q.exec();
    }
    if (ok)
        return true;
    *error = q.lastError().text();
    *lost = q.lastError().nativeErrorCode().section(u';', 0, 0).toInt() == OdbcQuirks::kConnectionLost;
    return false;
}

} // namespace

void loadLocalEnvironment()
{
    readLocalEnvFile();
    // Never the demo's program folder nor the user's documents: every test program gets an
    // empty program folder and a home of its own, so runs side by side never share a file.
    static QTemporaryDir root(QDir::tempPath() + QStringLiteral("/stavrel-test-XXXXXX"));
    const QString home = root.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    qputenv("STAVREL_HOME", root.path().toUtf8());
    qputenv("HOME", home.toUtf8());
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
        qunsetenv(name);
    // The test programs do not lie beside the programs, where the set-up puts the root that
    // signs the local server's certificate: they are told where it is.
    servertrust::setDefaultRootPath(qEnvironmentVariable("STAVREL_PGROOTCERT"));
}

QString host() { return env("STAVREL_PGHOST"); }
QString port() { return env("STAVREL_PGPORT"); }
QString adminLogin() { return env("STAVREL_PGADMIN"); }
QString adminPassword() { return env("STAVREL_PGADMIN_PASSWORD"); }

QString connectionString(const QString &database, const QString &login, const QString &password)
{
    QString problem;
    const QString list = OdbcQuirks::odbcAttributeList(
        adoConnectionString(database, host(), port(), login, password), &problem);
    if (list.isEmpty())
        ADD_FAILURE() << problem.toStdString();
    return list;
}

QSqlDatabase open(const QString &connectionName, const QString &database, const QString &login,
                  const QString &password, const QString &moreAttributes)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connectionName);
    db.setDatabaseName(connectionString(database, login, password) + moreAttributes);
    db.setConnectOptions(OdbcQuirks::connectOptions());
    if (!db.open()) {
        ADD_FAILURE() << "cannot open " << database.toStdString() << ": "
                      << db.lastError().text().toStdString();
        return db;
    }
    QSqlQuery q(db);
    if (!q.exec(OdbcQuirks::sessionSetupStatement()))
        ADD_FAILURE() << q.lastError().text().toStdString();
    return db;
}

QString createDatabase(const QString &tag)
{
    QString safe;
    for (QChar c : tag.toLower())
        safe += (c.isLetterOrNumber() && c.unicode() < 128) ? c : u'_';
    const QString name = QStringLiteral("test_%1_%2_%3")
                             .arg(safe.left(30))
                             .arg(QCoreApplication::applicationPid())
                             .arg(QUuid::createUuid().toString(QUuid::Id128).left(6));
    exec(QStringLiteral("postgres"),
         QStringLiteral("create database %1 template %2")
             .arg(name, qEnvironmentVariable("STAVREL_TEMPLATE_DB", QStringLiteral("stavrel_template"))));
    // Thrown away after the run: its commits need not wait for the disk. The cluster, and the
    // demo's database on it, stay durable.
    exec(QStringLiteral("postgres"), QStringLiteral("alter database %1 set synchronous_commit = off").arg(name));
    // A database's own rights are not copied from its template: the logins make no temporary
    // tables here either, as in the database the set-up makes.
    exec(QStringLiteral("postgres"), QStringLiteral("revoke temporary on database %1 from public").arg(name));
    return name;
}

void dropDatabase(const QString &name)
{
    closeKept(name);
    exec(QStringLiteral("postgres"), QStringLiteral("drop database if exists %1 with (force)").arg(name));
}

void exec(const QString &database, const QString &sql, const QVariantList &values)
{
    QString error;
    bool lost = false;
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()) {
        // Connections belong to their thread: another thread's statement gets one of its own.
        const QString conn = adminConnection(database);
        if (!run(conn, sql, values, &error, &lost))
            ADD_FAILURE() << sql.toStdString() << ": " << error.toStdString();
        QSqlDatabase::database(conn, false).close();
        QSqlDatabase::removeDatabase(conn);
        return;
    }
    static const bool closedAtExit = [] {
        qAddPostRoutine(closeAllKept);
        return true;
    }();
    (void)closedAtExit;
    const bool reused = keptConnections().contains(database);
    if (!reused)
        keptConnections().insert(database, adminConnection(database));
    if (run(keptConnections().value(database), sql, values, &error, &lost))
        return;
    closeKept(database);
    // A kept connection the server has ended meanwhile (a test ending sessions, a time-out) ran
    // nothing: the statement goes once more, on a new connection, as it would have gone at once.
    if (reused && lost) {
        keptConnections().insert(database, adminConnection(database));
        if (run(keptConnections().value(database), sql, values, &error, &lost))
            return;
        closeKept(database);
    }
    ADD_FAILURE() << sql.toStdString() << ": " << error.toStdString();
}

QString DatabaseTest::dbName;

void DatabaseTest::SetUpTestSuite()
{
    dbName = createDatabase(QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_suite()->name()));
    open(QStringLiteral("suite"), dbName, adminLogin(), adminPassword());
}

void DatabaseTest::TearDownTestSuite()
{
    QSqlDatabase::database(QStringLiteral("suite")).close();
    QSqlDatabase::removeDatabase(QStringLiteral("suite"));
    dropDatabase(dbName);
}

QSqlDatabase DatabaseTest::db() { return QSqlDatabase::database(QStringLiteral("suite")); }

} // namespace testdb
