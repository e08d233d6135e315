#pragma once
// A connection to the database through the ODBC data source, opened by Qt's QODBC driver
// with the quirks of OdbcQuirks. Every connection gets its session set up
// (standard_conforming_strings, DateStyle) and is refused when it cannot have it.

#include "DbTypes.h"
#include "OdbcQuirks.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <memory>

class PeerWatch;

class DbConnection {
public:
    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    // Opens with an ADO connection string or an ODBC attribute list, closing first what
    // was open. On failure the connection stays closed and lastError() tells why.
    bool open(const QString &connectionString);
    // Closes and opens again with the string of the last open(): the way back from a
    // lost connection.
    bool reopen();
    void close();
    // Loads what the first open() loads (Qt's ODBC plug-in and the data source's driver with
    // the libraries it needs) without connecting, so that a connection asked for later starts
    // at once. The driver stays loaded. Whatever cannot be found here is left to open(), which
    // reports it.
    void prepare(const QString &connectionString);

    // Seconds a login may take before it fails; 0 leaves the driver's own. The time covers
    // TCP, TLS, the password exchange and the start of the server's process.
    void setLoginTimeout(int seconds) { m_loginTimeout = seconds; }
    // The seconds the driver gives a login (what it makes of setLoginTimeout); 0: its own.
    int loginTimeout() const { return OdbcQuirks::effectiveLoginTimeout(m_loginTimeout); }
    // The last open() failed because the server did not answer within loginTimeout(): the
    // driver said so, or the login failed only when its time was up (libpq's words may be
    // translated).
    bool loginTimedOut() const { return m_loginTimedOut; }

    // Open since the last open(), lost or not: a lost connection is found by the next
    // statement, as the driver itself finds it; isLost() then says so.
    bool isOpen() const;
    bool isLost() const { return m_lost; }

    // The failure of the last open() or of the last statement that failed on it. An open() of a
    // data source the driver manager does not know gives kNoDataSourceState as its SQLSTATE.
    const DbError &lastError() const { return m_error; }
    static inline const QString kNoDataSourceState = QStringLiteral("IM002");
    // A login refused without a word from the driver.
    static inline const QString kNotConnected = QStringLiteral("Не удалось подключиться к серверу базы данных.");

    // A name of its own in QSqlDatabase's registry, for code that wants a QSqlQuery.
    QString connectionName() const { return m_name; }
    QSqlDatabase database() const { return m_db; }

    // An expression the set-up select of every session answers besides the settings (a column
    // more, no exchange more): what the caller must know of each database before working with it.
    // After an open, sessionProbe() holds its value, or a null value when the database could not
    // answer it (a function it does not have): the set-up then runs once more without it.
    void setSessionProbe(const QString &expression) { m_probe = expression; }
    const QVariant &sessionProbe() const { return m_probeValue; }

    // The server's process of the session opened last (kept after it was lost); 0 before.
    qint64 backendPid() const { return m_backendPid; }

    // The driver's connection handle (SQLHDBC); null when closed.
    void *nativeHandle() const;

    // Called by statements that failed: marks the error and the connection when the
    // connection turns out to be gone, and keeps the error as lastError().
    void noteStatementError(DbError &error);

    // A call into the driver that waits on the server (a statement, a fetch through a cursor,
    // a cursor's close): should the server go silent, the wait is cut (PeerWatch) and the call
    // fails as on a lost connection, with the reason in its error.
    class ServerWait {
    public:
        // Not `armed`: the call is known to wait on nothing (the driver holds the rows already),
        // and pays nothing for the watch. `requestBytes`: what the call sends, which on a slow
        // line may still be arriving at the server long after the program wrote it.
        explicit ServerWait(DbConnection &connection, bool armed = true, qint64 requestBytes = 0);
        ~ServerWait();
        ServerWait(const ServerWait &) = delete;
        ServerWait &operator=(const ServerWait &) = delete;

    private:
        PeerWatch *m_watch = nullptr;
    };
    // Whether the waits of the open connection are watched (its socket was found).
    bool isWatched() const;

private:
    bool setUpSession();
    void fail(const QString &text, int nativeCode = 0);
    void failFromDriver(const QString &driverText, int nativeCode);

    QString m_name;
    QString m_connectionString;
    QSqlDatabase m_db;
    DbError m_error;
    bool m_lost = false;
    bool m_loginTimedOut = false;
    int m_loginTimeout = 0;
    QString m_probe;
    QVariant m_probeValue;
    qint64 m_backendPid = 0;
    std::unique_ptr<PeerWatch> m_watch; // made by the first open
};
