// The grid export as a whole against libxlsxwriter writing the same cells: a list of nine columns
// (integers, texts, a date, a numeric) at 100,000 and 1,000,000 rows, read into the data set and
// shown by the grid's model, sent to a new workbook as "В Excel" sends it (the row number first,
// texts that are numbers as numbers, the progress window shown) and saved. Its peer reads the same
// rows through the same data set and writes the same cells with libxlsxwriter, in its default mode
// and in its constant_memory mode. Both deflate at zlib's default level, 6 (libxlsxwriter cannot be
// told otherwise); the export also runs at level 1, the fastest, for comparison.
// Every side is a whole process of its own (start, connection, read, the workbook, exit), the
// sides taking turns in an order that rotates run by run; a process that only reads the rows is
// printed beside them. Printed: min and median of the wall time, peak memory, the file's size,
// the ratios at the min and at the median, whether the two files hold equal cells, and the
// machine's load.
// Run: bench_workbook (uses .local/env of the checkout; everything it writes goes into a
// temporary folder of its own).

#include "BenchSupport.h"
#include "DataSet.h"
#include "DbConnection.h"
#include "Ucenvironment.h"
#include "Udatasetmodel.h"
#include "Udmb_ado.h"
#include "Ugridexport.h"
#include "Uwexcell.h"
#include "XlsxPackage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

using bench::env;
using bench::Samples;

QString scratchDatabase;

QString tableOf(int64_t rows) { return QStringLiteral("grid_%1").arg(rows); }
QString selectOf(int64_t rows) { return QStringLiteral("select * from ") + tableOf(rows); }

bool createScratchDatabase()
{
    scratchDatabase = QStringLiteral("bench_workbook_%1").arg(QCoreApplication::applicationPid());
    QString fill;
    for (int rows : {100000, 1000000})
        fill += QStringLiteral("create table %1 as select i as id, 'Фамилия' || i as surname, "
                               "'Имя ' || (i % 300) as name, 'Отчество ' || (i % 200) as patronymic, "
                               "'ул. Ленина, д. ' || (i % 90) || ', кв. ' || (i % 400) as address, "
                               "date '1960-01-01' + (i * 7) % 20000 as born, "
                               "round((i * 37 % 100000) / 7.0, 2)::numeric(12,2) as salary, "
                               "'school-' || (i % 1000) as code, i % 40 as stazh "
                               "from generate_series(1, %2) i order by i; analyze %1;")
                    .arg(tableOf(rows))
                    .arg(rows);
    return bench::createScratchDatabase(scratchDatabase, fill);
}

// The rows of the select in a data set, as the list frame holds them; false on failure.
bool readRows(DbConnection &conn, DataSet &ds, const QString &database, const QString &sql)
{
    ds.setLargeResult(true);
    if (!conn.open(bench::ownerString(database)) || !ds.open(conn, sql)) {
        std::fprintf(stderr, "%s%s\n", qPrintable(conn.lastError().text), qPrintable(ds.lastError().text));
        return false;
    }
    return true;
}

// ---- the export ----------------------------------------------------------------------------

// Shows nothing: the saved workbook's path is all the export hands on.
class KeepPath : public TSpreadsheetLauncher {
public:
    KeepPath() : m_before(Install(this)) {}
    ~KeepPath() override { Install(m_before); }
    QString path;
    bool OpenUrl(const QUrl &url) override
    {
        path = url.toLocalFile();
        return true;
    }

private:
    TSpreadsheetLauncher *m_before;
};

// The child: bench_workbook --export <database> <select> <deflate level, 0 for the default> <path>.
int childExport(const QString &database, const QString &sql, int level, const QString &path)
{
    DbConnection conn;
    DataSet ds;
    if (!readRows(conn, ds, database, sql))
        return 1;
    TDataSetModel grid(&ds);
    if (level > 0)
        xlsx::SetNewSheetDeflateLevel(level);
    TCEnvironment environment(false);
    TdmbADO db(&environment);
    KeepPath launcher;
    GridToExcel(&db, &grid);
    QFile::remove(path);
    return !launcher.path.isEmpty() && QFile::rename(launcher.path, path) ? 0 : 1;
}

// ---- the peer ------------------------------------------------------------------------------

// The child: bench_workbook --peer <database> <select> <constant|default> <path>. The same cells
// as the export: the row number, then each field, numbers as numbers and the rest as the grid
// shows it; the export's header row.
int childPeer(const QString &database, const QString &sql, bool constantMemory, const QString &path)
{
    DbConnection conn;
    DataSet ds;
    if (!readRows(conn, ds, database, sql))
        return 1;
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options{};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    options.tmpdir = const_cast<char *>(folder.constData());
    lxw_workbook *workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    const int columns = ds.fieldCount();
    worksheet_write_string(sheet, 0, 0, "№ п/п", nullptr);
    for (int c = 0; c < columns; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c + 1), ds.fieldName(c).toUtf8().constData(), nullptr);
    for (int r = 0; r < ds.rowCount(); ++r) {
        worksheet_write_number(sheet, lxw_row_t(r + 1), 0, r + 1, nullptr);
        for (int c = 0; c < columns; ++c) {
            if (ds.isNull(r, c))
                continue;
            const FieldKind kind = ds.fieldKind(c);
            if (kind == FieldKind::Integer || kind == FieldKind::Number)
                worksheet_write_number(sheet, lxw_row_t(r + 1), lxw_col_t(c + 1), ds.rawValue(r, c).toDouble(), nullptr);
            else
                worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c + 1), ds.text(r, c).toUtf8().constData(),
                                       nullptr);
        }
    }
    return workbook_close(workbook) == LXW_NO_ERROR ? 0 : 1;
}

// The child: bench_workbook --read <database> <select>: the rows alone.
int childRead(const QString &database, const QString &sql)
{
    DbConnection conn;
    DataSet ds;
    return readRows(conn, ds, database, sql) ? 0 : 1;
}

// ---- the sides ------------------------------------------------------------------------------

enum Side { Export, Export1, PeerConstant, PeerDefault, ReadOnly, kSides };
const char *const kSideNames[kSides] = {"export (its level, 6)", "export, deflate 1", "libxlsxwriter constant_memory",
                                        "libxlsxwriter default", "the rows read alone"};

QString selfPath;

QString fileOf(Side side, int64_t rows)
{
    return QDir::temp().filePath(QStringLiteral("side%1_%2.xlsx").arg(int(side)).arg(rows));
}

bench::ChildRun run(Side side, int64_t rows)
{
    const QString sql = selectOf(rows), path = fileOf(side, rows);
    QStringList args{selfPath};
    switch (side) {
    case Export:
    case Export1:
        args << QStringLiteral("--export") << scratchDatabase << sql << (side == Export1 ? QStringLiteral("1") : QStringLiteral("0")) << path;
        break;
    case PeerConstant:
    case PeerDefault:
        args << QStringLiteral("--peer") << scratchDatabase << sql
             << (side == PeerConstant ? QStringLiteral("constant") : QStringLiteral("default")) << path;
        break;
    default:
        args << QStringLiteral("--read") << scratchDatabase << sql;
    }
    return bench::runChild(args);
}

// Whether two workbooks hold the same cells in their first sheets, by this system's reading.
bool sameCells(const QString &a, const QString &b, int64_t rows, int columns)
{
    QString error;
    const std::unique_ptr<xlsx::Workbook> x = xlsx::Workbook::open(a, &error), y = xlsx::Workbook::open(b, &error);
    if (!x || !y)
        return false;
    for (int r = 1; r <= rows + 2; ++r)
        for (int c = 1; c <= columns + 1; ++c)
            if (x->cellText(0, r, c) != y->cellText(0, r, c)) {
                std::fprintf(stderr, "cell %d,%d: %s / %s\n", r, c, qPrintable(x->cellText(0, r, c)),
                             qPrintable(y->cellText(0, r, c)));
                return false;
            }
    return true;
}

struct Figures {
    Samples seconds[kSides];
    double peak[kSides] = {};
    double megabytes[kSides] = {};
    bool equal = false;
    std::string load;
};
std::map<int64_t, Figures> figures;

void BM_GridExport(benchmark::State &state)
{
    const int64_t rows = state.range(0);
    Figures &f = figures[rows];
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < kSides; ++k) {
            const Side side = Side((turn + k) % kSides);
            const bench::ChildRun r = run(side, rows);
            if (!r.ok) {
                state.SkipWithError(kSideNames[side]);
                return;
            }
            f.seconds[side].add(r.seconds);
            f.peak[side] = std::max(f.peak[side], r.peakBytes);
            if (side == Export)
                state.SetIterationTime(r.seconds);
        }
        ++turn;
    }
    for (int side = 0; side < ReadOnly; ++side)
        f.megabytes[side] = double(QFileInfo(fileOf(Side(side), rows)).size()) / (1024.0 * 1024.0);
    f.equal = sameCells(fileOf(Export, rows), fileOf(PeerConstant, rows), rows, 9)
        && sameCells(fileOf(Export1, rows), fileOf(PeerDefault, rows), rows, 9);
    f.load = bench::machineLoad();
    state.counters["constant_ms"] = f.seconds[PeerConstant].median() * 1000;
    state.counters["export1_ms"] = f.seconds[Export1].median() * 1000;
}

BENCHMARK(BM_GridExport)->Arg(100000)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridExport)->Arg(1000000)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

void printFigures()
{
    for (const auto &[rows, f] : figures) {
        std::printf("\n%lld rows x 9 columns (%s); cells equal in the export and libxlsxwriter: %s\n",
                    static_cast<long long>(rows), f.load.c_str(), f.equal ? "yes" : "NO");
        std::printf("  %-30s  whole process min / median   peak memory   file     ratio to constant_memory "
                    "(min, median; memory)\n", "side");
        for (int side = 0; side < kSides; ++side) {
            char ratio[96] = "";
            if (side == Export || side == Export1)
                std::snprintf(ratio, sizeof ratio, "%s; %.2f",
                              bench::ratioText(f.seconds[side], f.seconds[PeerConstant]).c_str(),
                              f.peak[PeerConstant] > 0 ? f.peak[side] / f.peak[PeerConstant] : 0.0);
            std::printf("  %-30s  %-27s  %6.1f MiB    %5.1f MB  %s\n", kSideNames[side],
                        bench::msText(f.seconds[side]).c_str(), f.peak[side] / (1024.0 * 1024.0), f.megabytes[side],
                        ratio);
        }
        std::printf("  export at its level (6, libxlsxwriter's): %s of constant_memory, %s of its default mode\n",
                    bench::ratioText(f.seconds[Export], f.seconds[PeerConstant]).c_str(),
                    bench::ratioText(f.seconds[Export], f.seconds[PeerDefault]).c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    testdb::readLocalEnvFile();
    if (argc >= 2 && std::strcmp(argv[1], "--export") == 0 && argc == 6) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return childExport(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]),
                           QString::fromLocal8Bit(argv[5]));
    }
    if (argc >= 2 && std::strcmp(argv[1], "--peer") == 0 && argc == 6) {
        QCoreApplication app(argc, argv);
        return childPeer(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                         std::strcmp(argv[4], "constant") == 0, QString::fromLocal8Bit(argv[5]));
    }
    if (argc == 4 && std::strcmp(argv[1], "--read") == 0) {
        QCoreApplication app(argc, argv);
        return childRead(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    bench::OwnFolders folders;
    QCoreApplication app(argc, argv);
    selfPath = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    if (!createScratchDatabase())
        return 1;
    {
        bench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    bench::dropScratchDatabase(scratchDatabase);
    printFigures();
    benchmark::Shutdown();
    return 0;
}
