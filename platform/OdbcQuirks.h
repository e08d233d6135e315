#pragma once
// Everything that is particular to the ODBC stack under the data-access layer (unixODBC,
// the PostgreSQL Unicode driver, Qt's QODBC) lives here, so that the rest of the layer
// and the code above it need not know it.

#include "DbTypes.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

class OdbcQuirks {
public:
    struct Attribute {
        QString name;
        QString value;
        bool operator==(const Attribute &) const = default;
    };

    // ---- connecting -------------------------------------------------------------------

    // QSqlDatabase::setConnectOptions: without SQL_OV_ODBC3 QODBC runs the driver in
    // ODBC 2 mode. A login time-out of 0 leaves the driver's own.
    static QString connectOptions(int loginTimeoutSeconds = 0);
    // The driver hands the login time-out to libpq as connect_timeout, which counts anything
    // under 2 seconds as 2.
    static constexpr int kMinLoginTimeoutSeconds = 2;
    static int effectiveLoginTimeout(int seconds)
    {
        return seconds > 0 && seconds < kMinLoginTimeoutSeconds ? kMinLoginTimeoutSeconds : seconds;
    }
    // Whether a failed login is libpq's own time-out. The driver gives it the code of a server
    // not reached (kServerNotReached, SQLSTATE 08001) like any other refusal, a wrong password
    // included, and libpq has no code of its own for it: only its text, "timeout expired" in
    // English or, under a Russian locale, its Russian catalogue's "тайм-аут", tells it.
    static bool isLoginTimeout(int nativeCode, const QString &message);
    // psqlODBC's code of a login that libpq could not make (CONNECTION_SERVER_NOT_REACHED).
    static constexpr int kServerNotReached = 101;
    // A login the server refused for the number of sessions: the login's own limit (SessionsOfLogin:
    // all its sessions open, or none allowed it for a while), or the server's (ServerFull). Both are
    // SQLSTATE 53300, which a failed login does not carry through the driver: only the server's
    // text tells them, in English or in its Russian catalogue.
    enum class SessionsRefusal { None, SessionsOfLogin, ServerFull };
    static SessionsRefusal sessionsRefusal(const QString &message);

    // The system's ADO connection string with its five slots empty (DATABASE, SERVER, PORT,
    // UID, PWD) and the given SSL mode: the driver options every connection carries. A root
    // certificate's path (servertrust::rootRefusal has passed it) follows the mode as libpq's
    // sslrootcert in pqopt, encoded for the driver's decoding (servertrust::driverOption): the
    // driver has no keyword of its own for it, and refuses a pqopt key that repeats one of its
    // own options, so the mode stays outside.
    static QString adoConnectionTemplate(const QString &sslMode, const QString &rootCertificate = QString());

    // The SSL modes the settings may name (libpq's sslmode; anything else would be spliced into
    // the attribute list as it stands): verify-full, which checks the server's certificate
    // against the root and its name before the password goes, and require, which encrypts
    // but checks nothing. The modes that may send the password in clear are not among them.
    static const QStringList &sslModes();
    static inline const QString kVerifiedSslMode = QStringLiteral("verify-full");
    static bool isSslMode(const QString &mode) { return sslModes().contains(mode); }

    // Reads an ADO connection string (its Extended Properties) or a plain ODBC attribute
    // list into attributes. Values in braces are unquoted ("}}" is one brace). A raw
    // password may hold ';' (the template inserts it unquoted): it runs on to the next
    // piece that starts a known attribute. Empty pieces (as in "dd_;;") are dropped.
    // On failure returns an empty list and sets *error (never quoting a value).
    static QList<Attribute> parseConnectionString(const QString &connectionString, QString *error);

    // The attribute list for QSqlDatabase::setDatabaseName. The password always goes in
    // braces: it is the only value the driver unquotes, and unquoted it would be
    // URL-decoded ('+' becomes a blank). Every other value goes as it is, because the driver
    // passes braces on to the server (a braced SSLmode silently means no TLS); such a value
    // holding ';' or starting with '{' cannot reach the driver and is refused.
    static QString buildAttributeList(const QList<Attribute> &attributes, QString *error);

    // parseConnectionString, the driver overrides below, buildAttributeList.
    static QString odbcAttributeList(const QString &connectionString, QString *error);

    // Attributes that we set whatever the string says; libpq's options in pqopt join those the
    // string has (after them: libpq takes the last of a repeated one). LFConversion=1 made the driver turn
    // every "\n" of a text into "\r\n" on the way out, for Windows edit controls; here
    // texts must come back as they were stored. TCP keepalives (the driver's KeepaliveTime
    // and KeepaliveInterval, libpq's keepalives_count through pqopt) find a peer that went
    // silent during a statement: otherwise the wait lasts until the system's keepalive, two
    // hours. They are not sent while what the program sent waits for its acknowledgement (a
    // link cut in the middle of a request): libpq's tcp_user_timeout bounds that wait, which
    // the system's retransmissions would draw out to a quarter of an hour. A live server's
    // system answers both, so a long statement is never cut. A server whose system answers
    // while the server does not is PeerWatch's.
    // libpq's application_name (in pqopt) names the program and its version, so that an
    // administrator tells in pg_stat_activity which program a session belongs to.
    static QList<Attribute> driverOverrides();
    // "<program> <version>", e.g. "stavrel 5.2.12".
    static QString applicationName();
    static constexpr int kKeepaliveIdleSeconds = 10;
    static constexpr int kKeepaliveIntervalSeconds = 2;
    static constexpr int kKeepaliveProbes = 3;
    // How long a silent peer may keep a statement waiting, at most.
    static constexpr int kSilentPeerSeconds =
        kKeepaliveIdleSeconds + kKeepaliveIntervalSeconds * kKeepaliveProbes;

    // ---- the session ------------------------------------------------------------------

    // Run on every new connection, before anything else: a select that sets the session's
    // settings and answers standard_conforming_strings and DateStyle as they then stand
    // (sessionSettingsHold tells whether they took), cursor_tuple_fraction, lock_timeout,
    // idle_in_transaction_session_timeout (kIdleInReadSeconds), default_transaction_isolation
    // (read committed) and jit (off), and last the session's server process
    // (kSessionBackendPidColumn).
    static QString sessionSetupStatement();
    static constexpr int kSessionBackendPidColumn = 7;
    // No statement waits longer than this for a row another session holds locked (a user's save
    // in progress, or a client cut off in the middle of one until the server ends it): the
    // statement fails instead, and the user is told.
    static constexpr int kLockWaitSeconds = 15;
    // The programs never pause inside a transaction of their own: one of their sessions idle in
    // one this long belongs to a program that hangs or lost its link, and the server ends it with
    // its locks. Shorter than kLockWaitSeconds, so that whoever waits for those locks gets them
    // instead of being told to try again. Set for each such transaction as it begins
    // (transactionIdleBound, in the begin's own exchange).
    static constexpr int kIdleInTransactionSeconds = 10;
    // The session's own bound, for the transaction the driver holds while it reads a large result
    // through its cursor: between two fetches the server waits while the chunk it has sent is
    // still on its way, seconds to minutes on a slow school line (a chunk is megabytes; what the
    // line's buffers hold of it arrives after the server has finished sending). Only the read's
    // shared table locks are held meanwhile.
    static constexpr int kIdleInReadSeconds = 300;
    // The slowest line the programs are made for, bytes a second each way (a school's uplink):
    // whatever waits on a request or an answer on its way (the server's bound on a transaction
    // idling, the connection's watch) allows it so long on such a line.
    static constexpr int kSlowestLineBytesPerSecond = 4000;
    // Milliseconds so many bytes of a request or an answer take on that line, what TLS and the
    // protocol add to them included.
    static qint64 slowestLineMs(qint64 bytes);
    // The bytes a text takes in UTF-8, counted without encoding it.
    static qint64 utf8Bytes(QStringView text);
    // The statement that gives the transaction begun just before it kIdleInTransactionSeconds.
    static QString transactionIdleBound();
    static bool sessionSettingsHold(const QString &standardConformingStrings, const QString &dateStyle);

    // ---- errors -----------------------------------------------------------------------

    // Whether a statement's failure means the connection is gone, by its codes alone (the
    // server's texts come in the server's language, libpq's in the program's): psqlODBC says
    // so with native code 35; the server's shutdown of the backend comes as SQLSTATE
    // 57P01..57P03, its end of a session idle too long (in a transaction, or at all) as 25P03
    // and 57P05, a broken link as class 08. What none of them tells, the driver's
    // SQL_ATTR_CONNECTION_DEAD does (DbConnection).
    static bool isConnectionLost(const QString &sqlState, int nativeCode);
    static constexpr int kConnectionLost = 35;

    // The driver's message as the user is shown it: the server's own text (in the server's
    // language, Russian where the set-up runs the server), without what psqlODBC puts around
    // it in English: the severity ("ERROR: ", which the box says already, and its Russian
    // "ОШИБКА: ") and its own line of a failed statement ("Error while executing the query"),
    // which are dropped, its own words of a lost connection and the labels of the server's other
    // fields ("DETAIL: " …), which are said in Russian.
    // libpq's texts are left as libpq gives them (in the program's language).
    static QString shownMessage(const QString &driverMessage);
    static inline const QString kConnectionLostShown = QStringLiteral("Связь с сервером базы данных потеряна.");
    static inline const QString kStatementFailedShown = QStringLiteral("Сервер базы данных не выполнил запрос.");

    // ---- reading results ----------------------------------------------------------------

    // psqlODBC's own connection attributes: UseDeclareFetch (a select's rows come from a
    // server-side cursor, Fetch rows at a time) and Fetch. Without them the driver copies a
    // whole result into a row store of its own before the first row can be read.
    static constexpr int kDeclareFetchAttribute = 65539;
    static constexpr int kFetchRowsAttribute = 65541;
    // Rows per round trip when a data set reads a select through a cursor. A million rows read
    // 10,000 at a time took a quarter longer than 30,000 at a time; larger sizes gained nothing
    // more, and the driver holds a whole round trip's rows (about 400 bytes a row), which at
    // about 30,000 keeps a read of 100,000 rows under what psql takes for them. A whole number of
    // the data set's rowsets, so that no rowset straddles two round trips.
    static constexpr int kFetchRows = 58 * 512;

    // Whether the driver hands a text bound as SQL_C_CHAR over in the database's UTF-8 as it
    // is: it converts it to the character set of the process's locale when that differs.
    static bool narrowTextIsUtf8();

    // ---- values -----------------------------------------------------------------------

    // A result column's concise SQL type from its descriptor type (SQL_DESC_TYPE) and, for dates
    // and times (SQL_DATETIME), its length (SQL_DESC_LENGTH): 10 a date, 8 a time, longer a
    // timestamp, as psqlODBC tells them. The driver answers the concise type (SQLDescribeCol,
    // SQL_DESC_CONCISE_TYPE) and the nullability only after asking the server's catalog about
    // the table behind the column: a round trip and a query for every table a connection reads.
    static int columnType(int descType, qint64 descLength);

    // How a column of the given ODBC SQL type (SQLDescribeCol) is read and shown.
    // Numeric and floating point are read as double: their text form keeps at most 15
    // significant digits, which a double holds exactly.
    static FieldKind fieldKind(int odbcSqlType);

    static constexpr int kNumberDigits = 15;

    // Field text forms: shortest form with at most 15 significant digits and a decimal
    // comma ("1234,5", "0,3", "1E20", "1,5E-7"); dd.MM.yyyy; hh:mm:ss;
    // dd.MM.yyyy hh:mm:ss; "True"/"False".
    static QString numberText(double value);
    static QString dateText(const QDate &date);
    static QString timeText(const QTime &time);
    static QString timestampText(const QDateTime &timestamp);
    static QString timestampText(const QDate &date, int msecsOfDay);
    static QString booleanText(bool value);
};
