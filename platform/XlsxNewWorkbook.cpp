/*
 * Builds the XML of a one-sheet workbook as plain strings, without an XML tree. The sheet comes in
 * three steps that must reach the output in this order: head, the rows by index, tail. They append
 * to the caller's buffer, which may be emptied between calls. The functions after them return the
 * small parts around the sheet, and these depend on one another: part names, relationship ids and
 * style numbers used in one must exist in another. Texts are written inline in their cells, so the
 * package needs no shared string part.
 */
#include "XlsxNewWorkbook_p.h"

#include "XlsxCellRef_p.h"
#include "XlsxXml_p.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace xlsx::detail {

void SheetXml::head(std::string &out) const
{
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"";
    out += kMainNs;
    out += "\" xmlns:r=\"";
    out += kRelNs;
    out += "\"><dimension ref=\"";
    // The range is written before any row, so the store's maxRow and maxColumn must already cover
    // the whole sheet. With maxRow 3 and maxColumn 2 it is A1:B3; a store without rows gives A1.
    out += m_store.maxRow > 0 ? "A1:" + reference(m_store.maxRow, std::max(1, m_store.maxColumn)) : "A1";
    out += "\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
           "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
}

// Closes the elements that head left open, so it must follow the last row.
void SheetXml::tail(std::string &out) const
{
    out += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
           "header=\"0.3\" footer=\"0.3\"/></worksheet>";
}

void SheetXml::row(std::string &out, size_t index) const
{
    // The index is a position in the store, not a row number. The number comes from the row
    // itself, so missing rows simply leave a gap in the XML.
    const StoredRow &row = m_store.rows[index];
    char digits[16];
    // to_chars writes no terminating zero, hence the end pointer. The digits are kept because
    // every cell reference of the row ends in them.
    char *rowEnd = std::to_chars(digits, digits + sizeof digits, row.row).ptr;
    out += "<row r=\"";
    out.append(digits, rowEnd);
    out += "\">";
    const char *texts = m_store.texts.data();
    for (const StoredCell &cell : row.cells) {
        // A blank cell with a style must still be written, or its format would be lost.
        if (cell.kind == StoredEmpty && cell.style == StyleDefault)
            continue;
        // The last column, 16384, is XFD, so a reference needs at most three letters here.
        char ref[8];
        char *refEnd = appendColumn(ref, cell.column);
        out += "<c r=\"";
        out.append(ref, refEnd);
        out.append(digits, rowEnd);
        out += '"';
        if (cell.style == StyleCentredText)
            out += " s=\"1\"";
        const char *text = texts + cell.offset;
        switch (cell.kind) {
        case StoredNumber:
            // A stored number holds digits, a minus and a point, so it needs no escaping.
            out += "><v>";
            out.append(text, cell.length);
            out += "</v></c>";
            break;
        case StoredText: {
            // Without xml:space a reader may drop blanks at either end of the text. The length is
            // tested first because an empty text has no first or last character.
            const bool preserve = cell.length > 0
                && (std::strchr(" \t\n\r", text[0]) || std::strchr(" \t\n\r", text[cell.length - 1]));
            out += preserve ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">" : " t=\"inlineStr\"><is><t>";
            appendEscaped(out, text, cell.length);
            out += "</t></is></c>";
            break;
        }
        default:
            out += "/>";
        }
    }
    out += "</row>";
}

std::string newContentTypes()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
           "</Types>";
}

std::string newRootRels()
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"")
        + kPackageRelNs
        + "\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
}

std::string newWorkbook(const QString &sheetName)
{
    std::string name;
    appendUtf8(name, sheetName);
    std::string escaped;
    // Going byte by byte is fine for UTF-8: the bytes of a multi-byte character are all above 127
    // and cannot match a case here. The quote is escaped because the name goes into an attribute.
    for (char c : name) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook xmlns=\"") + kMainNs
        + "\" xmlns:r=\"" + kRelNs + "\"><bookViews><workbookView/></bookViews><sheets><sheet name=\"" + escaped
        + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
}

// Targets are relative to the xl folder. The id rId1 must stay the one that newWorkbook gives its
// sheet.
std::string newWorkbookRels()
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"")
        + kPackageRelNs
        + "\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
          "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/></Relationships>";
}

std::string newStyles()
{
    // Style 0 is the default; style 1 is a centred cell formatted as text ("@").
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet xmlns=\"") + kMainNs
        + "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
          "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
          "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
          "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
          "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
          "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\" applyAlignment=\"1\">"
          "<alignment horizontal=\"center\"/></xf></cellXfs>"
          "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
}

} // namespace xlsx::detail
