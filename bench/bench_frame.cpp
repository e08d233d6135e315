// The list frame's reload of a list of 100,000 and 1,000,000 rows with a search filter and a
// sort, against the data set alone opening the very statement the frame runs (the same
// filter and sort) on the same connection. The two sides alternate run by run, so that both
// see the same state of the server's caches. The frame is shown on the offscreen platform and
// paints its visible rows after each reload. Memory per row: what the frame holds resident
// over what its process held before the frame was made (the fewer rows are read first), and
// what the data set alone adds while it is open.
// Run: bench_frame (uses .local/env of the checkout, like the tests).

#include "BenchSupport.h"
#include "DataSet.h"
#include "IniFile.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "Ufrvtbl.h"
#include "Utvsql.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

namespace {

QString scratchDatabase;
using bench::env;

QString tableOf(int64_t rows) { return QStringLiteral("frame_rows_%1").arg(rows); }

bool createScratchDatabase()
{
    QFile script(QStringLiteral(STAVREL_SOURCE_DIR "/bench/frame_rows.sql"));
    if (!script.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(script.readAll());
    QString sql;
    for (int rows : {100000, 1000000})
        sql += QString(text).replace(QStringLiteral(":rows"), QString::number(rows))
            + QStringLiteral("\nalter table frame_rows rename to %1;\n").arg(tableOf(rows));
    // The program connects only to a database that says which version of the schema it holds.
    QFile versions(QStringLiteral(STAVREL_SOURCE_DIR "/db/schema/99-versions.sql"));
    if (!versions.open(QIODevice::ReadOnly))
        return false;
    sql += QString::fromUtf8(versions.readAll());
    scratchDatabase = QStringLiteral("bench_frame_%1").arg(QCoreApplication::applicationPid());
    return bench::createScratchDatabase(scratchDatabase, sql);
}

// One connected database object and a bound, shown frame over one table.
struct Setup {
    double empty = bench::residentBytes(); // before anything of this setup was made
    std::unique_ptr<TEnvstavrel> environment;
    std::unique_ptr<TCstavrel> db;
    std::unique_ptr<TVSQL> view;
    std::unique_ptr<Tfrvtbl> frame;

    bool Make(const QString &table)
    {
        environment = std::make_unique<TEnvstavrel>(false);
        IniFile settings(environment->SettingsFile());
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, env("STAVREL_PGHOST"));
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, env("STAVREL_PGPORT"));
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey, scratchDatabase);
        db = std::make_unique<TCstavrel>(QString(), QString(), QString(), environment.get());
        if (!db->Connect(env("STAVREL_PGADMIN"), env("STAVREL_PGADMIN_PASSWORD"), false))
            return false;
        const QStringList names{"id", "surname", "name", "patronymic", "address", "born", "salary", "code"};
        const QStringList captions{"Код", "Фамилия", "Имя", "Отчество", "Адрес", "Дата рождения", "Оклад", "Школа"};
        view = std::make_unique<TVSQL>(int(names.size()), 0, environment->SettingsFile());
        for (int j = 0; j < names.size(); ++j)
            view->SetColumn(j, names.at(j), captions.at(j));
        view->SetKeys(QStringLiteral("id"));
        view->SetSource(QStringLiteral(" select * from ") + table);
        view->SetName(QStringLiteral("vsql_") + table);
        view->LoadColumnOrder();
        frame = std::make_unique<Tfrvtbl>(nullptr, db.get());
        frame->BindTable(nullptr, view.get(), 1);
        frame->resize(1200, 700);
        frame->show();
        frame->sbtnenter->setChecked(false); // search by Enter: setting the text runs nothing
        return true;
    }

    // Search text in the surname column, sorted by the born date descending; returns the
    // statement the frame runs for it, empty when the filter or the sort did not take.
    QString Filter(const QString &search)
    {
        frame->cmbxFieldFilt->setCurrentIndex(1);
        frame->edtNameFilt->setText(search);
        // The title click sorts by a column of the grid: the grid needs its columns first.
        frame->AReload->trigger();
        for (int i = 0; i < 2 && frame->SortDirection() != QStringLiteral(" desc "); ++i)
            frame->gridTitleBtnClick(5);
        QCoreApplication::processEvents();
        const QString sql = frame->BuildSelect(QString());
        if (!sql.contains(QStringLiteral("born desc")) || !sql.contains(QStringLiteral("where"), Qt::CaseInsensitive))
            return {};
        return sql;
    }
};

std::map<int64_t, std::unique_ptr<Setup>> setups;

Setup *setupFor(int64_t rows)
{
    auto &s = setups[rows];
    if (!s) {
        s = std::make_unique<Setup>();
        if (!s->Make(tableOf(rows)))
            s.reset();
    }
    return s.get();
}

const char *SearchOf(int64_t arg) { return arg == 0 ? "Фамилия" : "Фамилия1"; }

struct Figures {
    bench::Samples frame, alone;
    double frameBytesPerRow = 0, aloneBytesPerRow = 0;
    int rows = 0;
    std::string load;
};
std::map<std::pair<int64_t, int64_t>, Figures> figures;

// Arguments: table rows, search (0: every row matches, 1: about one in nine).
void BM_FrameAgainstDataSet(benchmark::State &state)
{
    Setup *s = setupFor(state.range(0));
    if (!s) {
        state.SkipWithError("could not connect");
        return;
    }
    const QString sql = s->Filter(QString::fromUtf8(SearchOf(state.range(1))));
    if (sql.isEmpty()) {
        state.SkipWithError("the frame's filter or sort did not take");
        return;
    }
    Figures &f = figures[{state.range(0), state.range(1)}];
    double frameKept = 0, aloneKept = 0;
    int rows = 0, turn = 0;
    const auto runFrame = [&] {
        const auto start = std::chrono::steady_clock::now();
        s->frame->AReload->trigger();
        QCoreApplication::processEvents(); // the grid paints its visible rows
        f.frame.add(bench::since(start));
        frameKept = std::max(frameKept, bench::residentBytes() - s->empty);
        return s->frame->RecordCount();
    };
    const auto runAlone = [&] {
        const double before = bench::residentBytes();
        const auto start = std::chrono::steady_clock::now();
        DataSet ds;
        ds.setLargeResult(true); // as the frame reads it
        if (!ds.open(*s->db->Connection(), sql))
            return -1;
        f.alone.add(bench::since(start));
        aloneKept = std::max(aloneKept, bench::residentBytes() - before);
        return ds.rowCount();
    };
    for (auto _ : state) {
        int a = 0, b = 0;
        if (turn++ % 2 == 0) {
            a = runFrame();
            b = runAlone();
        } else {
            b = runAlone();
            a = runFrame();
        }
        if (a != b || b < 0) {
            state.SkipWithError("the frame and the data set read different rows");
            return;
        }
        rows = a;
        state.SetIterationTime(f.frame.median());
    }
    f.rows = rows;
    f.frameBytesPerRow = rows ? frameKept / rows : 0;
    f.aloneBytesPerRow = rows ? aloneKept / rows : 0;
    f.load = bench::machineLoad();
    state.counters["rows"] = rows;
    state.counters["alone_ms"] = f.alone.median() * 1000;
}

BENCHMARK(BM_FrameAgainstDataSet)
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameAgainstDataSet)
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    const bench::WidgetStart<QApplication> start(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!createScratchDatabase())
        return 1;
    {
        bench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::printf("\ntable rows  search       rows read   frame min / median     data set alone min / median   "
                    "ratio min, median   memory per row: frame, data set alone\n");
        for (const auto &[key, f] : figures)
            std::printf("%-10lld  %-12s %9d   %-20s   %-27s   %-17s   %4.0f B, %4.0f B   (%s)\n",
                        static_cast<long long>(key.first), SearchOf(key.second), f.rows, bench::msText(f.frame).c_str(),
                        bench::msText(f.alone).c_str(), bench::ratioText(f.frame, f.alone).c_str(), f.frameBytesPerRow,
                        f.aloneBytesPerRow, f.load.c_str());
        setups.clear();
    }
    bench::dropScratchDatabase(scratchDatabase);
    return 0;
}
