#pragma once
// What the benchmarks share: statements run as the owner of the local cluster, a scratch
// database of the run's own, folders of the run's own for whatever the programs write, child
// processes timed whole (the real psql among them), the min and median of each side's runs, and
// a console reporter that keeps the real time of each run. The local set-up is read as the tests
// read it.

#include "AdoConnectionString.h"
#include "DataSet.h"
#include "DbConnection.h"
#include "LocalEnvFile.h"
#include "SqlCommand.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace bench {

// A benchmark's whole-number flag: `--name=N`, N at least `least`.
struct NumberFlag {
    const char *name; // with its "--" and "="
    int *value;
    int least;
};

// Sets each flag given; false, after printing `usage`, for any other argument or a number out of
// its range.
inline bool ParseNumberFlags(int argc, char **argv, std::initializer_list<NumberFlag> flags, const char *usage)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        bool ok = false;
        const int value = arg.section(u'=', 1).toInt(&ok);
        const NumberFlag *flag = nullptr;
        for (const NumberFlag &f : flags)
            if (arg.startsWith(QLatin1String(f.name)))
                flag = &f;
        if (!flag || !ok || value < flag->least) {
            std::fprintf(stderr, "usage: %s\n", usage);
            return false;
        }
        *flag->value = value;
    }
    return true;
}

inline QString env(const char *name) { return qEnvironmentVariable(name); }

// Everything the programs of a run write goes into a temporary folder of the run's own: their
// program folder (STAVREL_HOME), their temporary files (TMPDIR), and through HOME and the XDG
// folders the documents folder and whatever Qt keeps. Made after testdb::readLocalEnvFile, which names the demo's program folder,
// and before the application object; child processes inherit it.
class OwnFolders {
public:
    OwnFolders()
    {
        if (!m_dir.isValid())
            return;
        const QString root = m_dir.path();
        const std::pair<const char *, const char *> folders[] = {
            {"STAVREL_HOME", "/home"},          {"HOME", ""},
            {"XDG_CONFIG_HOME", "/.config"},    {"XDG_DATA_HOME", "/.local/share"},
            {"XDG_CACHE_HOME", "/.cache"},      {"XDG_STATE_HOME", "/.local/state"},
        };
        for (const auto &[name, sub] : folders)
            qputenv(name, QFile::encodeName(root + QString::fromLatin1(sub)));
        const QByteArray tmp = QFile::encodeName(root + QStringLiteral("/tmp"));
        if (mkdir(tmp.constData(), 0700) == 0)
            qputenv("TMPDIR", tmp);
        // Qt's runtime folder must be the user's own and closed to others.
        const QByteArray runtime = QFile::encodeName(root + QStringLiteral("/.runtime"));
        if (mkdir(runtime.constData(), 0700) == 0)
            qputenv("XDG_RUNTIME_DIR", runtime);
    }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// The start of a benchmark with widgets: offscreen unless a platform is named, the local set-up
// read, folders of the run's own, then the application object (App: QApplication), in that order.
template <class App>
class WidgetStart {
public:
    WidgetStart(int &argc, char **argv) : m_ready(prepare()), m_app(argc, argv) {}

private:
    static bool prepare()
    {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        testdb::readLocalEnvFile();
        return true;
    }
    [[maybe_unused]] bool m_ready;
    OwnFolders m_folders;
    App m_app;
};

// The min and the median of one side's runs.
class Samples {
public:
    void add(double value) { m_values.push_back(value); }
    size_t count() const { return m_values.size(); }
    double min() const { return m_values.empty() ? 0 : *std::min_element(m_values.begin(), m_values.end()); }
    double median() const
    {
        if (m_values.empty())
            return 0;
        std::vector<double> v = m_values;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double max() const { return m_values.empty() ? 0 : *std::max_element(m_values.begin(), m_values.end()); }
    double at(size_t i) const { return m_values[i]; }

private:
    std::vector<double> m_values;
};

// The median of a's runs over b's, run for run: the sides take turns, so the i-th runs of both
// fall in one round. On a shared host whose speed drifts for many seconds at a time, the min and
// the median of each side can come from rounds of different speeds; the drift cancels out of
// this figure.
inline double pairedRatio(const Samples &a, const Samples &b)
{
    Samples ratios;
    for (size_t i = 0; i < std::min(a.count(), b.count()); ++i)
        if (b.at(i) > 0)
            ratios.add(a.at(i) / b.at(i));
    return ratios.median();
}

// "min / median" in milliseconds, and the ratio of two sides at their mins and medians.
template <typename A>
std::string msText(const A &s)
{
    char out[64];
    std::snprintf(out, sizeof out, "%.0f / %.0f ms", s.min() * 1000, s.median() * 1000);
    return out;
}
template <typename A, typename B>
std::string ratioText(const A &a, const B &b)
{
    char out[64];
    std::snprintf(out, sizeof out, "%.2f, %.2f", b.min() > 0 ? a.min() / b.min() : 0.0,
                  b.median() > 0 ? a.median() / b.median() : 0.0);
    return out;
}
// The same with the paired ratio after them.
inline std::string ratioText(const Samples &a, const Samples &b, bool paired)
{
    std::string out = ratioText(a, b);
    if (paired) {
        char more[32];
        std::snprintf(more, sizeof more, ", %.2f", pairedRatio(a, b));
        out += more;
    }
    return out;
}

// The load of the machine while a benchmark ran: the one-minute load average over the cores.
inline std::string machineLoad()
{
    double load[3] = {};
    FILE *f = std::fopen("/proc/loadavg", "r");
    if (f) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
            load[0] = load[1] = load[2] = 0;
        std::fclose(f);
    }
    char out[96];
    std::snprintf(out, sizeof out, "load average %.2f %.2f %.2f on %ld cores", load[0], load[1], load[2],
                  sysconf(_SC_NPROCESSORS_ONLN));
    return out;
}

// The owner's connection string for a database of the local cluster.
inline QString ownerString(const QString &database)
{
    return adoConnectionString(database, env("STAVREL_PGHOST"), env("STAVREL_PGPORT"), env("STAVREL_PGADMIN"),
                               env("STAVREL_PGADMIN_PASSWORD"));
}

// False, with the reason on the error output, when the connection or the statement fails.
inline bool runAsOwner(const QString &database, const QString &sql)
{
    DbConnection c;
    if (!c.open(ownerString(database))) {
        std::fprintf(stderr, "connect %s: %s\n", qPrintable(database), qPrintable(c.lastError().text));
        return false;
    }
    SqlCommand cmd(&c);
    if (!cmd.execute(sql)) {
        std::fprintf(stderr, "%s\n", qPrintable(cmd.lastError().text));
        return false;
    }
    return true;
}

// The first field of the first row `sql` gives as the owner; "" (the reason on the error output)
// when the connection or the statement fails.
inline QString ownerValue(const QString &database, const QString &sql)
{
    DbConnection c;
    if (!c.open(ownerString(database))) {
        std::fprintf(stderr, "connect %s: %s\n", qPrintable(database), qPrintable(c.lastError().text));
        return {};
    }
    DataSet ds;
    if (!ds.open(c, sql)) {
        std::fprintf(stderr, "%s\n", qPrintable(ds.lastError().text));
        return {};
    }
    return ds.isEmpty() ? QString() : ds.text(0, 0);
}

// An empty UTF-8 database `name` (one left by a run that died goes first), filled by `fill`.
inline bool createScratchDatabase(const QString &name, const QString &fill)
{
    return runAsOwner(QStringLiteral("postgres"), QStringLiteral("drop database if exists %1").arg(name))
        && runAsOwner(QStringLiteral("postgres"),
                      QStringLiteral("create database %1 template template0 encoding 'UTF8'").arg(name))
        && runAsOwner(name, fill);
}

inline void dropScratchDatabase(const QString &name)
{
    runAsOwner(QStringLiteral("postgres"), QStringLiteral("drop database if exists %1 with (force)").arg(name));
}

// Seconds gone since `start`.
inline double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes the process holds in memory now (resident set).
inline double residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// A field of /proc/self/status in bytes: VmRSS now, or VmHWM, the peak since the last resetPeak.
inline double statusBytes(const char *field)
{
    double kb = 0;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t n = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, n) == 0 && line[n] == ':')
                kb = std::atof(line + n + 1);
        std::fclose(f);
    }
    return kb * 1024.0;
}

// The kernel's peak resident size starts again from the resident size now.
inline void resetPeak()
{
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// A whole child process: its wall time from start to exit, its peak resident memory and its CPU
// time, as the kernel counts them for any program alike. It is started through bench_spawn (see
// there why) with its output going to /dev/null.
struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double peakBytes = 0;
    double cpuSeconds = 0;
};

// `output`, when given, receives the child's standard output; otherwise it goes to /dev/null.
inline ChildRun runChild(const QStringList &arguments, const QStringList &extraEnvironment = {},
                         const QString &output = QString())
{
    std::vector<std::string> args{BENCH_SPAWN_PATH}, envs;
    for (const QString &a : arguments)
        args.push_back(a.toStdString());
    for (char **e = environ; *e; ++e)
        envs.emplace_back(*e);
    for (const QString &e : extraEnvironment)
        envs.push_back(e.toStdString());
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    ChildRun run;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray outputPath = output.isEmpty() ? QByteArrayLiteral("/dev/null") : QFile::encodeName(output);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, report[1], 3);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(report[1]);
    if (rc != 0) {
        close(report[0]);
        return run;
    }
    int status = 0;
    const bool waited = waitpid(pid, &status, 0) == pid;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char text[128] = {};
    const ssize_t n = read(report[0], text, sizeof text - 1);
    close(report[0]);
    long peakKb = 0;
    long long userUs = 0, systemUs = 0;
    if (!waited || n <= 0 || std::sscanf(text, "%ld %lld %lld", &peakKb, &userUs, &systemUs) != 3)
        return run;
    run.peakBytes = double(peakKb) * 1024.0;
    run.cpuSeconds = double(userUs + systemUs) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The psql program of the cluster's own version. Debian's psql on the PATH is a Perl wrapper that
// picks one: its start would count as psql's.
inline QString psqlProgram()
{
    QString version = QStringLiteral("15");
    QFile f(env("STAVREL_PGDATA") + QStringLiteral("/PG_VERSION"));
    if (f.open(QIODevice::ReadOnly)) {
        const QString v = QString::fromLatin1(f.readAll()).trimmed();
        if (!v.isEmpty())
            version = v;
    }
    return QStringLiteral("/usr/lib/postgresql/%1/bin/psql").arg(version);
}

// psql as `login` on a database of the local cluster over TLS, as the programs connect; the
// password reaches it through its environment only.
inline QStringList psqlArguments(const QString &login, const QString &database)
{
    return {psqlProgram(), QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-v"),
            QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), env("STAVREL_PGHOST"), QStringLiteral("-p"),
            env("STAVREL_PGPORT"), QStringLiteral("-U"), login, QStringLiteral("-d"), database};
}
inline QStringList psqlEnvironment(const QString &password)
{
    return {QStringLiteral("PGPASSWORD=") + password, QStringLiteral("PGSSLMODE=verify-full"),
            QStringLiteral("PGSSLROOTCERT=") + servertrust::defaultRootPath()};
}

// psql as the cluster's owner on `database` with the further arguments `more` (files and
// statements, run in one session); false when it failed.
inline bool runOwnerPsql(const QString &database, const QStringList &more)
{
    return runChild(psqlArguments(env("STAVREL_PGADMIN"), database) + more,
                    psqlEnvironment(env("STAVREL_PGADMIN_PASSWORD")))
        .ok;
}

// The selects run in one psql session, their rows written to /dev/null.
inline ChildRun psql(const QString &login, const QString &password, const QString &database,
                     const QStringList &selects)
{
    QStringList args = psqlArguments(login, database) + QStringList{QStringLiteral("-o"), QStringLiteral("/dev/null")};
    for (const QString &s : selects)
        args << QStringLiteral("-c") << s;
    return runChild(args, psqlEnvironment(password));
}

// The time psql itself measures for `select` (its \timing: from sending the statement to its last
// row read and written to /dev/null), so that psql's start, connection and login stay out of the
// figure without subtracting two separately sampled runs, which can come out below zero. `seconds`
// is that time; ok is false when psql failed or printed no time.
inline ChildRun psqlTimed(const QString &login, const QString &password, const QString &database,
                          const QString &select)
{
    // The folder of the benchmark's own (OwnFolders sets TMPDIR).
    const QString output = QDir(qEnvironmentVariable("TMPDIR", QDir::tempPath())).filePath(QStringLiteral("psql-timing.txt"));
    const QStringList args = psqlArguments(login, database)
        + QStringList{QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-c"),
                      QStringLiteral("\\timing on"), QStringLiteral("-c"), select};
    ChildRun run = runChild(args, psqlEnvironment(password) << QStringLiteral("LC_ALL=C"), output);
    QFile f(output);
    double ms = -1;
    if (f.open(QIODevice::ReadOnly)) {
        // "Time: 12.345 ms", or "Time: 61234.567 ms (01:01.235)": the last such line.
        static const QRegularExpression timeLine(QStringLiteral("^[^:]+: ([0-9]+[.,][0-9]+) "));
        for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = timeLine.match(line);
            if (m.hasMatch())
                ms = m.captured(1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
        }
        f.remove();
    }
    run.ok = run.ok && ms >= 0;
    run.seconds = run.ok ? ms / 1000 : 0;
    return run;
}

// A session of the programs' own on a database of the local cluster (its settings set as theirs:
// cursors planned for every row, no statement compiled by JIT), reading a select through the
// driver's cursor to its last row, as the list frames read one.
class CursorSession {
public:
    bool open(const QString &database, const QString &login, const QString &password)
    {
        if (m_connection.open(adoConnectionString(database, env("STAVREL_PGHOST"), env("STAVREL_PGPORT"), login, password)))
            return true;
        std::fprintf(stderr, "connect %s as %s: %s\n", qPrintable(database), qPrintable(login),
                     qPrintable(m_connection.lastError().text));
        return false;
    }
    // The seconds from the statement sent to its last row read, and its rows; -1 seconds (the
    // reason on the error output) when it failed.
    double read(const QString &sql, int *rows = nullptr)
    {
        DataSet ds;
        ds.setLargeResult(true);
        const auto start = std::chrono::steady_clock::now();
        if (!ds.open(m_connection, sql)) {
            std::fprintf(stderr, "%s\n", qPrintable(ds.lastError().text));
            return -1;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rows)
            *rows = ds.rowCount();
        return seconds;
    }
    DbConnection &connection() { return m_connection; }

private:
    DbConnection m_connection;
};

#ifdef STAVREL_SOURCE_DIR
// A new database `name` (one of that name goes first) holding the schema (its files in the order
// of their names, as the set-up loads them), the demo and db/workers.sql's generated workers at
// more institutions, made by the owner's psql in one session; `more` runs after them.
inline bool makeGeneratedRegion(const QString &name, int workers, int institutions, const QString &more = QString())
{
    if (!runAsOwner(QStringLiteral("postgres"), QStringLiteral("drop database if exists %1").arg(name))
        || !runAsOwner(QStringLiteral("postgres"),
                       QStringLiteral("create database %1 template template0 encoding 'UTF8'").arg(name)))
        return false;
    QStringList args;
    const QDir schema(QStringLiteral(STAVREL_SOURCE_DIR "/db/schema"));
    for (const QString &file : schema.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
        args << QStringLiteral("-f") << schema.filePath(file);
    for (const char *file : {"/db/demo.sql", "/db/workers.sql"})
        args << QStringLiteral("-f") << QStringLiteral(STAVREL_SOURCE_DIR) + QString::fromLatin1(file);
    args << QStringLiteral("-c")
         << QStringLiteral("select pg_temp.stavrel_make_workers(%1, %2)").arg(workers).arg(institutions);
    if (!more.isEmpty())
        args << QStringLiteral("-c") << more;
    return runOwnerPsql(name, args) && runAsOwner(name, QStringLiteral("vacuum analyze"));
}

// `name` (one of that name goes first) as a copy of `from` (nobody connected to it) grown by
// db/workers.sql's `workers` more at `institutions` more schools, none in the district `outside`,
// the home region given districts until it counts `districts` (0: as many as it has).
inline bool growRegion(const QString &from, const QString &name, int workers, int institutions, int outside,
                       int districts = 0)
{
    const QStringList args{QStringLiteral("-f"), QStringLiteral(STAVREL_SOURCE_DIR "/db/workers.sql"), QStringLiteral("-c"),
                           QStringLiteral("select pg_temp.stavrel_make_workers(%1, %2, 2023, %3, %4)")
                               .arg(workers)
                               .arg(institutions)
                               .arg(outside)
                               .arg(districts > 0 ? QString::number(districts) : QStringLiteral("NULL"))};
    return runAsOwner(QStringLiteral("postgres"), QStringLiteral("drop database if exists %1").arg(name))
        && runAsOwner(QStringLiteral("postgres"), QStringLiteral("create database %1 template %2").arg(name, from))
        && runOwnerPsql(name, args) && runAsOwner(name, QStringLiteral("vacuum analyze"));
}
#endif

// Keeps the real time of each run for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred)
                ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ms;
};

// The proxy's delay each way: STAVREL_BENCH_DELAY_MS, else `fallback`.
inline int DelayMs(int fallback)
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("STAVREL_BENCH_DELAY_MS", &ok);
    return ok && ms > 0 ? ms : fallback;
}

} // namespace bench
