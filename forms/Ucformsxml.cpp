/*
 * Moves a form's values document between the database and files, sets the form's state, and builds
 * workbooks from stored values, for one form or summed over a list. XmlToXls and SborkaXml read
 * the form's record first, use its template id to read the template and extract its workbook, then
 * fetch the values and pass both to the formsdoc code. The methods share the inherited record and
 * query, so each read replaces what the one before left there. XlsToXml goes the other way:
 * SetFilexml leaves the literal that its update then stores.
 */
#include "Ucformsxml.h"

#include "DataSet.h"
#include "Ucconsts.h"
#include "Ucenvironment.h"
#include "Ucregions.h"
#include "Ucshablons.h"
#include "Ucstavrel.h"
#include "Ukeywords.h"
#include "Umyutilites.h"
#include "Uformssummary.h"
#include "Uformsxmldoc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>

using namespace Qt::StringLiterals;

const TTableDescription &Tformsxml::Description()
{
    static const TTableDescription d{
        .table = u"formsxml"_s,
        .key = u"id"_s,
        .caption = u"Шаблоны форм"_s,
        .keyCaption = u"id"_s,
        .columns = FormColumns(true),
        .readOrder = {u"idshablon"_s, u"filexml"_s, u"idei"_s, u"idstate"_s, u"addinf"_s},
        .identify = {u"idshablon"_s, u"idei"_s},
        .updateOrder = {u"idshablon"_s, u"addinf"_s, u"idei"_s, u"idstate"_s},
        .insertOrder = {u"idshablon"_s, u"idei"_s, u"idstate"_s, u"addinf"_s},
        .requiredOrder = {u"idshablon"_s, u"idei"_s, u"idstate"_s},
        .label = u"idshablon"_s,
        .extra = u"addinf"_s,
        .readCaption = kReadCaption,
        .identifyCaption = kIdentifyCaption,
    };
    return d;
}

Tformsxml::Tformsxml(TCstavrel *db) : TFormsBase(db, Description()) {}

Tformsxml::~Tformsxml() = default;

void Tformsxml::PrepareView(qint16 mode)
{
    // Only mode 0 declares a list; for another mode the view stays as EnterViewMode left it.
    if (!EnterViewMode(mode) || mode != 0)
        return;
    const TTableDescription &f = Description();
    const TTableDescription &s = Tshablons::Description();
    const TTableDescription &c = Tconsts::Description();
    const TTableDescription &r = Tregions::Description();
    const TTableDescription &e = Tei::Description();
    // The template's note and the filler's note are both columns named addinf, so they are listed
    // as addinfxls and addinfxml to keep them apart.
    TViewDeclaration list{
        .items = {f.KeyItem(), s.Item(Tshablons::Nameshablon),
                  {s.Qualified(Tshablons::Addinf), s.columns[Tshablons::Addinf].name + u"xls"_s, u"Примечание к шаблону"_s},
                  r.Item(Tregions::Region), e.Item(Tei::Nameedinst), f.Item(Dtmchange),
                  {c.Qualified(Tconsts::Constname), c.columns[Tconsts::Constname].name, u"Состояние формы"_s},
                  {f.Qualified(Addinf), f.columns[Addinf].name + u"xml"_s, u"Примечание заполняющего"_s},
                  s.Item(Tshablons::Dodate)},
        .relations = {f.table, s.table, c.table, r.table, e.table},
        .joins = {{f.Qualified(Idshablon), s.QualifiedKey()},
                  {f.Qualified(Idei), e.QualifiedKey()},
                  {e.Qualified(Tei::Regionid), r.QualifiedKey()},
                  {f.Qualified(Idstate), c.QualifiedKey()}},
    };
    // Called while the deadline is still the last of the nine items; the move from index 8 to 3
    // comes afterwards and so shapes the select set below, where the deadline stands ahead of the
    // district.
    DefineView(list);
    // The select names the deadline right after the template's note.
    list.items.move(list.items.size() - 1, 3);
    view->SetSource(list.SelectText());
}

bool Tformsxml::SetFilexml(const QString &fileName)
{
    const QString text = db->FileToByteaLiteral(fileName);
    // An empty text gets no apostrophes, so an empty literal keeps meaning failure, and a literal
    // left from an earlier file does not survive a failed read.
    m_filexmlLiteral = text.isEmpty() ? QString() : kwQuote + text + kwQuote;
    return !text.isEmpty();
}

QString Tformsxml::FormXmlStatement(const TSqlValue &id)
{
    const TTableDescription &f = Description();
    const TTableDescription &s = Tshablons::Description();
    // The join brings the template's file name in the same row as the document, and FormXmlFile
    // names its file from it. A form whose template is absent yields no row.
    return kwSelect + f.Qualified(Filexml) + kwComma + f.Qualified(Idei) + kwComma + s.Qualified(Tshablons::Filename)
        + kwFrom + f.table + kwComma + s.table + kwWhere + f.Qualified(Idshablon) + kwEquals + s.QualifiedKey() + kwAnd
        + f.QualifiedKey() + kwEquals + id.Sql();
}

QString Tformsxml::GetFormXmlFile(const QString &formId, const QString &folder)
{
    const TSqlValue id = TdmbADO::SqlNumber(formId, captions.key);
    if (id.IsRefused()) {
        ShowError(id.Refusal());
        return QString();
    }
    if (!db->OpenQuery(query.get(), FormXmlStatement(id), kDataCaption))
        return QString();
    // The document is taken from the open answer, so the query is closed only after the file has
    // been written.
    const QString path = FormXmlFile(query.get(), folder);
    query->close();
    return path;
}

QString Tformsxml::FormXmlFile(DataSet *answer, const QString &folder)
{
    const TTableDescription &f = Description();
    const TTableDescription &s = Tshablons::Description();
    // Named after the template's workbook, as the user knows it.
    const QString stored = answer->fieldText(s.columns[Tshablons::Filename].name);
    // The last extension alone is cut: "report.xls" gives "report_.xml" and "a.b.xls" gives
    // "a.b_.xml". Forms of one template share the name, so in one folder the next form's file
    // takes the place of the last.
    const QString name = QFileInfo(TShablonsBase::SafeFileName(stored)).completeBaseName() + u"_.xml"_s;
    // Without a stored document `folder` plays no part: the new file goes to the output folder,
    // which is created if need be.
    if (answer->fieldBytes(f.columns[Filexml].name).isEmpty()) {
        const QString target = OutputFolder();
        QDir().mkpath(target);
        return NewFormXmlFile(target + u'/' + name);
    }
    return db->SaveBlobToFile(answer, f.columns[Filexml].name, name, folder, true);
}

QString Tformsxml::NewFormXmlFile(const QString &path)
{
    QString error;
    if (!formsdoc::NewFormXmlFile(path, &error)) {
        ShowError(error);
        return QString();
    }
    return path;
}

bool Tformsxml::SetFull(const QString &formId)
{
    const TSqlValue id = TdmbADO::SqlNumber(formId, captions.key);
    if (id.IsRefused()) {
        ShowError(id.Refusal());
        return false;
    }
    const QString sql = kwUpdate + kWriteTable + kwSet + columnNames[Idstate] + kwEquals + kFull + kwWhere + names.key
        + kwEquals + id.Sql() + kwSemicolon;
    // A statement that runs but matches no row counts as a failure too, so an id that is gone is
    // not taken for a form marked full.
    return db->ExecCommand(sql, kStateCaption) && TouchedRows(kNotChanged);
}

QString Tformsxml::OutputFolder() const
{
    const QString &documents = db->Environment()->DocumentsFolder();
    return documents.isEmpty() ? db->Environment()->TmpFolder() : documents;
}

bool Tformsxml::XlsToXml(const QString &formId, const QString &workbookPath)
{
    const TSqlValue id = TdmbADO::SqlNumber(formId, captions.key);
    if (id.IsRefused()) {
        ShowError(id.Refusal());
        return true;
    }
    const formsdoc::TFilledWorkbook read = formsdoc::ReadFilledWorkbook(workbookPath, db->Environment()->TmpFolder());
    // The user is asked before the file is turned into a literal, and the statement is built only
    // when there is a literal to store; each way out before that leaves the row as it was.
    if (!formsdoc::ConfirmStoreValues(read) || !SetFilexml(read.valuesPath))
        return true;
    QString list;
    AppendWithSeparator(list, columnNames[Filexml] + kwEquals + m_filexmlLiteral, kwComma);
    // The state travels in the same statement as the document, so a form cannot reach state 13
    // without the values that justify it.
    AppendWithSeparator(list, columnNames[Idstate] + kwEquals + kLoaded, kwComma);
    const QString sql = kwUpdate + kWriteTable + kwSet + list + kwWhere + names.key + kwEquals + id.Sql() + kwSemicolon;
    if (db->ExecCommand(sql, kLoadCaption))
        TouchedRows(kNotChanged);
    return true;
}

QString Tformsxml::XmlToXls(const QString &formId, bool show)
{
    // This record supplies the template id, the key and the institution id used below, so it has
    // to be read before anything else.
    if (ReadRecord(formId, false).code != 0)
        return QString();
    // The template is read through an object of its own, which leaves this object's form record in
    // place for the later steps.
    Tshablons templates(db);
    if (templates.ReadRecord(GetIdshablon(2), false).code != 0)
        return QString();
    const formsdoc::TTemplateFile stored = templates.ExtractTemplate();
    if (stored.path.isEmpty())
        return QString();
    const QString values = GetFormXmlFile(KeyInfo(2), QString());
    if (values.isEmpty())
        return QString();
    const QString folder = OutputFolder();
    QDir().mkpath(folder);
    const QString path = formsdoc::MakeFormWorkbook(stored, values, GetIdei(2), db->Environment()->TmpFolder(), folder);
    if (!path.isEmpty() && show)
        formsdoc::ShowWorkbook(path);
    return path;
}

void Tformsxml::SborkaXml(DataSet *list, const QString &keyColumn, const QString &templateColumn)
{
    if (!list || list->isEmpty())
        return;
    // The name and the form are taken from the current row now, because the loop below moves the
    // list to its first row.
    const QString templateName = list->fieldText(templateColumn);
    if (ReadRecord(list->fieldText(keyColumn), false).code != 0)
        return;
    Tshablons templates(db);
    // This call also reads the template's record, which ExtractTemplate below depends on; the two
    // cannot change places.
    const QString codes = templates.ShablonCodesXml(GetIdshablon(2), QString());
    if (codes.isEmpty())
        return;
    const formsdoc::TTemplateFile stored = templates.ExtractTemplate();
    if (stored.path.isEmpty())
        return;
    if (!m_values)
        m_values = std::make_unique<TFormValues>();
    formsdoc::TFormsSummary summary(m_values.get());
    if (!summary.Begin(codes))
        return;
    // The forms ahead of the list's row: each one's record and values document, read together.
    struct TAhead {
        bool found = false;
        QString id;
        QStringList values;
        std::unique_ptr<DataSet> document;
    };
    std::map<QString, TAhead> ahead;
    // The last row whose form a failed request asked: those are read one by one.
    int failedUntil = -1;
    // Fills `ahead` with the forms from row `from` on, counting accepted ids and not rows. With
    // 450 rows of one template and distinct ids, the requests carry 200, 200 and 50 forms.
    const auto readAhead = [&](int from) {
        ahead.clear();
        QStringList ids;
        QStringList statements;
        int row = from;
        for (; row < list->rowCount() && ids.size() < kFormsAhead; ++row) {
            const QString id = list->text(row, list->fieldIndex(keyColumn));
            const TSqlValue key = TdmbADO::SqlNumber(id);
            // A row with a refused key is left to the single read in the main loop. A repeated id
            // is asked once per request; its entry is erased when used, so the repeated row finds
            // none and starts a new request from itself, and is still summed.
            if (list->text(row, list->fieldIndex(templateColumn)) != templateName || key.IsRefused() || ids.contains(id))
                continue;
            ids << id;
            statements << ReadStatement(key) << FormXmlStatement(key);
        }
        std::vector<std::unique_ptr<DataSet>> results;
        const TdmbADO::TRetriedOneByOne retried(db);
        if (!db->OpenQueries(statements, results, kDataCaption)) {
            // If a request begun at row 0 stops at row 200 and fails, this becomes 199: rows 0 to
            // 199 are read singly, and row 200 tries a joint request again.
            failedUntil = row - 1;
            return;
        }
        for (qsizetype i = 0; i < ids.size(); ++i) {
            // Two statements were added per id, so the answers come in pairs: the form at index 3
            // has its record in results[6] and its document in results[7].
            const DataSet &read = *results[size_t(2 * i)];
            TAhead &form = ahead[ids[i]];
            form.found = read.rowCount() > 0;
            form.id = read.fieldText(KeyInfo(0));
            form.values = ReadValues(read);
            form.document = std::move(results[size_t(2 * i + 1)]);
        }
    };
    // Each form's values document is written under the template's name, so it is taken
    // before the next one is extracted.
    for (list->first(); !list->eof() && list->currentRow() >= 0; list->next()) {
        if (list->fieldText(templateColumn) != templateName)
            continue;
        const QString id = list->fieldText(keyColumn);
        auto form = ahead.find(id);
        // Rows up to failedUntil do not ask again, so one failing request is not repeated for each
        // of its rows.
        if (form == ahead.end() && list->currentRow() > failedUntil) {
            readAhead(list->currentRow());
            form = ahead.find(id);
        }
        // A form counts in the divisor of averages whatever becomes of its values.
        bool read = false;
        QString values;
        if (form != ahead.end()) {
            // As its read makes the record: the form's, or none.
            TakeRecord(form->second.found ? form->second.id : QString(), form->second.values, false);
            read = form->second.found;
            values = read ? FormXmlFile(form->second.document.get(), QString()) : QString();
            // Erased only after the document has been written to its file, since the entry owns
            // the answer holding it.
            ahead.erase(form);
        } else {
            read = ReadRecord(id, false).code == 0;
            values = read ? GetFormXmlFile(KeyInfo(2), QString()) : QString();
        }
        if (values.isEmpty()) {
            summary.CountForm();
            continue;
        }
        // A form that cannot be added ends the summary without a workbook, so no totals appear
        // that silently lack it.
        if (!summary.AddForm(values))
            return;
    }
    const QString folder = OutputFolder();
    QDir().mkpath(folder);
    // The record now holds the form taken last in the loop, and the institution id in the file
    // name comes from it.
    const QString path = summary.Write(stored.path, formsdoc::SummaryWorkbookPath(folder, GetIdei(2), stored.storedFileName));
    if (!path.isEmpty())
        formsdoc::ShowWorkbook(path);
}
