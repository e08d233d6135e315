#pragma once
// A TCP proxy of the benchmarks between a program and the cluster: every piece of data waits a
// fixed delay before it goes on, each way, as between a district office and the region's server.
// It also counts exchanges: a client that sends after the server last answered starts one, so a
// statement and its reply count one however many packets they take, and two statements sent
// before any reply count one as well.
//
// One thread serves every connection; writes block, which is fine for the one program at a time
// a benchmark runs through it.

#include <QString>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <list>
#include <thread>
#include <vector>

namespace bench {

class DelayProxy {
public:
    using Clock = std::chrono::steady_clock;

    DelayProxy(const QString &serverHost, int serverPort, std::chrono::microseconds delay)
        : m_serverHost(serverHost.toStdString()), m_serverPort(serverPort), m_delay(delay)
    {
    }
    ~DelayProxy() { stop(); }
    DelayProxy(const DelayProxy &) = delete;
    DelayProxy &operator=(const DelayProxy &) = delete;

    // Listens on a free port of 127.0.0.1; false when it cannot.
    bool start()
    {
        std::signal(SIGPIPE, SIG_IGN);
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
            || listen(m_listen, 16) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &length) != 0
            || pipe2(m_wake, O_CLOEXEC) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
        return true;
    }
    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        (void)!write(m_wake[1], "x", 1);
        m_thread.join();
        for (int fd : {m_listen, m_wake[0], m_wake[1]})
            if (fd >= 0)
                close(fd);
    }

    int port() const { return m_port; }
    long exchanges() const { return m_exchanges; }

private:
    struct Piece {
        Clock::time_point due;
        std::vector<char> bytes;
    };
    struct Pair {
        int client = -1, server = -1;
        std::deque<Piece> toServer, toClient;
        bool answered = true; // the server spoke since the client last did
        bool closing = false;
    };

    int connectServer() const
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(m_serverPort));
        if (fd < 0 || inet_pton(AF_INET, m_serverHost.c_str(), &a.sin_addr) != 1
            || connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            if (fd >= 0)
                close(fd);
            return -1;
        }
        return fd;
    }

    static void noDelay(int fd)
    {
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    // Reads what there is into the queue; false at the end of the stream.
    bool take(int fd, std::deque<Piece> &queue)
    {
        std::vector<char> buffer(256 * 1024);
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            return false;
        buffer.resize(size_t(n));
        queue.push_back({Clock::now() + m_delay, std::move(buffer)});
        return true;
    }

    // Writes the pieces whose time has come; false when the peer is gone.
    static bool deliver(int fd, std::deque<Piece> &queue, Clock::time_point now)
    {
        while (!queue.empty() && queue.front().due <= now) {
            const std::vector<char> &b = queue.front().bytes;
            size_t done = 0;
            while (done < b.size()) {
                const ssize_t n = write(fd, b.data() + done, b.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return false;
                done += size_t(n);
            }
            queue.pop_front();
        }
        return true;
    }

    void run()
    {
        std::list<Pair> pairs;
        while (!m_stop) {
            // Sleep until something arrives or the next piece is due.
            Clock::time_point next = Clock::time_point::max();
            for (const Pair &p : pairs)
                for (const std::deque<Piece> *q : {&p.toServer, &p.toClient})
                    if (!q->empty())
                        next = std::min(next, q->front().due);
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            for (const Pair &p : pairs)
                if (!p.closing) {
                    fds.push_back({p.client, POLLIN, 0});
                    fds.push_back({p.server, POLLIN, 0});
                }
            timespec wait{};
            timespec *timeout = nullptr;
            if (next != Clock::time_point::max()) {
                const auto ns = std::max<long long>(
                    0, std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now()).count());
                wait.tv_sec = time_t(ns / 1000000000);
                wait.tv_nsec = long(ns % 1000000000);
                timeout = &wait;
            }
            if (ppoll(fds.data(), fds.size(), timeout, nullptr) < 0 && errno != EINTR)
                return;
            // The pairs polled, in the order of fds; one accepted below is polled next time.
            size_t i = 2;
            for (Pair &p : pairs) {
                if (p.closing)
                    continue;
                const short fromClient = fds[i++].revents, fromServer = fds[i++].revents;
                if (fromClient & (POLLIN | POLLHUP | POLLERR)) {
                    if (take(p.client, p.toServer)) {
                        if (p.answered)
                            ++m_exchanges;
                        p.answered = false;
                    } else {
                        p.closing = true;
                    }
                }
                if (fromServer & (POLLIN | POLLHUP | POLLERR)) {
                    if (take(p.server, p.toClient))
                        p.answered = true;
                    else
                        p.closing = true;
                }
            }
            if (fds[0].revents & POLLIN) {
                Pair p;
                p.client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                p.server = p.client >= 0 ? connectServer() : -1;
                if (p.server >= 0) {
                    noDelay(p.client);
                    noDelay(p.server);
                    pairs.push_back(std::move(p));
                } else if (p.client >= 0) {
                    close(p.client);
                }
            }
            const Clock::time_point now = Clock::now();
            for (auto it = pairs.begin(); it != pairs.end();) {
                const bool alive = deliver(it->server, it->toServer, now) && deliver(it->client, it->toClient, now);
                // A closed side ends the pair once what it sent before has gone on.
                if (!alive || (it->closing && it->toServer.empty() && it->toClient.empty())) {
                    close(it->client);
                    close(it->server);
                    it = pairs.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (Pair &p : pairs) {
            close(p.client);
            close(p.server);
        }
    }

    std::string m_serverHost;
    int m_serverPort;
    std::chrono::microseconds m_delay;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_exchanges{0};
    std::thread m_thread;
};

} // namespace bench
