// Exporting a 100,000 x 10 grid of mixed texts and numbers to a new workbook: the program's
// own workbook layer (through TWExcell, as the grid export writes) against libxlsxwriter
// writing the same cells. Peak memory: run each benchmark alone (--benchmark_filter) and read
// the maxrss_mb counter.

#include "Uwexcell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <sys/resource.h>

#include <string>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 10;

// Even columns texts (a handful repeated, some unique), odd columns numbers.
struct Cells {
    std::vector<QString> texts;
    std::vector<std::string> utf8;
    std::vector<double> numbers;
};

const Cells &cells()
{
    static const Cells data = [] {
        Cells c;
        const QString words[] = {QStringLiteral("Иванова Мария Петровна"), QStringLiteral("учитель математики"),
                                 QStringLiteral("МОУ СОШ № 12"), QStringLiteral("высшая категория")};
        for (int r = 0; r < kRows; ++r) {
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
    }();
    return data;
}

double maxRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_TWExcell(benchmark::State &state)
{
    const Cells &c = cells();
    QTemporaryDir dir;
    for (auto _ : state) {
        TWExcell excel;
        TExcelApp app = excel.GetExcel();
        app->saveFolder = dir.path();
        const TExcelSheet sheet = excel.OpenBook(QString(), app);
        size_t i = 0;
        for (int r = 1; r <= kRows; ++r)
            for (int k = 1; k <= kColumns; ++k)
                excel.SetCell(r, k, c.texts[i++], sheet);
        excel.SaveBook(app);
        state.counters["file_mb"] = static_cast<double>(QFileInfo(app->path).size()) / (1024.0 * 1024.0);
        QFile::remove(app->path);
    }
    state.counters["maxrss_mb"] = maxRssMb();
}

void BM_libxlsxwriter(benchmark::State &state)
{
    const Cells &c = cells();
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath(QStringLiteral("x.xlsx")).toStdString();
    for (auto _ : state) {
        lxw_workbook *workbook = workbook_new(path.c_str());
        lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
        size_t i = 0;
        for (int r = 0; r < kRows; ++r) {
            for (int k = 0; k < kColumns; ++k, ++i) {
                if (k % 2 == 0)
                    worksheet_write_string(sheet, r, k, c.utf8[i].c_str(), nullptr);
                else
                    worksheet_write_number(sheet, r, k, c.numbers[i], nullptr);
            }
        }
        workbook_close(workbook);
        state.counters["file_mb"] = static_cast<double>(QFileInfo(QString::fromStdString(path)).size()) / (1024.0 * 1024.0);
    }
    state.counters["maxrss_mb"] = maxRssMb();
}

// The cells alone, for the memory the two above add to them.
void BM_Baseline(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(cells().texts.size());
    state.counters["maxrss_mb"] = maxRssMb();
}

} // namespace

BENCHMARK(BM_Baseline)->Iterations(1);
BENCHMARK(BM_TWExcell)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_libxlsxwriter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
