#include "XlsxPackage.h"

#include "OdbcQuirks.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <pugixml.hpp>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <dlfcn.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace xlsx {
namespace {

const char kMainNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kPackageRelNs[] = "http://schemas.openxmlformats.org/package/2006/relationships";
const char kOfficeDocumentRel[] = "/officeDocument";
const char kWorksheetRel[] = "/worksheet";
const char kSharedStringsRel[] = "/sharedStrings";
const char kStylesRel[] = "/styles";
const char kCalcChainRel[] = "/calcChain";

QString notWorkbook(const QString &path)
{
    return QStringLiteral("Файл не является книгой Excel (.xlsx): %1").arg(path);
}

QString damaged(const QString &path)
{
    return QStringLiteral("Книга повреждена: %1").arg(path);
}

QString tooLarge(const QString &path)
{
    return QStringLiteral("Книга слишком велика: %1").arg(path);
}

// ---- memory of parsed parts ----------------------------------------------------------------
// A small file can unpack to a huge tree, so what a workbook's parts take once parsed is
// counted against its bound. pugixml takes all its memory through the functions below; while
// a workbook parses, its budget is the thread's current one and an allocation past the bound
// fails (the parse then reports "out of memory"). Each block remembers the budget it was
// charged to, so freeing it later gives the memory back there.

struct MemoryBudget {
    qint64 used = 0;
    qint64 limit = 0;

    bool charge(qint64 bytes)
    {
        if (used + bytes > limit)
            return false;
        used += bytes;
        return true;
    }
};

thread_local MemoryBudget *t_budget = nullptr;

struct BlockHeader {
    size_t size;
    MemoryBudget *budget;
};
static_assert(sizeof(BlockHeader) == 16, "the header keeps the block aligned as malloc does");

void *countedAllocate(size_t size)
{
    MemoryBudget *budget = t_budget;
    if (budget && !budget->charge(static_cast<qint64>(size)))
        return nullptr;
    auto *header = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + size));
    if (!header) {
        if (budget)
            budget->used -= static_cast<qint64>(size);
        return nullptr;
    }
    *header = BlockHeader{size, budget};
    return header + 1;
}

void countedDeallocate(void *block)
{
    if (!block)
        return;
    BlockHeader *header = static_cast<BlockHeader *>(block) - 1;
    if (header->budget)
        header->budget->used -= static_cast<qint64>(header->size);
    std::free(header);
}

// Whether pugixml still allocates with its own functions, that is, no module installed a pair.
bool pugixmlOwnMemory()
{
    Dl_info current{}, library{};
    return dladdr(reinterpret_cast<void *>(pugi::get_memory_allocation_function()), &current) != 0
        && dladdr(reinterpret_cast<void *>(&pugi::get_memory_allocation_function), &library) != 0
        && current.dli_fbase == library.dli_fbase;
}

// Installed before main, so every document of the program uses the same pair. A plug-in
// carries a copy of this unit and keeps the program's pair: its own functions go when it is
// unloaded, while the program's documents are still freed through the pair.
[[maybe_unused]] const bool g_countedMemory = [] {
    if (!pugixmlOwnMemory())
        return false;
    pugi::set_memory_management_functions(countedAllocate, countedDeallocate);
    return true;
}();

// Makes a workbook's budget the current one for a scope.
class BudgetScope {
public:
    explicit BudgetScope(MemoryBudget *budget) : m_before(t_budget) { t_budget = budget; }
    ~BudgetScope() { t_budget = m_before; }
    BudgetScope(const BudgetScope &) = delete;
    BudgetScope &operator=(const BudgetScope &) = delete;

private:
    MemoryBudget *m_before;
};

// What the program's own indexes take per row, cell and shared string, charged to the same
// budget (a map node and its bucket, with the allocator's overhead).
constexpr qint64 kRowIndexBytes = 64;
constexpr qint64 kCellIndexBytes = 48;
constexpr qint64 kStringBytes = 48;

// ---- XML helpers: parts may carry a namespace prefix ("x:sheetData") ----------------------

const char *localName(const char *name)
{
    const char *colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

bool isNamed(pugi::xml_node node, const char *local)
{
    return node.type() == pugi::node_element && std::strcmp(localName(node.name()), local) == 0;
}

pugi::xml_node childNamed(pugi::xml_node node, const char *local)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (isNamed(c, local))
            return c;
    return {};
}

std::string prefixOf(pugi::xml_node node)
{
    const char *name = node.name();
    const char *colon = std::strchr(name, ':');
    return colon ? std::string(name, colon - name + 1) : std::string();
}

bool endsWith(const char *text, const char *tail)
{
    const size_t n = std::strlen(text);
    const size_t m = std::strlen(tail);
    return n >= m && std::strcmp(text + n - m, tail) == 0;
}

// The relationship id attribute ("r:id") of an element, whatever its prefix.
const char *relationshipId(pugi::xml_node node)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (std::strchr(a.name(), ':') && std::strcmp(localName(a.name()), "id") == 0)
            return a.value();
    return "";
}

constexpr unsigned kParseFlags = pugi::parse_declaration | pugi::parse_pi | pugi::parse_comments
    | pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata | pugi::parse_eol;

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
};

std::string serialize(const pugi::xml_document &doc)
{
    StringWriter writer;
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(writer.out);
}

// Package paths: "xl/worksheets/sheet1.xml" from a relationship target seen from `base`
// (the folder of the part that owns the relationships).
std::string resolveTarget(const std::string &base, const std::string &target)
{
    std::string path = target.starts_with('/') ? target.substr(1) : (base.empty() ? target : base + "/" + target);
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string piece = path.substr(start, end - start);
        if (piece == "..") {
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
    const size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash);
}

std::string relsOf(const std::string &part)
{
    const size_t slash = part.rfind('/');
    if (slash == std::string::npos)
        return "_rels/" + part + ".rels";
    return part.substr(0, slash) + "/_rels/" + part.substr(slash + 1) + ".rels";
}

// ---- text conversion ----------------------------------------------------------------------

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool isEscapeAt(const char *p, const char *end)
{
    return end - p >= 7 && p[0] == '_' && p[1] == 'x' && isHex(p[2]) && isHex(p[3]) && isHex(p[4])
        && isHex(p[5]) && p[6] == '_';
}

void appendHexEscape(std::string &out, unsigned code)
{
    static const char digits[] = "0123456789ABCDEF";
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(code >> shift) & 0xF];
    out += '_';
}

// Appends a text as UTF-8 XML character data. Characters that XML cannot carry (control
// characters, a carriage return that a reader would turn into a line feed) take the
// spreadsheet escape "_xHHHH_"; an underscore that would read as such an escape is escaped
// itself.
// With `markup` false the markup characters stay as they are (for a tree that escapes them
// itself when written).
void appendEscaped(std::string &out, const char *p, size_t length, bool markup = true)
{
    const char *end = p + length;
    for (; p < end; ++p) {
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
    if (!std::strstr(utf8, "_x"))
        return QString::fromUtf8(utf8);
    std::string out;
    const char *end = utf8 + std::strlen(utf8);
    for (const char *p = utf8; p < end; ++p) {
        if (isEscapeAt(p, end)) {
            const unsigned code = static_cast<unsigned>(std::strtoul(std::string(p + 2, 4).c_str(), nullptr, 16));
            appendUtf8(out, QString(QChar(static_cast<char16_t>(code))));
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
    return !text.empty() && (blank(text.front()) || blank(text.back()));
}

// ---- cell references ---------------------------------------------------------------------

// Columns are at most XFD; the buffer still holds any positive int.
char *appendColumn(char *out, int column)
{
    char letters[8];
    int n = 0;
    while (column > 0) {
        const int rest = (column - 1) % 26;
        letters[n++] = static_cast<char>('A' + rest);
        column = (column - 1) / 26;
    }
    while (n > 0)
        *out++ = letters[--n];
    return out;
}

std::string reference(int row, int column)
{
    char buf[24];
    char *p = appendColumn(buf, column);
    p = std::to_chars(p, buf + sizeof buf, row).ptr;
    return std::string(buf, p);
}

// "B12" -> row 12, column 2; false when it is not a cell reference in range.
bool parseReference(const char *ref, int *row, int *column)
{
    int col = 0;
    const char *p = ref;
    while (*p == '$')
        ++p;
    for (; *p >= 'A' && *p <= 'Z'; ++p) {
        col = col * 26 + (*p - 'A' + 1);
        if (col > Workbook::kMaxColumns)
            return false;
    }
    while (*p == '$')
        ++p;
    int r = 0;
    const char *digits = p;
    for (; *p >= '0' && *p <= '9'; ++p) {
        r = r * 10 + (*p - '0');
        if (r > Workbook::kMaxRows)
            return false;
    }
    if (*p != 0 || p == digits || col == 0 || r == 0)
        return false;
    *row = r;
    *column = col;
    return true;
}

// The value of an attribute that is all digits, capped just above the largest row; -1 when
// it is missing, empty or not a plain number.
qint64 digitsValue(const char *text)
{
    if (!*text)
        return -1;
    qint64 value = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return -1;
        value = std::min<qint64>(value * 10 + (*text - '0'), Workbook::kMaxRows + 1LL);
    }
    return value;
}

quint64 cellKey(int row, int column)
{
    return (static_cast<quint64>(row) << 16) | static_cast<quint64>(column);
}

// ---- date formats ------------------------------------------------------------------------

enum DateKind : quint8 { NotDate = 0, DateOnly = 1, DateTime = 2 };

DateKind builtinDateKind(int id)
{
    if ((id >= 14 && id <= 17))
        return DateOnly;
    if (id == 22)
        return DateTime;
    return NotDate;
}

DateKind customDateKind(const char *code)
{
    bool date = false;
    bool time = false;
    bool quoted = false;
    bool bracket = false;
    for (const char *p = code; *p; ++p) {
        const char c = *p;
        if (quoted) {
            quoted = c != '"';
            continue;
        }
        if (bracket) {
            bracket = c != ']';
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '[')
            bracket = true;
        else if (c == '\\' && p[1])
            ++p;
        else if (c == ';')
            break; // the first section decides
        else if (c == 'd' || c == 'D' || c == 'y' || c == 'Y')
            date = true;
        else if (c == 'h' || c == 'H' || c == 's' || c == 'S')
            time = true;
    }
    if (!date)
        return NotDate;
    return time ? DateTime : DateOnly;
}

QString dateText(double serial, DateKind kind, bool date1904)
{
    if (!(serial >= 0) || serial > 2958465.0) // beyond 31.12.9999
        return OdbcQuirks::numberText(serial);
    qint64 days = static_cast<qint64>(std::floor(serial));
    qint64 seconds = std::llround((serial - static_cast<double>(days)) * 86400.0);
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    QDate date;
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(days);
    } else {
        // The 1900 system counts a 29 February 1900 that never was.
        date = QDate(1899, 12, 30).addDays(days < 61 ? days + 1 : days);
    }
    return kind == DateTime && seconds != 0 ? OdbcQuirks::timestampText(date, static_cast<int>(seconds) * 1000)
                                            : OdbcQuirks::dateText(date);
}

QString numberFromCanonical(const char *p, size_t length)
{
    double value = 0;
    const auto res = std::from_chars(p, p + length, value);
    if (res.ec != std::errc() || res.ptr != p + length)
        return QString::fromUtf8(p, static_cast<qsizetype>(length));
    return OdbcQuirks::numberText(value);
}

// ---- the package as it came --------------------------------------------------------------

struct ZipInput {
    QByteArray bytes;
    zip_t *archive = nullptr;
    ~ZipInput()
    {
        if (archive)
            zip_discard(archive);
    }
};

// ---- the compact cell store of a new sheet ------------------------------------------------

enum StoredKind : quint8 { StoredEmpty = 0, StoredNumber = 1, StoredText = 2 };
enum StoredStyle : quint8 { StyleDefault = 0, StyleCentredText = 1 };

struct StoredCell {
    quint64 offset;
    quint32 length;
    quint16 column;
    quint8 kind;
    quint8 style;
};

struct StoredRow {
    int row;
    std::vector<StoredCell> cells;
};

struct CellStore {
    std::vector<StoredRow> rows;
    std::string texts;
    int maxRow = 0;
    int maxColumn = 0;

    StoredRow &row(int number)
    {
        if (rows.empty() || rows.back().row < number) {
            // Rows of a sheet are mostly as wide as the one before: one allocation each.
            const size_t width = rows.empty() ? 0 : rows.back().cells.size();
            rows.push_back(StoredRow{number, {}});
            rows.back().cells.reserve(width);
            return rows.back();
        }
        if (rows.back().row == number)
            return rows.back();
        auto it = std::lower_bound(rows.begin(), rows.end(), number,
                                   [](const StoredRow &r, int n) { return r.row < n; });
        if (it == rows.end() || it->row != number)
            it = rows.insert(it, StoredRow{number, {}});
        return *it;
    }

    const StoredCell *find(int rowNumber, int column) const
    {
        auto it = std::lower_bound(rows.begin(), rows.end(), rowNumber,
                                   [](const StoredRow &r, int n) { return r.row < n; });
        if (it == rows.end() || it->row != rowNumber)
            return nullptr;
        auto c = std::lower_bound(it->cells.begin(), it->cells.end(), column,
                                  [](const StoredCell &cell, int n) { return cell.column < n; });
        return c == it->cells.end() || c->column != column ? nullptr : &*c;
    }

    void set(int rowNumber, int column, StoredKind kind, StoredStyle style, const char *data, size_t length)
    {
        StoredRow &r = row(rowNumber);
        StoredCell cell{texts.size(), static_cast<quint32>(length), static_cast<quint16>(column),
                        kind, style};
        texts.append(data, length);
        if (r.cells.empty() || r.cells.back().column < column) {
            r.cells.push_back(cell);
        } else {
            auto it = std::lower_bound(r.cells.begin(), r.cells.end(), column,
                                       [](const StoredCell &c, int n) { return c.column < n; });
            if (it != r.cells.end() && it->column == column)
                *it = cell; // the old text stays in the buffer unused
            else
                r.cells.insert(it, cell);
        }
        maxRow = std::max(maxRow, rowNumber);
        maxColumn = std::max(maxColumn, column);
    }
};

// The XML of a stored sheet: its head, its rows one at a time, its tail.
class SheetXml {
public:
    explicit SheetXml(const CellStore &store) : m_store(store) {}

    size_t rowCount() const { return m_store.rows.size(); }

    void head(std::string &out) const
    {
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"";
        out += kMainNs;
        out += "\" xmlns:r=\"";
        out += kRelNs;
        out += "\"><dimension ref=\"";
        out += m_store.maxRow > 0 ? "A1:" + reference(m_store.maxRow, std::max(1, m_store.maxColumn)) : "A1";
        out += "\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
               "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
    }

    void tail(std::string &out) const
    {
        out += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
               "header=\"0.3\" footer=\"0.3\"/></worksheet>";
    }

    void row(std::string &out, size_t index) const
    {
        const StoredRow &row = m_store.rows[index];
        char digits[16];
        char *rowEnd = std::to_chars(digits, digits + sizeof digits, row.row).ptr;
        out += "<row r=\"";
        out.append(digits, rowEnd);
        out += "\">";
        const char *texts = m_store.texts.data();
        for (const StoredCell &cell : row.cells) {
            if (cell.kind == StoredEmpty && cell.style == StyleDefault)
                continue;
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
                out += "><v>";
                out.append(text, cell.length);
                out += "</v></c>";
                break;
            case StoredText: {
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

private:
    const CellStore &m_store;
};

// A part of a new sheet's XML deflated on its own: a range of rows, the first part with the
// sheet's head and the last with its tail. A part ends at a byte boundary (the last ends the
// stream), so the parts joined in order are one deflate stream; their CRCs combine.
struct DeflatedPart {
    // Deflated bytes in blocks of a fixed size: no block moves or stands half empty while the
    // part grows.
    static constexpr size_t kBlock = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t lastUsed = kBlock;
    uLong crc = 0;
    zip_uint64_t size = 0, compressedSize = 0;
    bool ok = false;

    // Room for more bytes: the free end of the last block, a new one when it is full.
    std::pair<char *, size_t> room()
    {
        if (lastUsed == kBlock) {
            blocks.push_back(std::make_unique<char[]>(kBlock));
            lastUsed = 0;
        }
        return {blocks.back().get() + lastUsed, kBlock - lastUsed};
    }
    void wrote(size_t n)
    {
        lastUsed += n;
        compressedSize += n;
    }
    size_t blockBytes(size_t i) const { return i + 1 == blocks.size() ? lastUsed : kBlock; }
};

DeflatedPart deflatePart(const SheetXml &xml, size_t firstRow, size_t endRow, bool first, bool last, int level)
{
    constexpr size_t kPiece = 64 * 1024;
    DeflatedPart part;
    part.crc = crc32(0, nullptr, 0);
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return part;
    std::string piece;
    piece.reserve(kPiece + 4096);
    const auto feed = [&](int flush) {
        part.crc = crc32(part.crc, reinterpret_cast<const Bytef *>(piece.data()), uInt(piece.size()));
        part.size += piece.size();
        zs.next_in = reinterpret_cast<Bytef *>(piece.data());
        zs.avail_in = uInt(piece.size());
        int rc;
        do {
            const auto [to, free] = part.room();
            zs.next_out = reinterpret_cast<Bytef *>(to);
            zs.avail_out = uInt(free);
            rc = deflate(&zs, flush);
            part.wrote(free - zs.avail_out);
        } while (rc == Z_OK && (zs.avail_out == 0 || zs.avail_in > 0 || flush == Z_FINISH));
        piece.clear();
        return flush == Z_FINISH ? rc == Z_STREAM_END : rc == Z_OK || rc == Z_BUF_ERROR;
    };
    bool ok = true;
    if (first)
        xml.head(piece);
    for (size_t r = firstRow; ok && r < endRow; ++r) {
        xml.row(piece, r);
        if (piece.size() >= kPiece)
            ok = feed(Z_NO_FLUSH);
    }
    if (ok && last)
        xml.tail(piece);
    part.ok = ok && feed(last ? Z_FINISH : Z_SYNC_FLUSH);
    deflateEnd(&zs);
    return part;
}

// The sheet of a new workbook deflated at saving, in one pass over its rows and in parts on the
// cores at hand. The archive takes the bytes as they are, told their sizes and CRC: the sheet is
// neither measured in a dry pass first nor compressed by the archive in one stream.
struct DeflatedSheet {
    std::vector<DeflatedPart> parts;
    zip_uint64_t size = 0, compressedSize = 0;
    uLong crc = 0;
    size_t part = 0, block = 0, offset = 0; // the reading position
    zip_error_t error;

    DeflatedSheet() { zip_error_init(&error); }
    ~DeflatedSheet() { zip_error_fini(&error); }

    bool make(const CellStore &store, int level)
    {
        constexpr size_t kRowsPerPart = 16384;
        constexpr size_t kMostParts = 4; // each part has its deflate state and buffers
        const SheetXml xml(store);
        const size_t rows = xml.rowCount();
        const size_t cores = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMostParts);
        const size_t count = std::clamp<size_t>(rows / kRowsPerPart, 1, cores);
        parts.clear();
        parts.resize(count);
        std::vector<std::thread> workers;
        const auto deflateOne = [&](size_t i) {
            parts[i] = deflatePart(xml, rows * i / count, rows * (i + 1) / count, i == 0, i + 1 == count, level);
        };
        for (size_t i = 1; i < count; ++i)
            workers.emplace_back(deflateOne, i);
        deflateOne(0);
        for (std::thread &w : workers)
            w.join();
        crc = crc32(0, nullptr, 0);
        for (const DeflatedPart &p : parts) {
            if (!p.ok)
                return false;
            crc = crc32_combine(crc, p.crc, z_off_t(p.size));
            size += p.size;
            compressedSize += p.compressedSize;
        }
        return true;
    }

    static zip_int64_t callback(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t cmd)
    {
        auto *self = static_cast<DeflatedSheet *>(userdata);
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            self->part = self->block = self->offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            auto *out = static_cast<char *>(data);
            zip_uint64_t done = 0;
            while (done < length && self->part < self->parts.size()) {
                const DeflatedPart &p = self->parts[self->part];
                if (self->block == p.blocks.size()) {
                    ++self->part;
                    self->block = self->offset = 0;
                    continue;
                }
                const size_t bytes = p.blockBytes(self->block);
                const size_t n = std::min<size_t>(length - done, bytes - self->offset);
                std::memcpy(out + done, p.blocks[self->block].get() + self->offset, n);
                done += n;
                self->offset += n;
                if (self->offset == bytes) {
                    ++self->block;
                    self->offset = 0;
                }
            }
            return static_cast<zip_int64_t>(done);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto *st = static_cast<zip_stat_t *>(data);
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD
                | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
            st->size = self->size;
            st->comp_size = self->compressedSize;
            st->crc = zip_uint32_t(self->crc);
            st->comp_method = ZIP_CM_DEFLATE;
            st->encryption_method = ZIP_EM_NONE;
            st->mtime = time(nullptr);
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, length);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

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

} // namespace

// ---- the workbook ------------------------------------------------------------------------

struct SheetState {
    QString name;
    std::string part; // the sheet's part in the package; empty for a new sheet
    bool loaded = false;
    bool modified = false;
    std::unique_ptr<pugi::xml_document> doc;
    pugi::xml_node root;
    pugi::xml_node sheetData;
    std::string prefix;
    std::map<int, pugi::xml_node> rows;
    std::unordered_map<quint64, pugi::xml_node> cells;
    std::unique_ptr<CellStore> store;
};

struct Workbook::Impl {
    QString path;
    Limits limits;
    // Declared before the documents, so it outlives them.
    MemoryBudget budget;
    ZipInput zip;
    std::string workbookPart;
    std::string sharedStringsPart;
    std::string stylesPart;
    bool date1904 = false;
    std::vector<SheetState> sheets;

    std::vector<QString> sharedStrings;
    bool stylesLoaded = false;
    std::vector<DateKind> cellDateKinds;

    bool modified = false;
    bool formulaRemoved = false;
    std::string scratch;

    bool isNew() const { return zip.archive == nullptr; }

    bool hasPart(const std::string &name) const
    {
        return zip_name_locate(zip.archive, name.c_str(), ZIP_FL_NOCASE) >= 0;
    }

    // The unpacked size of an entry, refused past the bound of one part.
    bool entrySize(zip_uint64_t index, zip_uint64_t *size, QString *error) const
    {
        zip_stat_t st;
        if (zip_stat_index(zip.archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
            if (error)
                *error = notWorkbook(path);
            return false;
        }
        if (st.size > static_cast<zip_uint64_t>(limits.maxPartBytes)) {
            if (error)
                *error = tooLarge(path);
            return false;
        }
        *size = st.size;
        return true;
    }

    // Reads exactly `size` bytes of an entry; reading never goes past them.
    bool readEntryInto(zip_uint64_t index, char *data, zip_uint64_t size, QString *error) const
    {
        zip_file_t *file = zip_fopen_index(zip.archive, index, 0);
        if (!file) {
            if (error)
                *error = notWorkbook(path);
            return false;
        }
        zip_uint64_t done = 0;
        while (done < size) {
            const zip_int64_t n = zip_fread(file, data + done, size - done);
            if (n <= 0)
                break;
            done += static_cast<zip_uint64_t>(n);
        }
        const bool ok = done == size && zip_fclose(file) == 0;
        if (!ok) {
            if (error)
                *error = notWorkbook(path);
            return false;
        }
        return true;
    }

    // Parses a part in place: its bytes and its tree are both charged to the workbook's
    // budget, and the tree owns the bytes.
    bool parsePart(const std::string &name, pugi::xml_document &doc, QString *error)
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
        auto *data = static_cast<char *>(pugi::get_memory_allocation_function()(size ? size : 1));
        if (!data) {
            if (error)
                *error = tooLarge(path);
            return false;
        }
        if (!readEntryInto(static_cast<zip_uint64_t>(index), data, size, error)) {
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
        const pugi::xml_parse_result result = doc.load_buffer_inplace_own(data, size, kParseFlags, pugi::encoding_auto);
        if (!result) {
            if (error)
                *error = result.status == pugi::status_out_of_memory ? tooLarge(path) : damaged(path);
            return false;
        }
        return true;
    }

    // Relationships of a part: id -> (type, resolved target).
    struct Relationship {
        std::string id;
        std::string type;
        std::string target;
    };
    bool readRelationships(const std::string &part, std::vector<Relationship> *out, QString *error)
    {
        pugi::xml_document doc;
        if (!parsePart(relsOf(part), doc, error))
            return false;
        const std::string base = folderOf(part);
        for (pugi::xml_node r = doc.document_element().first_child(); r; r = r.next_sibling()) {
            if (!isNamed(r, "Relationship"))
                continue;
            if (std::strcmp(r.attribute("TargetMode").value(), "External") == 0)
                continue;
            out->push_back({r.attribute("Id").value(), r.attribute("Type").value(),
                            resolveTarget(base, r.attribute("Target").value())});
        }
        return true;
    }

    bool openPackage(QString *error)
    {
        std::vector<Relationship> rootRels;
        if (!hasPart("[Content_Types].xml") || !readRelationships(std::string(), &rootRels, error)) {
            *error = notWorkbook(path);
            return false;
        }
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
        const char *date1904Value = childNamed(root, "workbookPr").attribute("date1904").value();
        date1904 = std::strcmp(date1904Value, "1") == 0 || std::strcmp(date1904Value, "true") == 0;

        std::vector<Relationship> rels;
        if (!readRelationships(workbookPart, &rels, error))
            return false;
        std::map<std::string, const Relationship *> byId;
        for (const Relationship &r : rels) {
            byId[r.id] = &r;
            if (endsWith(r.type.c_str(), kSharedStringsRel))
                sharedStringsPart = r.target;
            else if (endsWith(r.type.c_str(), kStylesRel))
                stylesPart = r.target;
        }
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

    bool loadStrings(QString *error)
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
            sharedStrings.push_back(richText(si));
            if (!budget.charge(kStringBytes + sharedStrings.back().size() * 2)) {
                *error = tooLarge(path);
                return false;
            }
        }
        return true;
    }

    // The text of a string item: its <t>, or its runs' <t> joined (phonetic runs left out).
    static QString richText(pugi::xml_node item)
    {
        if (pugi::xml_node t = childNamed(item, "t"))
            return decodeText(t.text().get());
        QString text;
        for (pugi::xml_node r = item.first_child(); r; r = r.next_sibling())
            if (isNamed(r, "r"))
                text += decodeText(childNamed(r, "t").text().get());
        return text;
    }

    void loadStyles()
    {
        if (stylesLoaded)
            return;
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
        for (pugi::xml_node xf = childNamed(root, "cellXfs").first_child(); xf; xf = xf.next_sibling()) {
            if (!isNamed(xf, "xf"))
                continue;
            const int id = xf.attribute("numFmtId").as_int();
            auto it = custom.find(id);
            cellDateKinds.push_back(it != custom.end() ? it->second : builtinDateKind(id));
        }
    }

    DateKind dateKindOfStyle(int style)
    {
        loadStyles();
        return style >= 0 && static_cast<size_t>(style) < cellDateKinds.size() ? cellDateKinds[style] : NotDate;
    }

    bool loadSheet(int index, QString *error)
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
            sheet.rows.clear();
            sheet.cells.clear();
            if (error)
                *error = refused;
            return false;
        }
        sheet.doc = std::move(doc);
        sheet.loaded = true;
        return true;
    }

    // Indexes the rows and cells of a parsed sheet; the refusal's message, or an empty text.
    // A position left implied is made explicit, so new rows and cells can go around it. Rows
    // past the last one and columns past XFD are refused, as is a text cell whose string is
    // not in the table.
    QString indexSheet(SheetState &sheet)
    {
        int rowNumber = 0;
        for (pugi::xml_node row = sheet.sheetData.first_child(); row; row = row.next_sibling()) {
            if (!isNamed(row, "row"))
                continue;
            pugi::xml_attribute r = row.attribute("r");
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
            sheet.rows.emplace(rowNumber, row);
            int column = 0;
            for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
                if (!isNamed(cell, "c"))
                    continue;
                pugi::xml_attribute ref = cell.attribute("r");
                int cr = 0;
                int cc = 0;
                if (parseReference(ref.value(), &cr, &cc)) {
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
    bool knownString(pugi::xml_node cell) const
    {
        const pugi::xml_node v = childNamed(cell, "v");
        if (!v)
            return true;
        const qint64 index = digitsValue(v.text().get());
        return index >= 0 && static_cast<size_t>(index) < sharedStrings.size();
    }

    QString domCellText(pugi::xml_node cell)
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
            return at.time() == QTime(0, 0) ? OdbcQuirks::dateText(at.date()) : OdbcQuirks::timestampText(at);
        }
        double number = 0;
        const char *end = value + std::strlen(value);
        const auto res = std::from_chars(value, end, number);
        if (res.ec != std::errc() || res.ptr != end)
            return QString::fromUtf8(value);
        const DateKind kind = dateKindOfStyle(cell.attribute("s").as_int(0));
        return kind == NotDate ? OdbcQuirks::numberText(number) : dateText(number, kind, date1904);
    }

    pugi::xml_node domCell(SheetState &sheet, int row, int column)
    {
        auto found = sheet.cells.find(cellKey(row, column));
        if (found != sheet.cells.end())
            return found->second;

        pugi::xml_node rowNode;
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

    static void extendDimension(SheetState &sheet, int row, int column)
    {
        pugi::xml_attribute ref = childNamed(sheet.root, "dimension").attribute("ref");
        if (!ref)
            return;
        const std::string value = ref.value();
        const size_t colon = value.find(':');
        int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
        if (!parseReference(value.substr(0, colon).c_str(), &r1, &c1))
            return;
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

    void setDomCell(SheetState &sheet, int row, int column, const QString &text, CellKind kind)
    {
        pugi::xml_node cell = domCell(sheet, row, column);
        for (const char *name : {"f", "v", "is"}) {
            while (pugi::xml_node c = childNamed(cell, name)) {
                if (std::strcmp(name, "f") == 0)
                    formulaRemoved = true;
                cell.remove_child(c);
            }
        }
        for (const char *name : {"t", "cm", "vm"})
            cell.remove_attribute(name);
        sheet.modified = true;
        modified = true;
        if (text.isEmpty())
            return;
        std::string canonical;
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
        if (hasOuterBlank(plain))
            t.append_attribute("xml:space").set_value("preserve");
        t.text().set(plain.c_str());
    }

    // The workbook part with "recalculate on load" set; calcPr goes where the schema wants it.
    bool patchWorkbook(std::string *out, QString *error)
    {
        pugi::xml_document doc;
        if (!parsePart(workbookPart, doc, error))
            return false;
        pugi::xml_node root = doc.document_element();
        pugi::xml_node calc = childNamed(root, "calcPr");
        if (!calc) {
            static const char *const after[] = {"oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr",
                                                "smartTagTypes", "webPublishing", "fileRecoveryPr",
                                                "webPublishObjects", "extLst"};
            pugi::xml_node before;
            for (pugi::xml_node c = root.first_child(); c && !before; c = c.next_sibling())
                for (const char *name : after)
                    if (isNamed(c, name)) {
                        before = c;
                        break;
                    }
            const std::string name = prefixOf(root) + "calcPr";
            calc = before ? root.insert_child_before(name.c_str(), before) : root.append_child(name.c_str());
        }
        pugi::xml_attribute full = calc.attribute("fullCalcOnLoad");
        if (!full)
            full = calc.append_attribute("fullCalcOnLoad");
        full.set_value("1");
        *out = serialize(doc);
        return true;
    }

    // Without its chain of calculation: a formula that was overwritten must not be listed
    // there, and the spreadsheet program rebuilds the chain itself.
    bool dropCalcChain(std::map<std::string, std::string> *replaced, std::string *dropped, QString *error)
    {
        std::vector<Relationship> rels;
        if (!readRelationships(workbookPart, &rels, error))
            return false;
        std::string chain;
        for (const Relationship &r : rels)
            if (endsWith(r.type.c_str(), kCalcChainRel))
                chain = r.target;
        if (chain.empty())
            return true;
        pugi::xml_document relsDoc;
        const std::string relsPart = relsOf(workbookPart);
        if (!parsePart(relsPart, relsDoc, error))
            return false;
        pugi::xml_node relsRoot = relsDoc.document_element();
        for (pugi::xml_node r = relsRoot.first_child(); r;) {
            pugi::xml_node next = r.next_sibling();
            if (isNamed(r, "Relationship") && endsWith(r.attribute("Type").value(), kCalcChainRel))
                relsRoot.remove_child(r);
            r = next;
        }
        pugi::xml_document types;
        if (!parsePart("[Content_Types].xml", types, error))
            return false;
        pugi::xml_node typesRoot = types.document_element();
        const std::string partName = "/" + chain;
        for (pugi::xml_node o = typesRoot.first_child(); o;) {
            pugi::xml_node next = o.next_sibling();
            if (isNamed(o, "Override") && QString::fromUtf8(o.attribute("PartName").value()).compare(
                                              QString::fromStdString(partName), Qt::CaseInsensitive) == 0)
                typesRoot.remove_child(o);
            o = next;
        }
        (*replaced)[relsPart] = serialize(relsDoc);
        (*replaced)["[Content_Types].xml"] = serialize(types);
        *dropped = chain;
        return true;
    }

    // The ranges of a formula that sums cells of its own sheet: "SUM(D4:D8)", "sum($D$4:$D$8, F4)".
    // False for any other formula, one naming another sheet or a name included.
    struct CellRange {
        int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    };
    static bool sumRanges(std::string_view formula, std::vector<CellRange> *ranges)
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
    static bool rangeSum(const SheetState &sheet, const std::vector<CellRange> &ranges, double *sum)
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
    static bool knownFormulaValue(const SheetState &sheet, pugi::xml_node formula, std::string *value)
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
    static std::string serializeWithFreshFormulaValues(SheetState &sheet)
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

    bool saveExisting(zip_t *out, std::map<std::string, std::string> &replaced, QString *error)
    {
        for (SheetState &sheet : sheets)
            if (sheet.modified)
                replaced[sheet.part] = serializeWithFreshFormulaValues(sheet);
        std::string dropped;
        if (modified) {
            if (!patchWorkbook(&replaced[workbookPart], error))
                return false;
            if (formulaRemoved && !dropCalcChain(&replaced, &dropped, error))
                return false;
        }
        const zip_int64_t count = zip_get_num_entries(zip.archive, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char *name = zip_get_name(zip.archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            if (!name)
                continue;
            const QString qname = QString::fromUtf8(name);
            if (!dropped.empty() && qname.compare(QString::fromStdString(dropped), Qt::CaseInsensitive) == 0)
                continue;
            zip_source_t *source = nullptr;
            bool compress = false;
            for (const auto &[part, data] : replaced) {
                if (qname.compare(QString::fromStdString(part), Qt::CaseInsensitive) == 0) {
                    source = zip_source_buffer(out, data.data(), data.size(), 0);
                    compress = true;
                    break;
                }
            }
            if (!compress)
                source = zip_source_zip(out, zip.archive, static_cast<zip_uint64_t>(i), 0, 0, -1);
            if (!source)
                return false;
            const zip_int64_t added = zip_file_add(out, name, source, ZIP_FL_ENC_GUESS);
            if (added < 0) {
                zip_source_free(source);
                return false;
            }
            if (compress)
                zip_set_file_compression(out, static_cast<zip_uint64_t>(added), ZIP_CM_DEFLATE, 0);
        }
        return true;
    }
};

Workbook::Workbook(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
Workbook::~Workbook() = default;

std::unique_ptr<Workbook> Workbook::create(const QString &sheetName)
{
    auto impl = std::make_unique<Impl>();
    SheetState sheet;
    sheet.name = sheetName;
    sheet.loaded = true;
    sheet.store = std::make_unique<CellStore>();
    impl->sheets.push_back(std::move(sheet));
    return std::unique_ptr<Workbook>(new Workbook(std::move(impl)));
}

std::unique_ptr<Workbook> Workbook::open(const QString &path, QString *error, const Limits &limits)
{
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->limits = limits;
    impl->budget.limit = limits.maxParsedBytes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Не удалось открыть файл: %1").arg(path);
        return nullptr;
    }
    if (file.size() > limits.maxFileBytes) {
        *error = QStringLiteral("Книга слишком велика: %1").arg(path);
        return nullptr;
    }
    impl->zip.bytes = file.readAll();
    file.close();

    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t *source = zip_source_buffer_create(impl->zip.bytes.constData(),
                                                    static_cast<zip_uint64_t>(impl->zip.bytes.size()), 0, &zerr);
    if (source)
        impl->zip.archive = zip_open_from_source(source, ZIP_RDONLY, &zerr);
    zip_error_fini(&zerr);
    if (!impl->zip.archive) {
        if (source)
            zip_source_free(source);
        *error = notWorkbook(path);
        return nullptr;
    }

    const zip_int64_t count = zip_get_num_entries(impl->zip.archive, 0);
    if (count > limits.maxEntries) {
        *error = QStringLiteral("Книга содержит слишком много частей: %1").arg(path);
        return nullptr;
    }
    qint64 unpacked = 0;
    // Parts are found by name without regard to case: two of one name would make what is
    // read and what is written back differ.
    std::set<QString> names;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(impl->zip.archive, static_cast<zip_uint64_t>(i), 0, &st) != 0
            || !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_NAME)) {
            *error = notWorkbook(path);
            return nullptr;
        }
        if (!names.insert(QString::fromUtf8(st.name).toLower()).second) {
            *error = damaged(path);
            return nullptr;
        }
        if (st.size > static_cast<zip_uint64_t>(limits.maxUnpackedBytes)
            || (unpacked += static_cast<qint64>(st.size)) > limits.maxUnpackedBytes) {
            *error = QStringLiteral("Книга слишком велика: %1").arg(path);
            return nullptr;
        }
    }
    if (!impl->openPackage(error))
        return nullptr;
    return std::unique_ptr<Workbook>(new Workbook(std::move(impl)));
}

bool Workbook::isNew() const { return d->isNew(); }
bool Workbook::isModified() const { return d->modified; }
int Workbook::sheetCount() const { return static_cast<int>(d->sheets.size()); }

QString Workbook::sheetName(int sheet) const
{
    return sheet >= 0 && sheet < sheetCount() ? d->sheets[sheet].name : QString();
}

bool Workbook::loadSheet(int sheet, QString *error)
{
    if (sheet < 0 || sheet >= sheetCount()) {
        if (error)
            *error = QStringLiteral("Нет листа с номером %1").arg(sheet + 1);
        return false;
    }
    return d->loadSheet(sheet, error);
}

QString Workbook::cellText(int sheet, int row, int column)
{
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns || !loadSheet(sheet, nullptr))
        return QString();
    const SheetState &s = d->sheets[sheet];
    if (s.store) {
        const StoredCell *cell = s.store->find(row, column);
        if (!cell)
            return QString();
        const char *text = s.store->texts.data() + cell->offset;
        switch (cell->kind) {
        case StoredNumber: return numberFromCanonical(text, cell->length);
        case StoredText: return QString::fromUtf8(text, cell->length);
        default: return QString();
        }
    }
    auto it = s.cells.find(cellKey(row, column));
    return it == s.cells.end() ? QString() : d->domCellText(it->second);
}

bool Workbook::setCellText(int sheet, int row, int column, const QString &text, CellKind kind)
{
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns || !loadSheet(sheet, nullptr))
        return false;
    SheetState &s = d->sheets[sheet];
    if (!s.store) {
        d->setDomCell(s, row, column, text, kind);
        return true;
    }
    d->modified = true;
    s.modified = true;
    const StoredStyle style = kind == CellKind::CentredText ? StyleCentredText : StyleDefault;
    if (text.isEmpty()) {
        s.store->set(row, column, StoredEmpty, style, nullptr, 0);
        return true;
    }
    std::string canonical;
    if (kind == CellKind::Value && LooksLikeNumber(text, &canonical)) {
        s.store->set(row, column, StoredNumber, style, canonical.data(), canonical.size());
        return true;
    }
    std::string &utf8 = d->scratch;
    utf8.clear();
    appendUtf8(utf8, text);
    s.store->set(row, column, StoredText, style, utf8.data(), utf8.size());
    return true;
}

bool Workbook::save(const QString &path, QString *error)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Не удалось создать папку %1").arg(folder);
        return false;
    }
    QString temporaryPath;
    {
        QTemporaryFile temporary(folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
        temporary.setAutoRemove(false);
        if (!temporary.open()) {
            *error = QStringLiteral("Не удалось сохранить книгу %1").arg(path);
            return false;
        }
        temporaryPath = temporary.fileName();
    }
    // A saved workbook keeps the permissions the file had; a new one gets the usual ones.
    const QFile::Permissions keepPermissions = QFile::exists(path)
        ? QFile::permissions(path)
        : (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const QByteArray nativeTemporary = QFile::encodeName(temporaryPath);
    int zerr = 0;
    zip_t *out = zip_open(nativeTemporary.constData(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    bool ok = out != nullptr;

    // Parts built here must live until the archive is closed.
    std::map<std::string, std::string> replaced;
    std::vector<std::string> generated;
    std::unique_ptr<DeflatedSheet> sheet;
    if (ok && d->isNew()) {
        generated = {newContentTypes(), newRootRels(), newWorkbook(d->sheets[0].name), newWorkbookRels(), newStyles()};
        const char *names[] = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                               "xl/styles.xml"};
        for (size_t i = 0; ok && i < generated.size(); ++i) {
            zip_source_t *source = zip_source_buffer(out, generated[i].data(), generated[i].size(), 0);
            ok = source && zip_file_add(out, names[i], source, ZIP_FL_ENC_UTF_8) >= 0;
            if (!ok && source)
                zip_source_free(source);
        }
        if (ok) {
            sheet = std::make_unique<DeflatedSheet>();
            ok = sheet->make(*d->sheets[0].store, NewSheetDeflateLevel());
        }
        if (ok) {
            // Already deflated: the archive copies the bytes as they are.
            zip_source_t *source = zip_source_function(out, &DeflatedSheet::callback, sheet.get());
            ok = source && zip_file_add(out, "xl/worksheets/sheet1.xml", source, ZIP_FL_ENC_UTF_8) >= 0;
            if (!ok && source)
                zip_source_free(source);
        }
    } else if (ok) {
        ok = d->saveExisting(out, replaced, error);
        if (!ok && error->isEmpty())
            *error = QStringLiteral("Не удалось сохранить книгу %1").arg(path);
    }
    if (out) {
        if (ok)
            ok = zip_close(out) == 0;
        if (!ok)
            zip_discard(out);
    }
    if (ok)
        ok = std::rename(nativeTemporary.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        QFile::remove(temporaryPath);
        if (error->isEmpty())
            *error = QStringLiteral("Не удалось сохранить книгу %1").arg(path);
        return false;
    }
    QFile::setPermissions(path, keepPermissions);
    for (SheetState &sheet : d->sheets)
        sheet.modified = false;
    return true;
}

namespace {
std::atomic<int> g_newSheetDeflateLevel{1};
} // namespace

void SetNewSheetDeflateLevel(int level)
{
    g_newSheetDeflateLevel = std::clamp(level, 0, 9);
}

int NewSheetDeflateLevel()
{
    return g_newSheetDeflateLevel;
}

bool LooksLikeNumber(const QString &text, std::string *canonical)
{
    const QChar *p = text.constData();
    const QChar *end = p + text.size();
    std::string out;
    if (p < end && *p == u'-') {
        out += '-';
        ++p;
    }
    const QChar *intStart = p;
    while (p < end && p->unicode() >= '0' && p->unicode() <= '9')
        out += static_cast<char>((p++)->unicode());
    const qsizetype intDigits = p - intStart;
    if (intDigits == 0 || (intDigits > 1 && *intStart == u'0'))
        return false;
    qsizetype significant = (intDigits == 1 && *intStart == u'0') ? 0 : intDigits;
    if (p < end && (*p == u',' || *p == u'.')) {
        out += '.';
        ++p;
        const QChar *fracStart = p;
        while (p < end && p->unicode() >= '0' && p->unicode() <= '9')
            out += static_cast<char>((p++)->unicode());
        if (p == fracStart)
            return false;
        if (significant == 0) { // 0.000123: leading zeros of the fraction do not count
            const QChar *q = fracStart;
            while (q < p && *q == u'0')
                ++q;
            significant = p - q;
        } else {
            significant += p - fracStart;
        }
    }
    if (p != end || significant > 15)
        return false;
    if (out == "-0" || (out.starts_with("-0.") && out.find_first_not_of("0", 3) == std::string::npos))
        return false; // "-0" would come back as "0"
    if (canonical)
        *canonical = std::move(out);
    return true;
}

} // namespace xlsx
