// The forms' documents and workbooks: the codes of a template, a filled workbook read into
// values, a form workbook built from values, and the files refused on the way.

#include "FormsFixtures.h"
#include "TestFiles.h"
#include "TestText.h"
#include "Uformsbook.h"
#include "Uformsxmldoc.h"

#include "DialogsRecorder.h"
#include "Uwexcell.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

using namespace formsdoc;

namespace {

// Records what would be handed to the desktop; nothing is started from a test.
class RecordingLauncher : public TSpreadsheetLauncher {
public:
    // Install puts this object in place and hands back the launcher that was there before. The
    // destructor gives that one back, so recorders must be destroyed in the reverse order of their
    // creation.
    RecordingLauncher() { m_before = Install(this); }
    ~RecordingLauncher() override { Install(m_before); }

    QStringList installed;
    // While it is empty, Run reports failure, so a test that expects a conversion has to set it
    // first.
    QString convertedSource; // copied to the conversion's output folder by Run
    bool viewer = true;      // whether the desktop has a launcher that answers
    QStringList opened;
    QStringList started;
    int runs = 0;

    QString FindProgram(const QString &name) override
    {
        // The path is made up and its existence is not checked: with "soffice" in the list the
        // answer is "/opt/office/soffice", which is what the expected command lines are compared
        // with. An empty string means not installed.
        return installed.contains(name) ? QStringLiteral("/opt/office/") + name : QString();
    }
    bool OpenUrl(const QUrl &url) override
    {
        // A launcher that does not answer records nothing, so an opened list that stays empty also
        // shows that no URL was accepted.
        if (viewer)
            opened << url.toLocalFile();
        return viewer;
    }
    bool StartDetached(const QString &program, const QStringList &arguments) override
    {
        // Program and arguments become one string joined by single spaces, for example
        // "/opt/office/soffice --calc /tmp/a.xlsx". The start is always reported as successful.
        started << program + u' ' + arguments.join(u' ');
        return true;
    }
    bool Run(const QString &, const QStringList &arguments, int) override
    {
        // Counted before the checks, so a run that fails is counted too and a count of 0 proves
        // that Run was not called at all.
        ++runs;
        // The command line is read by position: the folder is the argument right after "--outdir"
        // and the input file is the last one. The program name and the integer are ignored.
        const int outdir = arguments.indexOf(QStringLiteral("--outdir"));
        if (convertedSource.isEmpty() || outdir < 0)
            return false;
        const QFileInfo input(arguments.last());
        // The output takes the input's name with its last extension replaced, so "old.xls" gives
        // "old.xlsx". QFile::copy does not overwrite, so a second conversion of the same name into
        // the same folder would fail.
        return QFile::copy(convertedSource, arguments[outdir + 1] + u'/' + input.completeBaseName() + ".xlsx");
    }

private:
    TSpreadsheetLauncher *m_before;
};

class FormsWorkbookTest : public testing::Test {
protected:
    // Runs once for the whole suite, because starting Python for each test would be slow. Both
    // workbooks are shared by the tests, which must therefore read them and write their own files
    // into dir.
    static void SetUpTestSuite()
    {
        fixtures = std::make_unique<QTemporaryDir>();
        // If the folder could not be made, the script is skipped and the existence check in SetUp
        // fails instead.
        if (fixtures->isValid())
            wbtest::runPython(formstest::kMakeForms, {templatePath(), filledPath()});
    }
    // Deletes the shared folder here, at a known moment, and not during the destruction of statics
    // at program exit.
    static void TearDownTestSuite() { fixtures.reset(); }
    static QString templatePath() { return fixtures->filePath(QStringLiteral("otchet.xlsx")); }
    static QString filledPath() { return fixtures->filePath(QStringLiteral("25_otchet.xlsx")); }
    static inline std::unique_ptr<QTemporaryDir> fixtures;

    // gtest builds a new fixture object for each test, so the folder, the recorded dialogs and the
    // launcher all start empty. They are destroyed in reverse order, the launcher first.
    QTemporaryDir dir;
    dialogs::Recorder dialogs;
    RecordingLauncher launcher;

    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on the
        // folder and on both workbooks.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QFileInfo::exists(filledPath()));
    }
    QString path(const char *name) const { return dir.filePath(U(name)); }
};

// The numbers i and j are the sheet's own row and column, counted from 1: i="6" with j="4" is D6,
// and j="249" is IO, since 9 * 26 + 15 = 249. The operation follows the second letter of the code:
// s gives sum, a avg, t text. A code repeated in other letter case keeps both entries, and a sheet
// without codes stays as an empty element so that the sheet order is complete.
const char kTemplateCodes[] =
    R"(<main value="Шаблон 1"><codes value="Описание шаблона">)"
    R"(<sheet value="Лист1">)"
    R"(<row value="is0a" i="4" operation="sum"/><row value="ia02" i="6" operation="avg"/>)"
    R"(<row value="it03" i="7" operation="text"/><row value="is0A" i="8" operation="sum"/>)"
    R"(<column value="js1" j="4" operation="sum"/><column value="ja2" j="5" operation="avg"/>)"
    R"(<column value="jt3" j="8" operation="text"/></sheet>)"
    R"(<sheet value="Пусто"/>)"
    R"(<sheet value="Края"><row value="is1" i="300" operation="sum"/><row value="is2" i="4999" operation="sum"/>)"
    R"(<column value="js9" j="249" operation="sum"/></sheet>)"
    R"(<sheet value="Вне"/>)"
    R"(<sheet value="Строки"><row value="is1" i="2" operation="sum"/></sheet>)"
    R"(<sheet value="Столбцы"><column value="js1" j="2" operation="sum"/></sheet>)"
    R"(</codes></main>)";

// Each row holds one column element per column code, even where the cell is empty. A repeated row
// code appears once here, and decimals carry a comma. A sheet with row codes alone keeps its rows
// without columns, while one with column codes alone has nothing inside.
const char kFilledValues[] =
    R"(<main value="25_otchet.xlsx"><values value="Значения ячеек">)"
    R"(<sheet value="Лист1">)"
    R"(<row value="is0a"><column value="js1" cell_value="7"/><column value="ja2" cell_value="1,5"/>)"
    R"(<column value="jt3" cell_value="Да"/></row>)"
    R"(<row value="ia02"><column value="js1" cell_value="abc"/><column value="ja2" cell_value=""/>)"
    R"(<column value="jt3" cell_value="нет"/></row>)"
    R"(<row value="it03"><column value="js1" cell_value="1"/><column value="ja2" cell_value=""/>)"
    R"(<column value="jt3" cell_value=""/></row></sheet>)"
    R"(<sheet value="Пусто"/>)"
    R"(<sheet value="Края"><row value="is1"><column value="js9" cell_value="10"/></row>)"
    R"(<row value="is2"><column value="js9" cell_value="x"/></row></sheet>)"
    R"(<sheet value="Вне"/>)"
    R"(<sheet value="Строки"><row value="is1"/></sheet>)"
    R"(<sheet value="Столбцы"/>)"
    R"(</values></main>)";

// ---- the codes of a template ----------------------------------------------------------------

TEST_F(FormsWorkbookTest, TemplateCodesMatchTheGoldenDocument)
{
    const QString codes = path("shxls_otchet.xml");
    // The function returns the path it wrote, or an empty string on failure. Comparing with the
    // path checks both, and the recorded errors are printed when it fails.
    ASSERT_EQ(S(WriteCodesDocument(templatePath(), U("Шаблон 1"), codes)), S(codes)) << S(dialogs.errors());
    pugi::xml_document doc;
    QString error;
    ASSERT_TRUE(LoadDocument(doc, codes, &error)) << S(error);
    EXPECT_EQ(formstest::compact(doc), kTemplateCodes);
    // The comparison of the parsed document does not show how the file itself begins. The bytes
    // must open with the declaration, with no byte order mark before it and no encoding named in
    // it.
    EXPECT_TRUE(readBytes(codes).startsWith("<?xml version=\"1.0\"?>\n<main"));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// A code whose second letter names no operation stops the build, row and column codes alike,
// on whatever sheet it stands; nothing is written.
TEST_F(FormsWorkbookTest, UnknownOperationStopsTheCodes)
{
    // The second argument is the code to plant and the third the sheet to plant it on: "1" puts it
    // among the row codes of the first sheet, "2" among the column codes of the second. The other
    // place gets a valid code, so each book has exactly one bad code.
    const char *script = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Первый"
ws["A1"] = "#Коды_строк#"; ws["A2"] = "is1"; ws["A3"] = sys.argv[2] if sys.argv[3] == "1" else "is2"
ws["B1"] = "#Коды_столбцов#"; ws["C1"] = "js1"
s = wb.create_sheet("Второй")
s["A1"] = "#Коды_строк#"; s["A2"] = "is1"
s["B1"] = "#Коды_столбцов#"; s["C1"] = "js1"; s["D1"] = sys.argv[2] if sys.argv[3] == "2" else "ja1"
wb.save(sys.argv[1])
)PY";
    // Neither x nor q names an operation. The sheet number serves twice, as the script's argument
    // and as the number expected in the message, which counts sheets from 1.
    const struct {
        const char *code;
        const char *sheet;
    } cases[] = {{"ix1", "1"}, {"jq1", "2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const QString book = path("bad.xlsx");
        wbtest::runPython(script, {book, U(c.code), U(c.sheet)});
        dialogs.clear();
        const QString codes = path("shxls_bad.xml");
        EXPECT_EQ(S(WriteCodesDocument(book, U("Плохой"), codes)), "");
        EXPECT_EQ(S(dialogs.errors()), S(U("Не определена операция.\n") + U(c.code) + U(" - на ") + U(c.sheet)
                                         + U("-ой странице")));
        // In the second case the first sheet is correct, so this also shows that no partial
        // document is left behind.
        EXPECT_FALSE(QFileInfo::exists(codes));
    }
}

// ---- a filled workbook read into values ---------------------------------------------------

TEST_F(FormsWorkbookTest, FilledWorkbookMatchesTheGoldenValues)
{
    const TFilledWorkbook read = ReadFilledWorkbook(filledPath(), dir.path());
    ASSERT_EQ(S(read.valuesPath), S(path("25_otchet.xml")));
    pugi::xml_document doc;
    QString error;
    ASSERT_TRUE(LoadDocument(doc, read.valuesPath, &error)) << S(error);
    EXPECT_EQ(formstest::compact(doc), kFilledValues);
    // Cells counts the crossings of row and column codes: 3 * 3 on the first sheet and 2 * 1 on
    // "Края" make 11. Three of them are empty (ia02 with ja2, it03 with ja2 and with jt3), which
    // leaves 8 filled.
    EXPECT_EQ(read.cells, 11);
    EXPECT_EQ(read.filled, 8);
    EXPECT_TRUE(read.HasValues());
    // With at least one value the answer is yes without a question, which the empty dialog list
    // below confirms.
    EXPECT_TRUE(ConfirmStoreValues(read));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// The blank template read back yields code crossings but no value: storing it replaces the
// stored values only when the user agrees.
TEST_F(FormsWorkbookTest, WorkbookWithoutValuesAsksBeforeItReplaces)
{
    const TFilledWorkbook read = ReadFilledWorkbook(templatePath(), dir.path());
    ASSERT_FALSE(read.valuesPath.isEmpty());
    // The crossings depend on the codes and not on the contents, so the blank template gives the
    // same 11 as the filled workbook.
    EXPECT_EQ(read.cells, 11);
    EXPECT_FALSE(read.HasValues());
    for (bool answer : {false, true}) {
        dialogs.clear();
        // The reply has to be queued before the call that asks. Clearing first keeps the question
        // of the previous round out of the comparison.
        dialogs.answer({answer});
        EXPECT_EQ(ConfirmStoreValues(read), answer);
        EXPECT_EQ(S(dialogs.questions()), S(kNoValuesQuestion));
    }
}

// Files that are not workbooks, or broken ones, are refused with a message naming them and
// leave no values document behind.
TEST_F(FormsWorkbookTest, BadFilesAreRefused)
{
    QByteArray truncated = readBytes(filledPath());
    // A zip archive keeps its directory of entries at the end, so the first half still begins like
    // a workbook but has lost the list of its parts.
    truncated.truncate(truncated.size() / 2);
    // The filled workbook with a DTD declaring an entity in its first sheet.
    const QString withDtd = path("dtd.xlsx");
    // Every part is copied under its own name, and just the first sheet gets the DOCTYPE in front.
    // The archive itself stays intact, so the refusal must come from reading that sheet's XML.
    wbtest::runPython(R"PY(
import sys, zipfile
src = zipfile.ZipFile(sys.argv[1])
out = zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED)
for item in src.infolist():
    data = src.read(item.filename)
    if item.filename == "xl/worksheets/sheet1.xml":
        data = b'<!DOCTYPE worksheet [<!ENTITY big "xxxxxxxx">]>' + data
    out.writestr(item, data)
out.close()
)PY",
                      {filledPath(), withDtd});
    // The bytes of the DTD workbook are read while this table is built, before the loop writes a
    // file of the same name over it. The .docx holds no more than the zip signature.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"notes.xlsx", QByteArray("Это не книга, а заметки.\n")},
        {"broken.xlsx", truncated},
        {"form.docx", QByteArray("PK\x03\x04")},
        {"empty.xlsx", QByteArray()},
        {"old.xls", QByteArray("binary workbook")}, // LibreOffice is not installed here
        {"dtd.xlsx", readBytes(withDtd)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        const QString file = path(c.name);
        ASSERT_TRUE(writeBytes(file, c.bytes));
        const TFilledWorkbook read = ReadFilledWorkbook(file, dir.path());
        EXPECT_EQ(S(read.valuesPath), "");
        // A failed read must not lead to storing: the answer is no, and the user is not asked
        // about it, as the check of the questions shows.
        EXPECT_FALSE(ConfirmStoreValues(read));
        // Fatal on purpose, because the next line takes the first error and would read past the
        // end of an empty list.
        ASSERT_EQ(dialogs.errors().size(), 1);
        EXPECT_TRUE(dialogs.errors()[0].contains(file)) << S(dialogs.errors()[0]);
        EXPECT_TRUE(dialogs.questions().isEmpty());
        // ValuesDocumentPath gives the place where the values would have gone, so the test follows
        // the naming rule and does not repeat it.
        EXPECT_FALSE(QFileInfo::exists(ValuesDocumentPath(dir.path(), file)));
    }
}

// ---- a form workbook built from values ----------------------------------------------------

TEST_F(FormsWorkbookTest, FormWorkbookHasTheValuesInPlaceAndKeepsTheRest)
{
    const QString codes = WriteCodesDocument(templatePath(), U("Шаблон 1"), path("codes.xml"));
    ASSERT_FALSE(codes.isEmpty());
    // Codes in other letter case, a row and a column the template no longer has, a sheet it
    // never had.
    const QString values = path("values.xml");
    // Written by hand so that it can hold what a values document made from this template would
    // not: unknown codes, an unknown sheet, and rows in another order than the template's. Those
    // without a place in the template are passed over without a message.
    ASSERT_TRUE(writeBytes(values, R"(<?xml version="1.0"?><main value="x"><values value="Значения ячеек">)"
                                   R"(<sheet value="Лист1"><row value="IA02"><column value="JS1" cell_value="12" />)"
                                   R"(<column value="ja2" cell_value="2,5" /><column value="jt3" cell_value="Да" />)"
                                   R"(<column value="jgone" cell_value="нет" /></row>)"
                                   R"(<row value="is0a"><column value="js1" cell_value="0,25" /></row>)"
                                   R"(<row value="igone"><column value="js1" cell_value="99" /></row></sheet>)"
                                   R"(<sheet value="Чужой"><row value="is1"><column value="js1" cell_value="1" /></row></sheet>)"
                                   R"(<sheet value="Края"><row value="is2"><column value="js9" cell_value="край" /></row></sheet>)"
                                   R"(</values></main>)"));
    const QString output = FormWorkbookPath(dir.path(), QStringLiteral("25"), QStringLiteral("otchet.xlsx"));
    ASSERT_EQ(S(BuildFormWorkbook(templatePath(), codes, values, output)), S(path("25_otchet.xlsx")));
    EXPECT_TRUE(dialogs.shown().isEmpty());

    // Each cell comes back as a pair of Python type name and value, so a number written as text
    // would be told from a real one. The map also holds the merged ranges, the bold flag and the
    // sheet names under keys of their own.
    const QVariantMap cells = formstest::readCells(
        output, {U("Лист1!D6"), U("Лист1!E6"), U("Лист1!H6"), U("Лист1!D8"), U("Лист1!D4"), U("Лист1!D12"),
                 U("Лист1!A13"), U("Лист1!B3"), U("Пусто!A1"), U("Края!IO4999")});
    const auto cell = [&](const char *ref) { return cells.value(U(ref)).toList(); };
    EXPECT_EQ(cell("Лист1!D6"), (QVariantList{"int", 12}));
    // The decimal comma of the document becomes a real number in the cell, while "12" stays an
    // integer and "Да" a text.
    EXPECT_EQ(cell("Лист1!E6"), (QVariantList{"float", 2.5}));
    EXPECT_EQ(cell("Лист1!H6"), (QVariantList{"str", U("Да")}));
    // is0a is listed twice (as is0A) in the template: its values go to the row of the later code.
    EXPECT_EQ(cell("Лист1!D8"), (QVariantList{"float", 0.25}));
    // The row of the earlier is0a gets nothing, not even an empty text, so openpyxl sees no value
    // there.
    EXPECT_EQ(cell("Лист1!D4"), (QVariantList{"NoneType", QVariant::fromValue(nullptr)}));
    EXPECT_EQ(cell("Лист1!D12"), (QVariantList{"str", U("=SUM(D4:D8)")}));
    EXPECT_EQ(cell("Лист1!A13"), (QVariantList{"str", U("Объединено")}));
    EXPECT_EQ(cell("Лист1!B3"), (QVariantList{"str", U("#Коды_строк#")}));
    EXPECT_EQ(cell("Пусто!A1"), (QVariantList{"str", U("ничего")}));
    // The far corner of the codes: row 4999, column 249. It also shows that a text goes into a
    // cell whose codes ask for a sum.
    EXPECT_EQ(cell("Края!IO4999"), (QVariantList{"str", U("край")}));
    EXPECT_EQ(cells.value("merged " + U("Лист1")).toStringList(), QStringList{"A13:C13"});
    EXPECT_TRUE(cells.value("bold " + U("Лист1")).toBool());
    EXPECT_EQ(cells.value("sheets").toStringList(),
              (QStringList{U("Лист1"), U("Пусто"), U("Края"), U("Вне"), U("Строки"), U("Столбцы")}));
    // The total over the written cells shows in a reader that does not calculate.
    EXPECT_EQ(formstest::readCachedCells(output, {U("Лист1!D12")}).value(U("Лист1!D12")).toList(),
              (QVariantList{"float", 12.25}));
}

// The document made for a new form has one placeholder sheet named "NULL". It matches no sheet of
// this template, so the build copies the template and fills nothing in, without an error.
TEST_F(FormsWorkbookTest, FormWithoutValuesGivesTheBlankTemplate)
{
    const QString codes = WriteCodesDocument(templatePath(), U("Шаблон 1"), path("codes.xml"));
    const QString values = path("empty.xml");
    QString error;
    ASSERT_TRUE(NewFormXmlFile(values, &error)) << S(error);
    // The bytes are compared whole, tabs and line ends included. The main element carries the
    // file's own name, here "empty.xml".
    EXPECT_EQ(S(QString::fromUtf8(readBytes(values))),
              S(U("<?xml version=\"1.0\"?>\n<main value=\"empty.xml\">\n\t<values value=\"Значения ячеек\">\n"
                  "\t\t<sheet value=\"NULL\" />\n\t</values>\n</main>\n")));
    const QString output = path("7_otchet.xlsx");
    ASSERT_EQ(S(BuildFormWorkbook(templatePath(), codes, values, output)), S(output));
    const QVariantMap cells = formstest::readCells(output, {U("Лист1!D4"), U("Лист1!B4")});
    EXPECT_EQ(cells.value(U("Лист1!D4")).toList(), (QVariantList{"NoneType", QVariant::fromValue(nullptr)}));
    // The codes themselves remain in the finished form, which is what lets a workbook filled by a
    // user be read back by them.
    EXPECT_EQ(cells.value(U("Лист1!B4")).toList(), (QVariantList{"str", "is0a"}));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// One call from the stored template and values to the form workbook in the folder given.
TEST_F(FormsWorkbookTest, FormWorkbookInOneCall)
{
    // Two folders, so that the test can tell them apart: the codes document stays in the first and
    // the finished workbook goes to the second.
    const QString tmp = path("tmp"), docs = path("docs");
    ASSERT_TRUE(QDir().mkpath(tmp) && QDir().mkpath(docs));
    const QString values = ReadFilledWorkbook(filledPath(), tmp).valuesPath;
    ASSERT_FALSE(values.isEmpty());
    // The stored name ends in .xls although the file is an .xlsx. The name supplies just the base
    // "otchet" for the output and the codes document.
    const TTemplateFile stored{templatePath(), U("Шаблон 1"), QStringLiteral("otchet.xls")};
    const QString output = MakeFormWorkbook(stored, values, QStringLiteral("25"), tmp, docs);
    ASSERT_EQ(S(output), S(docs + QStringLiteral("/25_otchet.xlsx")));
    EXPECT_TRUE(QFileInfo::exists(tmp + QStringLiteral("/shxls_otchet.xml")));
    const QVariantMap cells = formstest::readCells(output, {U("Лист1!D8"), U("Лист1!H6"), U("Края!IO300")});
    // The value of is0a lands in row 8, the later of its two rows, as in the step by step build.
    EXPECT_EQ(cells.value(U("Лист1!D8")).toList(), (QVariantList{"int", 7}));
    EXPECT_EQ(cells.value(U("Лист1!H6")).toList(), (QVariantList{"str", U("нет")}));
    EXPECT_EQ(cells.value(U("Края!IO300")).toList(), (QVariantList{"int", 10}));
    // 7 and 1 below a text: the total as a reader that does not calculate shows it.
    EXPECT_EQ(formstest::readCachedCells(output, {U("Лист1!D12")}).value(U("Лист1!D12")).toList(),
              (QVariantList{"int", 8}));
    EXPECT_TRUE(dialogs.shown().isEmpty());

    // Into a "folder" that is a file: said, nothing written.
    ASSERT_TRUE(writeBytes(path("blocker"), "x"));
    // A regular file stands where the folder should be, so nothing can be created under that path.
    // The call returns an empty string and reports one error, not one per failed step.
    EXPECT_EQ(S(MakeFormWorkbook(stored, values, QStringLiteral("25"), tmp, path("blocker"))), "");
    EXPECT_EQ(dialogs.errors().size(), 1);
}

// What a reader cannot use is said, and no workbook is written.
TEST_F(FormsWorkbookTest, UnusableValuesDocumentsAreRefused)
{
    const QString codes = WriteCodesDocument(templatePath(), U("Шаблон 1"), path("codes.xml"));
    // One case for each stage of reading: XML that parses but has no "values" element, XML cut off
    // in the middle, and a file that is not there. The messages are parts of the full text, since
    // that may name the file as well.
    const struct {
        const char *name;
        const char *text; // nullptr: no file
        const char *message;
    } cases[] = {
        {"novalues.xml", R"(<main value="x"><znacheniya value="Значения ячеек" /></main>)", "Неверный формат файла!"},
        {"broken.xml", R"(<main value="x"><values>)", "не является документом XML"},
        {"missing.xml", nullptr, "Не удалось открыть файл"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        const QString values = path(c.name);
        if (c.text) {
            ASSERT_TRUE(writeBytes(values, c.text));
        }
        // The same output name serves all rounds, so a workbook written by mistake in one of them
        // would be noticed at once.
        const QString output = path("out.xlsx");
        EXPECT_EQ(S(BuildFormWorkbook(templatePath(), codes, values, output)), "");
        ASSERT_EQ(dialogs.errors().size(), 1);
        EXPECT_TRUE(dialogs.errors()[0].contains(U(c.message))) << S(dialogs.errors()[0]);
        EXPECT_FALSE(QFileInfo::exists(output));
    }
}

// ---- file names and the desktop -----------------------------------------------------------

TEST(FormsFileNames, AreBuiltFromBaseNamesAndEndInXlsx)
{
    // Just the last extension is dropped, so "Отчёт.v2.ods" keeps ".v2". Folders are cut off at
    // either kind of slash, which turns "../../etc/passwd" into "passwd" and keeps the result
    // inside the folder given. A name with nothing left, such as "..", becomes "shablon".
    const struct {
        const char *idei;
        const char *stored;
        const char *form;
        const char *summary;
        const char *codes;
    } cases[] = {
        {"25", "otchet.xlsx", "/d/25_otchet.xlsx", "/d/25_sborka_otchet.xlsx", "/t/shxls_otchet.xml"},
        {"25", "otchet.xls", "/d/25_otchet.xlsx", "/d/25_sborka_otchet.xlsx", "/t/shxls_otchet.xml"},
        {"3", "Отчёт.v2.ods", "/d/3_Отчёт.v2.xlsx", "/d/3_sborka_Отчёт.v2.xlsx", "/t/shxls_Отчёт.v2.xml"},
        {"3", "noext", "/d/3_noext.xlsx", "/d/3_sborka_noext.xlsx", "/t/shxls_noext.xml"},
        {"4", "../../etc/passwd", "/d/4_passwd.xlsx", "/d/4_sborka_passwd.xlsx", "/t/shxls_passwd.xml"},
        {"4", "C:\\forms\\f.xlsx", "/d/4_f.xlsx", "/d/4_sborka_f.xlsx", "/t/shxls_f.xml"},
        {"5", "..", "/d/5_shablon.xlsx", "/d/5_sborka_shablon.xlsx", "/t/shxls_shablon.xml"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(S(FormWorkbookPath("/d", U(c.idei), U(c.stored))), c.form);
        EXPECT_EQ(S(SummaryWorkbookPath("/d", U(c.idei), U(c.stored))), c.summary);
        EXPECT_EQ(S(CodesDocumentPath("/t", QString(), U(c.stored))), c.codes);
    }
    // With a folder given as the second argument the document goes there and loses the "shxls_"
    // prefix. Without one it goes to the first folder with the prefix.
    EXPECT_EQ(S(CodesDocumentPath("/t", "/f", "otchet.xlsx")), "/f/otchet.xml");
    EXPECT_EQ(S(ValuesDocumentPath("/t", "/home/u/Загрузки/25_otchet.xlsx")), S(U("/t/25_otchet.xml")));
}

TEST_F(FormsWorkbookTest, OnlySpreadsheetsAreHandedToTheDesktop)
{
    // The extension decides, in any letter case. All the files hold the same single byte, so the
    // contents play no part in the answer.
    const struct {
        const char *name;
        bool shown;
    } cases[] = {{"a.xlsx", true}, {"b.ODS", true}, {"c.xls", true}, {"d.sh", false}, {"e.desktop", false},
                 {"f", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        launcher.opened.clear();
        const QString file = path(c.name);
        ASSERT_TRUE(writeBytes(file, "x"));
        EXPECT_EQ(ShowWorkbook(file), c.shown);
        EXPECT_EQ(launcher.opened, c.shown ? QStringList{file} : QStringList());
        EXPECT_EQ(dialogs.errors().size(), c.shown ? 0 : 1);
    }
    dialogs.clear();
    // An accepted extension is not enough: the file must exist before it is handed over.
    EXPECT_FALSE(ShowWorkbook(path("missing.xlsx")));
    EXPECT_EQ(dialogs.errors().size(), 1);
    EXPECT_TRUE(launcher.opened.isEmpty());
    // As long as the desktop's launcher answers, Calc is not started beside it.
    EXPECT_TRUE(launcher.started.isEmpty());
}

// A desktop without a launcher that answers: the workbook goes to LibreOffice Calc when it is
// installed, and only without it is the user told where the workbook was saved.
TEST_F(FormsWorkbookTest, WithoutTheDesktopsLauncherWorkbooksOpenInCalc)
{
    const QString file = path("1_otchet.xlsx");
    ASSERT_TRUE(writeBytes(file, "x"));
    launcher.viewer = false;
    // Either program name will do, and each is tried alone. With neither, nothing is started and
    // the call returns false.
    const struct {
        QStringList installed;
        bool shown;
        QStringList started;
    } cases[] = {
        {{QStringLiteral("soffice")}, true, {QStringLiteral("/opt/office/soffice --calc ") + file}},
        {{QStringLiteral("libreoffice")}, true, {QStringLiteral("/opt/office/libreoffice --calc ") + file}},
        {{}, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(S(c.installed));
        dialogs.clear();
        launcher.started.clear();
        launcher.installed = c.installed;
        EXPECT_EQ(ShowWorkbook(file), c.shown);
        EXPECT_EQ(launcher.started, c.started);
        // Starting Calc counts as success and shows no message. The failure message must contain
        // the full path, as the workbook exists and the user has to find it.
        EXPECT_EQ(dialogs.errors(),
                  c.shown ? QStringList() : QStringList{U("Не удалось открыть книгу. Она сохранена в файле ") + file});
    }
    EXPECT_TRUE(launcher.opened.isEmpty());
}

// ---- templates brought to .xlsx -----------------------------------------------------------

TEST_F(FormsWorkbookTest, TemplatesOfOtherFormatsAreConvertedOnlyWithLibreOffice)
{
    const QString xls = path("old.xls");
    // Any bytes will do, since the conversion is played by the recorder, which does not look into
    // its input.
    ASSERT_TRUE(writeBytes(xls, "binary workbook"));
    const QString upload = path("upload");
    ASSERT_TRUE(QDir().mkpath(upload));

    // Not installed: refused, nothing run.
    EXPECT_EQ(S(TemplateAsXlsx(xls, upload)), "");
    ASSERT_EQ(dialogs.errors().size(), 1);
    EXPECT_TRUE(dialogs.errors()[0].contains("LibreOffice")) << S(dialogs.errors()[0]);
    EXPECT_EQ(launcher.runs, 0);

    // Installed: the converted workbook is saved as .xlsx in the folder given.
    dialogs.clear();
    launcher.installed << QStringLiteral("soffice");
    // Run copies this real workbook into the output folder, so the result can be opened and
    // checked like a true conversion.
    launcher.convertedSource = templatePath();
    const QString converted = TemplateAsXlsx(xls, upload);
    EXPECT_EQ(S(converted), S(upload + QStringLiteral("/old.xlsx")));
    // The count started from 0 in the refused attempt, so the conversion was run exactly once.
    EXPECT_EQ(launcher.runs, 1);
    EXPECT_TRUE(dialogs.shown().isEmpty());
    // The cell comes from the template that was copied, which proves that the file at the returned
    // path is the converted workbook and not the original bytes under a new name.
    EXPECT_EQ(formstest::readCells(converted, {U("Пусто!A1")}).value(U("Пусто!A1")).toList(),
              (QVariantList{"str", U("ничего")}));

    // An .xlsx is taken as it is; anything else is refused.
    EXPECT_EQ(S(TemplateAsXlsx(templatePath(), upload)), S(templatePath()));
    dialogs.clear();
    EXPECT_EQ(S(TemplateAsXlsx(path("form.pdf"), upload)), "");
    EXPECT_EQ(dialogs.errors().size(), 1);
}

} // namespace
