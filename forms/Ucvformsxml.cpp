/*
 * Shows the forms list and assigns templates to institutions, reading through the view and
 * updating the table. Loading, viewing, completing and summing up forms are handed to a temporary
 * Tformsxml, while assigning works on this object's own record and overwrites what it held. Assign
 * looks one form up, then inserts or updates it. AssignTogether takes the same steps for many
 * institutions in three batches whose answers are matched to institutions by position, so each
 * batch must hold one statement per form until the writes are gathered.
 */
#include "Ucvformsxml.h"

#include "Ucconsts.h"
#include "Ucformsxml.h"
#include "Ucshablons.h"
#include "Ucvedinst.h"
#include "DataSet.h"
#include "Ucstavrel.h"

#include <memory>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

// Built on the first call and shared afterwards. The columns must stand in the order of the Column
// enum, because its values are used as indexes into them, as PrepareView does with Addinf.
const TTableDescription &Tvformsxml::Description()
{
    static const TTableDescription d = [] {
        QList<TColumn> columns = FormColumns(false);
        // Appended last to land at the index Dodate. The update and insert orders leave it out, so
        // the deadline is only read here.
        columns.append(UnwrittenColumn(u"dodate"_s, u"Дата закрытия"_s));
        return TTableDescription{
            .table = u"vformsxml"_s,
            .key = u"id"_s,
            .caption = u"Шаблоны форм"_s,
            .keyCaption = u"id"_s,
            .columns = columns,
            .readOrder = {u"idshablon"_s, u"filexml"_s, u"idei"_s, u"idstate"_s, u"addinf"_s},
            .identify = {u"idshablon"_s, u"idei"_s},
            .updateOrder = {u"addinf"_s, u"idstate"_s},
            .insertOrder = {u"idshablon"_s, u"filexml"_s, u"idei"_s, u"idstate"_s, u"addinf"_s},
            .requiredOrder = {u"idshablon"_s, u"idei"_s, u"idstate"_s},
            .updateTable = kWriteTable,
            .label = u"idshablon"_s,
            .extra = u"addinf"_s,
            .readCaption = kReadCaption,
            .identifyCaption = kIdentifyCaption,
        };
    }();
    return d;
}

Tvformsxml::Tvformsxml(TCstavrel *db) : TFormsBase(db, Description()) {}

Tvformsxml::~Tvformsxml() = default;

void Tvformsxml::PrepareView(qint16 mode)
{
    // A refused mode, or one other than 0, defines no list and leaves TemplateColumn as it was.
    if (!EnterViewMode(mode) || mode != 0)
        return;
    const TTableDescription &f = Description();
    const TTableDescription &s = Tshablons::Description();
    const TTableDescription &c = Tconsts::Description();
    const TTableDescription &v = Tvedinst::Description();
    // The form row leads to its template, institution and state by their keys. The template and
    // the form both have a note, so the two get their own names with the endings xls and xml;
    // under one name they could not be told apart in the list.
    DefineView({
        .items = {f.KeyItem(), s.Item(Tshablons::Nameshablon),
                  {s.Qualified(Tshablons::Addinf), s.columns[Tshablons::Addinf].name + u"xls"_s, u"Примечание к шаблону"_s},
                  v.Item(Tvedinst::Region), v.Item(Tvedinst::Nameedinst), f.Item(Dtmchange),
                  {c.Qualified(Tconsts::Constname), c.columns[Tconsts::Constname].name, u"Состояние формы"_s},
                  {f.Qualified(Addinf), f.columns[Addinf].name + u"xml"_s, u"Примечание заполняющего"_s},
                  v.Item(Tvedinst::Typeedinst), v.Item(Tvedinst::Kindedinst), f.Item(Dodate)},
        .relations = {f.table, s.table, c.table, v.table},
        .joins = {{f.Qualified(Idshablon), s.QualifiedKey()},
                  {f.Qualified(Idei), v.QualifiedKey()},
                  {f.Qualified(Idstate), c.QualifiedKey()}},
    });
    // Position 1, counted from 0, is the template's name in the items above. Moving that item
    // means changing this number too.
    TemplateColumn = view->GetColumn(1, 0);
}

bool Tvformsxml::LoadFile(const QString &formId, const QString &fileName)
{
    Tformsxml(db).XlsToXml(formId, fileName);
    return true;
}

QString Tvformsxml::ViewEdit(const QString &formId, bool show)
{
    return Tformsxml(db).XmlToXls(formId, show);
}

bool Tvformsxml::SetFull(const QString &formId)
{
    return Tformsxml(db).SetFull(formId);
}

void Tvformsxml::Sborka(DataSet *list, const QString &keyColumn, const QString &templateColumn)
{
    Tformsxml(db).SborkaXml(list, keyColumn, templateColumn);
}

// The lookup decides the path: code 1 is a failure, code 2 means no such form and leads to an
// insert, and otherwise the value found is the id of the form to read and update. The template and
// institution must be set before the lookup, since they identify the form.
bool Tvformsxml::Assign(const QString &templateId, const QString &institutionId)
{
    ResetRecord(0);
    SetIdshablon(templateId);
    SetIdei(institutionId);
    SetIdstate(kAssigned);
    const TRCmd found = IdentifyRecord(QString());
    if (found.code == 1)
        return false;
    if (found.code == 2)
        return InsertRecord(true).code != 1;
    // An assigned-again form keeps what was filled in and the filler's note: only its state
    // goes back to assigned.
    if (ReadRecord(found.value, true).code != 0)
        return false;
    // Reading with alsoEdited replaced the edited values, including the state set before the
    // lookup, so the state has to be set again after it.
    SetIdstate(kAssigned);
    return UpdateRecord(true).code != 1;
}

// The answer is the length of the leading run that was dealt with, so the caller can go on from
// that index. With five institutions of which the third has its form stored twice, count drops to
// 2, the first two are written and 2 is returned.
int Tvformsxml::AssignTogether(const QString &templateId, const QStringList &institutionIds)
{
    // The record is the only place the statements are built from, so it is refilled for each
    // institution before each statement.
    const auto setForm = [&](const QString &institutionId) {
        ResetRecord(0);
        SetIdshablon(templateId);
        SetIdei(institutionId);
        SetIdstate(kAssigned);
    };
    if (TdmbADO::SqlNumber(templateId).IsRefused())
        return 0;
    // Only the ids before the first refused one go on; if the fourth of six is refused, count is
    // 3.
    qsizetype count = 0;
    while (count < institutionIds.size() && !TdmbADO::SqlNumber(institutionIds[count]).IsRefused())
        ++count;
    QStringList statements;
    for (qsizetype i = 0; i < count; ++i) {
        setForm(institutionIds[i]);
        const TRCmd identify = IdentifyStatement(QString());
        if (identify.code != 0)
            return 0;
        statements << identify.sql;
    }
    // Answer i belongs to institution i. The block ends the retry object's life with this request.
    std::vector<std::unique_ptr<DataSet>> found;
    {
        const TdmbADO::TRetriedOneByOne retried(db);
        if (!db->OpenQueries(statements, found, kAssignCaption))
            return 0;
    }
    // The stored form of each, none for a new one.
    QStringList stored;
    statements.clear();
    for (qsizetype i = 0; i < count; ++i) {
        // With two stored forms it is unclear which to update, so the run ends before this
        // institution and nothing is added for it to stored or statements.
        if (found[size_t(i)]->rowCount() > 1) {
            count = i;
            break;
        }
        stored << found[size_t(i)]->fieldText(KeyInfo(0));
        const TSqlValue id = TdmbADO::SqlNumber(stored.last());
        // A new form asks for an id and a stored one for its record, one statement either way,
        // which keeps read in step with stored.
        statements << (stored.last().isEmpty() ? NextIdStatement() : ReadStatement(id));
    }
    std::vector<std::unique_ptr<DataSet>> read;
    {
        const TdmbADO::TRetriedOneByOne retried(db);
        if (!db->OpenQueries(statements, read, kAssignCaption))
            return 0;
    }
    QStringList writes;
    QList<qsizetype> updates;
    for (qsizetype i = 0; i < count; ++i) {
        setForm(institutionIds[i]);
        const DataSet &answer = *read[size_t(i)];
        TRCmd written;
        if (stored[i].isEmpty()) {
            // The id fetched in the second request is handed to the insert and forgotten right
            // after, so that it cannot reach another form's insert. With false the insert is only
            // built, not run.
            ReserveIds({answer.fieldText(u"nextval"_s)});
            written = InsertRecord(false);
            ForgetReservedIds();
        } else if (answer.rowCount() > 0) {
            // As an assignment read again: the filled values and the note stay.
            TakeRecord(stored[i], ReadValues(answer), true);
            SetIdstate(kAssigned);
            written = UpdateRecord(false);
            // The size before appending is the index the update is about to get in writes: after
            // two inserts it notes 2. An update without a statement has nothing to change and
            // still counts as assigned.
            if (written.code == 0 && !written.sql.isEmpty())
                updates << writes.size();
        }
        // Gone since it was found, or refused: assigned by itself.
        if (written.code != 0) {
            count = i;
            break;
        }
        if (!written.sql.isEmpty())
            writes << written.sql;
    }
    // Every form of the run already stands as wanted, or the run is empty, so no transaction is
    // opened.
    if (writes.isEmpty())
        return int(count);
    // Each step runs only if the ones before it succeeded, so results is indexed only after its
    // request was answered.
    bool done = db->BeginTransaction(kAssignCaption, true);
    std::vector<std::unique_ptr<DataSet>> results;
    done = done && db->OpenQueries(writes, results, kAssignCaption);
    // An update that touched no row wrote nothing: one by one it is told.
    for (qsizetype u : std::as_const(updates))
        done = done && results[size_t(u)]->rowsAffected() > 0;
    done = done && db->CommitTransaction(kAssignCaption);
    if (done)
        return int(count);
    // The failure is taken and dropped so that it is not shown, and 0 sends the caller back to the
    // first institution with nothing kept.
    db->TakeFailure();
    db->RollbackTransaction();
    return 0;
}
