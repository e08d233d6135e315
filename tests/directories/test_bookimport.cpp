// The import of textbooks from a workbook: every row through the frame, its outcome written
// back into the same workbook, which keeps everything else it holds. Workbooks are made and
// read back by openpyxl, a reader that is not the program's own.

#include "BookFrameFixture.h"
#include "Ucfrdb0.h"
#include "TestText.h"
#include "Uwexcell.h"
#include "WorkbookFixture.h"
#include "XlsxPackage.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

// The first sheet: headings (bold, one merged range), the rows given (columns 1 to 12, null
// for an empty cell), and a second sheet that the import must not touch.
const char kMakeBook[] = R"PY(
import sys, json, openpyxl
from openpyxl.styles import Font
rows = json.loads(sys.argv[2])
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Учебники"
head = ["Наименование", "Авторы", "Класс", "Издательство", "Предмет", "Примечание", "Объединено", None, None, "Статус"]
for c, v in enumerate(head, 1):
    if v is not None:
        ws.cell(1, c, v).font = Font(bold=True)
ws.merge_cells("G1:I1")
for r, row in enumerate(rows, 2):
    for c, v in enumerate(row, 1):
        if v is not None:
            ws.cell(r, c, v)
wb.create_sheet("Справка")["A1"] = "не трогать"
wb.save(sys.argv[1])
)PY";

const char kReadBook[] = R"PY(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
cell = lambda r, c: "" if ws.cell(r, c).value is None else str(ws.cell(r, c).value)
print(json.dumps({
    "sheets": wb.sheetnames,
    "bold": bool(ws["A1"].font.bold),
    "merged": [str(m) for m in ws.merged_cells.ranges],
    "other": wb.worksheets[1]["A1"].value,
    "rows": [[cell(r, c) for c in range(1, 13)] for r in range(1, ws.max_row + 1)],
}, ensure_ascii=False))
)PY";

// Row cells: title, authors, class, publisher, subject, note; status in column 10.
QJsonArray Row(const QString &title, const QString &authors, const QString &clss, const QString &publisher,
               const QString &subject, const QString &note = QString(), const QString &status = QString())
{
    QJsonArray row;
    for (const QString &v : {title, authors, clss, publisher, subject, note})
        row.append(v.isEmpty() ? QJsonValue() : QJsonValue(v));
    if (!status.isEmpty()) {
        while (row.size() < 9)
            row.append(QJsonValue());
        row.append(status);
    }
    return row;
}

class BookImportTest : public BookFrameTest {
protected:
    QTemporaryDir dir;
    QString file = dir.filePath(U("учебники.xlsx"));

    void SetUp() override
    {
        BookFrameTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        Open(1);
        frame->chooseFile = [this](QString &chosen) {
            chosen = file;
            return true;
        };
    }

    void Make(const QJsonArray &rows)
    {
        wbtest::runPython(kMakeBook, {file, QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))});
        ASSERT_TRUE(QFile::exists(file));
    }
    QVariantMap Read() { return wbtest::runPythonJson(kReadBook, {file}).toMap(); }
    static QStringList Cells(const QVariantMap &book, int row)
    {
        return book.value(U("rows")).toList().value(row - 1).toStringList();
    }
    void Import() { frame->btnloadbooks->click(); }
};

TEST_F(BookImportTest, EveryRowGetsItsStatusAndTheWorkbookKeepsTheRest)
{
    const QString longAuthor = U("О'Коннор ") + QString(300, u'Я');
    struct Case {
        QJsonArray cells;
        QString status; // column 10 afterwards
    };
    const QList<Case> cases = {
        {Row(U("Старый учебник"), U("Морозов И.А."), U("5"), U("Изд"), U("Алгебра"), U("уже был"), U("загружен")),
         U("загружен")},
        // A new author among known ones: added, and the textbook stored with both.
        {Row(U("Геометрия"), U("Морозов И.А.;  Новиков  А.Н."), U("7 - 9"), U("Просвещение, 2020"), U(" Алгебра "),
             U("новый автор")),
         U("Загружен")},
        {Row(U("Астрономия"), U("Морозов И.А."), U("11"), U("Дрофа"), U("Астрономия")), Tfrvbks::kNoSubject},
        {Row(U("Алгебра строчными"), U("Морозов И.А."), U("8"), U("Дрофа"), U("алгебра")), Tfrvbks::kNoSubject},
        {Row(U("Без авторов"), QString(), U("8"), U("Дрофа"), U("Алгебра")), Tfrvbks::kNoAuthors},
        {Row(U("Одни пробелы"), U("   "), U("8"), U("Дрофа"), U("Алгебра")), Tfrvbks::kNoAuthors},
        {Row(U("Одни разделители"), U(",;"), U("8"), U("Дрофа"), U("Алгебра")), Tfrvbks::kNoAuthors},
        // A stored textbook with nothing to change: left for a person to look at.
        {Row(U("Алгебра 7-9"), U("Морозов И.А., Никитина Г.В."), U("7-9"), U("Знание, 2021"), U("Алгебра")),
         Tfrvbks::kManual + U("10")},
        // An author the database refuses: the row ends with the author's status.
        {Row(U("Автор не вносится"), U("Морозов И.А., ") + longAuthor, U("6"), U("Дрофа"), U("Алгебра")),
         Tfrvbks::kAuthorNotFound + u' ' + longAuthor},
        // A stored textbook typed another way: updated in place, unblocked.
        {Row(U("Физика"), U("Орлов П.С."), U("10-11"), U("Светоч"), U("Физика"), U("другой вид класса")), U("Загружен")},
        {Row(QString(), QString(), QString(), QString(), QString(), U("пустое наименование")), QString()},
        {Row(U("После конца"), U("Морозов И.А."), U("5"), U("Изд"), U("Алгебра")), QString()},
    };
    QJsonArray rows;
    for (const Case &c : cases)
        rows << c.cells;
    Make(rows);
    const int refusedAuthorRow = 10;
    const int lastRow = 13;

    bool flagsDuringImport = false;
    QObject::connect(&reload, &QAction::triggered, [&] {
        flagsDuringImport = !frame->ShowMessages() && frame->UpdateExisting();
    });
    Import();

    // The database's refusal of the over-long author in its box, as it comes; "Загрузка
    // завершена" at the end.
    const QString summary = Tfrvbks::kImportDone;
    EXPECT_EQ(boxes.infos(), QStringList{summary});
    ASSERT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
    EXPECT_TRUE(boxes.errors()[0].startsWith(U("Не удалось вставить данные в базу данных!\n"))) << S(boxes.errors()[0]);
    EXPECT_TRUE(flagsDuringImport);
    EXPECT_TRUE(frame->ShowMessages());
    EXPECT_FALSE(frame->UpdateExisting());

    const QVariantMap book = Read();
    for (int i = 0; i < cases.size(); ++i) {
        const QStringList cells = Cells(book, i + 2);
        EXPECT_EQ(cells.value(9), cases[i].status) << "row " << i + 2;
        // What the row held stays as it was.
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(cells.value(c), cases[i].cells[c].toString()) << "row " << i + 2 << " column " << c + 1;
        }
        if (i + 2 != refusedAuthorRow) {
            EXPECT_TRUE(cells.value(10).isEmpty() && cells.value(11).isEmpty()) << "row " << i + 2;
        }
    }
    // The author that could not be stored: its message, and a statement to run by hand, with
    // the apostrophe rule of every text value.
    EXPECT_EQ(Cells(book, refusedAuthorRow).value(11), Tfrvbks::kAuthorInsertFailed + u' ' + longAuthor);
    EXPECT_EQ(Cells(book, refusedAuthorRow).value(10),
              U(" insert into authors(author) values ('О\"Коннор ") + QString(300, u'Я') + U("');"));

    // What the import left alone.
    EXPECT_EQ(book.value(U("sheets")).toStringList(), (QStringList{U("Учебники"), U("Справка")}));
    EXPECT_TRUE(book.value(U("bold")).toBool());
    EXPECT_EQ(book.value(U("merged")).toStringList(), QStringList{U("G1:I1")});
    EXPECT_EQ(book.value(U("other")).toString(), U("не трогать"));
    EXPECT_EQ(Cells(book, 1).mid(0, 7), (QStringList{U("Наименование"), U("Авторы"), U("Класс"), U("Издательство"),
                                                     U("Предмет"), U("Примечание"), U("Объединено")}));
    EXPECT_EQ(book.value(U("rows")).toList().size(), lastRow);

    // The database: the loaded row stored with its authors, the new author kept, the known
    // textbook updated in place with its links as they were, nothing else.
    const QString added = scalar(U("select id from authors where author='Новиков А.Н.'"));
    ASSERT_FALSE(added.isEmpty());
    const QString geometry = scalar(U("select id from books where namebook='Геометрия'"));
    EXPECT_EQ(Book(geometry), U("Геометрия|2|Морозов И.А.; Новиков А.Н.|Просвещение, 2020|7-9|7, 8, 9|false"));
    EXPECT_EQ(AuthorsOf(geometry), (QStringList{U("1"), added}));
    EXPECT_EQ(Book(U("11")), U("Физика|1|Орлов П.С.|Светоч|10-11|10, 11|false"));
    EXPECT_EQ(LinkIdsOf(U("11")), QStringList{U("102")});
    EXPECT_EQ(LinkIdsOf(U("10")), (QStringList{U("100"), U("101")}));
    EXPECT_EQ(count(U("books")), 3);
    EXPECT_EQ(count(U("authors")), 5);
    EXPECT_EQ(reloads, 2) << "the list reloads after each stored textbook, the inserted and the updated";
    EXPECT_EQ(list.fieldText(U("id")), geometry) << "and shows the textbook inserted";

    // A second run skips what the first loaded and gives the other rows the same statuses.
    boxes.clear();
    Import();
    EXPECT_EQ(count(U("books")), 3);
    EXPECT_EQ(reloads, 2) << "nothing stored, nothing reloaded";
    EXPECT_EQ(boxes.infos(), QStringList{summary});
    EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
    const QVariantMap again = Read();
    for (int i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Cells(again, i + 2).value(9), cases[i].status) << "row " << i + 2;
}

TEST_F(BookImportTest, AnEmptyFirstRowEndsAtOnce)
{
    QJsonArray rows;
    rows << Row(QString(), U("Морозов И.А."), U("5"), U("Изд"), U("Алгебра"));
    Make(rows);
    Import();
    EXPECT_EQ(boxes.infos(), QStringList{Tfrvbks::kImportDone});
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(Cells(Read(), 2).value(9), QString());
    EXPECT_EQ(count(U("books")), 2);
}

TEST_F(BookImportTest, AnImportThatCannotStartLosesNothing)
{
    // Cancelled: no box, no change.
    frame->chooseFile = [](QString &) { return false; };
    Import();
    EXPECT_TRUE(boxes.shown().isEmpty());

    // Not a workbook: the workbook layer's message, the file as it was, the flags reset.
    frame->chooseFile = [this](QString &chosen) {
        chosen = file;
        return true;
    };
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a workbook");
    }
    Import();
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_FALSE(boxes.errors()[0].isEmpty());
    EXPECT_TRUE(boxes.infos().isEmpty());
    EXPECT_TRUE(frame->ShowMessages());
    EXPECT_FALSE(frame->UpdateExisting());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("not a workbook"));

    // An .xls workbook where no LibreOffice converts it: refused with a message.
    struct NoOffice : TSpreadsheetLauncher {
        QString FindProgram(const QString &) override { return QString(); }
    } noOffice;
    TSpreadsheetLauncher *before = TSpreadsheetLauncher::Install(&noOffice);
    file = dir.filePath(U("старый.xls"));
    QFile xls(file);
    ASSERT_TRUE(xls.open(QIODevice::WriteOnly));
    xls.close();
    boxes.clear();
    Import();
    TSpreadsheetLauncher::Install(before);
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].contains(U(".xls"))) << S(boxes.errors());
    EXPECT_FALSE(frame->UpdateExisting());
    EXPECT_EQ(count(U("books")), 2);
}

TEST_F(BookImportTest, TheWorkbookIsSavedEveryTenRowsFromRowOneHundredTen)
{
    // Rows 2 to 97 were loaded before; rows 98 to 111 are new textbooks.
    QJsonArray rows;
    for (int row = 2; row <= 97; ++row)
        rows << Row(U("Старый %1").arg(row), U("Морозов И.А."), U("5"), U("Изд"), U("Алгебра"), QString(), U("Загружен"));
    for (int row = 98; row <= 111; ++row)
        rows << Row(U("Новый %1").arg(row), U("Морозов И.А."), U("5"), U("Изд"), U("Алгебра"));
    Make(rows);

    // At each reload of the list: how many of the new rows the file on disk marks as loaded.
    QList<int> onDisk;
    QObject::connect(&reload, &QAction::triggered, [&] {
        QString error;
        auto saved = xlsx::Workbook::open(file, &error);
        ASSERT_TRUE(saved) << error.toStdString();
        int marked = 0;
        for (int row = 98; row <= 111; ++row)
            marked += saved->cellText(0, row, 10) == Tfrvbks::kLoaded;
        onDisk << marked;
    });
    Import();
    EXPECT_EQ(boxes.infos(), QStringList{Tfrvbks::kImportDone});
    // The list reloads after each of the 14 textbooks; the file on disk marks them from the save
    // before row 110 on (rows 98 to 109; row 100 saves nothing), and all of them at the end.
    EXPECT_EQ(onDisk, (QList<int>(12, 0) << 12 << 12));
    const QVariantMap book = Read();
    for (int row = 98; row <= 111; ++row)
        EXPECT_EQ(Cells(book, row).value(9), Tfrvbks::kLoaded) << row;
    EXPECT_EQ(count(U("books")), 2 + 14);

    for (int row : {10, 99, 100, 101, 105, 109, 111, 115})
        EXPECT_FALSE(Tfrvbks::SavesBeforeRow(row)) << row;
    for (int row : {110, 120, 1000})
        EXPECT_TRUE(Tfrvbks::SavesBeforeRow(row)) << row;
}

TEST_F(BookImportTest, ARowTheDatabaseRefusesGetsItsOwnOutcomeAndItsBoxes)
{
    QJsonArray rows;
    rows << Row(U("Алгебра 8"), U("Морозов И.А."), U("8"), U("Дрофа"), U("Алгебра"))
         << Row(QString(501, u'Т'), U("Морозов И.А."), U("8"), U("Дрофа"), U("Алгебра"))
         << Row(U("Алгебра без класса"), U("Морозов И.А."), QString(), U("Дрофа"), U("Алгебра"))
         << Row(U("Алгебра без предмета"), U("Морозов И.А."), U("9"), U("Дрофа"), QString())
         << Row(U("Алгебра 9"), U("Морозов И.А."), U("9"), U("Дрофа"), U("Алгебра"));
    Make(rows);
    Import();
    // Each refusal in its box as it comes: the database's, then the table's checks, each once.
    ASSERT_EQ(boxes.errors().size(), 3) << S(boxes.errors());
    EXPECT_TRUE(boxes.errors()[0].startsWith(Tfrvbks::kInsertCaption + u'\n')) << S(boxes.errors()[0]);
    EXPECT_EQ(boxes.errors()[1], U("Пустое значение поля 'Класс'!"));
    EXPECT_EQ(boxes.errors()[2], U("Пустое значение ид. предмета!"));
    EXPECT_EQ(boxes.infos(), QStringList{Tfrvbks::kImportDone});
    const QVariantMap book = Read();
    // Not the id of the textbook stored in the row before: the row has none of its own.
    EXPECT_EQ(Cells(book, 2).value(9), Tfrvbks::kLoaded);
    EXPECT_EQ(Cells(book, 3).value(9), Tfrvbks::kManual);
    EXPECT_EQ(Cells(book, 4).value(9), Tfrvbks::kManual);
    EXPECT_EQ(Cells(book, 5).value(9), Tfrvbks::kManual);
    // The message column is the unstored author's only.
    for (int row = 2; row <= 6; ++row)
        EXPECT_EQ(Cells(book, row).value(11), QString()) << row;
    // The rows after a refused script are stored as usual.
    EXPECT_EQ(Cells(book, 6).value(9), Tfrvbks::kLoaded);
    EXPECT_EQ(count(U("books")), 4);
}

// Rows as they stand in a regional list of school textbooks: initials typed both ways, "и др."
// after the authors, a subject cell left empty.
TEST_F(BookImportTest, ARealListStoresOnePersonAsOneAuthor)
{
    testdb::exec(dbName, QStringLiteral("insert into predmets (id, predmet) values (4, 'Математика'), (5, 'Геометрия'),"
                                        " (6, 'Информатика');"));
    frame->LoadSubjects();
    QJsonArray rows;
    rows << Row(U("Математика. 5 класс. В 2-х частях"), U("Виленкин Н. Я., Жохов В. И., Чесноков А. С. и др."), U("5"),
                U("Мнемозина, 2019"), U("Математика"))
         << Row(U("Математика. 6 класс. В 2-х частях"), U("Виленкин Н.Я., Жохов В.И., Чесноков А.С. и др."), U("6"),
                U("Мнемозина, 2019"), U("Математика"))
         << Row(U("Геометрия. 10-11 классы"), U("Александров А. Д., Вернер А. Л., Рыжик В. И."), U("10 - 11"),
                U("Просвещение, 2020"), U("Геометрия"))
         << Row(U("Геометрия. 7-9 классы"), U("Александров А.Д.; Вернер А.Л.; Рыжик В.И."), U("7-9"),
                U("Просвещение, 2019"), U("Геометрия"))
         << Row(U("Информатика. 7 класс"), U("Босова Л. Л., Босова А. Ю."), U("7"),
                U("БИНОМ. Лаборатория знаний, 2018"), U("Информатика"))
         << Row(U("Физика. 7 класс"), U("и др."), U("7"), U("Дрофа, 2017"), U("Физика"))
         << Row(U("Биология. 5-6 классы"), U("Пасечник В. В., Суматохин С. В., Калинова Г. С. и др."), U("5-6"),
                U("Просвещение, 2019"), QString());
    Make(rows);
    Import();

    const QStringList expected = {Tfrvbks::kLoaded, Tfrvbks::kLoaded, Tfrvbks::kLoaded, Tfrvbks::kLoaded,
                                  Tfrvbks::kLoaded, Tfrvbks::kNoAuthors, Tfrvbks::kManual};
    const QVariantMap book = Read();
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Cells(book, i + 2).value(9), expected[i]) << "row " << i + 2;
    EXPECT_EQ(boxes.errors(), QStringList{U("Пустое значение ид. предмета!")}) << "one check, once";
    EXPECT_EQ(boxes.infos(), QStringList{Tfrvbks::kImportDone});

    // Eleven people, each once, in one form; "и др." is nobody. Authors of the row left
    // unstored stay, as they always did.
    EXPECT_EQ(column(U("select author from authors where id > 4 order by id")),
              (QStringList{U("Виленкин Н.Я."), U("Жохов В.И."), U("Чесноков А.С."), U("Александров А.Д."),
                           U("Вернер А.Л."), U("Рыжик В.И."), U("Босова Л.Л."), U("Босова А.Ю."), U("Пасечник В.В."),
                           U("Суматохин С.В."), U("Калинова Г.С.")}));
    const QString grade5 = scalar(U("select id from books where namebook like 'Математика. 5%'"));
    const QString grade6 = scalar(U("select id from books where namebook like 'Математика. 6%'"));
    EXPECT_EQ(AuthorsOf(grade5).size(), 3);
    EXPECT_EQ(AuthorsOf(grade6), AuthorsOf(grade5));
    // The textbook keeps its authors' text as the list gives it.
    EXPECT_EQ(scalar(QStringLiteral("select authorsbk from books where id=%1").arg(grade5)),
              U("Виленкин Н. Я., Жохов В. И., Чесноков А. С. и др."));
}

// An author typed in the authors' editor of the textbook frame's picker, however the initials
// are spaced, is the author the import finds: one person stays one author.
TEST_F(BookImportTest, AnAuthorEnteredInTheEditorIsFoundByTheImport)
{
    InstallOneFieldEditor();
    const auto restore = qScopeGuard([] { SetOneFieldEditorHook(nullptr); });
    testdb::exec(dbName, QStringLiteral("insert into predmets (id, predmet) values (4, 'Математика');"));
    frame->LoadSubjects();
    Tauthors *authors = frame->Authors();
    DataSet picker;
    ASSERT_TRUE(db->OpenQuery(&picker, QStringLiteral("select id from authors order by id;"), QStringLiteral("list")));
    const auto editor = [&] {
        authors->ShowEditor(&picker, QStringLiteral("id"), true, nullptr);
        return dynamic_cast<TCfrdb0 *>(authors->EditController());
    };
    const struct {
        const char *typed;
        int written;
    } typed[] = {
        {"Виленкин Н. Я.", 1},
        {"  Жохов  В. И.  и др.", 1},
        {"Чесноков А.С.", 1},
        // The same person typed another way is refused as present already.
        {"Виленкин Н.Я.", 0},
        {"Чесноков А. С.", 0},
    };
    for (const auto &t : typed) {
        SCOPED_TRACE(t.typed);
        TCfrdb0 *c = editor();
        ASSERT_NE(c, nullptr);
        c->Frame()->edtvalfld->setText(U(t.typed));
        EXPECT_EQ(c->InsertData(), t.written);
    }
    EXPECT_EQ(boxes.infos().count(Tfrdb0::kDuplicate), 2);
    const QStringList stored = {U("Виленкин Н.Я."), U("Жохов В.И."), U("Чесноков А.С.")};
    EXPECT_EQ(column(U("select author from authors where id > 4 order by id")), stored);

    QJsonArray rows;
    rows << Row(U("Математика. 5 класс"), U("Виленкин Н.Я., Жохов В. И., Чесноков  А. С. и др."), U("5"),
                U("Мнемозина, 2019"), U("Математика"));
    Make(rows);
    Import();
    EXPECT_EQ(Cells(Read(), 2).value(9), Tfrvbks::kLoaded);
    EXPECT_EQ(column(U("select author from authors where id > 4 order by id")), stored);
    const QString book = scalar(U("select id from books where namebook like 'Математика. 5%'"));
    EXPECT_EQ(AuthorsOf(book), column(U("select id from authors where id > 4 order by id")));
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
}

TEST_F(BookImportTest, AnXlsListKeepsItsStatusesBesideItAndAsksBeforeOverwritingThem)
{
    // LibreOffice stood in for: its conversion hands over a workbook made for the test.
    struct FakeOffice : TSpreadsheetLauncher {
        QString source;
        int runs = 0;
        QString FindProgram(const QString &) override { return QStringLiteral("/usr/bin/soffice"); }
        bool Run(const QString &, const QStringList &arguments, int) override
        {
            ++runs;
            const QString outdir = arguments.value(arguments.indexOf(QStringLiteral("--outdir")) + 1);
            return QFile::copy(source, outdir + U("/список.xlsx"));
        }
    } office;
    office.source = dir.filePath(U("источник.xlsx"));
    file = office.source;
    QJsonArray rows;
    rows << Row(U("Алгебра 8"), U("Морозов И.А."), U("8"), U("Дрофа"), U("Алгебра"));
    Make(rows);
    const QString xls = dir.filePath(U("список.xls"));
    const QString converted = dir.filePath(U("список.xlsx"));
    {
        QFile f(xls);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TSpreadsheetLauncher *before = TSpreadsheetLauncher::Install(&office);
    const auto restore = qScopeGuard([before] { TSpreadsheetLauncher::Install(before); });
    const auto readConverted = [&] {
        QFile f(converted);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    // The first run: converted, and the user told where the statuses are.
    file = xls;
    Import();
    EXPECT_TRUE(boxes.questions().isEmpty());
    EXPECT_EQ(boxes.infos(), QStringList{Tfrvbks::kImportDone + u'\n' + Tfrvbks::kStatusesIn.arg(converted)});
    file = converted;
    EXPECT_EQ(Cells(Read(), 2).value(9), Tfrvbks::kLoaded);
    EXPECT_EQ(count(U("books")), 3);

    // A second run over the original goes on in that workbook: its row is loaded already.
    file = xls;
    boxes.clear();
    boxes.answer({true});
    Import();
    EXPECT_EQ(boxes.questions(), QStringList{Tfrvbks::kAskGoOnIn.arg(converted)});
    EXPECT_EQ(boxes.infos(), QStringList{Tfrvbks::kImportDone + u'\n' + Tfrvbks::kStatusesIn.arg(converted)});
    EXPECT_EQ(office.runs, 1);
    EXPECT_EQ(count(U("books")), 3);

    // Neither going on nor overwriting: nothing happens.
    const QByteArray kept = readConverted();
    boxes.clear();
    boxes.answer({false, false});
    Import();
    EXPECT_EQ(boxes.questions(),
              (QStringList{Tfrvbks::kAskGoOnIn.arg(converted), Tfrvbks::kAskOverwrite.arg(converted, U("список.xls"))}));
    EXPECT_TRUE(boxes.infos().isEmpty());
    EXPECT_EQ(office.runs, 1);
    EXPECT_EQ(readConverted(), kept);

    // Overwriting: converted anew, and the row, stored already, gets that textbook's id.
    boxes.clear();
    boxes.answer({false, true});
    Import();
    EXPECT_EQ(office.runs, 2);
    file = converted;
    EXPECT_EQ(Cells(Read(), 2).value(9),
              Tfrvbks::kManual + scalar(U("select id from books where namebook='Алгебра 8'")));
    EXPECT_EQ(count(U("books")), 3);
}

} // namespace
