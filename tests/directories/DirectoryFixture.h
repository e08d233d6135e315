#pragma once
// A suite database of its own and the program's database object on it, connected as the
// owner; the boxes shown are recorded.

#include "DataSet.h"
#include "DialogsRecorder.h"
#include "IniFile.h"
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
        db.reset();
        env = std::make_unique<TEnvstavrel>(false);
        IniFile settings(env->SettingsFile());
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, testdb::host());
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, testdb::port());
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey, dbName);
        db = std::make_unique<TCstavrel>(QString(), QString(), QString(), env.get());
        const bool ok = db->Connect(login, password, false);
        EXPECT_TRUE(ok) << boxes.errors().join(u'|').toStdString();
        return ok;
    }

    // One value of the first row of a select, through the program's own connection.
    QString scalar(const QString &sql)
    {
        DataSet q;
        if (!db->OpenQuery(&q, sql, QStringLiteral("test")))
            return QStringLiteral("<failed>");
        return q.fieldText(0);
    }
    int count(const QString &from) { return scalar(QStringLiteral("select count(*) from ") + from).toInt(); }
    QString lastValue(const QString &sequence) { return scalar(QStringLiteral("select last_value from ") + sequence); }
    // A column of every row of a select, in order.
    QStringList column(const QString &sql)
    {
        QStringList out;
        DataSet q;
        if (!db->OpenQuery(&q, sql, QStringLiteral("test")))
            return {QStringLiteral("<failed>")};
        for (q.first(); !q.eof(); q.next())
            out << q.fieldText(0);
        return out;
    }
};
