/*
 * Holds what the template tables share: reading deadlines, choosing names for extracted files, and
 * carrying a picked workbook into and out of the database. PrepareXls keeps the workbook's literal
 * in m_workbook and takes over its name; from then on IsChanged reports a change, MakeSqlValues
 * puts both into the statement, and a successful save empties m_workbook. InsertRecord and
 * UpdateRecord clean, make the SQL values, check, test the name and only then write through the
 * base class. SaveXlsInDb skips those steps and stores just the workbook and its name.
 */
#include "Ucshablonsbase.h"

#include "Ucformsbase.h"

#include "DataSet.h"
#include "OdbcQuirks.h"
#include "Ucstavrel.h"
#include "Ukeywords.h"
#include "Umyutilites.h"

#include <QDateTime>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

const QString kTimestampForm = u"dd.MM.yyyy hh:mm:ss"_s;
const QString kIsoForm = u"yyyy-MM-dd hh:mm:ss"_s;

QDateTime ParseDeadline(const QString &text)
{
    static const QStringList forms = {kTimestampForm, u"dd.MM.yyyy hh:mm"_s, u"dd.MM.yyyy"_s, u"d.M.yyyy"_s,
                                      kIsoForm, u"yyyy-MM-ddThh:mm:ss"_s, u"yyyy-MM-dd"_s};
    const QString t = text.trimmed();
    // The first form that fits the whole text wins. "5.3.2024" is taken by d.M.yyyy as 5 March,
    // and a form without a time gives midnight. Empty text fits none, so callers that treat it
    // differently from a wrong date test for it themselves.
    for (const QString &form : forms) {
        const QDateTime dt = QDateTime::fromString(t, form);
        if (dt.isValid())
            return dt;
    }
    return QDateTime();
}

} // namespace

TShablonsBase::TShablonsBase(TCstavrel *db, const TTableDescription &description) : TStandardTable(db, description)
{
    // A view has no sequence of its own: new ids are the table's.
    sequenceName = kSequence;
}

TShablonsBase::~TShablonsBase()
{
    // As the forms tables': the controllers (and their frames) go before the list definition.
    editController.Reset();
    listController.Reset();
}

QList<TColumn> TShablonsBase::TemplateColumns()
{
    return {
        {.name = u"nameshablon"_s, .caption = u"Наименование формы шаблона"_s, .required = kNoName},
        // Written only from a picked workbook (MakeSqlValues), never read into the record.
        {.name = u"filexls"_s, .caption = u"xls файл шаблона"_s, .clean = TClean::None, .literal = TLiteral::Null,
         .compared = false},
        {.name = u"filename"_s, .caption = u"Имя файла"_s, .required = kNoFileName, .clean = TClean::None},
        {.name = u"addinf"_s, .caption = u"Примечание"_s},
        UnwrittenColumn(u"dtmchange"_s, u"Последнее изменение"_s),
        {.name = u"dodate"_s, .caption = u"Сроки исполнения"_s, .clean = TClean::None},
    };
}

void TShablonsBase::DefineTemplateList(const QList<int> &more)
{
    // The file name is shown under the workbook column's caption. `more` holds further column
    // indexes, appended last so that the positions before them stay the same.
    const TTableDescription &d = Description();
    TViewDeclaration list{.items = {d.KeyItem(), d.Item(Nameshablon),
                                    {d.Qualified(Filename), d.columns[Filename].name, d.columns[Filexls].caption},
                                    d.Item(Addinf), d.Item(Dtmchange), d.Item(Dodate)},
                          .relations = {d.table}};
    for (int c : more)
        list.items.append(d.Item(c));
    DefineView(list);
}

QString TShablonsBase::DeadlineText(const QString &text)
{
    const QDateTime dt = ParseDeadline(text);
    return dt.isValid() ? OdbcQuirks::timestampText(dt) : QString();
}

double TShablonsBase::DeadlineValue(const QString &text)
{
    const QDateTime dt = ParseDeadline(text);
    if (!dt.isValid())
        return 0;
    // Whole days since 30 December 1899 plus the time as a fraction of a day: 1 January 1900 at
    // 12:00 gives 2.5. The 0 answered for unreadable text is also the value of that first
    // midnight.
    return double(QDate(1899, 12, 30).daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

QString TShablonsBase::SafeFileName(const QString &stored)
{
    const QString base = TdmbADO::BaseFileName(stored);
    // The stored name becomes part of a path, so it is used only when it is a bare file name
    // without "..". "plan.xls" stays as it is, while "../plan.xls" becomes kSafeName with ".xls".
    if (!base.isEmpty() && base == stored && !stored.contains(u".."_s))
        return base;
    // The extension alone is kept, when it is a plain one: the workbook layer goes by it.
    static const QRegularExpression plain(u"\\.[A-Za-z0-9]{1,8}$"_s);
    const QRegularExpressionMatch m = plain.match(stored);
    return kSafeName + (m.hasMatch() ? m.captured(0) : QString());
}

void TShablonsBase::SetDodate(const QString &value)
{
    const QString text = DeadlineText(value);
    // Blank input clears the deadline and a readable one is put into the standard form; an
    // unreadable one stays as typed, so that CheckValues can refuse it and quote it.
    SetEdited(Dodate, value.trimmed().isEmpty() ? QString() : text.isEmpty() ? value : text);
}

void TShablonsBase::SetFilename(const QString &name) { SetEdited(Filename, TdmbADO::BaseFileName(name)); }

TRCmd TShablonsBase::ReadRecord(const QString &id, bool alsoEdited)
{
    const TRCmd r = TStandardTable::ReadRecord(id, alsoEdited);
    // After code 1 the number keeps its earlier value; otherwise it follows the record, 0 when
    // there is no deadline.
    if (r.code != 1)
        m_dodateValue = DeadlineValue(record.current[Dodate]);
    return r;
}

// The workbook column is left out of the base comparison, so a picked workbook has to be counted
// here.
bool TShablonsBase::IsChanged() const { return TStandardTable::IsChanged() || HasPreparedXls(); }

void TShablonsBase::MakeSqlValues()
{
    // The base fills the values first; those of the workbook, the file name and the deadline are
    // then replaced, so this call must stay ahead of them.
    TStandardTable::MakeSqlValues();
    // The workbook column takes part in a statement only when a workbook was picked.
    record.edited[Filexls] = m_workbook;
    record.sqlValues[Filexls] = m_workbook.isEmpty() ? TdmbADO::SqlNull().Sql() : kwQuote + m_workbook + kwQuote;
    record.sqlValues[Filename] = TdmbADO::SqlExactText(record.edited[Filename]).Sql();
    const QString &deadline = record.edited[Dodate];
    // An unreadable deadline keeps the base's SQL value here; CheckValues, which runs next in an
    // insert or update, stops it before a statement is made.
    const QDateTime dt = ParseDeadline(deadline);
    if (deadline.trimmed().isEmpty())
        record.sqlValues[Dodate] = TdmbADO::SqlNull().Sql();
    else if (dt.isValid())
        record.sqlValues[Dodate] = TdmbADO::SqlText(dt.toString(kIsoForm)).Sql();
}

bool TShablonsBase::CheckValues()
{
    if (!TStandardTable::CheckValues())
        return false;
    const QString &deadline = record.edited[Dodate];
    if (!deadline.trimmed().isEmpty() && !ParseDeadline(deadline).isValid()) {
        ShowError(kWrongDeadline.arg(deadline.left(60)));
        return false;
    }
    return true;
}

void TShablonsBase::ClearValues()
{
    TStandardTable::ClearValues();
    // Otherwise a workbook picked for one record would go into the next one saved.
    m_workbook.clear();
}

bool TShablonsBase::NameIsFree(const QString &excludeId)
{
    // The search goes by the template's name, leaving out `excludeId`. Only code 2, no other such
    // record, lets the save go on.
    const TRCmd found = IdentifyRecord(excludeId);
    if (found.code == 2)
        return true;
    // Code 1 has shown its message already.
    if (found.code == 0)
        ShowError(kDuplicateMessage);
    return false;
}

TRCmd TShablonsBase::InsertRecord(bool execute)
{
    NormalizeValues();
    MakeSqlValues();
    if (!CheckValues())
        return TRCmd();
    if (!HasPreparedXls()) {
        ShowError(kNoWorkbook);
        return TRCmd();
    }
    // A new record has no id of its own to leave out.
    if (!NameIsFree(QString()))
        return TRCmd();
    const TRCmd r = TStandardTable::InsertRecord(execute);
    // The workbook stays after a failure or when the statement was not executed, so the same
    // insert can be tried again.
    if (execute && r.code == 0)
        m_workbook.clear();
    return r;
}

// A picked workbook is stored with the name it brings: the name alone over the stored workbook
// would leave a template whose workbook its name no longer tells (the forms' workbooks are named,
// and read, by it).
TRCmd TShablonsBase::UpdateRecord(bool execute)
{
    TRCmd r;
    r.value = record.id;
    NormalizeValues();
    MakeSqlValues();
    if (!CheckValues())
        return r;
    // An unchanged name needs no search; for a changed one the record's own id is left out.
    if (record.current[Nameshablon] != record.edited[Nameshablon] && !NameIsFree(record.id))
        return r;
    r = TStandardTable::UpdateRecord(execute);
    // A success with an empty statement has stored nothing, so the workbook is kept.
    if (execute && r.code == 0 && !r.sql.isEmpty())
        m_workbook.clear();
    return r;
}

void TShablonsBase::ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload)
{
    ShowHookedEditor(TableEditorHook(TableInfo(3)), FormsEditorSetup(kEditorCaption, list, keyColumn, insert, reload),
                     kListNoMemory);
}

bool TShablonsBase::PrepareXls(const QString &fileName)
{
    // A file that cannot be read also discards a workbook picked earlier, while the edited file
    // name stays as it was.
    m_workbook = db->FileToByteaLiteral(fileName);
    if (m_workbook.isEmpty())
        return false;
    SetFilename(fileName);
    return true;
}

TRCmd TShablonsBase::SaveXlsInDb(const QString &fileName)
{
    TRCmd r;
    r.value = record.id;
    const TSqlValue id = TdmbADO::SqlNumber(record.id, captions.key);
    if (id.IsRefused()) {
        ShowError(id.Refusal());
        return r;
    }
    if (!PrepareXls(fileName))
        return r;
    // Written to kWriteTable, whereas ExtractXls selects from names.table, which may be a view.
    const QString sql = kwUpdate + kWriteTable + kwSet + columnNames[Filexls] + kwEquals + kwQuote + m_workbook + kwQuote
        + kwComma + columnNames[Filename] + kwEquals + TdmbADO::SqlExactText(record.edited[Filename]).Sql() + kwWhere + names.key
        + kwEquals + id.Sql() + kwSemicolon;
    // On failure the workbook stays prepared, and IsChanged goes on reporting it.
    if (!db->ExecCommand(sql, kUploadCaption) || !TouchedRows(kNotChanged))
        return r;
    m_workbook.clear();
    r.code = 0;
    r.sql = sql;
    return r;
}

QString TShablonsBase::ExtractXls(const QString &idText, const QString &target, bool toFolder)
{
    const TSqlValue id = TdmbADO::SqlNumber(idText, captions.key);
    if (id.IsRefused()) {
        ShowError(id.Refusal());
        return QString();
    }
    const QString sql = kwSelect + columnNames[Filexls] + kwComma + columnNames[Filename] + kwFrom + names.table + kwWhere
        + names.key + kwEquals + id.Sql();
    if (!db->OpenQuery(query.get(), sql, kExtractCaption))
        return QString();
    // The blob is saved from the open answer, so the query is closed only afterwards.
    const QString path = db->SaveBlobToFile(query.get(), columnNames[Filexls],
                                            SafeFileName(query->fieldText(columnNames[Filename])), target, toFolder);
    query->close();
    return path;
}
