// The summary of 500 filled forms of one template (50 row codes x 10 column codes: sums,
// averages and text counts) against reading their values documents alone (parsing each and
// touching every cell text). The summary is timed with and without writing its workbook. The
// three take turns in an order that rotates run by run; min and median of each are printed.

#include "BenchSupport.h"
#include "Uformsbook.h"
#include "Uformssummary.h"
#include "Uformsxmldoc.h"
#include "XlsxPackage.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace formsdoc;

namespace {

// These sizes give 500 x 50 x 10 = 250,000 cell texts over all forms, while one summary has 50 x
// 10 = 500 results.
constexpr int kForms = 500;
constexpr int kRows = 50;
constexpr int kColumns = 10;
const QString kSheet = QStringLiteral("Лист1");

// The letter after i carries the row's operation: rows 0, 10, 20, 30 and 40 get s, rows 5, 15, 25,
// 35 and 45 get a, the other forty get n. Row 10 is "is_10", row 15 "ia_15" and row 7 "in_7".
QString rowCode(int r)
{
    // Rows leave the operation to the column, except a few that sum or average themselves.
    const char op = r % 10 == 0 ? 's' : (r % 10 == 5 ? 'a' : 'n');
    return QStringLiteral("i%1_%2").arg(QChar::fromLatin1(op)).arg(r);
}

QString columnCode(int c)
{
    // Columns 0 to 4 sum, 5 to 7 average, and 8 and 9 count texts, so column 8 is "jt_8".
    const char op = c < 5 ? 's' : (c < 8 ? 'a' : 't');
    return QStringLiteral("j%1_%2").arg(QChar::fromLatin1(op)).arg(c);
}

struct Fixture {
    // The values documents, the template and the written summary all live in this folder, which is
    // deleted with the fixture, so the paths below hold only as long as the fixture does.
    QTemporaryDir dir;
    pugi::xml_document codes;
    QStringList values;
    QString templatePath;

    Fixture()
    {
        pugi::xml_node sheet = NewCodesDocument(codes, QStringLiteral("Шаблон")).append_child("sheet");
        AddAttr(sheet, "value", kSheet);
        for (int r = 0; r < kRows; ++r) {
            pugi::xml_node row = sheet.append_child("row");
            AddAttr(row, "value", rowCode(r));
            row.append_attribute("i").set_value(r + 3);
            // The operation is derived from the code itself, so the attribute and the letter in
            // the code cannot disagree.
            AddAttr(row, "operation", OperationName(OperationOfCode(rowCode(r))));
        }
        for (int c = 0; c < kColumns; ++c) {
            pugi::xml_node column = sheet.append_child("column");
            AddAttr(column, "value", columnCode(c));
            column.append_attribute("j").set_value(c + 2);
            AddAttr(column, "operation", OperationName(OperationOfCode(columnCode(c))));
        }
        for (int f = 0; f < kForms; ++f) {
            pugi::xml_document doc;
            pugi::xml_node valuesSheet = NewValuesDocument(doc, QStringLiteral("%1_otchet.xlsx").arg(f)).append_child("sheet");
            AddAttr(valuesSheet, "value", kSheet);
            for (int r = 0; r < kRows; ++r) {
                pugi::xml_node row = valuesSheet.append_child("row");
                AddAttr(row, "value", rowCode(r));
                for (int c = 0; c < kColumns; ++c) {
                    pugi::xml_node column = row.append_child("column");
                    AddAttr(column, "value", columnCode(c));
                    // Words go only where a text column meets a row without its own operation; a
                    // summing or averaging row needs numbers even in columns 8 and 9. Form 2, row
                    // 3, column 4 gets "14,3" (2 + 3 * 4, then 3 % 10), with a decimal comma. Form
                    // 2, row 1, column 8 gets "Да", since 3 % 3 is 0.
                    const QString text = c >= 8 && r % 10 != 0 && r % 10 != 5
                        ? ((f + r) % 3 == 0 ? QStringLiteral("Да") : QStringLiteral("Нет"))
                        : QStringLiteral("%1,%2").arg(f + r * c).arg(r % 10);
                    AddAttr(column, "cell_value", text);
                }
            }
            const QString path = dir.filePath(QStringLiteral("form%1.xml").arg(f));
            SaveDocument(doc, path, nullptr);
            values << path;
        }
        templatePath = dir.filePath(QStringLiteral("otchet.xlsx"));
        xlsx::Workbook::create(kSheet)->save(templatePath, nullptr);
    }
};

// Built on the first call and shared by all runs, so that generating the files stays out of the
// timings.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Parses every values document and touches every cell text; false on a document it cannot read.
bool readValuesDocuments(Fixture &f)
{
    std::size_t bytes = 0;
    for (const QString &path : f.values) {
        pugi::xml_document doc;
        if (!LoadDocument(doc, path, nullptr))
            return false;
        for (pugi::xml_node sheet : ValuesElement(doc).children("sheet"))
            for (pugi::xml_node row : sheet.children("row"))
                for (pugi::xml_node column : row.children("column"))
                    bytes += std::strlen(column.attribute("cell_value").value());
    }
    // The total has no other use; without this the compiler could drop the loops that read the
    // texts.
    benchmark::DoNotOptimize(bytes);
    return true;
}

// Begin takes the codes before the first form is added. Both timed summaries go through here, so
// they differ only in what they do with the results.
void summarise(Fixture &f, TFormsSummary &summary)
{
    summary.Begin(f.codes);
    for (const QString &path : f.values)
        summary.AddForm(path);
}

bool summary(Fixture &f)
{
    TFormsSummary summary;
    summarise(f, summary);
    qsizetype length = 0;
    // Asks for every result, so the timing includes producing the texts; a total length of zero
    // counts as a failed run.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            length += summary.ResultText(rowCode(r), columnCode(c)).size();
    benchmark::DoNotOptimize(length);
    return length > 0;
}

bool summaryWorkbook(Fixture &f)
{
    TFormsSummary summary;
    summarise(f, summary);
    // An empty return from Write is taken as failure. Every run writes to the same path.
    return !summary.Write(f.templatePath, f.dir.filePath(QStringLiteral("1_sborka_otchet.xlsx"))).isEmpty();
}

// The order must match kSideNames and the function table in BM_SummaryAgainstReading, which are
// indexed by these values; kSides stays last because it sizes the arrays.
enum Side { Read, Summary, SummaryWorkbook, kSides };
const char *const kSideNames[kSides] = {"values documents read alone", "summary", "summary with its workbook"};
bench::Samples samples[kSides];

void BM_SummaryAgainstReading(benchmark::State &state)
{
    Fixture &f = fixture();
    bool (*const sides[kSides])(Fixture &) = {readValuesDocuments, summary, summaryWorkbook};
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < kSides; ++k) {
            // Turn 0 runs sides 0, 1, 2, turn 1 runs 1, 2, 0 and turn 2 runs 2, 0, 1, so no side
            // always profits from files the previous one left in the cache.
            const int side = (turn + k) % kSides;
            const auto start = std::chrono::steady_clock::now();
            if (!sides[side](f)) {
                state.SkipWithError(kSideNames[side]);
                return;
            }
            samples[side].add(bench::since(start));
        }
        ++turn;
        // The library accepts one time per iteration, so it gets the summary's median so far; the
        // comparison of all three sides is printed by main from samples.
        state.SetIterationTime(samples[Summary].median());
    }
}

} // namespace

// The fixed count keeps the library from choosing its own number of iterations, and manual time
// makes it use the value set in the loop.
BENCHMARK(BM_SummaryAgainstReading)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-28s  min / median       ratio to the documents read alone (min, median)   (%s)\n", "side",
                bench::machineLoad().c_str());
    for (int side = 0; side < kSides; ++side)
        std::printf("%-28s  %-17s  %s\n", kSideNames[side], bench::msText(samples[side]).c_str(),
                    side == Read ? "" : bench::ratioText(samples[side], samples[Read]).c_str());
    benchmark::Shutdown();
    return 0;
}
