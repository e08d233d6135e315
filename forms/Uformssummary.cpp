/*
 * Totals the filled forms of one template cell by cell and writes the results into a copy of that
 * template. Begin turns the codes document into one table set per sheet: codes, total keys and
 * operations. AddForm looks up each cell of a values document in these tables and hands its text
 * to m_values; Write walks the same tables and puts the result texts at the stored row and column
 * numbers. Begin has to succeed before forms are added, and m_ended makes AddForm and Write refuse
 * once a run has failed.
 */
#include "Uformssummary.h"

#include "Uformvalues.h"
#include "Umyutilites.h"
#include "Uformsbook.h"

#include <algorithm>
#include <cstring>
#include <cmath>

namespace formsdoc {

namespace {

// A cell is accumulated only by these; "no" hands the decision to the column.
bool Accumulates(TOperation operation)
{
    // Unknown is refused together with No; Accumulate would otherwise count such a cell as text,
    // because its last branch takes whatever is neither Sum nor Avg.
    return operation == TOperation::Sum || operation == TOperation::Avg || operation == TOperation::Text;
}

} // namespace

bool TFormsSummary::Begin(const QString &codesPath)
{
    pugi::xml_document doc;
    QString error;
    if (!LoadDocument(doc, codesPath, &error)) {
        ShowError(error);
        // AddForm and Write now refuse until a later Begin succeeds.
        m_ended = true;
        return false;
    }
    return Begin(doc);
}

bool TFormsSummary::Begin(const pugi::xml_document &codesDoc)
{
    m_sheets.clear();
    m_keyNames.Clear();
    m_values->Clear();
    m_ended = false;
    const pugi::xml_node codes = CodesElement(codesDoc);
    if (!codes) {
        ShowError(kBadFormat);
        m_ended = true;
        return false;
    }
    QStringList unknown;
    // The position attribute is "i" for rows and "j" for columns; as_int gives 0 when it is
    // missing or not a number.
    const auto read = [&](TCodeTable &table, pugi::xml_node code, const char *numberName) {
        const QString value = Attr(code, "value");
        const TOperation operation = OperationByName(Attr(code, "operation"));
        // A code repeated on other sheets or in another letter case is named once in the message.
        if (operation == TOperation::Unknown && !unknown.contains(value, Qt::CaseInsensitive))
            unknown << value;
        table.Add(value, code.attribute(numberName).as_int(), operation);
    };
    for (pugi::xml_node sheetNode : codes.children()) {
        TSheetCodes sheet;
        sheet.name = Attr(sheetNode, "value");
        for (pugi::xml_node code : sheetNode.children()) {
            if (std::strcmp(code.name(), "row") == 0)
                read(sheet.rows, code, "i");
            else if (std::strcmp(code.name(), "column") == 0)
                read(sheet.columns, code, "j");
        }
        // The pairs are laid out only after all codes of the sheet are read, since a repeated code
        // may still change its operation. The order is row by row: with 3 columns, row index 2 and
        // column index 1 land at 2 * 3 + 1 = 7.
        for (int r = 0; r < sheet.rows.Count(); ++r) {
            for (int c = 0; c < sheet.columns.Count(); ++c) {
                const TCodeTable::Entry &row = sheet.rows.At(r);
                const TCodeTable::Entry &column = sheet.columns.At(c);
                const QString key = CellKey(sheet.name, row.code, column.code);
                // The look-up ignores letter case, so a sheet element whose name repeats an
                // earlier one finds the existing key and shares its total.
                if (m_keyNames.IndexOf(key) < 0)
                    m_keyNames.Add(key, 0);
                sheet.keys.push_back(KeyOf(sheet.name, row.code, column.code));
                // Only a row code of No gives way to the column: No with Avg gives Avg, Sum with
                // Avg gives Sum, and Unknown with Sum stays Unknown, which leaves the cell out.
                sheet.operations.push_back(row.operation == TOperation::No ? column.operation : row.operation);
            }
        }
        m_sheets.push_back(std::move(sheet));
    }
    // Unknown codes do not stop the run; the other cells are still collected.
    if (!unknown.isEmpty())
        ShowError(QStringLiteral("Не определена операция для кодов: ") + unknown.join(QStringLiteral(", "))
                  + QStringLiteral(".\nЯчейки, операция которых берётся от этих кодов, в сводную не собираются."));
    return true;
}

bool TFormsSummary::AddForm(const QString &valuesPath)
{
    if (m_ended)
        return false;
    pugi::xml_document doc;
    QString error;
    if (!LoadDocument(doc, valuesPath, &error)) {
        // The other overload, which does the counting for a readable document, is not reached
        // here, so the form is counted now. The answer stays true and the caller goes on with the
        // next form.
        CountForm();
        ShowError(error + QStringLiteral("\nЗначения этой формы в сводную не вошли."));
        return true;
    }
    return AddForm(doc);
}

bool TFormsSummary::AddForm(const pugi::xml_document &valuesDoc)
{
    if (m_ended)
        return false;
    CountForm();
    const pugi::xml_node values = ValuesElement(valuesDoc);
    if (!values) {
        ShowError(kBadFormat);
        m_ended = true;
        return false;
    }
    for (const TSheetCodes &sheet : m_sheets) {
        // Sheet names must match exactly; a sheet absent from this form adds nothing to its
        // totals.
        const pugi::xml_node valuesSheet = ChildByValue(values, "sheet", sheet.name, false);
        if (!valuesSheet)
            continue;
        const int columnCount = sheet.columns.Count();
        for (pugi::xml_node row : valuesSheet.children("row")) {
            const int r = sheet.rows.IndexOfUtf8(row.attribute("value").value());
            if (r < 0)
                continue;
            for (pugi::xml_node column : row.children("column")) {
                const int c = sheet.columns.IndexOfUtf8(column.attribute("value").value());
                if (c < 0)
                    continue;
                // Same layout as in Begin. The cast comes before the multiplication, so the
                // product is not computed in int.
                const std::size_t cell = static_cast<std::size_t>(r) * columnCount + c;
                const TOperation operation = sheet.operations[cell];
                if (Accumulates(operation))
                    Accumulate(sheet.keys[cell], operation, column.attribute("cell_value").value());
            }
        }
    }
    return true;
}

void TFormsSummary::Accumulate(const QString &key, TOperation operation, const char *utf8)
{
    // Most filled cells are plain numbers: read without a detour through QString.
    double number = 0.0;
    // A Text cell skips the number reader even when it holds digits, because the text itself is
    // counted.
    if (operation != TOperation::Text && ReadPlainNumber(utf8, &number)) {
        if (operation == TOperation::Sum)
            m_values->AddSum(key, number);
        else
            m_values->AddAverage(key, number);
        return;
    }
    // Sum and Avg texts that the quick reader declines go to the QString overloads, with the key
    // to name the cell.
    const QString text = QString::fromUtf8(utf8);
    if (operation == TOperation::Sum)
        m_values->AddSum(key, text);
    else if (operation == TOperation::Avg)
        m_values->AddAverage(key, text);
    else
        m_values->CountPair(key, text);
}

// Sheet "A", row "rs1" and column "cn2" give "A!rs1#cn2#".
QString TFormsSummary::CellKey(const QString &sheet, const QString &rowCode, const QString &columnCode)
{
    return sheet + u'!' + rowCode + u'#' + columnCode + u'#';
}

QString TFormsSummary::KeyOf(const QString &sheet, const QString &rowCode, const QString &columnCode) const
{
    const QString key = CellKey(sheet, rowCode, columnCode);
    const int index = m_keyNames.IndexOf(key);
    // A pair unknown to the codes document keeps the key just built.
    return index < 0 ? key : m_keyNames.At(index).code;
}

QString TFormsSummary::ResultText(const QString &sheet, const QString &rowCode, const QString &columnCode) const
{
    return m_values->ResultText(KeyOf(sheet, rowCode, columnCode), QStringLiteral(";"));
}

QString TFormsSummary::ResultText(const QString &rowCode, const QString &columnCode) const
{
    for (const TSheetCodes &sheet : m_sheets)
        if (sheet.rows.IndexOf(rowCode) >= 0 && sheet.columns.IndexOf(columnCode) >= 0)
            return ResultText(sheet.name, rowCode, columnCode);
    // No sheet holds both codes, so the key is built without a sheet name.
    return ResultText(QString(), rowCode, columnCode);
}

QString TFormsSummary::Write(const QString &templatePath, const QString &outputPath) const
{
    // The user has already seen the message that ended the run, so none is shown here.
    if (m_ended)
        return QString();
    return FillWorkbook(templatePath, outputPath, [&](TWExcell &excel, const TExcelApp &app) {
        for (const TSheetCodes &sheet : m_sheets) {
            const TExcelSheet target = excel.SheetByName(sheet.name, app);
            // A sheet named in the codes but absent from the workbook is skipped; the others are
            // still written.
            if (target.IsEmpty())
                continue;
            const int columnCount = sheet.columns.Count();
            for (int r = 0; r < sheet.rows.Count(); ++r) {
                for (int c = 0; c < columnCount; ++c) {
                    const QString &key = sheet.keys[static_cast<std::size_t>(r) * columnCount + c];
                    excel.SetCell(sheet.rows.At(r).number, sheet.columns.At(c).number,
                                  m_values->ResultText(key, QStringLiteral(";")), target);
                }
            }
        }
    });
}

// Stops at the first AddForm that returns false and writes nothing then. An unreadable values
// document does not stop it, and an empty list still produces a workbook.
QString SummaryWorkbook(const QString &codesPath, const QStringList &valuesPaths, const QString &templatePath,
                        const QString &outputPath)
{
    TFormsSummary summary;
    if (!summary.Begin(codesPath))
        return QString();
    for (const QString &path : valuesPaths)
        if (!summary.AddForm(path))
            return QString();
    return summary.Write(templatePath, outputPath);
}

} // namespace formsdoc

namespace formsdoc {

QString MakeSummaryWorkbook(const TTemplateFile &templateFile, const QStringList &valuesPaths, const QString &idei,
                            const QString &tmpFolder, const QString &folder)
{
    // The empty folder argument selects the tmp folder and the "shxls_" prefix. For the stored
    // name "plan.xls" and idei "12" the codes go to shxls_plan.xml and the summary to
    // 12_sborka_plan.xlsx.
    const QString codes = WriteCodesDocument(templateFile.path, templateFile.name,
                                             CodesDocumentPath(tmpFolder, QString(), templateFile.storedFileName));
    if (codes.isEmpty())
        return QString();
    return SummaryWorkbook(codes, valuesPaths, templateFile.path,
                           SummaryWorkbookPath(folder, idei, templateFile.storedFileName));
}

} // namespace formsdoc
