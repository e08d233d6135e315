#pragma once
// The personnel main window on a suite database: the login prompt answers from a script, the
// program folder's settings point at the suite's database, and the boxes shown are recorded.
// The programs send the scrambled form of what is typed: each role has that as its password.

#include "DialogsRecorder.h"
#include "IniFile.h"
#include "TestDatabase.h"
#include "Ucenvironment.h"
#include "Ucstavrel.h"
#include "Udmb_ado.h"
#include "Uloginprompt.h"
#include "ScriptedPrompt.h"
#include "Uscramble.h"
#include "Ufrvtbl.h"
#include "Ustavrel.h"

#include <QApplication>

#include <QCoreApplication>

class MainWindow : public testdb::DatabaseTest {
protected:
    static QString login() { return QStringLiteral("mainwindow_%1").arg(QCoreApplication::applicationPid()); }
    static inline const QString typed = QStringLiteral("typed secret");

    static void SetUpTestSuite()
    {
        DatabaseTest::SetUpTestSuite();
        testdb::exec(QStringLiteral("postgres"), QStringLiteral("create role %1 login password '%2'")
                                                     .arg(login(), ScrambleText(QStringLiteral("typedsecret"), QString())));
    }
    static void TearDownTestSuite()
    {
        DatabaseTest::TearDownTestSuite();
        testdb::exec(QStringLiteral("postgres"), QStringLiteral("drop role %1").arg(login()));
    }

    dialogs::Recorder boxes;
    ScriptedPrompt prompt;
    TLoginPrompt *before = nullptr;
    QString settingsPath = QString::fromUtf8(qgetenv("STAVREL_HOME")) + QStringLiteral("/stavrel.wf");

    void SetUp() override
    {
        before = InstallLoginPrompt(&prompt);
        IniFile s(settingsPath);
        s.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, testdb::host());
        s.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, testdb::port());
        s.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey, dbName);
        prompt.login = login();
        prompt.password = typed; // blanks are taken out before it is scrambled
    }
    void TearDown() override { InstallLoginPrompt(before); }

    // The visible windows that show `table` in a list frame.
    static int ListWindowsOf(Tdbtable *table)
    {
        int found = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                for (Tfrvtbl *frame : w->findChildren<Tfrvtbl *>())
                    found += frame->Table() == table ? 1 : 0;
        return found;
    }
};
