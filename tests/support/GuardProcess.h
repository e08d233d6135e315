#pragma once
// The guard of the sessions (scripts/session-guard.sh) as the set-up starts it, on a database of
// the tests, once it has done its first round; stopped with its psql. What it says goes to the
// test's output and is kept, for the test to read its log.

#include "TestDatabase.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace testdb {

class GuardProcess {
public:
    explicit GuardProcess(const QString &database)
    {
        process_.setChildProcessModifier([] { ::setsid(); });
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process_, &QProcess::readyRead, [this] { take(); });
        process_.start(QStringLiteral("bash"), {qEnvironmentVariable("STAVREL_SOURCE_DIR") + QStringLiteral("/scripts/session-guard.sh"),
                                                qEnvironmentVariable("STAVREL_PGDATA"), port(), adminLogin(), database});
        if (!process_.waitForStarted()) {
            ADD_FAILURE() << "the guard did not start";
            return;
        }
        const QDeadlineTimer deadline(20000);
        while (!working_ && !deadline.hasExpired() && process_.state() == QProcess::Running)
            process_.waitForReadyRead(100);
        if (!working_)
            ADD_FAILURE() << "the guard did not do its first round";
    }
    ~GuardProcess()
    {
        if (process_.state() == QProcess::Running)
            ::kill(-pid_t(process_.processId()), SIGTERM);
        process_.waitForFinished(10000);
    }
    GuardProcess(const GuardProcess &) = delete;
    GuardProcess &operator=(const GuardProcess &) = delete;

    // Stops it as its service is stopped (TERM to the guard alone: a round under way ends first,
    // and what it did is told) and gives everything it said. A round logs once all its
    // statements are done, after the ends it made are recorded: what it said is whole only now.
    QByteArray stop()
    {
        if (process_.state() == QProcess::Running) {
            ::kill(pid_t(process_.processId()), SIGTERM);
            process_.waitForFinished(30000);
        }
        take();
        return said_;
    }

    // What it said so far (read on the thread that made it, which must let it run: waits here).
    QByteArray log(int waitMs = 0)
    {
        process_.waitForReadyRead(waitMs);
        take();
        return said_;
    }

private:
    void take()
    {
        const QByteArray said = process_.readAll();
        said_ += said;
        working_ = working_ || said_.contains(" at work");
        std::fwrite(said.constData(), 1, size_t(said.size()), stdout);
    }

    QProcess process_;
    QByteArray said_;
    bool working_ = false;
};

} // namespace testdb
