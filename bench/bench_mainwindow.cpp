// The personnel main window from a successful connection to its five pages loaded (the
// model built, the update check, the frames bound, the control state restored and the five
// lists read), against the five statements those lists ran, read bare through the
// data-access layer on the same connection. On a region of 100,000 generated workers, for
// an ordinary login (demo: one district) and a privileged one (admin: everything), with every
// list at its widest: all years, the workers of every listed institution, the records of
// every listed worker. The two sides alternate run by run.
//
// Run: bench_mainwindow (uses .local/env of the checkout, like the tests). It copies the demo
// database and adds the workers with scripts/generate-workers.sh (about a minute), or uses
// the database named by STAVREL_BENCH_DB as it is.

#include "BenchSupport.h"
#include "DataSet.h"
#include "IniFile.h"
#include "Ucenvironment.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "Ufrvtbl.h"
#include "Uloginprompt.h"
#include "Ustavrel.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using bench::env;

QString database;
bool scratch = false;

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

// The settings of the window: the bench database, and every list at its widest.
void writeSettings(const QString &path)
{
    IniFile s(path);
    s.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, env("STAVREL_PGHOST"));
    s.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, env("STAVREL_PGPORT"));
    s.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey, database);
    for (const char *key : {"fmain_cmbxfltwr_itemindex", "fmain_cmbxfltcrs_itemindex", "fmain_cmbxfltatt_itemindex",
                            "fmain_cmbxfltaw_itemindex"})
        s.writeInteger(Tfmain::kPositions, QString::fromLatin1(key), 0);
    s.writeString(Tfmain::kPositions, QStringLiteral("fmain_edtfwrya_text"), QStringLiteral("0-10000"));
}

struct Figures {
    double window = 0, bare = 0;
    int rows[5] = {};
};
std::map<std::string, Figures> figures;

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
        double windowSeconds = 0, bareSeconds = 0;
        int turn = 0, runs = 0;
        Figures &f = figures[prompt.login.toStdString()];
        const auto runWindow = [&] {
            form->ADisconnectedExecute();
            if (!form->db->Connect(login, password, false))
                return false;
            // From the successful connection to the five pages loaded.
            const auto start = std::chrono::steady_clock::now();
            form->BuildMainModel();
            form->StartMain();
            windowSeconds += bench::since(start);
            return true;
        };
        const auto runBare = [&] {
            QStringList statements;
            for (Tfrvtbl *frame : frames())
                statements << frame->BuildSelect(QString());
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < statements.size(); ++i) {
                DataSet ds;
                if (!ds.open(*form->db->Connection(), statements[i]))
                    return false;
                f.rows[i] = ds.rowCount();
            }
            bareSeconds += bench::since(start);
            return true;
        };
        for (auto _ : state) {
            const double total = windowSeconds + bareSeconds;
            const bool ok = turn++ % 2 == 0 ? runWindow() && runBare() : runBare() && runWindow();
            if (!ok) {
                state.SkipWithError("a list could not be read");
                break;
            }
            for (int i = 0; i < 5; ++i)
                if (frames()[size_t(i)]->RecordCount() != f.rows[i])
                    state.SkipWithError("the window and the bare selects read different rows");
            ++runs;
            state.SetIterationTime(windowSeconds + bareSeconds - total);
        }
        if (runs) {
            f.window = windowSeconds / runs;
            f.bare = bareSeconds / runs;
            state.counters["window_ms"] = f.window * 1000;
            state.counters["bare_ms"] = f.bare * 1000;
            state.counters["ratio"] = f.window / f.bare;
        }
    }
    InstallLoginPrompt(before);
}

BENCHMARK(BM_PagesAgainstBareSelects)->Arg(0)->Arg(1)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testdb::readLocalEnvFile();
    // A program folder of the run's own, not the demo's that the local set-up names.
    QTemporaryDir home;
    qputenv("STAVREL_HOME", home.path().toUtf8());
    benchmark::Initialize(&argc, argv);
    if (!prepareDatabase())
        return 1;
    writeSettings(home.path() + QStringLiteral("/stavrel.wf"));
    {
        bench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::printf("\nlogin   rows: institutions workers courses attestations awards   window / bare selects = ratio\n");
        for (const auto &[login, f] : figures)
            std::printf("%-6s  %6d %7d %7d %7d %7d   %6.0f / %6.0f ms = %.2f\n", login.c_str(), f.rows[0], f.rows[1],
                        f.rows[2], f.rows[3], f.rows[4], f.window * 1000, f.bare * 1000,
                        f.bare > 0 ? f.window / f.bare : 0.0);
    }
    if (scratch)
        bench::dropScratchDatabase(database);
    return 0;
}
