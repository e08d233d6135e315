/*
 * Does the string work between package XML and the program's text: element and attribute names,
 * part paths, UTF-8 conversion and the "_xHHHH_" escapes. For relationships, folderOf gives the
 * base that resolveTarget joins a target to, and relsOf gives the path of the part's own
 * relationships. For text, appendUtf8 turns a QString into bytes, appendEscaped makes those bytes
 * fit for character data, and decodeText undoes the "_xHHHH_" escapes but not the markup ones.
 * isEscapeAt is shared by both directions, so what the writer protects is exactly what the reader
 * would decode. The functions keep no state between calls.
 */
#include "XlsxXml_p.h"

#include <cstdlib>
#include <vector>

namespace xlsx::detail {

std::string prefixOf(pugi::xml_node node)
{
    const char *name = node.name();
    const char *colon = std::strchr(name, ':');
    // The colon is kept, so "x:row" gives "x:" and a local name can be appended directly; an
    // unprefixed name gives an empty string.
    return colon ? std::string(name, colon - name + 1) : std::string();
}

bool endsWith(const char *text, const char *tail)
{
    const size_t n = std::strlen(text);
    const size_t m = std::strlen(tail);
    // The length test comes first, or text + n - m would point before the start of a shorter text.
    return n >= m && std::strcmp(text + n - m, tail) == 0;
}

// The relationship id attribute ("r:id") of an element, whatever its prefix.
const char *relationshipId(pugi::xml_node node)
{
    // The colon is required, so a plain "id" attribute is passed over. The pointer returned
    // belongs to the document and lasts only as long as the attribute's value does.
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (std::strchr(a.name(), ':') && std::strcmp(localName(a.name()), "id") == 0)
            return a.value();
    return "";
}

namespace {

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
};

} // namespace

std::string serialize(const pugi::xml_document &doc)
{
    StringWriter writer;
    // Raw format adds no indentation or line breaks, which would otherwise become new whitespace
    // text between elements.
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    // A member of a local is not moved implicitly on return; without std::move the whole text
    // would be copied.
    return std::move(writer.out);
}

// Package paths: "xl/worksheets/sheet1.xml" from a relationship target seen from `base`
// (the folder of the part that owns the relationships).
std::string resolveTarget(const std::string &base, const std::string &target)
{
    // A leading slash means the package root, so base is ignored. From "xl/worksheets",
    // "../media/a.png" becomes "xl/media/a.png", while "/xl/a.xml" becomes "xl/a.xml".
    std::string path = target.starts_with('/') ? target.substr(1) : (base.empty() ? target : base + "/" + target);
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string piece = path.substr(start, end - start);
        if (piece == "..") {
            // A ".." with no folder left to drop is ignored, so the result never climbs above the
            // package root.
            if (!parts.empty())
                parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string &p : parts) {
        if (!result.empty())
            result += '/';
        result += p;
    }
    return result;
}

std::string folderOf(const std::string &part)
{
    // A part at the root has no slash and gives an empty folder, which resolveTarget accepts as
    // the root.
    const size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
std::string relsOf(const std::string &part)
{
    const size_t slash = part.rfind('/');
    if (slash == std::string::npos)
        return "_rels/" + part + ".rels";
    return part.substr(0, slash) + "/_rels/" + part.substr(slash + 1) + ".rels";
}

// ---- text conversion ----------------------------------------------------------------------

namespace {

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool isEscapeAt(const char *p, const char *end)
{
    // The length test guards the reads that follow: an escape takes seven bytes. The "x" must be
    // lower case, the digits may be either case.
    return end - p >= 7 && p[0] == '_' && p[1] == 'x' && isHex(p[2]) && isHex(p[3]) && isHex(p[4])
        && isHex(p[5]) && p[6] == '_';
}

void appendHexEscape(std::string &out, unsigned code)
{
    static const char digits[] = "0123456789ABCDEF";
    out += "_x";
    // Four digits, highest first: 0x0D gives "_x000D_".
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(code >> shift) & 0xF];
    out += '_';
}

} // namespace

// Appends a text as UTF-8 XML character data. Characters that XML cannot carry (control
// characters, a carriage return that a reader would turn into a line feed) take the
// spreadsheet escape "_xHHHH_"; an underscore that would read as such an escape is escaped
// itself.
// With `markup` false the markup characters stay as they are (for a tree that escapes them
// itself when written).
void appendEscaped(std::string &out, const char *p, size_t length, bool markup)
{
    const char *end = p + length;
    for (; p < end; ++p) {
        // Unsigned, so that bytes of multi-byte UTF-8 characters (0x80 and up) are not negative
        // and taken for control characters below.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!markup && (c == '&' || c == '<' || c == '>')) {
            out += static_cast<char>(c);
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\t':
        case '\n': out += static_cast<char>(c); break;
        case '_':
            // "_x0041_" is written "_x005F_x0041_"; decodeText turns the first seven bytes into
            // "_" and finds no escape in the remaining "x0041_". Only this call's bytes are seen,
            // so a text must be passed whole, not in pieces.
            if (isEscapeAt(p, end))
                appendHexEscape(out, '_');
            else
                out += '_';
            break;
        default:
            if (c < 0x20)
                appendHexEscape(out, c);
            else
                out += static_cast<char>(c);
        }
    }
}

void appendUtf8(std::string &out, const QString &text)
{
    const QChar *p = text.constData();
    const QChar *end = p + text.size();
    for (; p < end; ++p) {
        char32_t u = p->unicode();
        if (u < 0x80) {
            out += static_cast<char>(u);
            continue;
        }
        // A surrogate pair is joined into one code point before encoding: D83D DE00 is U+1F600 and
        // gives F0 9F 98 80. Half a pair has no valid UTF-8 form and becomes U+FFFD.
        if (QChar::isHighSurrogate(u) && p + 1 < end && p[1].isLowSurrogate()) {
            u = QChar::surrogateToUcs4(static_cast<char16_t>(u), p[1].unicode());
            ++p;
        } else if (QChar::isSurrogate(u)) {
            u = 0xFFFD;
        }
        if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (u >> 18));
            out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
}

// Character data of an element as the spreadsheet means it: "_xHHHH_" escapes decoded.
QString decodeText(const char *utf8)
{
    // No escape can exist without "_x", so most texts skip the byte-by-byte pass.
    if (!std::strstr(utf8, "_x"))
        return QString::fromUtf8(utf8);
    std::string out;
    const char *end = utf8 + std::strlen(utf8);
    for (const char *p = utf8; p < end; ++p) {
        if (isEscapeAt(p, end)) {
            const unsigned code = static_cast<unsigned>(std::strtoul(std::string(p + 2, 4).c_str(), nullptr, 16));
            appendUtf8(out, QString(QChar(static_cast<char16_t>(code))));
            // Six here and one from the loop step over the whole escape. The decoded character is
            // not scanned again, which keeps an escaped underscore from starting a new escape.
            p += 6;
        } else {
            out += *p;
        }
    }
    return QString::fromStdString(out);
}

bool hasOuterBlank(const std::string &text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // The empty test must come first: front() and back() need at least one character.
    return !text.empty() && (blank(text.front()) || blank(text.back()));
}

} // namespace xlsx::detail
