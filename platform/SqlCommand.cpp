/*
 * Runs SQL text through an OdbcStatement and walks through all its results, adding up the row
 * counts.
 */
#include "SqlCommand.h"

#include "DbConnection.h"
#include "OdbcStatement.h"

SqlCommand::SqlCommand(DbConnection *connection)
    : m_connection(connection)
{
}

bool SqlCommand::execute(const QString &sql, const QVariantList &parameters)
{
    m_error.clear();
    m_rowsAffected = -1;
    if (!m_connection || !m_connection->isOpen()) {
        m_error.text = QStringLiteral("Нет подключения к базе данных.");
        return false;
    }
    OdbcStatement st(*m_connection);
    bool ok = !st.failed() && st.execute(sql, parameters);
    while (ok) {
        const qint64 n = st.rowCount();
        // A negative count is skipped: counts 3, -1, 2 give 5, and -1 stays only if no result had
        // a count.
        if (n >= 0)
            m_rowsAffected = qMax<qint64>(m_rowsAffected, 0) + n;
        ok = st.nextResult();
    }
    if (st.failed()) {
        m_error = st.error();
        return false;
    }
    return true;
}
