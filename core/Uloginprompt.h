#pragma once
// How the database object asks for a login without knowing about windows: the program
// installs the login dialog, tests install a scripted answer. Without one, nothing is asked
// and the answer is "not accepted".

#include <QString>

class TLoginPrompt {
public:
    virtual ~TLoginPrompt() = default;
    // Reduced: only the password is asked for and `login` is not read. True when accepted;
    // the texts then hold what was typed.
    virtual bool Ask(bool reduced, QString &login, QString &password) = 0;
};

// Makes `prompt` the active one (not owned); returns the one active before.
TLoginPrompt *InstallLoginPrompt(TLoginPrompt *prompt);
TLoginPrompt *ActiveLoginPrompt();
