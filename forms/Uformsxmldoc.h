#pragma once
// The two XML documents of the data-collection forms.
//
// The values document of a form (stored zlib-compressed in formsxml.filexml):
//   main value=<workbook file name>
//     values value="Значения ячеек"
//       sheet value=<worksheet name>          one per worksheet, in workbook order
//         row value=<row code>                one per distinct row code
//           column value=<column code> cell_value=<cell text>
// The empty document has one sheet "NULL" without children.
//
// The codes document of a template (rebuilt from the template on every use):
//   main value=<template name>
//     codes value="Описание шаблона"
//       sheet value=<worksheet name>          one per worksheet, also without codes
//         row value=<code> i=<row number> operation=sum|text|no|avg
//         column value=<code> j=<column number> operation=...
// Rows come before columns and are their siblings.
//
// Readers take the first child of the root named "values" (or "codes") whatever the root is
// called; codes are compared without regard to letter case, sheet names exactly.

#include "Uformvalues.h"

#include <QHash>
#include <QString>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

namespace formsdoc {

inline const QString kBadFormat = QStringLiteral("Неверный формат файла!");
inline const QString kValuesCaption = QStringLiteral("Значения ячеек");
inline const QString kCodesCaption = QStringLiteral("Описание шаблона");
inline const QString kEmptySheet = QStringLiteral("NULL");

// Markers of a template's code lists and the end of a list (Cyrillic texts of the system).
inline const QString kRowMarker = QStringLiteral("#Коды_строк#");
inline const QString kColumnMarker = QStringLiteral("#Коды_столбцов#");
inline const QString kEndMarker = QStringLiteral("#Конец#");

// Markers are searched in rows and columns below this bound (1 .. 249), in templates and in
// filled workbooks alike; row codes are read below row 5000, column codes left of 250.
constexpr int kMarkerBound = 250;
constexpr int kRowCodeBound = 5000;
constexpr int kColumnCodeBound = 250;

// What the second letter of a code asks the summary to do; Unknown for any other letter.
enum class TOperation { Sum, Text, No, Avg, Unknown };
TOperation OperationOfCode(const QString &code);
// "sum", "text", "no", "avg"; empty for Unknown.
QString OperationName(TOperation operation);
// The operation named by a codes document's "operation" text; Unknown for anything else.
TOperation OperationByName(const QString &name);

// The quick reader of plain numbers (Uformvalues.h).
using ::ReadPlainNumber;

// UTF-8 attribute text as a QString, and back.
QString Attr(pugi::xml_node node, const char *name);
void AddAttr(pugi::xml_node node, const char *name, const QString &value);

// A new document: the declaration (version 1.0, no encoding), root "main" with `mainValue`
// and its one child `childName` with `childValue`; returns that child.
pugi::xml_node NewDocument(pugi::xml_document &doc, const QString &mainValue, const char *childName,
                           const QString &childValue);
// main/values under the given name; returns "values".
pugi::xml_node NewValuesDocument(pugi::xml_document &doc, const QString &name);
// main/codes under the template's name; returns "codes".
pugi::xml_node NewCodesDocument(pugi::xml_document &doc, const QString &templateName);

// The empty values document, named after the file itself, written to `path`. False and a
// message in `error` when it cannot be written.
bool NewFormXmlFile(const QString &path, QString *error);

// Saves through a temporary file in the same folder. False and a message on failure.
bool SaveDocument(const pugi::xml_document &doc, const QString &path, QString *error);
// False and a message for a missing file or one that is not well-formed XML.
bool LoadDocument(pugi::xml_document &doc, const QString &path, QString *error);

// The first child of the document's root element named "values" / "codes"; empty when none.
pugi::xml_node ValuesElement(const pugi::xml_document &doc);
pugi::xml_node CodesElement(const pugi::xml_document &doc);
// The first child `name` of `parent` whose "value" equals `value` (exactly, or without regard
// to letter case).
pugi::xml_node ChildByValue(pugi::xml_node parent, const char *name, const QString &value, bool ignoreCase);

// Codes of one sheet in the order of first appearance, found without regard to letter case;
// a code added again keeps its place and takes the later number and operation.
class TCodeTable {
public:
    struct Entry {
        QString code; // as first written
        int number = 0;
        TOperation operation = TOperation::Unknown;
    };
    void Add(const QString &code, int number, TOperation operation = TOperation::Unknown);
    // The entry's index; -1 when absent.
    int IndexOf(const QString &code) const;
    // The same for a UTF-8 text straight from a document (most codes are found as written).
    int IndexOfUtf8(const char *code) const;
    const Entry &At(int index) const { return m_entries[static_cast<std::size_t>(index)]; }
    int Count() const { return static_cast<int>(m_entries.size()); }
    void Clear();

private:
    struct Utf8Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::vector<Entry> m_entries;
    QHash<QString, int> m_exact;  // as written: most look-ups are
    QHash<QString, int> m_folded; // lower-case
    std::unordered_map<std::string, int, Utf8Hash, std::equal_to<>> m_utf8;
};

// Files of the engine. A name from the database is used by its base name only; one that has
// none left (empty, ".", "..") becomes `fallback`.
QString SafeBaseName(const QString &fileName, const QString &fallback);
// `name` with its extension replaced (or added when it has none).
QString WithExtension(const QString &name, const QString &extension);
// The codes document of a template: tmp folder, "shxls_" and the stored name with ".xml";
// with a folder of the caller's, that folder and the stored name with ".xml".
QString CodesDocumentPath(const QString &tmpFolder, const QString &folder, const QString &storedFileName);
// The values document of a read workbook: tmp folder and the workbook's name with ".xml".
QString ValuesDocumentPath(const QString &tmpFolder, const QString &workbookPath);
// The form workbook of an institution, `<idei>_<file name>`, and the summary workbook,
// `<idei>_sborka_<file name>`; both end in .xlsx whatever the stored name's extension.
QString FormWorkbookPath(const QString &folder, const QString &idei, const QString &storedFileName);
// The form workbook's file name alone: what the user is asked to bring back.
QString FormWorkbookName(const QString &idei, const QString &storedFileName);
QString SummaryWorkbookPath(const QString &folder, const QString &idei, const QString &storedFileName);

} // namespace formsdoc
