#pragma once
// Record tables that keep their rows in memory and write down every operation the card asks
// of them, one line each: "read ws 12", "save ng ^31" (^ the reference the walk passed down),
// "update acyear 5 ^900", "delete cnfngbk 7", "list <select>", "first <select>", "rows
// <select>", and "begin", "commit", "rollback" of the save's transaction. A rollback puts
// the stored rows back as they were at the begin. A scripted result for "<operation>
// <element>" is used once, in the order given ("begin", "commit" and "rows <element>" too).

#include "Uccardrecords.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

using namespace Qt::StringLiterals;

class FakeCardRecords : public TCardRecords {
public:
    QStringList log;
    // Stored rows: "<element> <id>" -> the column texts in description order.
    QHash<QString, QStringList> rows;
    // What each list select gives; a select not named gives nothing.
    QMap<QString, QStringList> lists;
    // First rows of FirstRow; a select named in failing fails (of ListIds too).
    QMap<QString, QStringList> firstRows;
    QStringList failing;
    QHash<QString, QList<TRCmd>> scripted;
    QString settingsFile;
    QString tmpFolder;
    int nextId = 100;
    // Every id read is found (with empty values) unless stored or scripted otherwise.
    bool anyRow = false;

    static QString Element(TCardKind kind) { return QString::fromLatin1(CardKind(kind).element); }

    void Store(TCardKind kind, const QString &id, const QStringList &values)
    {
        QStringList row = values;
        while (row.size() < CardKind(kind).description().columns.size())
            row << QString();
        rows[Element(kind) + u' ' + id] = row;
    }
    void Script(const QString &what, int code, const QString &value = QString())
    {
        TRCmd r;
        r.code = code;
        r.value = value;
        scripted[what].append(r);
    }
    // The edited value of a column as last set.
    QString Edited(TCardKind kind, int column) const { return state[int(kind)].edited.value(column); }

    TRCmd Read(TCardKind kind, const QString &id, bool alsoEdited) override
    {
        log << u"read "_s + Element(kind) + u' ' + id;
        TRCmd r;
        if (Take(u"read "_s + Element(kind), r) && r.code == 1)
            return r;
        State &s = state[int(kind)];
        const auto row = rows.constFind(Element(kind) + u' ' + id);
        const int n = int(CardKind(kind).description().columns.size());
        const bool found = row != rows.cend() || anyRow;
        s.id = found ? id : QString();
        s.current = row == rows.cend() ? QStringList(n, QString()) : *row;
        if (alsoEdited)
            s.edited = s.current;
        r.code = found ? 0 : 2;
        r.value = s.id;
        return r;
    }
    void Take(TCardKind kind, const TAnswer &record, bool alsoEdited) override
    {
        State &s = state[int(kind)];
        s.id = record.id;
        s.current = record.values;
        if (alsoEdited)
            s.edited = s.current;
    }
        QString CurrentId(TCardKind kind) override { return state[int(kind)].id; }
    QString Current(TCardKind kind, int column) override { return state[int(kind)].current.value(column); }
    void Set(TCardKind kind, int column, const QString &value) override
    {
        State &s = state[int(kind)];
        while (s.edited.size() <= column)
            s.edited << QString();
        s.edited[column] = value;
    }
    void SetRecordId(TCardKind kind, const QString &id) override
    {
        log << u"setid "_s + Element(kind) + u' ' + id;
        state[int(kind)].id = id;
    }
    TRCmd Insert(TCardKind kind) override { return Write(u"insert"_s, kind, true); }
    TRCmd Update(TCardKind kind) override { return Write(u"update"_s, kind, false); }
    TRCmd Save(TCardKind kind) override { return Write(u"save"_s, kind, true); }
    TRCmd Identify(TCardKind kind) override
    {
        log << u"identify "_s + Element(kind);
        TRCmd r;
        r.code = 2;
        Take(u"identify "_s + Element(kind), r);
        return r;
    }
    TRCmd Delete(TCardKind kind, const QString &id) override
    {
        log << u"delete "_s + Element(kind) + u' ' + id;
        TRCmd r;
        r.code = 0;
        r.value = id;
        Take(u"delete "_s + Element(kind), r);
        if (r.code == 0)
            rows.remove(Element(kind) + u' ' + id);
        return r;
    }
    bool ListIds(const QString &sql, QStringList &ids) override
    {
        log << u"list "_s + sql;
        ids = lists.value(sql);
        return !failing.contains(sql);
    }
    // Each request of several statements, its statements in order ("read ws 12", "list <select>",
    // "rows <select>").
    QList<QStringList> requests;
    bool Fetch(const QList<TQuery> &queries, QList<TAnswer> &answers, const QString &caption) override
    {
        QStringList request;
        for (const TQuery &q : queries)
            request << (q.sql.isEmpty()          ? u"read "_s + Element(q.kind) + u' ' + q.id
                        : q.columns.isEmpty() ? u"list "_s + q.sql
                                              : u"rows "_s + q.sql);
        requests << request;
        return TCardRecords::Fetch(queries, answers, caption);
    }
    bool FirstRow(const QString &sql, const QStringList &columns, const QString &, QStringList &values) override
    {
        log << u"first "_s + sql;
        values.clear();
        if (failing.contains(sql))
            return false;
        const QStringList row = firstRows.value(sql);
        for (qsizetype i = 0; i < columns.size(); ++i)
            values << row.value(i);
        return true;
    }
    // The locking select of the save: its table and ids read back from the text, each row
    // stored (or any, with anyRow) given with its values by column name.
    bool AllRows(const QString &sql, const QStringList &columns, const QString &, QList<QStringList> &out) override
    {
        log << u"rows "_s + sql;
        out.clear();
        // A call (the save taking the person's rows): it took them.
        if (!sql.contains(u" from "_s)) {
            out << QStringList{u"True"_s};
            return true;
        }
        const QString table = sql.section(u" from "_s, 1).section(u' ', 0, 0);
        int kind = 0;
        while (kind < kCardKinds && CardUpdateTable(TCardKind(kind)) != table && CardTable(TCardKind(kind)) != table)
            ++kind;
        TRCmd r;
        r.code = 0;
        if (kind == kCardKinds || (Take(u"rows "_s + Element(TCardKind(kind)), r) && r.code == 1))
            return false;
        const TTableDescription &d = CardKind(TCardKind(kind)).description();
        const QString ids = sql.section(u" in ("_s, 1).section(u')', 0, 0);
        for (const QString &id : ids.split(u", "_s)) {
            const auto row = rows.constFind(Element(TCardKind(kind)) + u' ' + id);
            if (row == rows.cend() && !anyRow)
                continue;
            QStringList values;
            for (const QString &column : columns) {
                int at = 0;
                while (at < d.columns.size() && d.columns[at].name != column)
                    ++at;
                values << (column == d.key ? id : row == rows.cend() ? QString() : row->value(at));
            }
            out << values;
        }
        return true;
    }
    bool Begin(const QString &) override
    {
        log << u"begin"_s;
        TRCmd r;
        r.code = 0;
        Take(u"begin"_s, r);
        unknown = false;
        if (r.code == 1)
            lost = lostOnFailure;
        before = rows;
        return r.code == 0;
    }
    bool Commit(const QString &) override
    {
        log << u"commit"_s;
        TRCmd r;
        r.code = 0;
        Take(u"commit"_s, r);
        if (r.code == 1)
            lost = unknown = lostOnFailure;
        return r.code == 0;
    }
    void Rollback() override
    {
        log << u"rollback"_s;
        rows = before;
        lost = false;
    }
    bool Lost() const override { return lost; }
    bool CommitUnknown() const override { return unknown; }
    QString LostDetail() const override { return lost ? kLostDetail : QString(); }
    QString SettingsFile() const override { return settingsFile; }
    QString TmpFolder() const override { return tmpFolder; }
    // A scripted begin or commit that fails counts as a lost connection (with the commit: its
    // outcome unknown).
    bool lostOnFailure = false;
    static inline const QString kLostDetail = QStringLiteral("server closed the connection unexpectedly");

private:
    QHash<QString, QStringList> before;
    bool lost = false;
    bool unknown = false;

    struct State {
        QString id;
        QStringList current;
        QStringList edited;
    };
    State state[kCardKinds];

    bool Take(const QString &what, TRCmd &r)
    {
        auto it = scripted.find(what);
        if (it == scripted.end() || it->isEmpty())
            return false;
        r = it->takeFirst();
        return true;
    }
    TRCmd Write(const QString &op, TCardKind kind, bool newId)
    {
        State &s = state[int(kind)];
        QString line = op + u' ' + Element(kind);
        if (!newId)
            line += u' ' + s.id;
        const int reference = CardKind(kind).reference;
        if (reference >= 0)
            line += u" ^"_s + s.edited.value(reference);
        log << line;
        TRCmd r;
        if (Take(op + u' ' + Element(kind), r))
            return r;
        r.code = 0;
        r.value = newId ? QString::number(nextId++) : s.id;
        return r;
    }
};
