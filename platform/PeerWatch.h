#pragma once
// Bounds the waits of a connection on a server that is gone or silent, without cutting a long
// statement of a live server.
//
// The kernel bounds what it can tell: a peer that stops acknowledging (keepalives, the TCP user
// time-out that OdbcQuirks gives every connection). It cannot tell a server that keeps the
// connection but never answers (a program or a proxy in between that hangs, whose kernel
// still acknowledges) from a server busy with a long statement. So while the program waits in
// the driver on its server and no byte has moved on the connection for kQuietSeconds, either
// way (what arrived, and what of the program's the server's side acknowledged: a long request
// on a slow line is live work), a thread of the watch asks the server, over a login of its own,
// what the connection's server process is doing. Working on a statement (or waiting for a
// lock): the wait goes on, and is asked about again after as long. Idle since before the program
// finished writing its request: the server has not read all of it, which may still be on its way
// (PostgreSQL shows a request arriving as it shows a session waiting for the next one, and a relay
// or a tunnel that acknowledges at once leaves the program's own counts nothing to tell): the
// wait goes on until the request has had the time its size takes on the slowest line the
// programs are made for, and the quiet time after it, counted from the program's last write, and
// is cut only then (kRequestNotArrived). A tunnel carries every connection on one line, first in
// first out: the question's login queues behind the rest of the request, so it gets the time the
// request may still take on the slowest line, and the quiet time after it, besides its own
// time-out; a question asked while the request may still be on the line that gets no answer, or
// a refusal, proves nothing, and is asked again once the request has had that time. The server
// answers no login within the login time-out, refuses it (a login at its limit of sessions: then
// nothing can be known, and waiting would have no end), the process is gone, or it has finished
// (or waits on the program) and sent nothing for as long: the connection is cut (shutdown of its
// socket), the driver's call ends with a lost connection, and the statement's failure says why
// (cutReason), naming the silence from the last byte the program received.
//
// A login that has taken its whole time-out and then kQuietSeconds more without a byte arriving
// is cut the same way: the driver's own questions after the login wait on the server too.

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class PeerWatch {
public:
    // Silence on the connection before the server is asked; the time an idle server process
    // must have been idle before its answer counts as lost.
    static constexpr int kQuietSeconds = 10;

    // What the watch asked the server, and what it answered.
    struct ServerAnswer {
        enum Outcome {
            Answered, // the server answered the question
            Refused,  // the server refused the login or the question: it is there, no more is known
                  // (a login at its limit of sessions)
            Silent,   // no answer within the login time-out
        } outcome = Silent;
        bool found = false;      // the connection's server process is there
        QString state;           // pg_stat_activity.state
        QString waitEventType;   // pg_stat_activity.wait_event_type
        double idleSeconds = 0;  // since its state last changed
        QString refusal;         // Refused: the server's (or the driver's) message
        // When the question went and when its answer came (steady clock, ms): the server
        // measured its idle time in between.
        std::int64_t askedAt = 0;
        std::int64_t answeredAt = 0;
    };
    // Arriving: the server has not read the whole request yet, as it has been idle since before
    // the wait began; MaybeArriving: it went idle about the time the program wrote the request,
    // which the program cannot tell apart from a moment after (it answered the request at once):
    // the question's way takes longer. Either way the wait goes on as long as the request may
    // still be on its way (arrivalMs), and then it is cut. Queued: no answer, or a refusal, while
    // the request may still be on the line, ahead of the question on a line the connections share
    // (a tunnel): asked again once it has had its time there.
    enum class Verdict { Wait, Cut, Arriving, MaybeArriving, Queued };
    // Seconds between the wait and the moment the server measured its idle time (somewhere
    // between the question's going and its answer's coming): at most since the wait began, at
    // least since the program last wrote (the end of its request); negative when not known.
    // `lineLeft`: seconds from the question's end until the request has had the time its size
    // takes on the slowest line and the quiet time after it (0 or less: it has had them).
    struct SinceWait {
        double begunAtMost = -1;
        double writtenAtLeast = -1;
        double lineLeft = 0;
    };
    // Whether a wait whose connection has been silent for kQuietSeconds goes on.
    static Verdict judge(const ServerAnswer &answer, SinceWait since);
    static Verdict judge(const ServerAnswer &answer) { return judge(answer, SinceWait()); }
    // How long after the program wrote it a request of so many bytes may still be arriving: its
    // time on the slowest line, and a little more, so that inside a transaction the server's own
    // bound on its way (whole seconds) ends it first and says why.
    static qint64 arrivalMs(qint64 requestBytes);

    // Why a wait was cut, for what the user is told (%1: the seconds it waited).
    static inline const QString kServerSilent = QStringLiteral(
        "Сервер базы данных перестал отвечать: %1 с не было ни ответа на запрос, ни ответа на новое "
        "подключение. Программа разорвала соединение.");
    static inline const QString kAnswerLost = QStringLiteral(
        "Ответ сервера базы данных не дошёл до программы: сервер запрос не выполняет, а программа %1 с "
        "не получала от него данных. Программа разорвала соединение.");
    // %1: the seconds it waited; %2: why the server could not be asked (its refusal).
    static inline const QString kNotAsked = QStringLiteral(
        "По соединению с сервером базы данных %1 с не передавалось данных ни в одну сторону, а узнать у "
        "сервера, выполняет ли он запрос, не удалось. Программа разорвала соединение. Причина: %2");
    static inline const QString kNoReason = QStringLiteral("сервер не ответил на вопрос.");
    // %1: the request's kilobytes; %2: the seconds since the program sent it; %3: the line's bytes
    // a second.
    static inline const QString kRequestNotArrived = QStringLiteral(
        "Запрос к серверу базы данных (%1 КБ) за %2 с после отправки так и не дошёл до сервера целиком: "
        "сервер всё это время ждал его. Линия связи медленнее %3 байт в секунду, на которые рассчитана "
        "программа, или запрос потерян по дороге. Программа разорвала соединение.");

    PeerWatch();
    ~PeerWatch();
    PeerWatch(const PeerWatch &) = delete;
    PeerWatch &operator=(const PeerWatch &) = delete;

    // The connection a login is opening: its server's port, the login's time-out, and which
    // sockets were there before it (a login's own socket is known only when it is done).
    class Login {
    public:
        Login(PeerWatch &watch, quint16 serverPort, int loginTimeoutSeconds);
        ~Login();
        Login(const Login &) = delete;
        Login &operator=(const Login &) = delete;
        // After a login that succeeded: its socket, watched from now on with its server process
        // and the attribute list to log in again with; false when the socket could not be told
        // from others (the connection then has the kernel's bounds only).
        bool watch(qint64 backendPid, const QString &attributes);

    private:
        PeerWatch &m_watch;
        std::unique_lock<std::timed_mutex> m_turn;
        quint16 m_port;
        std::vector<std::pair<int, quint64>> m_before;
    };

    // Around a call into the driver that waits on the server; `requestBytes`: the bytes of the
    // request it sends (0: none, or too few for their way to count).
    void beginWait(qint64 requestBytes = 0);
    void endWait();

    // The connection closed: nothing more to watch.
    void forget();
    // Whether the watch cut the connection, and the text that tells why (kServerSilent,
    // kAnswerLost, kNotAsked, kRequestNotArrived). Kept until the connection is forgotten: each
    // failure the cut causes says why, also when the first of them was not told (a request whose
    // caller runs its statements again one by one). `silent`: the server answered no login either;
    // `tooSlow`: a request did not reach the server in the time the slowest line takes.
    QString cutReason(bool *silent, bool *tooSlow = nullptr) const;
    // A loss the driver found (the server ended the session): kept and told the same way.
    void keepLoss(const QString &why);
    bool isWatching() const;

private:
    struct Probe;
    void run();
    void arm(int kind);
    void disarm();
    // Under m_mutex: the question asked now is not waited for any more.
    void abandonQuestion();
    // One look at the current wait; the time to sleep before the next.
    std::chrono::milliseconds look(std::unique_lock<std::mutex> &lock);
    ServerAnswer ask(std::unique_lock<std::mutex> &lock);
    // Milliseconds since bytes last moved either way on the connection during the wait (its
    // whole length when none did), dated by the system's own times of the last data and the last
    // acknowledgement; `sending`: bytes of the program's still on their way out.
    qint64 stillFor(bool *sending);
    void cut(int socket, const QString &why, bool silent, bool tooSlow = false);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_stop = false;
    qint64 m_nextLook = std::numeric_limits<qint64>::max(); // when the thread looks next (steady ms)

    // When the request of the wait has had its time on the slowest line and the quiet time after
    // it, counted from the program's last write (steady clock, ms).
    std::int64_t lineFreeAt() const;
    // Milliseconds since data last arrived during the wait (its whole length when none did).
    qint64 unheardFor() const;

    // The connection watched.
    int m_socket = -1; // a duplicate of the connection's socket: never another one's by reuse
    qint64 m_backendPid = 0;
    QString m_attributes;
    int m_loginTimeout = 0;
    quint16 m_port = 0;

    // The wait in progress.
    int m_kind = 0; // 0 none, 1 a statement, 2 a login
    std::int64_t m_since = 0; // steady clock, ms
    quint64 m_generation = 0;
    std::vector<std::pair<int, quint64>> m_loginBefore;
    qint64 m_requestBytes = 0;  // of the request the wait sends
    quint64 m_acked = 0;        // bytes of the program's acknowledged, when last looked at
    quint64 m_received = 0;     // bytes received, when last looked at
    std::int64_t m_movedAt = 0; // when either last changed (steady clock, ms)
    std::int64_t m_receivedAt = 0; // when data last arrived during the wait (steady clock, ms)
    std::int64_t m_writtenAt = 0; // when the program last wrote during the wait (steady clock, ms)

    std::shared_ptr<Probe> m_probe; // the question asked now

    QString m_cut;
    bool m_cutSilent = false;
    bool m_cutTooSlow = false;
};
