#include "Udmb_ado.h"
#include "Uconnectionslost.h"
#include "Ucreferences.h"

#include "BusyCursor.h"
#include "DataSet.h"
#include "DbConnection.h"
#include "Dialogs.h"
#include "OdbcQuirks.h"
#include "SqlCommand.h"
#include "Ucenvironment.h"
#include "Ucodefiles.h"
#include "Ufolders.h"
#include "Ukeywords.h"
#include "Uloginprompt.h"
#include "Umyutilites.h"
#include "Uscramble.h"
#include "ServerLook.h"
#include "ServerTrust.h"

#include "StavrelSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <utility>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <zlib.h>

namespace {

const QString kNoConnection = QStringLiteral("Отсутствует подключение к базе данных!");
// Below a failed connect: where the program looked, and where that came from, so that a program
// without its own settings file (each program reads its own) is seen to have taken the defaults.
const QString kConnectTarget = QStringLiteral(
    "Программа подключалась к серверу %1, порт %2, база данных %3: так указано в разделе «database» "
    "файла настроек %4 (чего там нет, взято по умолчанию).");
const QString kConnectTargetNoFile = QStringLiteral(
    "Программа подключалась к серверу %1, порт %2, база данных %3: файла настроек %4 нет, поэтому взяты "
    "значения по умолчанию. Впишите адрес сервера в раздел «database» этого файла.");

QString ConnectTarget(const QString &server, const QString &port, const QString &database, const QString &settingsFile)
{
    const QString file = QDir::toNativeSeparators(settingsFile);
    return (QFileInfo::exists(settingsFile) ? kConnectTarget : kConnectTargetNoFile).arg(server, port, database, file);
}

constexpr int kQueryRecordLimit = 10000;
constexpr int kCommandRecordLimit = 1000000;

// The driver's message on one line, as it goes into the settings file and the error list.
QString CleanedMessage(QString message)
{
    message.remove(u'\n');
    message.remove(u'\r');
    return message;
}

// The data source named in the connection string is not registered (unixODBC's IM002).
bool NoDataSource(const DbError &error) { return error.sqlState == DbConnection::kNoDataSourceState; }

// A value that could end its attribute early goes in braces, a "}" inside doubled.
QString AttributeValue(const QString &value)
{
    if (!value.contains(u';') && !value.contains(u'{') && !value.contains(u'}'))
        return value;
    QString v = value;
    v.replace(u'}', QStringLiteral("}}"));
    return u'{' + v + u'}';
}

// The login time-out of the settings: a positive whole number of seconds, or the default.
int LoginTimeout(const IniFile &settings)
{
    bool ok = false;
    const int seconds = settings.readString(TDatabaseSettings::kSection, TDatabaseSettings::kLoginTimeoutKey)
                            .trimmed()
                            .toInt(&ok);
    return ok && seconds > 0 ? seconds : TDatabaseSettings::kDefaultLoginTimeout;
}

// Where a statement's text ends as the server reads it: in its code, inside a "--" comment
// (the rest of the line), or inside a quote, a quoted name, a dollar quote or a "/*" comment,
// which would run on into whatever follows. `terminated`: its code ends with ";".
enum class TTextEnd { Code, LineComment, Open };

bool IsIdentifierStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c.unicode() >= 0x80;
}
bool IsIdentifierPart(QChar c) { return IsIdentifierStart(c) || (c >= u'0' && c <= u'9') || c == u'$'; }

// Where a string goes on after its closing quote (`from`), as the server reads it: blanks and
// "--" comments holding a line end, then a quote, continue the string (in the same kind, an
// escape string's backslashes included); the index after that quote, or -1 when it does not.
qsizetype StringContinues(const QString &sql, qsizetype from)
{
    const qsizetype n = sql.size();
    bool newline = false;
    for (qsizetype i = from; i < n;) {
        const QChar c = sql[i];
        if (c == u'\n' || c == u'\r') {
            newline = true;
            ++i;
        } else if (c == u' ' || c == u'\t' || c == u'\f') {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            // A comment runs to its line's end, which must be there.
            while (i < n && sql[i] != u'\n' && sql[i] != u'\r')
                ++i;
            if (i == n)
                return -1;
        } else {
            return newline && c == u'\'' ? i + 1 : -1;
        }
    }
    return -1;
}

// The index after the quote that closes one opened before `from`; -1 when none does. A
// doubled quote stands for itself; in an escape string (E'…') so does a quote after a backslash.
// A string ('…') continued on another line goes on as the same kind of string.
qsizetype SkipQuoted(const QString &sql, qsizetype from, QChar quote, bool backslashEscapes)
{
    for (qsizetype i = from; i < sql.size(); ++i) {
        if (backslashEscapes && sql[i] == u'\\') {
            ++i;
        } else if (sql[i] == quote) {
            if (i + 1 < sql.size() && sql[i + 1] == quote) {
                ++i;
            } else if (const qsizetype on = quote == u'\'' ? StringContinues(sql, i + 1) : -1; on >= 0) {
                i = on - 1;
            } else {
                return i + 1;
            }
        }
    }
    return -1;
}

// Read as PostgreSQL's lexer reads it (standard_conforming_strings on, as every connection
// sets it). `code`: anything but blanks, comments and ";" (the server answers nothing else).
TTextEnd StatementEnd(const QString &sql, bool *terminated, bool *code)
{
    const qsizetype n = sql.size();
    *terminated = false;
    *code = false;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        if (c == u'-' && next == u'-') {
            qsizetype end = i + 2;
            while (end < n && sql[end] != u'\n' && sql[end] != u'\r')
                ++end;
            if (end == n)
                return TTextEnd::LineComment;
            i = end + 1;
        } else if (c == u'/' && next == u'*') {
            int depth = 1;
            for (i += 2; i < n && depth > 0;) {
                if (sql[i] == u'/' && i + 1 < n && sql[i + 1] == u'*') {
                    ++depth;
                    i += 2;
                } else if (sql[i] == u'*' && i + 1 < n && sql[i + 1] == u'/') {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
            if (depth > 0)
                return TTextEnd::Open;
        } else if (c == u'\'' || c == u'"') {
            *code = true;
            i = SkipQuoted(sql, i + 1, c, false);
            *terminated = false;
            if (i < 0)
                return TTextEnd::Open;
        } else if (c == u'$' && (next == u'$' || IsIdentifierStart(next))) {
            // $tag$ … $tag$; a "$" that opens no tag (a parameter "$1") is code.
            *code = true;
            qsizetype end = i + 1;
            while (end < n && IsIdentifierPart(sql[end]) && sql[end] != u'$')
                ++end;
            if (end < n && sql[end] == u'$') {
                const QString tag = sql.mid(i, end - i + 1);
                const qsizetype close = sql.indexOf(tag, end + 1);
                if (close < 0)
                    return TTextEnd::Open;
                i = close + tag.size();
            } else {
                i = end;
            }
            *terminated = false;
        } else if (IsIdentifierStart(c)) {
            *code = true;
            qsizetype end = i + 1;
            while (end < n && IsIdentifierPart(sql[end]))
                ++end;
            *terminated = false;
            if (end - i == 1 && (c == u'E' || c == u'e') && end < n && sql[end] == u'\'') {
                i = SkipQuoted(sql, end + 1, u'\'', true);
                if (i < 0)
                    return TTextEnd::Open;
            } else {
                i = end;
            }
        } else {
            if (!c.isSpace()) {
                *terminated = c == u';';
                *code = *code || !*terminated;
            }
            ++i;
        }
    }
    return TTextEnd::Code;
}

QString IdleBound(int seconds)
{
    return QStringLiteral(" set local idle_in_transaction_session_timeout = '%1s';").arg(seconds);
}

} // namespace

QString TdmbADO::JoinStatements(const QStringList &statements, qsizetype *open, QList<qsizetype> *silent)
{
    QString sql;
    if (silent)
        silent->clear();
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const QString &statement = statements[i];
        bool terminated = false, code = false;
        const TTextEnd end = StatementEnd(statement, &terminated, &code);
        if (silent && !code && end != TTextEnd::Open)
            silent->append(i);
        switch (end) {
        case TTextEnd::Open:
            if (open)
                *open = i;
            return QString();
        case TTextEnd::LineComment:
            sql += statement + (terminated ? QStringLiteral("\n") : QStringLiteral("\n;"));
            break;
        case TTextEnd::Code:
            sql += terminated ? statement : statement + u';';
            break;
        }
    }
    return sql;
}

TdmbADO::TdmbADO(TCEnvironment *environment)
    : m_environment(environment)
{
    const IniFile settings = environment->Settings();
    const QString sslMode = settings.readString(TDatabaseSettings::kSection, TDatabaseSettings::kSslModeKey,
                                                TDatabaseSettings::kDefaultSslMode);
    // Any other text would go into the driver's attribute list as it stands.
    if (!OdbcQuirks::isSslMode(sslMode))
        m_settingsRefusal = QStringLiteral("Недопустимый режим SSL «%1» в настройках (раздел «%2», ключ «%3»)!\n"
                                           "Допустимые значения: %4.")
                                .arg(sslMode, TDatabaseSettings::kSection, TDatabaseSettings::kSslModeKey,
                                     OdbcQuirks::sslModes().join(QStringLiteral(", ")));
    const QString mode = m_settingsRefusal.isEmpty() ? sslMode : TDatabaseSettings::kDefaultSslMode;
    if (mode == OdbcQuirks::kVerifiedSslMode)
        m_rootCertificate = servertrust::rootPath(
            settings.readString(TDatabaseSettings::kSection, TDatabaseSettings::kRootCertificateKey),
            environment->ProgramFolder());
    m_template = BuildConnectionTemplate(mode, m_rootCertificate);
    m_connection = std::make_unique<DbConnection>();
    // A server that takes the connection and never answers must not freeze the program, and
    // a loaded one must get the time it needs.
    m_connection->setLoginTimeout(LoginTimeout(settings));
    // Read with the session's settings: a database of another schema version is refused.
    m_connection->setSessionProbe(QStringLiteral("public.stavrel_schema_version()"));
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
    // A transaction never ended must not keep every later box waiting.
    EndTransaction();
    for (const auto &cleanup : m_onDestroy)
        cleanup();
    TdmbADO::UnloadPlugins();
    if (!m_errors.isEmpty())
        WriteErrorFile();
    delete m_command;
    delete m_query;
    m_connection->close();
}

QString TdmbADO::BuildConnectionTemplate(const QString &sslMode, const QString &rootCertificate)
{
    return OdbcQuirks::adoConnectionTemplate(sslMode, rootCertificate);
}

// Decided: the login goes into the file's name made safe (every character but letters, digits,
// "_" and "-" becomes "_"), so that a login with "/" or ".." cannot write the file elsewhere.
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

DataSet *TdmbADO::NewQuery()
{
    // On our connection, so that a plug-in may open it directly as well as through OpenQuery.
    auto *query = new DataSet();
    query->setConnection(m_connection.get());
    return query;
}
SqlCommand *TdmbADO::NewCommand() { return new SqlCommand(m_connection.get()); }

QString TdmbADO::FillConnectionString(const QString &login, const QString &passwordForm) const
{
    // The empty slots of the template are filled in one pass over the template: a value that
    // spells a slot ("PWD=;" as a server name or in a login) stays that value, and a later slot
    // (the password) goes only into its own place.
    const std::pair<QString, const QString *> places[] = {{QStringLiteral("DATABASE=;"), &m_database},
                                                          {QStringLiteral("SERVER=;"), &m_server},
                                                          {QStringLiteral("PORT=;"), &m_port},
                                                          {QStringLiteral("UID=;"), &login},
                                                          {QStringLiteral("PWD=;"), &passwordForm}};
    QString s;
    qsizetype at = 0;
    for (;;) {
        qsizetype next = -1;
        const std::pair<QString, const QString *> *slot = nullptr;
        for (const auto &candidate : places) {
            const qsizetype i = m_template.indexOf(candidate.first, at);
            if (i >= 0 && (next < 0 || i < next)) {
                next = i;
                slot = &candidate;
            }
        }
        if (!slot)
            return s + m_template.mid(at);
        s += m_template.mid(at, next - at) + slot->first.chopped(1) + AttributeValue(*slot->second) + u';';
        at = next + slot->first.size();
    }
}

bool TdmbADO::Connect(const QString &login, const QString &password, bool askPassword)
{
    // A transaction does not outlive its connection.
    if (m_transaction != TTransaction::None)
        m_transaction = TTransaction::Lost;
    m_reopen = false;
    m_connection->close();
    if (!m_settingsRefusal.isEmpty()) {
        dialogs::error(m_settingsRefusal);
        return false;
    }
    // No password is asked for that could not be sent to a server proven to be the region's.
    if (!m_rootCertificate.isEmpty()) {
        if (const QString why = servertrust::rootRefusal(m_rootCertificate); !why.isEmpty()) {
            dialogs::error(kRootUnusable.arg(m_rootCertificate, why));
            return false;
        }
    }
    TCEnvironment &env = *m_environment;

    if (login.isEmpty() || askPassword) {
        const bool reduced = !login.isEmpty();
        const QString loginBefore = QString(env.CurrentLogin()).remove(u' ');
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
            // An empty user field keeps the login of the last connect.
            if (!typedLogin.isEmpty())
                env.SetCurrentLogin(typedLogin);
        }
        // An empty password field keeps the password of the last connect while the login stays
        // the same; a login changed in the dialog never takes another login's password along.
        if (!typedPassword.isEmpty() || QString(env.CurrentLogin()).remove(u' ') != loginBefore)
            env.SetCurrentPassword(typedPassword);
    } else {
        env.SetCurrentLogin(login);
        env.SetCurrentPassword(password);
    }

    env.SetCurrentLogin(QString(env.CurrentLogin()).remove(u' '));
    env.SetCurrentPassword(QString(env.CurrentPassword()).remove(u' '));

    const QString passwordForm = env.ScramblesPassword() && !env.CurrentPassword().isEmpty()
        ? ScrambleText(env.CurrentPassword(), QString())
        : env.CurrentPassword();
    bool opened;
    {
        busy::Scope wait;
        opened = m_connection->open(FillConnectionString(env.CurrentLogin(), passwordForm));
    }
    if (!opened) {
        const DbError &error = m_connection->lastError();
        // The driver manager's own words (English) would only repeat the first line.
        const QString failure =
            NoDataSource(error) ? ConnectFailure(error) : WithDetail(ConnectFailure(error), LoginDetail(error));
        dialogs::error(NoDataSource(error) ? failure
                                           : failure + QStringLiteral("\n\n")
                                               + ConnectTarget(m_server, m_port, m_database, env.SettingsFile()));
        return false;
    }
    if (const QString mismatch = SchemaMismatch(); !mismatch.isEmpty()) {
        m_connection->close();
        dialogs::error(mismatch);
        return false;
    }
    m_errorFile = env.TmpFolder() + u'/' + ErrorFileName(env.CurrentLogin());
    return true;
}

void TdmbADO::PrepareConnection() { m_connection->prepare(m_template); }

void TdmbADO::Disconnect()
{
    if (m_transaction != TTransaction::None)
        m_transaction = TTransaction::Lost;
    m_reopen = false;
    m_connection->close();
}

bool TdmbADO::IsConnected() const { return m_connection->isOpen(); }

bool TdmbADO::ReadyForStatement()
{
    // The statement that failed has been shown; the rest of its transaction does not run.
    if (m_transaction == TTransaction::Failed)
        return false;
    if (m_transaction != TTransaction::Lost && m_connection->isOpen())
        return true;
    // After a restart of the server the connection comes back with the next statement, not
    // only with the next connect command; a transaction that lost it has to be ended first.
    if (!m_reopen || m_transaction != TTransaction::None) {
        dialogs::error(kNoConnection);
        return false;
    }
    QString reason;
    if (Reopen(&reason))
        return true;
    dialogs::error(kNoConnection + u'\n' + WithDetail(NotReconnected(), reason));
    return false;
}

QString TdmbADO::ProofFailure(const DbError &error) const
{
    QString why;
    switch (servertrust::refusal(error.sqlState, error.recorded())) {
    case servertrust::Refusal::None:
        return {};
    case servertrust::Refusal::BadRoot:
        return kRootUnusable.arg(m_rootCertificate, QStringLiteral("его не удалось прочитать"));
    case servertrust::Refusal::NotSigned: {
        // OpenSSL says the same of a certificate out of its dates and of one of another root:
        // the program looks at the certificate itself to tell them apart.
        const QString root = m_rootCertificate.isEmpty() ? servertrust::defaultRootPath() : m_rootCertificate;
        const servertrust::CertificateLook look =
            servertrust::LookAtServerCertificate(m_server, m_port, root, m_connection->loginTimeout());
        const QString when = look.when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
        switch (look.verdict) {
        case servertrust::CertificateLook::OtherRoot: why = kNotSignedByRoot.arg(root); break;
        case servertrust::CertificateLook::Expired: why = kCertificateExpired.arg(when); break;
        case servertrust::CertificateLook::NotYetValid: why = kCertificateNotYetValid.arg(when); break;
        default: why = kCertificateRefused.arg(root); break;
        }
        break;
    }
    case servertrust::Refusal::WrongName:
        why = kCertificateForAnotherName.arg(m_server);
        break;
    case servertrust::Refusal::NoTls:
        why = kNoTls;
        break;
    }
    return kServerNotProven.arg(kServerAt.arg(m_server, m_port), why);
}

QString TdmbADO::ConnectFailure(const DbError &error) const
{
    if (NoDataSource(error))
        return kNoDataSource;
    if (const QString proof = ProofFailure(error); !proof.isEmpty())
        return proof;
    if (const QString sessions = SessionsRefused(error); !sessions.isEmpty())
        return sessions;
    return m_connection->loginTimedOut() ? kLoginTimedOut.arg(m_connection->loginTimeout()) : kConnectFailed;
}

QString TdmbADO::NotReconnected() const
{
    if (const QString proof = ProofFailure(m_connection->lastError()); !proof.isEmpty())
        return proof;
    if (const QString sessions = SessionsRefused(m_connection->lastError()); !sessions.isEmpty())
        return sessions;
    return m_connection->loginTimedOut() ? kNotReconnectedInTime.arg(m_connection->loginTimeout())
                                         : kNotReconnected;
}

QString TdmbADO::SessionsRefused(const DbError &error) const
{
    switch (OdbcQuirks::sessionsRefusal(error.recorded())) {
    case OdbcQuirks::SessionsRefusal::SessionsOfLogin:
        return kLoginSessionsFull.arg(m_environment->CurrentLogin());
    case OdbcQuirks::SessionsRefusal::ServerFull:
        return kServerFull;
    case OdbcQuirks::SessionsRefusal::None:
        break;
    }
    return {};
}

bool TdmbADO::Reopen(QString *reason)
{
    bool opened;
    {
        busy::Scope wait;
        opened = m_connection->reopen();
    }
    if (opened) {
        // The database may have been upgraded while the connection was away.
        *reason = SchemaMismatch();
        if (!reason->isEmpty()) {
            m_connection->close();
            opened = false;
        }
    } else {
        *reason = LoginDetail(m_connection->lastError());
    }
    m_reopen = !opened;
    return opened;
}

QString TdmbADO::LoginDetail(const DbError &error)
{
    const QString driverText = error.recorded();
    if (driverText.isEmpty())
        return {};
    if (!m_errors.contains(driverText))
        m_errors << kLoginFailedRecord.arg(m_server, m_port) << driverText << QStringLiteral("------------------------------");
    // A server that did not prove itself is told by the program's own reason: libpq's and
    // OpenSSL's words about it add nothing the user can act on.
    if (servertrust::refusal(error.sqlState, driverText) != servertrust::Refusal::None)
        return {};
    static const QRegularExpression russian(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    // libpq's frame of a server's reason: "connection to server at "…" (…), port N failed: ".
    static const QRegularExpression frame(QStringLiteral("^\\s*connection to server .*? failed:\\s*"));
    QStringList kept;
    for (QString line : error.text.split(u'\n')) {
        line.remove(frame);
        if (line.contains(russian))
            kept << line.trimmed();
    }
    return kept.join(u'\n');
}

const int TdmbADO::kSchemaVersion = STAVREL_SCHEMA_VERSION;

int TdmbADO::DatabaseSchemaVersion() const
{
    const QVariant held = m_connection->sessionProbe();
    return held.isNull() ? 0 : held.toInt();
}

QString TdmbADO::SchemaMismatch() const
{
    const int held = DatabaseSchemaVersion();
    if (held == kSchemaVersion)
        return {};
    if (held == 0)
        return kSchemaUnversioned.arg(kSchemaVersion);
    return (held < kSchemaVersion ? kSchemaOlder : kSchemaNewer).arg(held).arg(kSchemaVersion);
}

QString TdmbADO::WithDetail(const QString &text, const QString &driverMessage)
{
    return driverMessage.isEmpty() ? text : text + QStringLiteral("\n\n") + kDetail.arg(driverMessage);
}

bool TdmbADO::SendPendingBegin()
{
    if (!std::exchange(m_beginPending, false))
        return true;
    return ExecCommand(BeginText(), m_beginCaption);
}

// Each transaction of the program gets the short bound on waiting for the program inside it,
// in the begin's own exchange; a begin that goes with a large request gets that request's.
QString TdmbADO::BeginText(int idleSeconds)
{
    return kwBegin
        + (idleSeconds > OdbcQuirks::kIdleInTransactionSeconds ? IdleBound(idleSeconds)
                                                                : OdbcQuirks::transactionIdleBound());
}

bool TdmbADO::OpenQuery(DataSet *query, const QString &sql, const QString &caption)
{
    if (!ReadyForStatement() || !SendPendingBegin())
        return false;
    DbError error;
    {
        busy::Scope wait;
        query->close();
        if (query->open(*m_connection, sql))
            return true;
        error = query->lastError();
        query->close();
    }
    return Failed(sql, caption, error, true);
}

namespace {

std::atomic<int> connectionsLost{0};

// The server counts the time a request takes to reach it, and the time its answer takes to come
// back, as idle: on a slow line a large one inside a transaction would outlast the transaction's
// bound on its way. Such a request has the bound lengthened (with the begin that goes with it, or
// in an exchange of its own just before it) by a second for each kSlowestLineBytesPerSecond of it
// or of its answer, whichever is larger, up to kIdleInLongRequestSeconds (how long a program that
// hangs meanwhile may hold its locks). The bound stays so until the next such request or the
// transaction's end. An answer is taken to be about as large as its request (it reads back what
// the request wrote) unless the caller says how large it is.
constexpr int kIdleInLongRequestSeconds = 300;

// The bound a request needs: the short one when it and its answer pass in half of that on the
// slowest line.
int IdleBoundFor(const QString &request, qint64 answerBytes)
{
    const int bound = OdbcQuirks::kIdleInTransactionSeconds;
    const int rate = OdbcQuirks::kSlowestLineBytesPerSecond;
    const qint64 quickBytes = qint64(bound) * rate / 2;
    // UTF-8 takes at most three bytes for each UTF-16 unit: most requests are seen to be quick
    // without counting.
    const qint64 bytes = std::max(qint64(request.size()) * 3 <= quickBytes ? 0 : OdbcQuirks::utf8Bytes(request),
                                  answerBytes);
    if (bytes <= quickBytes)
        return bound;
    const qint64 onTheLine = (bytes + rate - 1) / rate;
    return int(std::min<qint64>(bound + onTheLine, kIdleInLongRequestSeconds));
}

} // namespace

int ConnectionsLostSoFar() { return connectionsLost.load(); }

bool TdmbADO::OpenQueries(const QStringList &statements, std::vector<std::unique_ptr<DataSet>> &results,
                          const QString &caption, qint64 answerBytes)
{
    results.clear();
    if (statements.isEmpty())
        return true;
    if (!ReadyForStatement())
        return false;
    DbError error;
    qsizetype open = -1;
    QList<qsizetype> silent;
    const QString joined = JoinStatements(statements, &open, &silent);
    if (joined.isNull()) {
        error.text = kOpenStatement.arg(open + 1);
        return Failed(statements[open], caption, error, true);
    }
    // Nothing the server would answer: nothing to send.
    if (silent.size() == statements.size()) {
        GiveSilentTheirResults(silent, results);
        return true;
    }
    // A large request inside the transaction, or one with a large answer: the server waits for
    // it to arrive, and for the program's next request while the answer is on its way, on a slow
    // line longer than its bound on a program idle in a transaction allows.
    const int bound = m_transaction == TTransaction::Open ? IdleBoundFor(joined, answerBytes)
                                                          : OdbcQuirks::kIdleInTransactionSeconds;
    // The transaction's begin, still to go, goes first in the request, with that bound.
    const bool begin = std::exchange(m_beginPending, false);
    const QString sql = begin ? BeginText(bound) + joined : joined;
    if (!begin && bound > OdbcQuirks::kIdleInTransactionSeconds && !ExecCommand(IdleBound(bound), caption))
        return false;
    {
        busy::Scope wait;
        if (!DataSet::openEach(*m_connection, sql, results, error))
            return Failed(sql, caption, error, true);
    }
    // The begin and its bound answer first.
    if (begin)
        results.erase(results.begin(), results.begin() + std::min<qsizetype>(2, results.size()));
    const size_t answered = size_t(statements.size() - silent.size());
    if (results.size() == answered) {
        GiveSilentTheirResults(silent, results);
        return true;
    }
    // Another number of answers than questions: which answer is whose is not known, and what
    // ran is not what was asked. Inside a transaction nothing of it may be committed; outside
    // one the server has run and committed the request as it read it before answering.
    error.text = (m_transaction == TTransaction::None ? kResultCountCommitted : kResultCount)
                     .arg(results.size())
                     .arg(answered);
    results.clear();
    return Failed(sql, caption, error, true);
}

void TdmbADO::GiveSilentTheirResults(const QList<qsizetype> &silent, std::vector<std::unique_ptr<DataSet>> &results)
{
    for (const qsizetype i : silent)
        results.insert(results.begin() + i, std::make_unique<DataSet>());
}

bool TdmbADO::TryQueries(const QStringList &statements, std::vector<std::unique_ptr<DataSet>> &results, bool *lost)
{
    results.clear();
    if (lost)
        *lost = false;
    if (statements.isEmpty())
        return true;
    if (m_transaction != TTransaction::None || m_beginPending || !m_connection->isOpen())
        return false;
    QList<qsizetype> silent;
    const QString sql = JoinStatements(statements, nullptr, &silent);
    if (sql.isNull())
        return false;
    if (silent.size() == statements.size()) {
        GiveSilentTheirResults(silent, results);
        return true;
    }
    DbError error;
    {
        busy::Scope wait;
        if (DataSet::openEach(*m_connection, sql, results, error)
            && results.size() == size_t(statements.size() - silent.size())) {
            GiveSilentTheirResults(silent, results);
            return true;
        }
    }
    if (lost)
        *lost = error.connectionLost;
    results.clear();
    return false;
}

bool TdmbADO::ExecCommand(const QString &sql, const QString &caption)
{
    if (!ReadyForStatement() || !SendPendingBegin())
        return false;
    DbError error;
    {
        busy::Scope wait;
        if (m_command->execute(sql))
            return true;
        error = m_command->lastError();
    }
    // A script that opened a transaction must not leave it open (or half applied); a
    // transaction of several statements is ended by whoever began it.
    if (sql.contains(kwBegin) && m_transaction == TTransaction::None)
        m_command->execute(kwRollback);
    return Failed(sql, caption, error, false);
}

// The data-access layer decides what a lost connection is, by the driver's codes (its texts come
// in the server's and the program's languages).
bool TdmbADO::Failed(const QString &sql, const QString &caption, const DbError &error, bool query)
{
    if (m_untold && !error.connectionLost && m_transaction == TTransaction::None)
        return false;
    RecordFailure(sql, error.recorded(), query);
    if (!error.connectionLost) {
        const TFailure failure{error.sqlState, error.text, caption};
        // The transaction's locks are still held: told when it has been rolled back.
        if (m_transaction == TTransaction::Open) {
            m_transaction = TTransaction::Failed;
            m_failure = failure;
        } else {
            dialogs::error(FailureText(failure));
        }
        return false;
    }
    ++connectionsLost;
    if (m_transaction != TTransaction::None) {
        // What the transaction wrote is gone with the connection. Opened again now, the
        // statements still to come of it would each be written on their own. Whoever began it
        // knows what was lost and says so.
        m_transaction = TTransaction::Lost;
        m_lostDetail = error.text;
        m_lostError = error;
        m_lostPid = m_connection->backendPid();
        m_connection->close();
        m_reopen = true;
        return false;
    }
    // The connection comes back for the statements that follow; the one that failed did not
    // run, or may have run without its answer arriving, so its caller hears false. A server
    // that is not back yet is asked again by the next statement. One box tells all of it. A
    // server that has just answered no login within its time-out is not asked again now: the
    // user would wait as long once more.
    const QString lost = query ? kLostWhileReading : kLostWhileWriting;
    if (error.serverSilent) {
        m_connection->close();
        m_reopen = true;
        dialogs::error(caption + u'\n'
                       + WithDetail(lost + u' ' + kNotReconnectedInTime.arg(m_connection->loginTimeout()), error.text));
        return false;
    }
    QString reason;
    const bool reopened = Reopen(&reason);
    dialogs::error(caption + u'\n' + WithDetail(lost + u' ' + (reopened ? kReconnected : NotReconnected()),
                                                reopened ? error.text : error.text + u'\n' + reason));
    return false;
}

qint64 TdmbADO::LastRowsAffected() const { return m_command ? m_command->rowsAffected() : -1; }

void TdmbADO::RecordFailure(const QString &sql, const QString &message, bool query)
{
    if (sql.size() >= (query ? kQueryRecordLimit : kCommandRecordLimit))
        return;
    const QString cleaned = CleanedMessage(message);
    IniFile settings = m_environment->Settings();
    const IniFile::Batch batch(settings);
    settings.writeString(kErrorsSection, kLastSqlKey, sql);
    if (!m_errors.contains(sql))
        m_errors << sql << cleaned << message << QStringLiteral("------------------------------");
    if (query) {
        settings.writeString(kErrorsSection, kLastQueryMessageKey, cleaned);
        if (!m_errors.contains(cleaned))
            m_errors << cleaned;
    } else {
        settings.writeString(kErrorsSection, kLastCommandMessageKey, cleaned);
    }
}

bool TdmbADO::BeginTransaction(const QString &caption, bool withNextRequest)
{
    if (m_transaction != TTransaction::None)
        return false;
    m_commitUnknown = false;
    m_lostDetail.clear();
    m_lostError.clear();
    m_lostPid = 0;
    m_loss.reset();
    // A connection lost before is opened again now, while no transaction holds it back.
    if (!ReadyForStatement())
        return false;
    // Open before the begin is sent: a connection lost by the begin itself is not opened
    // again until the caller has ended the transaction.
    m_transaction = TTransaction::Open;
    m_failure = {};
    dialogs::hold();
    if (withNextRequest) {
        m_beginPending = true;
        m_beginCaption = caption;
        return true;
    }
    if (ExecCommand(BeginText(), caption))
        return true;
    if (m_transaction == TTransaction::Failed) {
        EndTransaction();
        dialogs::error(FailureText(TakeFailure()));
    }
    return false;
}

bool TdmbADO::CommitTransaction(const QString &caption)
{
    if (m_transaction != TTransaction::Open)
        return false;
    // Nothing was sent: there is nothing to commit.
    if (m_beginPending) {
        EndTransaction();
        return true;
    }
    const bool committed = ExecCommand(u' ' + kwCommit, caption);
    // The server may have committed before the connection went: only it knows.
    m_commitUnknown = m_transaction == TTransaction::Lost;
    // A commit that failed has ended the transaction on the server as well (its failure is
    // told by RollbackTransaction); a lost one stays Lost until RollbackTransaction.
    if (m_transaction == TTransaction::Open || m_transaction == TTransaction::Failed)
        EndTransaction();
    return committed;
}

void TdmbADO::RollbackTransaction()
{
    // A begin never sent leaves nothing to roll back on the server.
    const bool onConnection = !m_beginPending
        && (m_transaction == TTransaction::Open || m_transaction == TTransaction::Failed);
    if (onConnection && m_connection->isOpen() && !m_command->execute(kwRollback)
        && m_command->lastError().connectionLost) {
        m_connection->close();
        m_reopen = true;
    }
    EndTransaction();
    const TFailure failure = TakeFailure();
    if (!failure.IsEmpty())
        dialogs::error(FailureText(failure));
}

void TdmbADO::EndTransaction()
{
    m_beginPending = false;
    if (m_transaction == TTransaction::None)
        return;
    m_transaction = TTransaction::None;
    dialogs::release();
}

const TdmbADO::TLoss &TdmbADO::TransactionLoss()
{
    static const TLoss none;
    if (m_transaction != TTransaction::None || !m_lostError.connectionLost)
        return none;
    if (!m_loss) {
        TLoss loss;
        // 25P03: idle_in_transaction_session_timeout.
        if (m_lostError.lineTooSlow || m_lostError.sqlState == u"25P03")
            loss.cause = TLoss::LineTooSlow;
        else if (AskWhyEnded(loss))
            loss.cause = TLoss::EndedByGuard;
        m_loss = loss;
    }
    return *m_loss;
}

bool TdmbADO::AskWhyEnded(TLoss &loss)
{
    // Ended by a command (the guard's, an administrator's, a shutdown's): only the server knows
    // whose.
    if (m_lostPid <= 0 || m_lostError.sqlState != u"57P01")
        return false;
    busy::Scope wait;
    if (!m_connection->isOpen() || m_reopen) {
        QString reason;
        if (!Reopen(&reason))
            return false;
    }
    DataSet answer;
    if (!answer.open(*m_connection, QStringLiteral("select reason, held_up from stavrel_why_ended(%1)").arg(m_lostPid))
        || answer.rowCount() == 0)
        return false;
    loss.guardReason = answer.fieldText(QStringLiteral("reason"));
    loss.othersWaited = answer.fieldText(QStringLiteral("held_up")) == u"True";
    return true;
}

bool TdmbADO::IsConcurrencyFailure(const QString &sqlState)
{
    // serialization_failure, deadlock_detected
    return sqlState == u"40001" || sqlState == u"40P01";
}

bool TdmbADO::IsLockWaitFailure(const QString &sqlState)
{
    // lock_not_available: lock_timeout expired
    return sqlState == u"55P03";
}

QString TdmbADO::FailureText(const TFailure &failure)
{
    if (IsConcurrencyFailure(failure.sqlState))
        return failure.caption + u'\n' + WithDetail(kConcurrencyFailure, failure.text);
    if (IsLockWaitFailure(failure.sqlState))
        return failure.caption + u'\n' + WithDetail(kLockWaitFailure.arg(OdbcQuirks::kLockWaitSeconds), failure.text);
    // A row others refer to: which records hold it, in Russian; the server's text, with its
    // SQL words and names of tables, is in the error list.
    if (const QString held = ReferencedRowText(failure.sqlState, failure.text); !held.isEmpty())
        return (failure.caption.isEmpty() ? QString() : failure.caption + u'\n') + kRowReferenced.arg(held);
    return failure.caption + u'\n' + failure.text;
}

bool TdmbADO::LastCommandRefusedReferenced() const
{
    return m_command && !ReferencedRowText(m_command->lastError().sqlState, m_command->lastError().text).isEmpty();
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
    if (!MayStartProgram(program))
        return;
    QProcess report;
    report.setArguments({env.CurrentLogin(), path});
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert(QString::fromLatin1(kErrorReportPasswordVariable), env.CurrentPassword());
    report.setProcessEnvironment(pe);
    StartCheckedProgram(report, program);
}

// ---- SQL values --------------------------------------------------------------------------

namespace {

const QString kNoMemory = QStringLiteral("Ошибка выделения памяти!");

// The 256 escapes, made once.
const std::array<QString, 256> &ByteaEscapes()
{
    static const std::array<QString, 256> table = [] {
        std::array<QString, 256> t;
        for (int b = 0; b < 256; ++b) {
            if (b >= 32 && b <= 126 && b != 39 && b != 92)
                t[size_t(b)] = QChar(b);
            else
                t[size_t(b)] = QStringLiteral("\\%1").arg(b, 3, 8, QLatin1Char('0'));
        }
        return t;
    }();
    return table;
}

} // namespace

QString ByteaEscape(quint8 byte) { return ByteaEscapes()[byte]; }

void TdmbADO::ReplaceApostrophes(QString &text) { text.replace(u'\'', u'"'); }

void TdmbADO::CleanText(QString &text)
{
    ReplaceApostrophes(text);
    NormalizeBlanks(text);
}

void TdmbADO::CleanNumber(QString &text)
{
    ReplaceApostrophes(text);
    NormalizeBlanks(text);
    text.remove(u' ');
    text.replace(u',', u'.');
}

QString TdmbADO::DateToIso(const QString &date)
{
    if (date.isEmpty())
        return QString();
    const QStringList runs = SplitDate(date);
    bool ok = false;
    const int first = runs[0].toInt(&ok);
    if (ok && first <= 31)
        return runs[2] + u'-' + runs[1] + u'-' + runs[0];
    return runs[0] + u'-' + runs[1] + u'-' + runs[2];
}

bool TdmbADO::IsSqlNumber(const QString &text)
{
    qsizetype i = text.startsWith(u'-') ? 1 : 0;
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
            ++i;
        return i > from;
    };
    if (!digits())
        return false;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        if (!digits())
            return false;
    }
    return i == text.size();
}

TSqlValue TdmbADO::SqlText(const QString &text)
{
    QString v = text;
    ReplaceApostrophes(v);
    return TSqlValue(kwQuote + v + kwQuote, QString(), text.isEmpty());
}

namespace {

// The refusal of a text that is no number of the kind named: "числа" / "числом", "целого
// числа" / "целым числом".
struct TNumberKind {
    QString missing;
    QString notA;
};

QString NumberRefusal(const QString &text, const QString &cleaned, const QString &what, const TNumberKind &kind)
{
    // The refused text is shown, never run; a long one is cut for the box.
    QString shown = text.left(60);
    if (shown.size() < text.size())
        shown += QStringLiteral("…");
    if (cleaned.isEmpty())
        return what.isEmpty() ? QStringLiteral("Пустое значение вместо %1!").arg(kind.missing)
                              : QStringLiteral("Пустое значение поля «%1» вместо %2!").arg(what, kind.missing);
    return what.isEmpty() ? QStringLiteral("Значение «%1» не является %2!").arg(shown, kind.notA)
                          : QStringLiteral("Значение «%1» поля «%2» не является %3!").arg(shown, what, kind.notA);
}

} // namespace

TSqlValue TdmbADO::SqlExactText(const QString &text)
{
    QString v = text;
    v.replace(kwQuote, kwTwoQuotes);
    return TSqlValue(kwQuote + v + kwQuote, QString(), text.isEmpty());
}

TSqlValue TdmbADO::SqlNumber(const QString &text, const QString &what)
{
    QString v = text;
    CleanNumber(v);
    if (IsSqlNumber(v))
        return TSqlValue(v, QString(), false);
    return TSqlValue(QString(), NumberRefusal(text, v, what, {QStringLiteral("числа"), QStringLiteral("числом")}), v.isEmpty());
}

TSqlValue TdmbADO::SqlInteger(const QString &text, const QString &what)
{
    QString v = text;
    CleanNumber(v);
    if (IsSqlNumber(v) && !v.contains(u'.'))
        return TSqlValue(v, QString(), false);
    return TSqlValue(QString(), NumberRefusal(text, v, what, {QStringLiteral("целого числа"), QStringLiteral("целым числом")}), v.isEmpty());
}

TSqlValue TdmbADO::SqlDate(const QString &date)
{
    return TSqlValue(kwQuote + DateToIso(date) + kwQuote, QString(), date.isEmpty());
}

TSqlValue TdmbADO::SqlNull() { return TSqlValue(kwNull, QString(), true); }

QString TdmbADO::ByteaText(const QByteArray &bytes)
{
    const std::array<QString, 256> &escapes = ByteaEscapes();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes)
        out += escapes[static_cast<quint8>(c)];
    return out;
}

TSqlValue TdmbADO::SqlBytea(const QByteArray &bytes)
{
    return TSqlValue(kwQuote + ByteaText(bytes) + kwQuote, QString(), bytes.isEmpty());
}

// ---- data-set routines ---------------------------------------------------------------------

void TdmbADO::LocateRecord(DataSet *data, const QString &column, const QString &value)
{
    if (!data || value.isEmpty() || !data->hasField(column))
        return;
    // Whole value, letter case counting: every caller finds a row again by its key.
    data->locate(column, value, DataSet::LocateOptions{false, false});
}

namespace {

// The lists of ColumnToList and DistinctColumnToList, read by row number.
void ColumnValues(DataSet *data, const QString &column, QStringList &list, int blanks, bool distinct)
{
    list.clear();
    QSet<QString> seen; // case-folded, for `distinct`
    for (int i = 0; i < blanks; ++i)
        list.append(QString());
    if (blanks > 0)
        seen.insert(QString());
    const int field = data->fieldIndex(column);
    for (int row = 0; row < data->rowCount(); ++row) {
        const QString v = data->text(row, field);
        if (distinct) {
            const QString folded = v.toCaseFolded();
            if (seen.contains(folded))
                continue;
            seen.insert(folded);
        }
        list.append(v);
    }
}

} // namespace

void TdmbADO::ColumnToList(DataSet *data, const QString &column, QStringList &list, int blanks)
{
    ColumnValues(data, column, list, blanks, false);
}

void TdmbADO::DistinctColumnToList(DataSet *data, const QString &column, QStringList &list, int blanks)
{
    ColumnValues(data, column, list, blanks, true);
}

bool TdmbADO::LoadDistinctValues(const QString &sql, const QString &column, QStringList &list, int blanks)
{
    if (!OpenQuery(m_query, sql, QStringLiteral("Ошибка выполнения запроса!")))
        return false;
    DistinctColumnToList(m_query, column, list, blanks);
    return true;
}

// ---- stored-file transfer ------------------------------------------------------------------

QByteArray TdmbADO::Compress(const QByteArray &bytes)
{
    uLongf size = compressBound(uLong(bytes.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(bytes.constData()),
                  uLong(bytes.size()), Z_BEST_COMPRESSION) != Z_OK)
        return QByteArray();
    out.resize(qsizetype(size));
    return out;
}

bool TdmbADO::Inflate(const QByteArray &stream, QByteArray &out, qint64 limit)
{
    out.clear();
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
    z.avail_in = uInt(stream.size());
    char piece[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(piece);
        z.avail_out = sizeof piece;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_OK || rc == Z_STREAM_END) {
            const qsizetype produced = qsizetype(sizeof piece - z.avail_out);
            if (out.size() + produced > limit) {
                rc = Z_MEM_ERROR;
                break;
            }
            out.append(piece, produced);
        }
        // No progress with input used up: the stream ends early.
        if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0))
            break;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
        out.clear();
        return false;
    }
    return true;
}

QString TdmbADO::FileToByteaLiteral(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        ShowError(QStringLiteral("Не удалось прочитать файл ") + fileName + u'\n' + f.errorString());
        return QString();
    }
    const QByteArray stream = Compress(f.readAll());
    if (stream.isEmpty()) {
        ShowError(kNoMemory);
        return QString();
    }
    return ByteaText(stream);
}

QString TdmbADO::BaseFileName(const QString &fileName)
{
    const qsizetype slash = std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    const QString base = fileName.mid(slash + 1);
    return base == u"." || base == u".." ? QString() : base;
}

QString TdmbADO::SaveBlobToFile(DataSet *data, const QString &blobColumn, const QString &fileName,
                                const QString &target, bool toFolder)
{
    const QString name = BaseFileName(fileName);
    if (name.isEmpty()) {
        ShowError(QStringLiteral("Недопустимое имя файла: «") + fileName + QStringLiteral("»!"));
        return QString();
    }
    QByteArray bytes;
    if (!data || !data->hasField(blobColumn) || !Inflate(data->fieldBytes(blobColumn), bytes)) {
        ShowError(QStringLiteral("Не удалось распаковать файл ") + name + QStringLiteral(" из базы данных!"));
        return QString();
    }
    QString path;
    if (toFolder) {
        path = (target.isEmpty() ? m_environment->TmpFolder() : target) + u'/' + name;
    } else {
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString extension = dot >= 0 ? name.mid(dot) : QString();
        path = target.contains(extension) ? target : target + extension;
    }
    // A new file of our own, renamed over the name: a link planted at the name (or in place
    // of the tmp folder) is replaced, never written through.
    const QString folder = QFileInfo(path).absolutePath();
    QString error;
    const bool ready = folder != m_environment->TmpFolder() || MakeRealFolder(folder);
    const QString written = ready ? WriteNewFile(folder, bytes, &error) : QString();
    if (written.isEmpty() || std::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()) != 0) {
        if (error.isEmpty())
            error = QString::fromLocal8Bit(std::strerror(errno));
        if (!written.isEmpty())
            QFile::remove(written);
        ShowError(QStringLiteral("Не удалось записать файл ") + path + u'\n' + error);
        return QString();
    }
    return path;
}
