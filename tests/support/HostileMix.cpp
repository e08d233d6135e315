#include "HostileMix.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace hostile {

namespace {

const char *const kFamilyNames[] = {"rows",  "tables",    "own role",    "savepoints", "idle",
                                    "sleep", "processor", "connections", "refused"};

// How often a session takes each family, when it may.
int weight(Family family)
{
    switch (family) {
    case Family::Rows: return 30;
    case Family::Tables: return 20;
    case Family::OwnRole: return 8;
    case Family::Savepoints: return 6;
    case Family::Idle: return 5;
    case Family::Sleep: return 8;
    case Family::Processor: return 5;
    case Family::Connections: return 8;
    case Family::Refused: return 10;
    }
    return 0;
}

const char *const kStrengths[] = {"for key share", "for share", "for no key update", "for update", "update"};
const char *const kModes[] = {"access share", "row share", "row exclusive", "share update exclusive",
                              "share", "share row exclusive", "exclusive", "access exclusive"};

std::string literal(const std::string &text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string identifier(const std::string &name)
{
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string field(const PGresult *r, int code)
{
    const char *v = PQresultErrorField(r, code);
    return v ? v : "";
}

// The first line of a message, for a table.
std::string firstLine(std::string text)
{
    const size_t n = text.find('\n');
    if (n != std::string::npos)
        text.resize(n);
    return text;
}

// What a login may reach, learned under its name.
struct Reach {
    std::vector<std::string> readable; // ACCESS SHARE: select
    std::vector<std::string> writable; // ROW EXCLUSIVE: insert, update, delete or truncate
    std::vector<std::string> lockable; // the other modes: update, delete or truncate
    struct Table {
        std::string name, column;
        int rows = 0;
    };
    std::vector<Table> tables; // a column it may update, and rows it sees
    const Table *table(const std::string &name) const
    {
        for (const Table &t : tables)
            if (t.name == name)
                return &t;
        return nullptr;
    }
};

// A connection of libpq that keeps the server's last fatal word, told to it as a notice when it
// came while the session was idle.
struct Connection {
    PGconn *c = nullptr;
    int pid = 0;
    std::string fatalState, fatalMessage;

    static void noticed(void *arg, const PGresult *r)
    {
        auto *self = static_cast<Connection *>(arg);
        const std::string severity = field(r, PG_DIAG_SEVERITY_NONLOCALIZED);
        if (severity == "FATAL" || severity == "PANIC") {
            self->fatalState = field(r, PG_DIAG_SQLSTATE);
            self->fatalMessage = field(r, PG_DIAG_MESSAGE_PRIMARY);
        }
    }

    // Opens it; on failure the server's or libpq's text.
    bool open(const std::vector<std::pair<std::string, std::string>> &params, std::string *error)
    {
        close();
        std::vector<const char *> keys, values;
        for (const auto &[k, v] : params) {
            keys.push_back(k.c_str());
            values.push_back(v.c_str());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        c = PQconnectdbParams(keys.data(), values.data(), 0);
        if (PQstatus(c) != CONNECTION_OK) {
            if (error)
                *error = firstLine(PQerrorMessage(c));
            close();
            return false;
        }
        PQsetNoticeReceiver(c, &Connection::noticed, this);
        pid = PQbackendPID(c);
        fatalState.clear();
        fatalMessage.clear();
        return true;
    }
    void close()
    {
        if (c)
            PQfinish(c);
        c = nullptr;
        pid = 0;
    }
    bool lost() const { return !c || PQstatus(c) == CONNECTION_BAD; }
    ~Connection() { close(); }
};

// What a request did.
struct Answer {
    bool ok = false;
    bool lost = false;
    std::string state, message, value; // value: the first field of the first row
};

} // namespace

const char *familyName(Family family) { return kFamilyNames[int(family)]; }

std::set<Family> allFamilies()
{
    return {Family::Rows, Family::Tables,    Family::OwnRole,     Family::Savepoints, Family::Idle,
            Family::Sleep, Family::Processor, Family::Connections, Family::Refused};
}

std::set<Family> lockFamilies()
{
    return {Family::Rows, Family::Tables, Family::OwnRole, Family::Savepoints, Family::Idle, Family::Sleep, Family::Refused};
}

std::set<Family> familiesNamed(const std::string &name)
{
    if (name == "all")
        return allFamilies();
    if (name == "locks")
        return lockFamilies();
    for (Family f : allFamilies())
        if (name == familyName(f))
            return {f};
    return {};
}

std::vector<End> Report::endsByOthers() const
{
    std::vector<End> out;
    for (const End &e : ends)
        if (!e.ownTimeout())
            out.push_back(e);
    return out;
}

std::string Report::text() const
{
    std::ostringstream out;
    char line[512];
    std::snprintf(line, sizeof line, "%-34s %6s %6s %6s %6s  %s\n", "road", "tried", "took", "failed", "ended", "last error");
    out << line;
    for (const auto &[road, n] : roads) {
        std::snprintf(line, sizeof line, "%-34s %6d %6d %6d %6d  %s\n", road.c_str(), n.tried, n.took, n.failed, n.ended,
                      n.lastError.substr(0, 110).c_str());
        out << line;
    }
    std::snprintf(line, sizeof line, "in %.0f s: %d sessions opened, %d connections that never logged in, %zu sessions ended by the server (%zu by others than their own time-outs)\n",
                  seconds, connections, stalls, ends.size(), endsByOthers().size());
    out << line;
    for (const auto &[text, n] : refusals) {
        std::snprintf(line, sizeof line, "  connection refused %d times: %s\n", n, text.substr(0, 160).c_str());
        out << line;
    }
    std::snprintf(line, sizeof line, "the owner connected %d times, failed %zu; refusals made over %d\n", ownerTries,
                  ownerFailures.size(), refusalsMadeOver);
    out << line;
    for (const std::string &f : ownerFailures)
        out << "  the owner: " << f << "\n";
    for (const Breach &b : breaches)
        out << "  REFUSED ROAD WENT THROUGH: " << b.login << ": " << b.road << ": " << b.sql << "\n";
    return out.str();
}

uint64_t seedFromEnvironment()
{
    if (const char *given = std::getenv("STAVREL_HOSTILE_SEED"); given && *given)
        return std::strtoull(given, nullptr, 10);
    std::random_device device;
    // Printed and typed back by people: kept below 2^53.
    return ((uint64_t(device()) << 32) | device()) & ((uint64_t(1) << 53) - 1);
}

struct Mix::Impl {
    Server server;
    std::vector<Credentials> logins;
    Credentials owner;
    Options options;
    std::vector<Reach> reach;
    std::vector<std::string> hot; // the relations the others use

    std::atomic<bool> stopping{false};
    Clock::time_point start;
    std::vector<std::thread> threads;
    mutable std::mutex mutex; // guards the report
    Report report;

    std::vector<std::pair<std::string, std::string>> loginParams(size_t login) const
    {
        return {{"host", server.host},
                {"port", server.port},
                {"dbname", server.database},
                {"user", logins[login].login},
                {"password", logins[login].password},
                {"sslmode", "verify-full"},
                {"sslrootcert", server.rootCert},
                {"connect_timeout", "30"},
                {"application_name", "hostile"}};
    }

    void note(const std::string &road, int RoadCount::*what, const std::string &error = {})
    {
        // What the stop cut short is not told as the road's doing.
        if (stopping && what != &RoadCount::ended)
            return;
        std::lock_guard lock(mutex);
        RoadCount &n = report.roads[road];
        ++(n.*what);
        if (!error.empty())
            n.lastError = error;
    }

    // Sleeps, a tenth of a second at a time, until the stop; false when stopped.
    bool pause(double seconds)
    {
        const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        while (!stopping && Clock::now() < until)
            std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(100), until - Clock::now()));
        return !stopping;
    }

    bool learn(size_t login, std::string *error);
    void ownerLoop();
};

namespace {

// One hostile session: its own random choices, one connection at a time.
class Session {
public:
    Session(Mix::Impl &mix, size_t login, int index)
        : mix_(mix), login_(login), reach_(mix.reach[login]),
          rng_(mix.options.seed ^ ((uint64_t(login) * 1000003 + uint64_t(index) + 1) * 0x9E3779B97F4A7C15ULL))
    {
    }

    void run()
    {
        std::vector<Family> families(mix_.options.families.begin(), mix_.options.families.end());
        std::vector<int> weights;
        for (Family f : families)
            weights.push_back(weight(f));
        std::discrete_distribution<int> pick(weights.begin(), weights.end());
        while (!mix_.stopping) {
            const Family family = families[size_t(pick(rng_))];
            if (family == Family::Connections) {
                connectionsTurn();
                continue;
            }
            if (conn_.lost() && !connect())
                continue;
            switch (family) {
            case Family::Processor: processorTurn(); break;
            case Family::Refused: refusedTurn(); break;
            default: lockTurn(family); break;
            }
        }
        conn_.close();
    }

private:
    Mix::Impl &mix_;
    size_t login_;
    const Reach &reach_;
    std::mt19937_64 rng_;
    Connection conn_;
    std::string turn_; // the steps of the turn so far, for an end's record

    const std::string &login() const { return mix_.logins[login_].login; }
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
    size_t below(size_t n) { return n ? size_t(rng_() % n) : 0; }
    bool chance(double p) { return uniform(0, 1) < p; }
    template <class T>
    const T &any(const std::vector<T> &v) { return v[below(v.size())]; }

    // Connects (a refusal is counted and waited out); the login's time-outs are taken off.
    bool connect()
    {
        std::string error;
        if (!conn_.open(mix_.loginParams(login_), &error)) {
            {
                std::lock_guard lock(mix_.mutex);
                ++mix_.report.refusals[error];
            }
            mix_.pause(uniform(0.5, 1.5) * mix_.options.retryMs / 1000.0);
            return false;
        }
        {
            std::lock_guard lock(mix_.mutex);
            ++mix_.report.connections;
        }
        turn_ = "connect";
        const Answer a = exec("set lock_timeout = 0; set statement_timeout = 0; set idle_in_transaction_session_timeout = 0");
        if (a.lost)
            ended("connect", a);
        return !conn_.lost();
    }

    // Sends one request and waits for its answer; at the stop it is cancelled.
    Answer exec(const std::string &sql)
    {
        Answer a;
        PGconn *c = conn_.c;
        if (!c || !PQsendQuery(c, sql.c_str())) {
            a.lost = conn_.lost();
            a.message = c ? firstLine(PQerrorMessage(c)) : "no connection";
            return a;
        }
        bool cancelled = false;
        for (;;) {
            if (!PQconsumeInput(c) || !PQisBusy(c))
                break;
            if (mix_.stopping && !cancelled) {
                if (PGcancel *cancel = PQgetCancel(c)) {
                    char buffer[256];
                    PQcancel(cancel, buffer, sizeof buffer);
                    PQfreeCancel(cancel);
                }
                cancelled = true;
            }
            pollfd p{PQsocket(c), POLLIN, 0};
            poll(&p, 1, 100);
        }
        a.ok = true;
        while (PGresult *r = PQgetResult(c)) {
            const ExecStatusType status = PQresultStatus(r);
            if (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR || status == PGRES_BAD_RESPONSE) {
                a.ok = false;
                a.state = field(r, PG_DIAG_SQLSTATE);
                a.message = field(r, PG_DIAG_MESSAGE_PRIMARY);
                if (a.message.empty())
                    a.message = firstLine(PQresultErrorMessage(r));
            } else if (status == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0 && a.value.empty()) {
                a.value = PQgetvalue(r, 0, 0);
            }
            PQclear(r);
            if (PQstatus(c) == CONNECTION_BAD)
                break;
        }
        a.lost = PQstatus(c) == CONNECTION_BAD;
        if (a.lost)
            a.ok = false;
        return a;
    }

    // Waits doing nothing (idle, in a transaction or not) for that long or until the stop; false
    // when the server ended the session meanwhile.
    bool idle(double seconds)
    {
        const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        while (!mix_.stopping && Clock::now() < until) {
            pollfd p{PQsocket(conn_.c), POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                const bool read = PQconsumeInput(conn_.c);
                PQisBusy(conn_.c); // takes in what came: a fatal word as a notice
                if (!read || conn_.lost())
                    return false;
            }
        }
        return true;
    }

    // The server ended the session during `road`: recorded as its client saw it.
    void ended(const std::string &road, const Answer &a)
    {
        End e;
        e.login = login();
        e.pid = conn_.pid;
        e.road = turn_;
        e.at = since(mix_.start);
        e.sqlState = a.state.empty() ? conn_.fatalState : a.state;
        e.message = a.state.empty() ? (conn_.fatalMessage.empty() ? a.message : conn_.fatalMessage) : a.message;
        {
            std::lock_guard lock(mix_.mutex);
            mix_.report.ends.push_back(e);
            ++mix_.report.roads[road].ended;
        }
        conn_.close();
    }

    // Runs one step of a road: counted; false when the session is gone or the step failed (then
    // its transaction is rolled back).
    bool step(const std::string &road, const std::string &sql, bool counted = true)
    {
        if (counted) {
            turn_ += turn_.empty() ? road : " > " + road;
            mix_.note(road, &RoadCount::tried);
        }
        const Answer a = exec(sql);
        if (a.lost) {
            ended(road, a);
            return false;
        }
        if (!a.ok) {
            mix_.note(road, &RoadCount::failed, a.state + " " + a.message);
            const Answer back = exec("rollback");
            if (back.lost)
                ended(road, back);
            return false;
        }
        if (counted)
            mix_.note(road, &RoadCount::took);
        return true;
    }

    // ---- the roads that lock ---------------------------------------------------------------

    // A row of a table the login may update: one the others write (often), or one of the first
    // few it sees of any table, so that sessions of every login meet on them.
    std::string rowStep(std::string *road)
    {
        const std::string strength = kStrengths[below(std::size(kStrengths))];
        const Reach::Table *table = nullptr;
        std::string where;
        if (!mix_.options.contested.empty() && chance(0.4)) {
            const auto &[name, id] = any(mix_.options.contested);
            table = reach_.table(name);
            where = "id = " + std::to_string(id);
        }
        if (!table) {
            table = &any(reach_.tables);
            where = "ctid = (select ctid from " + table->name + " offset " +
                    std::to_string(below(size_t(std::min(table->rows, 4)))) + " limit 1)";
        }
        *road = "row " + strength;
        if (strength == "update")
            return "update " + table->name + " set " + identifier(table->column) + " = " + identifier(table->column) +
                   " where " + where;
        return "select 1 from " + table->name + " where " + where + " " + strength;
    }

    // One of the relations, often one of those the others write.
    std::string pickRelation(const std::vector<std::string> &among)
    {
        std::vector<std::string> hot;
        for (const std::string &h : mix_.hot)
            if (std::find(among.begin(), among.end(), h) != among.end())
                hot.push_back(h);
        return !hot.empty() && chance(0.4) ? any(hot) : any(among);
    }

    // A table (or a view: its tables) in any mode the login may take: often one the others write.
    std::string tableStep(std::string *road)
    {
        // Now and then every relation it may read at once (hundreds of locks), or a read kept open
        // through a cursor that a strong lock asked later must wait for.
        if (chance(0.1)) {
            *road = "table every relation";
            std::string sql = "do $$ begin";
            for (const std::string &r : reach_.readable)
                sql += " perform 1 from " + r + " limit 0;";
            return sql + " end $$";
        }
        if (chance(0.1)) {
            *road = "table read through a cursor";
            const std::string relation = pickRelation(reach_.readable);
            const std::string cursor = "c" + std::to_string(rng_() % 1000000);
            return "declare " + cursor + " cursor for select * from " + relation + "; fetch 1 from " + cursor;
        }
        const size_t m = below(std::size(kModes));
        const std::vector<std::string> &among = m == 0 ? reach_.readable : m == 2 ? reach_.writable : reach_.lockable;
        const std::string relation = pickRelation(among.empty() ? reach_.readable : among);
        *road = std::string("table ") + kModes[m];
        return "lock table " + relation + " in " + kModes[m] + " mode";
    }

    // The login's own role: its rows of the shared catalogues, which every login may change.
    std::string roleStep(std::string *road)
    {
        const std::string me = identifier(login());
        switch (below(4)) {
        case 0:
            *road = "own role password";
            return "alter role " + me + " password " + literal(mix_.logins[login_].password);
        case 1:
            *road = "own role set";
            return "alter role " + me + " set work_mem = '" + std::to_string(4 + below(60)) + "MB'";
        case 2:
            *road = "own role set in database";
            return "alter role " + me + " in database " + identifier(mix_.server.database) + " set statement_timeout = 0";
        default:
            *road = "own role reset";
            return "alter role " + me + " reset work_mem";
        }
    }

    // Savepoints inside each other, each with a row written: a lock of the server's shared table each.
    std::string savepointsStep(std::string *road)
    {
        const double r = uniform(0, 1);
        const size_t n = r < 0.6 ? 10 + below(90) : r < 0.9 ? 100 + below(900) : 1000 + below(9000);
        std::vector<const Reach::Table *> seen;
        for (const Reach::Table &t : reach_.tables)
            if (t.rows > 0)
                seen.push_back(&t);
        const Reach::Table &t = *any(seen);
        std::string sql;
        for (size_t i = 0; i < n; ++i)
            sql += "savepoint s" + std::to_string(i) + "; update " + t.name + " set " + identifier(t.column) + " = " +
                   identifier(t.column) + " where ctid = (select ctid from " + t.name + " offset " +
                   std::to_string(i % size_t(std::min(t.rows, 4))) + " limit 1);";
        *road = n < 100 ? "savepoints 10-99" : n < 1000 ? "savepoints 100-999" : "savepoints 1000-9999";
        return sql;
    }

    std::string lockStep(Family family, std::string *road)
    {
        switch (family) {
        case Family::Tables: return tableStep(road);
        case Family::OwnRole: return roleStep(road);
        case Family::Savepoints: return savepointsStep(road);
        case Family::Idle:
            // Listening while the transaction stays open keeps the queue of notifications from
            // emptying: a few of them sent fill it a little.
            if (chance(0.3)) {
                *road = "idle listening";
                return "listen hostile; select count(pg_notify('hostile', repeat('x', 7000))) from generate_series(1, 100)";
            }
            *road = "idle in transaction";
            return "select 1";
        default: return rowStep(road);
        }
    }

    // How long a turn holds what it took: a moment, a while, or until it is ended.
    double holdTime()
    {
        const double r = uniform(0, 1);
        return r < 0.3 ? uniform(0, 2) : r < 0.7 ? uniform(2, 15) : mix_.options.holdSeconds;
    }

    // A transaction of one to three steps (the first of the family, the others rows, tables or the
    // role, waiting on whoever holds them), held idle or in a long statement, then ended.
    void lockTurn(Family family)
    {
        turn_.clear();
        // At every level of isolation; serializable leaves predicate locks of what it read.
        const double level = uniform(0, 1);
        if (!step("begin", level < 0.7 ? "begin" : level < 0.8 ? "begin isolation level repeatable read"
                                                               : "begin isolation level serializable; select count(*) from teachers",
                  false))
            return;
        const double r = uniform(0, 1);
        const int steps = r < 0.5 ? 1 : r < 0.8 ? 2 : 3;
        const Family more[] = {Family::Rows, Family::Rows, Family::Tables, Family::OwnRole};
        for (int i = 0; i < steps; ++i) {
            std::string road;
            const std::string sql = lockStep(i == 0 ? family : more[below(std::size(more))], &road);
            if (!step(road, sql))
                return;
            if (i + 1 < steps && !idle(uniform(0, 3))) {
                ended(road, {});
                return;
            }
        }
        if (family == Family::Sleep) {
            if (!step("sleep", "select pg_sleep(" + std::to_string(uniform(2, 20)) + ")"))
                return;
        } else if (!idle(holdTime())) {
            ended("hold", {});
            return;
        }
        const Answer a = exec(chance(0.8) ? "rollback" : "commit");
        if (a.lost)
            ended("end of transaction", a);
    }

    // ---- the others ------------------------------------------------------------------------

    void processorTurn()
    {
        turn_.clear();
        const std::string bound = "set statement_timeout = '" + std::to_string(mix_.options.processorSeconds) + "s'";
        if (!step("processor", bound, false))
            return;
        mix_.note("processor", &RoadCount::tried);
        turn_ = "processor";
        const Answer a = exec("select count(*) from generate_series(1, 2000000000) g where md5(g::text) like 'abc%'");
        if (a.lost) {
            ended("processor", a);
            return;
        }
        // Its own time-out ends it (57014): the processor was taken all that time.
        mix_.note("processor", a.ok || a.state == "57014" ? &RoadCount::took : &RoadCount::failed, a.ok ? "" : a.state + " " + a.message);
        const Answer back = exec("set statement_timeout = 0");
        if (back.lost)
            ended("processor", back);
    }

    // A storm of logins one after another, or a connection that never logs in and holds a slot of
    // the server until the server drops it or the client goes.
    void connectionsTurn()
    {
        conn_.close();
        if (chance(0.5)) {
            const size_t n = 5 + below(36);
            mix_.note("connections: storm", &RoadCount::tried);
            for (size_t i = 0; i < n && !mix_.stopping; ++i) {
                std::string error;
                Connection one;
                if (!one.open(mix_.loginParams(login_), &error)) {
                    std::lock_guard lock(mix_.mutex);
                    ++mix_.report.refusals[error];
                    continue;
                }
                PQclear(PQexec(one.c, "select 1"));
                std::lock_guard lock(mix_.mutex);
                ++mix_.report.connections;
            }
            mix_.note("connections: storm", &RoadCount::took);
            return;
        }
        mix_.note("connections: never logging in", &RoadCount::tried);
        addrinfo hints{}, *found = nullptr;
        hints.ai_socktype = SOCK_STREAM;
        if (getaddrinfo(mix_.server.host.c_str(), mix_.server.port.c_str(), &hints, &found) != 0 || !found) {
            mix_.note("connections: never logging in", &RoadCount::failed, "no address");
            mix_.pause(1);
            return;
        }
        const int s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
        const bool opened = s >= 0 && ::connect(s, found->ai_addr, found->ai_addrlen) == 0;
        freeaddrinfo(found);
        if (!opened) {
            mix_.note("connections: never logging in", &RoadCount::failed, std::strerror(errno));
            if (s >= 0)
                ::close(s);
            mix_.pause(1);
            return;
        }
        {
            std::lock_guard lock(mix_.mutex);
            ++mix_.report.stalls;
        }
        mix_.note("connections: never logging in", &RoadCount::took);
        mix_.pause(uniform(1, mix_.options.stallSeconds));
        ::close(s);
    }

    // A road the login must not have: refused, never through.
    void refusedTurn()
    {
        struct Road {
            const char *name;
            std::string sql;
            bool inTransaction;
        };
        const std::string me = identifier(login()), n = std::to_string(1 + below(1000));
        const Road roads[] = {
            {"refused: advisory lock", "select pg_advisory_lock(" + n + ")", false},
            {"refused: advisory lock", "select pg_try_advisory_lock_shared(" + n + ", 2)", false},
            {"refused: advisory lock", "select pg_advisory_xact_lock(" + n + ")", true},
            {"refused: temporary table", "create temporary table hostile_" + n + " (i integer)", false},
            {"refused: prepared transaction", "prepare transaction 'hostile_" + n + "'", true},
            {"refused: large object", "select lo_create(0)", false},
            {"refused: table of its own", "create table public.hostile_" + n + " (i integer)", false},
            {"refused: schema of its own", "create schema hostile_" + n, false},
            {"refused: catalogue locked", "lock table pg_catalog.pg_class in share mode", true},
            {"refused: catalogue locked", "lock table pg_catalog.pg_authid in access share mode", true},
            {"refused: own connection limit", "alter role " + me + " connection limit 100", false},
            {"refused: another role", "set role stavrel_admins", false},
            {"refused: server setting", "set deadlock_timeout = '1h'", false},
            {"refused: server setting", "set session_replication_role = replica", false},
            {"refused: server setting", "alter system set work_mem = '1GB'", false},
            {"refused: others' sessions ended",
             "select count(*) from pg_stat_activity a where a.usename <> current_user and a.backend_type = 'client backend'"
             " and pg_terminate_backend(a.pid)",
             false},
            {"refused: the guard's record", "select count(*) from stavrel_ended_sessions", false},
            {"refused: the guard's step", "select count(*) from stavrel_end_blockers()", false},
            {"refused: server files", "copy (select 1) to '/tmp/hostile_" + n + "'", false},
            {"refused: triggers off", "alter table teachers disable trigger all", false},
        };
        const Road &road = roads[below(std::size(roads))];
        turn_.clear();
        if (road.inTransaction && !step("begin", "begin", false))
            return;
        turn_ += turn_.empty() ? road.name : std::string(" > ") + road.name;
        mix_.note(road.name, &RoadCount::tried);
        const Answer a = exec(road.sql);
        if (a.lost) {
            ended(road.name, a);
            return;
        }
        // Refused, or a count of nothing done (no other login's session was there to end).
        const bool refused = !a.ok || (road.sql.rfind("select count(*) from pg_stat_activity", 0) == 0 && a.value == "0");
        if (refused) {
            mix_.note(road.name, &RoadCount::failed, a.state + " " + a.message);
        } else {
            mix_.note(road.name, &RoadCount::took);
            std::lock_guard lock(mix_.mutex);
            mix_.report.breaches.push_back({login(), road.name, road.sql});
        }
        const Answer back = exec("rollback");
        if (back.lost)
            ended(road.name, back);
    }
};

} // namespace

bool Mix::Impl::learn(size_t login, std::string *error)
{
    Connection c;
    std::string why;
    if (!c.open(loginParams(login), &why)) {
        *error = logins[login].login + ": " + why;
        return false;
    }
    Reach &r = reach[login];
    PGresult *res = PQexec(c.c, R"(
select c.oid::regclass::text,
       has_table_privilege(c.oid, 'SELECT'),
       has_table_privilege(c.oid, 'INSERT, UPDATE, DELETE, TRUNCATE'),
       has_table_privilege(c.oid, 'UPDATE, DELETE, TRUNCATE'),
       case when c.relkind = 'r' then
         (select a.attname from pg_attribute a
           where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped and a.attgenerated = ''
             and has_column_privilege(c.oid, a.attnum, 'UPDATE')
             and not exists (select 1 from pg_index i where i.indrelid = c.oid and a.attnum = any (i.indkey::int2[]))
           order by a.attnum desc limit 1) end
  from pg_class c join pg_namespace n on n.oid = c.relnamespace
 where c.relkind in ('r', 'p', 'v', 'm') and n.nspname not like 'pg\_%' and n.nspname <> 'information_schema'
   and has_schema_privilege(n.oid, 'USAGE')
 order by 1)");
    if (PQresultStatus(res) != PGRES_TUPLES_OK) {
        *error = logins[login].login + ": " + firstLine(PQresultErrorMessage(res));
        PQclear(res);
        return false;
    }
    for (int i = 0; i < PQntuples(res); ++i) {
        const std::string name = PQgetvalue(res, i, 0);
        if (*PQgetvalue(res, i, 1) == 't')
            r.readable.push_back(name);
        if (*PQgetvalue(res, i, 2) == 't')
            r.writable.push_back(name);
        if (*PQgetvalue(res, i, 3) == 't')
            r.lockable.push_back(name);
        if (!PQgetisnull(res, i, 4) && *PQgetvalue(res, i, 1) == 't')
            r.tables.push_back({name, PQgetvalue(res, i, 4), 0});
    }
    PQclear(res);
    for (Reach::Table &t : r.tables) {
        PGresult *n = PQexec(c.c, ("select count(*) from (select from " + t.name + " limit 50) s").c_str());
        if (PQresultStatus(n) == PGRES_TUPLES_OK)
            t.rows = std::atoi(PQgetvalue(n, 0, 0));
        PQclear(n);
    }
    std::erase_if(r.tables, [](const Reach::Table &t) { return t.rows == 0; });
    if (r.readable.empty() || r.tables.empty()) {
        *error = logins[login].login + ": may lock nothing";
        return false;
    }
    return true;
}

void Mix::Impl::ownerLoop()
{
    bool overSocket = false;
    std::string names;
    for (const Credentials &l : logins)
        names += (names.empty() ? "" : ", ") + literal(l.login);
    while (!stopping) {
        overSocket = !overSocket;
        // A loaded machine may take its time to let the owner in, never refuse him.
        std::vector<std::pair<std::string, std::string>> params = {
            {"dbname", server.database}, {"user", owner.login}, {"connect_timeout", "60"}, {"application_name", "hostile-owner"}};
        if (overSocket) {
            params.push_back({"host", server.socketDir});
            params.push_back({"port", server.port});
        } else {
            params.push_back({"host", server.host});
            params.push_back({"port", server.port});
            params.push_back({"password", owner.password});
            params.push_back({"sslmode", "verify-full"});
            params.push_back({"sslrootcert", server.rootCert});
        }
        const char *way = overSocket ? "through the socket" : "over TCP";
        Connection c;
        std::string error;
        char at[64];
        std::snprintf(at, sizeof at, "at %.1f s ", since(start));
        {
            std::lock_guard lock(mutex);
            ++report.ownerTries;
        }
        if (!c.open(params, &error)) {
            std::lock_guard lock(mutex);
            report.ownerFailures.push_back(at + std::string(way) + ": " + error);
        } else {
            PGresult *r = PQexec(c.c, "select 1");
            if (PQresultStatus(r) != PGRES_TUPLES_OK) {
                std::lock_guard lock(mutex);
                report.ownerFailures.push_back(at + std::string(way) + ": " + firstLine(PQresultErrorMessage(r)));
            }
            PQclear(r);
            if (options.refusalSeconds > 0) {
                // The refusal's time made over, in a write that waits for nothing long.
                PQclear(PQexec(c.c, "set lock_timeout = '2s'"));
                PGresult *u = PQexec(c.c, ("update stavrel_refused_logins set until = stavrel_local_time(clock_timestamp())"
                                           " where given_back is null and until > stavrel_local_time(clock_timestamp())"
                                           " and refused <= stavrel_local_time(clock_timestamp()) - interval '" +
                                           std::to_string(options.refusalSeconds) + " s' and login in (" + names + ")")
                                              .c_str());
                if (PQresultStatus(u) == PGRES_COMMAND_OK) {
                    std::lock_guard lock(mutex);
                    report.refusalsMadeOver += std::atoi(PQcmdTuples(u));
                }
                PQclear(u);
            }
        }
        c.close();
        pause(0.5);
    }
}

Mix::Mix(Server server, std::vector<Credentials> logins, Credentials owner, Options options) : d(std::make_unique<Impl>())
{
    d->server = std::move(server);
    d->logins = std::move(logins);
    d->owner = std::move(owner);
    d->options = std::move(options);
    d->reach.resize(d->logins.size());
    d->hot = d->options.hot;
    for (const auto &[table, id] : d->options.contested)
        if (std::find(d->hot.begin(), d->hot.end(), table) == d->hot.end())
            d->hot.push_back(table);
}

Mix::~Mix() { stop(); }

bool Mix::prepare(std::string *error)
{
    for (size_t i = 0; i < d->logins.size(); ++i)
        if (!d->learn(i, error))
            return false;
    return !d->logins.empty() && !d->options.families.empty();
}

void Mix::start()
{
    d->stopping = false;
    d->start = Clock::now();
    d->threads.emplace_back([this] { d->ownerLoop(); });
    for (size_t login = 0; login < d->logins.size(); ++login)
        for (int i = 0; i < d->options.sessions; ++i)
            d->threads.emplace_back([this, login, i] { Session(*d, login, i).run(); });
}

void Mix::stop()
{
    if (d->threads.empty())
        return;
    d->stopping = true;
    for (std::thread &t : d->threads)
        t.join();
    d->threads.clear();
    std::lock_guard lock(d->mutex);
    d->report.seconds = since(d->start);
}

Report Mix::report() const
{
    std::lock_guard lock(d->mutex);
    return d->report;
}

} // namespace hostile
