// The demo's forms as the set-up makes them (db/demo-forms.py): the forms code reads the
// template's codes on both sheets, makes of the filled workbook the very values document the
// set-up stores, builds the form's workbook with those values in place, and sums two schools'
// workbooks into the summary a person works out by hand.

#include "DialogsRecorder.h"
#include "FormsFixtures.h"
#include "TestText.h"
#include "Uformsbook.h"
#include "Uformssummary.h"
#include "Uformsxmldoc.h"
#include "Uwexcell.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace formsdoc;
using namespace Qt::StringLiterals;

namespace {

// Every sheet, row and column of a values document with its cell, one line each.
QStringList Lines(const pugi::xml_document &doc)
{
    QStringList lines;
    const pugi::xml_node values = doc.document_element().child("values");
    for (pugi::xml_node sheet : values.children("sheet"))
        for (pugi::xml_node row : sheet.children("row"))
            for (pugi::xml_node column : row.children("column"))
                lines << QString::fromUtf8(sheet.attribute("value").value()) + u'/' + QString::fromUtf8(row.attribute("value").value())
                        + u'/' + QString::fromUtf8(column.attribute("value").value()) + u'='
                        + QString::fromUtf8(column.attribute("cell_value").value());
    return lines;
}

class DemoForms : public testing::Test {
protected:
    dialogs::Recorder boxes;
    QTemporaryDir dir;
    QString sql;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QProcess script;
        script.start(u"python3"_s,
                     {qEnvironmentVariable("STAVREL_SOURCE_DIR") + u"/db/demo-forms.py"_s, dir.path()});
        ASSERT_TRUE(script.waitForFinished(60000));
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        sql = QString::fromUtf8(script.readAllStandardOutput());
    }
    QString File(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
};

TEST_F(DemoForms, TheTemplateHasTwoSheetsOfCodes)
{
    pugi::xml_document codes;
    ASSERT_TRUE(BuildCodesDocument(File("kadry_kontingent.xlsx"), u"demo"_s, codes)) << S(boxes.errors());
    QStringList sheets;
    for (pugi::xml_node sheet : codes.document_element().child("codes").children("sheet")) {
        int rows = 0, columns = 0;
        for (pugi::xml_node code : sheet.children()) {
            EXPECT_FALSE(QString::fromUtf8(code.attribute("operation").value()).isEmpty()) << code.attribute("value").value();
            ++(QByteArray(code.name()) == "row" ? rows : columns);
        }
        sheets << QString::fromUtf8(sheet.attribute("value").value()) + u' ' + QString::number(rows) + u'x'
                + QString::number(columns);
    }
    EXPECT_EQ(sheets, (QStringList{u"Кадры 4x3"_s, u"Учащиеся 3x3"_s}));
}

TEST_F(DemoForms, TheStoredValuesAreWhatTheFormsCodeReadsOfTheFilledWorkbook)
{
    pugi::xml_document read;
    TFilledWorkbook counts;
    ASSERT_TRUE(ReadFilledWorkbook(File("1_kadry_kontingent.xlsx"), read, &counts)) << S(boxes.errors());
    EXPECT_EQ(counts.cells, 21);
    EXPECT_EQ(counts.filled, 19);
    pugi::xml_document stored;
    ASSERT_TRUE(stored.load_file(File("1_kadry_kontingent.xml").toLocal8Bit().constData()));
    EXPECT_EQ(Lines(stored), Lines(read));
    EXPECT_STREQ(stored.document_element().attribute("value").value(), read.document_element().attribute("value").value());
    EXPECT_TRUE(Lines(stored).contains(u"Кадры/in1/js1=42"_s)) << S(Lines(stored));

    // The form's workbook holds the values where the template's codes place them.
    const QString codesPath = WriteCodesDocument(File("kadry_kontingent.xlsx"), u"demo"_s, File("codes.xml"));
    ASSERT_FALSE(codesPath.isEmpty()) << S(boxes.errors());
    const QString built = BuildFormWorkbook(File("kadry_kontingent.xlsx"), codesPath, File("1_kadry_kontingent.xml"),
                                            File("built.xlsx"));
    ASSERT_FALSE(built.isEmpty()) << S(boxes.errors());
    pugi::xml_document again;
    ASSERT_TRUE(ReadFilledWorkbook(built, again, nullptr));
    EXPECT_EQ(Lines(again), Lines(stored));

    // What the set-up loads: the template, the forms of the demo district, the filled one, and
    // the read-me of the help menu, each only where it is not there yet.
    for (const char *part : {"INSERT INTO shablonsxls", "INSERT INTO formsxml", "UPDATE formsxml SET filexml",
                             "'rm_stavrel.doc', 'rm_stavrel', 'doc'", "IF EXISTS (SELECT FROM shablonsxls",
                             "WHERE NOT EXISTS (SELECT FROM blobcontents"})
        EXPECT_TRUE(sql.contains(QString::fromUtf8(part))) << part;
}

// The README's walk-through: the first school's filled workbook and a copy of it loaded as the
// second school's, summed into one workbook. Every figure is twice the first school's; the
// notes are counted, the empty ones too; no message.
TEST_F(DemoForms, TheSummaryOfTwoSchoolsHoldsEachSheetsOwnSumsAndCounts)
{
    ASSERT_TRUE(QFile::copy(File("1_kadry_kontingent.xlsx"), File("2_kadry_kontingent.xlsx")));
    ASSERT_TRUE(QDir().mkpath(File("tmp")));
    QStringList values;
    for (const char *school : {"1_kadry_kontingent.xlsx", "2_kadry_kontingent.xlsx"}) {
        const TFilledWorkbook read = ReadFilledWorkbook(File(school), File("tmp"));
        ASSERT_FALSE(read.valuesPath.isEmpty()) << S(boxes.errors());
        values << read.valuesPath;
    }
    const QString codes = WriteCodesDocument(File("kadry_kontingent.xlsx"), u"demo"_s, File("codes.xml"));
    ASSERT_FALSE(codes.isEmpty()) << S(boxes.errors());
    const QString summary = SummaryWorkbook(codes, values, File("kadry_kontingent.xlsx"), File("2_sborka.xlsx"));
    ASSERT_FALSE(summary.isEmpty()) << S(boxes.errors());
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());

    const auto number = [](int n) { return QVariantList{"int", n}; };
    const auto texts = [](const QString &text) { return QVariantList{"str", text}; };
    const struct {
        const char *ref;
        QVariantList cell;
    } expected[] = {
        // Кадры: all, women, under 35 of teachers, educators, others, heads (rows 6 to 9).
        {"Кадры!C6", number(84)},  {"Кадры!D6", number(74)},  {"Кадры!E6", number(22)},
        {"Кадры!C7", number(0)},   {"Кадры!D7", number(0)},   {"Кадры!E7", number(0)},
        {"Кадры!C8", number(10)},  {"Кадры!D8", number(8)},   {"Кадры!E8", number(4)},
        {"Кадры!C9", number(8)},   {"Кадры!D9", number(6)},   {"Кадры!E9", number(0)},
        // Учащиеся: classes, pupils and the note of three levels (rows 6 to 8).
        {"Учащиеся!C6", number(24)}, {"Учащиеся!D6", number(596)}, {"Учащиеся!E6", texts(u" - 2;Всего - 2"_s)},
        {"Учащиеся!C7", number(30)}, {"Учащиеся!D7", number(712)}, {"Учащиеся!E7", texts(u" - 2;Всего - 2"_s)},
        {"Учащиеся!C8", number(8)},  {"Учащиеся!D8", number(192)},
        {"Учащиеся!E8", texts(u"профили: физико-математический, гуманитарный - 2;Всего - 2"_s)},
    };
    QStringList refs;
    for (const auto &e : expected)
        refs << QString::fromUtf8(e.ref);
    const QVariantMap cells = formstest::readCells(summary, refs);
    for (const auto &e : expected)
        EXPECT_EQ(cells.value(QString::fromUtf8(e.ref)).toList(), e.cell) << e.ref;
}

} // namespace
