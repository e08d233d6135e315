#pragma once
// What the server logged of one session's statements, with log_statement = all on a database of
// the caller's own: one entry per message that carried statements as the server took it (a
// simple query's whole text, or the execute of an extended-protocol statement), so that the
// entries of a session count its exchanges with the server. The log is read through the server
// as its owner (pg_read_binary_file), so the file itself need not be readable here. Shared by the
// tests and the benchmarks.

#include "DataSet.h"
#include "DbConnection.h"
#include "SqlCommand.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>

namespace testdb {

struct LoggedStatement {
    qint64 pid = 0;
    QString text;       // the statement(s) as the server got them
    bool execute = false; // an extended-protocol execute rather than a simple query
};

class StatementLog {
public:
    // `owner`: a connection of the cluster's owner; `database`: where statements are logged.
    StatementLog(DbConnection &owner, const QString &database) : m_owner(owner), m_database(database) {}
    // Sessions started afterwards log as the cluster says.
    ~StatementLog()
    {
        if (m_logging)
            SqlCommand(&m_owner).execute(QStringLiteral("alter database %1 reset log_statement; "
                                                        "alter database %1 reset lc_messages")
                                             .arg(m_database));
    }
    StatementLog(const StatementLog &) = delete;
    StatementLog &operator=(const StatementLog &) = delete;

    // Logs every statement of the sessions that start on the database from now on.
    bool logEverything()
    {
        SqlCommand cmd(&m_owner);
        // The lines are read by the server's own words ("LOG", "statement"), which it writes in the
        // language of the session's lc_messages.
        if (!cmd.execute(QStringLiteral("alter database %1 set log_statement = 'all'; "
                                        "alter database %1 set lc_messages = 'C'")
                             .arg(m_database)))
            return fail(cmd.lastError().text);
        m_logging = true;
        DataSet ds;
        if (!ds.open(m_owner, QStringLiteral("select current_setting('log_line_prefix'), "
                                             "coalesce(pg_current_logfile('stderr'), 'server.log')")))
            return fail(ds.lastError().text);
        // Entries are told apart by the process id in brackets that the default prefix carries.
        if (!ds.fieldText(0).contains(QStringLiteral("[%p]")))
            return fail(QStringLiteral("log_line_prefix has no [%p]: ") + ds.fieldText(0));
        m_file = ds.fieldText(1);
        return true;
    }

    // The end of the log as it stands: entries() reads from here.
    bool mark()
    {
        DataSet ds;
        if (!ds.open(m_owner, QStringLiteral("select (pg_stat_file('%1')).size").arg(m_file)))
            return fail(ds.lastError().text);
        m_from = ds.fieldText(0).toLongLong();
        return true;
    }

    // The statements logged since mark() by the backend `pid`, in order.
    QList<LoggedStatement> entries(qint64 pid)
    {
        QList<LoggedStatement> out;
        DataSet ds;
        if (!ds.open(m_owner, QStringLiteral("select pg_read_binary_file('%1', %2, (pg_stat_file('%1')).size - %2)")
                                  .arg(m_file)
                                  .arg(m_from))) {
            fail(ds.lastError().text);
            return out;
        }
        // Any severity, in any language: another session's message (in the cluster's language)
        // ends the entry before it as well.
        static const QRegularExpression line(QStringLiteral(R"(^\S+ \S+ \S+ \[(\d+)\] ([^\s:]+):  (.*)$)"));
        static const QRegularExpression executed(QStringLiteral(R"(^execute [^:]*: )"));
        bool ours = false; // the lines that go on the entry before belong to it
        for (const QString &text : QString::fromUtf8(ds.fieldBytes(0)).split(u'\n')) {
            const QRegularExpressionMatch m = line.match(text);
            if (!m.hasMatch()) {
                if (ours && text.startsWith(u'\t'))
                    out.last().text += u'\n' + text.mid(1);
                continue;
            }
            ours = false;
            if (m.captured(1).toLongLong() != pid || m.captured(2) != QLatin1String("LOG"))
                continue;
            const QString message = m.captured(3);
            LoggedStatement s;
            s.pid = pid;
            if (message.startsWith(QLatin1String("statement: "))) {
                s.text = message.mid(11);
            } else if (const QRegularExpressionMatch e = executed.match(message); e.hasMatch()) {
                s.text = message.mid(e.capturedLength());
                s.execute = true;
            } else {
                continue;
            }
            out << s;
            ours = true;
        }
        return out;
    }

    const QString &error() const { return m_error; }

    // Whether an entry is the driver's reading through a cursor (its declare, a fetch, its close)
    // rather than a statement as it was sent.
    static bool isCursorWork(const LoggedStatement &entry)
    {
        return entry.text.contains(QLatin1String("\"SQL_CUR"));
    }

    // The entries one under another, for a failure's message.
    static QString listed(const QList<LoggedStatement> &entries)
    {
        QString out;
        for (const LoggedStatement &e : entries)
            out += e.text + u'\n';
        return out;
    }

    // The statements that more than one entry asks (each statement of an entry's text, told
    // apart by its trimmed text): an opening that asks each thing once has none.
    static QStringList askedAgain(const QList<LoggedStatement> &entries)
    {
        QHash<QString, int> askedIn;
        QStringList again;
        for (qsizetype i = 0; i < entries.size(); ++i)
            for (const QString &statement : entries[i].text.split(u';', Qt::SkipEmptyParts)) {
                const QString text = statement.trimmed();
                if (text.isEmpty())
                    continue;
                const auto first = askedIn.constFind(text);
                if (first == askedIn.cend())
                    askedIn.insert(text, int(i));
                else if (*first != i && !again.contains(text))
                    again << text;
            }
        return again;
    }

    // The backend serving a connection.
    static qint64 backendPid(DbConnection &connection)
    {
        DataSet ds;
        return ds.open(connection, QStringLiteral("select pg_backend_pid()")) ? ds.fieldText(0).toLongLong() : -1;
    }

private:
    bool fail(const QString &text)
    {
        m_error = text;
        return false;
    }

    DbConnection &m_owner;
    QString m_database;
    QString m_file;
    qint64 m_from = 0;
    bool m_logging = false;
    QString m_error;
};

} // namespace testdb
