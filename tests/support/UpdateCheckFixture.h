#pragma once
// The update check at a connection: a file-store test whose program connects as a login of its
// own, typed into a scripted prompt. The programs send the scrambled form of what is typed, so
// the login's password is that.

#include "ScriptedPrompt.h"
#include "StoreFixture.h"
#include "Uscramble.h"

#include <QCoreApplication>

class UpdateCheckTest : public StoreFixture {
protected:
    static QString role() { return QStringLiteral("updcheck_%1").arg(QCoreApplication::applicationPid()); }
    static void SetUpTestSuite()
    {
        StoreFixture::SetUpTestSuite();
        testdb::exec(QStringLiteral("postgres"), QStringLiteral("create role %1 login password '%2'")
                                                     .arg(role(), ScrambleText(QStringLiteral("typedsecret"), QString())));
    }
    static void TearDownTestSuite()
    {
        StoreFixture::TearDownTestSuite();
        testdb::exec(QStringLiteral("postgres"), QStringLiteral("drop role %1").arg(role()));
    }

    ScriptedPrompt prompt;
    TLoginPrompt *before = nullptr;

    void SetUp() override
    {
        StoreFixture::SetUp();
        before = InstallLoginPrompt(&prompt);
        prompt.login = role();
        prompt.password = QStringLiteral("typed secret");
    }
    void TearDown() override
    {
        InstallLoginPrompt(before);
        StoreFixture::TearDown();
    }
};
