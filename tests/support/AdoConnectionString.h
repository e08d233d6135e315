#pragma once
// The ADO connection string as the programs build it: the fixed template with its five
// empty slots filled in as they are, without quoting. The local cluster wants TLS, so
// the SSL mode is "require".

#include "OdbcQuirks.h"

#include <QString>

inline QString adoConnectionString(const QString &database, const QString &server, const QString &port,
                                   const QString &login, const QString &password)
{
    QString s = OdbcQuirks::adoConnectionTemplate(QStringLiteral("require"));
    s.replace(QStringLiteral("DATABASE=;"), QStringLiteral("DATABASE=") + database + u';');
    s.replace(QStringLiteral("SERVER=;"), QStringLiteral("SERVER=") + server + u';');
    s.replace(QStringLiteral("PORT=;"), QStringLiteral("PORT=") + port + u';');
    s.replace(QStringLiteral("UID=;"), QStringLiteral("UID=") + login + u';');
    s.replace(QStringLiteral("PWD=;"), QStringLiteral("PWD=") + password + u';');
    return s;
}
