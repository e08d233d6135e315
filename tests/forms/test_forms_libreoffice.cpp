// The forms' whole cycle on workbooks that LibreOffice Calc wrote: a template of three sheets
// with merged cells and formulas saved by Calc, the form workbooks of three institutions, the
// same forms filled and saved again by Calc, read back, and the summary as Calc reads it. Runs
// where LibreOffice is installed (the test set-up installs it); skipped with a message
// otherwise. The fixtures are made here by LibreOffice itself, never by hand.

#include "FormsFixtures.h"
#include "TestFiles.h"
#include "TestText.h"
#include "Uformsbook.h"
#include "Uformssummary.h"
#include "Uformsxmldoc.h"

#include "DialogsRecorder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <iterator>

using namespace formsdoc;

namespace {

// "Кадры": row codes in B4..B6 (the operation left to the column), column codes in D2..F2 (two
// sums, an average), totals in row 7, a merged title. "Учащиеся": other codes (code pairs are
// shared across sheets), a count and a text column, a total, a merged note. "Титул": no codes.
const char kMakeTemplate[] = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Кадры"
ws["A1"] = "Сведения о кадрах"
ws.merge_cells("A1:G1")
ws["C2"] = "#Коды_столбцов#"
for c, code in enumerate(["js1", "js2", "ja3", "#Конец#"], start=4):
    ws.cell(row=2, column=c, value=code)
ws["B3"] = "#Коды_строк#"
for r, (code, label) in enumerate([("in1", "Учителя"), ("in2", "Воспитатели"), ("in3", "Прочие")], start=4):
    ws.cell(row=r, column=2, value=code)
    ws.cell(row=r, column=1, value=label)
ws["A7"] = "Итого"
ws["D7"] = "=SUM(D4:D6)"
ws["E7"] = "=SUM(E4:E6)"
ws["F7"] = "=AVERAGE(F4:F6)"
ws["B8"] = "#Конец#"
s = wb.create_sheet("Учащиеся")
s["C2"] = "#Коды_столбцов#"; s["D2"] = "js4"; s["E2"] = "jt5"; s["F2"] = "#Конец#"
s["B3"] = "#Коды_строк#"; s["B4"] = "in4"; s["B5"] = "in5"; s["B6"] = "#Конец#"
s["D6"] = "=SUM(D4:D5)"
s["A8"] = "Заполняется образовательным учреждением"
s.merge_cells("A8:E8")
t = wb.create_sheet("Титул")
t["A1"] = "Форма сбора сведений"
t.merge_cells("A1:D1")
wb.save(sys.argv[1])
)PY";

// Types values into a form workbook as a user would (argv: form, output, JSON {"sheet!ref": value}).
const char kFill[] = R"PY(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for key, value in json.loads(sys.argv[3]).items():
    sheet, ref = key.split("!")
    wb[sheet][ref] = value
wb.save(sys.argv[2])
)PY";

// What the three institutions type: the cell, its codes, and each one's value (a number or a
// text). Кадры!E6 is left empty by all.
struct Typed {
    const char *sheet;
    const char *ref;
    const char *row;
    const char *column;
    QVariant values[3];
};

const Typed kTyped[] = {
    {"Кадры", "D4", "in1", "js1", {10, 12, 8}},
    {"Кадры", "E4", "in1", "js2", {2, 0, 1}},
    {"Кадры", "F4", "in1", "ja3", {30, 40, 50}},
    {"Кадры", "D5", "in2", "js1", {5, 5, 5}},
    {"Кадры", "E5", "in2", "js2", {1, 2, 3}},
    {"Кадры", "F5", "in2", "ja3", {25, 35, 45}},
    {"Кадры", "D6", "in3", "js1", {2.5, 0.5, 1}},
    {"Кадры", "F6", "in3", "ja3", {20, 20, 20}},
    {"Учащиеся", "D4", "in4", "js4", {100, 200, 300}},
    {"Учащиеся", "D5", "in5", "js4", {7, 8, 9}},
    {"Учащиеся", "E4", "in4", "jt5", {U("да"), U("нет"), U("да")}},
    {"Учащиеся", "E5", "in5", "jt5", {U("да"), U("да"), U("да")}},
};

// What the summary holds, as LibreOffice reads it: the code cells and the template's totals.
struct Expected {
    const char *cell;
    QVariant value;
};

const Expected kSummary[] = {
    {"Кадры!D4", 30},   {"Кадры!E4", 3},     {"Кадры!F4", 40},
    {"Кадры!D5", 15},   {"Кадры!E5", 6},     {"Кадры!F5", 35},
    {"Кадры!D6", 4},    {"Кадры!E6", 0}, // empty in every form: a sum of nothing
    {"Кадры!F6", 20},
    {"Кадры!D7", 49},   {"Кадры!E7", 9},     {"Кадры!F7", 95.0 / 3},
    {"Учащиеся!D4", 600}, {"Учащиеся!D5", 24}, {"Учащиеся!D6", 624},
    {"Учащиеся!E4", U("да - 2;нет - 1;Всего - 3")}, {"Учащиеся!E5", U("да - 3;Всего - 3")},
    {"Кадры!A1", U("Сведения о кадрах")}, {"Титул!A1", U("Форма сбора сведений")},
};

// A value as the values document keeps it: numbers with a decimal comma.
QString StoredText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return QString::number(value.toDouble()).replace(u'.', u',');
}

class FormsLibreOffice : public testing::Test {
protected:
    QTemporaryDir dir;
    dialogs::Recorder dialogs;
    QString office;

    void SetUp() override
    {
        office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (office.isEmpty())
            GTEST_SKIP() << "LibreOffice (soffice) is not installed: the forms' cycle on workbooks "
                            "that LibreOffice Calc wrote is not tried";
        ASSERT_TRUE(dir.isValid());
        for (const char *folder : {"made", "upload", "tmp", "docs", "typed", "returned", "readback"})
            ASSERT_TRUE(QDir().mkpath(path(folder)));
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // LibreOffice headless saves `files` as `format` in `folder`, with a profile of the test's own.
    void convert(const QStringList &files, const char *format, const QString &folder)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(office, QStringList{QStringLiteral("-env:UserInstallation=")
                                              + QUrl::fromLocalFile(path(QStringLiteral("profile"))).toString(),
                                          QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                          QString::fromLatin1(format), QStringLiteral("--outdir"), folder}
                                  + files);
        ASSERT_TRUE(process.waitForFinished(300000)) << "LibreOffice took too long";
        EXPECT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
        for (const QString &file : files) {
            const QString converted =
                folder + u'/' + QFileInfo(file).completeBaseName() + u'.' + QString::fromLatin1(format);
            ASSERT_TRUE(QFileInfo::exists(converted)) << S(converted) << ": " << process.readAll().toStdString();
        }
    }
};

TEST_F(FormsLibreOffice, TheWholeCycleOnWorkbooksThatCalcWrote)
{
    // The template as a user brings it: saved by Calc as .ods, taken in as .xlsx through
    // LibreOffice as the program takes it.
    wbtest::runPython(kMakeTemplate, {path("made/kadry.xlsx")});
    ASSERT_NO_FATAL_FAILURE(convert({path("made/kadry.xlsx")}, "ods", path("made")));
    const QString templatePath = TemplateAsXlsx(path("made/kadry.ods"), path("upload"));
    ASSERT_EQ(S(templatePath), S(path("upload/kadry.xlsx"))) << S(dialogs.errors());
    const TTemplateFile stored{templatePath, U("Кадры"), QStringLiteral("kadry.xlsx")};

    // Step 1 for three institutions, typed in, saved again by Calc.
    QString empty;
    ASSERT_TRUE(NewFormXmlFile(path("tmp/empty.xml"), &empty)) << S(empty);
    const QStringList institutions{QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103")};
    QStringList typed;
    for (int n = 0; n < institutions.size(); ++n) {
        const QString form = MakeFormWorkbook(stored, path("tmp/empty.xml"), institutions[n], path("tmp"), path("docs"));
        ASSERT_EQ(S(form), S(path("docs/") + FormWorkbookName(institutions[n], stored.storedFileName)));
        QJsonObject values;
        for (const Typed &t : kTyped)
            values.insert(U(t.sheet) + u'!' + QString::fromLatin1(t.ref), QJsonValue::fromVariant(t.values[n]));
        typed << path("typed/") + QFileInfo(form).fileName();
        wbtest::runPython(kFill, {form, typed.last(), QString::fromUtf8(QJsonDocument(values).toJson())});
    }
    ASSERT_NO_FATAL_FAILURE(convert(typed, "xlsx", path("returned")));

    // Step 2: each returned workbook gives what its institution typed.
    QStringList valuesDocuments;
    for (int n = 0; n < institutions.size(); ++n) {
        SCOPED_TRACE(S(institutions[n]));
        const TFilledWorkbook read =
            ReadFilledWorkbook(path("returned/") + QFileInfo(typed[n]).fileName(), path("tmp"));
        ASSERT_FALSE(read.valuesPath.isEmpty()) << S(dialogs.errors());
        EXPECT_EQ(read.filled, int(std::size(kTyped)));
        pugi::xml_document doc;
        QString error;
        ASSERT_TRUE(LoadDocument(doc, read.valuesPath, &error)) << S(error);
        for (const Typed &t : kTyped) {
            const pugi::xml_node row =
                ChildByValue(ChildByValue(ValuesElement(doc), "sheet", U(t.sheet), false), "row", U(t.row), true);
            EXPECT_EQ(S(Attr(ChildByValue(row, "column", U(t.column), true), "cell_value")), S(StoredText(t.values[n])))
                << t.sheet << "!" << t.ref;
        }
        valuesDocuments << read.valuesPath;
    }

    // The summary, read back by LibreOffice: every typed value is in its total, the template's
    // formulas computed over them, its sheets and merged cells kept.
    const QString summary = MakeSummaryWorkbook(stored, valuesDocuments, QStringLiteral("1"), path("tmp"), path("docs"));
    ASSERT_EQ(S(summary), S(path("docs/1_sborka_kadry.xlsx"))) << S(dialogs.errors());
    ASSERT_NO_FATAL_FAILURE(convert({summary}, "xlsx", path("readback")));
    QStringList refs;
    for (const Expected &e : kSummary)
        refs << U(e.cell);
    const QVariantMap cells = formstest::readCachedCells(path("readback/1_sborka_kadry.xlsx"), refs);
    for (const Expected &e : kSummary) {
        const QVariant seen = cells.value(U(e.cell)).toList().value(1);
        if (e.value.typeId() == QMetaType::QString)
            EXPECT_EQ(S(seen.toString()), S(e.value.toString())) << e.cell;
        else
            EXPECT_NEAR(seen.toDouble(), e.value.toDouble(), 1e-9) << e.cell << ": " << S(seen.toString());
    }
    EXPECT_EQ(cells.value("sheets").toStringList(), (QStringList{U("Кадры"), U("Учащиеся"), U("Титул")}));
    EXPECT_EQ(cells.value("merged " + U("Кадры")).toStringList(), QStringList{"A1:G1"});
    EXPECT_EQ(cells.value("merged " + U("Учащиеся")).toStringList(), QStringList{"A8:E8"});
    EXPECT_TRUE(dialogs.shown().isEmpty()) << S(dialogs.errors());
}

} // namespace
