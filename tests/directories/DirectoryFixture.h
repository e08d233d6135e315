#pragma once
// A suite database of its own and the program's database object on it, connected as the
// owner; the boxes shown are recorded.

#include "DataSet.h"
#include "DialogsRecorder.h"
#include "IniFile.h"
#include "ProgramDatabase.h"
#include "QtPrinters.h"
#include "TestDatabase.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"

#include <memory>

inline QString U(const char *utf8) { return QString::fromUtf8(utf8); }

class DirectoryTest : public testdb::DatabaseTest {
protected:
    dialogs::Recorder boxes;
    std::unique_ptr<TEnvstavrel> env;
    std::unique_ptr<TCstavrel> db;

    void SetUp() override
    {
        ASSERT_TRUE(connectAs(testdb::adminLogin(), testdb::adminPassword()));
    }
    void TearDown() override
    {
        db.reset();
        env.reset();
    }

    // A new environment and database object connected under that login (raw password).
    bool connectAs(const QString &login, const QString &password)
    {
        testdb::makeProgramObjects(dbName, env, db);
        const bool ok = db->Connect(login, password, false);
        EXPECT_TRUE(ok) << boxes.errors().join(u'|').toStdString();
        return ok;
    }

    QString scalar(const QString &sql) { return testdb::scalar(*db, sql); }
    int count(const QString &from) { return scalar(QStringLiteral("select count(*) from ") + from).toInt(); }
    QString lastValue(const QString &sequence) { return scalar(QStringLiteral("select last_value from ") + sequence); }
    QStringList column(const QString &sql) { return testdb::column(*db, sql); }
};
