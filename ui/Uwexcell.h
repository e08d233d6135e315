#pragma once
// The program's spreadsheet layer: a workbook opened or made for one piece of work, its
// sheets, cells read and written as text, saving, and handing the workbook to the user.
// No spreadsheet program is driven: workbooks are .xlsx packages handled by the program
// itself (XlsxPackage.h), and "visible" means saved and opened in the desktop's viewer, or in
// LibreOffice Calc for the Calc target when it is installed.
//
// The objects that the callers hold ("the application", "a worksheet") are small handles;
// an empty handle stands for the empty variant. The operations that the callers expect to
// fail loudly throw TExcelError with a message for the user; SetCell and GetCell never throw.

#include "XlsxPackage.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

class QUrl;

class TExcelError : public std::runtime_error {
public:
    explicit TExcelError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &Message() const { return m_message; }

private:
    QString m_message;
};

// Which program shows a workbook made visible.
enum class TSpreadsheetTarget { Excel, Calc };

// How a workbook is handed to the user and how other formats are converted. The program uses
// the desktop; tests install a recorder, so nothing is ever started from a test.
class TSpreadsheetLauncher {
public:
    virtual ~TSpreadsheetLauncher() = default;
    // The full path of an installed program; empty when it is not installed.
    virtual QString FindProgram(const QString &name);
    // The desktop's viewer for a file.
    virtual bool OpenUrl(const QUrl &url);
    virtual bool StartDetached(const QString &program, const QStringList &arguments);
    // Runs a program to its end; false when it did not start, failed or took too long.
    virtual bool Run(const QString &program, const QStringList &arguments, int timeoutMs);

    // Makes `launcher` the active one (not owned); nullptr restores the desktop's. Returns the
    // one that was active before.
    static TSpreadsheetLauncher *Install(TSpreadsheetLauncher *launcher);
    static TSpreadsheetLauncher &Active();
};

// The "application": the one workbook of a piece of work and where it goes.
struct TExcelApplication {
    TSpreadsheetTarget target = TSpreadsheetTarget::Excel;
    // Where a new workbook is saved when it is saved or shown.
    QString saveFolder;
    std::unique_ptr<xlsx::Workbook> book;
    // The file the workbook is saved to; empty for a new workbook not saved yet.
    QString path;
    xlsx::Limits limits;
};
using TExcelApp = std::shared_ptr<TExcelApplication>;

// A worksheet: a sheet of the application's workbook. Empty when default-made.
struct TExcelSheet {
    std::weak_ptr<TExcelApplication> app;
    int index = -1; // from 0
    bool IsEmpty() const { return index < 0 || app.expired(); }
};

class TWExcell {
public:
    TWExcell() = default;
    ~TWExcell() = default;

    // A new application without a workbook. Never fails.
    TExcelApp GetExcel(TSpreadsheetTarget target = TSpreadsheetTarget::Excel);
    // Opens the workbook file (a new workbook for an empty path: one sheet, "Лист1", or
    // "Лист0" for the Calc target) and returns its first worksheet. An .xls or .ods file is
    // converted to .xlsx by LibreOffice when it is installed; its workbook is then saved
    // beside it with the .xlsx extension.
    TExcelSheet OpenBook(const QString &file, const TExcelApp &app);
    // Rows and columns from 1. Errors (an empty sheet included) are ignored.
    void SetCell(int row, int column, const QString &text, const TExcelSheet &sheet);
    // The same, storing the text as the given kind (a cell formatted as text, centred).
    void SetCellAs(int row, int column, const QString &text, const TExcelSheet &sheet, xlsx::CellKind kind);
    // Rows 1 to `lastRow` of a new workbook's sheet are complete: a large sheet is written out
    // as it goes (XlsxPackage.h), and their cells can no longer be read or written.
    void FinishRows(int lastRow, const TExcelSheet &sheet);
    // The value as text (XlsxPackage.h); empty for a blank cell or on any error.
    QString GetCell(int row, int column, const TExcelSheet &sheet);
    void SaveBook(const TExcelApp &app);
    void CloseBook(bool save, const TExcelApp &app);
    // Index from 1.
    TExcelSheet SheetByIndex(int index, const TExcelApp &app);
    int SheetCount(const TExcelApp &app);
    QString SheetName(const TExcelSheet &sheet);
    // The first sheet whose name equals `name` exactly; an empty sheet when there is none.
    TExcelSheet SheetByName(const QString &name, const TExcelApp &app);
    // True saves the workbook and opens it for the user: the Excel target in the desktop's
    // viewer, else in LibreOffice; the Calc target in LibreOffice when it is installed, else in
    // the viewer. A workbook that no program opened raises an error naming its file. False does
    // nothing (nothing is shown until then).
    void SetVisible(bool visible, const TExcelApp &app);
    // No spreadsheet program is left running by this layer: nothing to end.
    void QuitExcel() {}
    // Opens a saved workbook file for the user as SetVisible does; false when no program took
    // it.
    static bool ShowFile(const QString &path, TSpreadsheetTarget target);
    // Opens a document of any kind (the programs' read-me) as workbooks are opened: the
    // desktop's viewer, else LibreOffice when it is installed; false when no program took it.
    static bool ShowDocument(const QString &path);
    // Whether LibreOffice is installed to show workbooks of the Calc target.
    static bool CalcInstalled();

    // The name a new workbook is saved under in its folder: "Выгрузка_<date>_<time>.xlsx",
    // numbered when that name is taken.
    static QString NewBookPath(const QString &folder);
};
