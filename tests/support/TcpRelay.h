#pragma once
// A relay on 127.0.0.1 between a program and a server (the local cluster): every connection
// made to its port is forwarded to the server and back byte for byte, so TLS passes through
// untouched. It can hold every piece of data for a fixed time each way (a slow network), and a
// test can make it drop the server's replies from a chosen moment on (an answer that never
// arrives, such as the one to a commit), pass no more than so many bytes a second (a slow line),
// or go silent while it keeps every connection (a proxy or a server that hangs, whose system
// still acknowledges). It runs on a thread of its own: the program waits in the driver on the
// test's thread.

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class TcpRelay {
public:
    TcpRelay(const QString &serverHost, quint16 serverPort);
    ~TcpRelay();
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    bool isListening() const { return m_port != 0; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }

    // From now on, what the server sends on the connections open now is dropped, and once it
    // has sent something (its answer) the program's side of that connection is closed: the
    // program finds the connection lost rather than waiting for ever, and the server has done
    // what it was asked. Connections made later are relayed as usual.
    void dropReplies();
    // Each piece of data is held this long before it is passed on, both ways (zero: none).
    void setDelay(std::chrono::milliseconds delay);
    // Each way passes at most this many bytes a second (zero: no limit), a slow line: what the
    // relay's system holds beyond that (its receive buffer) waits in the sender's system. The
    // sender's system acknowledges what its buffer takes at once: a test that needs the
    // program's system to see its bytes go at the line's pace paces the program's socket too
    // (SO_MAX_PACING_RATE), since a window kept shut by a slow reader runs into the program's
    // TCP user time-out.
    void setRateLimit(qint64 bytesPerSecond);
    // With a rate limit: every connection's bytes pass one line of that rate each way (the
    // connections of one school on its one line), rather than a line of their own each.
    void shareLine(bool shared);
    // With a rate limit: the relay takes whatever either side sends as soon as it comes (its
    // system acknowledges it at once), and passes it on at the rate, as a proxy or a tunnel with
    // large buffers does: the sender's own counts of acknowledged bytes then say nothing of how
    // far its bytes got. False (the default): it takes no more than the link passes.
    void takeAtOnce(bool atOnce);
    // The shared mode, an SSH tunnel of a school: every connection on one line each way, first
    // in first out, at this many bytes a second, taken at once up to kTunnelBuffer each way (what
    // the systems' own buffers hold comes on top, as on a real tunnel), each piece kTunnelDelay on
    // its way. A new connection queues behind whatever the others sent before it: it reaches the
    // server only once the line has passed that, as a tunnel's channel opens on its far side.
    void shareTunnel(qint64 bytesPerSecond);
    static constexpr qint64 kTunnelBuffer = 1 << 20;
    static constexpr std::chrono::milliseconds kTunnelDelay{30};
    // Connections made from now on are taken and never answered, nor passed to the server (a
    // server too loaded to answer a login); those open now go on as before.
    void holdNewConnections();
    // From now on nothing passes either way, on the connections open now and on those made
    // later, and none is closed: a program or a proxy between the two that hangs, whose system
    // still takes the bytes and acknowledges them. resume() lets everything pass again.
    void goSilent();
    void resume();
    // From now on what the server sends on the connections open now is dropped, and the
    // connections stay open: an answer lost on the way. Connections made later are relayed.
    void swallowReplies();
    // Closes every connection open now, both sides.
    void closeAll();
    // Paces every socket of this process connected to the relay now (the program's) to send at
    // most this many bytes a second: the line is the program's uplink, and its system sees each
    // piece acknowledged as it passes, rather than the relay's buffers taking it at once. The
    // number of sockets paced.
    int paceProgramSockets(qint64 bytesPerSecond) const;
    // Every connected TCP socket of this process to the port (its number and its inode: another
    // number of the same socket has the same inode).
    static std::vector<std::pair<int, unsigned long>> socketsTo(quint16 port);

    // Connections accepted so far, bytes of the server's dropped, and bytes passed on each way.
    int connections() const { return m_connections.load(); }
    qint64 droppedBytes() const { return m_dropped.load(); }
    qint64 bytesToServer() const { return m_toServer.load(); }
    qint64 bytesToProgram() const { return m_toProgram.load(); }

private:
    struct Loop;
    void Wake();
    // Changes what the loop reads under m_mutex, and wakes it to see the change.
    template <class Change>
    void change(Change &&c)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            c();
        }
        Wake();
    }

    quint16 m_port = 0;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;
    quint64 m_dropGeneration = 0; // raised by dropReplies, read by the loop under m_mutex
    quint64 m_swallowGeneration = 0; // the same for swallowReplies
    quint64 m_closeGeneration = 0;   // and for closeAll
    std::chrono::milliseconds m_delay{0};
    qint64 m_rate = 0; // bytes a second each way, read by the loop under m_mutex
    bool m_sharedLine = false; // read by the loop under m_mutex
    bool m_atOnce = false; // read by the loop under m_mutex
    // With m_atOnce: bytes each way the line may hold that it has yet to pass (zero: no bound);
    // the rest waits in the sender's system. Read by the loop under m_mutex.
    qint64 m_buffer = 0;
    bool m_hold = false; // read by the loop under m_mutex
    bool m_silent = false;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<qint64> m_dropped{0};
    std::atomic<qint64> m_toServer{0};
    std::atomic<qint64> m_toProgram{0};
    std::unique_ptr<Loop> m_loop;
    std::thread m_thread;
};
