// The card model's life and the load: the working copy made from the worker's stored records,
// the field accessors, and the copy written to its file. The node operations are in
// UcedttchNodes.cpp, the save in UcedttchSave.cpp.

#include "Ucedttch.h"

#include "UcedttchInternal.h"
#include "Ufolders.h"
#include "Ukeywords.h"
#include "Ucvcnfngbk.h"
#include "Ucvnagruzka.h"
#include "Ucvtacyear.h"
#include "Ucvtatt.h"
#include "Ucvtawards.h"
#include "Ucvtcurses.h"
#include "Ucvteachers.h"
#include "Ucvtspecialyties.h"
#include "Ucvws.h"
#include "Ucpredmets.h"
#include "Umyutilites.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>
#include <map>
#include <sstream>

using namespace Qt::StringLiterals;
using namespace cardcopy;

namespace {

// A bound of the filter as it may reach a statement: a whole year, or a valid day.
bool WholeYear(const QString &text)
{
    static const QRegularExpression year(u"^\\d{1,9}$"_s);
    return year.match(text.trimmed()).hasMatch();
}

QDate Day(const QString &text) { return QDate::fromString(text.trimmed(), u"d.M.yyyy"_s); }

bool ValidDay(const QString &text) { return Day(text).isValid(); }

// The day as the statements take it, its day and month padded.
TSqlValue DayValue(const QString &text) { return TdmbADO::SqlDate(Day(text).toString(u"dd.MM.yyyy"_s)); }

// The condition of a pair of bounds, or nothing when either is not a year (a day).
QString Bounds(const QString &first, const QString &last, bool days, const QString &firstColumn,
               const QString &lastColumn)
{
    if (!Tedttch::Restricts(first, last, days))
        return QString();
    const TSqlValue a = days ? DayValue(first) : TdmbADO::SqlNumber(first.trimmed());
    const TSqlValue b = days ? DayValue(last) : TdmbADO::SqlNumber(last.trimmed());
    if (a.IsRefused() || b.IsRefused())
        return QString();
    return kwAnd + firstColumn + u">="_s + a.Sql() + kwAnd + lastColumn + u"<="_s + b.Sql();
}

} // namespace

Tedttch::Tedttch(TCstavrel *db) : Tedttch(std::make_unique<TCardTables>(db)) {}

Tedttch::Tedttch(std::unique_ptr<TCardRecords> cardRecords) : records(std::move(cardRecords))
{
    document.reset();
}

Tedttch::~Tedttch() = default;

bool Tedttch::Restricts(const QString &first, const QString &last, bool days)
{
    return days ? ValidDay(first) && ValidDay(last) : WholeYear(first) && WholeYear(last);
}

bool Tedttch::LeavesOut(const QString &first, const QString &last, bool days)
{
    if (!Restricts(first, last, days))
        return false;
    if (days)
        return Day(first) > QDate(kWholeFirstYear, 1, 1) || Day(last) < QDate(kWholeLastYear, 12, 31);
    return first.trimmed().toLongLong() > kWholeFirstYear || last.trimmed().toLongLong() < kWholeLastYear;
}

QString Tedttch::WorkingCopyPath() const { return records->TmpFolder() + u"/wocker.xml"_s; }

// ---- field access ----------------------------------------------------------------------------

QString Tedttch::Get(pugi::xml_node node, TCardKind kind, int column) const
{
    return Attr(node, column < 0 ? CardKey(kind) : CardColumn(kind, column));
}

void Tedttch::Set(pugi::xml_node node, TCardKind kind, int column, const QString &value)
{
    if (!node)
        return;
    SetAttr(node, CardColumn(kind, column), value);
    typed[node.internal_object()].insert(column);
    MarkUpdated(node);
    modified = true;
}

void Tedttch::MarkUpdated(pugi::xml_node node)
{
    if (Mark(node) == kNull)
        SetAttr(node, kOperation, kUpdate);
}

#define CARD_GETTER(name, kind, column) \
    QString Tedttch::Get##name(pugi::xml_node node) const { return Get(node, kind, column); }
#define CARD_SETTER(name, kind, column) \
    void Tedttch::Set##name(pugi::xml_node node, const QString &value) { Set(node, kind, column, value); }
#define CARD_FIELD(name, kind, column) CARD_GETTER(name, kind, column) CARD_SETTER(name, kind, column)

CARD_FIELD(Surname, K::Worker, Tvteachers::Surname)
CARD_FIELD(Name, K::Worker, Tvteachers::Name)
CARD_FIELD(Fname, K::Worker, Tvteachers::Fname)
CARD_FIELD(Sex, K::Worker, Tvteachers::Sex)
CARD_FIELD(Educationid, K::Worker, Tvteachers::Educationid)
CARD_FIELD(Dtb, K::Worker, Tvteachers::Dtb)
CARD_FIELD(Phone, K::Worker, Tvteachers::Phone)
CARD_GETTER(Teacherage, K::Worker, Tvteachers::Teacherage)
CARD_FIELD(Adress, K::Worker, Tvteachers::Adress)
CARD_FIELD(Primechanie, K::Worker, Tvteachers::Primechanie)
CARD_GETTER(Specialnostid, K::Tspec, Tvtspecyalyties_::Specialnostid)
CARD_GETTER(AcyearId, K::Acyear, -1)
CARD_FIELD(Acyear, K::Acyear, Tvtacyear::Acyear)
CARD_GETTER(Acyb, K::Acyear, Tvtacyear::Acyb)
CARD_GETTER(Acye, K::Acyear, Tvtacyear::Acye)
CARD_FIELD(Exped, K::Acyear, Tvtacyear::Exped)
CARD_FIELD(Retstazh, K::Acyear, Tvtacyear::Retstazh)
CARD_FIELD(Retage, K::Acyear, Tvtacyear::Retage)
CARD_GETTER(WsId, K::Ws, -1)
CARD_FIELD(Scoollid, K::Ws, Tvtws_::Scoollid)
CARD_FIELD(Dolzhnostid, K::Ws, Tvtws_::Dolzhnostid)
CARD_FIELD(Cvalcategid, K::Ws, Tvtws_::Cvalcategid)
CARD_FIELD(Exedinst, K::Ws, Tvtws_::Exedinst)
CARD_FIELD(Exdolzhn, K::Ws, Tvtws_::Exdolzhn)
CARD_FIELD(Stavka, K::Ws, Tvtws_::Stavka)
CARD_FIELD(Predmetid, K::Ng, Tvnagruzka_::Predmetid)
CARD_FIELD(Namegroup, K::Ng, Tvnagruzka_::Namegroup)
CARD_FIELD(Addinf, K::Ng, Tvnagruzka_::Addinf)
CARD_FIELD(Hours, K::Ng, Tvnagruzka_::Hours)
CARD_GETTER(Bookid, K::Cnfngbk, Tvcnfngbk_::Bookid)
CARD_FIELD(Spacecurseid, K::Curses, Tvtcurses_::Spacecurseid)
CARD_FIELD(Nmproblem, K::Curses, Tvtcurses_::Nmproblem)
CARD_FIELD(Dtbc, K::Curses, Tvtcurses_::Dtbc)
CARD_FIELD(Dtec, K::Curses, Tvtcurses_::Dtec)
CARD_FIELD(Categid, K::Attestations, Tvtatt_::Categid)
CARD_FIELD(Dtatt, K::Attestations, Tvtatt_::Dtatt)
CARD_FIELD(Awardid, K::Awards, Tvtawards_::Awardid)
CARD_FIELD(Yearaw, K::Awards, Tvtawards_::Yearaw)

#undef CARD_FIELD
#undef CARD_SETTER
#undef CARD_GETTER

// ---- loading ---------------------------------------------------------------------------------

void Tedttch::BuildNode(pugi::xml_node node, TCardKind kind, const TCardRecords::TAnswer &record)
{
    SetAttr(node, CardKey(kind), record.id);
    for (int column : CardKind(kind).attributes)
        SetAttr(node, CardColumn(kind, column), record.values.value(column));
    SetAttr(node, kOperation, kNull);
    if (!record.id.isEmpty())
        loaded.insert(RecordKey(kind, record.id), ComparedValues(kind, record.values));
}

QString Tedttch::ChildSelect(TCardKind kind, const QString &parentColumn, const TSqlValue &parentId) const
{
    return kwSelect + CardKey(kind) + kwFrom + CardTable(kind) + kwWhere + parentColumn + kwEquals + parentId.Sql();
}

// A record of the card as the load reads it, before any node is made: its place in the tree
// (the index of its parent among the records read, -1 for a worker; the index of its worker),
// its kind and id, and what its read gave.
struct Tedttch::TLoadedRecord {
    int parent = -1;
    int root = 0;
    TCardKind kind = TCardKind::Worker;
    QString id;
    TCardRecords::TAnswer read;
    bool Found() const { return read.code == 0; }
};

// One worker's card read ahead: his records as one load reads them (the worker first).
struct Tedttch::TCardsAhead {
    struct TCard {
        std::vector<TLoadedRecord> read;
        bool leftOut = false;
    };
    // A map: the read keeps pointers to its cards while it adds more.
    std::map<QString, TCard> cards;
};

namespace {

// A select of the ids of one parent's records of a kind.
struct TChildList {
    int parent;
    TCardKind kind;
    QString sql;
};

} // namespace

QList<std::pair<TCardKind, QString>> Tedttch::ChildLists(TCardKind kind, const QString &id) const
{
    const TSqlValue parent = TdmbADO::SqlNumber(id);
    if (parent.IsRefused())
        return {};
    switch (kind) {
    case K::Acyear: return {{K::Ws, ChildSelect(K::Ws, CardColumn(K::Ws, Tvtws_::Idtacyear), parent)}};
    case K::Ws: {
        // Workload entries in the order of their subject names; one whose subject is unknown is
        // not shown.
        const QString ng = CardTable(K::Ng);
        const QString subjects = Tpredmets::Description().table;
        const QString subject = Tpredmets::Description().Qualified(Tpredmets::Predmet);
        return {{K::Ng, kwSelect + ng + kwDot + CardKey(K::Ng) + kwComma + subject + kwFrom + ng + kwComma + subjects
                            + kwWhere + ng + kwDot + CardColumn(K::Ng, Tvnagruzka_::Workspaceid) + kwEquals
                            + parent.Sql() + kwAnd + ng + kwDot + CardColumn(K::Ng, Tvnagruzka_::Predmetid) + kwEquals
                            + subjects + kwDot + Tpredmets::Description().key + kwOrderBy + subject}};
    }
    case K::Ng: return {{K::Cnfngbk, ChildSelect(K::Cnfngbk, CardColumn(K::Cnfngbk, Tvcnfngbk_::Ngrid), parent)}};
    default: return {};
    }
}

QList<std::pair<TCardKind, QString>> Tedttch::WorkerLists(const TSqlValue &worker, const TCardFilter &f) const
{
    const QString acyb = CardColumn(K::Acyear, Tvtacyear::Acyb);
    const QString years = Bounds(f.acyb, f.acye, false, acyb, CardColumn(K::Acyear, Tvtacyear::Acye));
    const QString dtbc = CardColumn(K::Curses, Tvtcurses_::Dtbc);
    const QString courses = Bounds(f.crsb, f.crse, true, dtbc, CardColumn(K::Curses, Tvtcurses_::Dtec));
    const QString yearaw = CardColumn(K::Awards, Tvtawards_::Yearaw);
    const QString awards = Bounds(f.awb, f.awe, false, yearaw, yearaw);
    const QString dtatt = CardColumn(K::Attestations, Tvtatt_::Dtatt);
    const QString attestations = Bounds(f.attb, f.atte, true, dtatt, dtatt);
    return {
        {K::Tspec, ChildSelect(K::Tspec, CardColumn(K::Tspec, Tvtspecyalyties_::Teacherid), worker)},
        {K::Acyear, kwSelect + CardKey(K::Acyear) + kwComma + acyb + kwFrom + CardTable(K::Acyear) + kwWhere
                        + CardColumn(K::Acyear, Tvtacyear::Idteacher) + kwEquals + worker.Sql() + years + kwOrderBy + acyb},
        {K::Curses, kwSelect + CardKey(K::Curses) + kwComma + dtbc + kwFrom + CardTable(K::Curses) + kwWhere
                        + CardColumn(K::Curses, Tvtcurses_::Teacherid) + kwEquals + worker.Sql() + courses + kwOrderBy
                        + dtbc + kwAsc},
        {K::Awards, kwSelect + CardKey(K::Awards) + kwComma + yearaw + kwFrom + CardTable(K::Awards) + kwWhere
                        + CardColumn(K::Awards, Tvtawards_::Teacherid) + kwEquals + worker.Sql() + awards + kwOrderBy
                        + yearaw + kwAsc},
        {K::Attestations, kwSelect + CardKey(K::Attestations) + kwComma + dtatt + kwFrom + CardTable(K::Attestations)
                              + kwWhere + CardColumn(K::Attestations, Tvtatt_::Teacherid) + kwEquals + worker.Sql()
                              + attestations + kwOrderBy + dtatt + kwAsc},
    };
}

bool Tedttch::ReadCards(const QStringList &ids, const TCardFilter &f, std::vector<TLoadedRecord> &read,
                        std::vector<bool> &leftOut)
{
    read.assign(size_t(ids.size()), TLoadedRecord());
    leftOut.assign(size_t(ids.size()), false);
    std::vector<TChildList> lists;
    for (qsizetype w = 0; w < ids.size(); ++w) {
        read[size_t(w)].id = ids[w];
        read[size_t(w)].root = int(w);
        const TSqlValue worker = TdmbADO::SqlNumber(ids[w]);
        // A new worker has no records; an id that is no number is refused by its read.
        if (ids[w] != kNewWorkerId && !worker.IsRefused())
            for (const auto &[kind, sql] : WorkerLists(worker, f))
                lists.push_back({int(w), kind, sql});
    }
    size_t unread = 0;
    while (unread < read.size() || !lists.empty()) {
        QList<TCardRecords::TQuery> queries;
        for (size_t i = unread; i < read.size(); ++i)
            queries.append(TCardRecords::TQuery::Read(read[i].kind, read[i].id));
        for (const TChildList &list : lists)
            queries.append(TCardRecords::TQuery::List(list.kind, list.sql));
        QList<TCardRecords::TAnswer> answers;
        if (!records->Fetch(queries, answers, kLoadCaption) || answers.size() != queries.size())
            return false;
        qsizetype answer = 0;
        for (size_t i = unread; i < read.size(); ++i) {
            read[i].read = answers[answer++];
            // Listed, then gone before it was read (or no longer the login's): left out.
            if (!read[i].Found() && read[i].parent >= 0)
                leftOut[size_t(read[i].root)] = true;
        }
        unread = read.size();
        std::vector<TChildList> next;
        for (const TChildList &list : lists) {
            const TCardRecords::TAnswer &listed = answers[answer++];
            // The records of a worker or a record that is not there are none of the card's.
            if (!read[size_t(list.parent)].Found())
                continue;
            for (const QString &childId : listed.ids) {
                TLoadedRecord &child = read.emplace_back();
                child.parent = list.parent;
                child.root = read[size_t(list.parent)].root;
                child.kind = list.kind;
                child.id = childId;
                for (const auto &[kind, sql] : ChildLists(list.kind, childId))
                    next.push_back({int(read.size() - 1), kind, sql});
            }
        }
        lists = std::move(next);
    }
    return true;
}

bool Tedttch::ReadAhead(const QStringList &ids)
{
    ForgetReadAhead();
    std::vector<TLoadedRecord> read;
    std::vector<bool> leftOut;
    if (!ReadCards(ids, TCardFilter(), read, leftOut))
        return false;
    auto ahead = std::make_unique<TCardsAhead>();
    // Each worker's records apart, their parents counted among his own.
    std::vector<int> at(read.size(), -1);
    std::vector<TCardsAhead::TCard *> cards(size_t(ids.size()), nullptr);
    for (qsizetype w = 0; w < ids.size(); ++w) {
        TCardsAhead::TCard &card = ahead->cards[ids[w]];
        card = TCardsAhead::TCard();
        card.leftOut = leftOut[size_t(w)];
        cards[size_t(w)] = &card;
    }
    for (size_t i = 0; i < read.size(); ++i) {
        TCardsAhead::TCard *card = cards[size_t(read[i].root)];
        // The same worker twice in the list: his first reading serves.
        if (read[i].parent < 0 && !card->read.empty())
            continue;
        if (read[i].parent >= 0 && at[size_t(read[i].parent)] < 0)
            continue;
        TLoadedRecord record = std::move(read[i]);
        record.parent = record.parent < 0 ? -1 : at[size_t(record.parent)];
        at[i] = int(card->read.size());
        card->read.push_back(std::move(record));
    }
    cardsAhead = std::move(ahead);
    return true;
}

void Tedttch::ForgetReadAhead() { cardsAhead.reset(); }

bool Tedttch::LoadCard(const QString &id, const TCardFilter *filter)
{
    const TCardFilter none;
    const TCardFilter &f = filter ? *filter : none;

    // Everything is read before the working copy goes, a level of the tree a request: the
    // worker with the lists of his records, then those records with the lists of what lies
    // below them, and so on. When any read fails, the copy and every node handle into it stay
    // as they were: a card is never shown (nor saved) with part of its records missing
    // unnoticed. A card read ahead is taken as it was read.
    std::vector<TLoadedRecord> read;
    bool leftOut = false;
    if (cardsAhead && !filter) {
        const auto ahead = cardsAhead->cards.find(id);
        if (ahead != cardsAhead->cards.end()) {
            read = std::move(ahead->second.read);
            leftOut = ahead->second.leftOut;
            cardsAhead->cards.erase(ahead);
        }
    }
    if (read.empty()) {
        std::vector<bool> left;
        if (!ReadCards({id}, f, read, left))
            return false;
        leftOut = left[0];
    }

    workerId = id;
    deletedSinceLoad.clear();
    unseenPlaces.clear();
    readPartly = false;
    commitUnknown = false;
    loaded.clear();
    typed.clear();
    document.reset();
    tspecNode = acyearNode = wsNode = ngNode = cursesNode = awardsNode = attestationsNode = cnfngbkNode = workerNode =
        pugi::xml_node();
    mainNode = document.append_child("main");
    modified = false;
    SetAttr(mainNode, u"value"_s, kRootValue);

    workerNode = mainNode.append_child(CardKind(K::Worker).element);
    BuildNode(workerNode, K::Worker, read[0].read);
    // No row: a new worker, or one deleted or the login may not see, whose records are not to be
    // shown (nor the card saved as his).
    const TSqlValue stored = TdmbADO::SqlNumber(read[0].read.id);
    const bool noWorker = !read[0].Found() || stored.IsRefused() || stored.IsEmpty();
    workerGone = id != kNewWorkerId && noWorker;
    if (noWorker) {
        WriteWorkingCopy();
        return true;
    }

    std::vector<pugi::xml_node> nodes(read.size());
    nodes[0] = workerNode;
    for (size_t i = 1; i < read.size(); ++i) {
        pugi::xml_node parent = nodes[size_t(read[i].parent)];
        if (!read[i].Found() || !parent)
            continue;
        const TCardKind kind = read[i].kind;
        const pugi::xml_node node = parent.append_child(CardKind(kind).element);
        BuildNode(node, kind, read[i].read);
        nodes[i] = node;
        switch (kind) {
        case K::Tspec: tspecNode = node; break;
        case K::Acyear: acyearNode = node; break;
        case K::Ws: wsNode = node; break;
        case K::Ng: ngNode = node; break;
        case K::Cnfngbk: cnfngbkNode = node; break;
        case K::Curses: cursesNode = node; break;
        case K::Awards: awardsNode = node; break;
        case K::Attestations: attestationsNode = node; break;
        case K::Worker: break;
        }
    }
    // The bounds of an empty filter take every record: such a card is read whole.
    readPartly = leftOut || LeavesOut(f.acyb, f.acye, false) || LeavesOut(f.crsb, f.crse, true)
        || LeavesOut(f.awb, f.awe, false) || LeavesOut(f.attb, f.atte, true);

    if (leftOut)
        ShowError(kRecordsLeftOut);
    WriteWorkingCopy();
    return true;
}

void Tedttch::WriteWorkingCopy()
{
    if (!workingCopyKept)
        return;
    const QString folder = records->TmpFolder();
    if (!MakeRealFolder(folder))
        return;
    std::ostringstream text;
    document.save(text, "", pugi::format_raw | pugi::format_no_declaration);
    const std::string bytes = text.str();
    QString error;
    // A new file of our own, owner-only, renamed over the old one: a link planted in its
    // place is replaced, never followed.
    const QString written = WriteNewFile(folder, QByteArray(bytes.data(), qsizetype(bytes.size())), &error);
    if (written.isEmpty())
        return;
    if (std::rename(QFile::encodeName(written).constData(), QFile::encodeName(WorkingCopyPath()).constData()) != 0)
        QFile::remove(written);
}
