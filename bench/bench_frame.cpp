// The list frame's reload of a 100,000-row list with a search filter and a sort, against the
// data set alone fetching the same select on the same connection. The frame is shown on the
// offscreen platform and painted after each reload.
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
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

QString scratchDatabase;
using bench::env;

bool createScratchDatabase()
{
    QFile script(QStringLiteral(STAVREL_SOURCE_DIR "/bench/frame_rows.sql"));
    if (!script.open(QIODevice::ReadOnly))
        return false;
    QString sql = QString::fromUtf8(script.readAll());
    sql.replace(QStringLiteral(":rows"), QStringLiteral("100000"));
    scratchDatabase = QStringLiteral("bench_frame_%1").arg(QCoreApplication::applicationPid());
    return bench::createScratchDatabase(scratchDatabase, sql);
}

// One connected database object and a bound, shown frame for every benchmark.
struct Setup {
    std::unique_ptr<TEnvstavrel> environment;
    std::unique_ptr<TCstavrel> db;
    std::unique_ptr<TVSQL> view;
    std::unique_ptr<Tfrvtbl> frame;

    bool Make()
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
        view->SetSource(QStringLiteral(" select * from frame_rows"));
        view->SetName(QStringLiteral("vsql_frame_rows"));
        view->LoadColumnOrder();
        frame = std::make_unique<Tfrvtbl>(nullptr, db.get());
        frame->BindTable(nullptr, view.get(), 1);
        frame->resize(1200, 700);
        frame->show();
        frame->sbtnenter->setChecked(false); // search by Enter: setting the text runs nothing
        return true;
    }
    // Search text in the surname column, sorted by the born date descending.
    void Filter(const QString &search)
    {
        frame->cmbxFieldFilt->setCurrentIndex(1);
        frame->edtNameFilt->setText(search);
        frame->gridTitleBtnClick(5);
        if (frame->SortDirection() != QStringLiteral(" desc "))
            frame->gridTitleBtnClick(5);
        QCoreApplication::processEvents();
    }
};
Setup *setup = nullptr;

const char *SearchOf(int64_t arg) { return arg == 0 ? "Фамилия" : "Фамилия1"; }

void BM_FrameReload(benchmark::State &state)
{
    setup->Filter(QString::fromUtf8(SearchOf(state.range(0))));
    for (auto _ : state) {
        setup->frame->AReload->trigger();
        QCoreApplication::processEvents(); // the grid paints its visible rows
    }
    state.counters["rows"] = setup->frame->RecordCount();
}

void BM_DataSetAlone(benchmark::State &state)
{
    setup->Filter(QString::fromUtf8(SearchOf(state.range(0))));
    const QString sql = setup->frame->BuildSelect(QString());
    int rows = 0;
    for (auto _ : state) {
        DataSet ds;
        if (!ds.open(*setup->db->Connection(), sql)) {
            state.SkipWithError(qPrintable(ds.lastError().text));
            return;
        }
        rows = ds.rowCount();
    }
    state.counters["rows"] = rows;
}

// Interleaved, so that both see the same state of the server's caches.
BENCHMARK(BM_DataSetAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_FrameReload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("STAVREL_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    testdb::readLocalEnvFile();
    benchmark::Initialize(&argc, argv);
    if (!createScratchDatabase())
        return 1;
    int rc = 0;
    {
        Setup s;
        setup = &s;
        if (!s.Make()) {
            std::fprintf(stderr, "could not connect\n");
            rc = 1;
        } else {
            bench::RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            for (int arg : {0, 1}) {
                const double frame = reporter.ms[("BM_FrameReload/" + std::to_string(arg) + "/iterations:8/real_time")];
                const double alone = reporter.ms[("BM_DataSetAlone/" + std::to_string(arg) + "/iterations:8/real_time")];
                if (frame > 0 && alone > 0)
                    std::printf("search \"%s\": frame reload %.0f ms, data set alone %.0f ms, ratio %.2f\n",
                                SearchOf(arg), frame, alone, frame / alone);
            }
        }
        setup = nullptr;
    }
    bench::dropScratchDatabase(scratchDatabase);
    return rc;
}
