#pragma once
// The workbook side of the data-collection forms: the codes of a template, a filled workbook
// read into a values document, a form workbook built from the template and stored values,
// templates brought to .xlsx, and workbooks handed to the desktop.
//
// The functions work on files only; the table classes extract templates and values
// documents from the database, call one function each and store what comes back. Failures
// are shown to the user (dialogs service) and answered with an empty path or false; nothing
// is written then.

#include "Uwexcell.h"

#include <QString>

#include <pugixml.hpp>

#include <functional>

namespace formsdoc {

// Reads the codes of every worksheet of the template workbook into `doc` (Uformsxmldoc.h).
// A code whose second letter names no operation, row or column code alike, stops the build
// with a message naming the code and the sheet; false then.
bool BuildCodesDocument(const QString &templatePath, const QString &templateName, pugi::xml_document &doc);
// The same, saved to `codesPath`; the path, or empty after a message.
QString WriteCodesDocument(const QString &templatePath, const QString &templateName, const QString &codesPath);

struct TFilledWorkbook {
    QString valuesPath; // the values document written; empty after a message
    int cells = 0;      // crossings of a row code and a column code
    int filled = 0;     // those with a non-empty text
    bool HasValues() const { return filled > 0; }
};

// Reads a filled workbook (from outside: the workbook layer's bounds apply) into a values
// document: on every sheet the markers are searched in rows and columns 1 .. 249, the codes
// read below and right of them, and the cell at every crossing taken. Saved as
// ValuesDocumentPath(tmpFolder, workbookPath).
TFilledWorkbook ReadFilledWorkbook(const QString &workbookPath, const QString &tmpFolder);
// The same into `doc` only; false after a message when the workbook cannot be read.
bool ReadFilledWorkbook(const QString &workbookPath, pugi::xml_document &doc, TFilledWorkbook *counts);

inline const QString kNoValuesQuestion = QStringLiteral(
    "В книге не найдено ни одного заполненного значения формы (нет кодов строк и столбцов или "
    "все ячейки пусты).\nЗаменить сохранённые значения формы пустыми?");
// Whether the read workbook may replace the stored values: a workbook without any value is
// stored only when the user agrees.
bool ConfirmStoreValues(const TFilledWorkbook &read);

// The template with the values of the values document placed by code (row and column codes
// of the codes document, without regard to letter case), saved to `outputPath`; every other
// cell, style, merged range, formula and sheet stays as the template has it. The path, or
// empty after a message.
QString BuildFormWorkbook(const QString &templatePath, const QString &codesPath, const QString &valuesPath,
                          const QString &outputPath);

// A template as the table classes hand it over: its workbook extracted from the database,
// its name and its stored file name.
struct TTemplateFile {
    QString path;
    QString name;
    QString storedFileName;
};

// A form as a workbook in one call: the template's codes written to the tmp folder, then
// the form workbook `<idei>_<file name>` built in `folder` from the values document. The
// workbook's path, or empty after a message.
QString MakeFormWorkbook(const TTemplateFile &templateFile, const QString &valuesPath, const QString &idei,
                         const QString &tmpFolder, const QString &folder);

// Opens the workbook `sourcePath`, lets `fill` write into it and saves it as `outputPath`
// (the source stays as it is). The path, or empty after a message.
QString FillWorkbook(const QString &sourcePath, const QString &outputPath,
                     const std::function<void(TWExcell &, const TExcelApp &)> &fill);

// A template picked for upload, as .xlsx: an .xlsx is taken as it is; an .xls or .ods is
// converted by LibreOffice into `folder` when it is installed and refused otherwise. The
// path of the .xlsx, or empty after a message.
QString TemplateAsXlsx(const QString &sourcePath, const QString &folder);

// Opens a saved workbook in the desktop's spreadsheet program, or in LibreOffice Calc when the
// desktop has no launcher that answers; only .xlsx, .xls and .ods files are handed over, and
// never through a shell. False after a message.
bool ShowWorkbook(const QString &path);

} // namespace formsdoc
