#pragma once
// The program's environment and database object on a test database, made the way the
// programs make them: the server, port and database come from the settings file. Header
// only: the support library links the platform library alone, and this needs core, so only
// targets that link core include it.

#include "DataSet.h"
#include "DbConnection.h"
#include "DialogsRecorder.h"
#include "IniFile.h"
#include "TestDatabase.h"
#include "Ucstavrel.h"
#include "TestText.h"
#include "Uenvstavrel.h"
#include "Uplugins.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace testdb {

// A new environment and an unconnected database object on `database` of the local cluster;
// the old database object goes first, as it uses the old environment.
inline void makeProgramObjects(const QString &database, std::unique_ptr<TEnvstavrel> &env,
                               std::unique_ptr<TCstavrel> &db, bool scramblePassword = false)
{
    db.reset();
    env = std::make_unique<TEnvstavrel>(scramblePassword);
    IniFile settings(env->SettingsFile());
    settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, host());
    settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, port());
    settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey, database);
    db = std::make_unique<TCstavrel>(QString(), QString(), QString(), env.get());
    // The program gives a login the seconds of its settings (15 by default); a busy test machine
    // may need longer for TLS and the password exchange. The program's own bound has a test of
    // its own.
    db->Connection()->setLoginTimeout(30);
}

// One value of the first row of a select, through the program's own connection.
inline QString scalar(TCstavrel &db, const QString &sql)
{
    DataSet q;
    if (!db.OpenQuery(&q, sql, QStringLiteral("test")))
        return QStringLiteral("<failed>");
    return q.fieldText(0);
}

// The first column of every row of a select, in order.
inline QStringList column(TCstavrel &db, const QString &sql)
{
    QStringList out;
    DataSet q;
    if (!db.OpenQuery(&q, sql, QStringLiteral("test")))
        return {QStringLiteral("<failed>")};
    for (q.first(); !q.eof(); q.next())
        out << q.fieldText(0);
    return out;
}

// A suite database of its own and the program's database object on it, connected as the
// owner; the boxes shown are recorded.
class ProgramDatabaseTest : public DatabaseTest {
protected:
    dialogs::Recorder boxes;
    std::unique_ptr<TEnvstavrel> env;
    std::unique_ptr<TCstavrel> db;

    void SetUp() override
    {
        // As the programs do at start: the tables open their list and editor windows through the loader.
        InstallPluginLoader();
        ASSERT_TRUE(connectAs(adminLogin(), adminPassword()));
    }
    void TearDown() override
    {
        db.reset();
        env.reset();
    }

    // What a suite does to the new environment before the database object connects (say,
    // erase the list layout an earlier test stored).
    virtual void beforeConnect() {}

    // A new environment and database object connected under that login (raw password).
    bool connectAs(const QString &login, const QString &password)
    {
        makeProgramObjects(dbName, env, db);
        beforeConnect();
        const bool ok = db->Connect(login, password, false);
        EXPECT_TRUE(ok) << S(boxes.errors());
        return ok;
    }

    QString scalar(const QString &sql) { return testdb::scalar(*db, sql); }
    int count(const QString &from) { return scalar(QStringLiteral("select count(*) from ") + from).toInt(); }
    QString lastValue(const QString &sequence) { return scalar(QStringLiteral("select last_value from ") + sequence); }
    QStringList column(const QString &sql) { return testdb::column(*db, sql); }
};

} // namespace testdb
