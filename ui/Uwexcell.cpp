/*
 * Opens, fills, saves and shows .xlsx workbooks; a TExcelApplication owns one workbook at a time
 * and the path it is saved to. Work runs from GetExcel through OpenBook, which yields a sheet
 * handle, to the cell calls and then to SaveBook or SetVisible. Sheet handles hold only a weak
 * reference, so the caller must keep its TExcelApp alive while using them. Finding, running and
 * opening outside programs goes through the active TSpreadsheetLauncher, so installing another one
 * redirects all of that.
 */
#include "Uwexcell.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Null means the desktop launcher is in use. An installed launcher must outlive its installation,
// as only the pointer is kept.
TSpreadsheetLauncher *g_launcher = nullptr;

// LibreOffice converts a workbook of another format within this time or not at all.
constexpr int kConversionTimeoutMs = 120000;

// Tries both command names, since installations differ in which one they provide; empty when
// neither is found.
QString officeProgram()
{
    TSpreadsheetLauncher &launcher = TSpreadsheetLauncher::Active();
    QString program = launcher.FindProgram(QStringLiteral("soffice"));
    if (program.isEmpty())
        program = launcher.FindProgram(QStringLiteral("libreoffice"));
    return program;
}

// Turns an empty handle into a message for the user, so the callers can use the reference without
// a check.
TExcelApplication &application(const TExcelApp &app)
{
    if (!app)
        throw TExcelError(QStringLiteral("Программа для работы с книгами не запущена."));
    return *app;
}

// Checks the workbook as well as the handle: after CloseBook the application still exists but its
// book is null.
xlsx::Workbook &book(const TExcelApp &app)
{
    TExcelApplication &a = application(app);
    if (!a.book)
        throw TExcelError(QStringLiteral("Книга не открыта."));
    return *a.book;
}

// Opens a workbook of another format through a LibreOffice conversion into a folder of its
// own; the converted workbook will be saved beside the original.
std::unique_ptr<xlsx::Workbook> openConverted(const QString &file, TExcelApplication &app, QString *savePath)
{
    const QFileInfo info(file);
    const QString program = officeProgram();
    if (program.isEmpty())
        throw TExcelError(QStringLiteral("Книги формата .%1 открываются только при установленном LibreOffice. "
                                         "Сохраните книгу в формате .xlsx: %2")
                              .arg(info.suffix().toLower(), file));
    if (!info.isFile())
        throw TExcelError(QStringLiteral("Не удалось открыть файл: %1").arg(file));
    QTemporaryDir work;
    if (!work.isValid())
        throw TExcelError(QStringLiteral("Не удалось преобразовать книгу: %1").arg(file));
    // A profile of its own keeps the conversion apart from a LibreOffice the user has open.
    const QStringList arguments{
        QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString(),
        QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("xlsx"),
        QStringLiteral("--outdir"), work.path(), info.absoluteFilePath()};
    // LibreOffice names its output after the source file. completeBaseName drops only the last
    // suffix, so report.v2.xls is expected as report.v2.xlsx.
    const QString converted = work.filePath(info.completeBaseName() + QStringLiteral(".xlsx"));
    // The output file is checked besides the exit code, because LibreOffice can end normally
    // without having written one.
    if (!TSpreadsheetLauncher::Active().Run(program, arguments, kConversionTimeoutMs) || !QFileInfo::exists(converted))
        throw TExcelError(QStringLiteral("Не удалось преобразовать книгу: %1").arg(file));
    QString error;
    auto workbook = xlsx::Workbook::open(converted, &error, app.limits);
    if (!workbook)
        throw TExcelError(error);
    *savePath = info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral(".xlsx");
    return workbook;
}

// Shows a saved workbook. The Calc target goes to LibreOffice when it is installed; the Excel
// target goes to the desktop's viewer, and to LibreOffice when no viewer answers (a machine
// without the desktop's launcher still has the spreadsheet program).
bool showSaved(const QString &path, TSpreadsheetTarget target)
{
    TSpreadsheetLauncher &launcher = TSpreadsheetLauncher::Active();
    // An empty program name gives false, so the result of officeProgram() can be passed straight
    // in.
    const auto inCalc = [&](const QString &program) {
        return !program.isEmpty() && launcher.StartDetached(program, {QStringLiteral("--calc"), path});
    };
    if (target == TSpreadsheetTarget::Calc) {
        const QString program = officeProgram();
        // Once LibreOffice is found its start decides the result; the viewer below serves the Calc
        // target only when it is not installed.
        if (!program.isEmpty())
            return inCalc(program);
    }
    if (launcher.OpenUrl(QUrl::fromLocalFile(path)))
        return true;
    // A Calc target that gets here has already found no LibreOffice, so only the Excel target
    // looks for it now.
    return target == TSpreadsheetTarget::Excel && inCalc(officeProgram());
}

} // namespace

// ---- launcher ----------------------------------------------------------------------------

QString TSpreadsheetLauncher::FindProgram(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

bool TSpreadsheetLauncher::OpenUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

bool TSpreadsheetLauncher::StartDetached(const QString &program, const QStringList &arguments)
{
    // True means the program started, not that it managed to open the file.
    return QProcess::startDetached(program, arguments);
}

bool TSpreadsheetLauncher::Run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return false;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // kill() does not wait, so this second wait lets the process end before its QProcess
        // object is destroyed.
        process.waitForFinished();
        return false;
    }
    // The exit code has a meaning only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

TSpreadsheetLauncher *TSpreadsheetLauncher::Install(TSpreadsheetLauncher *launcher)
{
    // Passing the returned pointer to a later Install puts the earlier state back, also when it is
    // null.
    TSpreadsheetLauncher *before = g_launcher;
    g_launcher = launcher;
    return before;
}

TSpreadsheetLauncher &TSpreadsheetLauncher::Active()
{
    // Made on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static TSpreadsheetLauncher desktop;
    return g_launcher ? *g_launcher : desktop;
}

// ---- TWExcell ----------------------------------------------------------------------------

TExcelApp TWExcell::GetExcel(TSpreadsheetTarget target)
{
    auto app = std::make_shared<TExcelApplication>();
    app->target = target;
    return app;
}

TExcelSheet TWExcell::OpenBook(const QString &file, const TExcelApp &app)
{
    // Opening replaces the application's current workbook without saving it; a caller that wants
    // it kept must save first.
    TExcelApplication &a = application(app);
    if (file.isEmpty()) {
        // The Calc export has always put its rows on a sheet "Лист0" of its own.
        a.book = xlsx::Workbook::create(a.target == TSpreadsheetTarget::Calc ? QStringLiteral("Лист0")
                                                                             : QStringLiteral("Лист1"));
        // An empty path marks the workbook as new, so that the first SaveBook chooses a file name.
        a.path.clear();
        return TExcelSheet{app, 0};
    }
    // Lower case makes LIST.XLS take the conversion branch too.
    const QString suffix = QFileInfo(file).suffix().toLower();
    // Stays the opened file unless a conversion changes it: list.xls is then saved as list.xlsx in
    // the same folder.
    QString savePath = file;
    std::unique_ptr<xlsx::Workbook> workbook;
    if (suffix == QLatin1String("xls") || suffix == QLatin1String("ods")) {
        workbook = openConverted(file, a, &savePath);
    } else {
        QString error;
        workbook = xlsx::Workbook::open(file, &error, a.limits);
        if (!workbook)
            throw TExcelError(error);
    }
    QString error;
    // Done before the application is touched: if opening or loading throws, the earlier workbook
    // and its path stay in place.
    if (!workbook->loadSheet(0, &error))
        throw TExcelError(error);
    a.book = std::move(workbook);
    a.path = savePath;
    return TExcelSheet{app, 0};
}

void TWExcell::SetCell(int row, int column, const QString &text, const TExcelSheet &sheet)
{
    SetCellAs(row, column, text, sheet, xlsx::CellKind::Value);
}

void TWExcell::SetCellAs(int row, int column, const QString &text, const TExcelSheet &sheet, xlsx::CellKind kind)
{
    // The lock keeps the application alive during the call. A default-made sheet, an expired
    // handle and a closed workbook all end in the silent return.
    const TExcelApp app = sheet.app.lock();
    if (sheet.index < 0 || !app || !app->book)
        return;
    app->book->setCellText(sheet.index, row, column, text, kind);
}

void TWExcell::FinishRows(int lastRow, const TExcelSheet &sheet)
{
    const TExcelApp app = sheet.app.lock();
    if (sheet.index >= 0 && app && app->book)
        app->book->finishRows(sheet.index, lastRow);
}

QString TWExcell::GetCell(int row, int column, const TExcelSheet &sheet)
{
    const TExcelApp app = sheet.app.lock();
    if (sheet.index < 0 || !app || !app->book)
        return QString();
    return app->book->cellText(sheet.index, row, column);
}

bool TWExcell::ShowFile(const QString &path, TSpreadsheetTarget target)
{
    return showSaved(path, target);
}

bool TWExcell::ShowDocument(const QString &path)
{
    TSpreadsheetLauncher &launcher = TSpreadsheetLauncher::Active();
    if (launcher.OpenUrl(QUrl::fromLocalFile(path)))
        return true;
    // LibreOffice picks the document's own program by its contents.
    const QString program = officeProgram();
    // No --calc here, unlike in showSaved, since the document need not be a spreadsheet.
    return !program.isEmpty() && launcher.StartDetached(program, {path});
}

bool TWExcell::CalcInstalled()
{
    return !officeProgram().isEmpty();
}

QString TWExcell::NewBookPath(const QString &folder)
{
    const QString stem = QStringLiteral("Выгрузка_")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    QString path = folder + u'/' + stem + QStringLiteral(".xlsx");
    // When the plain name is taken, the suffixes _2, _3 and so on are tried until a name is free.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder + u'/' + stem + QStringLiteral("_%1.xlsx").arg(n);
    return path;
}

void TWExcell::SaveBook(const TExcelApp &app)
{
    xlsx::Workbook &workbook = book(app);
    // Only a workbook without a path gets a new name; later saves write to the same file again.
    if (app->path.isEmpty()) {
        QString folder = app->saveFolder;
        if (folder.isEmpty())
            folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty())
            throw TExcelError(QStringLiteral("Не найдена папка документов для сохранения книги."));
        if (!QDir().mkpath(folder))
            throw TExcelError(QStringLiteral("Не удалось создать папку %1").arg(folder));
        // Stored before the save, so a retry after a failed save uses the same name.
        app->path = NewBookPath(folder);
    }
    QString error;
    if (!workbook.save(app->path, &error))
        throw TExcelError(error);
}

void TWExcell::CloseBook(bool save, const TExcelApp &app)
{
    // A failed save throws here, before the workbook is dropped, so the unsaved contents stay
    // open.
    if (save)
        SaveBook(app);
    application(app).book.reset();
    app->path.clear();
}

TExcelSheet TWExcell::SheetByIndex(int index, const TExcelApp &app)
{
    xlsx::Workbook &workbook = book(app);
    // Callers count sheets from 1 and the workbook from 0: with three sheets 1 to 3 are accepted,
    // and 3 loads sheet 2.
    if (index < 1 || index > workbook.sheetCount())
        throw TExcelError(QStringLiteral("Нет листа с номером %1").arg(index));
    QString error;
    if (!workbook.loadSheet(index - 1, &error))
        throw TExcelError(error);
    return TExcelSheet{app, index - 1};
}

int TWExcell::SheetCount(const TExcelApp &app)
{
    return book(app).sheetCount();
}

QString TWExcell::SheetName(const TExcelSheet &sheet)
{
    const TExcelApp app = sheet.app.lock();
    // Unlike the cell calls, this throws on an unusable handle. The count is checked as well,
    // because the handle may come from an earlier workbook with more sheets.
    if (sheet.index < 0 || !app || !app->book || sheet.index >= app->book->sheetCount())
        throw TExcelError(QStringLiteral("Лист не выбран."));
    return app->book->sheetName(sheet.index);
}

TExcelSheet TWExcell::SheetByName(const QString &name, const TExcelApp &app)
{
    const int count = SheetCount(app);
    for (int i = 1; i <= count; ++i) {
        // Only the match goes on to SheetByIndex, which loads it and may throw; finding no match
        // is not an error.
        if (book(app).sheetName(i - 1) == name)
            return SheetByIndex(i, app);
    }
    return TExcelSheet{};
}

void TWExcell::SetVisible(bool visible, const TExcelApp &app)
{
    if (!visible)
        return;
    // Must come first: the viewer is given a file, and a new workbook has no path until it is
    // saved. The workbook stays open in the application afterwards.
    SaveBook(app);
    if (!showSaved(app->path, app->target))
        throw TExcelError(QStringLiteral("Не удалось открыть книгу. Она сохранена в файле %1").arg(app->path));
}
