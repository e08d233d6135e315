#pragma once
// A login prompt that answers from a script and counts how often it was asked.

#include "Uloginprompt.h"

#include <QString>

#include <functional>

struct ScriptedPrompt final : TLoginPrompt {
    bool accept = true;
    QString login, password;
    int calls = 0;
    // Run while the prompt is asked, as a dialog waiting for the user runs the event loop.
    std::function<void()> whileAsked;
    bool Ask(bool, QString &l, QString &p) override
    {
        ++calls;
        if (whileAsked)
            whileAsked();
        l = login;
        p = password;
        return accept;
    }
};
