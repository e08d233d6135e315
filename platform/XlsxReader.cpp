/*
 * Turns an opened .xlsx container into what the workbook keeps in memory: its worksheets' names
 * and part paths, the shared strings and the date kinds of cell styles. Opening follows the
 * package's own links: the root relationships name the workbook part, whose relationships name the
 * sheets, strings and styles. Parts go through parsePart, which locates, reads and parses them
 * within the memory budget. Strings are loaded at opening, and a failure there refuses the
 * workbook; styles wait until a cell's date kind is first asked for, and a failure there only
 * leaves dates shown as numbers.
 */
#include "XlsxWorkbook_p.h"

#include "XlsxXml_p.h"

#include <cstring>

namespace xlsx {
using namespace detail;

// The three messages mark three outcomes here: a package lacking what makes it a workbook, a part
// that is present but cannot be parsed or used, and content the budget or the allocator refuses.
QString detail::notWorkbook(const QString &path)
{
    return QStringLiteral("Файл не является книгой Excel (.xlsx): %1").arg(path);
}

QString detail::damaged(const QString &path)
{
    return QStringLiteral("Книга повреждена: %1").arg(path);
}

QString detail::tooLarge(const QString &path)
{
    return QStringLiteral("Книга слишком велика: %1").arg(path);
}

// Parses a part in place: its bytes and its tree are both charged to the workbook's
// budget, and the tree owns the bytes.
bool Workbook::Impl::parsePart(const std::string &name, pugi::xml_document &doc, QString *error)
{
    const zip_int64_t index = zip_name_locate(zip.archive, name.c_str(), ZIP_FL_NOCASE);
    zip_uint64_t size = 0;
    if (index < 0) {
        if (error)
            *error = notWorkbook(path);
        return false;
    }
    if (!entrySize(static_cast<zip_uint64_t>(index), &size, error))
        return false;
    BudgetScope scope(&budget);
    // The document frees this buffer later through pugixml's deallocation function, so it must
    // come from the matching allocator. An empty part still asks for one byte, so a null result
    // means a refusal and not a size of zero.
    auto *data = static_cast<char *>(pugi::get_memory_allocation_function()(size ? size : 1));
    if (!data) {
        if (error)
            *error = tooLarge(path);
        return false;
    }
    if (!readEntryInto(static_cast<zip_uint64_t>(index), data, size, error)) {
        // Until the document takes the buffer over, each early return has to free it.
        pugi::get_memory_deallocation_function()(data);
        return false;
    }
    // Document type declarations have no place in a workbook; refusing them keeps
    // entity tricks out altogether.
    const std::string_view text(data, size);
    if (text.find("<!DOCTYPE") != std::string_view::npos || text.find("<!ENTITY") != std::string_view::npos) {
        pugi::get_memory_deallocation_function()(data);
        if (error)
            *error = QStringLiteral("Книга содержит недопустимые объявления XML (DTD): %1").arg(path);
        return false;
    }
    // Ownership passes to the document here even when parsing fails, so freeing data after this
    // call would free it twice. The nodes refer to text inside this buffer.
    const pugi::xml_parse_result result = doc.load_buffer_inplace_own(data, size, kParseFlags, pugi::encoding_auto);
    if (!result) {
        if (error)
            *error = result.status == pugi::status_out_of_memory ? tooLarge(path) : damaged(path);
        return false;
    }
    return true;
}

// Appends to out without clearing it. An empty part name stands for the package itself; targets
// are resolved against the folder of the part that owns the relationships.
bool Workbook::Impl::readRelationships(const std::string &part, std::vector<Relationship> *out, QString *error)
{
    pugi::xml_document doc;
    if (!parsePart(relsOf(part), doc, error))
        return false;
    const std::string base = folderOf(part);
    for (pugi::xml_node r = doc.document_element().first_child(); r; r = r.next_sibling()) {
        if (!isNamed(r, "Relationship"))
            continue;
        // An external target is an address outside the package, so it must not be resolved to a
        // part path.
        if (std::strcmp(r.attribute("TargetMode").value(), "External") == 0)
            continue;
        out->push_back({r.attribute("Id").value(), r.attribute("Type").value(),
                        resolveTarget(base, r.attribute("Target").value())});
    }
    return true;
}

// Needs the archive open and a non-null error. When it fails, the part paths and the list of
// sheets may already be partly filled.
bool Workbook::Impl::openPackage(QString *error)
{
    std::vector<Relationship> rootRels;
    if (!hasPart("[Content_Types].xml") || !readRelationships(std::string(), &rootRels, error)) {
        *error = notWorkbook(path);
        return false;
    }
    // There is no break, so the last matching relationship wins if there are several.
    for (const Relationship &r : rootRels)
        if (endsWith(r.type.c_str(), kOfficeDocumentRel))
            workbookPart = r.target;
    if (workbookPart.empty()) {
        *error = notWorkbook(path);
        return false;
    }
    pugi::xml_document workbook;
    if (!parsePart(workbookPart, workbook, error))
        return false;
    const pugi::xml_node root = workbook.document_element();
    if (!isNamed(root, "workbook")) {
        *error = notWorkbook(path);
        return false;
    }
    // pugixml yields an empty string for a missing element or attribute, so date1904 is then
    // false. Both spellings of an XML boolean count as true.
    const char *date1904Value = childNamed(root, "workbookPr").attribute("date1904").value();
    date1904 = std::strcmp(date1904Value, "1") == 0 || std::strcmp(date1904Value, "true") == 0;

    std::vector<Relationship> rels;
    if (!readRelationships(workbookPart, &rels, error))
        return false;
    // The map points into rels, so rels must not grow while the sheets are matched. A repeated id
    // keeps its last relationship.
    std::map<std::string, const Relationship *> byId;
    for (const Relationship &r : rels) {
        byId[r.id] = &r;
        if (endsWith(r.type.c_str(), kSharedStringsRel))
            sharedStringsPart = r.target;
        else if (endsWith(r.type.c_str(), kStylesRel))
            stylesPart = r.target;
    }
    // Sheets are kept in the order the workbook part lists them, not that of the relationships.
    // Their cells are read later, by loadSheet.
    for (pugi::xml_node s = childNamed(root, "sheets").first_child(); s; s = s.next_sibling()) {
        if (!isNamed(s, "sheet"))
            continue;
        auto it = byId.find(relationshipId(s));
        if (it == byId.end() || !endsWith(it->second->type.c_str(), kWorksheetRel))
            continue; // chart sheets and the like are not worksheets
        SheetState sheet;
        sheet.name = decodeText(s.attribute("name").value());
        sheet.part = it->second->target;
        sheets.push_back(std::move(sheet));
    }
    if (sheets.empty()) {
        *error = notWorkbook(path);
        return false;
    }
    // Text cells are nothing without their strings: a table that cannot be read makes the
    // workbook unreadable, not its texts empty.
    return loadStrings(error);
}

bool Workbook::Impl::loadStrings(QString *error)
{
    if (sharedStringsPart.empty())
        return true;
    pugi::xml_document doc;
    if (!parsePart(sharedStringsPart, doc, error))
        return false;
    if (!isNamed(doc.document_element(), "sst")) {
        *error = damaged(path);
        return false;
    }
    for (pugi::xml_node si = doc.document_element().first_child(); si; si = si.next_sibling()) {
        if (!isNamed(si, "si"))
            continue;
        // A cell refers to a string by its position, so an item with no text is stored too;
        // skipping it would shift the numbers of those after it.
        sharedStrings.push_back(richText(si));
        // A QString holds two bytes per UTF-16 unit: a text of 100 units is charged 200 bytes on
        // top of kStringBytes.
        if (!budget.charge(kStringBytes + sharedStrings.back().size() * 2)) {
            *error = tooLarge(path);
            return false;
        }
    }
    return true;
}

// The text of a string item: its <t>, or its runs' <t> joined (phonetic runs left out).
QString Workbook::Impl::richText(pugi::xml_node item)
{
    if (pugi::xml_node t = childNamed(item, "t"))
        return decodeText(t.text().get());
    QString text;
    for (pugi::xml_node r = item.first_child(); r; r = r.next_sibling())
        if (isNamed(r, "r"))
            text += decodeText(childNamed(r, "t").text().get());
    return text;
}

void Workbook::Impl::loadStyles()
{
    if (stylesLoaded)
        return;
    // Set before reading, so a styles part that is missing or unreadable is not tried again for
    // each cell.
    stylesLoaded = true;
    if (stylesPart.empty())
        return;
    pugi::xml_document doc;
    if (!parsePart(stylesPart, doc, nullptr))
        return;
    const pugi::xml_node root = doc.document_element();
    std::map<int, DateKind> custom;
    for (pugi::xml_node f = childNamed(root, "numFmts").first_child(); f; f = f.next_sibling())
        if (isNamed(f, "numFmt"))
            custom[f.attribute("numFmtId").as_int()] = customDateKind(f.attribute("formatCode").value());
    // One entry is added per xf, in order, so a cell's s attribute indexes cellDateKinds directly:
    // s="2" is the third xf. A format code declared in the workbook goes before the built-in
    // meaning of the same id.
    for (pugi::xml_node xf = childNamed(root, "cellXfs").first_child(); xf; xf = xf.next_sibling()) {
        if (!isNamed(xf, "xf"))
            continue;
        const int id = xf.attribute("numFmtId").as_int();
        auto it = custom.find(id);
        cellDateKinds.push_back(it != custom.end() ? it->second : builtinDateKind(id));
    }
}

// A style outside the table is not a date; when the styles could not be read the table is empty,
// so this holds for every style.
DateKind Workbook::Impl::dateKindOfStyle(int style)
{
    loadStyles();
    return style >= 0 && static_cast<size_t>(style) < cellDateKinds.size() ? cellDateKinds[style] : NotDate;
}

} // namespace xlsx
