#pragma once
// A login's connection on a thread of its own, for two sessions that meet: the test hands it one
// statement at a time and goes on while that statement waits for a lock another session holds
// (the server tells, through pg_blocking_pids, asked on the test's own connection). Every wait is
// bounded: the thread's session gives up a lock after a minute, the test after two.

#include "DbConnection.h"
#include "SqlCommand.h"
#include "TestLogins.h"

#include <QDeadlineTimer>
#include <QSqlQuery>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace testdb {

class LoginThread {
public:
    // observer: a connection of the test's own thread, to ask the server about the thread's session.
    LoginThread(const QString &database, const QString &login, const QString &password, QSqlDatabase observer)
        : observer_(observer)
    {
        const QString connection = connectionString(database, login, password);
        thread_ = std::thread([this, connection] { serve(connection); });
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kBound, [this] { return pid_ != 0; }))
            ADD_FAILURE() << "the thread's connection did not open";
    }
    ~LoginThread()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    LoginThread(const LoginThread &) = delete;
    LoginThread &operator=(const LoginThread &) = delete;

    // Hands the statement over: true once it has ended, false while it waits for a lock.
    bool run(const QString &sql)
    {
        start(sql);
        return settle();
    }

    // Hands the statement over and returns at once (one that runs long); outcome() waits for it.
    void start(const QString &sql)
    {
        {
            std::lock_guard lock(mutex_);
            job_ = sql;
            outcome_.reset();
        }
        changed_.notify_all();
    }

    // Waits until the statement handed over has ended or waits for a lock: true when it has ended.
    bool settle()
    {
        const QDeadlineTimer deadline(std::chrono::duration_cast<std::chrono::milliseconds>(kBound));
        while (!deadline.hasExpired()) {
            if (ended())
                return true;
            if (value(observer_, QStringLiteral("select cardinality(pg_blocking_pids(%1)) > 0").arg(pid_)) == u"1")
                return ended();
            QThread::msleep(2);
        }
        ADD_FAILURE() << "a statement neither ended nor waited for a lock";
        return false;
    }

    bool ended()
    {
        std::lock_guard lock(mutex_);
        return outcome_.has_value();
    }

    // The outcome of the statement handed over, once it has ended (waited for, bounded).
    Outcome outcome()
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kBound, [this] { return outcome_.has_value(); })) {
            ADD_FAILURE() << "a statement did not end";
            return {};
        }
        return *outcome_;
    }

    int pid() const { return pid_; }

private:
    static constexpr std::chrono::seconds kBound{120};

    void serve(const QString &connection)
    {
        DbConnection conn;
        int pid = -1;
        if (conn.open(connection)) {
            QSqlQuery q(conn.database());
            // The test holds the session's transaction open between the statements it hands over
            // as long as it takes, which the programs' own sessions never do.
            if (q.exec(QStringLiteral("set lock_timeout = '60s'"))
                && q.exec(QStringLiteral("set idle_in_transaction_session_timeout = '2min'"))
                && q.exec(QStringLiteral("select pg_backend_pid()")) && q.next())
                pid = q.value(0).toInt();
        }
        {
            std::lock_guard lock(mutex_);
            pid_ = pid;
        }
        changed_.notify_all();
        for (;;) {
            QString sql;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stop_ || job_.has_value(); });
                if (stop_)
                    break;
                sql = *job_;
                job_.reset();
            }
            SqlCommand command(&conn);
            Outcome o;
            o.ok = command.execute(sql);
            o.rows = o.ok ? int(command.rowsAffected()) : -1;
            o.error = command.lastError().text;
            o.sqlState = command.lastError().sqlState;
            {
                std::lock_guard lock(mutex_);
                outcome_ = o;
            }
            changed_.notify_all();
        }
        conn.close();
    }

    QSqlDatabase observer_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<QString> job_;
    std::optional<Outcome> outcome_;
    bool stop_ = false;
    int pid_ = 0;
};

} // namespace testdb
