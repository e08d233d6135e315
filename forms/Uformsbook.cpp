/*
 * Moves form data between workbooks and XML documents. A template's sheets carry lists of row and
 * column codes; these become a codes document that says where each code stands, and a filled
 * workbook becomes a values document that holds the text at each crossing of codes. Building a
 * form joins the two by sheet name and code and writes the values into a copy of the template.
 * Workbook errors are thrown as TExcelError, and the functions that open a book catch them, show
 * the message and answer false or an empty path.
 */
#include "Uformsbook.h"

#include "Uformsxmldoc.h"
#include "Umyutilites.h"
#include "Uwexcell.h"

#include <QDir>
#include <QFileInfo>

namespace formsdoc {

namespace {

// Cells are counted from 1, so 0 in row or column means that the marker was not found.
struct TMarkers {
    int row = 0, rowColumn = 0;       // "#Коды_строк#"
    int column = 0, columnColumn = 0; // "#Коды_столбцов#"
};

// The first cell of each marker, row by row, within rows and columns 1 .. 249.
TMarkers FindMarkers(TWExcell &excel, const TExcelSheet &sheet)
{
    TMarkers found;
    // The search ends after the row in which the second marker turns up. Later copies of a marker
    // are ignored, because its place is taken only while it is still 0.
    for (int r = 1; r < kMarkerBound && (found.row == 0 || found.column == 0); ++r) {
        for (int c = 1; c < kMarkerBound; ++c) {
            const QString text = excel.GetCell(r, c, sheet);
            if (text.isEmpty())
                continue;
            if (found.row == 0 && TextsEqual(text, kRowMarker, true)) {
                found.row = r;
                found.rowColumn = c;
            } else if (found.column == 0 && TextsEqual(text, kColumnMarker, true)) {
                found.column = r;
                found.columnColumn = c;
            }
        }
    }
    return found;
}

// Calls `code(text, row, column)` for every cell of a code list starting with `letter`, from
// the cell after the marker to the end marker or the bound.
template<typename Code>
void WalkCodes(TWExcell &excel, const TExcelSheet &sheet, const TMarkers &markers, bool rows, Code code)
{
    // Row codes run down the marker's column and column codes run right along the marker's row.
    // With the row marker at row 5, column 2, reading starts at row 6, column 2; with the column
    // marker at row 4, column 3, it starts at row 4, column 4.
    const int start = rows ? markers.row : markers.columnColumn;
    // Without its marker a list counts as empty, which is no error.
    if ((rows ? markers.row : markers.column) == 0)
        return;
    const QChar letter = rows ? u'i' : u'j';
    const int bound = rows ? kRowCodeBound : kColumnCodeBound;
    for (int n = start + 1; n < bound; ++n) {
        const int r = rows ? n : markers.column;
        const int c = rows ? markers.rowColumn : n;
        const QString text = excel.GetCell(r, c, sheet);
        if (text == kEndMarker)
            return;
        // Empty cells and other texts between the codes are passed over and do not end the list.
        // The callback ends it early by answering false.
        if (text.startsWith(letter) && !code(text, r, c))
            return;
    }
}

QString UnknownOperationMessage(const QString &code, int sheet)
{
    return QStringLiteral("Не определена операция.\n") + code + QStringLiteral(" - на ") + QString::number(sheet)
        + QStringLiteral("-ой странице");
}

// Opens a workbook into `app`; false after a message.
bool OpenWorkbook(TWExcell &excel, const QString &path, const TExcelApp &app)
{
    try {
        excel.OpenBook(path, app);
        return true;
    } catch (const TExcelError &e) {
        ShowError(e.Message());
        return false;
    }
}

bool LoadOrTell(pugi::xml_document &doc, const QString &path)
{
    QString error;
    if (LoadDocument(doc, path, &error))
        return true;
    ShowError(error);
    return false;
}

} // namespace

// Writes one sheet element per worksheet, even one without codes. A single code whose operation is
// unknown refuses the whole template, and the document is emptied on that and on a workbook error,
// so no half-built one is left to save.
bool BuildCodesDocument(const QString &templatePath, const QString &templateName, pugi::xml_document &doc)
{
    TWExcell excel;
    const TExcelApp app = excel.GetExcel();
    if (!OpenWorkbook(excel, templatePath, app))
        return false;
    try {
        pugi::xml_node codes = NewCodesDocument(doc, templateName);
        const int count = excel.SheetCount(app);
        for (int n = 1; n <= count; ++n) {
            const TExcelSheet sheet = excel.SheetByIndex(n, app);
            pugi::xml_node sheetNode = codes.append_child("sheet");
            AddAttr(sheetNode, "value", excel.SheetName(sheet));
            const TMarkers markers = FindMarkers(excel, sheet);
            // Carries the refused code out of the callback, whose false only stops the walk. Empty
            // means that all codes so far were accepted.
            QString unknown;
            const auto add = [&](const char *element, const char *numberName, const QString &text, int number) {
                const TOperation operation = OperationOfCode(text);
                if (operation == TOperation::Unknown) {
                    unknown = text;
                    return false;
                }
                // A row code found in row 7 becomes a row element with i set to 7; a column code
                // stores its column number as j. BuildFormWorkbook reads these numbers back.
                pugi::xml_node node = sheetNode.append_child(element);
                AddAttr(node, "value", text);
                node.append_attribute(numberName).set_value(number);
                AddAttr(node, "operation", OperationName(operation));
                return true;
            };
            WalkCodes(excel, sheet, markers, true, [&](const QString &text, int r, int) { return add("row", "i", text, r); });
            // The column walk is skipped after a bad row code, so the message names the first one
            // met.
            if (unknown.isEmpty())
                WalkCodes(excel, sheet, markers, false,
                          [&](const QString &text, int, int c) { return add("column", "j", text, c); });
            if (!unknown.isEmpty()) {
                ShowError(UnknownOperationMessage(unknown, n));
                doc.reset();
                return false;
            }
        }
    } catch (const TExcelError &e) {
        ShowError(e.Message());
        doc.reset();
        return false;
    }
    return true;
}

// Answers the path it was given only once the document is saved, so an empty answer means failure
// and its message has already been shown.
QString WriteCodesDocument(const QString &templatePath, const QString &templateName, const QString &codesPath)
{
    pugi::xml_document doc;
    if (!BuildCodesDocument(templatePath, templateName, doc))
        return QString();
    QString error;
    if (!SaveDocument(doc, codesPath, &error)) {
        ShowError(error);
        return QString();
    }
    return codesPath;
}

// The codes are looked up in the filled workbook itself, so it must still hold the markers and
// code lists of its template. The counts are handed over only on success; after a failure the
// caller's are untouched.
bool ReadFilledWorkbook(const QString &workbookPath, pugi::xml_document &doc, TFilledWorkbook *counts)
{
    TWExcell excel;
    const TExcelApp app = excel.GetExcel();
    if (!OpenWorkbook(excel, workbookPath, app))
        return false;
    TFilledWorkbook read;
    try {
        pugi::xml_node values = NewValuesDocument(doc, QFileInfo(workbookPath).fileName());
        // Both tables serve all sheets in turn and hold one sheet's codes at a time.
        TCodeTable rows, columns;
        const int count = excel.SheetCount(app);
        for (int n = 1; n <= count; ++n) {
            const TExcelSheet sheet = excel.SheetByIndex(n, app);
            pugi::xml_node sheetNode = values.append_child("sheet");
            AddAttr(sheetNode, "value", excel.SheetName(sheet));
            const TMarkers markers = FindMarkers(excel, sheet);
            WalkCodes(excel, sheet, markers, true, [&](const QString &text, int r, int) {
                rows.Add(text, r);
                return true;
            });
            WalkCodes(excel, sheet, markers, false, [&](const QString &text, int, int c) {
                columns.Add(text, c);
                return true;
            });
            // Every row code is crossed with every column code, and empty cells are stored too.
            // Three row codes and four column codes give 12 cells, of which filled counts those
            // with text.
            for (int r = 0; r < rows.Count(); ++r) {
                pugi::xml_node rowNode = sheetNode.append_child("row");
                AddAttr(rowNode, "value", rows.At(r).code);
                for (int c = 0; c < columns.Count(); ++c) {
                    const QString text = excel.GetCell(rows.At(r).number, columns.At(c).number, sheet);
                    pugi::xml_node columnNode = rowNode.append_child("column");
                    AddAttr(columnNode, "value", columns.At(c).code);
                    AddAttr(columnNode, "cell_value", text);
                    ++read.cells;
                    if (!text.isEmpty())
                        ++read.filled;
                }
            }
            // Left in place, these codes would be read again on the next sheet at positions that
            // belong to this one.
            rows.Clear();
            columns.Clear();
        }
    } catch (const TExcelError &e) {
        ShowError(e.Message());
        doc.reset();
        return false;
    }
    if (counts)
        *counts = read;
    return true;
}

// Reads the workbook and saves its values document in the temporary folder. Any failure gives a
// result with no path and no counts.
TFilledWorkbook ReadFilledWorkbook(const QString &workbookPath, const QString &tmpFolder)
{
    TFilledWorkbook read;
    pugi::xml_document doc;
    if (!ReadFilledWorkbook(workbookPath, doc, &read))
        return {};
    const QString path = ValuesDocumentPath(tmpFolder, workbookPath);
    QString error;
    if (!SaveDocument(doc, path, &error)) {
        ShowError(error);
        return {};
    }
    // Set only after the save, so a path in the result means the document was written;
    // ConfirmStoreValues relies on that.
    read.valuesPath = path;
    return read;
}

bool ConfirmStoreValues(const TFilledWorkbook &read)
{
    // A failed read has already shown its message, so it is refused without a question. The user
    // is asked only when the reading succeeded but found no values.
    if (read.valuesPath.isEmpty())
        return false;
    return read.HasValues() || AskYesNo(kNoValuesQuestion);
}

// The values document names codes and the codes document gives their places. If a value belongs to
// codes i1 and j2, and the codes document has i1 at row 7 and j2 at column 5, it is written to row
// 7, column 5.
QString BuildFormWorkbook(const QString &templatePath, const QString &codesPath, const QString &valuesPath,
                          const QString &outputPath)
{
    pugi::xml_document codesDoc, valuesDoc;
    if (!LoadOrTell(codesDoc, codesPath) || !LoadOrTell(valuesDoc, valuesPath))
        return QString();
    const pugi::xml_node values = ValuesElement(valuesDoc);
    const pugi::xml_node codes = CodesElement(codesDoc);
    // A missing element makes an empty node, which tests false. This is checked before the
    // workbook is opened, so nothing is written for a bad document.
    if (!values || !codes) {
        ShowError(kBadFormat);
        return QString();
    }
    return FillWorkbook(templatePath, outputPath, [&](TWExcell &excel, const TExcelApp &app) {
        TCodeTable rows, columns;
        for (pugi::xml_node codesSheet : codes.children()) {
            const QString name = Attr(codesSheet, "value");
            const TExcelSheet sheet = excel.SheetByName(name, app);
            const pugi::xml_node valuesSheet = ChildByValue(values, "sheet", name, false);
            // A sheet missing from the workbook or from the values keeps the template's contents.
            // The skip must come before the tables are filled, since it also passes over the
            // clearing at the end of the loop.
            if (sheet.IsEmpty() || !valuesSheet)
                continue;
            for (pugi::xml_node code : codesSheet.children("row"))
                rows.Add(Attr(code, "value"), code.attribute("i").as_int());
            for (pugi::xml_node code : codesSheet.children("column"))
                columns.Add(Attr(code, "value"), code.attribute("j").as_int());
            for (pugi::xml_node row : valuesSheet.children("row")) {
                const int r = rows.IndexOf(Attr(row, "value"));
                // Values whose row code the template does not have are dropped silently; the same
                // goes for columns below.
                if (r < 0)
                    continue;
                for (pugi::xml_node column : row.children("column")) {
                    const int c = columns.IndexOf(Attr(column, "value"));
                    if (c >= 0)
                        excel.SetCell(rows.At(r).number, columns.At(c).number, Attr(column, "cell_value"), sheet);
                }
            }
            // The next sheet must start with empty tables, or its values could land at this
            // sheet's positions.
            rows.Clear();
            columns.Clear();
        }
    });
}

// The codes document is written anew from the given template on each call, so the positions fit
// the very workbook that is filled next.
QString MakeFormWorkbook(const TTemplateFile &templateFile, const QString &valuesPath, const QString &idei,
                         const QString &tmpFolder, const QString &folder)
{
    const QString codes = WriteCodesDocument(templateFile.path, templateFile.name,
                                             CodesDocumentPath(tmpFolder, QString(), templateFile.storedFileName));
    if (codes.isEmpty())
        return QString();
    return BuildFormWorkbook(templateFile.path, codes, valuesPath,
                             FormWorkbookPath(folder, idei, templateFile.storedFileName));
}

// The shared path of open, change and save. An error thrown by fill is caught here as well, so
// callbacks can use the workbook without a try of their own.
QString FillWorkbook(const QString &sourcePath, const QString &outputPath,
                     const std::function<void(TWExcell &, const TExcelApp &)> &fill)
{
    TWExcell excel;
    const TExcelApp app = excel.GetExcel();
    if (!OpenWorkbook(excel, sourcePath, app))
        return QString();
    try {
        fill(excel, app);
        // SaveBook is given only app, so the target has to be set in it first; this is what
        // directs the result to outputPath and not to the source.
        app->path = outputPath;
        excel.SaveBook(app);
    } catch (const TExcelError &e) {
        ShowError(e.Message());
        return QString();
    }
    return outputPath;
}

// An xlsx template is answered as its own path without a copy, so the result may be the caller's
// source file and must not be treated as a temporary one. Other accepted books are opened and
// saved unchanged under the new ending: plan.v2.xls becomes plan.v2.xlsx in the folder.
QString TemplateAsXlsx(const QString &sourcePath, const QString &folder)
{
    const QFileInfo info(sourcePath);
    // Lower case lets endings such as .XLS pass the comparisons.
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("xlsx"))
        return sourcePath;
    if (suffix != QLatin1String("xls") && suffix != QLatin1String("ods")) {
        ShowError(QStringLiteral("Шаблон должен быть книгой .xlsx, .xls или .ods: %1").arg(sourcePath));
        return QString();
    }
    // Opening converts through LibreOffice, or refuses when it is not installed.
    return FillWorkbook(sourcePath, QDir(folder).filePath(info.completeBaseName() + QStringLiteral(".xlsx")),
                        [](TWExcell &, const TExcelApp &) {});
}

bool ShowWorkbook(const QString &path)
{
    // The ending is checked first, so a file of another kind is not handed to the spreadsheet
    // program.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("xlsx") && suffix != QLatin1String("xls") && suffix != QLatin1String("ods")) {
        ShowError(QStringLiteral("Открываются только книги .xlsx, .xls и .ods: %1").arg(path));
        return false;
    }
    // ShowFile is tried only when the path is an existing file. Both failures give the same
    // message with the path, so the user can open the book by hand.
    if (!QFileInfo(path).isFile() || !TWExcell::ShowFile(path, TSpreadsheetTarget::Excel)) {
        ShowError(QStringLiteral("Не удалось открыть книгу. Она сохранена в файле %1").arg(path));
        return false;
    }
    return true;
}

} // namespace formsdoc
