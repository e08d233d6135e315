// The personnel program's start-up and its five pages.
//  - Start-up, on the demo region (STAVREL_BENCH_STARTUP_DB names another database): the program
//    started again as a child (this executable running the program's main window as stavrel does),
//    its login dialog shown and answered as the demo login 0.3 s after it is on the screen (what
//    the program does while the dialog waits for the user is not part of either measure).
//    Measured: start -> login dialog (from the spawn of the process to the dialog on the screen),
//    and login -> main window filled (from the answer to the window shown with its five lists read
//    and painted: connection, update check, model, lists), against psql connecting as the same
//    login and running the five selects that the window's lists ran.
//  - The five pages after a connection (the model built, the update check, the frames bound, the
//    control state restored and the five lists read) against the five statements those lists ran,
//    read bare through the data-access layer on the same connection, on a region of 100,000
//    generated workers, for an ordinary login (demo: one district) and a privileged one (admin:
//    everything), every list at its widest: all years, the workers of every listed institution,
//    the records of every listed worker.
//  - The workers page's select at its widest, run by psql as the admin and as the district login
//    on the same region, against the same select with its two columns of per-row functions as
//    null::text.
// Every measure takes turns between its sides run by run and prints min and median.
//
// Run: bench_mainwindow (uses .local/env of the checkout, like the tests). For the pages it copies
// the demo database and adds the workers with scripts/generate-workers.sh (about a minute), or uses
// the database named by STAVREL_BENCH_DB as it is.

#include "BenchSupport.h"
#include "DataSet.h"
#include "DialogsRecorder.h"
#include "IniFile.h"
#include "Ucenvironment.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "Ufrvtbl.h"
#include "Uloginprompt.h"
#include "Umainlists.h"
#include "Upassword.h"
#include "Uscramble.h"
#include "Ustavrel.h"
#include "Ustavrelapp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

namespace {

using bench::env;

QString database;
bool scratch = false;
QString selfPath;

qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The settings of the window: the database, and every list at its widest.
void writeSettings(const QString &db, bool widest)
{
    IniFile s(QString::fromLocal8Bit(qgetenv("STAVREL_HOME")) + QStringLiteral("/stavrel.wf"));
    s.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, env("STAVREL_PGHOST"));
    s.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, env("STAVREL_PGPORT"));
    s.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey, db);
    if (!widest)
        return;
    for (const char *key : {"fmain_cmbxfltwr_itemindex", "fmain_cmbxfltcrs_itemindex", "fmain_cmbxfltatt_itemindex",
                            "fmain_cmbxfltaw_itemindex"})
        s.writeInteger(Tfmain::kPositions, QString::fromLatin1(key), 0);
    s.writeString(Tfmain::kPositions, QStringLiteral("fmain_edtfwrya_text"), QStringLiteral("0-10000"));
}

// ---- start-up ---------------------------------------------------------------------------------

// The login dialog of the program shown (modal, as the program shows it), and answered as the
// quickest user would: a moment after it is on the screen, the events running meanwhile.
struct AnsweringPrompt final : TLoginPrompt {
    static constexpr int kTypingMs = 300;
    QString login;
    qint64 shownNs = 0, answeredNs = 0;
    bool Ask(bool reduced, QString &l, QString &p) override
    {
        TFPassword dialog(nullptr, reduced);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        for (int i = 0; i < 1000 && !(dialog.windowHandle() && dialog.windowHandle()->isExposed()); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        shownNs = monotonicNs();
        while (monotonicNs() - shownNs < qint64(kTypingMs) * 1000000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        dialog.close();
        l = login;
        p = login; // the demo logins' passwords are their names
        answeredNs = monotonicNs();
        return true;
    }
};

// The child: bench_mainwindow --start <login> <spawned at, ns> <out file>. Writes "<start to
// dialog ns> <login to filled ns>" and the five statements the lists ran, one a line.
int childStart(int argc, char **argv)
{
    const QString login = QString::fromLocal8Bit(argv[2]);
    const qint64 spawnedNs = QByteArray(argv[3]).toLongLong();
    const QString out = QString::fromLocal8Bit(argv[4]);
    TStavrelApplication app(argc, argv);
    dialogs::Recorder boxes; // a box would wait for a user
    if (!PrepareProgram(app))
        return 1;
    AnsweringPrompt prompt;
    prompt.login = login;
    TLoginPrompt *before = InstallLoginPrompt(&prompt);
    int rc = 1;
    {
        auto form = std::make_unique<Tfmain>();
        form->show();
        QCoreApplication::processEvents(); // the lists paint their rows
        const qint64 filledNs = monotonicNs();
        QFile f(out);
        if (form->IsConnected() && boxes.errors().isEmpty() && f.open(QIODevice::WriteOnly)) {
            QByteArray text = QByteArray::number(prompt.shownNs - spawnedNs) + ' '
                + QByteArray::number(filledNs - prompt.answeredNs) + '\n';
            for (Tfrvtbl *frame : {form->frvuei, form->frvwr, form->frvcrs, form->frvatt, form->frvaw})
                text += frame->BuildSelect(QString()).simplified().toUtf8() + '\n';
            rc = f.write(text) == text.size() ? 0 : 1;
        } else {
            std::fprintf(stderr, "start-up failed: %s\n", qPrintable(boxes.errors().join(u'\n')));
        }
    }
    InstallLoginPrompt(before);
    return rc;
}

struct StartUp {
    bench::Samples toDialog, toFilled, psql;
    std::string load;
} startUp;

void BM_StartUp(benchmark::State &state)
{
    const QString login = QStringLiteral("demo");
    const QString out = QDir::temp().filePath(QStringLiteral("startup.txt"));
    QStringList selects;
    const auto runProgram = [&] {
        QFile::remove(out);
        const bench::ChildRun r = bench::runChild(
            {selfPath, QStringLiteral("--start"), login, QString::number(monotonicNs()), out});
        QFile f(out);
        if (!r.ok || !f.open(QIODevice::ReadOnly))
            return false;
        const QList<QByteArray> lines = f.readAll().split('\n');
        const QList<QByteArray> figures = lines.value(0).split(' ');
        startUp.toDialog.add(figures.value(0).toDouble() / 1e9);
        startUp.toFilled.add(figures.value(1).toDouble() / 1e9);
        selects.clear();
        for (int i = 1; i < lines.size(); ++i)
            if (!lines[i].isEmpty())
                selects << QString::fromUtf8(lines[i]);
        return selects.size() == 5;
    };
    const auto runPsql = [&] {
        const bench::ChildRun r = bench::psql(login, ScrambleText(login), database, selects);
        startUp.psql.add(r.seconds);
        return r.ok;
    };
    int turn = 0;
    for (auto _ : state) {
        // The program goes first once: psql needs the statements its lists ran.
        const bool ok = turn++ % 2 == 0 || selects.isEmpty() ? runProgram() && runPsql() : runPsql() && runProgram();
        if (!ok) {
            state.SkipWithError("the program or psql failed");
            return;
        }
        state.SetIterationTime(startUp.toFilled.median());
    }
    startUp.load = bench::machineLoad();
}

// ---- the five pages ---------------------------------------------------------------------------

struct Prompt final : TLoginPrompt {
    QString login;
    bool Ask(bool, QString &l, QString &p) override
    {
        l = login;
        p = login; // the demo logins' passwords are their names
        return true;
    }
};

bool prepareDatabase()
{
    database = env("STAVREL_BENCH_DB");
    if (!database.isEmpty())
        return true;
    database = QStringLiteral("bench_main_%1").arg(QCoreApplication::applicationPid());
    scratch = true;
    if (!bench::runAsOwner(QStringLiteral("postgres"), QStringLiteral("drop database if exists %1").arg(database))
        || !bench::runAsOwner(QStringLiteral("postgres"),
                              QStringLiteral("create database %1 template %2").arg(database, env("STAVREL_DB"))))
        return false;
    std::fprintf(stderr, "generating 100000 workers in %s ...\n", qPrintable(database));
    return QProcess::execute(QStringLiteral("bash"), {QStringLiteral(STAVREL_SOURCE_DIR "/scripts/generate-workers.sh"),
                                                      QStringLiteral("100000"), QStringLiteral("1000"), database})
        == 0;
}

struct Pages {
    bench::Samples window, bare, each[5];
    int rows[5] = {};
    std::string load;
};
std::map<std::string, Pages> pages;

// Argument: 0 the ordinary login, 1 the privileged one.
void BM_PagesAgainstBareSelects(benchmark::State &state)
{
    Prompt prompt;
    prompt.login = state.range(0) ? QStringLiteral("admin") : QStringLiteral("demo");
    TLoginPrompt *before = InstallLoginPrompt(&prompt);
    {
        auto form = std::make_unique<Tfmain>();
        if (!form->IsConnected()) {
            state.SkipWithError("could not connect");
            InstallLoginPrompt(before);
            return;
        }
        const QString login = form->env->CurrentLogin(), password = form->env->CurrentPassword();
        const auto frames = [&] {
            return std::array<Tfrvtbl *, 5>{form->frvuei, form->frvwr, form->frvcrs, form->frvatt, form->frvaw};
        };
        Pages &f = pages[prompt.login.toStdString()];
        const auto runWindow = [&] {
            form->ADisconnectedExecute();
            if (!form->db->Connect(login, password, false))
                return false;
            // From the successful connection to the five pages loaded.
            const auto start = std::chrono::steady_clock::now();
            form->BuildMainModel();
            form->StartMain();
            f.window.add(bench::since(start));
            return true;
        };
        const auto runBare = [&] {
            QStringList statements;
            for (Tfrvtbl *frame : frames())
                statements << frame->BuildSelect(QString());
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < statements.size(); ++i) {
                const auto one = std::chrono::steady_clock::now();
                DataSet ds;
                ds.setLargeResult(true); // as the pages' frames read them
                if (!ds.open(*form->db->Connection(), statements[i]))
                    return false;
                f.rows[i] = ds.rowCount();
                f.each[i].add(bench::since(one));
            }
            f.bare.add(bench::since(start));
            return true;
        };
        int turn = 0;
        for (auto _ : state) {
            const bool ok = turn++ % 2 == 0 ? runWindow() && runBare() : runBare() && runWindow();
            if (!ok) {
                state.SkipWithError("a list could not be read");
                break;
            }
            for (int i = 0; i < 5; ++i)
                if (frames()[size_t(i)]->RecordCount() != f.rows[i])
                    state.SkipWithError("the window and the bare selects read different rows");
            state.SetIterationTime(f.window.median());
        }
        f.load = bench::machineLoad();
    }
    InstallLoginPrompt(before);
}

// ---- the workers page's select ----------------------------------------------------------------

struct WorkersSelect {
    bench::Samples withFunctions, withNulls;
    std::string load;
};
std::map<std::string, WorkersSelect> workersSelects;

// Argument: 0 the district login, 1 the privileged one.
void BM_WorkersPageSelect(benchmark::State &state)
{
    const QString login = state.range(0) ? QStringLiteral("admin") : QStringLiteral("demo");
    const QString sql = mainlists::WorkersSource(QStringLiteral("0"), QStringLiteral("10000"));
    QString nulls = sql;
    nulls.replace(QRegularExpression(QStringLiteral("\"Get\\w+\"\\([^)]*\\)")), QStringLiteral("null::text"));
    WorkersSelect &f = workersSelects[login.toStdString()];
    const auto run = [&](const QString &select, bench::Samples &into) {
        const bench::ChildRun r = bench::psql(login, ScrambleText(login), database, {select});
        into.add(r.seconds);
        return r.ok;
    };
    int turn = 0;
    for (auto _ : state) {
        const bool ok = turn++ % 2 == 0 ? run(sql, f.withFunctions) && run(nulls, f.withNulls)
                                        : run(nulls, f.withNulls) && run(sql, f.withFunctions);
        if (!ok) {
            state.SkipWithError("psql failed");
            return;
        }
        state.SetIterationTime(f.withFunctions.median());
    }
    f.load = bench::machineLoad();
}

BENCHMARK(BM_StartUp)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagesAgainstBareSelects)->Arg(0)->Arg(1)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkersPageSelect)->Arg(0)->Arg(1)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

void printFigures()
{
    if (startUp.toDialog.count()) {
        std::printf("\nstart-up as demo (%s)\n", startUp.load.c_str());
        std::printf("  start -> login dialog:            %s\n", bench::msText(startUp.toDialog).c_str());
        std::printf("  login -> main window filled:      %s\n", bench::msText(startUp.toFilled).c_str());
        std::printf("  psql: connect, the five selects:  %s\n", bench::msText(startUp.psql).c_str());
        std::printf("  ratio min, median:                %s\n", bench::ratioText(startUp.toFilled, startUp.psql).c_str());
    }
    if (!pages.empty())
        std::printf("\nlogin   rows: institutions workers courses attestations awards   window min / median   bare "
                    "selects min / median   ratio min, median\n");
    for (const auto &[login, f] : pages) {
        std::printf("%-6s  %6d %7d %7d %7d %7d   %-20s  %-26s  %s   (%s)\n", login.c_str(), f.rows[0], f.rows[1], f.rows[2],
                    f.rows[3], f.rows[4], bench::msText(f.window).c_str(), bench::msText(f.bare).c_str(),
                    bench::ratioText(f.window, f.bare).c_str(), f.load.c_str());
        std::printf("        bare selects one by one, min / median:");
        for (const bench::Samples &one : f.each)
            std::printf("  %s", bench::msText(one).c_str());
        std::printf("\n");
    }
    if (!workersSelects.empty())
        std::printf("\nworkers page's select at its widest, psql whole process: with its two functions / with "
                    "null::text in their place\n");
    for (const auto &[login, f] : workersSelects)
        std::printf("%-6s  %-22s / %-22s = %s   (%s)\n", login.c_str(), bench::msText(f.withFunctions).c_str(),
                    bench::msText(f.withNulls).c_str(), bench::ratioText(f.withFunctions, f.withNulls).c_str(),
                    f.load.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testdb::readLocalEnvFile();
    if (argc == 5 && std::strcmp(argv[1], "--start") == 0)
        return childStart(argc, argv);
    bench::OwnFolders folders;
    QApplication app(argc, argv);
    selfPath = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    {
        bench::RatioReporter reporter;
        // A filter given picks among the benchmarks of each group.
        const QString filter = QString::fromStdString(benchmark::GetBenchmarkFilter());
        const bool all = filter.isEmpty() || filter == u"." || filter == u"all";
        const auto wanted = [&](const char *name) {
            return all || QRegularExpression(filter).match(QString::fromLatin1(name)).hasMatch();
        };
        // Start-up on the demo region first, then the pages and the workers select on the large one.
        database = qEnvironmentVariable("STAVREL_BENCH_STARTUP_DB", env("STAVREL_DB"));
        writeSettings(database, false);
        if (wanted("BM_StartUp"))
            benchmark::RunSpecifiedBenchmarks(&reporter, "BM_StartUp");
        QStringList large;
        for (const char *name : {"BM_PagesAgainstBareSelects/0", "BM_PagesAgainstBareSelects/1", "BM_WorkersPageSelect/0",
                                 "BM_WorkersPageSelect/1"})
            if (wanted(name))
                large << QString::fromLatin1(name);
        if (!large.isEmpty()) {
            if (!prepareDatabase())
                return 1;
            writeSettings(database, true);
            benchmark::RunSpecifiedBenchmarks(&reporter, "^(" + large.join(u'|').toStdString() + ")/");
        }
        printFigures();
    }
    if (scratch)
        bench::dropScratchDatabase(database);
    return 0;
}
