/*
 * Reads, saves and deletes single rows of a database table, and opens the plug-in windows that
 * list and edit them. Tdbtable does the work common to tables, while TStandardTable builds its SQL
 * from a TTableDescription. Typed texts go into record.edited and stored ones into record.current;
 * a save cleans the typed texts, turns them into SQL literals, looks for an existing row, then
 * inserts or updates and reads the row back. Steps report through TRCmd: code 0 is success, 2 is
 * nothing found or nothing to go by, and an untouched TRCmd means failure, which callers test as
 * 1.
 */
#include "Ucldb_ado.h"

#include "DataSet.h"
#include "Ucenvironment.h"
#include "Ucstavrel.h"
#include "Ukeywords.h"
#include "Upluginentries.h"
#include "Umyutilites.h"
#include "Utvsql.h"

#include <QSet>

// ---- TSelectRecords --------------------------------------------------------------------------

int TSelectRecords::Add(const QString &key, const QString &value, const QString &extra)
{
    // The result is the index found before the change, so a new key gives -1 although it is now
    // stored at Count() - 1. CachedIndexOf therefore works the index out itself.
    const int i = IndexOf(key);
    if (i < 0) {
        m_keys.append(key);
        m_values.append(value);
        m_extras.append(extra);
    } else {
        m_values[i] = value;
        m_extras[i] = extra;
    }
    return i;
}

// Keys match without regard to case: after adding "Ab", looking for "aB" finds the same entry, and
// Add overwrites it instead of appending.
int TSelectRecords::IndexOf(const QString &key) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_keys[i].compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// An unknown key gives index -1, for which QList::value returns an empty string, so a missing key
// and an empty value look the same here.
QString TSelectRecords::ValueByKey(const QString &key) const { return GetValue(IndexOf(key)); }
QString TSelectRecords::GetKey(int index) const { return m_keys.value(index); }
QString TSelectRecords::GetValue(int index) const { return m_values.value(index); }
QString TSelectRecords::GetExtra(int index) const { return m_extras.value(index); }

void TSelectRecords::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    // The three lists run in parallel, one entry per index, so they must be shortened together.
    m_keys.removeAt(index);
    m_values.removeAt(index);
    m_extras.removeAt(index);
}

void TSelectRecords::Clear()
{
    m_keys.clear();
    m_values.clear();
    m_extras.clear();
}

// ---- Tdbtable ------------------------------------------------------------------------------

Tdbtable::Tdbtable(TCstavrel *database) : db(database)
{
    // Built again by SetNames, which a derived constructor calls once the table and key names are
    // known.
    sequenceName = names.table + u'_' + names.key + QStringLiteral("_seq");
    query.reset(db->NewQuery());
    if (!query) {
        ShowError(QStringLiteral("Ошибка при создания класса Tdbtable!\n (qu=NULL)"));
        return;
    }
    cache = std::make_unique<TSelectRecords>();
}

Tdbtable::~Tdbtable()
{
    // In this order: query, cache, view, then the controllers (their frames belong to the
    // plug-ins' windows).
    query.reset();
    cache.reset();
    view.reset();
    listController.Reset();
    editController.Reset();
}

void Tdbtable::SetNames(const QString &table, const QString &key, const QString &tableCaption, const QString &keyCaption)
{
    names = {table, key};
    captions = {tableCaption, keyCaption};
    sequenceName = table + u'_' + key + QStringLiteral("_seq");
}

// The view is made at the first request and kept, so a table that is never shown in a list does
// not build one.
TVSQL *Tdbtable::EnsureView()
{
    if (!view)
        view = std::make_unique<TVSQL>(1, 0, db->Environment()->SettingsFile());
    return view.get();
}

void Tdbtable::ShowHookedEditor(TEditorHook hook, const TEditorSetup &setup, const QString &noMemory)
{
    // The hook receives the controller held now and may hand the same one back.
    const TMadeEditor editor = hook ? hook(editorHost, this, editController.get(), setup) : TMadeEditor();
    if (!editor.controller) {
        ShowError(noMemory);
        return;
    }
    // Only a different controller is adopted, together with the function that destroys it; the one
    // already held stays as it is.
    if (editor.controller != editController.get())
        editController.AdoptWith(editor.controller, editor.destroy);
}

// For table "t" and key "id" the sequence is "t_id_seq", the name PostgreSQL itself gives to the
// sequence of a serial column.
QString Tdbtable::NextIdStatement() const
{
    return kwSelect + QStringLiteral("nextval(") + kwQuote + sequenceName + kwQuote + kwCloseParen;
}

TRCmd Tdbtable::NextId()
{
    TRCmd r;
    const QString sql = NextIdStatement();
    // Ids reserved beforehand are handed out first, in their order, without asking the database.
    // The statement is still reported in r.sql, as for a fetched id.
    if (!reservedIds.isEmpty()) {
        r.code = 0;
        r.value = reservedIds.takeFirst();
        r.sql = sql;
        return r;
    }
    if (!db->OpenQuery(query.get(), sql, QString()))
        return r;
    r.code = 0;
    // PostgreSQL names the result column after the function, hence "nextval".
    r.value = query->fieldText(QStringLiteral("nextval"));
    r.sql = sql;
    query->close();
    return r;
}

QString Tdbtable::GetValueStatement(const QString &column, const TSqlValue &value, const QString &outColumn) const
{
    return kwSelect + outColumn + kwFrom + names.table + kwWhere + column + kwEquals + value.Sql() + kwSemicolon;
}

// Gives the value of outColumn in the first row where the column equals the value. Code 2 means
// that the query ran and found no row; a refused value or a failed query leaves the result
// untouched.
TRCmd Tdbtable::GetValue(const QString &column, const TSqlValue &value, const QString &outColumn)
{
    TRCmd r;
    if (value.IsRefused()) {
        ShowError(value.Refusal());
        return r;
    }
    const QString sql = GetValueStatement(column, value, outColumn);
    if (!db->OpenQuery(query.get(), sql, kGetValueCaption))
        return r;
    r.sql = sql;
    if (query->rowCount() > 0) {
        r.code = 0;
        r.value = query->fieldText(outColumn);
        query->close();
    } else {
        r.code = 2;
    }
    return r;
}

// Asks for several columns of one row in a single batch, one statement per column. The answer has
// the length and order of outColumns whatever happens; after a refusal or a failed batch its
// entries are untouched results.
QList<TRCmd> Tdbtable::GetValues(const QString &column, const TSqlValue &value, const QStringList &outColumns)
{
    QList<TRCmd> found(outColumns.size());
    if (value.IsRefused()) {
        ShowError(value.Refusal());
        return found;
    }
    QStringList statements;
    for (const QString &out : outColumns)
        statements << GetValueStatement(column, value, out);
    std::vector<std::unique_ptr<DataSet>> results;
    if (!db->OpenQueries(statements, results, kGetValueCaption))
        return found;
    // Statement, result and answer share the index i, so the three lists must be built in the same
    // order. Columns are judged one by one, with code 2 for a statement that returned no row.
    for (qsizetype i = 0; i < outColumns.size(); ++i) {
        const DataSet &rows = *results[size_t(i)];
        found[i].sql = statements[i];
        found[i].code = rows.rowCount() > 0 ? 0 : 2;
        if (found[i].code == 0)
            found[i].value = rows.text(0, rows.fieldIndex(outColumns[i]));
    }
    return found;
}

// An empty id is no error: the caller gets code 2 and the user sees no message. A refused one is
// reported and gives code 1. In both cases the caller returns the result as it is.
bool Tdbtable::AcceptId(const TSqlValue &id, TRCmd &result)
{
    if (id.IsEmpty()) {
        result.code = 2;
        return false;
    }
    if (id.IsRefused()) {
        ShowError(id.Refusal());
        result.code = 1;
        return false;
    }
    return true;
}

// To be called straight after ExecCommand, because the count is taken from the connection and
// belongs to its last command.
bool Tdbtable::TouchedRows(const QString &message) const
{
    // -1: the driver did not say; only a count of none is a failure.
    if (db->LastRowsAffected() != 0)
        return true;
    ShowError(message);
    return false;
}

TRCmd Tdbtable::DeleteById(const TSqlValue &id, bool execute) { return DeleteFrom(names.table, id, execute); }

TRCmd Tdbtable::DeleteFrom(const QString &relation, const TSqlValue &id, bool execute)
{
    TRCmd r;
    if (!AcceptId(id, r))
        return r;
    // kwDelete + kwFrom: two blanks between the words, as the system always sent it.
    const QString sql = kwDelete + kwFrom + relation + kwWhere + names.key + kwEquals + id.Sql() + kwSemicolon;
    // Without `execute` nothing is sent and the statement is only handed back in r.sql, so that a
    // caller can run it together with others. With it, a command that ran but removed no row
    // counts as failed.
    if (execute && (!db->ExecCommand(sql, QString()) || !TouchedRows(kNotDeleted)))
        return r;
    r.code = 0;
    r.value = id.Sql();
    r.sql = sql;
    return r;
}

QString Tdbtable::KeyInfo(int what) const
{
    switch (what) {
    case 0: return names.key;
    case 1: return captions.key;
    case 2: return currentId;
    case 3: return names.table + kwDot + names.key;
    default: return QStringLiteral("error");
    }
}

QString Tdbtable::TableInfo(int what) const
{
    switch (what) {
    case 0:
    case 3: return names.table;
    case 1:
    case 2: return captions.table;
    default: return QStringLiteral("error");
    }
}

// Decides between insert and update by what IdentifyRecord finds. A failure there, including
// several matching rows, writes nothing; the message has been shown by then. A TStandardTable
// without identifying columns gets code 2 and so inserts.
TRCmd Tdbtable::SaveRecord(bool execute)
{
    const TRCmd found = IdentifyRecord(QString());
    if (found.code == 1)
        return TRCmd();
    if (found.code == 2)
        return InsertRecord(execute);
    // The stored row becomes the current values; the caller's edited values stay, so the
    // update writes only what differs from what is stored.
    ReadRecord(found.value, false);
    return UpdateRecord(execute);
}

// Sends the statements as one command between begin and commit, so that either the whole list
// takes effect or none of it.
bool Tdbtable::ExecAllOrNothing(const QStringList &statements, const QString &caption)
{
    // No statement may run on into the next one, nor into the commit.
    qsizetype open = -1;
    const QString joined = TdmbADO::JoinStatements(statements, &open);
    if (joined.isNull()) {
        // `open` is the index of the statement that does not end properly; the message counts from
        // 1, so index 0 is shown as 1.
        ShowError(caption + u'\n' + TdmbADO::kOpenStatement.arg(open + 1));
        return false;
    }
    return db->ExecCommand(kwBegin + joined + kwCommit, caption);
}

// The window is valid only for the library generation it was made in. If it was made at generation
// 3 and the library has been unloaded since, the handle's number has moved on and the result is
// null instead of a dangling pointer.
QWidget *Tdbtable::ListHost() const
{
    return listHostGeneration == db->Environment()->ListPlugin().Generation() ? listHost : nullptr;
}

QWidget *Tdbtable::EditorHost() const
{
    return editorHostGeneration == db->Environment()->EditorPlugin().Generation() ? editorHost : nullptr;
}

// Drops the pointers without deleting the windows, which went away with their library. The
// matching controller goes too, since its frame belonged to such a window. It runs before a form
// is opened, so that a new window is made for the library now loaded.
void Tdbtable::ForgetUnloadedHosts()
{
    if (listHost && !ListHost()) {
        listHost = nullptr;
        listController.Reset();
    }
    if (editorHost && !EditorHost()) {
        editorHost = nullptr;
        editController.Reset();
    }
}

namespace {

// A list or editor library through the loader hook; false when it is not loaded.
bool LoadThroughHook(TCstavrel *db, TPluginHandle &library, const QString &fileName)
{
    // The loader is installed from outside through SetPluginLoaderHook; without one, no list or
    // editor can be opened.
    const TPluginLoaderHook load = PluginLoaderHook();
    if (!load) {
        ShowError(Tdbtable::kNoMemory);
        return false;
    }
    return load(db, library, fileName);
}

} // namespace

namespace {

// Rows may be changed in a table's list or editor: while it is open the table reads them afresh,
// and it remembers none of its reads from before when it is closed.
class TFormOpen {
public:
    // For a table that is not a TStandardTable the cast gives null and the guard does nothing. It
    // notes whether remembering was on, so that the destructor restores it only then.
    explicit TFormOpen(Tdbtable *table)
        : m_table(dynamic_cast<TStandardTable *>(table)), m_remembering(m_table && m_table->RemembersReads())
    {
        if (m_remembering)
            m_table->RememberReads(false);
    }
    // Turning remembering on again starts from an empty store, because RememberReads clears it at
    // every call.
    ~TFormOpen()
    {
        if (m_remembering)
            m_table->RememberReads(true);
    }
    TFormOpen(const TFormOpen &) = delete;
    TFormOpen &operator=(const TFormOpen &) = delete;

private:
    // Must stay declared before m_remembering, whose initialiser reads it.
    TStandardTable *m_table;
    bool m_remembering;
};

} // namespace

// Kind 0 has the plug-in make a window that is not tracked here. Kind 1 keeps its window and
// controller between calls for as long as the library stays loaded. Either way the plug-in's show
// entry is called last.
void Tdbtable::OpenListForm(int mode, int kind, bool flag)
{
    const TFormOpen open(this);
    ForgetUnloadedHosts();
    TPluginHandle &library = db->Environment()->ListPlugin();
    if (!LoadThroughHook(db, library, db->Environment()->ListPluginName()))
        return;
    // Set before ShowList, so that an override can already go by the mode asked for.
    listMode = mode;
    if (kind == 0) {
        // Its window is the plug-in's business: the result is not kept.
        if (const auto create = PluginEntryAs<TListCreateForm>(library, kCreateFormEntry, false))
            create(this, mode, 0);
    } else if (kind == 1) {
        if (!listHost) {
            if (const auto create = PluginEntryAs<TListCreateForm>(library, kCreateFormEntry, true)) {
                listHost = create(this, mode, 1);
                // Read after the library was loaded, so it is the generation this window belongs
                // to; ListHost compares against it.
                listHostGeneration = library.Generation();
            }
        }
        // Also when a host was made by an earlier call that got no controller: the plug-in
        // is never handed a kind 1 table without one.
        if (!listController)
            ShowList();
        // ShowList is where a table makes its controller. The standard one is empty, so a table
        // that does not override it ends here with the message.
        if (!listController) {
            ShowError(kListNoMemory);
            return;
        }
    }
    if (const auto show = PluginEntryAs<TListShowForm>(library, kShowFormEntry, true))
        show(this, kind, flag);
}

void Tdbtable::OpenEditorForm(DataSet *list, const QString &keyColumn, bool flag, bool insert, QAction *reload)
{
    const TFormOpen open(this);
    ForgetUnloadedHosts();
    TPluginHandle &library = db->Environment()->EditorPlugin();
    if (!LoadThroughHook(db, library, db->Environment()->EditorPluginName()))
        return;
    if (!editorHost) {
        if (const auto create = PluginEntryAs<TEditorCreateForm>(library, kCreateFormEntry, true)) {
            editorHost = create();
            editorHostGeneration = library.Generation();
        }
    }
    if (!editorHost)
        return;
    // Called at every opening, also when a controller is already held, because the list, the key
    // column and the insert flag may differ from last time.
    ShowEditor(list, keyColumn, insert, reload);
    // Such a table has shown its editor within ShowEditor, so neither a controller nor the
    // plug-in's show entry is needed.
    if (showsOwnEditor)
        return;
    if (!editController) {
        ShowError(kNoMemory);
        return;
    }
    if (const auto show = PluginEntryAs<TEditorShowForm>(library, kShowFormEntry, true))
        show(editController.get(), flag);
}

// ---- the standard form ---------------------------------------------------------------------

std::optional<bool> ReadBoolValue(const QString &text)
{
    QString t = text;
    t.remove(u' ');
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    const ParsedDouble n = ParseDouble(t);
    if (t.isEmpty() || n.failed)
        return std::nullopt;
    return n.value != 0.0;
}

QString TTableDescription::Qualified(int column) const { return table + kwDot + columns.value(column).name; }

QString TTableDescription::QualifiedKey() const { return table + kwDot + key; }

// For column "a" of table "t", bare naming selects "a" and the other "t.a"; the second member is
// the plain "a" in both cases.
TViewItem TTableDescription::Item(int column, TNaming naming) const
{
    const TColumn &c = columns.value(column);
    return {naming == TNaming::Bare ? c.name : Qualified(column), c.name, c.caption};
}

TViewItem TTableDescription::KeyItem(TNaming naming) const
{
    return {naming == TNaming::Bare ? key : QualifiedKey(), key, keyCaption};
}

TStandardTable::TStandardTable(TCstavrel *database, const TTableDescription &description)
    : Tdbtable(database), m_description(description)
{
    SetNames(description.table, description.key, description.caption, description.keyCaption);
    // The names must be in place before the first Resolve, because IndexOfColumn searches them.
    for (const TColumn &c : description.columns) {
        columnNames.append(c.name);
        columnCaptions.append(c.caption);
    }
    m_read = Resolve(description.readOrder, true);
    // An empty list of identifying columns means none, whereas for the other lists it means every
    // column.
    m_identify = Resolve(description.identify, false);
    m_update = Resolve(description.updateOrder, true);
    // A column without a literal has no SQL text to write, so it is left out of inserts here;
    // UpdateRecord makes the same exception.
    for (int i : Resolve(description.insertOrder, true))
        if (description.columns[i].literal != TLiteral::None)
            m_written.append(i);
    m_required = Resolve(description.requiredOrder, true);
    // -1 means that no single column is named and that CachedText fills in the pattern instead.
    m_label = description.label.isEmpty() ? -1 : IndexOfColumn(description.label);
    m_extra = description.extra.isEmpty() ? -1 : IndexOfColumn(description.extra);
    // The lists get one entry per column here and are then indexed without checks, so they must
    // have their length before ResetRecord clears them.
    const Tdates empty(ColumnCount());
    record.current = record.edited = record.sqlValues = empty;
    m_refusals = empty;
    ResetRecord(0);
}

TStandardTable::~TStandardTable() = default;

int TStandardTable::IndexOfColumn(const QString &name) const
{
    const int i = int(columnNames.indexOf(name));
    // The assertion stops debug builds only. Elsewhere -1 comes back, and Resolve leaves the name
    // out.
    Q_ASSERT_X(i >= 0, "TStandardTable", "a description names a column it does not have");
    return i;
}

// Turns names into column indices in the order given: with columns a and b, the list "b", "a"
// becomes 1, 0. That order carries over to the SQL, to the checks and to which refusal is shown
// first.
QList<int> TStandardTable::Resolve(const QStringList &names, bool emptyMeansAll) const
{
    QList<int> out;
    if (names.isEmpty() && emptyMeansAll) {
        for (int i = 0; i < ColumnCount(); ++i)
            out.append(i);
        return out;
    }
    for (const QString &n : names) {
        const int i = IndexOfColumn(n);
        if (i >= 0)
            out.append(i);
    }
    return out;
}

QString TStandardTable::ColumnInfo(int column, int what) const
{
    if (column < 0 || column >= ColumnCount())
        return QStringLiteral("error");
    switch (what) {
    case 0: return columnNames[column];
    case 1: return columnCaptions[column];
    // The stored value, not the one being edited; Edited gives the latter.
    case 2: return record.current[column];
    case 3: return names.table + kwDot + columnNames[column];
    default: return QStringLiteral("error");
    }
}

// Changes the edited side alone. The stored value stays in record.current, which is how
// UpdateRecord later sees a difference. An index out of range is ignored.
void TStandardTable::SetEdited(int column, const QString &value)
{
    if (column >= 0 && column < ColumnCount())
        record.edited[column] = value;
}

QString TStandardTable::Edited(int column) const { return record.edited.value(column); }

// Inserts and deletes go to this relation. UpdateRecord does not use it: it takes updateTable, or
// the table itself when that is empty.
const QString &TStandardTable::WriteRelation() const
{
    return m_description.relation.isEmpty() ? names.table : m_description.relation;
}

TRCmd TStandardTable::DeleteRecord(const QString &id, bool execute)
{
    return DeleteFrom(WriteRelation(), TdmbADO::SqlNumber(id, captions.key), execute);
}

QString TStandardTable::CachedText(int column, const QString &pattern) const
{
    if (column >= 0)
        return record.current[column];
    // With a = "x" and b = "y" the pattern "{a}-{b}" becomes "x-y". The values are the stored
    // ones, so the record must have been read first.
    QString text = pattern;
    for (int c = 0; c < ColumnCount(); ++c)
        text.replace(u'{' + columnNames[c] + u'}', record.current[c]);
    return text;
}

// Gives the first refusal in the order of the columns passed, or an empty text. It relies on
// MakeSqlValues having run on the present edited values.
QString TStandardTable::RefusalOf(const QList<int> &columns) const
{
    for (int c : columns)
        if (!m_refusals[c].isEmpty())
            return m_refusals[c];
    return QString();
}

QString TStandardTable::ReadStatement(const TSqlValue &id) const
{
    QString sql = kwSelect + names.key;
    for (int c : m_read)
        sql += kwComma + columnNames[c];
    return sql + kwFrom + names.table + kwWhere + names.key + kwEquals + id.Sql() + kwSemicolon;
}

TRCmd TStandardTable::ReadRecord(const QString &idText, bool alsoEdited)
{
    TRCmd r;
    const TSqlValue id = TdmbADO::SqlNumber(idText, captions.key);
    if (id.IsRefused()) {
        ShowError(id.Refusal());
        return r;
    }
    // The record takes the new id before the query runs. If the query fails, the column values are
    // still those of the record before, so a caller must look at the code before using them.
    record.id = id.Sql();
    const QString sql = ReadStatement(id);
    if (m_remember) {
        const auto remembered = m_remembered.constFind(id.Sql());
        if (remembered != m_remembered.cend()) {
            // A row known to be missing is remembered as well: the id becomes empty and the code
            // is 2, just as after a query without rows.
            TakeRecord(remembered->found ? id.Sql() : QString(), remembered->values, alsoEdited);
            r.code = remembered->found ? 0 : 2;
            r.value = record.id;
            r.sql = sql;
            return r;
        }
    }
    if (!db->OpenQuery(query.get(), sql, m_description.readCaption))
        return r;
    r.code = query->rowCount() > 0 ? 0 : 2;
    // No row: the field texts are all empty, and so become the record's.
    const QStringList values = ReadValues(*query);
    TakeRecord(query->fieldText(names.key), values, alsoEdited);
    // A failed query has returned before this point, so it is not remembered and the next call
    // asks again.
    if (m_remember)
        m_remembered.insert(id.Sql(), {r.code == 0, values});
    r.value = record.id;
    r.sql = sql;
    query->close();
    return r;
}

QStringList TStandardTable::ReadValues(const DataSet &row) const
{
    // One entry per column, indexed by column number; columns outside the read order stay empty,
    // and TakeRecord does not copy them.
    QStringList values(ColumnCount(), QString());
    for (int c : m_read)
        values[c] = row.fieldText(columnNames[c]);
    return values;
}

void TStandardTable::RememberReads(bool on)
{
    m_remember = on;
    // Cleared when turned on as well as when turned off, so nothing read before the call can be
    // given out after it.
    m_remembered.clear();
}

void TStandardTable::RememberRead(const TSqlValue &id, bool found, const QStringList &values)
{
    if (m_remember)
        m_remembered.insert(id.Sql(), {found, values});
}

// Fetches in one batch the rows that later ReadRecord calls will ask for, and puts them into the
// tables' remembered reads. The tables' own records are not touched.
bool ReadAheadRemembered(TCstavrel *db, const QList<std::pair<TStandardTable *, QString>> &reads,
                         const QString &caption)
{
    struct Asked {
        TStandardTable *table;
        TSqlValue id;
        qsizetype statement;
    };
    QList<Asked> asked;
    QSet<QString> seen;
    QStringList statements;
    for (const auto &[table, idText] : reads) {
        if (idText.trimmed().isEmpty() || !table->RemembersReads())
            continue;
        const TSqlValue id = TdmbADO::SqlNumber(idText);
        // A refused id is passed over silently here; ReadRecord reports it if it is really asked
        // for.
        if (id.IsRefused() || table->Remembers(id))
            continue;
        const QString sql = table->ReadStatement(id);
        // Two tables of one relation remember each its own, from one statement when they
        // read it alike.
        const QString key = QString::number(quintptr(table)) + u' ' + sql;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        // If table A asks twice for id 5 and table B of the same relation once, all with the same
        // SQL, one statement is sent and two entries are noted, one for A and one for B.
        qsizetype statement = statements.indexOf(sql);
        if (statement < 0) {
            statement = statements.size();
            statements << sql;
        }
        asked.append({table, id, statement});
    }
    std::vector<std::unique_ptr<DataSet>> results;
    if (!db->OpenQueries(statements, results, caption))
        return false;
    for (const Asked &a : std::as_const(asked)) {
        const DataSet &row = *results[size_t(a.statement)];
        a.table->RememberRead(a.id, row.rowCount() > 0, a.table->ReadValues(row));
    }
    return true;
}

TRememberedReads::TRememberedReads(QList<TStandardTable *> tables) : m_tables(std::move(tables))
{
    for (TStandardTable *table : m_tables)
        table->RememberReads(true);
}

// Turns remembering off whatever it was before, so two of these over the same table must not be
// nested: the end of the inner one would also end the outer one's. The tables must outlive the
// object.
TRememberedReads::~TRememberedReads()
{
    for (TStandardTable *table : m_tables)
        table->RememberReads(false);
}

// With alsoEdited the edited values follow the stored ones, so the record counts as unchanged.
// SaveRecord passes false to keep what the user typed.
void TStandardTable::TakeRecord(const QString &id, const QStringList &values, bool alsoEdited)
{
    record.id = id;
    for (int c : m_read) {
        record.current[c] = values.value(c);
        if (alsoEdited)
            record.edited[c] = record.current[c];
    }
    currentId = record.id;
}

// Code 0 brings the SQL, code 2 means that the table has no identifying columns, and an untouched
// result means that a value was refused and the user told.
TRCmd TStandardTable::IdentifyStatement(const QString &excludeId)
{
    TRCmd r;
    // Cleaning must come first, because the literals are made from the edited texts as they stand.
    NormalizeValues();
    MakeSqlValues();
    if (m_identify.isEmpty()) {
        r.code = 2;
        return r;
    }
    const QString refusal = RefusalOf(m_identify);
    if (!refusal.isEmpty()) {
        ShowError(refusal);
        return r;
    }
    QString conditions;
    for (int c : m_identify)
        AppendWithSeparator(conditions, columnNames[c] + kwEquals + record.sqlValues[c], kwAnd);
    QString sql = kwSelect + names.key + kwFrom + names.table + kwWhere + conditions;
    // Leaves the given record out of the search, so that it is not reported as its own duplicate.
    if (!excludeId.isEmpty()) {
        const TSqlValue exclude = TdmbADO::SqlNumber(excludeId, captions.key);
        if (exclude.IsRefused()) {
            ShowError(exclude.Refusal());
            return r;
        }
        sql += kwAnd + names.key + kwNotEquals + exclude.Sql() + m_description.identifyExclusionEnd;
    }
    r.code = 0;
    r.sql = sql;
    return r;
}

TRCmd TStandardTable::Identified(const DataSet &rows, const QString &sql) const
{
    TRCmd r;
    const int count = rows.rowCount();
    if (count == 0) {
        r.code = 2;
    } else if (count == 1) {
        r.code = 0;
        r.value = rows.fieldText(names.key);
    } else {
        // Several matches cannot name one row: no id is given, only the statement, and SaveRecord
        // then writes nothing.
        ShowError(kDuplicateMessage);
        r.sql = sql;
    }
    return r;
}

TRCmd TStandardTable::IdentifyRecord(const QString &excludeId)
{
    const TRCmd statement = IdentifyStatement(excludeId);
    if (statement.code != 0)
        return statement;
    if (!db->OpenQuery(query.get(), statement.sql, m_description.identifyCaption))
        return TRCmd();
    return Identified(*query, statement.sql);
}

// Compares exact texts of the columns marked as compared. UpdateRecord goes by Differs, which
// compares by the column's type, so true here does not promise that an update has something to
// write.
bool TStandardTable::IsChanged() const
{
    for (int c = 0; c < ColumnCount(); ++c)
        if (m_description.columns[c].compared && record.current[c] != record.edited[c])
            return true;
    return false;
}

TRCmd TStandardTable::InsertRecord(bool execute)
{
    TRCmd r;
    NormalizeValues();
    MakeSqlValues();
    if (!CheckValues())
        return r;
    const QString refusal = RefusalOf(m_written);
    if (!refusal.isEmpty()) {
        ShowError(refusal);
        return r;
    }
    // Taken after the checks, so that a record which is turned down does not use up a number of
    // the sequence.
    const TRCmd next = NextId();
    if (next.code != 0)
        return r;
    record.id = next.value;
    QString columns = names.key;
    QString values = record.id;
    for (int c : m_written) {
        columns += kwComma + columnNames[c];
        values += kwComma + record.sqlValues[c];
    }
    const QString sql = kwInsertInto + WriteRelation() + kwOpenParen + columns + kwCloseParen + kwValues + kwOpenParen
        + values + kwCloseParen + kwSemicolon;
    if (execute && !db->ExecCommand(sql, m_description.insertCaption))
        return r;
    r.code = 0;
    // Set before the row is read back, because that read replaces record.id.
    r.value = record.id;
    r.sql = sql;
    // Reading back brings in what the database itself filled in or altered. The outcome is not
    // checked: the row is stored by then and the code stays 0.
    if (execute)
        ReadRecord(record.id, true);
    return r;
}

// A stored text as the save cleans what is typed: an untouched stored text that is not tidy
// (loaded from elsewhere) is not taken for a change and written back cleaned.
QString TStandardTable::Cleaned(QString text)
{
    TdmbADO::CleanText(text);
    return text;
}

bool TStandardTable::SameValue(const TColumn &column, const QString &stored, const QString &typed)
{
    switch (column.change) {
    // `typed` is expected to have been through NormalizeValues already; the stored side is cleaned
    // only for this comparison.
    case TChange::Text: return stored == typed || (column.clean == TClean::Text && Cleaned(stored) == typed);
    case TChange::Int: return SameIntValue(stored, typed);
    case TChange::Float: return SameFloatValue(stored, typed);
    case TChange::Bool: return SameBoolValue(stored, typed);
    // Counted as equal whatever the texts are, so an update does not write such a column.
    case TChange::None: return true;
    }
    return true;
}

bool TStandardTable::Differs(int c) const
{
    return !SameValue(m_description.columns[c], record.current[c], record.edited[c]);
}

TRCmd TStandardTable::UpdateRecord(bool execute)
{
    TRCmd r;
    r.value = record.id;
    NormalizeValues();
    MakeSqlValues();
    // As an insert does: a required value missing writes nothing.
    if (!CheckValues())
        return r;
    QList<int> changed;
    QString set;
    for (int c : m_update) {
        if (m_description.columns[c].literal == TLiteral::None || !Differs(c))
            continue;
        changed.append(c);
        AppendWithSeparator(set, columnNames[c] + kwEquals + record.sqlValues[c], kwComma);
    }
    // Nothing differs: success with an empty r.sql, and no command is sent.
    if (set.isEmpty()) {
        r.code = 0;
        return r;
    }
    // Refusals of changed columns alone are looked at, so a value that cannot be written does not
    // block the save while its column is untouched.
    QString refusal = RefusalOf(changed);
    const TSqlValue id = TdmbADO::SqlNumber(record.id, captions.key);
    if (refusal.isEmpty() && id.IsRefused())
        refusal = id.Refusal();
    if (!refusal.isEmpty()) {
        ShowError(refusal);
        return r;
    }
    const QString &target = m_description.updateTable.isEmpty() ? names.table : m_description.updateTable;
    const QString sql = kwUpdate + target + kwSet + set + kwWhere + names.key + kwEquals + id.Sql() + kwSemicolon;
    // An update that reaches no row, for example because it was deleted in the meantime, is
    // reported as a failure.
    if (execute && (!db->ExecCommand(sql, m_description.updateCaption) || !TouchedRows(kNotChanged)))
        return r;
    r.code = 0;
    r.sql = sql;
    if (execute)
        ReadRecord(record.id, true);
    return r;
}

// Leaves currentId, which KeyInfo gives out, as it was; TakeRecord sets both.
void TStandardTable::SetRecordId(const QString &id) { record.id = id; }

void TStandardTable::ResetRecord(int kind)
{
    switch (kind) {
    case 0:
        record.id.clear();
        ClearValues();
        break;
    case 1: record.id.clear(); break;
    case 2: ClearValues(); break;
    default: break;
    }
}

// Fills sqlValues and m_refusals from the edited texts, one pair per column. Both are set on every
// path, so no refusal from an earlier call is left behind.
void TStandardTable::MakeSqlValues()
{
    for (int c = 0; c < ColumnCount(); ++c) {
        const QString &v = record.edited[c];
        TSqlValue sql = TdmbADO::SqlNull();
        switch (m_description.columns[c].literal) {
        case TLiteral::Quoted: sql = TdmbADO::SqlText(v); break;
        case TLiteral::Number: sql = TdmbADO::SqlNumber(v, columnCaptions[c]); break;
        case TLiteral::Integer: sql = TdmbADO::SqlInteger(v, columnCaptions[c]); break;
        // Blank text keeps the null set above, while for a plain Integer column even blank text
        // goes to SqlInteger.
        case TLiteral::IntegerOrNull:
            if (!v.trimmed().isEmpty())
                sql = TdmbADO::SqlInteger(v, columnCaptions[c]);
            break;
        case TLiteral::Date: sql = TdmbADO::SqlDate(v); break;
        case TLiteral::Null: break;
        case TLiteral::Bool:
            // A text literal, which the database reads as a boolean.
            if (const std::optional<bool> b = ReadBoolValue(v)) {
                sql = TdmbADO::SqlText(*b ? QStringLiteral("true") : QStringLiteral("false"));
            } else {
                record.sqlValues[c].clear();
                m_refusals[c] = v.isEmpty()
                    ? QStringLiteral("Пустое значение поля «%1» вместо логического!").arg(columnCaptions[c])
                    : QStringLiteral("Значение «%1» поля «%2» не является логическим!").arg(v.left(60), columnCaptions[c]);
                continue;
            }
            break;
        case TLiteral::None:
            // Both are emptied so that RefusalOf finds nothing to report for a column that is not
            // written.
            record.sqlValues[c].clear();
            m_refusals[c].clear();
            continue;
        }
        record.sqlValues[c] = sql.Sql();
        m_refusals[c] = sql.Refusal();
    }
}

// Changes the edited texts in place, cleaning first, so that the column's `form` function gets the
// cleaned text. A save runs this twice, when identifying and again when writing, so `form` must
// leave its own result unchanged.
void TStandardTable::NormalizeValues()
{
    for (int c = 0; c < ColumnCount(); ++c) {
        const TColumn &column = m_description.columns[c];
        switch (column.clean) {
        case TClean::Text: TdmbADO::CleanText(record.edited[c]); break;
        case TClean::Number: TdmbADO::CleanNumber(record.edited[c]); break;
        case TClean::None: break;
        }
        if (column.form)
            record.edited[c] = column.form(record.edited[c]);
    }
}

bool TStandardTable::CheckValues()
{
    for (int c : m_required) {
        const TColumn &column = m_description.columns[c];
        const QString &message = column.required;
        const QString &v = record.edited[c];
        // A column without a message is not required. alsoEmpty names one more text that counts as
        // missing: with "0" there, a typed "0" is turned down like an empty field.
        if (!message.isEmpty() && (v.isEmpty() || (!column.alsoEmpty.isEmpty() && v == column.alsoEmpty))) {
            ShowError(message);
            return false;
        }
    }
    return true;
}

// Finds the entry of an id, reading the row at the first request. That read replaces the record's
// id and stored values, so it must not come between reading a record and using it.
int TStandardTable::CachedIndexOf(const QString &id)
{
    const int i = cache->IndexOf(id);
    if (i >= 0)
        return i;
    // A failed read leaves the values of the record before: they must not label this id.
    const bool read = ReadRecord(id, false).code != 1;
    // An entry is added even after a failed read, with empty texts, so later calls find it and do
    // not ask the database again. A row that does not exist counts as read, and its label is made
    // from empty values.
    cache->Add(id, read ? CachedText(m_label, m_description.labelPattern) : QString(),
               read ? CachedText(m_extra, m_description.extraPattern) : QString());
    return cache->Count() - 1;
}

// Makes sure that there is a view and tells whether the mode is a new one, so that the caller can
// define the view again only when needed.
bool TStandardTable::EnterViewMode(qint16 mode)
{
    EnsureView();
    const bool changed = mode != viewMode;
    viewMode = mode;
    return changed;
}

// Sets the mode without making a view; a following EnterViewMode with the same mode then reports
// no change.
void TStandardTable::PrepareView(qint16 mode) { viewMode = mode; }

// The key is the first item, followed by the columns in the order given, all from the one table.
TViewDeclaration TStandardTable::StandardView(const QList<int> &columns, TNaming naming) const
{
    TViewDeclaration d{.items = {m_description.KeyItem(naming)}, .relations = {m_description.table}};
    for (int c : columns)
        d.items.append(m_description.Item(c, naming));
    return d;
}

void TStandardTable::DefineView(const TViewDeclaration &declaration)
{
    EnsureView()->Define(declaration, QStringLiteral("vsql_") + names.table, names.key);
}

// Empty defaults for tables without forms of their own. An override is expected to supply the
// controller that OpenListForm and OpenEditorForm look for afterwards.
void TStandardTable::ShowEditor(DataSet *, const QString &, bool, QAction *) {}
void TStandardTable::ShowList() {}

void TStandardTable::ClearValues()
{
    for (int c = 0; c < ColumnCount(); ++c) {
        record.current[c].clear();
        record.edited[c].clear();
    }
}

namespace {

// Null until set; those who ask for a hook must be ready for that.
TEditorHook oneFieldEditorHook = nullptr;
TPluginLoaderHook pluginLoaderHook = nullptr;

QList<std::pair<QString, TEditorHook>> &tableEditorHooks()
{
    // Created at the first call, so a hook may be registered even while other static objects are
    // still being set up.
    static QList<std::pair<QString, TEditorHook>> hooks;
    return hooks;
}

} // namespace

void SetOneFieldEditorHook(TEditorHook hook) { oneFieldEditorHook = hook; }

TEditorHook OneFieldEditorHook() { return oneFieldEditorHook; }

void SetPluginLoaderHook(TPluginLoaderHook hook) { pluginLoaderHook = hook; }

TPluginLoaderHook PluginLoaderHook() { return pluginLoaderHook; }

void SetTableEditorHook(const QString &table, TEditorHook hook)
{
    auto &hooks = tableEditorHooks();
    // Removing first keeps one hook per table, the latest. Passing null therefore just takes the
    // table's hook away. Names are compared exactly, case included.
    hooks.removeIf([&](const auto &h) { return h.first == table; });
    if (hook)
        hooks.append({table, hook});
}

TEditorHook TableEditorHook(const QString &table)
{
    for (const auto &h : tableEditorHooks())
        if (h.first == table)
            return h.second;
    // No hook for this table; the one-field editor's hook is not tried in its place.
    return nullptr;
}
