#include "PeerWatch.h"

#include "OdbcQuirks.h"

#include <QElapsedTimer>

#include <sql.h>
#include <sqlext.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
// The system's own tcp_info: the C library's lacks the counts of bytes.
#include <linux/sockios.h>
#include <linux/tcp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <limits>

namespace {

using namespace std::chrono;

enum WaitKind { kNone = 0, kStatement = 1, kLogin = 2 };

std::int64_t nowMs() { return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count(); }

// Logins and the questions of the watch find their own sockets by what is new among the
// process's connections to the server's port: they take turns, so that two of them never
// take each other's. A turn not had at once within a second is done without (the socket may
// then not be told apart, and goes unwatched).
std::timed_mutex &loginTurn()
{
    static std::timed_mutex turn;
    return turn;
}
constexpr seconds kTurnWait{1};

// A question's login gets the connection's time-out, or what the programs give a login when
// the connection has none of its own: a loaded server must not pass for a silent one.
int probeLoginTimeout(int loginTimeout) { return loginTimeout > 0 ? std::max(loginTimeout, 2) : 15; }

using SocketSet = std::vector<std::pair<int, quint64>>; // descriptor, inode

quint16 peerPort(int fd)
{
    sockaddr_storage a {};
    socklen_t size = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&a), &size) != 0)
        return 0;
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&a)->sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&a)->sin6_port);
    return 0;
}

// The connected TCP sockets of this process whose peer has the port.
SocketSet socketsTo(quint16 port)
{
    SocketSet found;
    DIR *folder = ::opendir("/proc/self/fd");
    if (!folder)
        return found;
    const int own = ::dirfd(folder);
    while (const dirent *entry = ::readdir(folder)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        struct stat st {};
        int type = 0;
        socklen_t size = sizeof type;
        if (::fstat(int(fd), &st) == 0 && S_ISSOCK(st.st_mode)
            && ::getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM
            && peerPort(int(fd)) == port)
            found.push_back({int(fd), quint64(st.st_ino)});
    }
    ::closedir(folder);
    return found;
}

SocketSet newSockets(const SocketSet &before, const SocketSet &now)
{
    SocketSet added;
    for (const auto &socket : now)
        if (std::none_of(before.begin(), before.end(), [&](const auto &b) { return b.second == socket.second; }))
            added.push_back(socket);
    return added;
}

// A descriptor of our own for the socket, as long as the number still names that socket; -1
// otherwise. Shut down through it, the socket can never be another one that took its number.
int holdSocket(const std::pair<int, quint64> &socket)
{
    const int fd = ::fcntl(socket.first, F_DUPFD_CLOEXEC, 0);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || quint64(st.st_ino) != socket.second)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What has passed on a connection as the system sees it.
struct Traffic {
    qint64 receivedMsAgo = -1; // since data last arrived; -1 when the system does not say
    qint64 ackedMsAgo = -1;    // since an acknowledgement last arrived
    qint64 sentMsAgo = -1;     // since data of ours last went out
    bool counted = false;      // the system counts bytes (Linux 4.1 and later)
    quint64 acked = 0;         // bytes of ours the peer acknowledged
    quint64 received = 0;      // bytes received
    bool sending = false;      // bytes of ours not yet acknowledged
};

Traffic traffic(int fd)
{
    Traffic t;
    tcp_info info {};
    socklen_t size = sizeof info;
    if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return t;
    t.receivedMsAgo = info.tcpi_last_data_recv;
    t.ackedMsAgo = info.tcpi_last_ack_recv;
    t.sentMsAgo = info.tcpi_last_data_sent;
    if (size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return t;
    t.counted = true;
    t.acked = info.tcpi_bytes_acked;
    t.received = info.tcpi_bytes_received;
    int queued = 0;
    t.sending = ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0;
    return t;
}

// Milliseconds since data last arrived on the socket; -1 when the system does not say.
qint64 silenceMs(int fd) { return traffic(fd).receivedMsAgo; }

// While bytes of the program's are on their way out, how far they got is known only by looking:
// so often, that a link that stops passing them is found within a second of the quiet time.
constexpr qint64 kSendingLookMs = 1000;

// The first diagnostic record's message and the driver's code.
QString diagnostics(SQLSMALLINT type, SQLHANDLE handle, int *nativeCode = nullptr)
{
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR text[1024] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, 1, state, &native, text, SQLSMALLINT(std::size(text)), &length)))
        return {};
    if (nativeCode)
        *nativeCode = int(native);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), std::min<qsizetype>(length, 1023));
}

} // namespace

// One question to the server, on a thread of its own: the watch waits for it no longer than a
// login and the quiet time, and then shuts its socket down, should it hang on a server that took
// its login and went silent.
struct PeerWatch::Probe {
    QString attributes;
    qint64 backendPid = 0;
    int loginTimeout = 0;
    quint16 port = 0;

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    ServerAnswer answer;
    SocketSet before; // the sockets before its login
    bool inLogin = false; // in the driver's login, holding the login turn
    int socket = -1; // its own, once known

    void run();
    void finish(const ServerAnswer &a)
    {
        const std::lock_guard lock(mutex);
        answer = a;
        done = true;
        finished.notify_all();
    }
    // Under `mutex`: no answer is waited for any more, and a question that hangs ends. Its
    // socket not known yet (it hangs in the driver's questions after the login, while it still
    // holds the login turn), the sockets new since it began are `counted` in: the turn kept
    // every other login from making one.
    void abandon(bool counting)
    {
        abandoned = true;
        if (socket >= 0) {
            ::shutdown(socket, SHUT_RDWR);
            return;
        }
        if (!inLogin || !counting)
            return;
        for (const auto &s : newSockets(before, socketsTo(port))) {
            const int fd = holdSocket(s);
            if (fd >= 0) {
                ::shutdown(fd, SHUT_RDWR);
                ::close(fd);
            }
        }
    }
};

void PeerWatch::Probe::run()
{
    ServerAnswer a;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool connected = false;
    const auto end = [&] {
        if (stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (connected)
            SQLDisconnect(dbc);
        if (dbc)
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
        const std::lock_guard lock(mutex);
        if (socket >= 0)
            ::close(socket);
        socket = -1;
    };
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))
        || !SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))
        || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        a.outcome = ServerAnswer::Refused;
        end();
        finish(a);
        return;
    }
    if (loginTimeout > 0)
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(loginTimeout)), 0);
    {
        std::unique_lock turn(loginTurn(), kTurnWait);
        {
            const std::lock_guard lock(mutex);
            before = socketsTo(port);
            inLogin = turn.owns_lock();
        }
        QElapsedTimer login;
        login.start();
        const SQLRETURN r = SQLDriverConnectW(dbc, nullptr,
                                              const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(attributes.utf16())),
                                              SQLSMALLINT(attributes.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(r)) {
            {
                const std::lock_guard lock(mutex);
                inLogin = false;
            }
            int native = 0;
            const QString message = diagnostics(SQL_HANDLE_DBC, dbc, &native);
            const bool timedOut = OdbcQuirks::isLoginTimeout(native, message)
                || (loginTimeout > 0 && login.elapsed() >= loginTimeout * 1000LL - 250);
            a.outcome = timedOut ? ServerAnswer::Silent : ServerAnswer::Refused;
            a.refusal = OdbcQuirks::shownMessage(message);
            end();
            finish(a);
            return;
        }
        connected = true;
        const std::lock_guard lock(mutex);
        inLogin = false;
        const SocketSet mine = newSockets(before, socketsTo(port));
        if (mine.size() == 1)
            socket = holdSocket(mine.front());
        if (abandoned && socket >= 0)
            ::shutdown(socket, SHUT_RDWR);
    }
    const QString question = QStringLiteral("select coalesce(state, ''), coalesce(wait_event_type, ''), "
                                            "coalesce(extract(epoch from clock_timestamp() - state_change), 0) "
                                            "from pg_stat_activity where pid = %1")
                                 .arg(backendPid);
    a.outcome = ServerAnswer::Refused;
    a.askedAt = nowMs();
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))
        && SQL_SUCCEEDED(SQLExecDirectW(stmt, const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(question.utf16())),
                                        SQLINTEGER(question.size())))) {
        const SQLRETURN fetched = SQLFetch(stmt);
        if (fetched == SQL_NO_DATA) {
            a.outcome = ServerAnswer::Answered;
        } else if (SQL_SUCCEEDED(fetched)) {
            char state[64] = {};
            char waitType[64] = {};
            double idle = 0;
            SQLLEN ind = 0;
            if (SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, state, sizeof state, &ind))
                && SQL_SUCCEEDED(SQLGetData(stmt, 2, SQL_C_CHAR, waitType, sizeof waitType, &ind))
                && SQL_SUCCEEDED(SQLGetData(stmt, 3, SQL_C_DOUBLE, &idle, 0, &ind))) {
                a.outcome = ServerAnswer::Answered;
                a.found = true;
                a.state = QString::fromUtf8(state);
                a.waitEventType = QString::fromUtf8(waitType);
                a.idleSeconds = idle;
            }
        }
    }
    a.answeredAt = nowMs();
    if (a.outcome == ServerAnswer::Refused && stmt)
        a.refusal = OdbcQuirks::shownMessage(diagnostics(SQL_HANDLE_STMT, stmt));
    end();
    finish(a);
}

// The program's last write is dated by the system in its ticks.
constexpr double kTick = 0.05;

PeerWatch::Verdict PeerWatch::judge(const ServerAnswer &answer, SinceWait since)
{
    switch (answer.outcome) {
    case ServerAnswer::Silent:
    case ServerAnswer::Refused:
        // Asked while the request may still be on the line: on a line the connections share the
        // question queued behind it, and a refusal tells nothing of a request not read yet.
        if (since.lineLeft > 0)
            return Verdict::Queued;
        // Refused: the server is there, but whether it works on the statement cannot be known:
        // a login at its limit of sessions would wait without end on a link that went silent.
        return Verdict::Cut;
    case ServerAnswer::Answered:
        break;
    }
    if (!answer.found)
        return Verdict::Cut;
    if (answer.state == u"active")
        // Working, or waiting for a lock; or waiting to read from or write to the program, which
        // has heard nothing for as long: then the link is what is stuck.
        return answer.waitEventType == u"Client" ? Verdict::Cut : Verdict::Wait;
    // Any other state (statistics turned off: "disabled") tells nothing.
    const bool idle = answer.state == u"idle" || answer.state.startsWith(u"idle in transaction");
    if (!idle)
        return Verdict::Wait;
    if (since.begunAtMost >= 0) {
        // Idle since before the wait began: the request has not been read whole.
        if (answer.idleSeconds > since.begunAtMost + kTick)
            return Verdict::Arriving;
        // Idle since about the time the program wrote it: before, or a moment after.
        if (answer.idleSeconds >= since.writtenAtLeast - kTick)
            return Verdict::MaybeArriving;
    }
    // Finished long enough ago that its answer would have arrived.
    return answer.idleSeconds >= kQuietSeconds ? Verdict::Cut : Verdict::Wait;
}

qint64 PeerWatch::arrivalMs(qint64 requestBytes)
{
    constexpr qint64 kServerFirstMs = 2000;
    return requestBytes > 0 ? OdbcQuirks::slowestLineMs(requestBytes) + kServerFirstMs : 0;
}

PeerWatch::PeerWatch()
{
    // Started once every member is made.
    m_thread = std::thread([this] { run(); });
}

PeerWatch::~PeerWatch()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    forget();
    m_thread.join();
    forget();
}

PeerWatch::Login::Login(PeerWatch &watch, quint16 serverPort, int loginTimeoutSeconds)
    : m_watch(watch), m_turn(loginTurn(), std::defer_lock), m_port(serverPort)
{
    m_watch.forget();
    m_turn.try_lock_for(kTurnWait);
    m_before = socketsTo(serverPort);
    const std::lock_guard lock(m_watch.m_mutex);
    m_watch.m_port = serverPort;
    m_watch.m_loginTimeout = loginTimeoutSeconds;
    m_watch.m_loginBefore = m_before;
    m_watch.arm(kLogin);
}

PeerWatch::Login::~Login()
{
    const std::lock_guard lock(m_watch.m_mutex);
    m_watch.disarm();
}

bool PeerWatch::Login::watch(qint64 backendPid, const QString &attributes)
{
    const SocketSet mine = newSockets(m_before, socketsTo(m_port));
    const int socket = mine.size() == 1 ? holdSocket(mine.front()) : -1;
    const std::lock_guard lock(m_watch.m_mutex);
    m_watch.m_socket = socket;
    m_watch.m_backendPid = backendPid;
    m_watch.m_attributes = attributes;
    return socket >= 0;
}

void PeerWatch::beginWait(qint64 requestBytes)
{
    const std::lock_guard lock(m_mutex);
    m_requestBytes = requestBytes;
    arm(kStatement);
}

void PeerWatch::endWait()
{
    const std::lock_guard lock(m_mutex);
    disarm();
    // A question about it, which may wait minutes behind a request on a slow line, is not waited
    // for: the next wait gets its own.
    abandonQuestion();
}

void PeerWatch::arm(int kind)
{
    m_kind = kind;
    m_since = nowMs();
    ++m_generation;
    // What moved before the wait is not the wait's.
    const Traffic t = kind == kStatement ? traffic(m_socket) : Traffic();
    m_acked = t.acked;
    m_received = t.received;
    m_movedAt = m_since;
    m_receivedAt = m_since;
    m_writtenAt = m_since;
    if (kind != kStatement)
        m_requestBytes = 0;
    // The thread is woken only when it would look later than this wait needs: most waits are
    // over long before.
    const qint64 first = kind == kLogin ? m_loginTimeout * 1000LL + kQuietSeconds * 1000 : kQuietSeconds * 1000;
    if (m_since + first < m_nextLook)
        m_wake.notify_one();
}

void PeerWatch::disarm() { m_kind = kNone; }

void PeerWatch::abandonQuestion()
{
    if (m_probe) {
        const std::lock_guard asked(m_probe->mutex);
        m_probe->abandon(false);
        m_probe->finished.notify_all();
    }
}

void PeerWatch::forget()
{
    const std::lock_guard lock(m_mutex);
    // A question about the connection is no longer waited for.
    abandonQuestion();
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_backendPid = 0;
    m_attributes.clear();
    m_cut.clear();
    m_cutSilent = false;
    m_cutTooSlow = false;
    ++m_generation;
}

bool PeerWatch::isWatching() const
{
    const std::lock_guard lock(m_mutex);
    return m_socket >= 0;
}

void PeerWatch::keepLoss(const QString &why)
{
    const std::lock_guard lock(m_mutex);
    if (m_cut.isEmpty())
        m_cut = why;
}

QString PeerWatch::cutReason(bool *silent, bool *tooSlow) const
{
    const std::lock_guard lock(m_mutex);
    if (silent)
        *silent = m_cutSilent;
    if (tooSlow)
        *tooSlow = m_cutTooSlow;
    return m_cut;
}

void PeerWatch::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (m_kind == kNone) {
            m_nextLook = std::numeric_limits<qint64>::max();
            m_wake.wait(lock, [this] { return m_stop || m_kind != kNone; });
            continue;
        }
        const milliseconds pause = look(lock);
        m_nextLook = nowMs() + pause.count();
        if (!m_stop && pause.count() > 0)
            m_wake.wait_for(lock, pause);
    }
}

milliseconds PeerWatch::look(std::unique_lock<std::mutex> &lock)
{
    constexpr qint64 quiet = kQuietSeconds * 1000;
    const qint64 waited = nowMs() - m_since;
    if (m_kind == kLogin) {
        // The login's own time-out first, then as long without a byte; a login left without a
        // time-out is left alone.
        if (m_loginTimeout <= 0)
            return milliseconds(quiet);
        const qint64 due = m_loginTimeout * 1000LL + quiet;
        if (waited < due)
            return milliseconds(due - waited);
        for (const auto &socket : newSockets(m_loginBefore, socketsTo(m_port))) {
            const int fd = holdSocket(socket);
            const qint64 silence = fd >= 0 ? silenceMs(fd) : -1;
            if (silence >= quiet)
                cut(fd, kServerSilent.arg(std::min(waited, silence) / 1000), true);
            if (fd >= 0)
                ::close(fd);
        }
        return milliseconds(quiet);
    }
    if (m_socket < 0)
        return milliseconds(quiet);
    bool sending = false;
    const qint64 quietFor = stillFor(&sending);
    if (quietFor < quiet) {
        const qint64 next = std::max<qint64>(quiet - quietFor, 100);
        return milliseconds(sending ? std::min(next, kSendingLookMs) : next);
    }
    const quint64 generation = m_generation;
    const ServerAnswer answer = ask(lock);
    if (m_stop || m_kind != kStatement || m_generation != generation)
        return milliseconds(0);
    SinceWait since;
    if (answer.askedAt > 0) {
        since.begunAtMost = double(answer.answeredAt - m_since) / 1000;
        since.writtenAtLeast = double(answer.askedAt - m_writtenAt) / 1000;
    }
    since.lineLeft = double(lineFreeAt() - nowMs()) / 1000;
    const Verdict verdict = judge(answer, since);
    // Asked again (bytes may move meanwhile) once the request has had its time on the line.
    if (verdict == Verdict::Queued && stillFor(nullptr) >= quiet)
        return milliseconds(std::max<qint64>(lineFreeAt() - nowMs(), 100));
    // Bytes that moved while the server was asked tell more than its answer.
    const bool arriving = verdict == Verdict::Arriving || verdict == Verdict::MaybeArriving;
    if (arriving && stillFor(nullptr) >= quiet) {
        // Asked again (bytes may move meanwhile) once the request has had its time on the line.
        const qint64 due = m_writtenAt + arrivalMs(m_requestBytes) + quiet;
        const qint64 left = due - nowMs();
        if (left > 0)
            return milliseconds(std::max<qint64>(left, 100));
        // A server that may have answered the moment it read the request: its answer was lost.
        if (verdict == Verdict::MaybeArriving)
            cut(m_socket, kAnswerLost.arg(unheardFor() / 1000), false);
        else
            cut(m_socket,
                kRequestNotArrived.arg(std::max<qint64>((m_requestBytes + 1023) / 1024, 1))
                    .arg((nowMs() - m_writtenAt) / 1000)
                    .arg(OdbcQuirks::kSlowestLineBytesPerSecond),
                false, true);
        return milliseconds(quiet);
    }
    const qint64 still = verdict == Verdict::Cut ? stillFor(nullptr) : 0;
    if (still >= quiet) {
        // The silence told is the program's own: since the last byte it received (either way,
        // where the text says so), not since the wait began.
        const qint64 unheard = unheardFor() / 1000;
        switch (answer.outcome) {
        case ServerAnswer::Silent:
            cut(m_socket, kServerSilent.arg(unheard), true);
            break;
        case ServerAnswer::Refused:
            cut(m_socket,
                kNotAsked.arg(still / 1000)
                    .arg(answer.refusal.trimmed().isEmpty() ? kNoReason : answer.refusal.trimmed()),
                false);
            break;
        case ServerAnswer::Answered:
            cut(m_socket, kAnswerLost.arg(unheard), false);
            break;
        }
        return milliseconds(quiet);
    }
    // Done just now: asked again when its answer would have come.
    if (answer.found && answer.state != u"active" && answer.idleSeconds < kQuietSeconds)
        return milliseconds(std::max<qint64>(qint64((kQuietSeconds - answer.idleSeconds) * 1000), 1000));
    return milliseconds(quiet);
}

PeerWatch::ServerAnswer PeerWatch::ask(std::unique_lock<std::mutex> &lock)
{
    auto probe = std::make_shared<Probe>();
    probe->attributes = m_attributes;
    probe->backendPid = m_backendPid;
    // Its login queues behind what of the request may still be on a line the connections share:
    // it gets that time, and the quiet time after it, besides its own.
    const qint64 queued = lineFreeAt() - nowMs();
    probe->loginTimeout = probeLoginTimeout(m_loginTimeout) + int(queued > 0 ? (queued + 500) / 1000 : 0);
    probe->port = m_port;
    m_probe = probe;
    lock.unlock();
    std::thread([probe] { probe->run(); }).detach();
    ServerAnswer answer;
    {
        std::unique_lock asked(probe->mutex);
        const seconds deadline(probe->loginTimeout + kQuietSeconds);
        if (probe->finished.wait_for(asked, deadline, [&] { return probe->done || probe->abandoned; })) {
            if (probe->done)
                answer = probe->answer;
        } else {
            // It hangs on a server that took its login: it ends now, its answer is silence.
            probe->abandon(true);
        }
    }
    lock.lock();
    m_probe.reset();
    return answer;
}

qint64 PeerWatch::stillFor(bool *sending)
{
    const qint64 now = nowMs();
    const Traffic t = traffic(m_socket);
    // A change is dated by the system's own clock of the socket, not by the look that sees it:
    // looks are seconds apart.
    if (t.counted && t.received != m_received) {
        m_received = t.received;
        m_movedAt = std::max<qint64>(m_movedAt, t.receivedMsAgo >= 0 ? now - t.receivedMsAgo : now);
    }
    if (t.counted && t.acked != m_acked) {
        m_acked = t.acked;
        m_movedAt = std::max<qint64>(m_movedAt, t.ackedMsAgo >= 0 ? now - t.ackedMsAgo : now);
    }
    // The program's last write: what it handed its system has all gone out (a relay may have
    // taken it at once, the server not yet).
    if (t.sending || t.sentMsAgo < 0)
        m_writtenAt = now;
    else
        m_writtenAt = std::max<qint64>(m_writtenAt, now - t.sentMsAgo);
    if (t.receivedMsAgo >= 0)
        m_receivedAt = std::max<qint64>(m_receivedAt, now - t.receivedMsAgo);
    if (sending)
        *sending = t.sending;
    // Without the system's counts, what arrived is all that is known.
    qint64 still = t.counted ? now - std::max(m_since, m_movedAt) : now - m_since;
    if (t.receivedMsAgo >= 0)
        still = std::min(still, t.receivedMsAgo);
    return still;
}

std::int64_t PeerWatch::lineFreeAt() const
{
    return m_writtenAt + (m_requestBytes > 0 ? OdbcQuirks::slowestLineMs(m_requestBytes) : 0) + kQuietSeconds * 1000;
}

qint64 PeerWatch::unheardFor() const { return nowMs() - std::max(m_since, m_receivedAt); }

void PeerWatch::cut(int socket, const QString &why, bool silent, bool tooSlow)
{
    ::shutdown(socket, SHUT_RDWR);
    m_cut = why;
    m_cutSilent = silent;
    m_cutTooSlow = tooSlow;
}
