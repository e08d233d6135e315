#pragma once
// The record tables as the worker card uses them. The card reaches the database only through
// this: the real one (TCardTables) holds the worker table and the eight per-worker record
// tables; tests put a recording one in its place.

#include "Ucldb_ado.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class DataSet;
class Tvteachers;
class Tvtacyear;
class Tvtws_;
class Tvnagruzka_;
class Tvcnfngbk_;
class Tvtspecyalyties_;
class Tvtcurses_;
class Tvtawards_;
class Tvtatt_;

// The node kinds of a card, one record table each.
enum class TCardKind { Worker, Tspec, Acyear, Ws, Ng, Cnfngbk, Curses, Awards, Attestations };
inline constexpr int kCardKinds = 9;

// What a kind is in the working copy and in the database.
struct TCardKindInfo {
    const char *element;                           // the node's name
    const TTableDescription &(*description)();     // its record table's description
    QList<int> attributes;                         // the columns a node carries, in node order
    QList<int> saved;                              // the columns the save sets from the node
    int reference;                                 // the column the walk sets (-1: none)
};
const TCardKindInfo &CardKind(TCardKind kind);
// A column's name in the kind's record table: the name of the node's attribute.
QString CardColumn(TCardKind kind, int column);
// The key column, the same for every kind.
QString CardKey(TCardKind kind);
QString CardTable(TCardKind kind);
// The relation a kind's updates go to (the worker's: the table behind the view the card reads).
QString CardUpdateTable(TCardKind kind);

class TCardRecords {
public:
    virtual ~TCardRecords();

    virtual TRCmd Read(TCardKind kind, const QString &id, bool alsoEdited) = 0;
    // Of the record read last: the key and a column's current value.
    virtual QString CurrentId(TCardKind kind) = 0;
    virtual QString Current(TCardKind kind, int column) = 0;
    virtual void Set(TCardKind kind, int column, const QString &value) = 0;
    virtual void SetRecordId(TCardKind kind, const QString &id) = 0;
    // Executed at once, as the record tables do them.
    virtual TRCmd Insert(TCardKind kind) = 0;
    virtual TRCmd Update(TCardKind kind) = 0;
    virtual TRCmd Save(TCardKind kind) = 0;
    virtual TRCmd Identify(TCardKind kind) = 0;
    // The worker by its own relation, any other kind through its record table's relation.
    virtual TRCmd Delete(TCardKind kind, const QString &id) = 0;

    // The "id" column of every row of the select, each id once; false when it failed (the
    // database object has said so), which is never taken for "no rows".
    virtual bool ListIds(const QString &sql, QStringList &ids) = 0;

    // One statement of a request that reads several at once: a record of the kind by its id
    // (as Read reads it), or, when sql is not empty, the ids a select lists (as ListIds), or,
    // when columns are named too, those columns of every row of the select (as AllRows), or
    // with nextId an id of the kind's sequence (its answer's id; none when the records cannot
    // give ids ahead).
    struct TQuery {
        TCardKind kind = TCardKind::Worker;
        QString id;
        QString sql;
        QStringList columns;
        bool nextId = false;
        // About how many bytes its answer takes, when the caller knows the records it reads (0:
        // a few): on a slow line the server waits for the next request while it is on its way.
        qint64 answerBytes = 0;

        static TQuery Read(TCardKind kind, const QString &id)
        {
            TQuery q;
            q.kind = kind;
            q.id = id;
            return q;
        }
        static TQuery List(TCardKind kind, const QString &sql)
        {
            TQuery q;
            q.kind = kind;
            q.sql = sql;
            return q;
        }
        static TQuery NextId(TCardKind kind)
        {
            TQuery q;
            q.kind = kind;
            q.nextId = true;
            return q;
        }
    };
    // Its answer: of a read, found (code 0) or not (code 2) with its key and every column's
    // value by column index; of a list, the ids; of rows, the rows.
    struct TAnswer {
        int code = 2;
        QString id;
        QStringList values;
        QStringList ids;
        QList<QStringList> rows;
    };
    // The statements together, as few exchanges with the server as the records allow (the
    // real tables: one). False when any of them failed (told with the caption): then no answer
    // counts.
    virtual bool Fetch(const QList<TQuery> &queries, QList<TAnswer> &answers, const QString &caption);
    // A record read ahead by Fetch made the kind's record, as if Read had just read it.
    virtual void Take(TCardKind kind, const TAnswer &record, bool alsoEdited) = 0;

    // Update, or its statement kept to go with the next ones (the real tables): code 1 when it
    // was refused or failed (told). What it wrote is known after Flush.
    virtual TRCmd QueueUpdate(TCardKind kind);
    // Sends the updates kept, each followed by the read of its record, in one request. False
    // when one failed or touched no row (told). `updated`: every record updated since the last
    // Flush (also one whose update had nothing to write), as it is now stored.
    struct TUpdated {
        TCardKind kind;
        TAnswer record;
    };
    virtual bool Flush(QList<TUpdated> &updated);
    // Forgets the updates kept (their transaction is over, or a new one begins), the ids
    // reserved and a guess that failed.
    virtual void Discard() { updatedSinceFlush.clear(); }

    // Ids of the kind's sequence given ahead (a Fetch of NextId), which its next inserts take.
    virtual void ReserveIds(TCardKind, const QStringList &) {}
    // Identify after the statements kept, sent with them (the real tables: in one request).
    // `expectNone`: the record's parent was inserted by this transaction, so that nothing can
    // be like it but what the same transaction inserted; the real tables then take "none"
    // (code 2) for the answer and keep the statement to go with the next ones. Should it find
    // a record after all, the Flush that sends it fails without a word and GuessFailed() tells
    // so: the transaction is then to be rolled back and run again without guessing.
    virtual TRCmd IdentifyKept(TCardKind kind, bool expectNone, QList<TUpdated> &updated);
    // Insert, or its statement kept with the read of its record to go with the next ones (the
    // real tables): code 0 and the new id. A kind that checks itself whether the record is
    // stored (the person) may answer code 0 and a stored id instead: its `sql` is then empty.
    virtual TRCmd QueueInsert(TCardKind kind) { return Insert(kind); }
    // As Save: identified (as IdentifyKept), then inserted (as QueueInsert; its `sql` is then
    // not empty) or read and updated.
    virtual TRCmd SaveKept(TCardKind kind, bool expectNone, QList<TUpdated> &updated);
    virtual bool GuessFailed() const { return false; }

protected:
    // The record of the kind as it stands in its record table.
    TAnswer CurrentRecord(TCardKind kind);
    QList<TUpdated> updatedSinceFlush;

public:
    // The columns of the first row (empty texts when there is none); false when it failed,
    // after a box made of `caption` and the database's message.
    virtual bool FirstRow(const QString &sql, const QStringList &columns, const QString &caption,
                          QStringList &values) = 0;
    // The columns of every row, in the select's order; false when it failed (as FirstRow).
    virtual bool AllRows(const QString &sql, const QStringList &columns, const QString &caption,
                         QList<QStringList> &rows) = 0;

    // One transaction around a save: every statement between Begin and Commit or Rollback
    // belongs to it. Rollback ends it whatever happened; Lost tells that the connection went
    // inside it (what it wrote went along).
    virtual bool Begin(const QString &caption) = 0;
    virtual bool Commit(const QString &caption) = 0;
    virtual void Rollback() = 0;
    virtual bool Lost() const = 0;
    // The connection went with the commit: the save may be stored or not. Read before Rollback.
    virtual bool CommitUnknown() const { return false; }
    // The driver's message of the connection lost inside the transaction.
    virtual QString LostDetail() const { return QString(); }
    // Why it was lost, as far as can be told; read after Rollback.
    virtual TdmbADO::TLoss Loss() { return {}; }
    // The server's code (SQLSTATE) of the statement that failed inside the transaction, empty
    // when none did. Read before Rollback.
    virtual QString FailureState() const { return QString(); }
    // The server's message of that failure; taken, Rollback no longer tells it (the save then
    // says it its own way, or runs again).
    virtual QString TakeFailure() { return QString(); }

    virtual QString SettingsFile() const = 0;
    virtual QString TmpFolder() const = 0;
};

// The real record tables on the database object.
class TCardTables : public TCardRecords {
public:
    explicit TCardTables(TCstavrel *db);
    ~TCardTables() override;

    TRCmd Read(TCardKind kind, const QString &id, bool alsoEdited) override;
    QString CurrentId(TCardKind kind) override;
    QString Current(TCardKind kind, int column) override;
    void Set(TCardKind kind, int column, const QString &value) override;
    void SetRecordId(TCardKind kind, const QString &id) override;
    TRCmd Insert(TCardKind kind) override;
    TRCmd Update(TCardKind kind) override;
    TRCmd Save(TCardKind kind) override;
    TRCmd Identify(TCardKind kind) override;
    TRCmd Delete(TCardKind kind, const QString &id) override;
    bool ListIds(const QString &sql, QStringList &ids) override;
    bool Fetch(const QList<TQuery> &queries, QList<TAnswer> &answers, const QString &caption) override;
    void Take(TCardKind kind, const TAnswer &record, bool alsoEdited) override;
    TRCmd QueueUpdate(TCardKind kind) override;
    bool Flush(QList<TUpdated> &updated) override;
    void Discard() override;
    void ReserveIds(TCardKind kind, const QStringList &ids) override;
    TRCmd IdentifyKept(TCardKind kind, bool expectNone, QList<TUpdated> &updated) override;
    TRCmd QueueInsert(TCardKind kind) override;
    TRCmd SaveKept(TCardKind kind, bool expectNone, QList<TUpdated> &updated) override;
    bool GuessFailed() const override { return guessFailed; }
    bool FirstRow(const QString &sql, const QStringList &columns, const QString &caption, QStringList &values) override;
    bool AllRows(const QString &sql, const QStringList &columns, const QString &caption,
                 QList<QStringList> &rows) override;
    bool Begin(const QString &caption) override;
    bool Commit(const QString &caption) override;
    void Rollback() override;
    bool Lost() const override;
    bool CommitUnknown() const override;
    QString LostDetail() const override;
    TdmbADO::TLoss Loss() override;
    QString FailureState() const override;
    QString TakeFailure() override;
    QString SettingsFile() const override;
    QString TmpFolder() const override;

    Tvteachers *Teachers() const { return teachers.get(); }
    TStandardTable *Table(TCardKind kind) const;

private:
    TCstavrel *db;
    std::unique_ptr<Tvteachers> teachers;
    std::unique_ptr<Tvtacyear> acyears;
    std::unique_ptr<Tvtws_> workplaces;
    std::unique_ptr<Tvnagruzka_> workloads;
    std::unique_ptr<Tvtcurses_> courses;
    std::unique_ptr<Tvtawards_> awards;
    std::unique_ptr<Tvtatt_> attestations;
    std::unique_ptr<Tvtspecyalyties_> workerSpecialities;
    std::unique_ptr<Tvcnfngbk_> bookLinks;
    std::unique_ptr<DataSet> query;
    // The statements kept to go with the next ones: an update or an insert (each sent with
    // the read of its record) or an identification that is to find nothing.
    enum class TKept { Update, Insert, IdentifyNone };
    struct TQueued {
        TKept what;
        TCardKind kind;
        QString id;
        QString sql;
    };
    QList<TQueued> queued;
    bool guessFailed = false;
    // Sends the statements kept, then `along` when not empty (an identification of the kind,
    // answered in `identified`).
    bool Send(QList<TUpdated> &updated, TCardKind kind, const QString &along, TRCmd &identified);
};
