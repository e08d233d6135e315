// Waits that must end: a server that takes the connection and never answers, a link that
// goes silent in the middle of a statement. And the wait that must not end: a long
// statement on a live link.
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
#include "QtPrinters.h"
#include "SilentServer.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

class SilencedLink : public testdb::DatabaseTest {};

TEST_F(SilencedLink, ALongStatementOnALiveLinkIsNotCut)
{
    DbConnection c;
    ASSERT_TRUE(c.open(programString(dbName, testdb::host(), testdb::port()))) << str(c.lastError().text);
    DataSet ds;
    const int seconds = OdbcQuirks::kSilentPeerSeconds + 4;
    EXPECT_TRUE(ds.open(c, QStringLiteral("select pg_sleep(%1), 'done'").arg(seconds))) << str(ds.lastError().text);
    EXPECT_EQ(ds.fieldText(1), QStringLiteral("done"));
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
