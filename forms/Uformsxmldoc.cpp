/*
 * Builds, saves, loads and searches the XML documents of the forms, indexes the codes of a sheet,
 * and derives the engine's file names. The New... functions return the element that the caller
 * fills with sheets, and SaveDocument writes the finished tree. Reading goes the other way:
 * LoadDocument parses, ValuesElement or CodesElement finds the starting element, and ChildByValue
 * descends by name. TCodeTable keeps several indexes over one entry list, which have to change
 * together. The path functions pass stored names through SafeBaseName before joining them to a
 * folder.
 */
#include "Uformsxmldoc.h"

#include "Udmb_ado.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <charconv>
#include <cmath>

namespace formsdoc {

namespace {

// pugixml's write returns nothing, so a failure is kept in `failed` and has to be checked after
// the save. The file is not owned and must be set before use.
struct SaveWriter : pugi::xml_writer {
    QSaveFile *file;
    bool failed = false;
    void write(const void *data, size_t size) override
    {
        // A short write counts as a failure too, and a later good write does not clear the flag.
        if (file->write(static_cast<const char *>(data), static_cast<qint64>(size)) != static_cast<qint64>(size))
            failed = true;
    }
};

pugi::xml_node FirstChildOfRoot(const pugi::xml_document &doc, const char *name)
{
    // An empty document gives an empty root, whose child is an empty node again, so callers need
    // to test only the result.
    return doc.document_element().child(name);
}

bool IsWorkbookExtension(const QString &suffix)
{
    return suffix.compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Only lower-case letters match: "rs10" gives Sum, while "rS10" gives Unknown.
TOperation OperationOfCode(const QString &code)
{
    if (code.size() < 2)
        return TOperation::Unknown;
    switch (code[1].unicode()) {
    case u's':
        return TOperation::Sum;
    case u't':
        return TOperation::Text;
    case u'n':
        return TOperation::No;
    case u'a':
        return TOperation::Avg;
    default:
        return TOperation::Unknown;
    }
}

QString OperationName(TOperation operation)
{
    // Without a default branch, a compiler that checks enum switches can point out a new operation
    // that has no name yet.
    switch (operation) {
    case TOperation::Sum:
        return QStringLiteral("sum");
    case TOperation::Text:
        return QStringLiteral("text");
    case TOperation::No:
        return QStringLiteral("no");
    case TOperation::Avg:
        return QStringLiteral("avg");
    case TOperation::Unknown:
        break;
    }
    return QString();
}

TOperation OperationByName(const QString &name)
{
    // Comparing with OperationName keeps reading and writing in step, letter case included. A new
    // operation must be added to this list as well.
    for (TOperation operation : {TOperation::Sum, TOperation::Text, TOperation::No, TOperation::Avg})
        if (name == OperationName(operation))
            return operation;
    return TOperation::Unknown;
}

QString Attr(pugi::xml_node node, const char *name)
{
    // A missing attribute reads as an empty text, the same as an empty one.
    return QString::fromUtf8(node.attribute(name).value());
}

void AddAttr(pugi::xml_node node, const char *name, const QString &value)
{
    // Appends without looking for an existing attribute, so call it once per name and node.
    // pugixml copies the text, so the temporary may go.
    node.append_attribute(name).set_value(value.toUtf8().constData());
}

pugi::xml_node NewDocument(pugi::xml_document &doc, const QString &mainValue, const char *childName,
                           const QString &childValue)
{
    // Drops the former content; node handles into the old tree are invalid afterwards.
    doc.reset();
    // Appended ahead of the root because nodes are saved in the order they were added.
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    pugi::xml_node main = doc.append_child("main");
    AddAttr(main, "value", mainValue);
    pugi::xml_node child = main.append_child(childName);
    AddAttr(child, "value", childValue);
    return child;
}

pugi::xml_node NewValuesDocument(pugi::xml_document &doc, const QString &name)
{
    return NewDocument(doc, name, "values", kValuesCaption);
}

pugi::xml_node NewCodesDocument(pugi::xml_document &doc, const QString &templateName)
{
    return NewDocument(doc, templateName, "codes", kCodesCaption);
}

bool NewFormXmlFile(const QString &path, QString *error)
{
    pugi::xml_document doc;
    pugi::xml_node values = NewValuesDocument(doc, QFileInfo(path).fileName());
    AddAttr(values.append_child("sheet"), "value", kEmptySheet);
    return SaveDocument(doc, path, error);
}

bool SaveDocument(const pugi::xml_document &doc, const QString &path, QString *error)
{
    // QSaveFile replaces the target only on commit; leaving without it keeps the former file as it
    // was.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        SaveWriter writer;
        writer.file = &file;
        doc.save(writer, "\t", pugi::format_default, pugi::encoding_utf8);
        if (!writer.failed && file.commit())
            return true;
    }
    if (error)
        *error = QStringLiteral("Не удалось записать файл %1").arg(path);
    return false;
}

bool LoadDocument(pugi::xml_document &doc, const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Не удалось открыть файл %1").arg(path);
        return false;
    }
    // load_buffer parses a copy of the bytes, so the document does not depend on this local array.
    // An empty file is reported as an error as well, since it has no root element.
    const QByteArray bytes = file.readAll();
    // Whatever encoding the declaration names is honoured; a DTD is not processed.
    const pugi::xml_parse_result result = doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (!result) {
        if (error)
            *error = QStringLiteral("Файл %1 не является документом XML: %2")
                         .arg(path, QString::fromUtf8(result.description()));
        return false;
    }
    return true;
}

pugi::xml_node ValuesElement(const pugi::xml_document &doc)
{
    return FirstChildOfRoot(doc, "values");
}

pugi::xml_node CodesElement(const pugi::xml_document &doc)
{
    return FirstChildOfRoot(doc, "codes");
}

pugi::xml_node ChildByValue(pugi::xml_node parent, const char *name, const QString &value, bool ignoreCase)
{
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // With several matches the first in document order wins; with none the returned node tests
    // false.
    for (pugi::xml_node child = parent.child(name); child; child = child.next_sibling(name))
        if (Attr(child, "value").compare(value, cs) == 0)
            return child;
    return {};
}

void TCodeTable::Add(const QString &code, int number, TOperation operation)
{
    const int index = IndexOf(code);
    // The first spelling and the place stay, so the indexes need no change: "Rs1" with 7, then
    // "rs1" with 9, leaves one entry "Rs1" with 9.
    if (index >= 0) {
        m_entries[static_cast<std::size_t>(index)].number = number;
        m_entries[static_cast<std::size_t>(index)].operation = operation;
        return;
    }
    // Taken before the push, this is the new entry's position, and all three indexes store it.
    // Entries are never removed singly, so positions hold until Clear.
    const int added = Count();
    m_entries.push_back({code, number, operation});
    m_exact.insert(code, added);
    m_utf8.emplace(code.toStdString(), added);
    m_folded.insert(code.toLower(), added);
}

int TCodeTable::IndexOf(const QString &code) const
{
    // A code spelled as stored is found without building a lower-case copy; the folded index
    // catches other spellings.
    const auto exact = m_exact.constFind(code);
    if (exact != m_exact.cend())
        return *exact;
    return m_folded.value(code.toLower(), -1);
}

int TCodeTable::IndexOfUtf8(const char *code) const
{
    // The transparent hash lets the raw text be looked up without building a string. `code` must
    // not be null; pugixml gives an empty text for a missing attribute.
    const auto exact = m_utf8.find(std::string_view(code));
    if (exact != m_utf8.end())
        return exact->second;
    return IndexOf(QString::fromUtf8(code));
}

void TCodeTable::Clear()
{
    // All are emptied together, since an index left filled would point at entries that are gone.
    m_utf8.clear();
    m_entries.clear();
    m_exact.clear();
    m_folded.clear();
}

QString SafeBaseName(const QString &fileName, const QString &fallback)
{
    const QString base = TdmbADO::BaseFileName(fileName);
    return base.isEmpty() ? fallback : base;
}

QString WithExtension(const QString &name, const QString &extension)
{
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot counts only inside the last path part and not as its first character: "plan.v2.xls"
    // gives "plan.v2.xml", "a.b/plan" gives "a.b/plan.xml", and ".xls" gives ".xls.xml".
    if (dot > slash + 1)
        return name.left(dot) + extension;
    return name + extension;
}

QString CodesDocumentPath(const QString &tmpFolder, const QString &folder, const QString &storedFileName)
{
    const QString xmlName = WithExtension(SafeBaseName(storedFileName, QStringLiteral("shablon")), QStringLiteral(".xml"));
    // The prefix keeps the codes of "plan.xlsx" (shxls_plan.xml) apart from the values document
    // plan.xml in the same tmp folder.
    if (folder.isEmpty())
        return tmpFolder + QStringLiteral("/shxls_") + xmlName;
    return folder + u'/' + xmlName;
}

QString ValuesDocumentPath(const QString &tmpFolder, const QString &workbookPath)
{
    // The workbook's folder and extension are dropped, so plan.xls and plan.xlsx lead to the same
    // document path.
    return tmpFolder + u'/' + WithExtension(SafeBaseName(workbookPath, QStringLiteral("form")), QStringLiteral(".xml"));
}

namespace {

QString WorkbookName(const QString &storedFileName)
{
    const QString base = SafeBaseName(storedFileName, QStringLiteral("shablon.xlsx"));
    // A name already ending in .xlsx, in whatever letter case, is kept as stored; "plan.xls"
    // becomes "plan.xlsx".
    return IsWorkbookExtension(QFileInfo(base).suffix()) ? base : WithExtension(base, QStringLiteral(".xlsx"));
}

} // namespace

QString FormWorkbookName(const QString &idei, const QString &storedFileName)
{
    // The joined name goes through SafeBaseName again, because `idei` may bring path separators of
    // its own.
    return SafeBaseName(idei + u'_' + WorkbookName(storedFileName), QStringLiteral("form.xlsx"));
}

QString FormWorkbookPath(const QString &folder, const QString &idei, const QString &storedFileName)
{
    // Built on FormWorkbookName, so the file on disk bears the name the user is told.
    return folder + u'/' + FormWorkbookName(idei, storedFileName);
}

QString SummaryWorkbookPath(const QString &folder, const QString &idei, const QString &storedFileName)
{
    // The "_sborka_" part keeps the summary from overwriting the form workbook of the same
    // institution in the same folder.
    return folder + u'/'
        + SafeBaseName(idei + QStringLiteral("_sborka_") + WorkbookName(storedFileName), QStringLiteral("sborka.xlsx"));
}

} // namespace formsdoc
