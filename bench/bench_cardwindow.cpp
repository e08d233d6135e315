// The worker card window as the user meets it, on the demo region's worker 4 (3 academic years,
// 3 places of work, 6 workload entries) as the demo district's login: from the click to the
// filled window (the window made, its pick lists read, the card read, its pages filled and shown)
// and from the click on "Сохранить" after a changed surname to the save's message (the save, the
// card read again, the pages filled again), against the very requests the window sent, as the
// server's log shows them, replayed one exchange each by a plain ODBC program and over libpq
// (CardReplay.h). The first click of a session also checks the card's library against the file
// store (one exchange) and loads it, which neither side does here.
//
// Twice: on the loopback, and through the benchmark's proxy holding every piece of data
// STAVREL_BENCH_DELAY_MS (30 unless set) each way, as between a school and the region's server.
// The three sides take turns going first, run by run; min and median of each side, the window's
// ratios to both replays, the exchanges as the server logged them and as the proxy counted them.
// Run: bench_cardwindow (uses .local/env of the checkout, like the tests; copies the demo
// database); scripts/bench.sh bench_cardwindow builds and runs it on a fresh clone.

#include "CardReplay.h"
#include "DataSet.h"
#include "DialogsRecorder.h"
#include "Uvteacher.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using cardbench::sideNames;
constexpr cardbench::Side Window = cardbench::Program;

QString scratchDatabase;
// The demo logins' passwords are their names.
const cardbench::Who demo{QStringLiteral("demo"), QStringLiteral("demo"), true};
const QString kWorker = QStringLiteral("4");

std::unique_ptr<DbConnection> owner;
std::unique_ptr<testdb::StatementLog> serverLog;
cardbench::Endpoints endpoints;
cardbench::FigureTable figures;
dialogs::Recorder *boxes = nullptr; // a box would wait for a user

// The main window's list the card is opened on, at worker 4.
std::unique_ptr<DataSet> ListAt(TCstavrel *db)
{
    std::unique_ptr<DataSet> list(db->NewQuery());
    if (!db->OpenQuery(list.get(), QStringLiteral("select id from vteachers where id=") + kWorker, QString()))
        return nullptr;
    return list;
}

// The window as the card's library makes it on a click: made, filled and shown.
std::unique_ptr<Tfvteach> Opened(TCstavrel *db, DataSet *list)
{
    auto window = std::make_unique<Tfvteach>(db, list, QStringLiteral("id"), 1, false);
    window->OpenCard();
    window->show();
    QCoreApplication::processEvents();
    return window;
}

bool NoBoxes()
{
    if (boxes->shown().isEmpty())
        return true;
    std::fprintf(stderr, "a box: %s\n", qPrintable(boxes->shown().first().text));
    return false;
}

// One operation of the window on the endpoint of the benchmark's delay (CardReplay.h).
template <typename Prepare, typename Run>
void Measure(benchmark::State &state, const char *operation, Prepare prepare, Run window)
{
    const int delayMs = int(state.range(0));
    cardbench::Sides *s = endpoints.At(delayMs, scratchDatabase, demo);
    const std::unique_ptr<DataSet> list = s ? ListAt(s->db.get()) : nullptr;
    if (!list) {
        NoBoxes();
        state.SkipWithError("could not connect");
        return;
    }
    cardbench::Measure(
        state, endpoints, *s, *serverLog, figures[{operation, delayMs}], operation,
        [&] { return prepare(s->db.get(), list.get()); }, [&] { return window() && NoBoxes(); });
}

std::unique_ptr<Tfvteach> shown;

void BM_Open(benchmark::State &state)
{
    TCstavrel *db = nullptr;
    DataSet *list = nullptr;
    Measure(
        state, "open",
        [&](TCstavrel *database, DataSet *workers) {
            shown.reset();
            db = database;
            list = workers;
            return true;
        },
        [&] {
            shown = Opened(db, list);
            return shown->edtsnm->text() == QStringLiteral("Соловьёва") || shown->edtsnm->text() == QStringLiteral("Соловьева");
        });
    shown.reset();
}

void BM_Save(benchmark::State &state)
{
    static int turn = 0;
    Measure(
        state, "save",
        [&](TCstavrel *db, DataSet *list) {
            shown = Opened(db, list);
            const QString surname = turn++ % 2 ? QStringLiteral("Соловьёва") : QStringLiteral("Соловьева");
            shown->edtsnm->setText(surname);
            emit shown->edtsnm->textEdited(surname);
            return NoBoxes();
        },
        [&] {
            shown->btnUpdate->click();
            QCoreApplication::processEvents();
            return !shown->Model()->IsModified();
        });
    shown.reset();
}

} // namespace

int main(int argc, char **argv)
{
    testdb::readLocalEnvFile();
    bench::OwnFolders folders;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    sideNames[Window] = "the window";
    dialogs::Recorder recorder;
    boxes = &recorder;
    benchmark::Initialize(&argc, argv);
    const int delayMs = bench::DelayMs(30);
    cardbench::Register("BM_Open", BM_Open, delayMs);
    cardbench::Register("BM_Save", BM_Save, delayMs);

    scratchDatabase = QStringLiteral("bench_cardwindow_%1").arg(QCoreApplication::applicationPid());
    int status = 1;
    owner = std::make_unique<DbConnection>();
    const bool ready = bench::runAsOwner(QStringLiteral("postgres"), QStringLiteral("create database %1 template %2")
                                                                        .arg(scratchDatabase, bench::env("STAVREL_DB")));
    if (ready) {
        status = cardbench::RunLogged(*owner, scratchDatabase, serverLog, figures) ? 0 : 1;
    } else {
        std::fprintf(stderr, "could not copy the demo database %s (is a program connected to it?)\n",
                     qPrintable(bench::env("STAVREL_DB")));
    }
    shown.reset();
    endpoints.Clear();
    serverLog.reset();
    owner.reset();
    bench::dropScratchDatabase(scratchDatabase);
    return status;
}
