/*
 * Declares the helpers for reading and writing package XML, with the small name lookups inline.
 * Elements are matched by local name, so "x:row" and "row" are found alike; the namespace address
 * itself is not checked. To follow a part's relationships, read the part named by relsOf and pass
 * each target to resolveTarget with folderOf of the same part.
 */
#pragma once
// The XML of a package's parts: names whatever their namespace prefix, package paths, and
// texts as the spreadsheet keeps them in character data.

#include <QString>

#include <pugixml.hpp>

#include <cstring>
#include <string>

namespace xlsx::detail {

const char kMainNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kPackageRelNs[] = "http://schemas.openxmlformats.org/package/2006/relationships";
// Only the tail of a relationship type, for endsWith; the slash makes the match start at a whole
// path segment.
const char kOfficeDocumentRel[] = "/officeDocument";
const char kWorksheetRel[] = "/worksheet";
const char kSharedStringsRel[] = "/sharedStrings";
const char kStylesRel[] = "/styles";
const char kCalcChainRel[] = "/calcChain";

// ---- XML helpers: parts may carry a namespace prefix ("x:sheetData") ----------------------

inline const char *localName(const char *name)
{
    const char *colon = std::strchr(name, ':');
    // Points into the given name, without a copy, and is valid only as long as that name.
    return colon ? colon + 1 : name;
}

inline bool isNamed(pugi::xml_node node, const char *local)
{
    // The type test matters because declarations and processing instructions have names too.
    return node.type() == pugi::node_element && std::strcmp(localName(node.name()), local) == 0;
}

inline pugi::xml_node childNamed(pugi::xml_node node, const char *local)
{
    // Looks at direct children only. With no match the node returned is null, and searching a null
    // node gives null again, so calls can be nested without a check between them.
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (isNamed(c, local))
            return c;
    return {};
}

std::string prefixOf(pugi::xml_node node);
bool endsWith(const char *text, const char *tail);
const char *relationshipId(pugi::xml_node node);

// Keeps comments, processing instructions, the declaration and whitespace-only text in the tree,
// so that serialize can write them back; pugixml's default flags would drop them.
constexpr unsigned kParseFlags = pugi::parse_declaration | pugi::parse_pi | pugi::parse_comments
    | pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata | pugi::parse_eol;

std::string serialize(const pugi::xml_document &doc);

std::string resolveTarget(const std::string &base, const std::string &target);
std::string folderOf(const std::string &part);
std::string relsOf(const std::string &part);

// Texts in character data.
void appendEscaped(std::string &out, const char *p, size_t length, bool markup = true);
// Converts only; markup and control characters still need appendEscaped.
void appendUtf8(std::string &out, const QString &text);
QString decodeText(const char *utf8);
bool hasOuterBlank(const std::string &text);

} // namespace xlsx::detail
