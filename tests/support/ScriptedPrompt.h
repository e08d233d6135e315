#pragma once
// A login prompt that answers from a script, counting how often it was asked.

#include "Uloginprompt.h"

#include <QString>

struct ScriptedPrompt final : TLoginPrompt {
    bool accept = true;
    QString login, password;
    int calls = 0;
    bool Ask(bool, QString &l, QString &p) override
    {
        ++calls;
        l = login;
        p = password;
        return accept;
    }
};
