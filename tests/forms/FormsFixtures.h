#pragma once
// Workbooks of the forms tests, made by openpyxl, and what the tests read back from them.

#include "WorkbookFixture.h"

#include <QVariantMap>
#include <pugixml.hpp>

#include <sstream>
#include <string>

namespace formstest {

// A template and the same workbook filled by an institution (argv: template, filled).
// Sheet "Лист1": row codes below B3 (an empty cell, a repeated code in other letter case, a
// code after the end marker), column codes right of C2 (the marker in other letter case, an
// end marker in small letters that ends nothing, a capital J that is no code), a formula, a
// merged range, a bold title. "Пусто" has no codes. "Края" has its markers in row 249 and
// column 248, codes down to row 4999 and in column 249, and codes past the bounds. "Вне" has
// its markers just past the search area. "Строки" has row codes only, "Столбцы" column codes
// only.
inline const char kMakeForms[] = R"PY(
import sys, openpyxl
from openpyxl.styles import Font
def template():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Лист1"
    ws["A1"] = "Форма 1"
    ws["A1"].font = Font(bold=True)
    ws["B3"] = "#Коды_строк#"
    for r, code in [(4, "is0a"), (6, "ia02"), (7, "it03"), (8, "is0A"), (9, "#Конец#"), (10, "in99")]:
        ws.cell(row=r, column=2, value=code)
    ws["C2"] = "#коды_столбцов#"
    for c, code in [(4, "js1"), (5, "ja2"), (6, "#конец#"), (7, "Jx"), (8, "jt3"), (9, "#Конец#"), (10, "jn4")]:
        ws.cell(row=2, column=c, value=code)
    ws["D12"] = "=SUM(D4:D8)"
    ws["A13"] = "Объединено"
    ws.merge_cells("A13:C13")
    wb.create_sheet("Пусто")["A1"] = "ничего"
    e = wb.create_sheet("Края")
    e.cell(row=249, column=1, value="#Коды_строк#")
    e.cell(row=300, column=1, value="is1")
    e.cell(row=4999, column=1, value="is2")
    e.cell(row=5000, column=1, value="is3")
    e.cell(row=1, column=248, value="#Коды_столбцов#")
    e.cell(row=1, column=249, value="js9")
    e.cell(row=1, column=250, value="js10")
    o = wb.create_sheet("Вне")
    o.cell(row=250, column=1, value="#Коды_строк#")
    o.cell(row=251, column=1, value="is1")
    o.cell(row=1, column=250, value="#Коды_столбцов#")
    o.cell(row=1, column=251, value="js1")
    s = wb.create_sheet("Строки")
    s["A1"] = "#Коды_строк#"; s["A2"] = "is1"; s["A3"] = "#Конец#"; s["B2"] = 4
    k = wb.create_sheet("Столбцы")
    k["A1"] = "#Коды_столбцов#"; k["B1"] = "js1"; k["B2"] = 4
    return wb
wb = template()
wb.save(sys.argv[1])
ws = wb["Лист1"]
for ref, v in [("D4", 5), ("E4", 2.5), ("H4", "Да"), ("D6", "abc"), ("H6", "нет"), ("D7", 1),
               ("D8", 7), ("E8", "1,5"), ("H8", "Да")]:
    ws[ref] = v
e = wb["Края"]
e.cell(row=300, column=249, value=10)
e.cell(row=4999, column=249, value="x")
e.cell(row=5000, column=249, value="не читается")
wb.save(sys.argv[2])
)PY";

// Cells of a workbook as [type, value] by sheet and reference (argv: file, "formulas" or
// "values", then "sheet!ref" ...), with the sheet's merged ranges, the bold flag of A1 and the
// sheet names. "values" reads as a reader that does not calculate: a formula's cached value.
inline const char kReadCells[] = R"PY(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], data_only=sys.argv[2] == "values")
out = {"sheets": wb.sheetnames}
for arg in sys.argv[3:]:
    sheet, ref = arg.split("!")
    v = wb[sheet][ref].value
    out[arg] = [type(v).__name__, v]
for ws in wb.worksheets:
    out["merged " + ws.title] = sorted(str(r) for r in ws.merged_cells.ranges)
    out["bold " + ws.title] = bool(ws["A1"].font and ws["A1"].font.b)
print(json.dumps(out, ensure_ascii=False))
)PY";

inline QVariantMap readCells(const QString &file, const QStringList &refs)
{
    return wbtest::runPythonJson(kReadCells, QStringList{file, QStringLiteral("formulas")} + refs).toMap();
}

// The same as a reader that does not calculate sees them: formulas give their cached values.
inline QVariantMap readCachedCells(const QString &file, const QStringList &refs)
{
    return wbtest::runPythonJson(kReadCells, QStringList{file, QStringLiteral("values")} + refs).toMap();
}

// A document as compact text without its declaration: goldens compare names, attribute
// order and values exactly.
inline std::string compact(const pugi::xml_document &doc)
{
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

} // namespace formstest
