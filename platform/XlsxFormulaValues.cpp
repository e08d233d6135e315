#include "XlsxWorkbook_p.h"

#include "XlsxCellRef_p.h"
#include "XlsxXml_p.h"

#include <charconv>
#include <cstring>

namespace xlsx {
using namespace detail;

// The ranges of a formula that sums cells of its own sheet: "SUM(D4:D8)", "sum($D$4:$D$8, F4)".
// False for any other formula, one naming another sheet or a name included.
bool Workbook::Impl::sumRanges(std::string_view formula, std::vector<CellRange> *ranges)
{
    std::string text;
    for (const char c : formula)
        if (c != ' ')
            text += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (text.starts_with('='))
        text.erase(0, 1);
    if (!text.starts_with("SUM(") || !text.ends_with(')') || text.size() == 5)
        return false;
    const std::string inner = text.substr(4, text.size() - 5);
    for (size_t start = 0; start <= inner.size();) {
        const size_t comma = std::min(inner.find(',', start), inner.size());
        const std::string argument = inner.substr(start, comma - start);
        const size_t colon = argument.find(':');
        const std::string first = argument.substr(0, colon);
        const std::string last = colon == std::string::npos ? first : argument.substr(colon + 1);
        CellRange range;
        if (!parseReference(first.c_str(), &range.r1, &range.c1) || !parseReference(last.c_str(), &range.r2, &range.c2))
            return false;
        if (range.r1 > range.r2)
            std::swap(range.r1, range.r2);
        if (range.c1 > range.c2)
            std::swap(range.c1, range.c2);
        ranges->push_back(range);
        start = comma + 1;
    }
    return true;
}

// The sum of the ranges from the values their cells hold, as the spreadsheet program adds
// them: numbers count, texts, booleans and blanks do not. False when a cell of the ranges
// holds a formula (its value is known only by computing it) or an error.
bool Workbook::Impl::rangeSum(const SheetState &sheet, const std::vector<CellRange> &ranges, double *sum)
{
    double total = 0;
    for (const CellRange &range : ranges) {
        for (auto row = sheet.rows.lower_bound(range.r1); row != sheet.rows.end() && row->first <= range.r2; ++row) {
            for (pugi::xml_node cell = row->second.first_child(); cell; cell = cell.next_sibling()) {
                int r = 0, c = 0;
                if (!isNamed(cell, "c") || !parseReference(cell.attribute("r").value(), &r, &c) || c < range.c1
                    || c > range.c2)
                    continue;
                if (childNamed(cell, "f"))
                    return false;
                const char *type = cell.attribute("t").value();
                if (std::strcmp(type, "e") == 0 || std::strcmp(type, "d") == 0)
                    return false;
                const pugi::xml_node v = childNamed(cell, "v");
                if (!v || (*type && std::strcmp(type, "n") != 0))
                    continue;
                const char *value = v.text().get();
                const char *end = value + std::strlen(value);
                double number = 0;
                const auto read = std::from_chars(value, end, number);
                if (read.ec != std::errc() || read.ptr != end)
                    return false;
                total += number;
            }
        }
    }
    *sum = total;
    return true;
}

// The value of a formula cell that a reader which does not calculate can show: a sum over
// cells whose values the sheet holds (what the form wrote, blanks and constants). False for
// every other formula, an array formula and a shared formula's followers included.
bool Workbook::Impl::knownFormulaValue(const SheetState &sheet, pugi::xml_node formula, std::string *value)
{
    const char *kind = formula.attribute("t").value();
    if (*kind && std::strcmp(kind, "normal") != 0 && std::strcmp(kind, "shared") != 0)
        return false;
    std::vector<CellRange> ranges;
    double sum = 0;
    if (!sumRanges(formula.text().get(), &ranges) || !rangeSum(sheet, ranges, &sum))
        return false;
    char buf[32];
    *value = std::string(buf, std::to_chars(buf, buf + sizeof buf, sum).ptr);
    return true;
}

// A patched sheet goes without the cached values of its formulas, so that every
// spreadsheet program computes them anew (LibreOffice ignores fullCalcOnLoad); the values
// stay in the tree for reading on. A sum whose cells all hold their values gets its value
// anew instead, so that a reader that does not calculate (a mail or file preview) shows
// the totals of a form.
std::string Workbook::Impl::serializeWithFreshFormulaValues(SheetState &sheet)
{
    std::vector<std::pair<pugi::xml_node, std::string>> cached;
    std::string known;
    for (const auto &[key, found] : sheet.cells) {
        pugi::xml_node cell = found;
        const pugi::xml_node formula = childNamed(cell, "f");
        if (!formula)
            continue;
        pugi::xml_node v = childNamed(cell, "v");
        if (knownFormulaValue(sheet, formula, &known)) {
            cell.remove_attribute("t");
            if (!v)
                v = cell.insert_child_after((sheet.prefix + "v").c_str(), formula);
            v.text().set(known.c_str());
        } else if (v) {
            cached.emplace_back(cell, v.text().get());
            cell.remove_child(v);
        }
    }
    std::string xml = serialize(*sheet.doc);
    for (auto &[cell, value] : cached)
        cell.append_child((sheet.prefix + "v").c_str()).text().set(value.c_str());
    return xml;
}

} // namespace xlsx
