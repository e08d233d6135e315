#pragma once
// The database object: one connection to the data source dbspg, the factories of queries
// and commands, connecting with the login dialog, and the two ways every statement runs:
// OpenQuery for statements that return rows, ExecCommand for the rest. A failed statement
// is shown, recorded in the settings file and in the run's error list; a lost connection is
// opened again. At the end of the run the error list goes to the error file and the
// error-report program.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <memory>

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
    static inline const QString kSslModeKey = QStringLiteral("sslmode");
    static inline const QString kDefaultServer = QStringLiteral("localhost");
    static inline const QString kDefaultPort = QStringLiteral("1498");
    static inline const QString kDefaultDatabase = QStringLiteral("stavrel");
    static inline const QString kDefaultSslMode = QStringLiteral("require");
};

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
    // or the connection could not be opened (the driver's message has then been shown).
    bool Connect(const QString &login, const QString &password, bool askPassword);
    // Closes the connection (the main window's "disconnect").
    void Disconnect();
    bool IsConnected() const;

    bool OpenQuery(DataSet *query, const QString &sql, const QString &caption);
    bool ExecCommand(const QString &sql, const QString &caption);

    virtual void UnloadPlugins();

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
    // The export-target dialog of the grid export, made on first use; deleted with this object.
    QObject *&ExportDialog() { return m_exportDialog; }
    // The one result window of the program; deleted with the last database object.
    static QObject *&ResultWindow();

    static inline const QString kErrorsSection = QStringLiteral("errors");
    static inline const QString kLastSqlKey = QStringLiteral("last_error_sel_sql");
    static inline const QString kLastQueryMessageKey = QStringLiteral("last_error_sel_msg");
    static inline const QString kLastCommandMessageKey = QStringLiteral("last_error_cmd_msg");
    static inline const QString kErrorReportProgram = QStringLiteral("bolvex");
    // The error-report program reads the password of the run from here, never from its
    // command line.
    static inline const char kErrorReportPasswordVariable[] = "STAVREL_PASSWORD";

    static QString BuildConnectionTemplate(const QString &sslMode);
    // The error file name: "err_", the login with anything unsafe for a file name replaced,
    // ".txt".
    static QString ErrorFileName(const QString &login);

private:
    void RecordFailure(const QString &sql, const QString &message, bool query);
    bool AfterFailure(bool connectionLost);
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
    SqlCommand *m_command = nullptr;
    DataSet *m_query = nullptr;
    QObject *m_exportDialog = nullptr;
};
