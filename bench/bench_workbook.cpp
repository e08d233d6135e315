// Exporting a grid of 10 columns (100,000 and 1,000,000 rows) of mixed texts and numbers to a
// new workbook: the program's own workbook layer (through TWExcell, as the grid export
// writes) against libxlsxwriter writing the same cells. Each write runs in a child process of
// its own, the two sides alternating; a child that only makes the cells is the baseline that
// both times and peak memories are taken less. The two deflate at different levels (ours
// at 1, libxlsxwriter at its default, 6) and neither can be told otherwise, so the file sizes
// are printed beside the times.

#include "BenchSupport.h"
#include "Uwexcell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kColumns = 10;
constexpr int kDistinctRows = 100000; // larger grids repeat these rows

// Even columns texts (a handful repeated, some unique), odd columns numbers.
struct Cells {
    std::vector<QString> texts;
    std::vector<std::string> utf8;
    std::vector<double> numbers;
};

Cells makeCells()
{
    Cells c;
    const QString words[] = {QStringLiteral("Иванова Мария Петровна"), QStringLiteral("учитель математики"),
                             QStringLiteral("МОУ СОШ № 12"), QStringLiteral("высшая категория")};
    for (int r = 0; r < kDistinctRows; ++r) {
        for (int k = 0; k < kColumns; ++k) {
            QString text;
            if (k % 2 == 0)
                text = k == 0 ? QStringLiteral("Строка %1").arg(r) : words[(r + k) % 4];
            else
                text = k == 1 ? QString::number(r * 7 + k) : QString::number(r + k) + QStringLiteral(",25");
            c.texts.push_back(text);
            c.utf8.push_back(text.toStdString());
            c.numbers.push_back(text.replace(u',', u'.').toDouble());
        }
    }
    return c;
}

bool writeOurs(const Cells &c, int rows, const QString &path)
{
    TWExcell excel;
    TExcelApp app = excel.GetExcel();
    app->saveFolder = QFileInfo(path).absolutePath();
    const TExcelSheet sheet = excel.OpenBook(QString(), app);
    for (int r = 1; r <= rows; ++r) {
        size_t i = size_t((r - 1) % kDistinctRows) * kColumns;
        for (int k = 1; k <= kColumns; ++k)
            excel.SetCell(r, k, c.texts[i++], sheet);
    }
    excel.SaveBook(app);
    QFile::remove(path);
    return QFile::rename(app->path, path);
}

bool writePeer(const Cells &c, int rows, const QString &path)
{
    lxw_workbook *workbook = workbook_new(path.toStdString().c_str());
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    for (int r = 0; r < rows; ++r) {
        size_t i = size_t(r % kDistinctRows) * kColumns;
        for (int k = 0; k < kColumns; ++k, ++i) {
            if (k % 2 == 0)
                worksheet_write_string(sheet, r, k, c.utf8[i].c_str(), nullptr);
            else
                worksheet_write_number(sheet, r, k, c.numbers[i], nullptr);
        }
    }
    return workbook_close(workbook) == LXW_NO_ERROR;
}

// The child: bench_workbook --write <ours|peer|cells> <rows> <path>.
int childWrite(const char *side, int rows, const QString &path)
{
    const Cells c = makeCells();
    if (std::strcmp(side, "ours") == 0)
        return writeOurs(c, rows, path) ? 0 : 1;
    if (std::strcmp(side, "peer") == 0)
        return writePeer(c, rows, path) ? 0 : 1;
    return c.texts.empty() ? 1 : 0;
}

QString selfPath;

bench::ChildRun child(const char *side, int64_t rows, const QString &path)
{
    return bench::runChild(
        {selfPath, QStringLiteral("--write"), QString::fromLatin1(side), QString::number(rows), path});
}

struct Figures {
    double ours = 0, peer = 0, oursBytesPerRow = 0, peerBytesPerRow = 0, oursMb = 0, peerMb = 0;
};
std::map<int64_t, Figures> figures;

void BM_Workbook(benchmark::State &state)
{
    const int64_t rows = state.range(0);
    QTemporaryDir dir;
    const QString oursPath = dir.filePath(QStringLiteral("ours.xlsx"));
    const QString peerPath = dir.filePath(QStringLiteral("peer.xlsx"));
    const bench::ChildRun base = child("cells", rows, QString());
    double ours = 0, peer = 0, oursPeak = 0, peerPeak = 0;
    int runs = 0;
    for (auto _ : state) {
        bench::ChildRun a, b;
        if (runs % 2 == 0) {
            a = child("ours", rows, oursPath);
            b = child("peer", rows, peerPath);
        } else {
            b = child("peer", rows, peerPath);
            a = child("ours", rows, oursPath);
        }
        if (!base.ok || !a.ok || !b.ok) {
            state.SkipWithError("a child failed");
            return;
        }
        ours += a.seconds - base.seconds;
        peer += b.seconds - base.seconds;
        oursPeak = std::max(oursPeak, a.peakBytes);
        peerPeak = std::max(peerPeak, b.peakBytes);
        ++runs;
        state.SetIterationTime(a.seconds - base.seconds);
    }
    Figures &f = figures[rows];
    f.ours = ours / runs;
    f.peer = peer / runs;
    f.oursBytesPerRow = (oursPeak - base.peakBytes) / double(rows);
    f.peerBytesPerRow = (peerPeak - base.peakBytes) / double(rows);
    f.oursMb = double(QFileInfo(oursPath).size()) / (1024.0 * 1024.0);
    f.peerMb = double(QFileInfo(peerPath).size()) / (1024.0 * 1024.0);
    state.counters["peer_ms"] = f.peer * 1000;
    state.counters["ratio"] = f.ours / f.peer;
    state.counters["file_mb"] = f.oursMb;
    state.counters["peer_file_mb"] = f.peerMb;
}

BENCHMARK(BM_Workbook)->Arg(100000)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Workbook)->Arg(1000000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--write") == 0)
        return childWrite(argv[2], std::atoi(argv[3]), QString::fromLocal8Bit(argv[4]));
    selfPath = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nrows       ours / libxlsxwriter = ratio (cells made: not counted)   file: ours (deflate 1) / "
                "libxlsxwriter (deflate 6)   memory per row: ours / libxlsxwriter\n");
    for (const auto &[rows, f] : figures)
        std::printf("%-9lld  %6.0f / %6.0f ms = %.2f                                %5.1f / %5.1f MB"
                    "                              %4.0f / %4.0f B\n",
                    static_cast<long long>(rows), f.ours * 1000, f.peer * 1000, f.peer > 0 ? f.ours / f.peer : 0.0,
                    f.oursMb, f.peerMb, f.oursBytesPerRow, f.peerBytesPerRow);
    benchmark::Shutdown();
    return 0;
}
