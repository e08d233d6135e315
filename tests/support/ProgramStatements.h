#pragma once
// The statements a program's database object sends, as the server logged them: every statement
// of the database is logged, then the object connects again as the tests' admin (a session takes
// the setting when it starts), and a step's entries are those of its session after a mark.

#include "StatementLog.h"
#include "TestDatabase.h"
#include "Ucstavrel.h"

#include <functional>
#include <memory>

namespace testdb {

class ProgramStatements {
public:
    // False when the log could not be set or the program not connected (see error()).
    bool start(const QString &database, TCstavrel &program)
    {
        if (!m_owner.open(connectionString(database, adminLogin(), adminPassword())))
            return fail(m_owner.lastError().text);
        m_log = std::make_unique<StatementLog>(m_owner, database);
        if (!m_log->logEverything())
            return fail(m_log->error());
        if (!program.Connect(adminLogin(), adminPassword(), false))
            return fail(QStringLiteral("the program did not connect"));
        m_pid = StatementLog::backendPid(*program.Connection());
        return true;
    }
    // The entries of the program's session while `step` ran.
    QList<LoggedStatement> asked(const std::function<void()> &step)
    {
        if (!m_log || !m_log->mark())
            return {LoggedStatement{0, QStringLiteral("<no mark: %1>").arg(m_log ? m_log->error() : m_error)}};
        step();
        return m_log->entries(m_pid);
    }
    QString error() const { return m_error; }
    // The database logs as the cluster says again.
    void stop()
    {
        m_log.reset();
        m_owner.close();
    }

private:
    bool fail(const QString &error)
    {
        m_error = error;
        return false;
    }

    DbConnection m_owner;
    std::unique_ptr<StatementLog> m_log;
    qint64 m_pid = -1;
    QString m_error;
};

} // namespace testdb
