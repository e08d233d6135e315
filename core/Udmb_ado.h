#pragma once
// The database object: one connection to the data source dbspg, the factories of queries
// and commands, connecting with the login dialog, and the two ways every statement runs:
// OpenQuery for statements that return rows, ExecCommand for the rest. A failed statement
// is shown, recorded in the settings file and in the run's error list; a lost connection is
// opened again. At the end of the run the error list goes to the error file and the
// error-report program.

#include "DbTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TCEnvironment;
class DbConnection;
class DataSet;
class SqlCommand;
class QObject;

// Settings of the database server (settings file, section "database"), with the defaults
// that apply when the settings file has none.
struct TDatabaseSettings {
    static inline const QString kSection = QStringLiteral("database");
    static inline const QString kServerKey = QStringLiteral("server");
    static inline const QString kPortKey = QStringLiteral("port");
    static inline const QString kDatabaseKey = QStringLiteral("database");
    // verify-full (the default): the server proves who it is by a certificate signed by the
    // region's root before the password goes to it. require: TLS whose server is not checked,
    // for a region without a root yet; unsafe (README, "Another PostgreSQL server").
    static inline const QString kSslModeKey = QStringLiteral("sslmode");
    // The file of the region's root certificate; empty: stavrel-root.crt beside the programs.
    static inline const QString kRootCertificateKey = QStringLiteral("root_certificate");
    // Seconds a login may take: TCP, TLS, the password exchange and the start of the server's
    // process, which a loaded server (many programs started at once, or all of them
    // reconnecting after its restart) needs several seconds for. A value that is not a
    // positive whole number gives the default.
    static inline const QString kLoginTimeoutKey = QStringLiteral("login_timeout");
    static inline const QString kDefaultServer = QStringLiteral("localhost");
    static inline const QString kDefaultPort = QStringLiteral("1498");
    static inline const QString kDefaultDatabase = QStringLiteral("stavrel");
    static inline const QString kDefaultSslMode = QStringLiteral("verify-full");
    static constexpr int kDefaultLoginTimeout = 15;
};

// A value as it stands in a statement. Only the SQL value routines of TdmbADO make one, so a
// value reaches SQL through them or not at all. A number routine refuses what is not a
// number: the value then has no SQL text, and whoever holds it shows Refusal() and runs
// nothing.
class TSqlValue {
public:
    const QString &Sql() const { return m_sql; }
    bool IsRefused() const { return !m_refusal.isEmpty(); }
    const QString &Refusal() const { return m_refusal; }
    // The text it was made from was empty (an empty id: nothing to delete).
    bool IsEmpty() const { return m_empty; }

private:
    friend class TdmbADO;
    TSqlValue(QString sql, QString refusal, bool empty)
        : m_sql(std::move(sql)), m_refusal(std::move(refusal)), m_empty(empty)
    {
    }
    QString m_sql;
    QString m_refusal;
    bool m_empty;
};

// The escape of one byte in PostgreSQL's bytea escape format: the byte itself for 32 to 126
// except the apostrophe and the backslash, otherwise a backslash and three octal digits.
QString ByteaEscape(quint8 byte);

class TdmbADO {
public:
    explicit TdmbADO(TCEnvironment *environment);
    virtual ~TdmbADO();
    TdmbADO(const TdmbADO &) = delete;
    TdmbADO &operator=(const TdmbADO &) = delete;

    void SetServer(const QString &server); // an empty text is ignored
    void SetPort(const QString &port);
    void SetDatabase(const QString &database);
    const QString &Server() const { return m_server; }
    const QString &Port() const { return m_port; }
    const QString &Database() const { return m_database; }

    // New objects on this object's connection; the caller owns them.
    DataSet *NewQuery();
    SqlCommand *NewCommand();

    // Opens the connection as the given user. An empty login shows the login dialog;
    // askPassword shows it for the password only. False when the dialog was not accepted
    // or the connection could not be opened (one box has then said why and what to do, with
    // the driver's message as its detail).
    bool Connect(const QString &login, const QString &password, bool askPassword);
    // Loads the driver of the data source ahead of Connect (while the login dialog waits).
    void PrepareConnection();
    // Closes the connection (the main window's "disconnect").
    void Disconnect();
    bool IsConnected() const;

    // A connection lost outside a transaction is opened again by the statement that finds it
    // gone (once per statement), and one box (the caption, what became of the statement and
    // of the connection, the driver's message as detail) tells it; one lost inside a
    // transaction is opened again only after the transaction has been ended, and is told by
    // whoever began it (TransactionLost, CommitUnknown, LostDetail).
    bool OpenQuery(DataSet *query, const QString &sql, const QString &caption);
    bool ExecCommand(const QString &sql, const QString &caption);
    // OpenQuery for several statements sent as one request (JoinStatements): one data set per
    // statement, in their order (DataSet::openEach), or none and false when any of them failed
    // or the server gave another number of results than statements (kResultCount), told as
    // OpenQuery tells a failed statement: inside a transaction it fails the transaction; outside
    // one the server has committed what it ran, and is told so (kResultCountCommitted). A
    // statement that would run on into the next one is not sent (kOpenStatement). A statement
    // of nothing but blanks and comments, which the server does not answer, gets an empty data
    // set (never opened). `answerBytes`: about how many bytes the answer takes, when the caller
    // knows it to be larger than the request (records read by their ids): inside a transaction, on
    // a slow line the server waits for the program's next request as long as it takes to arrive.
    bool OpenQueries(const QStringList &statements, std::vector<std::unique_ptr<DataSet>> &results,
                     const QString &caption, qint64 answerBytes = 0);
    // OpenQueries for a caller that, when the request fails, runs its statements again one by
    // one through OpenQuery, which then tells the failure as it tells any: nothing is shown or
    // recorded here and no connection is opened again, `lost` says whether the connection went.
    // False at once inside a transaction, where a failure must be told as it comes.
    bool TryQueries(const QStringList &statements, std::vector<std::unique_ptr<DataSet>> &results,
                    bool *lost = nullptr);
    // The statements as one text, each ended by ";" (after a line end when it ends in a "--"
    // comment), so that none runs on into the next. Null when one of them leaves a quote, a
    // quoted name, a dollar quote or a "/*" comment open (`open`: its index), which would take
    // the statements after it in.
    // `silent`: the indexes of the statements of nothing but blanks, comments and ";", which the
    // server answers with no result.
    static QString JoinStatements(const QStringList &statements, qsizetype *open = nullptr,
                                  QList<qsizetype> *silent = nullptr);
    static inline const QString kOpenStatement = QStringLiteral(
        "Запрос не отправлен на сервер: в его операторе № %1 не закрыты кавычки или комментарий.");
    // While one lives, a statement that fails with the connection still there, outside a
    // transaction, is neither told nor recorded: its caller runs the statements of the request
    // again one by one, and those are told as ever. A lost connection is handled as always.
    class TRetriedOneByOne {
    public:
        explicit TRetriedOneByOne(TdmbADO *db) : m_db(db), m_was(std::exchange(db->m_untold, true)) {}
        ~TRetriedOneByOne() { m_db->m_untold = m_was; }
        TRetriedOneByOne(const TRetriedOneByOne &) = delete;
        TRetriedOneByOne &operator=(const TRetriedOneByOne &) = delete;

    private:
        TdmbADO *m_db;
        bool m_was;
    };
    static inline const QString kResultCount = QStringLiteral(
        "Сервер вернул результатов: %1, а операторов в запросе: %2. Ответ не соответствует запросу и не принят.");
    static inline const QString kResultCountCommitted = QStringLiteral(
        "Сервер вернул результатов: %1, а операторов в запросе: %2. Ответ не соответствует запросу и не принят, "
        "но сервер выполнил запрос так, как прочитал его, и сохранил сделанные им изменения: проверьте данные.");
    // Rows touched by the last ExecCommand, summed over the statements of its text; -1 when
    // the driver did not say. A row-level policy that hides a row makes an update or a
    // delete of it touch none without an error.
    qint64 LastRowsAffected() const;

    virtual void UnloadPlugins();

    // ---- one transaction over several statements (a record saved with its children) ----
    // The statements between BeginTransaction and its end are kept together by
    // CommitTransaction or dropped together by RollbackTransaction. After a statement of it
    // failed, no other runs and it cannot be committed: the driver may already have rolled it
    // back by itself, and what followed would be written on its own. A connection lost
    // inside takes the transaction with it; no statement then runs (TransactionLost) until
    // the transaction is ended, so nothing of it can be written outside it by a connection
    // opened again. Every BeginTransaction is ended by CommitTransaction or
    // RollbackTransaction, whatever it returned. `withNextRequest`: the begin goes at the head
    // of the next OpenQueries, in its request, rather than in an exchange of its own (another
    // kind of statement that comes first sends it alone before itself).
    bool BeginTransaction(const QString &caption, bool withNextRequest = false);
    bool CommitTransaction(const QString &caption);
    // Sends " rollback;" when the transaction is still on the connection; ends it in any case.
    void RollbackTransaction();
    bool InTransaction() const { return m_transaction != TTransaction::None; }
    bool TransactionLost() const { return m_transaction == TTransaction::Lost; }
    // The connection went while the commit was on its way or its answer was: the server may
    // have stored the transaction or not. Holds from the failed commit to the next begin.
    bool CommitUnknown() const { return m_commitUnknown; }
    // The driver's message of the connection lost inside the transaction (the detail of what
    // its owner shows); empty when it was not lost.
    const QString &LostDetail() const { return m_lostDetail; }
    // Why the connection went inside the last transaction, as far as can be told; asked once the
    // transaction has been ended, before the next begin.
    struct TLoss {
        enum Cause {
            Unknown,
            // A request or an answer of the transaction stayed on its way longer than it takes on
            // the slowest line the programs are made for: the server ended the session for idling
            // in the transaction that long (the programs never idle in one of theirs), or the
            // request had not reached the server in that time (the connection's watch cut it).
            LineTooSlow,
            // The guard of the sessions ended the session: the server says so (and why) once the
            // connection is opened again, which asking opens.
            EndedByGuard,
        } cause = Unknown;
        QString guardReason; // what the guard recorded
        bool othersWaited = false; // other users waited on the session
    };
    const TLoss &TransactionLoss();
    // A statement of the transaction that failed (the connection still there) is told only
    // once the transaction has been rolled back, never while its locks keep others waiting:
    // RollbackTransaction shows it, unless the transaction's owner took it first to run the
    // transaction again or to say it its own way. A failed commit is ended by
    // RollbackTransaction too. Boxes of anyone else wait for the end of the transaction as well.
    struct TFailure {
        QString sqlState;
        QString text;
        QString caption;
        bool IsEmpty() const { return text.isEmpty() && sqlState.isEmpty(); }
    };
    const TFailure &Failure() const { return m_failure; }
    TFailure TakeFailure() { return std::exchange(m_failure, {}); }
    // The server gave up a statement because other users worked with the same rows at the same
    // moment (a deadlock, a serialization failure): nothing of the transaction was written, and
    // it may simply run again.
    static bool IsConcurrencyFailure(const QString &sqlState);
    // A row the statement needed stayed locked by another user longer than a session waits
    // (OdbcQuirks::kLockWaitSeconds).
    static bool IsLockWaitFailure(const QString &sqlState);
    // What the user is told of a failed statement: the caption, then the server's text, or for
    // the two kinds above a Russian text with the server's as its detail.
    // A delete refused because other records refer to the row is told as which records hold
    // it (Ucreferences.h).
    static QString FailureText(const TFailure &failure);
    static inline const QString kRowReferenced = QStringLiteral("Запись не удалена. %1");
    // The last command was a delete refused so, and its box has said why.
    bool LastCommandRefusedReferenced() const;

    // ---- what the user is told of a connection ------------------------------------------
    // A text, and below it the driver's message as its detail (nothing when there is none).
    static QString WithDetail(const QString &text, const QString &driverMessage);
    static inline const QString kDetail = QStringLiteral("Подробности: %1");
    static inline const QString kConnectFailed = QStringLiteral(
        "Не удалось подключиться к базе данных. Проверьте имя пользователя и пароль; если они верны, проверьте "
        "сеть и работу сервера базы данных (его адрес и порт записаны в разделе «database» файла настроек).");
    // The server took no login within the time-out (%1: its seconds): loaded or out of reach,
    // which a password has nothing to do with.
    static inline const QString kLoginTimedOut = QStringLiteral(
        "Сервер базы данных не ответил за %1 с. Возможно, он перегружен или недоступен по сети: попробуйте "
        "подключиться ещё раз немного позже; если это повторяется, проверьте сеть и работу сервера базы данных "
        "(его адрес и порт записаны в разделе «database» файла настроек).");
    // The server refused the login for the number of its sessions (%1: the login): all it may
    // have are open, or the guard of the sessions closed its entry for a while.
    static inline const QString kLoginSessionsFull = QStringLiteral(
        "Сервер базы данных не принял подключение: пользователю «%1» сейчас нельзя открыть ещё один сеанс. "
        "Либо у него уже открыто столько сеансов, сколько ему разрешено (обычно 10: его программы на всех "
        "компьютерах, в том числе подключения, которые сервер ещё не закрыл после обрыва связи), либо служба "
        "сервера на время закрыла ему вход, потому что его сеансы слишком часто задерживали других "
        "пользователей.\nЗакройте лишние окна программ этого пользователя и подключитесь ещё раз; если это не "
        "помогает, обратитесь к администратору базы данных.");
    // The server takes no more clients at all.
    static inline const QString kServerFull = QStringLiteral(
        "Сервер базы данных не принял подключение: к нему уже подключено столько клиентов, сколько он "
        "допускает. Попробуйте подключиться немного позже; если это повторяется, сообщите администратору "
        "базы данных.");
    static inline const QString kNoDataSource = QStringLiteral(
        "Не удалось подключиться к базе данных: на этом компьютере не зарегистрирован источник данных ODBC "
        "«dbspg».\nЗарегистрируйте его программой quarnet (она лежит рядом с этой программой) или, если "
        "программа собрана из исходных текстов, запускайте её командой scripts/start.sh: она берёт источник "
        "данных, который зарегистрировала scripts/run.sh.");
    // The server did not prove who it is (%1 its address and port, %2 why: one of the reasons
    // below). libpq sent it nothing of the login.
    static inline const QString kServerNotProven = QStringLiteral(
        "Сервер базы данных %1 не подтвердил, что он сервер региона: %2. Пароль ему не отправлен.\n"
        "Не подключайтесь к нему и сообщите об этом администратору базы данных.");
    static inline const QString kServerAt = QStringLiteral("«%1» (порт %2)");
    static inline const QString kNotSignedByRoot =
        QStringLiteral("его сертификат не подписан корневым сертификатом региона (файл %1)");
    static inline const QString kCertificateForAnotherName =
        QStringLiteral("его сертификат выдан не на имя «%1», по которому к нему подключаются");
    static inline const QString kNoTls = QStringLiteral("он не предлагает защищённого соединения (TLS)");
    // Signed by the root, out of its dates (%1 the date it ended or begins): the server's
    // certificate is to be renewed, or this computer's clock put right.
    static inline const QString kCertificateExpired = QStringLiteral(
        "срок действия его сертификата истёк %1 (сертификат подписан корневым сертификатом региона: "
        "администратору базы данных нужно выпустить серверу новый)");
    static inline const QString kCertificateNotYetValid = QStringLiteral(
        "его сертификат начинает действовать только с %1 (сертификат подписан корневым сертификатом региона; "
        "проверьте дату и время на этом компьютере)");
    // libpq refused the certificate and the program could not see why.
    static inline const QString kCertificateRefused =
        QStringLiteral("его сертификат не прошёл проверку (корневой сертификат региона: файл %1)");
    // The root certificate cannot be used (%1 its path, %2 why): no server can be checked, and
    // nothing is sent anywhere.
    static inline const QString kRootUnusable = QStringLiteral(
        "Нельзя проверить сервер базы данных: корневой сертификат региона «%1» не годится: %2. Пароль никуда "
        "не отправлен.\nПоложите файл корневого сертификата, полученный от администратора базы данных, рядом "
        "с программой (stavrel-root.crt) или укажите путь к нему в разделе «database» файла настроек, ключ "
        "«root_certificate».");
    static inline const QString kLostWhileReading =
        QStringLiteral("Связь с базой данных прервалась, данные не получены.");
    static inline const QString kLostWhileWriting = QStringLiteral(
        "Связь с базой данных прервалась, и неизвестно, успел ли сервер выполнить это действие. Прежде чем "
        "повторять его, обновите данные и посмотрите, что записано.");
    static inline const QString kReconnected = QStringLiteral("Соединение восстановлено, работу можно продолжать.");
    static inline const QString kConcurrencyFailure = QStringLiteral(
        "Сервер прервал действие: в это же время другие пользователи изменяли те же записи. Ничего не записано; "
        "повторите действие.");
    static inline const QString kLockWaitFailure = QStringLiteral(
        "Записи, нужные для этого действия, дольше %1 с заняты другим пользователем (он их сейчас сохраняет). "
        "Ничего не записано; повторите действие немного позже.");
    static inline const QString kNotReconnected = QStringLiteral(
        "Восстановить соединение не удалось: проверьте сеть и работу сервера базы данных. Программа попробует "
        "подключиться снова при следующем обращении к базе данных.");
    // kNotReconnected when the server took no login within the time-out (%1: its seconds).
    static inline const QString kNotReconnectedInTime = QStringLiteral(
        "Восстановить соединение не удалось: сервер базы данных не ответил за %1 с. Возможно, он перегружен "
        "или недоступен по сети. Программа попробует подключиться снова при следующем обращении к базе данных.");

    // The schema version these programs work with, and the version the connected database holds
    // (0: it records none, made before versions were recorded). A connection to a database of
    // another version is refused with one of the texts below (%1 the database's, %2 the programs').
    static const int kSchemaVersion;
    int DatabaseSchemaVersion() const;
    static inline const QString kSchemaOlder = QStringLiteral(
        "Схема базы данных имеет версию %1, а эта программа работает со схемой версии %2. Базу данных нужно "
        "обновить: обратитесь к её администратору (порядок обновления описан в файле README, раздел «Upgrading "
        "a database»).");
    static inline const QString kSchemaNewer = QStringLiteral(
        "Схема базы данных имеет версию %1, а эта программа работает со схемой версии %2. Нужна программа "
        "более новой версии: обратитесь к администратору.");
    static inline const QString kSchemaUnversioned = QStringLiteral(
        "Схема базы данных не имеет номера версии (база создана до того, как версии стали записываться), а "
        "эта программа работает со схемой версии %1. Базу данных нужно обновить: обратитесь к её "
        "администратору (порядок обновления описан в файле README, раздел «Upgrading a database»).");

    // ---- SQL values -----------------------------------------------------
    // Every value that goes into a statement passes one of these.

    // Every apostrophe becomes a double quote.
    static void ReplaceApostrophes(QString &text);
    // ReplaceApostrophes, then runs of blanks become one and the ends are trimmed.
    static void CleanText(QString &text);
    // ReplaceApostrophes, NormalizeBlanks, every blank removed, "," becomes ".".
    static void CleanNumber(QString &text);
    // dd.mm.yyyy to yyyy-mm-dd by the first three runs of digits (an ISO text comes back as
    // it is; runs are neither padded nor checked). Empty gives empty; a text without digits
    // gives "--", which no date column takes.
    static QString DateToIso(const QString &date);
    // Whether the text is a number as statements take it: an optional minus, digits, and at
    // most one decimal point followed by digits.
    static bool IsSqlNumber(const QString &text);

    // A text literal: the apostrophe rule, between apostrophes.
    static TSqlValue SqlText(const QString &text);
    // A text literal kept exactly as it is (a file name stored to be used again): every
    // apostrophe doubled, between apostrophes (standard-conforming strings).
    static TSqlValue SqlExactText(const QString &text);
    // A number or an id: CleanNumber, then refused unless IsSqlNumber. `what` names the
    // field in the refusal message.
    static TSqlValue SqlNumber(const QString &text, const QString &what = QString());
    // A whole number (an id, a class, a group): CleanNumber, then refused unless an optional
    // minus and digits. A fraction would be rounded silently by an integer column.
    static TSqlValue SqlInteger(const QString &text, const QString &what = QString());
    // A date: DateToIso between apostrophes.
    static TSqlValue SqlDate(const QString &date);
    static TSqlValue SqlNull();
    // A binary value: the escaped bytes between apostrophes (standard-conforming strings).
    static TSqlValue SqlBytea(const QByteArray &bytes);
    // The escaped text of the bytes, without apostrophes.
    static QString ByteaText(const QByteArray &bytes);

    // ---- data-set routines -----------------------------------------------------------

    // Moves to the first row whose field equals the value as a whole (a key found again
    // after a reload, an insert or a delete: 12 never lands on 120). Nothing moves when the
    // value is empty, the field is missing or no row matches.
    void LocateRecord(DataSet *data, const QString &column, const QString &value);
    // Empties the list, adds `blanks` empty texts, then the column's text of every row. The
    // data set's current row stays where it is (a grid showing it does not move).
    void ColumnToList(DataSet *data, const QString &column, QStringList &list, int blanks);
    // The same, but a value the list holds already (letter case ignored) is not added again.
    void DistinctColumnToList(DataSet *data, const QString &column, QStringList &list, int blanks);
    // Runs sql on the object's own query; on success DistinctColumnToList from it (the query
    // stays open), on failure the list stays as it was and false says so.
    bool LoadDistinctValues(const QString &sql, const QString &column, QStringList &list, int blanks);

    // ---- stored-file transfer --------------------------------------------------------

    // The file compressed as one zlib stream at level 9, escaped as bytea text without the
    // enclosing apostrophes. Empty (after a message) when the file cannot be read.
    QString FileToByteaLiteral(const QString &fileName);
    // Inflates the zlib stream in the current row's blobColumn and writes it; returns the
    // path written, empty (after a message) on failure. fileName comes from the database, so
    // only its base name is used. toFolder: into target (the tmp folder when empty) under
    // that name; otherwise target is the file name, given fileName's extension when it does
    // not contain it.
    QString SaveBlobToFile(DataSet *data, const QString &blobColumn, const QString &fileName,
                           const QString &target, bool toFolder);
    // The last piece of a path, by either kind of slash; "" for "." and "..".
    static QString BaseFileName(const QString &fileName);
    // zlib at level 9, and back; false when the bytes are not one whole zlib stream.
    static QByteArray Compress(const QByteArray &bytes);
    // A stored file unpacks to at most limit bytes (the largest workbook the system opens):
    // stored by any login, a stream that unpacks to gigabytes would exhaust every program that
    // opens it. False (and out empty) for a longer or a broken stream.
    static constexpr qint64 kMaxUnpackedFile = 200LL * 1024 * 1024;
    static bool Inflate(const QByteArray &stream, QByteArray &out, qint64 limit = kMaxUnpackedFile);

    TCEnvironment *Environment() const { return m_environment; }
    DbConnection *Connection() const { return m_connection.get(); }
    DataSet *OwnQuery() const { return m_query; }
    const QStringList &ErrorList() const { return m_errors; }
    const QString &ErrorFile() const { return m_errorFile; }

    // The template with its five empty slots, and the string of the next connect for the
    // given login and password form.
    const QString &ConnectionTemplate() const { return m_template; }
    QString FillConnectionString(const QString &login, const QString &passwordForm) const;

    // Kept between calls by the grid export.
    std::array<QVariant, 9> &AutomationValues() { return m_automationValues; }
    // Clean-up that other layers tie to this object's life (the grid export's dialog and
    // result window): run first in the destructor, in the order given.
    void OnDestroy(std::function<void()> cleanup) { m_onDestroy.push_back(std::move(cleanup)); }

    static inline const QString kErrorsSection = QStringLiteral("errors");
    static inline const QString kLastSqlKey = QStringLiteral("last_error_sel_sql");
    static inline const QString kLastQueryMessageKey = QStringLiteral("last_error_sel_msg");
    static inline const QString kLastCommandMessageKey = QStringLiteral("last_error_cmd_msg");
    static inline const QString kErrorReportProgram = QStringLiteral("bolvex");
    // The error-report program reads the password of the run from here, never from its
    // command line.
    static inline const char kErrorReportPasswordVariable[] = "STAVREL_PASSWORD";

    static QString BuildConnectionTemplate(const QString &sslMode, const QString &rootCertificate = QString());
    // The error file name: "err_", the login with anything unsafe for a file name replaced,
    // ".txt".
    static QString ErrorFileName(const QString &login);

private:
    enum class TTransaction { None, Open, Failed, Lost };

    // The empty data sets of the statements the server did not answer, put in their places.
    static void GiveSilentTheirResults(const QList<qsizetype> &silent, std::vector<std::unique_ptr<DataSet>> &results);

    // Whether a statement may run now: the connection is open, or was lost and opens again.
    bool ReadyForStatement();
    // Opens again with the login of the last connect; false with the driver's reason.
    bool Reopen(QString *reason);
    // What the user is told of a failed connect (kConnectFailed, kLoginTimedOut, kNoDataSource)
    // and of a failed reopen (kNotReconnected, kNotReconnectedInTime).
    QString ConnectFailure(const DbError &error) const;
    // kServerNotProven or kRootUnusable when the server's proof failed; empty otherwise.
    QString ProofFailure(const DbError &error) const;
    QString NotReconnected() const;
    // kLoginSessionsFull or kServerFull when the server refused the login for its sessions;
    // empty otherwise.
    QString SessionsRefused(const DbError &error) const;
    // A failed login's text for the box: its lines in Russian (the server's reasons, libpq's
    // under a Russian locale), libpq's frame taken off, and nothing for a server that did not
    // prove itself; the whole text goes to the error list, where libpq's and OpenSSL's English
    // stays.
    QString LoginDetail(const DbError &error);
    static inline const QString kLoginFailedRecord = QStringLiteral("Подключение к серверу %1, порт %2:");
    // Why the connected database may not be worked with (its schema's version is not
    // kSchemaVersion); empty when it may.
    QString SchemaMismatch() const;
    // Shows the failure, records it and decides what becomes of the connection and of the
    // transaction; false in every case (the statement did not run, or may not have).
    bool Failed(const QString &sql, const QString &caption, const DbError &error, bool query);
    // A begin still to go (BeginTransaction withNextRequest) sent alone; false when it failed.
    bool SendPendingBegin();
    // `idleSeconds`: the transaction's bound on the program idling in it, when longer than the
    // short one.
    static QString BeginText(int idleSeconds = 0);
    void RecordFailure(const QString &sql, const QString &message, bool query);
    // The transaction is over on this side: no longer held, the boxes that waited are shown.
    void EndTransaction();
    void WriteErrorFile();

    TCEnvironment *m_environment;
    std::unique_ptr<DbConnection> m_connection;
    QStringList m_errors;
    std::array<QVariant, 9> m_automationValues;
    QString m_database;
    QString m_port;
    QString m_server;
    QString m_template;
    QString m_errorFile;
    QString m_settingsRefusal; // a settings value that no connect can take, shown by Connect
    QString m_rootCertificate; // the region's root the server is checked against; empty: none
    SqlCommand *m_command = nullptr;
    DataSet *m_query = nullptr;
    std::vector<std::function<void()>> m_onDestroy;
    TTransaction m_transaction = TTransaction::None;
    // The transaction's begin has not been sent yet, and its caption.
    bool m_beginPending = false;
    // Failures to be run again one by one (TRetriedOneByOne).
    bool m_untold = false;
    QString m_beginCaption;
    // The connection was lost (not closed by Disconnect) and is still to be opened again.
    bool m_reopen = false;
    bool m_commitUnknown = false;
    QString m_lostDetail;
    // The loss inside the transaction: its failure and the server process it took.
    DbError m_lostError;
    qint64 m_lostPid = 0;
    std::optional<TLoss> m_loss;
    // Whether the server recorded the lost session as ended by its guard (and why, in `loss`).
    bool AskWhyEnded(TLoss &loss);
    TFailure m_failure;
};
