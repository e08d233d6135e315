#pragma once
// The one database object of a GUI program: the database object on the program's own
// environment, which carries the further plug-in libraries.

#include "Udmb_ado.h"

class TEnvstavrel;

class TCstavrel : public TdmbADO {
public:
    // Empty texts keep the defaults (the settings file's, else the built-in ones).
    TCstavrel(const QString &server, const QString &port, const QString &database, TEnvstavrel *environment);
    ~TCstavrel() override;

    // Every plug-in library of the environment.
    void UnloadPlugins() override;

    TEnvstavrel *Env() const { return m_env; }

private:
    TEnvstavrel *m_env;
};
