/*
 * Writes a workbook to disk, either by rebuilding an opened package around its changed parts or by
 * generating a new one. save directs the work: it makes a temporary file beside the target, lets
 * saveExisting or saveNew fill the archive, closes it and renames it over the target. An opened
 * workbook that was changed also gets a recalculation flag, and loses its calculation chain if a
 * formula was overwritten. The archive reads its sources only when it is closed, so the buffers
 * made here must live, unchanged, until then.
 */
#include "XlsxWorkbook_p.h"

#include "XlsxNewWorkbook_p.h"
#include "XlsxParallelDeflate_p.h"
#include "XlsxXml_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

namespace xlsx {
using namespace detail;

// The workbook part with "recalculate on load" set; calcPr goes where the schema wants it.
bool Workbook::Impl::patchWorkbook(std::string *out, QString *error)
{
    pugi::xml_document doc;
    if (!parsePart(workbookPart, doc, error))
        return false;
    pugi::xml_node root = doc.document_element();
    pugi::xml_node calc = childNamed(root, "calcPr");
    if (!calc) {
        // The schema places these elements after calcPr, so a new one goes before the first of
        // them that is present, or at the end if there are none.
        static const char *const after[] = {"oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr",
                                            "smartTagTypes", "webPublishing", "fileRecoveryPr",
                                            "webPublishObjects", "extLst"};
        pugi::xml_node before;
        // The break leaves only the inner loop; the test of before ends the outer one at the first
        // match.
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
bool Workbook::Impl::dropCalcChain(std::map<std::string, std::string> *replaced, std::string *dropped, QString *error)
{
    // The chain has three traces in the package: its relationship, its content type and the part
    // itself. The outputs are filled only after both XML parts were read, so a failure leaves them
    // as they were.
    std::vector<Relationship> rels;
    if (!readRelationships(workbookPart, &rels, error))
        return false;
    std::string chain;
    for (const Relationship &r : rels)
        if (endsWith(r.type.c_str(), kCalcChainRel))
            chain = r.target;
    // A workbook without a chain needs no change, and dropped stays empty.
    if (chain.empty())
        return true;
    pugi::xml_document relsDoc;
    const std::string relsPart = relsOf(workbookPart);
    if (!parsePart(relsPart, relsDoc, error))
        return false;
    pugi::xml_node relsRoot = relsDoc.document_element();
    for (pugi::xml_node r = relsRoot.first_child(); r;) {
        // The next node is taken first, since a removed node can no longer lead to its sibling.
        pugi::xml_node next = r.next_sibling();
        if (isNamed(r, "Relationship") && endsWith(r.attribute("Type").value(), kCalcChainRel))
            relsRoot.remove_child(r);
        r = next;
    }
    pugi::xml_document types;
    if (!parsePart("[Content_Types].xml", types, error))
        return false;
    pugi::xml_node typesRoot = types.document_element();
    // Content types name parts from the package root with a leading slash, so a chain at
    // xl/calcChain.xml is looked up as /xl/calcChain.xml. Letter case is ignored, as part names
    // are equal regardless of it.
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

// Collects the new text of each changed part by name, then has copyEntries write the package with
// those texts in place of the old ones and without the dropped part.
bool Workbook::Impl::saveExisting(zip_t *out, std::map<std::string, std::string> &replaced, QString *error)
{
    for (SheetState &sheet : sheets)
        if (sheet.modified)
            replaced[sheet.part] = serializeWithFreshFormulaValues(sheet);
    std::string dropped;
    // The workbook part is rewritten only after an edit, so saving an untouched workbook forces no
    // recalculation.
    if (modified) {
        if (!patchWorkbook(&replaced[workbookPart], error))
            return false;
        if (formulaRemoved && !dropCalcChain(&replaced, &dropped, error))
            return false;
    }
    return copyEntries(out, replaced, dropped);
}

// The parts of a new workbook, its sheet deflated here; `generated` and `sheet` keep their
// bytes until the archive is closed.
bool Workbook::Impl::saveNew(zip_t *out, std::vector<std::string> &generated,
                             std::unique_ptr<DeflatedSheet> &sheet) const
{
    generated = {newContentTypes(), newRootRels(), newWorkbook(sheets[0].name), newWorkbookRels(), newStyles()};
    // These names pair with the texts above by position, so both lists must keep the same order
    // and length.
    const char *names[] = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                           "xl/styles.xml"};
    bool ok = true;
    // The final 0 tells libzip not to free the buffer: the strings stay owned by generated, which
    // must not be changed or resized before the archive is closed.
    for (size_t i = 0; ok && i < generated.size(); ++i)
        ok = addEntry(out, names[i], zip_source_buffer(out, generated[i].data(), generated[i].size(), 0));
    if (ok) {
        sheet = std::make_unique<DeflatedSheet>();
        // The sheet must be complete before it is added, because the callback reports its sizes
        // and CRC to the archive. Only the first sheet is written.
        ok = sheet->make(*sheets[0].store, sheets[0].streamed.get(), NewSheetDeflateLevel());
    }
    // Already deflated: the archive copies the bytes as they are.
    return ok
        && addEntry(out, "xl/worksheets/sheet1.xml", zip_source_function(out, &DeflatedSheet::callback, sheet.get()));
}

// The target is touched only by the final rename, so a failure before it leaves the old file
// whole. error must not be null and should be empty on entry, as a message already in it is kept
// over the general one.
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
        // The temporary file lies in the target's own folder, so the rename stays within one file
        // system. Automatic removal is off because the file must outlast this object, which only
        // reserves a unique name.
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
    // The file already exists, empty, from the step above; ZIP_TRUNCATE starts a fresh archive
    // whatever it holds.
    zip_t *out = zip_open(nativeTemporary.constData(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    bool ok = out != nullptr;

    // Parts built here must live until the archive is closed.
    std::map<std::string, std::string> replaced;
    std::vector<std::string> generated;
    std::unique_ptr<DeflatedSheet> sheet;
    if (ok && d->isNew()) {
        ok = d->saveNew(out, generated, sheet);
    } else if (ok) {
        ok = d->saveExisting(out, replaced, error);
        if (!ok && error->isEmpty())
            *error = QStringLiteral("Не удалось сохранить книгу %1").arg(path);
    }
    if (out) {
        // Compression and writing happen in zip_close, so errors from the sources can surface only
        // here. A failed close leaves the archive open, and it still has to be discarded to free
        // it.
        if (ok)
            ok = zip_close(out) == 0;
        if (!ok)
            zip_discard(out);
    }
    // On POSIX systems a rename replaces an existing file in one step, so another program sees
    // either the old workbook or the new one.
    if (ok)
        ok = std::rename(nativeTemporary.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        // The path is removed by hand, since automatic removal was turned off.
        QFile::remove(temporaryPath);
        if (error->isEmpty())
            *error = QStringLiteral("Не удалось сохранить книгу %1").arg(path);
        return false;
    }
    // The renamed file brought the temporary file's permissions with it, so the ones noted before
    // the rename are put back.
    QFile::setPermissions(path, keepPermissions);
    for (SheetState &sheet : d->sheets)
        sheet.modified = false;
    return true;
}

} // namespace xlsx
