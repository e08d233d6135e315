#pragma once
// The ADO connection string as the programs build it: the fixed template with its five
// empty slots filled in as they are, without quoting, the server checked against the root
// certificate the programs use (the local set-up's, beside the executables).

#include "OdbcQuirks.h"
#include "ServerTrust.h"

#include <QString>

inline QString adoConnectionString(const QString &database, const QString &server, const QString &port,
                                   const QString &login, const QString &password,
                                   const QString &root = servertrust::defaultRootPath())
{
    QString s = OdbcQuirks::adoConnectionTemplate(OdbcQuirks::kVerifiedSslMode, root);
    s.replace(QStringLiteral("DATABASE=;"), QStringLiteral("DATABASE=") + database + u';');
    s.replace(QStringLiteral("SERVER=;"), QStringLiteral("SERVER=") + server + u';');
    s.replace(QStringLiteral("PORT=;"), QStringLiteral("PORT=") + port + u';');
    s.replace(QStringLiteral("UID=;"), QStringLiteral("UID=") + login + u';');
    s.replace(QStringLiteral("PWD=;"), QStringLiteral("PWD=") + password + u';');
    return s;
}
