#pragma once
// A statement that returns no rows (insert, update, delete, set, a " begin; ...;commit;"
// script), run on a connection; its error and the rows it touched.

#include "DbTypes.h"

#include <QString>
#include <QVariantList>

class DbConnection;

class SqlCommand {
public:
    explicit SqlCommand(DbConnection *connection = nullptr);

    void setConnection(DbConnection *connection) { m_connection = connection; }
    DbConnection *connection() const { return m_connection; }

    // Runs the whole text (every statement of it; rows it returns are dropped), or the
    // text with the parameters bound to its '?' marks (see OdbcStatement::execute).
    bool execute(const QString &sql, const QVariantList &parameters = {});

    // Rows touched by the last execute, summed over the statements of its text;
    // -1 when the driver did not say.
    qint64 rowsAffected() const { return m_rowsAffected; }
    const DbError &lastError() const { return m_error; }

private:
    DbConnection *m_connection = nullptr;
    qint64 m_rowsAffected = -1;
    DbError m_error;
};
