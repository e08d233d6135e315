#pragma once
// The ADO connection string as the programs build it: the fixed template with its five
// empty slots filled in as they are, without quoting. The local cluster wants TLS, so
// the SSL mode is "require".

#include <QString>

inline QString adoConnectionString(const QString &database, const QString &server, const QString &port,
                                   const QString &login, const QString &password)
{
    QString s = QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"")
        + QStringLiteral("DSN=dbspg;DATABASE=;SERVER=;PORT=;UID=;PWD=;")
        + QStringLiteral("SSLmode=require;ReadOnly=0;Protocol=7.4-1;FakeOidIndex=0;Show OidColumn=0;")
        + QStringLiteral("RowVersioning=1;ShowSystemTables=0;Fetch=100;Socket=4096;")
        + QStringLiteral("UnknownSizes=0;MaxVarcharSize=100000;MaxLongVarcharSize=100000;Debug=0;CommLog=0;")
        + QStringLiteral("Optimizer=0;Ksqo=1;UseDeclareFetch=0;TextAsLongVarchar=0;UnknownsAsLongVarchar=0;")
        + QStringLiteral("BoolsAsChar=0;Parse=0;CancelAsFreeStmt=1;ExtraSysTablePrefixes=dd_;;LFConversion=1;")
        + QStringLiteral("UpdatableCursors=1;DisallowPremature=0;TrueIsMinus1=0;BI=0;ByteaAsLongVarBinary=1;")
        + QStringLiteral("UseServerSidePrepare=1;LowerCaseIdentifier=0;XaOpt=1\"");
    s.replace(QStringLiteral("DATABASE=;"), QStringLiteral("DATABASE=") + database + u';');
    s.replace(QStringLiteral("SERVER=;"), QStringLiteral("SERVER=") + server + u';');
    s.replace(QStringLiteral("PORT=;"), QStringLiteral("PORT=") + port + u';');
    s.replace(QStringLiteral("UID=;"), QStringLiteral("UID=") + login + u';');
    s.replace(QStringLiteral("PWD=;"), QStringLiteral("PWD=") + password + u';');
    return s;
}
