// The workbook layer: reading, patching and saving real .xlsx packages, and refusing bad ones.

#include "TestFiles.h"
#include "Uwexcell.h"
#include "WorkbookFixture.h"
#include "XlsxPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Records what would have been started; converts by copying a prepared workbook.
class RecordingLauncher : public TSpreadsheetLauncher {
public:
    // Install() puts this launcher in place and hands back the one that was there; the destructor
    // restores it. Launchers therefore have to be destroyed in the reverse order of their making,
    // which block scope gives.
    RecordingLauncher() { m_before = Install(this); }
    ~RecordingLauncher() override { Install(m_before); }

    QStringList installed;      // programs that FindProgram finds
    QString convertedSource;    // copied to the conversion's output folder by Run
    QStringList calls;

    // Each lookup is recorded, found or not. An empty string means that the program is not
    // installed; a hit for "soffice" gives "/opt/office/soffice", the path the tests look for in
    // the later calls.
    QString FindProgram(const QString &name) override
    {
        calls << QStringLiteral("find ") + name;
        return installed.contains(name) ? QStringLiteral("/opt/office/") + name : QString();
    }
    bool OpenUrl(const QUrl &url) override
    {
        // The local path is recorded, not the URL, so that a test can look for "open " followed by
        // the path of the saved book.
        calls << QStringLiteral("open ") + url.toLocalFile();
        return true;
    }
    bool StartDetached(const QString &program, const QStringList &arguments) override
    {
        calls << QStringLiteral("start ") + program + u' ' + arguments.join(u' ');
        return true;
    }
    // Stands in for the conversion. It fails when no prepared workbook is set or no --outdir is
    // given. Otherwise it copies the workbook to where the result is expected: input "книга.xls"
    // with --outdir D gives "D/книга.xlsx". The input has to be the last argument. The first
    // argument is left out of the record.
    bool Run(const QString &program, const QStringList &arguments, int) override
    {
        calls << QStringLiteral("run ") + program + u' ' + arguments.mid(1).join(u' ');
        const int outdir = arguments.indexOf(QStringLiteral("--outdir"));
        if (convertedSource.isEmpty() || outdir < 0)
            return false;
        const QFileInfo input(arguments.last());
        // completeBaseName() drops only the last suffix. QFile::copy() does not overwrite, so a
        // second conversion of the same name into the same folder would report failure.
        return QFile::copy(convertedSource, arguments[outdir + 1] + u'/' + input.completeBaseName() + ".xlsx");
    }

private:
    // Borrowed, not owned: it is only put back.
    TSpreadsheetLauncher *m_before;
};

// The fixture workbook belongs to the suite, while googletest makes a new object of this class for
// each test. Every test thus has its own folder and its own TWExcell, and has to write to copies
// in that folder, as the shared fixture must stay as it was made.
class WorkbookTest : public testing::Test {
protected:
    // The tests only read the fixture or copy it (two check it is unchanged), so openpyxl
    // makes it once for the suite; what a test writes goes to its own folder.
    static void SetUpTestSuite()
    {
        // If the folder or the workbook cannot be made, nothing is reported here; the check in
        // SetUp() then fails for each test.
        fixtureDir = std::make_unique<QTemporaryDir>();
        if (fixtureDir->isValid())
            wbtest::runPython(wbtest::kMakeFixture, {fixturePath()});
    }
    static void TearDownTestSuite() { fixtureDir.reset(); }
    // Valid only between SetUpTestSuite() and TearDownTestSuite(), since it goes through
    // fixtureDir.
    static QString fixturePath() { return fixtureDir->filePath(QStringLiteral("шаблон.xlsx")); }
    static inline std::unique_ptr<QTemporaryDir> fixtureDir;

    QTemporaryDir dir;
    // Initialised with the test object, which googletest builds after SetUpTestSuite(), so the
    // folder already exists.
    QString fixture = fixturePath();
    // Declared after dir and so destroyed before it: the folder is removed only when this object
    // is gone.
    TWExcell excel;

    void SetUp() override
    {
        // A fatal failure in SetUp() makes googletest skip the test body, so the tests may count
        // on both.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QFileInfo::exists(fixture));
    }

    QByteArray bytes(const QString &path) { return readBytes(path); }

    // A copy of the fixture with one part replaced (or added), made with Python's zipfile.
    QString withPart(const QString &name, const QString &part, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        const QString contentFile = dir.filePath(name + ".part");
        QFile f(contentFile);
        // An ASSERT would not compile here, because it returns without a value from a function
        // that returns a string.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        // Closed before Python starts, so that the buffered bytes are on disk when the script
        // reads them.
        f.close();
        // The old entry is left out and the new one written at the end, so the package never holds
        // two entries of one name, which would be refused for that reason alone. The other parts
        // are carried over with their contents.
        wbtest::runPython(R"PY(
import sys, zipfile
src, dst, part, content = sys.argv[1:5]
data = open(content, "rb").read()
with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
    for item in zin.infolist():
        if item.filename != part:
            zout.writestr(item, zin.read(item.filename))
    zout.writestr(part, data)
)PY",
                          {fixture, path, part, contentFile});
        return path;
    }
};

TEST_F(WorkbookTest, ReadsCellsInTheFieldTextForms)
{
    TExcelApp app = excel.GetExcel();
    const TExcelSheet sheet = excel.OpenBook(fixture, app);
    EXPECT_EQ(excel.SheetCount(app), 2);
    EXPECT_EQ(excel.SheetName(sheet), QStringLiteral("Данные"));
    // Rows and columns count from 1, which is why row 0 lies outside the sheet. An unreadable
    // position and a formula without a value both read as an empty text, not as an error.
    const struct {
        int row, column;
        QString text;
    } cases[] = {
        {1, 1, QStringLiteral("Название")},   // shared string
        {3, 1, QStringLiteral("Учебник")},    // the same shared string again
        {2, 2, QStringLiteral("1,5")},        // decimal comma
        {3, 2, QStringLiteral("2")},
        {2, 3, QStringLiteral("01.02.2020")}, // a date cell
        {7, 1, QStringLiteral("True")},
        {4, 2, QString()},                    // a formula never computed has no value yet
        {5, 5, QString()},                    // blank
        {0, 1, QString()},                    // outside the sheet
    };
    for (const auto &c : cases)
        EXPECT_EQ(excel.GetCell(c.row, c.column, sheet), c.text) << c.row << "," << c.column;

    const TExcelSheet second = excel.SheetByName(QStringLiteral("Второй"), app);
    ASSERT_FALSE(second.IsEmpty());
    EXPECT_EQ(excel.GetCell(2, 2, second), QStringLiteral("42"));
    EXPECT_EQ(excel.SheetName(excel.SheetByIndex(2, app)), QStringLiteral("Второй"));
    EXPECT_TRUE(excel.SheetByName(QStringLiteral("второй"), app).IsEmpty()); // letter case counts
    // Sheets are numbered from 1, so 2 is the last of this book. An index past the end throws,
    // whereas an unknown name gives an empty sheet that the caller has to test with IsEmpty().
    EXPECT_THROW(excel.SheetByIndex(3, app), TExcelError);
    // An empty sheet reads empty and takes no writes.
    excel.SetCell(1, 1, QStringLiteral("x"), TExcelSheet{});
    EXPECT_EQ(excel.GetCell(1, 1, TExcelSheet{}), QString());
}

TEST_F(WorkbookTest, ChangedCellsKeepEverythingElseOfThePackage)
{
    const QByteArray original = bytes(fixture);
    const QString changed = dir.filePath(QStringLiteral("changed.xlsx"));
    // The changes go to a copy; the fixture stays as the reference for the comparison part by part
    // below.
    ASSERT_TRUE(QFile::copy(fixture, changed));
    {
        TExcelApp app = excel.GetExcel();
        const TExcelSheet sheet = excel.OpenBook(changed, app);
        excel.SetCell(1, 1, QStringLiteral("Заголовок"), sheet);     // styled cell
        // Both separators make a number: "2,5" is stored as 2.5 and "7.25" as 7.25. "007" below
        // does not, since its zeros would be lost.
        excel.SetCell(2, 2, QStringLiteral("2,5"), sheet);           // number, decimal comma
        excel.SetCell(3, 2, QStringLiteral("7.25"), sheet);          // number, decimal point
        excel.SetCell(3, 1, QStringLiteral("новый <&> текст"), sheet); // over a shared string
        excel.SetCell(5, 3, QStringLiteral("007"), sheet);           // stays a text
        excel.SetCell(6, 1, QString(), sheet);                       // cleared
        excel.SetCell(2, 6, QStringLiteral("справа"), sheet);        // new cell in a row
        excel.SetCell(10, 1, QStringLiteral("  с пробелами "), sheet); // new row, outer blanks
        // Two dangers in one text. The control character may not stand in XML 1.0, and "_x0041_"
        // is the spreadsheet format's own escape for "A", so it has to be escaped itself or it
        // would be read back as that letter.
        excel.SetCell(9, 2, QStringLiteral("ctl\x01_x0041_"), sheet);  // not XML-safe as is
        excel.CloseBook(true, app);
    }

    // An independent reader looks at the result. Each cell comes back as its type name and value,
    // dates as ISO text because JSON has no dates. "differ" lists the parts whose bytes changed;
    // "missing" is a symmetric difference, so it would also show a part that was added.
    const QVariantMap seen = wbtest::runPythonJson(R"PY(
import sys, json, zipfile, openpyxl
a, b = sys.argv[1:3]
wb = openpyxl.load_workbook(b)
ws = wb["Данные"]
def cell(ref):
    v = ws[ref].value
    return [type(v).__name__, v if not hasattr(v, "isoformat") else v.isoformat()]
out = {r: cell(r) for r in ["A1", "B2", "B3", "A3", "C5", "A6", "F2", "A10", "A2", "C2", "B4", "D1"]}
out["bold"] = ws["A1"].font.b
out["fill"] = ws["A1"].fill.fgColor.rgb
out["merged"] = [str(r) for r in ws.merged_cells.ranges]
out["second"] = [wb["Второй"]["A1"].value, wb["Второй"]["B2"].value]
out["names"] = [n.name for n in wb.defined_names.definedName]
za, zb = zipfile.ZipFile(a), zipfile.ZipFile(b)
out["differ"] = sorted(n for n in za.namelist() if za.read(n) != zb.read(n))
out["missing"] = sorted(set(za.namelist()) ^ set(zb.namelist()))
out["recalc"] = b'fullCalcOnLoad="1"' in zb.read("xl/workbook.xml")
print(json.dumps(out))
)PY",
                                                   {fixture, changed})
                               .toMap();
    auto cell = [&](const char *ref) { return seen.value(QString::fromLatin1(ref)).toList(); };
    EXPECT_EQ(cell("A1"), (QVariantList{"str", "Заголовок"}));
    EXPECT_EQ(cell("B2"), (QVariantList{"float", 2.5}));
    EXPECT_EQ(cell("B3"), (QVariantList{"float", 7.25}));
    EXPECT_EQ(cell("A3"), (QVariantList{"str", "новый <&> текст"}));
    EXPECT_EQ(cell("C5"), (QVariantList{"str", "007"}));
    // Only the type is compared: a cleared cell has no value.
    EXPECT_EQ(cell("A6").value(0), QStringLiteral("NoneType"));
    EXPECT_EQ(cell("F2"), (QVariantList{"str", "справа"}));
    EXPECT_EQ(cell("A10"), (QVariantList{"str", "  с пробелами "}));
    // Untouched cells, the formula, style, merged range, other sheet and names survive.
    EXPECT_EQ(cell("A2"), (QVariantList{"str", "Учебник"}));
    EXPECT_EQ(cell("C2"), (QVariantList{"datetime", "2020-02-01T00:00:00"}));
    EXPECT_EQ(cell("B4"), (QVariantList{"str", "=SUM(B2:B3)"}));
    EXPECT_EQ(cell("D1"), (QVariantList{"str", "Объединено"}));
    EXPECT_TRUE(seen.value("bold").toBool());
    EXPECT_EQ(seen.value("fill").toString(), QStringLiteral("00FFFF00"));
    EXPECT_EQ(seen.value("merged").toStringList(), QStringList{"D1:E2"});
    EXPECT_EQ(seen.value("second").toList(), (QVariantList{"не трогать", 42}));
    EXPECT_EQ(seen.value("names").toStringList(), QStringList{"Total"});
    // Only the written sheet and the recalculation flag differ; every other part is as it was.
    EXPECT_EQ(seen.value("differ").toStringList(), (QStringList{"xl/workbook.xml", "xl/worksheets/sheet1.xml"}));
    EXPECT_TRUE(seen.value("missing").toList().isEmpty());
    // B4 sums B2 and B3, which were both changed. The flag tells the spreadsheet program to
    // calculate the formulas again when it opens the book.
    EXPECT_TRUE(seen.value("recalc").toBool());
    EXPECT_EQ(bytes(fixture), original);

    // Inline strings written here read back as they were written.
    TExcelApp again = excel.GetExcel();
    const TExcelSheet sheet = excel.OpenBook(changed, again);
    EXPECT_EQ(excel.GetCell(3, 1, sheet), QStringLiteral("новый <&> текст"));
    EXPECT_EQ(excel.GetCell(10, 1, sheet), QStringLiteral("  с пробелами "));
    EXPECT_EQ(excel.GetCell(9, 2, sheet), QStringLiteral("ctl\x01_x0041_"));
    EXPECT_EQ(excel.GetCell(2, 2, sheet), QStringLiteral("2,5"));
    EXPECT_EQ(excel.GetCell(2, 3, sheet), QStringLiteral("01.02.2020"));
}

TEST_F(WorkbookTest, OverwrittenFormulaDropsTheCalculationChain)
{
    // The calculation chain lists the cells that hold formulas, here B4 alone.
    const QString path = withPart(QStringLiteral("chain.xlsx"), QStringLiteral("xl/calcChain.xml"),
                                  R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                                  R"(<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="B4" i="1"/></calcChain>)");
    // A part belongs to the package only when the content types and the workbook's relationships
    // name it, so both are extended here. All parts are read into memory first, because the script
    // then rewrites the same file.
    wbtest::runPython(R"PY(
import sys, zipfile, shutil
p = sys.argv[1]
with zipfile.ZipFile(p) as z:
    parts = {i.filename: z.read(i.filename) for i in z.infolist()}
parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(b"</Types>",
    b'<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>')
parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(b"</Relationships>",
    b'<Relationship Id="rIdChain" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/></Relationships>')
with zipfile.ZipFile(p, "w", zipfile.ZIP_DEFLATED) as z:
    for n, d in parts.items():
        z.writestr(n, d)
)PY",
                      {path});
    TExcelApp app = excel.GetExcel();
    // B4 was the formula. With a number in its place the chain would point to a cell without a
    // formula, so the chain has to go, and with it the two entries that name it; an entry left
    // behind would refer to a part that does not exist.
    excel.SetCell(4, 2, QStringLiteral("3"), excel.OpenBook(path, app));
    excel.CloseBook(true, app);
    const QVariantMap seen = wbtest::runPythonJson(R"PY(
import sys, json, zipfile, openpyxl
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps({"parts": "xl/calcChain.xml" in z.namelist(),
                  "types": b"calcChain" in z.read("[Content_Types].xml"),
                  "rels": b"calcChain" in z.read("xl/_rels/workbook.xml.rels"),
                  "b4": openpyxl.load_workbook(sys.argv[1])["Данные"]["B4"].value}))
)PY",
                                                   {path})
                               .toMap();
    EXPECT_FALSE(seen.value("parts").toBool());
    EXPECT_FALSE(seen.value("types").toBool());
    EXPECT_FALSE(seen.value("rels").toBool());
    EXPECT_EQ(seen.value("b4").toInt(), 3);
}

TEST_F(WorkbookTest, BadPackagesAreRefusedWithAMessage)
{
    const QString garbage = dir.filePath(QStringLiteral("garbage.xlsx"));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Bytes that are no zip archive at all.
        f.write(QByteArray(4096, 'x'));
    }
    const QString truncated = dir.filePath(QStringLiteral("truncated.xlsx"));
    {
        QFile f(truncated);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A zip archive keeps its directory at the end, so the first half of the file has lost it.
        f.write(bytes(fixture).left(bytes(fixture).size() / 2));
    }
    const QString notWorkbook = dir.filePath(QStringLiteral("plain.zip"));
    wbtest::runPython("import sys, zipfile\nzipfile.ZipFile(sys.argv[1], 'w').writestr('a.txt', 'hello')\n",
                      {notWorkbook});
    // The entity refers to a local file. The document type declaration itself is refused, so the
    // entity is not expanded.
    const QString dtd = withPart(QStringLiteral("dtd.xlsx"), QStringLiteral("xl/workbook.xml"),
                                 "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                                 "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">&e;</workbook>");
    // The row is never closed, so the sheet is not well-formed although the package around it is.
    const QString brokenSheet = withPart(QStringLiteral("broken.xlsx"), QStringLiteral("xl/worksheets/sheet1.xml"),
                                         "<worksheet><sheetData><row r=\"1\">");

    const struct {
        const char *name;
        QString path;
        // In the order the rows below use them: bytes of the file, bytes unpacked and number of
        // parts. The last three cases each lower one bound, to 3 parts, 4000 unpacked bytes and
        // 1000 file bytes, and leave the other two wide, so that each message can be tied to its
        // bound. Empty braces keep the defaults.
        xlsx::Limits limits;
        const char *message;
    } cases[] = {
        {"garbage", garbage, {}, "не является книгой"},
        {"truncated", truncated, {}, "не является книгой"},
        {"zip without a workbook", notWorkbook, {}, "не является книгой"},
        {"DTD", dtd, {}, "DTD"},
        {"broken sheet XML", brokenSheet, {}, "повреждена"},
        {"missing file", dir.filePath(QStringLiteral("нет.xlsx")), {}, "Не удалось открыть файл"},
        {"too many parts", fixture, {200LL << 20, 1LL << 30, 3}, "слишком много частей"},
        {"unpacked too large", fixture, {200LL << 20, 4000, 10000}, "слишком велика"},
        {"file too large", fixture, {1000, 1LL << 30, 10000}, "слишком велика"},
    };
    for (const auto &c : cases) {
        const QByteArray before = bytes(c.path);
        TExcelApp app = excel.GetExcel();
        // Has to be set before OpenBook(), which applies the limits while it reads.
        app->limits = c.limits;
        try {
            excel.OpenBook(c.path, app);
            // Reached only when OpenBook() did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << c.name << ": opened";
        } catch (const TExcelError &e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.message))) << c.name << ": " << e.Message().toStdString();
        }
        // A refused book must be left byte for byte as it was.
        EXPECT_EQ(bytes(c.path), before) << c.name;
        EXPECT_THROW(excel.SaveBook(app), TExcelError) << c.name; // nothing open to save
    }
}

TEST_F(WorkbookTest, OtherFormatsGoThroughLibreOfficeOrAreRefused)
{
    const QString xls = dir.filePath(QStringLiteral("старая книга.xls"));
    ASSERT_TRUE(QFile::copy(fixture, xls)); // content does not matter: it is converted
    {
        // Nothing is listed as installed, so no converter is found. The launcher lives only in
        // this block; the next one takes its place.
        RecordingLauncher launcher;
        TExcelApp app = excel.GetExcel();
        try {
            excel.OpenBook(xls, app);
            ADD_FAILURE() << "opened without LibreOffice";
        } catch (const TExcelError &e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("LibreOffice"))) << e.Message().toStdString();
        }
        // The search for a program may be recorded, but nothing may have been run.
        EXPECT_FALSE(launcher.calls.join(u'\n').contains(QStringLiteral("run ")));
    }
    RecordingLauncher launcher;
    launcher.installed = {QStringLiteral("soffice")};
    // What the pretended conversion delivers, so the cell read below is the fixture's own.
    launcher.convertedSource = fixture;
    TExcelApp app = excel.GetExcel();
    const TExcelSheet sheet = excel.OpenBook(xls, app);
    EXPECT_EQ(excel.GetCell(1, 1, sheet), QStringLiteral("Название"));
    // Opening converts exactly once. Fatal, because first() below needs an entry.
    ASSERT_EQ(launcher.calls.filter(QStringLiteral("run ")).size(), 1);
    EXPECT_TRUE(launcher.calls.filter(QStringLiteral("run ")).first().contains(
        QStringLiteral("--headless --convert-to xlsx --outdir")));
    excel.SetCell(20, 1, QStringLiteral("Загружен"), sheet);
    excel.CloseBook(true, app);
    // Saved beside the original as .xlsx; the original is left alone.
    const QString saved = dir.filePath(QStringLiteral("старая книга.xlsx"));
    ASSERT_TRUE(QFileInfo::exists(saved));
    // The copy made above had the fixture's bytes, so the .xls must still equal them after the
    // save.
    EXPECT_EQ(bytes(xls), bytes(fixture));
    TExcelApp reread = excel.GetExcel();
    EXPECT_EQ(excel.GetCell(20, 1, excel.OpenBook(saved, reread)), QStringLiteral("Загружен"));
}

TEST_F(WorkbookTest, NewWorkbookIsSavedInItsFolderAndShown)
{
    // The Calc export has its own sheet name, as it has always had.
    const struct {
        // Excel opens the saved file through its URL even with soffice installed. Calc starts
        // soffice when it is found and otherwise falls back to the URL as well, as the last row
        // shows.
        TSpreadsheetTarget target;
        QStringList installed;
        const char *shownBy;
        const char *sheet;
    } cases[] = {
        {TSpreadsheetTarget::Excel, {QStringLiteral("soffice")}, "open ", "Лист1"},
        {TSpreadsheetTarget::Calc, {QStringLiteral("soffice")}, "start /opt/office/soffice --calc ", "Лист0"},
        {TSpreadsheetTarget::Calc, {}, "open ", "Лист0"},
    };
    for (const auto &c : cases) {
        RecordingLauncher launcher;
        launcher.installed = c.installed;
        TExcelApp app = excel.GetExcel(c.target);
        // The test does not create this folder, so the first save has to.
        app->saveFolder = dir.filePath(QStringLiteral("документы"));
        // An empty path asks for a new book instead of opening one.
        const TExcelSheet sheet = excel.OpenBook(QString(), app);
        EXPECT_EQ(excel.SheetName(sheet), QString::fromUtf8(c.sheet));
        excel.SetCell(1, 1, QStringLiteral("12"), sheet);
        // The same "12" twice: SetCell() turns it into a number, while the Text kind keeps it a
        // text. The types read back below, int and str, show the difference.
        excel.SetCellAs(2, 1, QStringLiteral("12"), sheet, xlsx::CellKind::Text);
        // Nothing is saved explicitly here: making the book visible saves it first, which is how
        // app->path gets its value, and then shows the saved file.
        excel.SetVisible(true, app);
        ASSERT_FALSE(app->path.isEmpty());
        EXPECT_TRUE(app->path.startsWith(app->saveFolder + u'/'));
        // The path is part of the text looked for, so the file shown has to be the one just saved,
        // and shown once only.
        EXPECT_EQ(launcher.calls.filter(QString::fromUtf8(c.shownBy) + app->path).size(), 1)
            << launcher.calls.join(u'\n').toStdString();
        const QVariantList types = wbtest::runPythonJson(R"PY(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(json.dumps([type(ws["A1"].value).__name__, type(ws["A2"].value).__name__]))
)PY",
                                                         {app->path})
                                       .toList();
        EXPECT_EQ(types, (QVariantList{"int", "str"}));
    }
}

TEST_F(WorkbookTest, ALongNewSheetComesWholeAtEveryDeflateLevel)
{
    // More rows than one part of the sheet as it is deflated; texts, numbers and gaps. Without a
    // level set, zlib's default.
    const int rows = 50000;
    // Each fifth row has no text; row 7 gives "Строка 7 & <0>". The Python check builds the same
    // texts from the row number, so the two have to be changed together. The & and < make sure
    // that escaping holds across the borders between deflated parts.
    const auto text = [](int r) { return r % 5 == 0 ? QString() : QStringLiteral("Строка %1 & <%2>").arg(r).arg(r % 7); };
    // The level is set by a free function and not on one book, so it also applies to books made
    // later; it is put back at the end.
    const int initial = xlsx::NewSheetDeflateLevel();
    qint64 sizes[3] = {};
    // The initial level comes first, while nothing has changed it yet, and its size is compared
    // with that of level 6 at the end.
    const int levels[3] = {initial, 1, 6};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(levels[i]);
        xlsx::SetNewSheetDeflateLevel(levels[i]);
        std::unique_ptr<xlsx::Workbook> book = xlsx::Workbook::create(QStringLiteral("Лист1"));
        for (int r = 1; r <= rows; ++r) {
            // Sheets count from 0 here, rows and columns from 1.
            book->setCellText(0, r, 1, QString::number(r));
            book->setCellText(0, r, 2, text(r));
        }
        // The index in the name keeps the three files apart even if the initial level should equal
        // one of the others.
        const QString path = dir.filePath(QStringLiteral("level%1-%2.xlsx").arg(i).arg(levels[i]));
        QString error;
        ASSERT_TRUE(book->save(path, &error)) << error.toStdString();
        sizes[i] = QFileInfo(path).size();
        // testzip() reads each part against its checksum. Then each row is compared, with "wrong"
        // counting the mismatches. The last row number is returned as well, since a sheet cut
        // short could otherwise show no mismatch.
        const QVariantList checked = wbtest::runPythonJson(R"PY(
import sys, json, zipfile, openpyxl
rows = int(sys.argv[2])
ok = zipfile.ZipFile(sys.argv[1]).testzip() is None
ws = openpyxl.load_workbook(sys.argv[1], read_only=True).active
wrong = 0
for r, (a, b) in enumerate(ws.iter_rows(max_col=2, values_only=True), 1):
    want = None if r % 5 == 0 else "Строка %d & <%d>" % (r, r % 7)
    wrong += a != r or b != want
print(json.dumps([ok, wrong, r]))
)PY",
                                                          {path, QString::number(rows)})
                                       .toList();
        EXPECT_EQ(checked, (QVariantList{true, 0, rows}));
    }
    xlsx::SetNewSheetDeflateLevel(initial);
    EXPECT_LT(sizes[2], sizes[1]); // level 6 packs tighter than level 1
    // zlib's default is equivalent to level 6, so the same content has to come out at the same
    // size.
    EXPECT_EQ(sizes[0], sizes[2]); // by default as tight as level 6
}

TEST_F(WorkbookTest, RowsFinishedWhileWritingAreSavedAsTheyWouldHaveBeenAndAreClosed)
{
    // Enough finished rows for several parts deflated while writing, more than are let in flight.
    const int rows = 90000;
    // Writes the same cells to either book; only the finishRows() calls differ. The saved sheets
    // can therefore be compared byte for byte. Column 3 is set before column 2, so the cells of a
    // row have to be put in order before they are written.
    const auto write = [&](xlsx::Workbook &book, bool finishing) {
        for (int r = 1; r <= rows; ++r) {
            book.setCellText(0, r, 1, QString::number(r));
            book.setCellText(0, r, 3, r % 3 ? QStringLiteral(" Строка %1 & <x>").arg(r) : QString(),
                             xlsx::CellKind::Text);
            book.setCellText(0, r, 2, QStringLiteral("0%1").arg(r % 10), xlsx::CellKind::CentredText);
            // Only after the last cell of the row, since a finished row takes no more.
            if (finishing)
                book.finishRows(0, r);
        }
        // A row still open gets its cells in any order; one far below leaves a gap.
        book.setCellText(0, rows + 1, 4, QStringLiteral("последняя"));
        book.setCellText(0, rows + 1, 1, QStringLiteral("-3,5"));
        // Rows 90002 to 90006 stay empty, so the sheet ends at row 90007.
        book.setCellText(0, rows + 7, 2, QStringLiteral("x"));
    };
    std::unique_ptr<xlsx::Workbook> whole = xlsx::Workbook::create(QStringLiteral("Лист1"));
    std::unique_ptr<xlsx::Workbook> streamed = xlsx::Workbook::create(QStringLiteral("Лист1"));
    write(*whole, false);
    write(*streamed, true);

    // A finished row refuses a changed cell as well as a new one, and says so by returning false
    // instead of dropping the text silently.
    EXPECT_FALSE(streamed->setCellText(0, rows, 1, QStringLiteral("поздно")));
    EXPECT_FALSE(streamed->setCellText(0, 1, 5, QStringLiteral("поздно")));
    // Cells of finished rows can no longer be read either; rows still open can.
    EXPECT_EQ(streamed->cellText(0, 2, 1), QString());
    EXPECT_EQ(streamed->cellText(0, rows + 1, 1), QStringLiteral("-3,5"));
    EXPECT_EQ(streamed->cellText(0, rows + 1, 4), QStringLiteral("последняя"));
    EXPECT_TRUE(streamed->setCellText(0, rows + 1, 2, QStringLiteral("5")));
    // Also put into the other book, or the two sheets would differ in this cell.
    EXPECT_TRUE(whole->setCellText(0, rows + 1, 2, QStringLiteral("5")));

    const QString wholePath = dir.filePath(QStringLiteral("whole.xlsx"));
    const QString streamedPath = dir.filePath(QStringLiteral("streamed.xlsx"));
    QString error;
    ASSERT_TRUE(whole->save(wholePath, &error)) << error.toStdString();
    ASSERT_TRUE(streamed->save(streamedPath, &error)) << error.toStdString();
    // Saved twice, the rows written out already are in the file again.
    const QString againPath = dir.filePath(QStringLiteral("again.xlsx"));
    ASSERT_TRUE(streamed->save(againPath, &error)) << error.toStdString();

    // The sheet parts are compared as raw bytes: whole against streamed, and the first save
    // against the second. Python counts from 0, so values[99] is row 100, and values[-7] of 90007
    // rows is row 90001, the one that was left open.
    const QVariantList checked = wbtest::runPythonJson(R"PY(
import sys, json, zipfile, openpyxl
whole, streamed, again = sys.argv[1:4]
sheet = lambda path: zipfile.ZipFile(path).read("xl/worksheets/sheet1.xml")
ok = all(zipfile.ZipFile(p).testzip() is None for p in (streamed, again))
ws = openpyxl.load_workbook(streamed, read_only=True).active
values = list(ws.iter_rows(values_only=True))
print(json.dumps([ok, sheet(whole) == sheet(streamed), sheet(streamed) == sheet(again),
                  ws.calculate_dimension(), len(values), values[99], values[-7]]))
)PY",
                                                      {wholePath, streamedPath, againPath})
                                   .toList();
    // Both sides become JSON text, so nested lists, nulls and numbers compare in one step and a
    // failure prints them readably.
    const auto json = [](const QVariantList &list) { return QJsonDocument(QJsonArray::fromVariantList(list)).toJson(); };
    EXPECT_EQ(json(checked).toStdString(),
              json({true, true, true, QStringLiteral("A1:D%1").arg(rows + 7), rows + 7,
                    QVariantList{100, "00", " Строка 100 & <x>", QVariant()},
                    QVariantList{-3.5, 5, QVariant(), "последняя"}})
                  .toStdString());
}

// A sheet of the fixture's first sheet's place made of `rows` (the XML inside sheetData).
QByteArray sheetXml(const QByteArray &rows)
{
    // Gives only the rows; there are no styles, merged ranges or dimension. The rest of the
    // package stays the fixture's, including its second sheet.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        + rows + "</sheetData></worksheet>";
}

const QString kSheetPart = QStringLiteral("xl/worksheets/sheet1.xml");

TEST_F(WorkbookTest, CellsAndRowsPastTheSheetsEdgeAreRefused)
{
    QByteArray cellsPastXfd = "<row r=\"1\">";
    // Note the <=: one cell more than a row may have. The cells carry no references, so their
    // columns have to be counted by the reader.
    for (int i = 0; i <= xlsx::Workbook::kMaxColumns; ++i)
        cellsPastXfd += "<c><v>1</v></c>";
    cellsPastXfd += "</row>";
    // The bounds are column XFD (16384) and row 1048576, and most cases lie just beyond them. A
    // row without a number follows the one before, so the row after 1048576 is too far, and the
    // one after 2147483647 would overflow an int if it were simply counted on.
    const struct {
        const char *name;
        QByteArray rows;
    } cases[] = {
        {"cells without references past XFD", cellsPastXfd},
        {"a reference past XFD", "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"},
        {"a reference that is no reference", "<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>"},
        {"a row past the last", "<row r=\"1048577\"><c><v>1</v></c></row>"},
        {"a row past int", "<row r=\"99999999999\"/>"},
        {"an implied row after the last", "<row r=\"1048576\"/><row/>"},
        {"an implied row after the largest int", "<row r=\"2147483647\"/><row/>"},
    };
    for (const auto &c : cases) {
        const QString path = withPart(QStringLiteral("edge.xlsx"), kSheetPart, sheetXml(c.rows));
        const QByteArray before = bytes(path);
        TExcelApp app = excel.GetExcel();
        try {
            excel.OpenBook(path, app);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const TExcelError &e) {
            // The whole message is compared, path included, so the refusal has to be for damage
            // and not for size.
            EXPECT_EQ(e.Message(), QStringLiteral("Книга повреждена: ") + path) << c.name;
        }
        EXPECT_EQ(bytes(path), before) << c.name;
    }

    // At the edge itself all is well.
    QByteArray lastColumn = "<row r=\"1048576\">";
    // Exactly as many cells as a row may have, each holding its own column number, so the last one
    // reads 16384.
    for (int i = 0; i < xlsx::Workbook::kMaxColumns; ++i)
        lastColumn += "<c><v>" + QByteArray::number(i + 1) + "</v></c>";
    lastColumn += "</row>";
    TExcelApp app = excel.GetExcel();
    const TExcelSheet sheet =
        excel.OpenBook(withPart(QStringLiteral("last.xlsx"), kSheetPart, sheetXml(lastColumn)), app);
    EXPECT_EQ(excel.GetCell(1048576, 16384, sheet), QStringLiteral("16384"));
}

TEST_F(WorkbookTest, RowsWithoutAPositionGetOneOnSaving)
{
    // Rows whose position is missing, zero or not a number follow the row before them.
    const QString path = withPart(QStringLiteral("rows.xlsx"), kSheetPart,
                                  sheetXml("<row><c><v>1</v></c></row>"
                                           "<row r=\"0\"><c><v>2</v></c></row>"
                                           "<row r=\"x\"><c><v>3</v></c></row>"
                                           "<row r=\"7\"><c><v>7</v></c></row>"
                                           "<row r=\"\"><c><v>8</v></c></row>"));
    TExcelApp app = excel.GetExcel();
    TExcelSheet sheet = excel.OpenBook(path, app);
    // The sheet's rows are marked: none, "0", "x", "7" and empty. Counting on from the row before
    // gives 1, 2 and 3, then 7 as written, then 8. Each cell holds the number expected for its
    // row, and being without a reference it falls into column 1.
    for (int r : {1, 2, 3, 7, 8})
        EXPECT_EQ(excel.GetCell(r, 1, sheet), QString::number(r)) << r;
    // Row 5 does not exist yet and has to be inserted between 3 and 7, not added at the end.
    excel.SetCell(5, 2, QStringLiteral("новая"), sheet);
    excel.CloseBook(true, app);

    // A strict reader (one attribute of a name per element) sees the rows where they were.
    const QVariantList rows = wbtest::runPythonJson(R"PY(
import sys, json, zipfile, xml.etree.ElementTree as ET
ns = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
root = ET.fromstring(zipfile.ZipFile(sys.argv[1]).read("xl/worksheets/sheet1.xml"))
print(json.dumps([[row.get("r")] + [c.get("r") for c in row] for row in root.iter(ns + "row")]))
)PY",
                                                    {path})
                                  .toList();
    // Each row now carries its number and each cell its reference. The "0", "x" and empty marks
    // must have been replaced: a second r attribute beside them would have stopped the parser.
    const QVariantList expected = {QVariantList{"1", "A1"}, QVariantList{"2", "A2"}, QVariantList{"3", "A3"},
                                   QVariantList{"5", "B5"}, QVariantList{"7", "A7"}, QVariantList{"8", "A8"}};
    EXPECT_EQ(rows, expected);
    app = excel.GetExcel();
    sheet = excel.OpenBook(path, app);
    EXPECT_EQ(excel.GetCell(8, 1, sheet), QStringLiteral("8"));
    EXPECT_EQ(excel.GetCell(5, 2, sheet), QStringLiteral("новая"));
}

TEST_F(WorkbookTest, PatchedSheetsLoseTheCachedValuesOfTheirFormulas)
{
    // A formula with the value a spreadsheet program cached; the second sheet is not touched.
    const QString path = withPart(QStringLiteral("formulas.xlsx"), kSheetPart,
                                  sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c>"
                                           "<c r=\"C1\"><f>A1+B1</f><v>3</v></c>"
                                           "<c r=\"D1\" t=\"str\"><f>\"x\"&amp;A1</f><v>x1</v></c></row>"));
    TExcelApp app = excel.GetExcel();
    const TExcelSheet sheet = excel.OpenBook(path, app);
    // C1 holds A1+B1 with 3 cached from 1 and 2. With 10 in A1 the sum would be 12, so the cached
    // 3 may not be saved.
    excel.SetCell(1, 1, QStringLiteral("10"), sheet);
    excel.SaveBook(app);
    // Saving drops the cached value from the file only; the open book goes on giving it.
    EXPECT_EQ(excel.GetCell(1, 3, sheet), QStringLiteral("3")); // still read as it was cached
    // Closed without saving, as SaveBook() has already written the file.
    excel.CloseBook(false, app);

    // Plain XML parsing shows the formula and the cached value of a cell side by side, and tells a
    // missing element from one with contents.
    const QVariantMap seen = wbtest::runPythonJson(R"PY(
import sys, json, zipfile, xml.etree.ElementTree as ET
ns = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
z = zipfile.ZipFile(sys.argv[1])
def cells(part):
    root = ET.fromstring(z.read(part))
    return {c.get("r"): {"f": (c.find(ns + "f").text if c.find(ns + "f") is not None else None),
                         "v": (c.find(ns + "v").text if c.find(ns + "v") is not None else None)}
            for c in root.iter(ns + "c")}
print(json.dumps({"first": cells("xl/worksheets/sheet1.xml"), "second": cells("xl/worksheets/sheet2.xml")}))
)PY",
                                                   {path})
                               .toMap();
    const QVariantMap first = seen.value("first").toMap();
    EXPECT_EQ(first.value("A1").toMap().value("v").toString(), QStringLiteral("10"));
    EXPECT_EQ(first.value("C1").toMap().value("f").toString(), QStringLiteral("A1+B1"));
    EXPECT_TRUE(first.value("C1").toMap().value("v").isNull()) << "the old sum would still show";
    EXPECT_EQ(first.value("D1").toMap().value("f").toString(), QStringLiteral("\"x\"&A1"));
    EXPECT_TRUE(first.value("D1").toMap().value("v").isNull());
    // The untouched sheet goes as it came.
    EXPECT_EQ(seen.value("second").toMap().value("B2").toMap().value("v").toString(), QStringLiteral("42"));
}

// A plain sum over cells that hold their values is saved with its value, so that a reader that
// does not calculate (openpyxl with data_only, as mail and file previews) shows it; every other
// formula of the patched sheet goes without a value, as above.
TEST_F(WorkbookTest, SumsOverCellsThatHoldTheirValuesAreSavedWithTheirValue)
{
    // Column B holds the numbers to add, C1 a formula, D1 a boolean and E1 an error; column H
    // holds the sums, one kind in each row. The cached values fit the old numbers or are plainly
    // wrong, so a value that was merely kept would be noticed.
    const QByteArray rows =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>текст</t></is></c><c r=\"B1\"><v>1</v></c>"
        "<c r=\"C1\"><f>B1*2</f><v>2</v></c><c r=\"D1\" t=\"b\"><v>1</v></c>"
        "<c r=\"E1\" t=\"e\"><v>#DIV/0!</v></c><c r=\"H1\"><f>SUM(B1:B3)</f><v>6</v></c></row>"
        "<row r=\"2\"><c r=\"B2\"><v>2</v></c><c r=\"H2\"><f>sum($B$1:$b$3, B1)</f><v>7</v></c></row>"
        "<row r=\"3\"><c r=\"B3\"><v>3</v></c><c r=\"H3\"><f>SUM(B3:B1)</f></c></row>"
        "<row r=\"4\"><c r=\"H4\"><f>SUM(A1:B3)</f><v>6</v></c></row>"
        "<row r=\"5\"><c r=\"H5\"><f>SUM(B1:C1)</f><v>3</v></c></row>"
        "<row r=\"6\"><c r=\"H6\"><f>SUM('Второй'!B2)</f><v>42</v></c></row>"
        "<row r=\"7\"><c r=\"H7\"><f>B1+B2</f><v>3</v></c></row>"
        "<row r=\"8\"><c r=\"H8\"><f>SUM(B1:B3)*2</f><v>12</v></c></row>"
        "<row r=\"9\"><c r=\"H9\"><f>SUM(K1:K5)</f><v>1</v></c></row>"
        "<row r=\"10\"><c r=\"H10\"><f>SUM(B1,D1)</f><v>2</v></c></row>"
        "<row r=\"11\"><c r=\"H11\"><f>SUM(D1:E1)</f><v>1</v></c></row>"
        "<row r=\"12\"><c r=\"H12\" t=\"str\"><f>SUM(B2)</f><v>x</v></c></row>"
        "<row r=\"13\"><c r=\"H13\"><f t=\"shared\" ref=\"H13:I13\" si=\"0\">SUM(B1:B2)</f><v>3</v></c>"
        "<c r=\"I13\"><f t=\"shared\" si=\"0\"/><v>5</v></c></row>"
        "<row r=\"14\"><c r=\"H14\"><f t=\"array\" ref=\"H14\">SUM(B1:B3)</f><v>6</v></c></row>";
    const QString path = withPart(QStringLiteral("sums.xlsx"), kSheetPart, sheetXml(rows));
    {
        TExcelApp app = excel.GetExcel();
        const TExcelSheet sheet = excel.OpenBook(path, app);
        // With the next line B1 to B3 become 1, 20 and 3.5. So SUM(B1:B3) is 24.5, H2 adds B1 once
        // more for 25.5, and SUM(B1:B2) is 21.
        excel.SetCell(2, 2, QStringLiteral("20"), sheet);
        excel.SetCell(3, 2, QStringLiteral("3,5"), sheet);
        excel.CloseBook(true, app);
    }
    const struct {
        const char *ref;
        QVariant value; // null: no value for a reader that does not calculate
    } cases[] = {
        {"H1", 24.5},      // the form's cells
        {"H2", 25.5},      // letter case, dollars, blanks, a cell twice
        {"H3", 24.5},      // a range written backwards
        {"H4", 24.5},      // a text and blanks count nothing
        {"H5", QVariant()}, // a formula in the range
        {"H6", QVariant()}, // another sheet
        {"H7", QVariant()}, // not a sum
        {"H8", QVariant()}, // a sum inside a formula
        {"H9", 0},         // blanks only
        {"H10", 1},        // a boolean counts nothing
        {"H11", QVariant()}, // an error in the range
        {"H12", 20},       // a text result before
        {"H13", 21},       // a shared formula's own cell
        {"I13", QVariant()}, // its follower
        {"H14", QVariant()}, // an array formula
    };
    // The references go to the script as arguments, so the table above is the one place to add a
    // case.
    QStringList refs;
    for (const auto &c : cases)
        refs << QString::fromLatin1(c.ref);
    // The book is loaded twice, because openpyxl gives either cached values (data_only) or
    // formulas. An array formula comes as an object, whose text is taken instead.
    const QVariantMap seen = wbtest::runPythonJson(R"PY(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1], data_only=True).worksheets[0]
formulas = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
def formula(ref):
    v = formulas[ref].value
    return getattr(v, "text", v)
print(json.dumps({ref: [ws[ref].value, formula(ref)] for ref in sys.argv[2:]}))
)PY",
                                                   QStringList{path} + refs)
                               .toMap();
    for (const auto &c : cases) {
        const QVariantList cell = seen.value(QString::fromLatin1(c.ref)).toList();
        ASSERT_EQ(cell.size(), 2) << c.ref;
        // Checked apart from the number: a null converts to 0, so without this a missing value
        // would pass for the real 0 of H9.
        EXPECT_EQ(cell[0].isNull(), c.value.isNull()) << c.ref << ": " << cell[0].toString().toStdString();
        EXPECT_EQ(cell[0].toDouble(), c.value.toDouble()) << c.ref;
        EXPECT_TRUE(cell[1].toString().startsWith(u'=')) << c.ref << ": the formula stays";
    }
}

// The fixture with a shared-string table and a first sheet of its own, as spreadsheet
// programs write them.
QString withStrings(const QString &fixture, const QString &path, const QByteArray &strings, const QByteArray &sheet)
{
    // Needed only while the script runs; the folder goes away when the function returns, and the
    // finished package lies elsewhere.
    QTemporaryDir parts;
    writeBytes(parts.filePath(QStringLiteral("strings")), strings);
    writeBytes(parts.filePath(QStringLiteral("sheet")), sheet);
    // Swaps in the sheet and adds the string table. The table also needs a relationship from the
    // workbook and a content type, or a reader would have no way to find it.
    wbtest::runPython(R"PY(
import sys, zipfile
src, dst, strings, sheet = sys.argv[1:5]
with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
    for item in zin.infolist():
        data = zin.read(item.filename)
        if item.filename == "xl/worksheets/sheet1.xml":
            data = open(sheet, "rb").read()
        elif item.filename == "xl/_rels/workbook.xml.rels":
            data = data.replace(b"</Relationships>", b'<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/'
                                b'officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
        elif item.filename == "[Content_Types].xml":
            data = data.replace(b"</Types>", b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
                                b'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
        zout.writestr(item, data)
    zout.writestr("xl/sharedStrings.xml", open(strings, "rb").read())
)PY",
                      {fixture, path, parts.filePath(QStringLiteral("strings")), parts.filePath(QStringLiteral("sheet"))});
    return path;
}

TEST_F(WorkbookTest, BrokenStringTablesAndTwinPartsAreRefusedWhenOpened)
{
    // Two strings, with indexes 0 and 1. The second is split into two formatted runs, which have
    // to be joined when read: "б" and "в" give "бв".
    const QByteArray table = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                             "<si><t>а</t></si><si><r><t>б</t></r><r><t>в</t></r></si></sst>";
    const QByteArray sheet = sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>");
    {
        // First the same table and sheet unbroken, to show that the refusals below come from the
        // damage and not from the way these packages are put together.
        TExcelApp app = excel.GetExcel();
        const TExcelSheet good = excel.OpenBook(withStrings(fixture, dir.filePath(QStringLiteral("good.xlsx")), table, sheet), app);
        EXPECT_EQ(excel.GetCell(1, 1, good), QStringLiteral("а"));
        EXPECT_EQ(excel.GetCell(1, 2, good), QStringLiteral("бв"));
    }
    const auto strings = [&](const char *name, const QByteArray &strings, const QByteArray &cells) {
        return withStrings(fixture, dir.filePath(QString::fromLatin1(name)), strings, cells);
    };
    const QString twins = dir.filePath(QStringLiteral("twins.xlsx"));
    // A zip archive may hold two entries of one name, and readers may differ on which of them
    // counts. Python only warns about it, and the warning is silenced here.
    wbtest::runPython(R"PY(
import sys, zipfile, warnings
warnings.simplefilter("ignore")
src, dst = sys.argv[1:3]
with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
    for item in zin.infolist():
        zout.writestr(item, zin.read(item.filename))
    zout.writestr("xl/worksheets/sheet1.xml", b"<worksheet/>")
)PY",
                      {fixture, twins});
    // Each of these has to fail in OpenBook(), not later when a cell is read. "-0" is refused
    // though its value would be 0, because an index may have no sign. Index 2 is the first one
    // past a table of two strings.
    const struct {
        const char *name;
        QString path;
        const char *message;
    } cases[] = {
        {"broken strings", strings("s1.xlsx", "<sst><si><t>a</t>", sheet), "Книга повреждена"},
        {"strings with a DTD",
         strings("s2.xlsx", "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"b\">]><sst><si><t>&a;</t></si></sst>", sheet),
         "DTD"},
        {"strings that are no table", strings("s3.xlsx", "<html/>", sheet), "Книга повреждена"},
        {"an index that is no number",
         strings("s4.xlsx", table, sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>x</v></c></row>")), "Книга повреждена"},
        {"an index with a sign",
         strings("s5.xlsx", table, sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>-0</v></c></row>")), "Книга повреждена"},
        {"an index past the table",
         strings("s6.xlsx", table, sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>2</v></c></row>")), "Книга повреждена"},
        {"two parts of one name", twins, "Книга повреждена"},
    };
    for (const auto &c : cases) {
        const QByteArray before = bytes(c.path);
        TExcelApp app = excel.GetExcel();
        try {
            excel.OpenBook(c.path, app);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const TExcelError &e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.message))) << c.name << ": "
                                                                               << e.Message().toStdString();
        }
        EXPECT_EQ(bytes(c.path), before) << c.name;
    }
}

// Small files that unpack to huge sheets; the generator streams them, so nothing large is
// kept anywhere but in the package.
QString bombWorkbook(const QString &fixture, const QString &path, const char *unit, qint64 repeats)
{
    // Writes the unit in chunks of 100000, so repeats has to be a multiple of that; a remainder
    // would be dropped. force_zip64 is there because the size of a streamed entry is not known
    // when it is opened.
    wbtest::runPython(R"PY(
import sys, zipfile
src, dst, unit, repeats = sys.argv[1], sys.argv[2], sys.argv[3].encode(), int(sys.argv[4])
head = b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1">'
chunk = unit * 100000
with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
    for item in zin.infolist():
        if item.filename != "xl/worksheets/sheet1.xml":
            zout.writestr(item, zin.read(item.filename))
    with zout.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as f:
        f.write(head)
        for _ in range(repeats // 100000):
            f.write(chunk)
        f.write(b"</row></sheetData></worksheet>")
)PY",
                      {fixture, path, QString::fromLatin1(unit), QString::number(repeats)});
    return path;
}

TEST_F(WorkbookTest, SheetsThatUnpackBeyondTheMemoryBoundAreRefused)
{
    // The three cases reach the bound in different ways: raw length, number of elements and number
    // of attributes. Fifty million "<x/>" are only 200 MB of text, but as a tree each element
    // takes more memory than its four characters.
    const struct {
        const char *name;
        const char *unit;
        qint64 repeats;
    } cases[] = {
        {"10^9 blanks", " ", 1000000000LL},                 // one part past its bound
        {"200 MB of elements", "<x/>", 50000000LL},         // a part within it, a tree beyond
        {"75 MB of attributes", "<x a='' b=''/>", 5000000LL}, // attributes cost more than text
    };
    for (const auto &c : cases) {
        const QString path = bombWorkbook(fixture, dir.filePath(QStringLiteral("bomb.xlsx")), c.unit, c.repeats);
        // Less than 2 MiB on disk: it is the unpacked contents that are too large, not the file.
        ASSERT_LT(QFileInfo(path).size(), 2 << 20) << c.name;
        TExcelApp app = excel.GetExcel();
        try {
            excel.OpenBook(path, app);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const TExcelError &e) {
            // The message has to name the size; "damaged" would mean that the reader got as far as
            // judging the contents.
            EXPECT_EQ(e.Message(), QStringLiteral("Книга слишком велика: ") + path) << c.name;
        }
    }
}

TEST(LooksLikeNumber, TakesOnlyTextsThatComeBackTheSame)
{
    // The canonical form has a decimal point and otherwise keeps the digits, so "1,50" gives
    // "1.50" with its zero. Fifteen digits are still a number, sixteen are not, as a double is
    // sure to keep only fifteen decimal digits. Signs, blanks, exponents and leading zeros that a
    // number would not give back leave the text a text.
    const struct {
        const char *text;
        const char *canonical; // nullptr: stays a text
    } cases[] = {
        {"0", "0"}, {"12", "12"}, {"-3,5", "-3.5"}, {"0.25", "0.25"}, {"1,50", "1.50"},
        {"123456789012345", "123456789012345"},
        {"1234567890123456", nullptr}, // more digits than a number keeps
        {"007", nullptr}, {"-0", nullptr}, {"+1", nullptr}, {" 1", nullptr}, {"1 ", nullptr},
        {"1e5", nullptr}, {"1,", nullptr}, {",5", nullptr}, {"1,2,3", nullptr}, {"1 000", nullptr},
        {"", nullptr}, {"-", nullptr}, {"12.03.2020", nullptr},
    };
    for (const auto &c : cases) {
        std::string canonical;
        const bool number = xlsx::LooksLikeNumber(QString::fromUtf8(c.text), &canonical);
        EXPECT_EQ(number, c.canonical != nullptr) << c.text;
        // Both conditions are needed: the text is filled in only for a number, and a null pointer
        // may not be compared with a std::string.
        if (number && c.canonical) {
            EXPECT_EQ(canonical, c.canonical) << c.text;
        }
    }
}

} // namespace
