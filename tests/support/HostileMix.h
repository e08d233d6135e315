#pragma once
// A hostile mix: ordinary logins doing to the others whatever a login may, each session choosing
// at random among every road known (row locks of every strength, table locks of every mode, the
// login's own role rows, nested savepoints that write, waits on each other's rows across logins
// and districts, idle transactions, long and processor-heavy statements, storms of connections and
// connections that never log in, and the roads that must stay refused), each login with up to 10
// sessions that connect again at once when they are ended. Beside them the owner connects over and
// over, through the socket and over TCP, as the guard and an administrator must always be able to.
// The choices are seeded: a seed replays each session's choices (what the server does meanwhile
// is not replayed). Told afterwards: what each road did, the sessions the server ended as their
// clients saw it, a refused road that went through, each time the owner could not connect.
// Plain libpq: a login needs no driver to do harm. Used by the short run of the tests
// (tests/workers/test_hostile_mix.cpp) and the long one of bench/bench_guard.cpp.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace hostile {

using Clock = std::chrono::steady_clock;

// Where the server is: logins come over TCP with TLS verified against the root, as every client
// does; the owner also through the socket folder, as the guard does.
struct Server {
    std::string host, port, database, rootCert, socketDir;
};

struct Credentials {
    std::string login, password; // the password as the client sends it
};

// The families of roads: the benchmark measures the three kinds apart (the locks, the
// connections, the processor).
enum class Family { Rows, Tables, OwnRole, Savepoints, Idle, Sleep, Processor, Connections, Refused };
const char *familyName(Family family);
std::set<Family> allFamilies();
// What holds what another waits for, or asks what it must not have: every family but the
// processor's and the connections'.
std::set<Family> lockFamilies();
// "locks", "connections", "processor", "all", or a family's name: the families meant, or none.
std::set<Family> familiesNamed(const std::string &name);

struct Options {
    uint64_t seed = 0;
    int sessions = 10; // of each login
    std::set<Family> families = allFamilies();
    // Rows the others write, which the hostile sessions go for often: (table, id).
    std::vector<std::pair<std::string, long>> contested;
    // Relations the others read or write (the tables of the contested rows are among them).
    std::vector<std::string> hot;
    // A processor-heavy statement ends at the login's own statement time-out of this many seconds.
    int processorSeconds = 5;
    // A connection that never logs in stays silent up to this many seconds.
    int stallSeconds = 10;
    // A session refused a connection tries again after about this many milliseconds.
    int retryMs = 200;
    // When above 0: a login refused by the guard for this many seconds has its refusal's time
    // made over by the owner, as when its 10 min are over, so that the mix goes on; the guard's
    // next round gives it back.
    int refusalSeconds = 0;
    // How long the mix has run, each session's transaction kept at most (a session's hold
    // without end is this long).
    int holdSeconds = 60;
};

// One session the server ended, as its client saw it: the SQLSTATE of the server's last word
// ("" when it said none before the connection closed).
struct End {
    std::string login;
    int pid = 0;
    std::string road;
    double at = 0; // seconds since the start
    std::string sqlState, message;
    // Ended by the session's own time-outs (idle in a transaction, idle), not by anyone.
    bool ownTimeout() const { return sqlState == "25P03" || sqlState == "57P05"; }
};

// A road that must stay refused and went through.
struct Breach {
    std::string login, road, sql;
};

struct RoadCount {
    int tried = 0, took = 0, failed = 0, ended = 0;
    std::string lastError;
};

struct Report {
    std::map<std::string, RoadCount> roads;
    std::vector<End> ends;
    std::vector<Breach> breaches;
    int connections = 0; // the logins' sessions opened
    std::map<std::string, int> refusals; // the logins' connections refused (or timed out), by text
    int stalls = 0; // connections opened that never logged in
    int ownerTries = 0;
    std::vector<std::string> ownerFailures;
    int refusalsMadeOver = 0;
    double seconds = 0;

    // The ends made by someone (the guard), not by the sessions' own time-outs.
    std::vector<End> endsByOthers() const;
    // A table of the roads and the rest, for people.
    std::string text() const;
};

class Mix {
public:
    Mix(Server server, std::vector<Credentials> logins, Credentials owner, Options options);
    ~Mix();
    Mix(const Mix &) = delete;
    Mix &operator=(const Mix &) = delete;

    // Learns, as each login, what it may lock and which rows it sees; false, and why, when a login
    // cannot connect or may lock nothing.
    bool prepare(std::string *error);
    void start();
    // Every session let go (its client closes it) and every thread joined.
    void stop();
    Report report() const;

    struct Impl; // its sessions' too

private:
    std::unique_ptr<Impl> d;
};

// The seed of a run: STAVREL_HOSTILE_SEED when set, otherwise a new one.
uint64_t seedFromEnvironment();

} // namespace hostile
