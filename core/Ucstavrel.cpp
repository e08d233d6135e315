/*
 * Lays the caller's connection values over those the base read from the settings, and unloads
 * plug-ins through TEnvstavrel.
 */
#include "Ucstavrel.h"

#include "Uenvstavrel.h"

TCstavrel::TCstavrel(const QString &server, const QString &port, const QString &database,
                     TEnvstavrel *environment)
    : TdmbADO(environment), m_env(environment)
{
    if (!server.isEmpty())
        SetServer(server);
    if (!port.isEmpty())
        SetPort(port);
    if (!database.isEmpty())
        SetDatabase(database);
}

TCstavrel::~TCstavrel()
{
    // The base destructor reaches only TCEnvironment's own UnloadPlugins, so this override has to
    // run here.
    UnloadPlugins();
}

void TCstavrel::UnloadPlugins() { m_env->UnloadPlugins(); }
