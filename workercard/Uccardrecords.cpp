/*
 * Gives the card's nine kinds of record one interface over their separate database tables,
 * addressed by kind and column number. TCardRecords carries out requests one at a time, while
 * TCardTables overrides it to keep statements and send them together. Updates, inserts and guessed
 * checks collect in a queue; a flush or an identification sends it, each write followed by a read
 * of its row, and hands back the updated records as stored. Results are matched to statements by
 * position alone, so the building and the reading loops must stay in step.
 */
#include "Uccardrecords.h"

#include "DataSet.h"
#include "Ucenvironment.h"
#include "Ucstavrel.h"
#include "Ucvcnfngbk.h"
#include "Ucvnagruzka.h"
#include "Ucvtacyear.h"
#include "Ucvtatt.h"
#include "Ucvtawards.h"
#include "Ucvtcurses.h"
#include "Ucvteachers.h"
#include "Ucvtspecialyties.h"
#include "Ucvws.h"
#include "Umyutilites.h"

#include <array>
#include <utility>

namespace {

// CardKind indexes this catalogue by the enum's value, so the entries must stand in the order of
// TCardKind. The last item of an entry is the column that ties a record to its owner, -1 for the
// worker, who has none; the second column list leaves that column out.
const std::array<TCardKindInfo, kCardKinds> &Kinds()
{
    using T = Tvteachers;
    using Y = Tvtacyear;
    using W = Tvtws_;
    using N = Tvnagruzka_;
    using B = Tvcnfngbk_;
    using S = Tvtspecyalyties_;
    using C = Tvtcurses_;
    using A = Tvtawards_;
    using P = Tvtatt_;
    // Built once, on the first call, so the references CardKind hands out stay valid.
    static const std::array<TCardKindInfo, kCardKinds> kinds{{
        {"worker", &T::Description,
         {T::Surname, T::Name, T::Fname, T::Sex, T::Educationid, T::Dtb, T::Phone, T::Teacherage, T::Adress, T::Primechanie},
         {T::Name, T::Surname, T::Fname, T::Sex, T::Educationid, T::Dtb, T::Phone, T::Adress, T::Primechanie}, -1},
        {"tspec", &S::Description, {S::Teacherid, S::Specialnostid}, {S::Specialnostid}, S::Teacherid},
        {"acyear", &Y::Description, {Y::Idteacher, Y::Acyear, Y::Acyb, Y::Acye, Y::Exped, Y::Retstazh, Y::Retage},
         {Y::Acyear, Y::Exped, Y::Retstazh, Y::Retage}, Y::Idteacher},
        {"ws", &W::Description,
         {W::Idtacyear, W::Scoollid, W::Dolzhnostid, W::Cvalcategid, W::Razryadid, W::Exedinst, W::Exdolzhn, W::Stavka},
         {W::Scoollid, W::Dolzhnostid, W::Cvalcategid, W::Razryadid, W::Exedinst, W::Exdolzhn, W::Stavka}, W::Idtacyear},
        {"ng", &N::Description, {N::Workspaceid, N::Predmetid, N::Namegroup, N::Addinf, N::Booksinf, N::Hours},
         {N::Predmetid, N::Namegroup, N::Addinf, N::Booksinf, N::Hours}, N::Workspaceid},
        {"cnfngbk", &B::Description, {B::Ngrid, B::Bookid}, {B::Bookid}, B::Ngrid},
        {"curses", &C::Description, {C::Teacherid, C::Spacecurseid, C::Nmproblem, C::Dtbc, C::Dtec},
         {C::Spacecurseid, C::Nmproblem, C::Dtbc, C::Dtec}, C::Teacherid},
        {"awards", &A::Description, {A::Teacherid, A::Awardid, A::Yearaw}, {A::Awardid, A::Yearaw}, A::Teacherid},
        {"attestations", &P::Description, {P::Teacherid, P::Categid, P::Razryadid, P::Dtatt},
         {P::Categid, P::Razryadid, P::Dtatt}, P::Teacherid},
    }};
    return kinds;
}

// A record as its read statement gave it: found or not, its key and values by column.
TCardRecords::TAnswer RecordOf(const TStandardTable &table, const DataSet &row)
{
    // Without a row the id stays empty and the code keeps the value the answer was made with.
    TCardRecords::TAnswer a;
    a.values = table.ReadValues(row);
    if (row.rowCount() > 0) {
        a.code = 0;
        a.id = row.fieldText(table.KeyInfo(0));
    }
    return a;
}

// The columns' texts of the data set's current row.
QStringList RowOf(const DataSet &set, const QStringList &columns)
{
    QStringList values;
    for (const QString &column : columns)
        values << set.fieldText(column);
    return values;
}

} // namespace

const TCardKindInfo &CardKind(TCardKind kind) { return Kinds()[size_t(kind)]; }

// A column number out of range gives an empty name rather than a failure.
QString CardColumn(TCardKind kind, int column) { return CardKind(kind).description().columns.value(column).name; }

QString CardKey(TCardKind kind) { return CardKind(kind).description().key; }

QString CardTable(TCardKind kind) { return CardKind(kind).description().table; }

QString CardUpdateTable(TCardKind kind)
{
    const TTableDescription &d = CardKind(kind).description();
    // An empty updateTable means that the record is written to the same table it is read from.
    return d.updateTable.isEmpty() ? d.table : d.updateTable;
}

TCardRecords::~TCardRecords() = default;

// Each kind has a table object of its own and thus its own current record, so working on a
// workload does not disturb the current year or place. The single `query` is shared by FirstRow
// and AllRows.
TCardTables::TCardTables(TCstavrel *database)
    : db(database),
      teachers(std::make_unique<Tvteachers>(database)),
      acyears(std::make_unique<Tvtacyear>(database)),
      workplaces(std::make_unique<Tvtws_>(database)),
      workloads(std::make_unique<Tvnagruzka_>(database)),
      courses(std::make_unique<Tvtcurses_>(database)),
      awards(std::make_unique<Tvtawards_>(database)),
      attestations(std::make_unique<Tvtatt_>(database)),
      workerSpecialities(std::make_unique<Tvtspecyalyties_>(database)),
      bookLinks(std::make_unique<Tvcnfngbk_>(database)),
      query(database->NewQuery())
{
}

// Defined here because destroying the table objects needs their complete types, which this file
// includes.
TCardTables::~TCardTables() = default;

// Callers use the result without a test for null, so a new kind needs its case here as well as its
// entry in Kinds().
TStandardTable *TCardTables::Table(TCardKind kind) const
{
    switch (kind) {
    case TCardKind::Worker: return teachers.get();
    case TCardKind::Tspec: return workerSpecialities.get();
    case TCardKind::Acyear: return acyears.get();
    case TCardKind::Ws: return workplaces.get();
    case TCardKind::Ng: return workloads.get();
    case TCardKind::Cnfngbk: return bookLinks.get();
    case TCardKind::Curses: return courses.get();
    case TCardKind::Awards: return awards.get();
    case TCardKind::Attestations: return attestations.get();
    }
    return nullptr;
}

TRCmd TCardTables::Read(TCardKind kind, const QString &id, bool alsoEdited) { return Table(kind)->ReadRecord(id, alsoEdited); }

QString TCardTables::CurrentId(TCardKind kind) { return Table(kind)->KeyInfo(2); }

QString TCardTables::Current(TCardKind kind, int column) { return Table(kind)->ColumnInfo(column, 2); }

void TCardTables::Set(TCardKind kind, int column, const QString &value) { Table(kind)->SetEdited(column, value); }

void TCardTables::SetRecordId(TCardKind kind, const QString &id) { Table(kind)->SetRecordId(id); }

// With true the table carries out the statement itself; QueueInsert passes false to get the text
// and keep it.
TRCmd TCardTables::Insert(TCardKind kind) { return Table(kind)->InsertRecord(true); }

TRCmd TCardTables::Update(TCardKind kind) { return Table(kind)->UpdateRecord(true); }

TRCmd TCardTables::Save(TCardKind kind) { return Table(kind)->SaveRecord(true); }

TRCmd TCardTables::Identify(TCardKind kind) { return Table(kind)->IdentifyRecord(QString()); }

TRCmd TCardTables::Delete(TCardKind kind, const QString &id)
{
    if (kind == TCardKind::Worker)
        return teachers->DeleteById(TdmbADO::SqlNumber(id, teachers->KeyInfo(1)), true);
    return Table(kind)->DeleteRecord(id, true);
}

// Gives one answer per query, in the same order, even for an id query that is not carried out, so
// callers can pair them by index. The form is chosen by what is filled in: columns ask for rows, a
// statement alone for ids, neither for the record with that id. On failure `answers` holds only
// those gathered so far.
bool TCardRecords::Fetch(const QList<TQuery> &queries, QList<TAnswer> &answers, const QString &caption)
{
    answers.clear();
    for (const TQuery &q : queries) {
        TAnswer a;
        if (q.nextId) {
            // No ids ahead: each insert asks its own.
        } else if (!q.columns.isEmpty()) {
            if (!AllRows(q.sql, q.columns, caption, a.rows))
                return false;
        } else if (!q.sql.isEmpty()) {
            if (!ListIds(q.sql, a.ids))
                return false;
        } else {
            const TRCmd read = Read(q.kind, q.id, false);
            // Code 1 is a failure and ends the fetch. Other codes go on to the caller in the
            // answer, replacing the one CurrentRecord derives from the id.
            if (read.code == 1)
                return false;
            a = CurrentRecord(q.kind);
            a.code = read.code;
        }
        answers << a;
    }
    return true;
}

TCardRecords::TAnswer TCardRecords::CurrentRecord(TCardKind kind)
{
    TAnswer a;
    a.id = CurrentId(kind);
    // Code 2 stands for "no such record", the same code SaveKept takes as the sign to insert.
    a.code = a.id.isEmpty() ? 2 : 0;
    for (qsizetype c = 0; c < CardKind(kind).description().columns.size(); ++c)
        a.values << Current(kind, int(c));
    return a;
}

// Here the update is carried out at once. The record is copied straight away because the table's
// current record changes when the next one is read; Flush hands the copies over later.
TRCmd TCardRecords::QueueUpdate(TCardKind kind)
{
    const TRCmd r = Update(kind);
    if (r.code == 0)
        updatedSinceFlush.append({kind, CurrentRecord(kind)});
    return r;
}

bool TCardRecords::Flush(QList<TUpdated> &updated)
{
    // The exchange empties the list, so an update is reported once only.
    updated = std::exchange(updatedSinceFlush, {});
    return true;
}

// The guess is ignored, since this version asks the database each time. Pending updates are handed
// over first, so `updated` is filled even when nothing is identified.
TRCmd TCardRecords::IdentifyKept(TCardKind kind, bool, QList<TUpdated> &updated)
{
    if (!Flush(updated))
        return TRCmd();
    return Identify(kind);
}

TRCmd TCardRecords::SaveKept(TCardKind kind, bool, QList<TUpdated> &updated)
{
    if (!Flush(updated))
        return TRCmd();
    return Save(kind);
}

// Code 0 means that the update is accepted and kept, not that the row is written: a failure of the
// write shows only when the queue is sent.
TRCmd TCardTables::QueueUpdate(TCardKind kind)
{
    TStandardTable *table = Table(kind);
    TRCmd r = table->UpdateRecord(false);
    if (r.code != 0)
        return r;
    // Nothing to write: the record stays as read.
    if (r.sql.isEmpty())
        updatedSinceFlush.append({kind, CurrentRecord(kind)});
    else
        queued.append({TKept::Update, kind, table->Record().id, r.sql});
    return r;
}

// Drops what has not been sent and forgets the ids reserved for new records in every table.
// Lowering guessFailed lets a new run start without the mark of the previous one.
void TCardTables::Discard()
{
    queued.clear();
    guessFailed = false;
    for (int k = 0; k < kCardKinds; ++k)
        Table(TCardKind(k))->ForgetReservedIds();
    TCardRecords::Discard();
}

void TCardTables::ReserveIds(TCardKind kind, const QStringList &ids) { Table(kind)->ReserveIds(ids); }

TRCmd TCardTables::QueueInsert(TCardKind kind)
{
    // The value returned is the new record's id, known before the insert is sent; Send uses it to
    // read the row back.
    const TRCmd r = Table(kind)->InsertRecord(false);
    if (r.code == 0 && !r.sql.isEmpty())
        queued.append({TKept::Insert, kind, r.value, r.sql});
    return r;
}

TRCmd TCardTables::IdentifyKept(TCardKind kind, bool expectNone, QList<TUpdated> &updated)
{
    updated.clear();
    // The person is identified by a check of his own.
    if (kind == TCardKind::Worker)
        return TCardRecords::IdentifyKept(kind, expectNone, updated);
    const TRCmd statement = Table(kind)->IdentifyStatement(QString());
    // Nothing to identify by (every record is new), or a value refused (told).
    if (statement.code != 0)
        return statement;
    // The caller expects no such record, so the check is queued and code 2 is answered at once,
    // which spares a request. The check must enter the queue before the insert that follows from
    // it, or it would find the row just inserted. Send verifies the guess.
    if (expectNone) {
        queued.append({TKept::IdentifyNone, kind, QString(), statement.sql});
        TRCmd none;
        none.code = 2;
        return none;
    }
    // Without a guess the answer is needed now, so the identification goes as the last statement
    // of the queue and sees the effect of the writes before it.
    TRCmd identified;
    if (!Send(updated, kind, statement.sql, identified))
        return TRCmd();
    return identified;
}

// Code 2 from the identification leads to a queued insert, code 0 to an update of the row whose id
// is in found.value, and any other code to a failure. A caller can tell the two outcomes apart: an
// insert returns its statement, an update returns with `sql` empty.
TRCmd TCardTables::SaveKept(TCardKind kind, bool expectNone, QList<TUpdated> &updated)
{
    const TRCmd found = IdentifyKept(kind, expectNone, updated);
    if (found.code == 2)
        return QueueInsert(kind);
    if (found.code != 0)
        return TRCmd();
    // As SaveRecord: the stored row becomes the current values, and the update writes only
    // what differs (nothing was kept: the identification has just sent it all).
    if (Read(kind, found.value, false).code == 1)
        return TRCmd();
    TRCmd r = Update(kind);
    // Not inserted.
    r.sql.clear();
    return r;
}

// With no statement to go along, the kind passed here has no effect and `none` stays untouched.
bool TCardTables::Flush(QList<TUpdated> &updated)
{
    TRCmd none;
    return Send(updated, TCardKind::Worker, QString(), none);
}

// Sends the whole queue in one request, with `along` last when it is given. `updated` is filled
// only when everything succeeded; on a failure it stays empty.
bool TCardTables::Send(QList<TUpdated> &updated, TCardKind kind, const QString &along, TRCmd &identified)
{
    updated.clear();
    // Both lists are emptied before anything can fail, so a failed send is not repeated by the
    // next flush. `done` starts with the updates that had nothing to write, and the written ones
    // follow, so it is not strictly in the order of the walk.
    const QList<TQueued> sent = std::exchange(queued, {});
    QList<TUpdated> done = std::exchange(updatedSinceFlush, {});
    // Nothing has to be sent, but updates that needed no write must still reach the caller.
    if (sent.isEmpty() && along.isEmpty()) {
        updated = done;
        return true;
    }
    QStringList statements;
    for (const TQueued &q : sent) {
        statements << q.sql;
        // Reading the row back gives its values as the database holds them after the write. A
        // check has no row to read and adds one statement only.
        if (q.what != TKept::IdentifyNone)
            statements << Table(q.kind)->ReadStatement(TdmbADO::SqlNumber(q.id));
    }
    if (!along.isEmpty())
        statements << along;
    // A failure is told with the caption of the request's first statement.
    const auto captionOf = [](TKept what, TCardKind of) {
        const TTableDescription &d = CardKind(of).description();
        switch (what) {
        case TKept::Update: return d.updateCaption;
        case TKept::Insert: return d.insertCaption;
        case TKept::IdentifyNone: break;
        }
        return d.identifyCaption;
    };
    const QString caption = sent.isEmpty() ? captionOf(TKept::IdentifyNone, kind) : captionOf(sent[0].what, sent[0].kind);
    std::vector<std::unique_ptr<DataSet>> results;
    if (!db->OpenQueries(statements, results, caption))
        return false;
    // Counts results, not queue entries. For an update, a check and an insert with `along`: 0 is
    // the update, 1 its read, 2 the check, 3 the insert, 4 its read and 5 the identification.
    size_t next = 0;
    for (const TQueued &q : sent) {
        const DataSet &result = *results[next++];
        if (q.what == TKept::IdentifyNone) {
            // Not what the walk took it for: it is to run again without guessing.
            if (result.rowCount() > 0) {
                // The flag tells this failure from a database error, as both return false.
                guessFailed = true;
                return false;
            }
            continue;
        }
        // Taken for inserts too, although their row is not reported: skipping it would shift every
        // later result by one.
        const DataSet &read = *results[next++];
        if (q.what == TKept::Insert)
            continue;
        // A row-level rule that hides the row makes its update touch none, without an error.
        if (result.rowsAffected() == 0) {
            ShowError(Tdbtable::kNotChanged);
            return false;
        }
        // The table's own record is left alone: the walk has gone on to the next record.
        done.append({q.kind, RecordOf(*Table(q.kind), read)});
    }
    // The loop has used up two results per write and one per check, so `next` now points at the
    // last one.
    if (!along.isEmpty())
        identified = Table(kind)->Identified(*results[next], along);
    updated = done;
    return true;
}

// The statement must return the worker table's key column, as the ids are picked by that name.
bool TCardTables::ListIds(const QString &sql, QStringList &ids)
{
    ids.clear();
    return db->LoadDistinctValues(sql, CardKey(TCardKind::Worker), ids, 0);
}

// Hands the table a record that was fetched earlier, so no request is made.
void TCardTables::Take(TCardKind kind, const TAnswer &record, bool alsoEdited)
{
    Table(kind)->TakeRecord(record.id, record.values, alsoEdited);
}

// Answers as the one-at-a-time version does, but with a single request for all queries. Id queries
// are really carried out here. The tests on nextId, columns and sql must agree in both loops,
// since the first chooses the statement and the second decides how its result is read.
bool TCardTables::Fetch(const QList<TQuery> &queries, QList<TAnswer> &answers, const QString &caption)
{
    answers.clear();
    QStringList statements;
    for (const TQuery &q : queries) {
        if (q.nextId) {
            statements << Table(q.kind)->NextIdStatement();
            continue;
        }
        if (!q.sql.isEmpty()) {
            statements << q.sql;
            continue;
        }
        // An id that is no number is refused while the statements are still being built, so one
        // bad id stops the batch before anything is sent.
        const TSqlValue id = TdmbADO::SqlNumber(q.id, CardKind(q.kind).description().keyCaption);
        if (id.IsRefused()) {
            ShowError(id.Refusal());
            return false;
        }
        statements << Table(q.kind)->ReadStatement(id);
    }
    // A statement's answer carries its row's description and its end besides its rows.
    constexpr qint64 kAnswerOwnBytes = 64;
    // An estimate of the size of the whole answer: two queries expecting 100 and 0 bytes give 64 +
    // 100 + 64 + 0 = 228.
    qint64 answerBytes = 0;
    for (const TQuery &q : queries)
        answerBytes += kAnswerOwnBytes + q.answerBytes;
    std::vector<std::unique_ptr<DataSet>> results;
    if (!db->OpenQueries(statements, results, caption, answerBytes))
        return false;
    const QString key = CardKey(TCardKind::Worker);
    for (qsizetype i = 0; i < queries.size(); ++i) {
        const TQuery &q = queries[i];
        // Each query added exactly one statement, so the same index serves both lists.
        DataSet &rows = *results[size_t(i)];
        TAnswer a;
        if (q.nextId) {
            if (rows.rowCount() > 0) {
                a.code = 0;
                // The id is looked up under this name, so the statement must return a column
                // called "nextval", as PostgreSQL names the result of that function.
                a.id = rows.fieldText(QStringLiteral("nextval"));
            }
        } else if (!q.columns.isEmpty()) {
            for (rows.first(); !rows.eof(); rows.next())
                a.rows << RowOf(rows, q.columns);
        } else if (!q.sql.isEmpty()) {
            db->DistinctColumnToList(&rows, key, a.ids, 0);
        } else {
            // Only the answer is filled; the table's current record does not change until Take is
            // called.
            a = RecordOf(*Table(q.kind), rows);
        }
        answers << a;
    }
    return true;
}

// True says that the statement ran, not that it found a row.
bool TCardTables::FirstRow(const QString &sql, const QStringList &columns, const QString &caption, QStringList &values)
{
    values.clear();
    if (!query || !db->OpenQuery(query.get(), sql, caption))
        return false;
    values = RowOf(*query, columns);
    // Closed at once, because the next FirstRow or AllRows opens the same object.
    query->close();
    return true;
}

bool TCardTables::AllRows(const QString &sql, const QStringList &columns, const QString &caption,
                          QList<QStringList> &rows)
{
    rows.clear();
    if (!query || !db->OpenQuery(query.get(), sql, caption))
        return false;
    // The texts are copied out row by row, so they remain after the query is closed. No rows is a
    // success with an empty list.
    for (query->first(); !query->eof(); query->next())
        rows << RowOf(*query, columns);
    query->close();
    return true;
}

// The begin goes with the first request of the save (its locks).
bool TCardTables::Begin(const QString &caption) { return db->BeginTransaction(caption, true); }

// Does not send the queue: statements still kept need a Flush before this.
bool TCardTables::Commit(const QString &caption) { return db->CommitTransaction(caption); }

// Undoes only what the database has received; kept statements and reserved ids are dropped by
// Discard.
void TCardTables::Rollback() { db->RollbackTransaction(); }

// The transaction's state lives in the database object, so this and the next calls speak for all
// work done through that object, not for the card's tables alone.
bool TCardTables::Lost() const { return db->TransactionLost(); }

bool TCardTables::CommitUnknown() const { return db->CommitUnknown(); }

QString TCardTables::LostDetail() const { return db->LostDetail(); }

TdmbADO::TLoss TCardTables::Loss() { return db->TransactionLoss(); }

QString TCardTables::FailureState() const { return db->Failure().sqlState; }

QString TCardTables::TakeFailure() { return db->TakeFailure().text; }

QString TCardTables::SettingsFile() const { return db->Environment()->SettingsFile(); }

QString TCardTables::TmpFolder() const { return db->Environment()->TmpFolder(); }
