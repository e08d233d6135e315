#include "TcpRelay.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Bytes on their way to one side, passed on once due.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    size_t written = 0;
};

struct Side {
    int fd = -1;
    std::deque<Chunk> out; // to be written to this side
    bool ended = false;    // this side sent its end
    // With a rate limit: when the link towards this side has passed what it was given so far
    // (a line shared by every connection keeps that in the loop instead).
    Clock::time_point linkFree{};
};

// A slow link holds no more than this much ahead of its rate: the rest waits in the sender's
// system, which hears of it as the link passes it, as on a real slow line.
constexpr auto kLinkAhead = std::chrono::milliseconds(100);
constexpr size_t kLinkPiece = 2048;

// How far ahead of what it has passed a link takes more: kLinkAhead, or taking at once, what its
// buffer holds at the rate (no buffer: anything).
Clock::duration Ahead(qint64 rate, bool atOnce, qint64 buffer)
{
    if (!atOnce)
        return kLinkAhead;
    if (rate <= 0 || buffer <= 0)
        return Clock::duration::max();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(buffer) / double(rate)));
}

// Whether a link that has passed what it was given by `linkFree` takes more now (no rate: always).
bool LinkTakes(Clock::time_point linkFree, Clock::time_point now, qint64 rate, Clock::duration ahead)
{
    return rate <= 0 || ahead == Clock::duration::max() || linkFree <= now + ahead;
}

struct Pair {
    Side program;
    Side server; // fd -1 until the connection to the server is made
    // When the connection to the server is made, on a tunnel's line: once the line has passed what
    // was sent before it, as a tunnel's channel opens on its far side.
    Clock::time_point opensAt{};
    bool dropping = false;
    bool swallowing = false;
    bool closed = false;

    void Close()
    {
        for (Side *s : {&program, &server})
            if (s->fd >= 0) {
                ::close(s->fd);
                s->fd = -1;
            }
        closed = true;
    }
};

void NonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }


// Reads what is there into the other side's queue, as much as the link towards it (`linkFree`)
// takes at `rate` bytes a second (zero: no limit; `atOnce`: all there is, up to `ahead` of what the
// link has passed, the link passing it later), each piece due once the link has passed it and
// `delay` later, counted in `passedBytes`; false when this side ended or failed.
bool ReadInto(Side &from, Side &to, Clock::time_point &linkFree, Clock::time_point now,
              std::chrono::milliseconds delay, qint64 rate, bool atOnce, Clock::duration ahead, qint64 *dropped,
              std::atomic<qint64> &passedBytes)
{
    char buffer[65536];
    for (;;) {
        if (!dropped && !LinkTakes(linkFree, now, rate, ahead))
            return true;
        const size_t room = rate > 0 && !dropped && !atOnce ? kLinkPiece : sizeof buffer;
        const ssize_t n = ::read(from.fd, buffer, room);
        if (n > 0) {
            if (dropped) {
                *dropped += n;
                continue;
            }
            // A piece at a time, each due as the link passes it.
            for (ssize_t at = 0; at < n;) {
                const ssize_t piece = rate > 0 ? std::min<ssize_t>(n - at, ssize_t(kLinkPiece)) : n;
                Clock::time_point passed = now;
                if (rate > 0) {
                    linkFree = std::max(linkFree, now)
                        + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(double(piece) / double(rate)));
                    passed = linkFree;
                }
                to.out.push_back({passed + delay, std::string(buffer + at, size_t(piece))});
                at += piece;
            }
            passedBytes += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// A connection to the server, or -1.
int ConnectTo(const sockaddr_storage &server, socklen_t size)
{
    const int fd = ::socket(server.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&server), size) != 0) {
        ::close(fd);
        return -1;
    }
    if (fd >= 0) {
        const int on = 1;
        NonBlocking(fd);
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

// Writes what is due; false when the side cannot take it any more. A side not connected yet
// keeps it.
bool WriteDue(Side &to, Clock::time_point now)
{
    if (to.fd < 0)
        return true;
    while (!to.out.empty() && to.out.front().due <= now) {
        Chunk &c = to.out.front();
        const ssize_t n = ::send(to.fd, c.bytes.data() + c.written, c.bytes.size() - c.written, MSG_NOSIGNAL);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.written += size_t(n);
        if (c.written == c.bytes.size())
            to.out.pop_front();
    }
    return true;
}

} // namespace

struct TcpRelay::Loop {
    sockaddr_storage server{};
    socklen_t serverSize = 0;
    std::vector<std::unique_ptr<Pair>> pairs;
    std::vector<int> held; // connections taken and never answered
    // A line shared by every connection: when it has passed what it was given, towards the
    // server and towards the program.
    Clock::time_point lineToServer{};
    Clock::time_point lineToProgram{};
    quint64 dropSeen = 0;
    quint64 swallowSeen = 0;
    quint64 closeSeen = 0;
};

TcpRelay::TcpRelay(const QString &serverHost, quint16 serverPort) : m_loop(std::make_unique<Loop>())
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(serverHost.toUtf8().constData(), QByteArray::number(serverPort).constData(), &hints, &found) != 0
        || !found)
        return;
    std::memcpy(&m_loop->server, found->ai_addr, found->ai_addrlen);
    m_loop->serverSize = found->ai_addrlen;
    ::freeaddrinfo(found);

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &size) != 0
        || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    NonBlocking(m_listener);
    m_port = ntohs(a.sin_port);

    m_thread = std::thread([this] {
        Loop &loop = *m_loop;
        std::vector<pollfd> polled;
        while (!m_stop.load()) {
            std::chrono::milliseconds delay;
            qint64 rate = 0;
            bool atOnce = false;
            qint64 buffer = 0;
            bool silent = false;
            bool shared = false;
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                delay = m_delay;
                rate = m_rate;
                atOnce = m_atOnce && m_rate > 0;
                buffer = m_buffer;
                silent = m_silent;
                shared = m_sharedLine;
                if (loop.dropSeen != m_dropGeneration) {
                    loop.dropSeen = m_dropGeneration;
                    for (auto &p : loop.pairs)
                        p->dropping = true;
                }
                if (loop.swallowSeen != m_swallowGeneration) {
                    loop.swallowSeen = m_swallowGeneration;
                    for (auto &p : loop.pairs)
                        p->swallowing = true;
                }
                if (loop.closeSeen != m_closeGeneration) {
                    loop.closeSeen = m_closeGeneration;
                    for (auto &p : loop.pairs)
                        p->Close();
                    loop.pairs.clear();
                    for (int fd : loop.held)
                        ::close(fd);
                    loop.held.clear();
                }
            }
            // The link towards a side of a pair: its own, or the line they all share.
            const auto link = [&](Pair &p, Side &to) -> Clock::time_point & {
                if (shared)
                    return &to == &p.server ? loop.lineToServer : loop.lineToProgram;
                return to.linkFree;
            };
            const Clock::duration ahead = Ahead(rate, atOnce, buffer);
            const Clock::time_point now = Clock::now();
            // Asleep until the first piece not yet due is, or something arrives.
            int timeout = -1;
            polled.assign({{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}});
            const auto wakeAt = [&](Clock::time_point at) {
                const int wait = int(std::max<qint64>(std::chrono::ceil<std::chrono::milliseconds>(at - now).count(), 0));
                timeout = timeout < 0 ? wait : std::min(timeout, wait);
            };
            // Silent, it neither reads nor writes: the systems' buffers take what they can.
            for (auto &p : loop.pairs) {
                if (silent)
                    break;
                if (p->server.fd < 0 && !p->closed) {
                    if (p->opensAt <= now)
                        p->server.fd = ConnectTo(loop.server, loop.serverSize);
                    else
                        wakeAt(p->opensAt);
                    if (p->server.fd < 0 && p->opensAt <= now)
                        p->Close();
                }
                for (Side *s : {&p->program, &p->server}) {
                    Side &to = s == &p->program ? p->server : p->program;
                    // A slow link that holds enough is read again once it has passed some.
                    const Clock::time_point linkFree = link(*p, to);
                    const bool takes = LinkTakes(linkFree, now, rate, ahead);
                    if (!takes)
                        wakeAt(linkFree - ahead);
                    short events = s->ended || !takes ? 0 : POLLIN;
                    if (!s->out.empty()) {
                        if (s->out.front().due <= now)
                            events |= POLLOUT;
                        else
                            wakeAt(s->out.front().due);
                    }
                    // Not asked about at all while it may not be read, lest its end wake the loop
                    // again and again.
                    polled.push_back({events == 0 && !takes ? -1 : s->fd, events, 0});
                }
            }
            if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR)
                break;
            if (polled[0].revents) {
                char drain[64];
                while (::read(m_wake[0], drain, sizeof drain) > 0) {
                }
            }
            if (polled[1].revents & POLLIN) {
                for (;;) {
                    const int program = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                    if (program < 0)
                        break;
                    bool hold = false;
                    {
                        // Read at each connection: one made right after holdNewConnections is held.
                        const std::lock_guard<std::mutex> lock(m_mutex);
                        hold = m_hold || m_silent;
                    }
                    if (hold) {
                        loop.held.push_back(program);
                        continue;
                    }
                    auto pair = std::make_unique<Pair>();
                    // On a tunnel's line the connection reaches the server behind what was sent
                    // before it; otherwise at once.
                    if (shared && atOnce)
                        pair->opensAt = std::max(loop.lineToServer, Clock::now()) + delay;
                    else if ((pair->server.fd = ConnectTo(loop.server, loop.serverSize)) < 0) {
                        ::close(program);
                        continue;
                    }
                    const int on = 1;
                    NonBlocking(program);
                    ::setsockopt(program, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    pair->program.fd = program;
                    loop.pairs.push_back(std::move(pair));
                    ++m_connections;
                }
            }
            const Clock::time_point later = Clock::now();
            size_t at = 2;
            for (size_t i = 0; i < loop.pairs.size() && at + 1 < polled.size(); ++i, at += 2) {
                Pair &p = *loop.pairs[i];
                const short fromProgram = polled[at].revents;
                const short fromServer = polled[at + 1].revents;
                if ((fromProgram & (POLLIN | POLLHUP | POLLERR)) && !p.program.ended
                    && !ReadInto(p.program, p.server, link(p, p.server), later, delay, rate, atOnce, ahead, nullptr,
                                 m_toServer))
                    p.program.ended = true;
                if ((fromServer & (POLLIN | POLLHUP | POLLERR)) && !p.server.ended) {
                    qint64 dropped = 0;
                    const bool open = ReadInto(p.server, p.program, link(p, p.program), later, delay, rate, atOnce,
                                               ahead, p.dropping || p.swallowing ? &dropped : nullptr, m_toProgram);
                    m_dropped += dropped;
                    if (p.dropping && dropped > 0) {
                        // The server has answered: the program never hears it.
                        p.Close();
                        continue;
                    }
                    if (!open)
                        p.server.ended = true;
                }
                if (!WriteDue(p.server, later) || !WriteDue(p.program, later)) {
                    p.Close();
                    continue;
                }
                // One side ended and everything it sent has been passed on.
                if ((p.program.ended && p.server.out.empty()) || (p.server.ended && p.program.out.empty()))
                    p.Close();
            }
            std::erase_if(loop.pairs, [](const std::unique_ptr<Pair> &p) { return p->closed; });
        }
        for (auto &p : loop.pairs)
            p->Close();
        for (int fd : loop.held)
            ::close(fd);
    });
}

TcpRelay::~TcpRelay()
{
    m_stop = true;
    Wake();
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : {m_listener, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

void TcpRelay::Wake()
{
    if (m_wake[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
    }
}

void TcpRelay::dropReplies()
{
    change([&] { ++m_dropGeneration; });
}

void TcpRelay::goSilent()
{
    change([&] { m_silent = true; });
}

void TcpRelay::resume()
{
    change([&] { m_silent = false; });
}

void TcpRelay::swallowReplies()
{
    change([&] { ++m_swallowGeneration; });
}

std::vector<std::pair<int, unsigned long>> TcpRelay::socketsTo(quint16 port)
{
    std::vector<std::pair<int, unsigned long>> found;
    DIR *folder = ::opendir("/proc/self/fd");
    while (const dirent *entry = folder ? ::readdir(folder) : nullptr) {
        const int fd = std::atoi(entry->d_name);
        struct stat st {};
        sockaddr_in peer {};
        socklen_t size = sizeof peer;
        if (fd > 2 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)
            && ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) == 0 && peer.sin_family == AF_INET
            && ntohs(peer.sin_port) == port)
            found.push_back({fd, (unsigned long)st.st_ino});
    }
    if (folder)
        ::closedir(folder);
    return found;
}

int TcpRelay::paceProgramSockets(qint64 bytesPerSecond) const
{
    int paced = 0;
    const unsigned pace = unsigned(bytesPerSecond);
    for (const auto &socket : socketsTo(m_port))
        paced += ::setsockopt(socket.first, SOL_SOCKET, SO_MAX_PACING_RATE, &pace, sizeof pace) == 0;
    return paced;
}

void TcpRelay::closeAll()
{
    change([&] { ++m_closeGeneration; });
}

void TcpRelay::holdNewConnections()
{
    change([&] { m_hold = true; });
}

void TcpRelay::setRateLimit(qint64 bytesPerSecond)
{
    change([&] { m_rate = bytesPerSecond; });
}

void TcpRelay::shareLine(bool shared)
{
    change([&] { m_sharedLine = shared; });
}

void TcpRelay::takeAtOnce(bool atOnce)
{
    change([&] { m_atOnce = atOnce; });
}

void TcpRelay::shareTunnel(qint64 bytesPerSecond)
{
    change([&] {
        m_sharedLine = true;
        m_atOnce = true;
        m_buffer = kTunnelBuffer;
        m_rate = bytesPerSecond;
        m_delay = kTunnelDelay;
    });
}

void TcpRelay::setDelay(std::chrono::milliseconds delay)
{
    change([&] { m_delay = delay; });
}
