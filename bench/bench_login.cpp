// How long a login takes the server to let in, on the slowest line the README names (4,000 bytes
// a second each way, 30 ms each way), against the same login on the loopback: the figure that
// the server's authentication_timeout must stay above. PostgreSQL bounds two stretches of a
// connection by it, each on its own: from the connection to its startup packet (the request for
// TLS, the TLS handshake, the packet), then the password's exchange. The client sees the first
// end when libpq has sent the startup packet, the second when the connection is ready (which
// adds the server process's start after the password, so it bounds the server's figure from
// above); both from the moment the TCP connection was made.
//
// Three sides take turns, round by round: one login on the loopback (the floor), one login
// alone on the line, and a school's ten logins started at once on one shared line (the whole
// limit of sessions of a login). The login is a role of the run's own with the demo's limit of
// sessions, connecting over TLS as the programs do (verify-full against the local root), made
// at the start and dropped at the end. Printed for each side: the two stretches, min / median /
// max, and the bytes of one login each way; the machine's load.
// Run: scripts/bench.sh bench_login [-- --rounds=5 --rate=4000 --delay-ms=30 --school=10]
// (or build-bench/bin/bench_login with the same flags, using .local/env of the checkout).

#include "BenchSupport.h"
#include "TcpRelay.h"
#include "Uscramble.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <poll.h>
#include <thread>
#include <vector>

namespace {

using bench::env;
using Clock = std::chrono::steady_clock;

struct Options {
    int rounds = 5;
    int rate = 4000; // bytes a second each way
    int delayMs = 30;
    int school = 10;
};

bool ParseOptions(int argc, char **argv, Options &o)
{
    return bench::ParseNumberFlags(argc, argv,
                                   {{"--rounds=", &o.rounds, 1}, {"--rate=", &o.rate, 1}, {"--delay-ms=", &o.delayMs, 0},
                                    {"--school=", &o.school, 1}},
                                   "bench_login [--rounds=5] [--rate=4000] [--delay-ms=30] [--school=10]");
}

const QString kLogin = QStringLiteral("bench_login_%1").arg(QRandomGenerator::system()->generate());
const QString kPassword = ScrambleText(QStringLiteral("Bl%1q").arg(QRandomGenerator::system()->generate()));

// One login's moments: its TCP connection made, its startup packet sent, and ready.
struct Login {
    PGconn *conn = nullptr;
    Clock::time_point made, sent, ready;
    bool failed = false;
};

PGconn *StartLogin(quint16 port)
{
    const QByteArray portText = QByteArray::number(port);
    const QByteArray host = env("STAVREL_PGHOST").toUtf8(), db = env("STAVREL_DB").toUtf8(),
                     root = env("STAVREL_PGROOTCERT").toUtf8(), user = kLogin.toUtf8(),
                     password = kPassword.toUtf8();
    const char *keys[] = {"host", "port", "dbname", "user", "password", "sslmode", "sslrootcert",
                          "application_name", nullptr};
    const char *values[] = {host.constData(), portText.constData(), db.constData(), user.constData(),
                            password.constData(), "verify-full", root.constData(), "bench_login", nullptr};
    return PQconnectStartParams(keys, values, 0);
}

// Starts `n` logins at once through `port` and drives them to their ends; false when one failed.
bool LogIn(quint16 port, int n, std::vector<Login> &logins)
{
    logins.assign(size_t(n), Login());
    for (Login &l : logins) {
        l.conn = StartLogin(port);
        l.failed = !l.conn || PQstatus(l.conn) == CONNECTION_BAD;
        if (!l.failed && PQstatus(l.conn) != CONNECTION_STARTED)
            l.made = Clock::now();
    }
    std::vector<PostgresPollingStatusType> want(size_t(n), PGRES_POLLING_WRITING);
    for (;;) {
        std::vector<pollfd> polled;
        std::vector<size_t> which;
        for (size_t i = 0; i < logins.size(); ++i) {
            Login &l = logins[i];
            if (l.failed || l.ready != Clock::time_point())
                continue;
            polled.push_back({PQsocket(l.conn), short(want[i] == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0});
            which.push_back(i);
        }
        if (polled.empty())
            break;
        if (::poll(polled.data(), polled.size(), 60000) <= 0)
            return false;
        for (size_t k = 0; k < polled.size(); ++k) {
            if (!polled[k].revents)
                continue;
            Login &l = logins[which[k]];
            want[which[k]] = PQconnectPoll(l.conn);
            const Clock::time_point now = Clock::now();
            const ConnStatusType status = PQstatus(l.conn);
            if (l.made == Clock::time_point() && status != CONNECTION_STARTED)
                l.made = now;
            if (l.sent == Clock::time_point()
                && (status == CONNECTION_AWAITING_RESPONSE || status == CONNECTION_AUTH_OK || status == CONNECTION_OK))
                l.sent = now;
            if (want[which[k]] == PGRES_POLLING_OK)
                l.ready = now;
            else if (want[which[k]] == PGRES_POLLING_FAILED) {
                std::fprintf(stderr, "login failed: %s", PQerrorMessage(l.conn));
                l.failed = true;
            }
        }
    }
    bool ok = true;
    for (Login &l : logins) {
        ok = ok && !l.failed;
        PQfinish(l.conn);
        l.conn = nullptr;
    }
    return ok;
}

struct Side {
    const char *what;
    bench::Samples toStartup, toReady;
    qint64 toServer = 0, toProgram = 0; // bytes of one login, each way
};

void Add(Side &side, const std::vector<Login> &logins)
{
    const auto seconds = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    };
    for (const Login &l : logins) {
        if (l.failed)
            continue;
        side.toStartup.add(seconds(l.made, l.sent));
        side.toReady.add(seconds(l.made, l.ready));
    }
}

// A login's sessions closed by the program end on the server once the close has crossed the
// line, a throttled one later: the next side starts when the server holds none of the login's,
// so that the login's limit of sessions counts that side's alone. False after 10 s.
bool NoSessionsLeft()
{
    const QString sql = QStringLiteral("select count(*) from pg_stat_activity where usename = '%1'").arg(kLogin);
    for (int i = 0; i < 200; ++i) {
        if (bench::ownerValue(QStringLiteral("postgres"), sql) == u"0")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "the login's sessions of the side before are still on the server after 10 s\n");
    return false;
}

void Print(const Side &s)
{
    const auto text = [](const bench::Samples &v) {
        char out[64];
        std::snprintf(out, sizeof out, "%5.0f / %5.0f / %5.0f ms", v.min() * 1000, v.median() * 1000, v.max() * 1000);
        return std::string(out);
    };
    std::printf("%-30s to the startup packet %s | to ready %s", s.what, text(s.toStartup).c_str(),
                text(s.toReady).c_str());
    if (s.toServer > 0)
        std::printf(" | %lld bytes to the server, %lld to the program", (long long)s.toServer,
                    (long long)s.toProgram);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    testdb::readLocalEnvFile();
    QCoreApplication app(argc, argv);
    Options o;
    if (!ParseOptions(argc, argv, o))
        return 2;
    if (!bench::runAsOwner(QStringLiteral("postgres"),
                           QStringLiteral("create role %1 login connection limit 10 password '%2'").arg(kLogin, kPassword)))
        return 1;
    const quint16 serverPort = quint16(env("STAVREL_PGPORT").toUInt());
    TcpRelay alone(env("STAVREL_PGHOST"), serverPort), school(env("STAVREL_PGHOST"), serverPort);
    for (TcpRelay *line : {&alone, &school}) {
        line->setRateLimit(o.rate);
        line->setDelay(std::chrono::milliseconds(o.delayMs));
    }
    school.shareLine(true);

    char lineText[3][96];
    std::snprintf(lineText[0], sizeof lineText[0], "loopback, one login");
    std::snprintf(lineText[1], sizeof lineText[1], "%lld B/s, %d ms, one login", (long long)o.rate, o.delayMs);
    std::snprintf(lineText[2], sizeof lineText[2], "%lld B/s, %d ms, %d at once", (long long)o.rate, o.delayMs,
                  o.school);
    Side sides[3] = {{lineText[0], {}, {}}, {lineText[1], {}, {}}, {lineText[2], {}, {}}};
    int status = alone.isListening() && school.isListening() ? 0 : 1;
    std::vector<Login> logins;
    for (int round = 0; round < o.rounds && status == 0; ++round) {
        if (!NoSessionsLeft() || !LogIn(serverPort, 1, logins))
            status = 1;
        Add(sides[0], logins);
        const qint64 server = alone.bytesToServer(), program = alone.bytesToProgram();
        if (!NoSessionsLeft() || !LogIn(alone.port(), 1, logins))
            status = 1;
        Add(sides[1], logins);
        sides[1].toServer = alone.bytesToServer() - server;
        sides[1].toProgram = alone.bytesToProgram() - program;
        if (!NoSessionsLeft() || !LogIn(school.port(), o.school, logins))
            status = 1;
        Add(sides[2], logins);
    }
    sides[2].toServer = school.bytesToServer() / std::max<qint64>(1, qint64(o.rounds) * o.school);
    sides[2].toProgram = school.bytesToProgram() / std::max<qint64>(1, qint64(o.rounds) * o.school);
    std::printf("a login over TLS until the server lets it in, %d rounds, min / median / max (%s)\n", o.rounds,
                bench::machineLoad().c_str());
    Print(sides[1]);
    Print(sides[2]);
    Print(sides[0]);
    bench::runAsOwner(QStringLiteral("postgres"), QStringLiteral("drop role if exists %1").arg(kLogin));
    return status;
}
