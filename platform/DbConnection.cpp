#include "DbConnection.h"

#include "OdbcQuirks.h"
#include "PeerWatch.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <dlfcn.h>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

namespace {

QAtomicInt connectionCounter;

QString profileString(const QString &section, const char *key, const char *file)
{
    char value[1024] = {};
    const int n = SQLGetPrivateProfileString(section.toUtf8().constData(), key, "", value, int(sizeof value), file);
    return n > 0 ? QString::fromUtf8(value).trimmed() : QString();
}

// The value of the connection string's attribute of that name; empty when it has none.
QString attribute(const QString &connectionString, QStringView name)
{
    QString value;
    for (const OdbcQuirks::Attribute &a : OdbcQuirks::parseConnectionString(connectionString, nullptr))
        if (a.name.compare(name, Qt::CaseInsensitive) == 0)
            value = a.value;
    return value;
}

// The library of the connection string's data source (or driver) as the driver manager finds
// it: the data source names a driver of odbcinst.ini or a library itself.
QString driverLibrary(const QString &connectionString)
{
    const QString dsn = attribute(connectionString, u"DSN");
    QString driver = attribute(connectionString, u"DRIVER");
    if (!dsn.isEmpty())
        driver = profileString(dsn, "Driver", "ODBC.INI");
    if (driver.isEmpty() || driver.contains(u'/'))
        return driver;
    const QString library = profileString(driver, "Driver64", "ODBCINST.INI");
    return library.isEmpty() ? profileString(driver, "Driver", "ODBCINST.INI") : library;
}

// Whether the connection string's data source is one the driver manager knows (a string without
// one names its driver itself). QODBC's failed login carries no SQLSTATE, and the driver
// manager's IM002 only its English text.
bool dataSourceRegistered(const QString &connectionString)
{
    const QString dsn = attribute(connectionString, u"DSN");
    return dsn.isEmpty() || !profileString(dsn, "Driver", "ODBC.INI").isEmpty();
}

// A library named without a folder is looked for where the loader looks, then in the driver
// manager's folder of drivers ("odbc" beside its own library).
void *loadLibrary(const QString &library)
{
    const int flags = RTLD_NOW | RTLD_LOCAL; // bound now: nothing of it is left for the connection
    if (void *handle = dlopen(QFile::encodeName(library).constData(), flags))
        return handle;
    Dl_info self{};
    if (library.contains(u'/') || !dladdr(reinterpret_cast<void *>(&SQLAllocHandle), &self) || !self.dli_fname)
        return nullptr;
    const QString folder = QFileInfo(QFile::decodeName(self.dli_fname)).absolutePath();
    return dlopen(QFile::encodeName(folder + QStringLiteral("/odbc/") + library).constData(), flags);
}

// The server's port as the driver takes it: the connection's own, the data source's, or
// PostgreSQL's.
quint16 serverPort(const QString &connectionString)
{
    QString port = attribute(connectionString, u"PORT");
    const QString dsn = attribute(connectionString, u"DSN");
    if (port.isEmpty() && !dsn.isEmpty())
        port = profileString(dsn, "Port", "ODBC.INI");
    bool ok = false;
    const quint16 number = port.toUShort(&ok);
    return ok ? number : 5432;
}

} // namespace

DbConnection::DbConnection()
    : m_name(QStringLiteral("stavrel_db_%1").arg(connectionCounter.fetchAndAddRelaxed(1) + 1))
{
}

DbConnection::~DbConnection()
{
    close();
    if (m_db.isValid()) {
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
}

bool DbConnection::open(const QString &connectionString)
{
    close();
    m_error.clear();
    m_loginTimedOut = false;
    m_connectionString = connectionString;

    QString problem;
    const QString attributes = OdbcQuirks::odbcAttributeList(connectionString, &problem);
    if (attributes.isEmpty()) {
        fail(problem);
        return false;
    }
    if (!m_db.isValid()) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
        if (!m_db.isValid()) {
            fail(QStringLiteral("Драйвер QODBC не найден."));
            return false;
        }
    }
    m_db.setDatabaseName(attributes);
    m_db.setConnectOptions(OdbcQuirks::connectOptions(m_loginTimeout));
    if (!m_watch)
        m_watch = std::make_unique<PeerWatch>();
    PeerWatch::Login watchedLogin(*m_watch, serverPort(attributes), loginTimeout());
    QElapsedTimer login;
    login.start();
    if (!m_db.open()) {
        const qint64 waited = login.elapsed();
        const QSqlError e = m_db.lastError();
        failFromDriver(e.databaseText().isEmpty() ? kNotConnected : e.databaseText(),
                       e.nativeErrorCode().section(u';', 0, 0).toInt());
        if (!dataSourceRegistered(attributes))
            m_error.sqlState = kNoDataSourceState;
        // A quarter of a second short of the time-out still counts: the driver's clock starts
        // a little after ours.
        m_loginTimedOut = OdbcQuirks::isLoginTimeout(m_error.nativeCode, m_error.driverText)
            || (loginTimeout() > 0 && waited >= loginTimeout() * 1000LL - 250);
        return false;
    }
    if (!setUpSession()) {
        const DbError e = m_error;
        // Cut by the watch: the server took the login and answered nothing after it in time.
        m_loginTimedOut = !m_watch->cutReason(nullptr).isEmpty();
        close();
        m_error = e;
        return false;
    }
    watchedLogin.watch(m_backendPid, attributes);
    return true;
}

void DbConnection::prepare(const QString &connectionString)
{
    if (!m_db.isValid())
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
    static QString loaded;
    const QString library = driverLibrary(connectionString);
    if (library.isEmpty() || library == loaded)
        return;
    // Never closed: the driver manager loads and unloads the driver with every connection.
    if (loadLibrary(library))
        loaded = library;
}

bool DbConnection::setUpSession()
{
    m_probeValue = QVariant();
    QSqlQuery setup(m_db);
    setup.setForwardOnly(true);
    const QString statement = OdbcQuirks::sessionSetupStatement();
    const auto run = [&setup](const QString &sql) { return setup.exec(sql) && setup.next(); };
    bool done = false;
    if (!m_probe.isEmpty()) {
        done = run(statement + QStringLiteral(", ") + m_probe);
        if (done)
            m_probeValue = setup.value(setup.record().count() - 1);
    }
    if (!done && !run(statement)) {
        const QSqlError e = setup.lastError();
        failFromDriver(e.databaseText(), e.nativeErrorCode().section(u';', 0, 0).toInt());
        m_error.text = QStringLiteral("Не удалось установить параметры сеанса: ") + m_error.text;
        return false;
    }
    const QString conforming = setup.value(0).toString();
    const QString dateStyle = setup.value(1).toString();
    m_backendPid = setup.value(OdbcQuirks::kSessionBackendPidColumn).toLongLong();
    if (!OdbcQuirks::sessionSettingsHold(conforming, dateStyle)) {
        fail(QStringLiteral("Сервер не принял параметры сеанса (standard_conforming_strings=%1, DateStyle=%2).")
                 .arg(conforming, dateStyle));
        return false;
    }
    return true;
}

bool DbConnection::reopen()
{
    if (m_connectionString.isEmpty()) {
        fail(QStringLiteral("Подключение ещё не открывалось."));
        return false;
    }
    const QString s = m_connectionString;
    return open(s);
}

void DbConnection::close()
{
    if (m_db.isValid() && m_db.isOpen())
        m_db.close();
    if (m_watch)
        m_watch->forget();
    m_lost = false;
}

DbConnection::ServerWait::ServerWait(DbConnection &connection, bool armed, qint64 requestBytes)
    : m_watch(armed ? connection.m_watch.get() : nullptr)
{
    if (m_watch)
        m_watch->beginWait(requestBytes);
}

DbConnection::ServerWait::~ServerWait()
{
    if (m_watch)
        m_watch->endWait();
}

bool DbConnection::isWatched() const { return m_watch && m_watch->isWatching(); }

bool DbConnection::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

void *DbConnection::nativeHandle() const
{
    if (!isOpen() || !m_db.driver())
        return nullptr;
    return m_db.driver()->handle().value<void *>();
}

void DbConnection::noteStatementError(DbError &error)
{
    bool lost = OdbcQuirks::isConnectionLost(error.sqlState, error.nativeCode);
    if (!lost) {
        if (SQLHDBC dbc = nativeHandle()) {
            SQLUINTEGER dead = SQL_CD_FALSE;
            if (SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
                lost = dead == SQL_CD_TRUE;
        }
    }
    // The watch cut it: the driver saw the end of a connection the server never closed. Or it
    // was lost before, by a failure that may not have been told: this one says why.
    bool silent = false;
    bool tooSlow = false;
    const QString cut = m_watch ? m_watch->cutReason(&silent, &tooSlow) : QString();
    if (!cut.isEmpty()) {
        error.text = cut + u'\n' + error.text;
        if (!error.driverText.isEmpty())
            error.driverText = cut + u'\n' + error.driverText;
        error.serverSilent = silent;
        error.lineTooSlow = tooSlow;
        lost = true;
    } else if (lost && m_watch) {
        m_watch->keepLoss(error.text);
    }
    error.connectionLost = lost;
    if (lost)
        m_lost = true;
    m_error = error;
}

void DbConnection::fail(const QString &text, int nativeCode)
{
    m_error = DbError();
    m_error.text = text;
    m_error.nativeCode = nativeCode;
}

void DbConnection::failFromDriver(const QString &driverText, int nativeCode)
{
    fail(OdbcQuirks::shownMessage(driverText), nativeCode);
    m_error.driverText = driverText;
}
