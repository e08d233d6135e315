#pragma once
// Logins of the shared cluster made for one test program (their names carry its process id),
// connected through the data source like the programs, and statements run under them. What a
// login may see and change is the database's decision: tests ask it as that login.

#include "ServerTrust.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <vector>

namespace testdb {

// What a statement did: run or refused, the rows it touched, the database's message.
struct Outcome {
    bool ok = false;
    int rows = -1;
    QString error;
    QString sqlState; // five characters, where the statement ran through the data-access layer
};

inline Outcome run(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    Outcome o;
    o.ok = q.exec(sql);
    o.rows = o.ok ? q.numRowsAffected() : -1;
    o.error = q.lastError().text();
    return o;
}

// The first column of every row of a select, NULL as ""; "<failed: message>" when it failed.
inline QStringList rows(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        return {QStringLiteral("<failed: %1>").arg(q.lastError().text())};
    QStringList out;
    while (q.next())
        out << (q.value(0).isNull() ? QString() : q.value(0).toString());
    return out;
}

inline QString value(QSqlDatabase db, const QString &sql)
{
    const QStringList r = rows(db, sql);
    return r.isEmpty() ? QString() : r.first();
}

// What the server's own psql prints on its error channel for a script run as a login: every
// message with its detail, hint and context, as a user of psql reads them (the data source passes
// on the message alone), without psql's own place in the script in front. The script goes on
// after an error; "\warn text" marks a place in the output.
inline QString psqlMessages(const QString &database, const QString &login, const QString &password, const QString &script)
{
    QTemporaryFile file;
    if (!file.open() || file.write(script.toUtf8()) < 0 || !file.flush())
        return QStringLiteral("<no script file>");
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), password);
    psql.setProcessEnvironment(env);
    psql.setStandardOutputFile(QProcess::nullDevice());
    psql.start(QStringLiteral("/usr/lib/postgresql/15/bin/psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("SHOW_CONTEXT=always"),
                QStringLiteral("-f"), file.fileName(), QStringLiteral("-d"),
                QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 sslmode=verify-full sslrootcert=%5")
                    .arg(host(), port(), database, login, servertrust::quotedOption(servertrust::defaultRootPath()))});
    if (!psql.waitForFinished(600000) || psql.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("<psql did not finish>");
    static const QRegularExpression place(QStringLiteral("^psql:[^\n]*?:\\d+: "), QRegularExpression::MultilineOption);
    return QString::fromUtf8(psql.readAllStandardError()).remove(place);
}

class TestLogins {
public:
    explicit TestLogins(const QString &tag)
        : prefix_(QStringLiteral("%1_%2_").arg(tag).arg(QCoreApplication::applicationPid())),
          password_(QStringLiteral("Pw%1x").arg(QCoreApplication::applicationPid()))
    {
    }
    ~TestLogins()
    {
        for (const QString &name : connections_) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
        for (const QString &login : logins_)
            exec(QStringLiteral("postgres"), QStringLiteral("drop role if exists %1").arg(login));
    }
    TestLogins(const TestLogins &) = delete;
    TestLogins &operator=(const TestLogins &) = delete;

    // The login's full name; made (anew) as an ordinary login or a member of stavrel_admins.
    QString make(const QString &name, bool admin = false)
    {
        const QString login = prefix_ + name;
        exec(QStringLiteral("postgres"), QStringLiteral("drop role if exists %1; create role %1 login password '%2';%3")
                                             .arg(login, password_,
                                                  admin ? QStringLiteral(" grant stavrel_admins to %1;").arg(login)
                                                        : QString()));
        logins_.push_back(login);
        return login;
    }

    QString login(const QString &name) const { return prefix_ + name; }
    // The password of every login made here (programs connect with it too).
    const QString &password() const { return password_; }

    // A connection of that login to the database, opened on first use and kept.
    QSqlDatabase as(const QString &name, const QString &database)
    {
        return kept(QStringLiteral("login_%1_%2").arg(name, database), name, database, QString());
    }
    // The same, for reading many short texts such as plans (kShortTextAttributes).
    QSqlDatabase planReader(const QString &name, const QString &database)
    {
        return kept(QStringLiteral("plans_%1_%2").arg(name, database), name, database, kShortTextAttributes);
    }

private:
    QSqlDatabase kept(const QString &connection, const QString &name, const QString &database, const QString &more)
    {
        if (QSqlDatabase::contains(connection))
            return QSqlDatabase::database(connection);
        connections_.push_back(connection);
        return open(connection, database, login(name), password_, more);
    }

    QString prefix_;
    QString password_;
    std::vector<QString> logins_;
    std::vector<QString> connections_;
};

// Base of suites that run as several logins: a fresh database, and logins made for the suite
// (an admin is a member of stavrel_admins), dropped after it.
class LoginsTest : public DatabaseTest {
protected:
    static inline TestLogins *logins = nullptr;

    static void SetUpLogins(const QString &tag, const QStringList &ordinary, const QStringList &admins)
    {
        DatabaseTest::SetUpTestSuite();
        logins = new TestLogins(tag);
        for (const QString &name : ordinary)
            logins->make(name);
        for (const QString &name : admins)
            logins->make(name, true);
    }
    static void TearDownTestSuite()
    {
        delete logins; // its connections close before the database goes
        logins = nullptr;
        DatabaseTest::TearDownTestSuite();
    }

    QSqlDatabase as(const char *name) { return logins->as(QString::fromUtf8(name), dbName); }
    // A value as the owner sees it.
    QString owner(const QString &sql) { return value(db(), sql); }
};

} // namespace testdb
