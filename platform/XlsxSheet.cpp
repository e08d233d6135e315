/*
 * Reads and edits the cells of an opened sheet directly in its XML tree. loadSheet parses the part
 * and has indexSheet build two indexes, rows by number and cells by row and column, whose nodes
 * point into that tree. domCellText turns a cell's node into text by its type; setDomCell rewrites
 * a cell through domCell, which finds the node or inserts a new one in its place. The indexes must
 * keep matching the tree, so a new row or cell is entered in them when it is made. Edits set flags
 * that saving acts on.
 */
#include "XlsxWorkbook_p.h"

#include "OdbcQuirks.h"
#include "XlsxCellRef_p.h"
#include "XlsxXml_p.h"

#include <QDateTime>

#include <charconv>
#include <cstring>

namespace xlsx {
using namespace detail;

// Does its work once per sheet; later calls return at the loaded flag. The index is not checked,
// so it must be within sheets.
bool Workbook::Impl::loadSheet(int index, QString *error)
{
    SheetState &sheet = sheets[index];
    if (sheet.loaded)
        return true;
    if (sheet.part.empty()) { // a new sheet
        sheet.loaded = true;
        return true;
    }
    // The attributes made explicit below are charged as well.
    BudgetScope scope(&budget);
    // The document stays local until the sheet is fully indexed, so a refused sheet does not keep
    // its tree.
    auto doc = std::make_unique<pugi::xml_document>();
    if (!parsePart(sheet.part, *doc, error))
        return false;
    sheet.root = doc->document_element();
    sheet.sheetData = childNamed(sheet.root, "sheetData");
    if (!isNamed(sheet.root, "worksheet") || !sheet.sheetData) {
        if (error)
            *error = damaged(path);
        return false;
    }
    sheet.prefix = prefixOf(sheet.root);
    const QString refused = indexSheet(sheet);
    if (!refused.isEmpty()) {
        // The indexed nodes belong to the local document, which goes away on return, so they must
        // not outlive it.
        sheet.rows.clear();
        sheet.cells.clear();
        if (error)
            *error = refused;
        return false;
    }
    // Moving the pointer leaves the document where it is in memory, so root, sheetData and the
    // indexed nodes stay valid.
    sheet.doc = std::move(doc);
    sheet.loaded = true;
    return true;
}

// Indexes the rows and cells of a parsed sheet; the refusal's message, or an empty text.
// A position left implied is made explicit, so new rows and cells can go around it. Rows
// past the last one and columns past XFD are refused, as is a text cell whose string is
// not in the table.
QString Workbook::Impl::indexSheet(SheetState &sheet)
{
    int rowNumber = 0;
    for (pugi::xml_node row = sheet.sheetData.first_child(); row; row = row.next_sibling()) {
        if (!isNamed(row, "row"))
            continue;
        pugi::xml_attribute r = row.attribute("r");
        // A row without a positive number of its own follows the one before it: after r="3", a row
        // with no r becomes 4. Such a row right after the last allowed one is refused, as it would
        // overflow the sheet.
        const qint64 own = digitsValue(r.value());
        if (own > Workbook::kMaxRows || (own <= 0 && rowNumber >= Workbook::kMaxRows))
            return damaged(path);
        if (own > 0) {
            rowNumber = static_cast<int>(own);
        } else {
            ++rowNumber;
            (r ? r : row.append_attribute("r")).set_value(rowNumber);
        }
        if (!budget.charge(kRowIndexBytes))
            return tooLarge(path);
        // emplace keeps the first node when a row number is repeated, whereas a repeated cell
        // position below keeps the last.
        sheet.rows.emplace(rowNumber, row);
        int column = 0;
        for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
            if (!isNamed(cell, "c"))
                continue;
            pugi::xml_attribute ref = cell.attribute("r");
            int cr = 0;
            int cc = 0;
            if (parseReference(ref.value(), &cr, &cc)) {
                // Only the column is taken from the reference; the row is that of the enclosing
                // element. With no reference the cell goes one past the previous, so after C5
                // comes D5. Text that is present but not a reference is refused.
                column = cc;
            } else if (*ref.value() || column >= Workbook::kMaxColumns) {
                return damaged(path);
            } else {
                ++column;
                (ref ? ref : cell.append_attribute("r")).set_value(reference(rowNumber, column).c_str());
            }
            if (std::strcmp(cell.attribute("t").value(), "s") == 0 && !knownString(cell))
                return damaged(path);
            if (!budget.charge(kCellIndexBytes))
                return tooLarge(path);
            sheet.cells[cellKey(rowNumber, column)] = cell;
        }
    }
    return QString();
}

// Whether a shared-string cell's value is an index into the table (or it has no value).
bool Workbook::Impl::knownString(pugi::xml_node cell) const
{
    const pugi::xml_node v = childNamed(cell, "v");
    if (!v)
        return true;
    const qint64 index = digitsValue(v.text().get());
    // With three strings in the table, 0 to 2 are accepted and 3 is not.
    return index >= 0 && static_cast<size_t>(index) < sharedStrings.size();
}

// Gives an empty text for a cell with no value and for an error cell. A value that does not read
// as its type says is returned as it stands in the file.
QString Workbook::Impl::domCellText(pugi::xml_node cell)
{
    const char *type = cell.attribute("t").value();
    if (std::strcmp(type, "inlineStr") == 0)
        return richText(childNamed(cell, "is"));
    const pugi::xml_node v = childNamed(cell, "v");
    if (!v)
        return QString();
    const char *value = v.text().get();
    if (std::strcmp(type, "s") == 0) { // checked when the sheet was read
        const qint64 index = digitsValue(value);
        return index >= 0 && static_cast<size_t>(index) < sharedStrings.size() ? sharedStrings[index] : QString();
    }
    if (std::strcmp(type, "str") == 0)
        return decodeText(value);
    if (std::strcmp(type, "b") == 0)
        return std::strcmp(value, "1") == 0 ? QStringLiteral("True") : QStringLiteral("False");
    if (std::strcmp(type, "e") == 0)
        return QString();
    if (std::strcmp(type, "d") == 0) {
        const QDateTime at = QDateTime::fromString(QString::fromUtf8(value), Qt::ISODate);
        if (!at.isValid())
            return QString::fromUtf8(value);
        // Midnight is taken to mean that no time was given, so only the date is shown.
        return at.time() == QTime(0, 0) ? OdbcQuirks::dateText(at.date()) : OdbcQuirks::timestampText(at);
    }
    double number = 0;
    const char *end = value + std::strlen(value);
    // from_chars ignores the locale, so the decimal separator is a point on any system. The whole
    // value must be consumed: "12abc" stops after 12 and is returned as text.
    const auto res = std::from_chars(value, end, number);
    if (res.ec != std::errc() || res.ptr != end)
        return QString::fromUtf8(value);
    // A date is stored as a plain number, and only the cell's style tells them apart. A cell
    // without a style attribute uses style 0.
    const DateKind kind = dateKindOfStyle(cell.attribute("s").as_int(0));
    return kind == NotDate ? OdbcQuirks::numberText(number) : dateText(number, kind, date1904);
}

// Returns the cell's node, creating the row and the cell if needed. Cells must stand in column
// order within a row and rows in number order, so new nodes are inserted and not just appended.
pugi::xml_node Workbook::Impl::domCell(SheetState &sheet, int row, int column)
{
    auto found = sheet.cells.find(cellKey(row, column));
    if (found != sheet.cells.end())
        return found->second;

    pugi::xml_node rowNode;
    // lower_bound gives either the row itself or the next one after it: with rows 2 and 5, asking
    // for 3 finds 5, and the new row goes before it.
    auto r = sheet.rows.lower_bound(row);
    if (r != sheet.rows.end() && r->first == row) {
        rowNode = r->second;
    } else {
        const std::string name = sheet.prefix + "row";
        rowNode = r != sheet.rows.end() ? sheet.sheetData.insert_child_before(name.c_str(), r->second)
                                        : sheet.sheetData.append_child(name.c_str());
        rowNode.append_attribute("r").set_value(row);
        sheet.rows.emplace(row, rowNode);
    }
    pugi::xml_node before;
    // The first cell further right marks the place: column 3 in a row holding A, B and D goes
    // before D. This relies on indexSheet having given each cell an explicit reference.
    for (pugi::xml_node c = rowNode.first_child(); c; c = c.next_sibling()) {
        int cr = 0;
        int cc = 0;
        if (isNamed(c, "c") && parseReference(c.attribute("r").value(), &cr, &cc) && cc > column) {
            before = c;
            break;
        }
    }
    const std::string name = sheet.prefix + "c";
    pugi::xml_node cell = before ? rowNode.insert_child_before(name.c_str(), before)
                                 : rowNode.append_child(name.c_str());
    cell.append_attribute("r").set_value(reference(row, column).c_str());
    sheet.cells[cellKey(row, column)] = cell;
    extendDimension(sheet, row, column);
    return cell;
}

// Widens the sheet's recorded range to take in a new cell; a sheet that records none, or an
// unreadable one, is left as it is.
void Workbook::Impl::extendDimension(SheetState &sheet, int row, int column)
{
    pugi::xml_attribute ref = childNamed(sheet.root, "dimension").attribute("ref");
    if (!ref)
        return;
    const std::string value = ref.value();
    const size_t colon = value.find(':');
    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    if (!parseReference(value.substr(0, colon).c_str(), &r1, &c1))
        return;
    // A single reference serves as both corners: "B2" with a new cell at row 1, column 3 becomes
    // "B1:C2".
    if (colon == std::string::npos) {
        r2 = r1;
        c2 = c1;
    } else if (!parseReference(value.substr(colon + 1).c_str(), &r2, &c2)) {
        return;
    }
    const std::string extended = reference(std::min(r1, row), std::min(c1, column)) + ":"
        + reference(std::max(r2, row), std::max(c2, column));
    ref.set_value(extended.c_str());
}

// Replaces the content of a cell and keeps its style attribute, so the formatting stays.
void Workbook::Impl::setDomCell(SheetState &sheet, int row, int column, const QString &text, CellKind kind)
{
    pugi::xml_node cell = domCell(sheet, row, column);
    for (const char *name : {"f", "v", "is"}) {
        while (pugi::xml_node c = childNamed(cell, name)) {
            // Remembered for saving, where the calculation chain must then be dropped.
            if (std::strcmp(name, "f") == 0)
                formulaRemoved = true;
            cell.remove_child(c);
        }
    }
    // The old type and metadata describe the content just removed; a leftover t="s" would make a
    // new number read as a string index.
    for (const char *name : {"t", "cm", "vm"})
        cell.remove_attribute(name);
    sheet.modified = true;
    modified = true;
    // An empty text leaves the cell in place without a value.
    if (text.isEmpty())
        return;
    std::string canonical;
    // A number is written without a type attribute, which means numeric. Other text goes inline
    // into the cell, so the shared strings need not change.
    if (kind == CellKind::Value && LooksLikeNumber(text, &canonical)) {
        cell.append_child((sheet.prefix + "v").c_str()).text().set(canonical.c_str());
        return;
    }
    std::string utf8;
    appendUtf8(utf8, text);
    std::string plain;
    appendEscaped(plain, utf8.data(), utf8.size(), false);
    cell.append_attribute("t").set_value("inlineStr");
    pugi::xml_node t = cell.append_child((sheet.prefix + "is").c_str()).append_child((sheet.prefix + "t").c_str());
    // Without this attribute a reading program may drop the blanks at the ends of the text.
    if (hasOuterBlank(plain))
        t.append_attribute("xml:space").set_value("preserve");
    t.text().set(plain.c_str());
}

} // namespace xlsx
