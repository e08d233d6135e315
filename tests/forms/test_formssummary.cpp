// The summary of filled forms: sums, averages and text counts per cell key, written into a
// copy of the template and read back by openpyxl.

#include "FormsFixtures.h"
#include "TestFiles.h"
#include "TestText.h"
#include "Uformsbook.h"
#include "Uformssummary.h"

#include "DialogsRecorder.h"
#include "Umyutilites.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace formsdoc;

namespace {

// Column codes js (sum), ja (avg), jt (text), jn (no); row codes "in_*" leave the operation to
// the column, is_row and ia_row decide it themselves. "Свод2" uses in_5, js and jt again in
// other places (its jt cells add up, their row being is_text).
const char kMakeSummaryTemplate[] = R"PY(
import sys, openpyxl
from openpyxl.styles import Font
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Свод"
ws["B1"] = "#Коды_столбцов#"
for c, code in enumerate(["js", "ja", "jt", "jn", "#Конец#"], start=3):
    ws.cell(row=1, column=c, value=code)
ws["A2"] = "#Коды_строк#"
rows = ["in_5", "in_2p5", "in_third", "in_neg", "in_milli", "in_eighth", "in_big", "in_mixed", "in_err",
        "in_text", "in_textempty", "in_avg46", "in_none", "is_row", "ia_row", "in_nono", "#Конец#"]
for r, code in enumerate(rows, start=3):
    ws.cell(row=r, column=1, value=code)
ws["A22"] = "Подпись"
ws["A22"].font = Font(bold=True)
ws["C21"] = "=SUM(C3:C4)"
ws["C22"] = "=C3*2"
ws.merge_cells("A23:B23")
wb.create_sheet("Титул")["A1"] = "Сводная форма"
s = wb.create_sheet("Свод2")
s["A1"] = "#Коды_строк#"; s["A2"] = "in_5"; s["A3"] = "is_text"; s["A4"] = "#Конец#"
s["B1"] = "#Коды_столбцов#"; s["C1"] = "js"; s["D1"] = "jt"; s["E1"] = "#Конец#"
wb.save(sys.argv[1])
)PY";

struct Value {
    const char *row;
    const char *column;
    const char *text;
    const char *sheet = "Свод";
};

// A values document (written by hand, so the reader is tested against the format and not
// against the program's own writer): a "sheet" element each time the sheet changes.
QByteArray valuesDocument(const std::vector<Value> &values)
{
    QByteArray xml = R"(<?xml version="1.0"?><main value="f.xlsx"><values value="Значения ячеек">)";
    QByteArray sheet;
    for (const Value &v : values) {
        if (sheet != v.sheet) {
            xml += (sheet.isEmpty() ? "" : "</sheet>") + QByteArray(R"(<sheet value=")") + v.sheet + R"(">)";
            sheet = v.sheet;
        }
        xml += QByteArray(R"(<row value=")") + v.row + R"("><column value=")" + v.column + R"(" cell_value=")" + v.text
            + R"(" /></row>)";
    }
    return xml + (sheet.isEmpty() ? "" : "</sheet>") + "</values></main>";
}

const char kEmptyDocument[] =
    R"(<?xml version="1.0"?><main value="e.xml"><values value="Значения ячеек"><sheet value="NULL" /></values></main>)";

class FormsSummaryTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fixtures = std::make_unique<QTemporaryDir>();
        if (fixtures->isValid())
            wbtest::runPython(kMakeSummaryTemplate, {templatePath()});
    }
    static void TearDownTestSuite() { fixtures.reset(); }
    static QString templatePath() { return fixtures->filePath(QStringLiteral("svod.xlsx")); }
    static inline std::unique_ptr<QTemporaryDir> fixtures;

    QTemporaryDir dir;
    dialogs::Recorder dialogs;
    QString codes;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        codes = WriteCodesDocument(templatePath(), U("Свод"), dir.filePath("codes.xml"));
        ASSERT_FALSE(codes.isEmpty());
    }
    QString file(const char *name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(U(name));
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }
};

// Three forms, the unfilled one between the filled ones: it counts in the divisor of
// averages. The second filled form lacks rows the first has: their cells are written all
// the same.
TEST_F(FormsSummaryTest, NumbersTableGivesExactCells)
{
    const QString first = file("f1.xml", valuesDocument({
                                             {"in_5", "js", "5"},
                                             {"in_2p5", "js", "2,5"},
                                             {"in_third", "ja", "1"},
                                             {"in_neg", "js", "-0,3"},
                                             {"in_milli", "js", "0,001"},
                                             {"in_eighth", "js", "0,125"},
                                             {"in_big", "js", "16777216"},
                                             {"in_mixed", "js", "1,5"},
                                             {"in_err", "js", "abc"},
                                             {"in_text", "jt", "Да"},
                                             {"in_textempty", "jt", "Нет"},
                                             {"in_avg46", "ja", "4"},
                                             {"IS_ROW", "JA", "1"},
                                             {"ia_row", "jn", "3"},
                                             {"in_nono", "jn", "7"},
                                         }));
    const QString unfilled = file("u.xml", kEmptyDocument);
    const QString second = file("f2.xml", valuesDocument({
                                              {"in_5", "js", ""},
                                              {"in_neg", "js", "0.2"},
                                              {"in_big", "js", "1"},
                                              {"in_mixed", "js", "1.5"},
                                              {"in_err", "js", "2"},
                                              {"in_text", "jt", "да"},
                                              {"in_textempty", "jt", ""},
                                              {"in_avg46", "ja", "6"},
                                              {"is_row", "ja", "2"},
                                              {"ia_row", "jn", "3"},
                                          }));
    const QString output = SummaryWorkbookPath(dir.path(), "31", "svod.xlsx");
    ASSERT_EQ(S(SummaryWorkbook(codes, {first, unfilled, second}, templatePath(), output)),
              S(dir.filePath("31_sborka_svod.xlsx")));
    EXPECT_EQ(S(dialogs.errors()), S(U("Ошибка перевода строки в число.\nСвод!in_err#js#: abc")));

    const struct {
        const char *ref;
        QVariantList cell;
    } expected[] = {
        {"Свод!C3", {"int", 5}},
        {"Свод!C4", {"float", 2.5}},
        {"Свод!D5", {"float", 0.33}},
        {"Свод!C6", {"float", -0.1}},
        {"Свод!C7", {"int", 0}},
        {"Свод!C8", {"float", 0.13}},
        {"Свод!C9", {"int", 16777217}},
        {"Свод!C10", {"int", 3}},
        {"Свод!C11", {"int", 2}},
        {"Свод!E12", {"str", U("Да - 2;Всего - 2")}},
        {"Свод!E13", {"str", U("Нет - 1; - 1;Всего - 2")}},
        {"Свод!D14", {"float", 3.33}},
        {"Свод!C15", {"str", U("Всего - 0")}}, // a sum no form supplied
        {"Свод!D16", {"int", 3}},              // the row's sum beats the column's average
        {"Свод!F17", {"int", 2}},              // the row's average over three forms
        {"Свод!F18", {"str", U("Всего - 0")}}, // no on both sides
        {"Свод!D3", {"str", U("Всего - 0")}},
        {"Свод2!C2", {"str", U("Всего - 0")}}, // the same code pair on a sheet no form filled
        {"Свод!C22", {"str", "=C3*2"}},
        {"Титул!A1", {"str", U("Сводная форма")}},
    };
    QStringList refs;
    for (const auto &e : expected)
        refs << U(e.ref);
    const QVariantMap cells = formstest::readCells(output, refs);
    for (const auto &e : expected)
        EXPECT_EQ(cells.value(U(e.ref)).toList(), e.cell) << e.ref;
    EXPECT_EQ(cells.value("merged " + U("Свод")).toStringList(), QStringList{"A23:B23"});
    EXPECT_EQ(cells.value("sheets").toStringList(), (QStringList{U("Свод"), U("Титул"), U("Свод2")}));
}

// Codes used again on another sheet: each sheet keeps its own totals, whatever the order of the
// sheets in a form's document.
TEST_F(FormsSummaryTest, SameCodesOnTwoSheetsKeepTheirOwnTotals)
{
    const QString first = file("f1.xml", valuesDocument({
                                             {"in_5", "js", "5"},
                                             {"in_text", "jt", "Да"},
                                             {"in_5", "js", "40", "Свод2"},
                                             {"is_text", "jt", "2", "Свод2"},
                                         }));
    const QString second = file("f2.xml", valuesDocument({
                                              {"in_5", "js", "7", "Свод2"},
                                              {"is_text", "jt", "3", "Свод2"},
                                              {"in_5", "js", "1"},
                                              {"in_text", "jt", "Нет"},
                                          }));
    const QString output = dir.filePath("out.xlsx");
    ASSERT_EQ(S(SummaryWorkbook(codes, {first, second}, templatePath(), output)), S(output));
    EXPECT_TRUE(dialogs.shown().isEmpty()) << S(dialogs.errors());
    const QVariantMap cells =
        formstest::readCells(output, {U("Свод!C3"), U("Свод!E12"), U("Свод2!C2"), U("Свод2!D3")});
    EXPECT_EQ(cells.value(U("Свод!C3")).toList(), (QVariantList{"int", 6}));
    EXPECT_EQ(cells.value(U("Свод!E12")).toList(), (QVariantList{"str", U("Да - 1;Нет - 1;Всего - 2")}));
    EXPECT_EQ(cells.value(U("Свод2!C2")).toList(), (QVariantList{"int", 47}));
    EXPECT_EQ(cells.value(U("Свод2!D3")).toList(), (QVariantList{"int", 5}));

    TFormsSummary summary;
    ASSERT_TRUE(summary.Begin(codes));
    ASSERT_TRUE(summary.AddForm(first));
    ASSERT_TRUE(summary.AddForm(second));
    EXPECT_EQ(S(summary.ResultText(U("Свод"), "in_5", "js")), "6");
    EXPECT_EQ(S(summary.ResultText(U("Свод2"), "IN_5", "JS")), "47");
    EXPECT_EQ(S(summary.ResultText("in_5", "js")), "6"); // the first sheet listing the pair
    EXPECT_EQ(S(summary.ResultText(U("Титул"), "in_5", "js")), S(U("Всего - 0")));
}

// The last form taken is unfilled: every pair of the codes is written all the same.
TEST_F(FormsSummaryTest, UnfilledLastFormStillWritesEveryPair)
{
    const QString first = file("f1.xml", valuesDocument({{"in_5", "js", "5"}, {"in_text", "jt", "Да"}}));
    const QString unfilled = file("u.xml", kEmptyDocument);
    const QString output = dir.filePath("out.xlsx");
    ASSERT_EQ(S(SummaryWorkbook(codes, {first, unfilled}, templatePath(), output)), S(output));
    const QVariantMap cells = formstest::readCells(output, {U("Свод!C3"), U("Свод!E12")});
    EXPECT_EQ(cells.value(U("Свод!C3")).toList(), (QVariantList{"int", 5}));
    EXPECT_EQ(cells.value(U("Свод!E12")).toList(), (QVariantList{"str", U("Да - 1;Всего - 1")}));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// A document without "values" ends the whole run and no workbook is written; one that cannot
// be read is named to the user, adds nothing and still counts in the divisor.
TEST_F(FormsSummaryTest, BadValuesDocumentsAreSaid)
{
    const QString four = file("f4.xml", valuesDocument({{"in_avg46", "ja", "4"}}));
    const QString six = file("f6.xml", valuesDocument({{"in_avg46", "ja", "6"}}));
    const QString broken = file("broken.xml", "<main><values>");
    const QString alien = file("alien.xml", R"(<main value="x"><codes value="Описание шаблона" /></main>)");

    const QString output = dir.filePath("out.xlsx");
    ASSERT_EQ(S(SummaryWorkbook(codes, {four, broken, six}, templatePath(), output)), S(output));
    ASSERT_EQ(dialogs.errors().size(), 1);
    EXPECT_TRUE(dialogs.errors()[0].contains(broken)) << S(dialogs.errors()[0]);
    EXPECT_EQ(formstest::readCells(output, {U("Свод!D14")}).value(U("Свод!D14")).toList(),
              (QVariantList{"float", 3.33}));

    dialogs.clear();
    const QString refused = dir.filePath("refused.xlsx");
    EXPECT_EQ(S(SummaryWorkbook(codes, {four, alien, six}, templatePath(), refused)), "");
    EXPECT_EQ(S(dialogs.errors()), S(U("Неверный формат файла!")));
    EXPECT_FALSE(QFileInfo::exists(refused));
}

// One call from the stored template and the forms' values to the summary in the folder given;
// a summary that cannot be saved is said.
TEST_F(FormsSummaryTest, SummaryInOneCall)
{
    const QString first = file("f1.xml", valuesDocument({{"in_5", "js", "5"}}));
    const QString second = file("f2.xml", valuesDocument({{"in_5", "js", "7"}}));
    const TTemplateFile stored{templatePath(), U("Свод"), QStringLiteral("svod.xlsx")};
    const QString output = MakeSummaryWorkbook(stored, {first, second}, QStringLiteral("44"), dir.path(), dir.path());
    ASSERT_EQ(S(output), S(dir.filePath("44_sborka_svod.xlsx")));
    EXPECT_EQ(formstest::readCells(output, {U("Свод!C3")}).value(U("Свод!C3")).toList(), (QVariantList{"int", 12}));
    // As a reader that does not calculate sees it: the sum over the summary's own cells has its
    // value (C4's "Всего - 0" is a text), any other formula none.
    const QVariantMap cached = formstest::readCachedCells(output, {U("Свод!C21"), U("Свод!C22")});
    EXPECT_EQ(cached.value(U("Свод!C21")).toList(), (QVariantList{"int", 12}));
    EXPECT_EQ(cached.value(U("Свод!C22")).toList(), (QVariantList{"NoneType", QVariant::fromValue(nullptr)}));
    EXPECT_TRUE(dialogs.shown().isEmpty());

    const QString gone = file("blocker", "x"); // a file where the folder should be
    EXPECT_EQ(S(MakeSummaryWorkbook(stored, {first, second}, QStringLiteral("44"), dir.path(), gone)), "");
    ASSERT_EQ(dialogs.errors().size(), 1);
    EXPECT_TRUE(dialogs.errors()[0].contains(gone)) << S(dialogs.errors()[0]);
}

// A codes document from elsewhere may carry a code without an operation: it is named once and
// the cells whose operation it decides are not accumulated.
TEST(FormsSummaryCodes, CodeWithoutOperationIsNotAccumulatedAndSaid)
{
    dialogs::Recorder dialogs;
    pugi::xml_document codesDoc, valuesDoc;
    ASSERT_TRUE(codesDoc.load_string(R"(<main value="t"><codes value="Описание шаблона"><sheet value="Л">)"
                                     R"(<row value="is1" i="2" operation="sum" /><row value="in2" i="3" operation="no" />)"
                                     R"(<row value="ix3" i="4" operation="" /><column value="jq1" j="2" />)"
                                     R"(</sheet></codes></main>)"));
    ASSERT_TRUE(valuesDoc.load_string(R"(<main value="f"><values value="Значения ячеек"><sheet value="Л">)"
                                      R"(<row value="is1"><column value="jq1" cell_value="4" /></row>)"
                                      R"(<row value="in2"><column value="jq1" cell_value="5" /></row>)"
                                      R"(<row value="ix3"><column value="jq1" cell_value="6" /></row>)"
                                      R"(</sheet></values></main>)"));
    TFormsSummary summary;
    ASSERT_TRUE(summary.Begin(codesDoc));
    EXPECT_EQ(S(dialogs.errors()), S(U("Не определена операция для кодов: ix3, jq1.\n"
                                       "Ячейки, операция которых берётся от этих кодов, в сводную не собираются.")));
    ASSERT_TRUE(summary.AddForm(valuesDoc));
    ASSERT_TRUE(summary.AddForm(valuesDoc));
    EXPECT_EQ(S(summary.ResultText("IS1", "JQ1")), "8");
    EXPECT_EQ(S(summary.ResultText("in2", "jq1")), S(U("Всего - 0")));
    EXPECT_EQ(S(summary.ResultText("ix3", "jq1")), S(U("Всего - 0")));
    EXPECT_EQ(summary.FormCount(), 2);
    EXPECT_EQ(dialogs.errors().size(), 1);
}

} // namespace

namespace {

// The summary's quick reading of plain numbers agrees with the program's number rule, and
// leaves every other text to it.
TEST(FormsSummaryNumbers, PlainNumbersReadAsTheNumberRuleReadsThem)
{
    const struct {
        const char *text;
        bool plain;
    } cases[] = {
        {"5", true},        {"2,5", true},       {"-0,1", true},   {"0.125", true},  {"16777217", true},
        {"007", true},      {"-0", true},        {"0,333333333333333314829616256247390992939472198486328125", false},
        {"12345678901234567890123456789", true}, {"1,2,3", false}, {"1e5", false},   {" 5", false},
        {"5 ", false},      {"", false},         {"-", false},     {",5", false},    {"5,", false},
        {"+5", false},      {"1 000", false},    {"abc", false},   {"１", false},    {"0x10", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        double value = -1;
        EXPECT_EQ(ReadPlainNumber(c.text, &value), c.plain);
        if (c.plain) {
            const ParsedDouble parsed = ParseDouble(QString::fromUtf8(c.text));
            EXPECT_FALSE(parsed.failed);
            EXPECT_EQ(value, parsed.value);
        }
    }
}

} // namespace
