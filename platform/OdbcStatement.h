#pragma once
// One ODBC statement on the handle of an open DbConnection: runs a text, walks its
// results and reads the driver's diagnostics. Used by DataSet and SqlCommand only.
//
// Statements run on the driver's handle rather than through QSqlQuery: QODBC hides the
// SQLSTATE that tells a lost connection, and reads each text cell through a zeroed
// 128 KiB buffer, which made a 100,000-row list twice as slow as psql.

#include "DbTypes.h"

#include <QString>
#include <QVariantList>

#include <vector>

class DbConnection;

class OdbcStatement {
public:
    explicit OdbcStatement(DbConnection &connection);
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement &) = delete;
    OdbcStatement &operator=(const OdbcStatement &) = delete;

    // Runs the text directly, or prepared with the parameters bound to its '?' marks
    // (null QVariant, bool, integers, double, QString, QByteArray, QDate, QDateTime).
    // A statement that touched no rows counts as success.
    bool execute(const QString &sql, const QVariantList &parameters = {});

    // Selects run by this statement read their rows from a server-side cursor, `rows` at a
    // time, rather than the driver copying the whole result into a store of its own before
    // the first row is ours. Other statements run as before. Set before execute().
    void readInChunks(int rows);

    // Moves to the next result of a text of several statements; false when there is none
    // or when it failed (then failed() is true and error() tells why).
    bool nextResult();

    int columnCount() const;
    qint64 rowCount() const; // of the current result; -1 when the driver does not say

    bool failed() const { return m_error.isValid(); }
    const DbError &error() const { return m_error; }

    // Records the diagnostics of the statement as its error; returns false for chaining.
    bool setErrorFromDiagnostics();
    void setError(const QString &text);

    // Whether moving on through its results or rows goes to the server: only a cursor's does.
    // Otherwise the driver has read every result of the text whole before execute() returned.
    bool readsFromServer() const { return !m_savedOptions.empty(); }

    void *handle() const { return m_stmt; }
    DbConnection *connection() const { return &m_connection; }

private:
    bool bindParameters(const QVariantList &parameters);
    bool bindParameter(int index, const QVariant &value);
    void restoreConnectionOptions();

    DbConnection &m_connection;
    void *m_stmt = nullptr;
    DbError m_error;
    // Parameter values must stay in place until the statement has run.
    std::vector<std::vector<char>> m_parameterBuffers;
    std::vector<long> m_parameterIndicators;
    // The connection's driver options that readInChunks() changed, put back when the
    // statement ends (they belong to the connection).
    struct SavedOption {
        int attribute;
        long value;
    };
    std::vector<SavedOption> m_savedOptions;
};
