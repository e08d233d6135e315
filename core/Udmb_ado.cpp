#include "Udmb_ado.h"

#include "BusyCursor.h"
#include "DataSet.h"
#include "DbConnection.h"
#include "Dialogs.h"
#include "SqlCommand.h"
#include "Ucenvironment.h"
#include "Ukeywords.h"
#include "Uloginprompt.h"
#include "Umyutilites.h"
#include "Uscramble.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

const QString kNoConnection = QStringLiteral("Отсутствует подключение к базе данных!");
constexpr int kQueryRecordLimit = 10000;
constexpr int kCommandRecordLimit = 1000000;

// The driver's message on one line, as it goes into the settings file and the error list.
QString CleanedMessage(QString message)
{
    message.remove(u'\n');
    message.remove(u'\r');
    return message;
}

QString WithoutBlanks(QString text)
{
    ReplaceAll(text, QStringLiteral(" "), QString());
    return text;
}

// A value that could end its attribute early goes in braces, a "}" inside doubled.
QString AttributeValue(const QString &value)
{
    if (!value.contains(u';') && !value.contains(u'{') && !value.contains(u'}'))
        return value;
    QString v = value;
    v.replace(u'}', QStringLiteral("}}"));
    return u'{' + v + u'}';
}

} // namespace

TdmbADO::TdmbADO(TCEnvironment *environment)
    : m_environment(environment)
{
    const IniFile settings = environment->Settings();
    m_template = BuildConnectionTemplate(settings.readString(
        TDatabaseSettings::kSection, TDatabaseSettings::kSslModeKey, TDatabaseSettings::kDefaultSslMode));
    m_connection = std::make_unique<DbConnection>();
    m_server = settings.readString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey,
                                   TDatabaseSettings::kDefaultServer);
    m_port = settings.readString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey,
                                 TDatabaseSettings::kDefaultPort);
    m_database = settings.readString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey,
                                     TDatabaseSettings::kDefaultDatabase);
    m_command = NewCommand();
    m_query = NewQuery();
}

TdmbADO::~TdmbADO()
{
    TdmbADO::UnloadPlugins();
    delete m_exportDialog;
    m_exportDialog = nullptr;
    delete ResultWindow();
    ResultWindow() = nullptr;
    if (!m_errors.isEmpty())
        WriteErrorFile();
    delete m_command;
    delete m_query;
    m_connection->close();
}

QObject *&TdmbADO::ResultWindow()
{
    static QObject *window = nullptr;
    return window;
}

QString TdmbADO::BuildConnectionTemplate(const QString &sslMode)
{
    return QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"")
        + QStringLiteral("DSN=dbspg;DATABASE=;SERVER=;PORT=;UID=;PWD=;")
        + QStringLiteral("SSLmode=") + sslMode
        + QStringLiteral(";ReadOnly=0;Protocol=7.4-1;FakeOidIndex=0;Show OidColumn=0;")
        + QStringLiteral("RowVersioning=1;ShowSystemTables=0;Fetch=100;Socket=4096;")
        + QStringLiteral("UnknownSizes=0;MaxVarcharSize=100000;MaxLongVarcharSize=100000;Debug=0;CommLog=0;")
        + QStringLiteral("Optimizer=0;Ksqo=1;UseDeclareFetch=0;TextAsLongVarchar=0;UnknownsAsLongVarchar=0;")
        + QStringLiteral("BoolsAsChar=0;Parse=0;CancelAsFreeStmt=1;ExtraSysTablePrefixes=dd_;;LFConversion=1;")
        + QStringLiteral("UpdatableCursors=1;DisallowPremature=0;TrueIsMinus1=0;BI=0;ByteaAsLongVarBinary=1;")
        + QStringLiteral("UseServerSidePrepare=1;LowerCaseIdentifier=0;XaOpt=1\"");
}

QString TdmbADO::ErrorFileName(const QString &login)
{
    QString safe;
    for (const QChar c : login)
        safe += (c.isLetterOrNumber() || c == u'_' || c == u'-') ? c : u'_';
    return QStringLiteral("err_") + safe + QStringLiteral(".txt");
}

void TdmbADO::SetServer(const QString &server)
{
    if (!server.isEmpty())
        m_server = server;
}

void TdmbADO::SetPort(const QString &port) { m_port = port; }
void TdmbADO::SetDatabase(const QString &database) { m_database = database; }

DataSet *TdmbADO::NewQuery() { return new DataSet(); }
SqlCommand *TdmbADO::NewCommand() { return new SqlCommand(m_connection.get()); }

QString TdmbADO::FillConnectionString(const QString &login, const QString &passwordForm) const
{
    QString s = m_template;
    ReplaceAll(s, QStringLiteral("DATABASE=;"), QStringLiteral("DATABASE=") + AttributeValue(m_database) + u';');
    ReplaceAll(s, QStringLiteral("SERVER=;"), QStringLiteral("SERVER=") + AttributeValue(m_server) + u';');
    ReplaceAll(s, QStringLiteral("PORT=;"), QStringLiteral("PORT=") + AttributeValue(m_port) + u';');
    ReplaceAll(s, QStringLiteral("UID=;"), QStringLiteral("UID=") + AttributeValue(login) + u';');
    ReplaceAll(s, QStringLiteral("PWD=;"), QStringLiteral("PWD=") + AttributeValue(passwordForm) + u';');
    return s;
}

bool TdmbADO::Connect(const QString &login, const QString &password, bool askPassword)
{
    m_connection->close();
    TCEnvironment &env = *m_environment;

    if (login.isEmpty() || askPassword) {
        const bool reduced = !login.isEmpty();
        QString typedLogin = login;
        QString typedPassword;
        TLoginPrompt *prompt = ActiveLoginPrompt();
        const bool accepted = prompt && prompt->Ask(reduced, typedLogin, typedPassword);
        if (reduced) {
            env.SetCurrentLogin(login);
            if (!accepted) {
                env.SetCurrentPassword(password);
                return false;
            }
        } else {
            if (!accepted)
                return false;
            env.SetCurrentLogin(typedLogin);
        }
        // Every login through the dialog replaces the password too: an empty field is an
        // empty password, never one left over from before.
        env.SetCurrentPassword(typedPassword);
    } else {
        env.SetCurrentLogin(login);
        env.SetCurrentPassword(password);
    }

    env.SetCurrentLogin(WithoutBlanks(env.CurrentLogin()));
    env.SetCurrentPassword(WithoutBlanks(env.CurrentPassword()));

    const QString passwordForm = env.ScramblesPassword() && !env.CurrentPassword().isEmpty()
        ? ScrambleText(env.CurrentPassword(), QString())
        : env.CurrentPassword();
    bool opened;
    {
        busy::Scope wait;
        opened = m_connection->open(FillConnectionString(env.CurrentLogin(), passwordForm));
    }
    if (!opened) {
        dialogs::error(m_connection->lastError().text);
        return false;
    }
    m_errorFile = env.TmpFolder() + u'/' + ErrorFileName(env.CurrentLogin());
    return true;
}

void TdmbADO::Disconnect() { m_connection->close(); }

bool TdmbADO::IsConnected() const { return m_connection->isOpen(); }

bool TdmbADO::OpenQuery(DataSet *query, const QString &sql, const QString &caption)
{
    if (!m_connection->isOpen()) {
        dialogs::error(kNoConnection);
        return false;
    }
    DbError error;
    {
        busy::Scope wait;
        query->close();
        if (query->open(*m_connection, sql))
            return true;
        error = query->lastError();
        query->close();
    }
    dialogs::error(caption + u'\n' + error.text);
    RecordFailure(sql, error.text, true);
    return AfterFailure(error.connectionLost);
}

bool TdmbADO::ExecCommand(const QString &sql, const QString &caption)
{
    if (!m_connection->isOpen()) {
        dialogs::error(kNoConnection);
        return false;
    }
    DbError error;
    {
        busy::Scope wait;
        if (m_command->execute(sql))
            return true;
        error = m_command->lastError();
    }
    dialogs::error(caption + u'\n' + error.text);
    RecordFailure(sql, error.text, false);
    // A script that opened a transaction must not leave it open (or half applied).
    if (sql.contains(kwBegin))
        m_command->execute(kwRollback);
    return AfterFailure(error.connectionLost);
}

void TdmbADO::RecordFailure(const QString &sql, const QString &message, bool query)
{
    if (sql.size() >= (query ? kQueryRecordLimit : kCommandRecordLimit))
        return;
    const QString cleaned = CleanedMessage(message);
    IniFile settings = m_environment->Settings();
    if (query)
        settings.writeString(kErrorsSection, kLastSqlKey, sql);
    if (!m_errors.contains(sql))
        m_errors << sql << cleaned << message << QStringLiteral("------------------------------");
    if (query) {
        settings.writeString(kErrorsSection, kLastQueryMessageKey, cleaned);
        if (!m_errors.contains(cleaned))
            m_errors << cleaned;
    } else {
        settings.writeString(kErrorsSection, kLastSqlKey, sql);
        settings.writeString(kErrorsSection, kLastCommandMessageKey, cleaned);
    }
}

// The data-access layer decides what a lost connection is (driver codes, and the texts
// "connection dead" and " response from the backend").
bool TdmbADO::AfterFailure(bool connectionLost)
{
    if (!connectionLost)
        return false;
    // The connection comes back for the statements that follow; the one that failed did
    // not run, so its caller hears false.
    Connect(m_environment->CurrentLogin(), m_environment->CurrentPassword(), false);
    return false;
}

void TdmbADO::UnloadPlugins() { m_environment->TCEnvironment::UnloadPlugins(); }

void TdmbADO::WriteErrorFile()
{
    TCEnvironment &env = *m_environment;
    const QString path = m_errorFile.isEmpty()
        ? env.TmpFolder() + u'/' + ErrorFileName(env.CurrentLogin())
        : m_errorFile;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const QString &line : m_errors) {
        f.write(line.toUtf8());
        f.write("\r\n");
    }
    f.close();

    const QString program = env.ProgramFolder() + u'/' + kErrorReportProgram;
    if (!QFileInfo(program).isExecutable())
        return;
    QProcess report;
    report.setProgram(program);
    report.setArguments({env.CurrentLogin(), path});
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert(QString::fromLatin1(kErrorReportPasswordVariable), env.CurrentPassword());
    report.setProcessEnvironment(pe);
    report.startDetached();
}
