#pragma once
// The gifted-pupils main window on a suite database, offscreen: logins whose password is the
// scrambled form of what the login prompt types, the program folder's settings pointing at
// the suite database, and the login prompt answering as one of them.

#include "DialogsRecorder.h"
#include "IniFile.h"
#include "TestDatabase.h"
#include "TestLogins.h"
#include "Ucenvironment.h"
#include "ScriptedPrompt.h"
#include "Uscramble.h"

#include <QFile>
#include <QList>
#include <QString>
#include <utility>

namespace pelmiratest {

// The programs send the scrambled form of what is typed: each login has that as its password.
inline const QString kTyped = QStringLiteral("typedsecret");

class PelmiraTest : public testdb::DatabaseTest {
protected:
    static inline testdb::TestLogins *logins = nullptr;

    // The suite database with `rows`, and one login per entry working with its districts.
    static void SetUpSuite(const char *rows, const QString &tag, const QList<std::pair<QString, QList<int>>> &rights)
    {
        DatabaseTest::SetUpTestSuite();
        testdb::exec(dbName, QString::fromUtf8(rows));
        logins = new testdb::TestLogins(tag);
        for (const auto &[name, regions] : rights) {
            const QString login = logins->make(name);
            testdb::exec(QStringLiteral("postgres"),
                         QStringLiteral("alter role %1 password '%2'").arg(login, ScrambleText(kTyped, QString())));
            for (int region : regions)
                testdb::exec(dbName, QStringLiteral("insert into loginrights (login, regionid) values ('%1', %2)")
                                         .arg(login)
                                         .arg(region));
        }
    }
    static void TearDownTestSuite()
    {
        delete logins;
        logins = nullptr;
        DatabaseTest::TearDownTestSuite();
    }

    dialogs::Recorder boxes;
    ScriptedPrompt prompt;
    TLoginPrompt *before = nullptr;
    QString home = QString::fromUtf8(qgetenv("STAVREL_HOME"));
    QString settingsPath = home + QStringLiteral("/pelmira.wf");

    void SetUp() override
    {
        before = InstallLoginPrompt(&prompt);
        QFile::remove(settingsPath);
        for (const QString &file : {settingsPath, home + QStringLiteral("/stavrel.wf")}) {
            IniFile s(file);
            s.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, testdb::host());
            s.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, testdb::port());
            s.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey, dbName);
        }
        as("a");
    }
    void TearDown() override { InstallLoginPrompt(before); }

    void as(const char *name)
    {
        prompt.login = logins->login(QString::fromUtf8(name));
        prompt.password = kTyped;
    }
};

} // namespace pelmiratest
