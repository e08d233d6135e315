#include "Uformssummary.h"

#include "Uformvalues.h"
#include "Umyutilites.h"
#include "Uformsbook.h"

#include <algorithm>
#include <cstring>
#include <cmath>

namespace formsdoc {

namespace {

QString ConversionMessage(const QString &key, const QString &text)
{
    return QStringLiteral("Ошибка перевода строки в число.\n") + key + QStringLiteral(": ") + text;
}

// A cell is accumulated only by these; "no" hands the decision to the column.
bool Accumulates(TOperation operation)
{
    return operation == TOperation::Sum || operation == TOperation::Avg || operation == TOperation::Text;
}

} // namespace

bool TFormsSummary::Begin(const QString &codesPath)
{
    pugi::xml_document doc;
    QString error;
    if (!LoadDocument(doc, codesPath, &error)) {
        ShowError(error);
        m_ended = true;
        return false;
    }
    return Begin(doc);
}

bool TFormsSummary::Begin(const pugi::xml_document &codesDoc)
{
    m_sheets.clear();
    m_totals.clear();
    m_keys.Clear();
    m_forms = 0;
    m_ended = false;
    const pugi::xml_node codes = CodesElement(codesDoc);
    if (!codes) {
        ShowError(kBadFormat);
        m_ended = true;
        return false;
    }
    QStringList unknown;
    const auto read = [&](TCodeTable &table, pugi::xml_node code, const char *numberName) {
        const QString value = Attr(code, "value");
        const TOperation operation = OperationByName(Attr(code, "operation"));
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
        for (int r = 0; r < sheet.rows.Count(); ++r) {
            for (int c = 0; c < sheet.columns.Count(); ++c) {
                const TCodeTable::Entry &row = sheet.rows.At(r);
                const TCodeTable::Entry &column = sheet.columns.At(c);
                sheet.totals.push_back(TotalOf(row.code + u'#' + column.code + u'#'));
                sheet.operations.push_back(row.operation == TOperation::No ? column.operation : row.operation);
            }
        }
        m_sheets.push_back(std::move(sheet));
    }
    if (!unknown.isEmpty())
        ShowError(QStringLiteral("Не определена операция для кодов: ") + unknown.join(QStringLiteral(", "))
                  + QStringLiteral(".\nЯчейки, операция которых берётся от этих кодов, в сводную не собираются."));
    return true;
}

int TFormsSummary::TotalOf(const QString &key)
{
    const int index = m_keys.IndexOf(key);
    if (index >= 0)
        return m_keys.At(index).number;
    const int added = static_cast<int>(m_totals.size());
    TTotal total;
    total.key = key;
    m_totals.push_back(std::move(total));
    m_keys.Add(key, added);
    return added;
}

bool TFormsSummary::AddForm(const QString &valuesPath)
{
    if (m_ended)
        return false;
    pugi::xml_document doc;
    QString error;
    if (!LoadDocument(doc, valuesPath, &error)) {
        ++m_forms;
        ShowError(error + QStringLiteral("\nЗначения этой формы в сводную не вошли."));
        return true;
    }
    return AddForm(doc);
}

bool TFormsSummary::AddForm(const pugi::xml_document &valuesDoc)
{
    if (m_ended)
        return false;
    ++m_forms;
    const pugi::xml_node values = ValuesElement(valuesDoc);
    if (!values) {
        ShowError(kBadFormat);
        m_ended = true;
        return false;
    }
    for (const TSheetCodes &sheet : m_sheets) {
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
                const std::size_t cell = static_cast<std::size_t>(r) * columnCount + c;
                const TOperation operation = sheet.operations[cell];
                if (Accumulates(operation))
                    Accumulate(m_totals[static_cast<std::size_t>(sheet.totals[cell])], operation,
                               column.attribute("cell_value").value());
            }
        }
    }
    return true;
}

void TFormsSummary::Accumulate(TTotal &total, TOperation operation, const char *utf8)
{
    double value = 0.0;
    if (operation != TOperation::Text && ReadPlainNumber(utf8, &value)) {
        AddNumber(total, operation, value);
        return;
    }
    const QString text = QString::fromUtf8(utf8);
    if (operation == TOperation::Text) {
        auto it = std::find_if(total.counts.begin(), total.counts.end(),
                               [&](const auto &entry) { return entry.first.compare(text, Qt::CaseInsensitive) == 0; });
        if (it == total.counts.end())
            total.counts.emplace_back(text, 1);
        else
            ++it->second;
        return;
    }
    const ParsedDouble parsed = ParseDouble(text);
    if (parsed.failed)
        ShowError(ConversionMessage(total.key, text));
    AddNumber(total, operation, parsed.failed ? 0.0 : parsed.value);
}

void TFormsSummary::AddNumber(TTotal &total, TOperation operation, double value)
{
    if (operation == TOperation::Sum) {
        total.hasSum = true;
        total.sum += value;
    } else {
        total.hasAverage = true;
        total.average += value;
    }
}

QString TFormsSummary::ResultText(const TTotal &total) const
{
    const auto number = [&](double value) {
        if (!std::isfinite(value)) {
            ShowError(ConversionMessage(total.key, FormatFloatText(value, 2, 16, 2)));
            value = 0.0;
        }
        return FormatFloatText(value, 2, 16, 2);
    };
    if (total.hasSum)
        return number(total.sum);
    if (total.hasAverage)
        return number(m_forms > 0 ? total.average / m_forms : 0.0);
    QString text;
    int all = 0;
    for (const auto &[value, n] : total.counts) {
        text += value + QStringLiteral(" - ") + QString::number(n) + u';';
        all += n;
    }
    return text + QStringLiteral("Всего - ") + QString::number(all);
}

QString TFormsSummary::ResultText(const QString &rowCode, const QString &columnCode) const
{
    const int index = m_keys.IndexOf(rowCode + u'#' + columnCode + u'#');
    if (index < 0)
        return ResultText(TTotal{});
    return ResultText(m_totals[static_cast<std::size_t>(m_keys.At(index).number)]);
}

QString TFormsSummary::Write(const QString &templatePath, const QString &outputPath) const
{
    if (m_ended)
        return QString();
    return FillWorkbook(templatePath, outputPath, [&](TWExcell &excel, const TExcelApp &app) {
        for (const TSheetCodes &sheet : m_sheets) {
            const TExcelSheet target = excel.SheetByName(sheet.name, app);
            if (target.IsEmpty())
                continue;
            const int columnCount = sheet.columns.Count();
            for (int r = 0; r < sheet.rows.Count(); ++r) {
                for (int c = 0; c < columnCount; ++c) {
                    const int total = sheet.totals[static_cast<std::size_t>(r) * columnCount + c];
                    excel.SetCell(sheet.rows.At(r).number, sheet.columns.At(c).number,
                                  ResultText(m_totals[static_cast<std::size_t>(total)]), target);
                }
            }
        }
    });
}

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
    const QString codes = WriteCodesDocument(templateFile.path, templateFile.name,
                                             CodesDocumentPath(tmpFolder, QString(), templateFile.storedFileName));
    if (codes.isEmpty())
        return QString();
    return SummaryWorkbook(codes, valuesPaths, templateFile.path,
                           SummaryWorkbookPath(folder, idei, templateFile.storedFileName));
}

} // namespace formsdoc
