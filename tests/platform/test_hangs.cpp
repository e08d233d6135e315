// Waits that must end: a server that takes the connection and never answers, a link that
// goes silent in the middle of a statement, a server (or a proxy before it) whose system
// keeps the connection while it answers nothing, an answer lost on the way. And the wait that
// must not end: a long statement on a live link.
//
// A silent link cannot be made on the machine's own loopback without privileges (its kernel
// answers the keepalive probes for any process), so that test runs this program again in a
// network namespace of its own, where the loopback can be taken down. The driver there
// reaches the cluster through two relays: TCP in the namespace to a Unix socket, and the
// Unix socket outside to the cluster's TCP port, so the connection is the programs' own,
// TLS included.

#include "AdoConnectionString.h"
#include "DataSet.h"
#include "DbConnection.h"
#include "OdbcQuirks.h"
#include "PeerWatch.h"
#include "QtPrinters.h"
#include "SilentServer.h"
#include "SqlCommand.h"
#include "StatementLog.h"
#include "TcpRelay.h"
#include "TestDatabase.h"
#include "TestLogins.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

std::string str(const QString &s) { return s.toStdString(); }

const char kInsideSocket[] = "STAVREL_TEST_RELAY_SOCKET";
const char kInsideDatabase[] = "STAVREL_TEST_RELAY_DATABASE";

int tcpListener(quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

int tcpConnect(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

sockaddr_un unixAddress(const QByteArray &path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.constData(), sizeof a.sun_path - 1);
    return a;
}

int unixListener(const QByteArray &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un a = unixAddress(path);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0 && ::listen(fd, 16) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

int unixConnect(const QByteArray &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un a = unixAddress(path);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Takes connections on a listening socket and copies bytes both ways between each and a
// connection of its own to the far side, until it is destroyed.
class Relay {
public:
    Relay(int listener, std::function<int()> connectFarSide)
        : m_listener(listener), m_connect(std::move(connectFarSide))
    {
        if (m_listener >= 0)
            m_threads.emplace_back([this] { acceptLoop(); });
    }
    ~Relay()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

private:
    void acceptLoop()
    {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int near = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (near < 0)
                continue;
            const int far = m_connect();
            if (far < 0) {
                ::close(near);
                continue;
            }
            std::lock_guard lock(m_mutex);
            m_pumps.emplace_back([this, near, far] { pump(near, far); });
        }
        std::lock_guard lock(m_mutex);
        for (std::thread &t : m_pumps)
            t.join();
    }

    void pump(int a, int b)
    {
        char buffer[16384];
        bool open = true;
        while (open && !m_stop) {
            pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0)
                continue;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
                open = n > 0 && ::send(p[1 - i].fd, buffer, size_t(n), MSG_NOSIGNAL) == n;
            }
        }
        ::close(a);
        ::close(b);
    }

    int m_listener;
    std::function<int()> m_connect;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::thread> m_pumps;
    std::vector<std::thread> m_threads;
};

bool setLoopbackUp(bool up)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq r{};
    std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &r) == 0;
    if (ok) {
        r.ifr_flags = short(up ? (r.ifr_flags | IFF_UP) : (r.ifr_flags & ~IFF_UP));
        ok = ::ioctl(s, SIOCSIFFLAGS, &r) == 0;
    }
    if (s >= 0)
        ::close(s);
    return ok;
}

QString programString(const QString &database, const QString &server, const QString &port)
{
    return adoConnectionString(database, server, port, testdb::adminLogin(), testdb::adminPassword());
}

} // namespace

TEST(BlackHoledServer, TheLoginEndsWithinItsTimeOut)
{
    SilentServer server;
    ASSERT_TRUE(server.isListening());
    DbConnection c;
    c.setLoginTimeout(1);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(c.open(programString(QStringLiteral("stavrel"), server.host(), server.port())));
    const qint64 waited = t.elapsed();
    std::printf("black-holed server: the login failed after %lld ms: %s [%s]\n", static_cast<long long>(waited),
                c.lastError().text.toLocal8Bit().constData(), c.lastError().sqlState.toLocal8Bit().constData());
    EXPECT_FALSE(c.isOpen());
    EXPECT_FALSE(c.lastError().text.isEmpty());
    // Told as a time-out (the callers say the server did not answer, not that the password
    // was wrong), of the seconds the driver gave it.
    EXPECT_TRUE(c.loginTimedOut()) << str(c.lastError().text);
    EXPECT_EQ(c.loginTimeout(), 2);
    // libpq counts a time-out under 2 seconds as 2.
    EXPECT_LT(waited, 5000) << str(c.lastError().text);
}

// What the server's process of a waiting connection is doing decides whether the wait goes on.
TEST(PeerWatchJudge, AWaitGoesOnOnlyWhileTheServerWorksOnItsStatement)
{
    using A = PeerWatch::ServerAnswer;
    using V = PeerWatch::Verdict;
    const double quiet = PeerWatch::kQuietSeconds;
    const struct {
        const char *what;
        A answer;
        V verdict;
    } cases[] = {
        {"no answer to a login of its own", {A::Silent, false, {}, {}, 0, {}}, V::Cut},
        {"a login refused (at its limit of sessions): nothing can be known",
         {A::Refused, false, {}, {}, 0, u"FATAL:  too many connections for role"_s}, V::Cut},
        {"its process is gone", {A::Answered, false, {}, {}, 0, {}}, V::Cut},
        {"working", {A::Answered, true, u"active"_s, QString(), 300, {}}, V::Wait},
        {"waiting for a lock", {A::Answered, true, u"active"_s, u"Lock"_s, 12, {}}, V::Wait},
        {"reading from disk", {A::Answered, true, u"active"_s, u"IO"_s, 12, {}}, V::Wait},
        {"waiting to write to the program", {A::Answered, true, u"active"_s, u"Client"_s, 30, {}}, V::Cut},
        {"done long ago", {A::Answered, true, u"idle"_s, u"Client"_s, quiet, {}}, V::Cut},
        {"done long ago, in a transaction", {A::Answered, true, u"idle in transaction"_s, u"Client"_s, quiet + 5, {}},
         V::Cut},
        {"done long ago, its transaction failed", {A::Answered, true, u"idle in transaction (aborted)"_s, {}, quiet, {}},
         V::Cut},
        {"done just now: the answer may be on its way", {A::Answered, true, u"idle"_s, u"Client"_s, quiet - 1, {}},
         V::Wait},
        {"statistics turned off", {A::Answered, true, u"disabled"_s, QString(), 100, {}}, V::Wait},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PeerWatch::judge(c.answer), c.verdict) << c.what;

    // The wait began at most, and the program finished writing its request at least, so many
    // seconds before the server measured its idle time (between the question's going and its
    // answer's coming): a server idle since before the wait has not read all of the request; one
    // idle since about its write may have or not. And the request may still be on the line so many
    // seconds after the question ended (its time on the slowest line and the quiet time after it):
    // on a line the connections share the question queued behind it, so no answer, or a refusal,
    // proves nothing until then.
    const struct {
        const char *what;
        A answer;
        PeerWatch::SinceWait since;
        V verdict;
    } waits[] = {
        {"idle since before the wait: the request may still be arriving",
         {A::Answered, true, u"idle in transaction"_s, u"Client"_s, quiet + 15, {}}, {quiet + 3, quiet + 2}, V::Arriving},
        {"idle, outside a transaction, since before the wait", {A::Answered, true, u"idle"_s, u"Client"_s, 40, {}},
         {quiet + 0.1, quiet}, V::Arriving},
        {"idle since about the write, as far as the question's way tells",
         {A::Answered, true, u"idle"_s, u"Client"_s, quiet + 0.5, {}}, {quiet + 1, quiet}, V::MaybeArriving},
        {"idle since a tick after the write", {A::Answered, true, u"idle"_s, u"Client"_s, quiet - 0.02, {}},
         {quiet + 0.01, quiet}, V::MaybeArriving},
        {"done with the request long ago: its answer was lost",
         {A::Answered, true, u"idle in transaction"_s, u"Client"_s, quiet + 1, {}}, {quiet + 21, quiet + 20}, V::Cut},
        {"done with the request just now", {A::Answered, true, u"idle"_s, u"Client"_s, quiet - 2, {}},
         {quiet + 20.5, quiet + 20}, V::Wait},
        {"working on it", {A::Answered, true, u"active"_s, QString(), quiet + 30, {}}, {quiet + 1, quiet}, V::Wait},
        {"its process is gone", {A::Answered, false, {}, {}, 0, {}}, {quiet + 1, quiet}, V::Cut},
        {"no answer", {A::Silent, false, {}, {}, 0, {}}, {quiet + 1, quiet}, V::Cut},
        {"no answer while the request may still be on the line ahead of the question",
         {A::Silent, false, {}, {}, 0, {}}, {quiet + 26, quiet + 25, 0.5}, V::Queued},
        {"a login refused while the request may still be on the line",
         {A::Refused, false, {}, {}, 0, u"FATAL:  too many connections for role"_s}, {-1, -1, 20}, V::Queued},
        {"no answer once the request has had its time on the line", {A::Silent, false, {}, {}, 0, {}},
         {quiet + 41, quiet + 40, -15}, V::Cut},
        {"a login refused once the request has had its time on the line",
         {A::Refused, false, {}, {}, 0, u"FATAL:  too many connections for role"_s}, {-1, -1, -0.1}, V::Cut},
        {"working on it while it may still be on the line: the answer tells",
         {A::Answered, true, u"active"_s, QString(), 3, {}}, {quiet + 30, quiet + 29, 12}, V::Wait},
        {"idle since before the wait while it may still be on the line",
         {A::Answered, true, u"idle in transaction"_s, u"Client"_s, quiet + 30, {}}, {quiet + 20, quiet + 19, 12},
         V::Arriving},
        {"its process gone while the request may still be on the line", {A::Answered, false, {}, {}, 0, {}},
         {quiet + 20, quiet + 19, 12}, V::Cut},
    };
    for (const auto &c : waits)
        EXPECT_EQ(PeerWatch::judge(c.answer, c.since), c.verdict) << c.what;
}

// A login whose server took the connection and then answers nothing past the login's time-out
// (the driver's own questions after the login wait on it too, with no time-out of their own):
// its socket is shut down once it has also been silent for the quiet time.
TEST(PeerWatchLogin, ALoginThatHearsNothingPastItsTimeOutIsCut)
{
    SilentServer server;
    ASSERT_TRUE(server.isListening());
    const quint16 port = quint16(server.port().toUInt());
    PeerWatch watch;
    PeerWatch::Login login(watch, port, 1);
    const int fd = tcpConnect(port);
    ASSERT_GE(fd, 0);
    QElapsedTimer t;
    t.start();
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    const ssize_t got = ::poll(&p, 1, 60000) > 0 ? ::recv(fd, &byte, 1, 0) : -1;
    std::printf("silent login: cut after %lld ms\n", static_cast<long long>(t.elapsed()));
    EXPECT_EQ(got, 0) << "the socket was not shut down";
    bool silent = false;
    EXPECT_TRUE(watch.cutReason(&silent).startsWith(PeerWatch::kServerSilent.section(u':', 0, 0)));
    EXPECT_TRUE(silent);
    ::close(fd);
}

// A connection's login time-out in these tests: short enough for a test and long enough for a
// login on a busy test machine (the watch's own logins get as long).
constexpr int kWatchLoginSeconds = 5;

class SilencedLink : public testdb::DatabaseTest {
protected:
    // A connection through the relay, with that login time-out.
    bool openThrough(DbConnection &c, const TcpRelay &relay)
    {
        c.setLoginTimeout(kWatchLoginSeconds);
        return c.open(programString(dbName, relay.host(), QString::number(relay.port())));
    }
};

// The kernel bounds what it can tell on the program's side too: keepalives while it waits for an
// answer, and a time-out for what it sent and the server's system did not acknowledge.
TEST_F(SilencedLink, TheConnectionHasKeepalivesAndAUserTimeOut)
{
    const quint16 port = testdb::port().toUShort();
    const auto before = TcpRelay::socketsTo(port);
    DbConnection c;
    ASSERT_TRUE(c.open(programString(dbName, testdb::host(), testdb::port()))) << str(c.lastError().text);
    EXPECT_TRUE(c.isWatched());
    // The connection's socket (the watch holds it under a number of its own too).
    std::map<ino_t, int> made;
    for (const auto &socket : TcpRelay::socketsTo(port))
        if (std::none_of(before.begin(), before.end(), [&](const auto &b) { return b.second == socket.second; }))
            made.emplace(socket.second, socket.first);
    ASSERT_EQ(made.size(), size_t(1));
    const auto option = [&](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        return ::getsockopt(made.begin()->second, level, name, &value, &size) == 0 ? value : -1;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), OdbcQuirks::kKeepaliveIdleSeconds);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), OdbcQuirks::kKeepaliveIntervalSeconds);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), OdbcQuirks::kKeepaliveProbes);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), OdbcQuirks::kSilentPeerSeconds * 1000);
}

// A statement whose server went on working, through a relay: it is asked about (over a login of
// the watch's own through the same relay) and never cut.
TEST_F(SilencedLink, ALongStatementOnALiveLinkIsNotCut)
{
    TcpRelay relay(testdb::host(), testdb::port().toUShort());
    ASSERT_TRUE(relay.isListening());
    DbConnection c;
    ASSERT_TRUE(openThrough(c, relay)) << str(c.lastError().text);
    DataSet ds;
    const int seconds = PeerWatch::kQuietSeconds * 2 + 2;
    EXPECT_TRUE(ds.open(c, QStringLiteral("select pg_sleep(%1), 'done'").arg(seconds))) << str(ds.lastError().text);
    EXPECT_EQ(ds.fieldText(1), QStringLiteral("done"));
    EXPECT_GE(relay.connections(), 2) << "the server was not asked about the statement";
}

// A request too long for the quiet time on a slow line (the longest the programs send, of many
// statements, as the export sends them): the server takes it in all that time without
// answering, and it is live work as long as its bytes move.
TEST_F(SilencedLink, ARequestLongerThanTheQuietTimeOnASlowLineIsNotCut)
{
    TcpRelay relay(testdb::host(), testdb::port().toUShort());
    ASSERT_TRUE(relay.isListening());
    // Twice the quiet time and a little more: as long as the line need take to prove the point.
    constexpr qint64 rate = 48 * 1024;
    relay.setRateLimit(rate);
    DbConnection c;
    ASSERT_TRUE(openThrough(c, relay)) << str(c.lastError().text);
    ASSERT_TRUE(c.isWatched());
    // The line is the uplink: the program's system sends at its pace and sees each piece
    // acknowledged as it passes.
    ASSERT_GE(relay.paceProgramSockets(rate), 1);
    const QString padding(1000, u'x');
    QString sql;
    int statements = 0;
    while (sql.size() < (1 << 20) - 1100) {
        sql += QStringLiteral("select %1 as n where '%2' <> '';").arg(++statements).arg(padding);
    }
    ASSERT_GT(sql.size() / rate, PeerWatch::kQuietSeconds * 2);
    QElapsedTimer t;
    t.start();
    std::vector<std::unique_ptr<DataSet>> results;
    DbError error;
    const bool answered = DataSet::openEach(c, sql, results, error);
    std::printf("a request of %lld characters at %lld bytes a second took %lld ms\n",
                static_cast<long long>(sql.size()), static_cast<long long>(rate), static_cast<long long>(t.elapsed()));
    ASSERT_TRUE(answered) << str(error.text);
    ASSERT_EQ(results.size(), size_t(statements));
    EXPECT_EQ(results.back()->fieldText(0), QString::number(statements));
    EXPECT_GE(t.elapsed(), sql.size() * 1000 / rate - 2000) << "the relay did not hold the line's rate";
}

// A request still arriving is never cut. PostgreSQL shows a request on its way as it shows a
// session waiting for the next one, and a relay or a tunnel that takes the program's bytes at
// once (acknowledging them) leaves the program's counts of acknowledged bytes nothing to tell;
// a tunnel carries the watch's question behind the rest of the request:
// whatever the road, a request that reaches the server at the slowest line's pace or faster, its
// way longer than the quiet time, is answered on the same connection. A seeded mix of the roads
// (STAVREL_TEST_SEED runs a mix again): a relay that takes the bytes at once or passes them at
// the line's pace, or a tunnel's one line for every connection (its request longer on the line
// than the quiet time and a question's login time-out after it), inside a transaction or not,
// many statements or one long one, a large answer after it or not, a delay on the line or not.
// About 15 s a case, 30 s on a tunnel.
TEST_F(SilencedLink, ARequestStillArrivingIsNeverCut)
{
    const quint32 seed = qEnvironmentVariableIsSet("STAVREL_TEST_SEED")
        ? qEnvironmentVariable("STAVREL_TEST_SEED").toUInt()
        : QRandomGenerator::system()->generate();
    std::printf("a request still arriving: seed %u (STAVREL_TEST_SEED=%u runs the mix again)\n", seed, seed);
    QRandomGenerator rng(seed);
    for (int run = 0; run < 3; ++run) {
        // Mostly the roads the programs' own counts cannot see.
        const int way = int(rng.bounded(4));
        const bool tunnel = way == 3;
        const bool atOnce = way != 0;
        const bool inTransaction = rng.bounded(2) != 0;
        const bool oneLong = rng.bounded(2) != 0;
        const bool largeAnswer = rng.bounded(3) == 0;
        const bool delayed = rng.bounded(2) != 0;
        const qint64 rate = OdbcQuirks::kSlowestLineBytesPerSecond + rng.bounded(2 * OdbcQuirks::kSlowestLineBytesPerSecond + 1);
        // Past the quiet time on the line, and a little more; on a tunnel past the question's login
        // after it too.
        const qint64 seconds = PeerWatch::kQuietSeconds + 1 + (tunnel ? kWatchLoginSeconds + 2 : 0);
        const qint64 bytes = rate * seconds + rng.bounded(rate * 3);
        const std::string road = QStringLiteral("%1 bytes a second, %2, %3, %4 of %5 bytes%6%7")
                                     .arg(rate)
                                     .arg(tunnel   ? u"a tunnel's one line"_s
                                              : atOnce ? u"taken at once"_s
                                                       : u"passed at the line's pace"_s)
                                     .arg(inTransaction ? u"in a transaction"_s : u"outside a transaction"_s)
                                     .arg(oneLong ? u"one statement"_s : u"many statements"_s)
                                     .arg(bytes)
                                     .arg(largeAnswer ? u", a large answer"_s : QString())
                                     .arg(delayed || tunnel ? u", 30 ms each way"_s : QString())
                                     .toStdString();
        SCOPED_TRACE(road);
        std::printf("case %d: %s\n", run + 1, road.c_str());
        TcpRelay relay(testdb::host(), testdb::port().toUShort());
        ASSERT_TRUE(relay.isListening());
        DbConnection c;
        ASSERT_TRUE(openThrough(c, relay)) << str(c.lastError().text);
        ASSERT_TRUE(c.isWatched());
        const qint64 pid = testdb::StatementLog::backendPid(c);
        if (tunnel) {
            relay.shareTunnel(rate);
        } else {
            relay.setDelay(std::chrono::milliseconds(delayed ? 30 : 0));
            relay.setRateLimit(rate);
            relay.takeAtOnce(atOnce);
        }
        if (!atOnce) {
            ASSERT_GE(relay.paceProgramSockets(rate), 1);
        }
        SqlCommand command(&c);
        if (inTransaction) {
            ASSERT_TRUE(command.execute(u" begin;"_s)) << str(command.lastError().text);
        }
        QString sql;
        int statements = 0;
        if (oneLong) {
            sql = u"select length('%1') as n;"_s.arg(QString(bytes, u'x'));
            statements = 1;
        }
        while (sql.size() < bytes)
            sql += u"select %1 as n where '%2' <> '';"_s.arg(++statements).arg(QString(1000, u'x'));
        if (largeAnswer)
            sql += u"select repeat('x', %1) as answer;"_s.arg(rate * 3);
        QElapsedTimer t;
        t.start();
        std::vector<std::unique_ptr<DataSet>> results;
        DbError error;
        const bool answered = DataSet::openEach(c, sql, results, error);
        std::printf("case %d: %s after %lld ms\n", run + 1, answered ? "answered" : "failed", static_cast<long long>(t.elapsed()));
        EXPECT_TRUE(answered) << str(error.text);
        EXPECT_FALSE(c.isLost());
        ASSERT_EQ(results.size(), size_t(statements + (largeAnswer ? 1 : 0)));
        EXPECT_EQ(results[size_t(statements - 1)]->fieldText(0), QString::number(oneLong ? bytes : statements));
        EXPECT_GE(t.elapsed(), sql.size() * 1000 / rate - 2000) << "the relay did not hold the line's rate";
        if (inTransaction) {
            EXPECT_TRUE(command.execute(u" rollback;"_s)) << str(command.lastError().text);
        }
        EXPECT_EQ(testdb::StatementLog::backendPid(c), pid);
    }
}

// A request that has not reached the server when it could have on the slowest line the programs
// are made for (a slower line, or one that lost it): the connection is cut once that time and the
// quiet time after it have passed since the program wrote it, and the failure says so.
TEST_F(SilencedLink, ARequestThatDoesNotArriveInItsTimeIsCutAsALineTooSlow)
{
    TcpRelay relay(testdb::host(), testdb::port().toUShort());
    ASSERT_TRUE(relay.isListening());
    DbConnection c;
    // The watch's own logins on this line take seconds.
    c.setLoginTimeout(20);
    ASSERT_TRUE(c.open(programString(dbName, relay.host(), QString::number(relay.port())))) << str(c.lastError().text);
    ASSERT_TRUE(c.isWatched());
    // Six seconds on the slowest line, twenty-four on this one.
    constexpr qint64 rate = OdbcQuirks::kSlowestLineBytesPerSecond / 4;
    relay.setRateLimit(rate);
    relay.takeAtOnce(true);
    const QString sql = u"select length('%1') as n"_s.arg(QString(rate * 24, u'x'));
    // The server idle a while before the request: the watch tells a request that has not arrived
    // from one answered the moment it did.
    QThread::msleep(3000);
    DataSet ds;
    const bool answered = ds.open(c, sql);
    EXPECT_FALSE(answered);
    const DbError &error = ds.lastError();
    EXPECT_TRUE(error.connectionLost) << str(error.text);
    EXPECT_TRUE(error.lineTooSlow) << str(error.text);
    EXPECT_FALSE(error.serverSilent) << str(error.text);
    EXPECT_TRUE(error.text.startsWith(PeerWatch::kRequestNotArrived.section(u'(', 0, 0))) << str(error.text);
}

namespace {

// What a wait on a link that stops passing anything, or that loses the answer, came to.
struct CutWait {
    bool answered = false;
    qint64 waited = 0;
    DbError error;
};

// Runs the statement through the relay and does `spoil` to the relay a moment after it is sent.
// A wait that nothing ends is ended after two minutes by closing the relay's connections: the
// failure then is the driver's, not the watch's.
CutWait waitSpoiled(DbConnection &c, TcpRelay &relay, const QString &sql, const std::function<void()> &spoil)
{
    std::atomic<bool> over{false};
    std::thread spoiler([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        spoil();
        for (int i = 0; i < 1200 && !over; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!over)
            relay.closeAll();
    });
    CutWait result;
    QElapsedTimer t;
    t.start();
    DataSet ds;
    result.answered = ds.open(c, sql);
    result.waited = t.elapsed();
    result.error = ds.lastError();
    over = true;
    spoiler.join();
    return result;
}

} // namespace

// A link that stops passing the answer while it keeps the connection, after its first part came.
// A relay (a proxy, a program between) that hangs while its system keeps both connections: the
// kernel's keepalives are answered, nothing else is; the server is asked over a login of the
// watch's own, which gets no answer either, and the connection is cut within the quiet time and a
// login's time-out. Or the rest of the answer is lost on the way while the link stays up: the
// server says it is done with the statement, the program has heard nothing for as long, and the
// connection is cut (a new login would be answered). Either failure says why, and names the
// silence from the last byte the program received, not from the start of the wait.
TEST_F(SilencedLink, AWaitForAnAnswerThatCannotComeIsCut)
{
    const struct {
        const char *what;
        void (*spoil)(TcpRelay &);
        QString why;
        bool serverSilent;
    } cases[] = {
        {"silent server", [](TcpRelay &r) { r.goSilent(); }, PeerWatch::kServerSilent, true},
        {"lost answer", [](TcpRelay &r) { r.swallowReplies(); }, PeerWatch::kAnswerLost, false},
    };
    // An answer of 20 KB after two seconds, five seconds on the line: spoiled once 8 KB have come.
    const QString sql = u"select repeat('x', 20000) from pg_sleep(2)"_s;
    constexpr qint64 rate = OdbcQuirks::kSlowestLineBytesPerSecond;
    constexpr qint64 firstPart = 8000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TcpRelay relay(testdb::host(), testdb::port().toUShort());
        ASSERT_TRUE(relay.isListening());
        DbConnection connection;
        ASSERT_TRUE(openThrough(connection, relay)) << str(connection.lastError().text);
        ASSERT_TRUE(connection.isWatched());
        relay.setRateLimit(rate);
        const qint64 before = relay.bytesToProgram();
        const CutWait w = waitSpoiled(connection, relay, sql, [&] {
            for (int i = 0; i < 600 && relay.bytesToProgram() < before + firstPart; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            c.spoil(relay);
        });
        std::printf("%s: the statement failed after %lld ms: %s\n", c.what, static_cast<long long>(w.waited),
                    w.error.text.toLocal8Bit().constData());
        EXPECT_FALSE(w.answered);
        EXPECT_TRUE(w.error.connectionLost) << str(w.error.text);
        EXPECT_EQ(w.error.serverSilent, c.serverSilent) << str(w.error.text);
        EXPECT_TRUE(w.error.text.startsWith(c.why.section(u':', 0, 0))) << str(w.error.text);
        EXPECT_TRUE(connection.isLost());
        // The first part took the server's two seconds and its own on the line.
        const QRegularExpressionMatch told =
            QRegularExpression(QRegularExpression::escape(c.why.section(u"%1"_s, 0, 0)) + u"(\\d+)"_s).match(w.error.text);
        ASSERT_TRUE(told.hasMatch()) << str(w.error.text);
        const qint64 seconds = told.captured(1).toLongLong();
        EXPECT_GE(seconds, PeerWatch::kQuietSeconds) << str(w.error.text);
        EXPECT_LE(seconds * 1000, w.waited - 2000 - firstPart * 1000 / rate + 1000) << str(w.error.text);
    }
}

// A login at its limit of sessions: the watch's own login is refused, which tells nothing of the
// statement, and the connection is cut as soon as the server has been asked, once, saying why.
// A link that passes nothing at all holds the watch's login too, and the server is silent.
TEST_F(SilencedLink, ALoginAtItsLimitOfSessionsIsCutAndToldOnce)
{
    testdb::TestLogins logins(u"watch"_s);
    const QString login = logins.make(u"limit"_s, true);
    constexpr int limit = 10;
    testdb::exec(u"postgres"_s, u"alter role %1 connection limit %2"_s.arg(login).arg(limit));
    const struct {
        const char *what;
        void (*spoil)(TcpRelay &);
        QString why;
        bool serverSilent;
    } cases[] = {
        {"answer lost, logins refused", [](TcpRelay &r) { r.swallowReplies(); }, PeerWatch::kNotAsked, false},
        {"silent link", [](TcpRelay &r) { r.goSilent(); }, PeerWatch::kServerSilent, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The sessions of the case before have ended on the server.
        const QString sessions = u"select count(*) from pg_stat_activity where usename = '%1'"_s.arg(login);
        for (int i = 0; i < 100 && testdb::value(db(), sessions) != u"0"_s; ++i)
            QThread::msleep(100);
        ASSERT_EQ(testdb::value(db(), sessions), u"0"_s);
        // The login's other sessions, straight to the server; the program's makes the tenth.
        QStringList others;
        for (int i = 1; i < limit; ++i) {
            others << u"watch_limit_%1"_s.arg(i);
            ASSERT_TRUE(testdb::open(others.last(), dbName, login, logins.password()).isOpen()) << i;
        }
        TcpRelay relay(testdb::host(), testdb::port().toUShort());
        ASSERT_TRUE(relay.isListening());
        DbConnection connection;
        connection.setLoginTimeout(kWatchLoginSeconds);
        ASSERT_TRUE(connection.open(adoConnectionString(dbName, relay.host(), QString::number(relay.port()), login,
                                                        logins.password())))
            << str(connection.lastError().text);
        ASSERT_TRUE(connection.isWatched());
        const CutWait w = waitSpoiled(connection, relay, u"select pg_sleep(3)"_s, [&] { c.spoil(relay); });
        std::printf("%s: the statement failed after %lld ms: %s\n", c.what, static_cast<long long>(w.waited),
                    w.error.text.toLocal8Bit().constData());
        EXPECT_FALSE(w.answered);
        EXPECT_TRUE(w.error.connectionLost) << str(w.error.text);
        EXPECT_EQ(w.error.serverSilent, c.serverSilent) << str(w.error.text);
        EXPECT_TRUE(w.error.text.startsWith(c.why.section(u'%', 0, 0))) << str(w.error.text);
        EXPECT_EQ(w.error.text.count(u"Программа разорвала соединение"_s), 1) << str(w.error.text);
        if (c.why == PeerWatch::kNotAsked) {
            EXPECT_TRUE(w.error.text.contains(u"слишком много подключений"_s)) << str(w.error.text);
        }
        // The quiet time, and the question's own bound: a login's time-out, and the quiet time
        // again for a login the server took and then left unanswered.
        EXPECT_LT(w.waited, (2 * PeerWatch::kQuietSeconds + connection.loginTimeout() + 5) * 1000);
        for (const QString &name : others) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
}

TEST_F(SilencedLink, IsFoundDuringAStatementAndReportedAsALostConnection)
{
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-Urn"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "this machine gives no network namespace of one's own (unshare -Urn)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray socketPath = QFile::encodeName(dir.filePath(QStringLiteral("relay")));
    const quint16 clusterPort = quint16(testdb::port().toUInt());
    Relay outside(unixListener(socketPath), [clusterPort] { return tcpConnect(clusterPort); });

    QProcess inside;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInsideSocket), QString::fromLocal8Bit(socketPath));
    env.insert(QString::fromLatin1(kInsideDatabase), dbName);
    inside.setProcessEnvironment(env);
    inside.setProcessChannelMode(QProcess::MergedChannels);
    inside.start(QStringLiteral("unshare"),
                 {QStringLiteral("-Urn"), QCoreApplication::applicationFilePath(),
                  QStringLiteral("--gtest_also_run_disabled_tests"),
                  QStringLiteral("--gtest_filter=InsideItsOwnNetwork.DISABLED_SilencedLink")});
    ASSERT_TRUE(inside.waitForFinished(180000));
    const QString out = QString::fromLocal8Bit(inside.readAll());
    std::printf("%s", out.toLocal8Bit().constData());
    EXPECT_EQ(inside.exitCode(), 0) << str(out);
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << str(out);
}

// Run by the test above, inside the namespace.
TEST(InsideItsOwnNetwork, DISABLED_SilencedLink)
{
    const QByteArray socketPath = qgetenv(kInsideSocket);
    const QString database = qEnvironmentVariable(kInsideDatabase);
    ASSERT_FALSE(socketPath.isEmpty());
    ASSERT_TRUE(setLoopbackUp(true));
    quint16 port = 0;
    Relay relay(tcpListener(&port), [socketPath] { return unixConnect(socketPath); });
    ASSERT_NE(port, 0);

    DbConnection c;
    ASSERT_TRUE(c.open(programString(database, QStringLiteral("127.0.0.1"), QString::number(port))))
        << str(c.lastError().text);
    std::thread silence([] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        setLoopbackUp(false);
    });
    QElapsedTimer t;
    t.start();
    DataSet ds;
    const bool answered = ds.open(c, QStringLiteral("select pg_sleep(150)"));
    const qint64 waited = t.elapsed();
    silence.join();
    std::printf("silenced link: the statement failed after %lld ms: %s\n", static_cast<long long>(waited),
                ds.lastError().text.toLocal8Bit().constData());
    EXPECT_FALSE(answered);
    EXPECT_TRUE(ds.lastError().connectionLost) << str(ds.lastError().text);
    EXPECT_LT(waited, (OdbcQuirks::kSilentPeerSeconds + 10) * 1000);
}
