// The card model's save: the checks and tidying of the working copy before it is written, then
// the walk of inserts, updates and deletes in one transaction, after the check that no other
// user changed or deleted the records it depends on.

#include "Ucedttch.h"

#include "Uccardchecks.h"
#include "UcedttchInternal.h"
#include "Ukeywords.h"
#include "OdbcQuirks.h"
#include "Umyutilites.h"
#include "Ucvcnfngbk.h"
#include "Ucvnagruzka.h"
#include "Ucvtacyear.h"
#include "Ucvtatt.h"
#include "Ucvtawards.h"
#include "Ucvtcurses.h"
#include "Ucvteachers.h"
#include "Ucvtspecialyties.h"
#include "Ucvws.h"

#include <QDate>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace cardcopy;

// ---- before the save: the checks and the tidying of the marks ---------------------------------

namespace {

// Equal new children of one kind are inserted once; a stored one removed and added again
// stays stored.
void TidyPairs(pugi::xml_node parent, TCardKind kind, int referenceColumn, int valueColumn)
{
    const char *element = CardKind(kind).element;
    const QString reference = CardColumn(kind, referenceColumn);
    const QString value = CardColumn(kind, valueColumn);
    auto isNew = [](pugi::xml_node n) {
        const QString mark = Mark(n);
        return (mark == Tedttch::kInsert || mark == Tedttch::kUpdate) && Id(n).isEmpty();
    };
    auto equal = [&](pugi::xml_node a, pugi::xml_node b) {
        return Attr(a, reference) == Attr(b, reference) && Attr(a, value) == Attr(b, value);
    };

    std::vector<pugi::xml_node> fresh;
    for (pugi::xml_node child : parent.children(element))
        if (isNew(child))
            fresh.push_back(child);
    for (size_t i = 0; i < fresh.size(); ++i)
        for (size_t j = i + 1; j < fresh.size(); ++j)
            if (equal(fresh[i], fresh[j])) {
                SetAttr(fresh[j], Tedttch::kOperation, Tedttch::kDelete);
                break;
            }

    std::vector<pugi::xml_node> removed;
    for (pugi::xml_node child : parent.children(element))
        if (Mark(child) == Tedttch::kDelete && !Id(child).isEmpty())
            removed.push_back(child);
    for (pugi::xml_node stored : removed)
        for (pugi::xml_node child : parent.children(element))
            if (isNew(child) && equal(stored, child)) {
                SetAttr(stored, Tedttch::kOperation, Tedttch::kUpdate);
                SetAttr(child, Tedttch::kOperation, Tedttch::kDelete);
                break;
            }

    std::vector<pugi::xml_node> dropped;
    for (pugi::xml_node child : parent.children(element))
        if (Mark(child) == Tedttch::kDelete && Id(child).isEmpty())
            dropped.push_back(child);
    for (pugi::xml_node child : dropped)
        parent.remove_child(child);
}

} // namespace

void Tedttch::DedupBookLinks(pugi::xml_node node)
{
    if (Named(node, K::Ng)) {
        TidyPairs(node, K::Cnfngbk, Tvcnfngbk_::Ngrid, Tvcnfngbk_::Bookid);
        return;
    }
    for (pugi::xml_node child : node.children())
        DedupBookLinks(child);
}

bool Tedttch::PrepareSave()
{
    workerNode = WorkerNode();
    // A card read for a worker the database no longer gives (deleted, or no longer the login's)
    // holds nothing to save him by.
    if (workerGone && Mark(workerNode) != kInsert) {
        ShowError(kWorkerGone.arg(RecordLabel(workerNode, K::Worker)));
        return false;
    }
    // A refused card is left exactly as the user left it.
    if (!CheckInstitutions() || !CheckPlacesOfWork() || !CheckEnteredValues())
        return false;
    if (workerNode) {
        TidyPairs(workerNode, K::Tspec, Tvtspecyalyties_::Teacherid, Tvtspecyalyties_::Specialnostid);
        DedupBookLinks(workerNode);
        PropagateInsert(workerNode);
    }
    return true;
}

bool Tedttch::CheckInstitutions()
{
    const char *yearElement = CardKind(K::Acyear).element;
    const char *placeElement = CardKind(K::Ws).element;
    const QString institution = CardColumn(K::Ws, Tvtws_::Scoollid);
    for (pugi::xml_node year : WorkerNode().children(yearElement)) {
        if (Mark(year) == kDelete)
            continue;
        for (pugi::xml_node place : year.children(placeElement)) {
            // Stored places keep what they have; only a new one can lack its institution.
            const QString id = Attr(place, institution).trimmed();
            if (Mark(place) != kDelete && Id(place).isEmpty() && (id.isEmpty() || id == u"-1"_s)) {
                ShowError(kNoInstitution.arg(Attr(year, CardColumn(K::Acyear, Tvtacyear::Acyear))));
                return false;
            }
        }
    }
    return true;
}

bool Tedttch::CheckPlacesOfWork()
{
    const pugi::xml_node worker = WorkerNode();
    for (pugi::xml_node year : worker.children(CardKind(K::Acyear).element))
        if (year.child(CardKind(K::Ws).element))
            return true;
    // A filter may have hidden the stored places of work: the database knows them all.
    const TSqlValue stored = TdmbADO::SqlNumber(Id(worker));
    if (worker && Mark(worker) != kInsert && !stored.IsEmpty() && !stored.IsRefused()) {
        const QString years = CardTable(K::Acyear);
        const QString places = CardTable(K::Ws);
        const QString sql = kwSelect + u"count(*)"_s + kwAs + u"n"_s + kwFrom + years + kwComma + places + kwWhere
            + years + kwDot + CardColumn(K::Acyear, Tvtacyear::Idteacher) + kwEquals + stored.Sql() + kwAnd + places
            + kwDot + CardColumn(K::Ws, Tvtws_::Idtacyear) + kwEquals + years + kwDot + CardKey(K::Acyear);
        QStringList count;
        if (!records->FirstRow(sql, {u"n"_s}, kQueryCaption, count))
            return false;
        if (count.value(0).toLongLong() > 0)
            return true;
        // No place stored: he may have gone with them.
        if (!records->FirstRow(kwSelect + u"count(*)"_s + kwAs + u"n"_s + kwFrom + CardTable(K::Worker) + kwWhere
                                   + CardKey(K::Worker) + kwEquals + stored.Sql(),
                               {u"n"_s}, kQueryCaption, count))
            return false;
        if (count.value(0).toLongLong() == 0) {
            ShowError(kWorkerGone.arg(RecordLabel(worker, K::Worker)));
            return false;
        }
    }
    ShowError(kNoPlaceOfWork);
    return false;
}

// ---- what the save finds in the database ---------------------------------------------------------

namespace {

// A stored record, as the save writes it: an id it may name in a statement.
bool StoredId(const QString &id) { return !id.isEmpty() && id != u"0"_s; }

// About how many bytes a record of the card takes in an answer that reads it by itself: for each
// column its description (its name and 18 bytes) and its value (4 bytes and its text, about as
// long as the card's).
qint64 AnswerBytes(pugi::xml_node node)
{
    qint64 bytes = 0;
    for (const pugi::xml_attribute a : node.attributes())
        bytes += qint64(std::strlen(a.name())) + 22 + qint64(std::strlen(a.value()));
    return bytes;
}

const QString kForUpdate = u" for update"_s;
const QString kLockWorker = u"stavrel_lock_worker"_s;

} // namespace

QList<int> Tedttch::ComparedColumns(TCardKind kind)
{
    QList<int> columns = CardKind(kind).saved;
    if (CardKind(kind).reference >= 0)
        columns.prepend(CardKind(kind).reference);
    return columns;
}

QStringList Tedttch::ComparedValues(TCardKind kind, const QStringList &values)
{
    QStringList compared;
    for (int column : ComparedColumns(kind))
        compared << values.value(column);
    return compared;
}

bool Tedttch::SameValue(TCardKind kind, int column, const QString &stored, const QString &typed)
{
    return TStandardTable::SameValue(CardKind(kind).description().columns.at(column), stored, typed);
}

bool Tedttch::Entered(pugi::xml_node node, TCardKind kind, int column) const
{
    const QString value = Attr(node, CardColumn(kind, column));
    const int at = int(ComparedColumns(kind).indexOf(column));
    const auto stored = loaded.constFind(RecordKey(kind, Id(node)));
    if (!Id(node).isEmpty() && stored != loaded.cend())
        return !SameValue(kind, column, stored->value(at), value);
    // A new record: what it was made with (a fresh record's defaults, or values copied from
    // a record of the card) was not entered by the user, whatever other records hold.
    return typed.value(node.internal_object()).contains(column);
}

bool Tedttch::Undated(pugi::xml_node node) const
{
    for (const TCardKind kind : {K::Curses, K::Attestations, K::Awards})
        if (Named(node, kind))
            return UndatedColumn(node, kind, [this](pugi::xml_node n, TCardKind k, int column) {
                       return Entered(n, k, column);
                   }) >= 0;
    return false;
}

bool Tedttch::CheckEnteredValues()
{
    const QString refusal = CardValueRefusal(
        WorkerNode(), [this](pugi::xml_node node, TCardKind kind, int column) { return Entered(node, kind, column); },
        QDate::currentDate());
    if (refusal.isEmpty())
        return true;
    ShowError(refusal);
    return false;
}

QString Tedttch::RecordLabel(pugi::xml_node node, TCardKind kind) const
{
    const auto year = [&](pugi::xml_node n) {
        while (n && !Named(n, K::Acyear))
            n = n.parent();
        return Attr(n, CardColumn(K::Acyear, Tvtacyear::Acyear));
    };
    switch (kind) {
    case K::Worker: {
        // As he was read, not as edited since: the user finds him by the name he knows.
        const auto stored = loaded.constFind(RecordKey(K::Worker, Id(node)));
        const auto name = [&](int column) {
            return stored != loaded.cend() ? stored->value(int(ComparedColumns(K::Worker).indexOf(column)))
                                           : Attr(node, CardColumn(K::Worker, column));
        };
        QStringList names{name(Tvteachers::Surname), name(Tvteachers::Name), name(Tvteachers::Fname)};
        names.removeAll(QString());
        return kLabelWorker.arg(names.join(u' ')).trimmed();
    }
    case K::Tspec: return kLabelSpeciality;
    case K::Acyear: return kLabelYear.arg(year(node));
    case K::Ws: return kLabelPlace.arg(year(node));
    case K::Ng: return kLabelWorkload.arg(year(node));
    case K::Cnfngbk: return kLabelBook.arg(year(node));
    case K::Curses: return kLabelCourse.arg(Attr(node, CardColumn(K::Curses, Tvtcurses_::Nmproblem)));
    case K::Awards: return kLabelAward.arg(Attr(node, CardColumn(K::Awards, Tvtawards_::Yearaw)));
    case K::Attestations: return kLabelAttestation.arg(Attr(node, CardColumn(K::Attestations, Tvtatt_::Dtatt)));
    }
    return QString();
}

namespace {

// The stored records the save depends on, by kind: those it updates or deletes (whose values
// must be as they were read) and the stored parents of new records (which must still be there).
struct TDependence {
    std::vector<pugi::xml_node> nodes[kCardKinds];
    std::vector<bool> compare[kCardKinds];
};

void AddDependence(TDependence &d, pugi::xml_node node, TCardKind kind, bool compare)
{
    auto &nodes = d.nodes[int(kind)];
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i] == node) {
            d.compare[int(kind)][i] = d.compare[int(kind)][i] || compare;
            return;
        }
    nodes.push_back(node);
    d.compare[int(kind)].push_back(compare);
}

std::optional<TCardKind> KindOf(pugi::xml_node node)
{
    for (int k = 0; k < kCardKinds; ++k)
        if (Named(node, TCardKind(k)))
            return TCardKind(k);
    return std::nullopt;
}

// The kinds stored below a record, deleted along with it.
std::vector<TCardKind> KindsBelow(TCardKind kind)
{
    switch (kind) {
    case K::Worker: return {K::Tspec, K::Acyear, K::Curses, K::Awards, K::Attestations};
    case K::Acyear: return {K::Ws};
    case K::Ws: return {K::Ng};
    case K::Ng: return {K::Cnfngbk};
    default: return {};
    }
}

// What a deletion of the node takes along: each stored record below it, compared with what was
// read, and the node and those below it that hold records of their own, to be asked for
// records the card never read.
void KeepBelow(TDependence &d, pugi::xml_node node, TCardKind kind, std::vector<TCardPlace> &parents)
{
    if (!KindsBelow(kind).empty())
        parents.push_back({node, kind});
    for (pugi::xml_node child : node.children()) {
        const std::optional<TCardKind> childKind = KindOf(child);
        if (!childKind || !StoredId(Id(child)) || Mark(child) == Tedttch::kInsert)
            continue;
        AddDependence(d, child, *childKind, true);
        KeepBelow(d, child, *childKind, parents);
    }
}

} // namespace

bool Tedttch::AddedBelow(const std::vector<TCardPlace> &parents, QStringList &conflicts, QStringList &holdingUnseen)
{
    for (const TCardPlace &parent : parents) {
        const TSqlValue parentId = TdmbADO::SqlNumber(Id(parent.node));
        if (parentId.IsRefused())
            continue;
        bool added = false, unseen = false;
        for (TCardKind below : KindsBelow(parent.kind)) {
            QSet<QString> read;
            for (pugi::xml_node child : parent.node.children(CardKind(below).element))
                read.insert(Id(child));
            const QString sql = ChildSelect(below, CardColumn(below, CardKind(below).reference), parentId);
            QStringList ids;
            if (!records->ListIds(sql, ids))
                return false;
            for (const QString &id : ids) {
                // Left out of the card as the login's, not added by anyone.
                if (unseenPlaces.contains(RecordKey(below, id)))
                    unseen = true;
                else
                    added = added || !read.contains(id);
            }
        }
        if (unseen)
            holdingUnseen << RecordLabel(parent.node, parent.kind);
        if (added)
            conflicts << kRecordsAddedBelow.arg(RecordLabel(parent.node, parent.kind));
    }
    return true;
}

void Tedttch::LeaveOutUnseenPlace(pugi::xml_node place)
{
    unseenPlaces.insert(RecordKey(K::Ws, Id(place)));
    place.parent().remove_child(place);
}

QString Tedttch::StoredSelect(TCardKind kind, const QStringList &ids, bool lock, QStringList &columns)
{
    columns = QStringList{CardKey(kind)};
    for (int column : ComparedColumns(kind))
        columns << CardColumn(kind, column);
    return kwSelect + columns.join(kwComma) + kwFrom + (lock ? CardUpdateTable(kind) : CardTable(kind)) + kwWhere
        + CardKey(kind) + kwIn + kwOpenParen + ids.join(kwComma) + kwCloseParen + (lock ? kForUpdate : QString());
}

bool Tedttch::CheckUnchanged(const QList<TCardRecords::TQuery> &along, QList<TCardRecords::TAnswer> &alongAnswers)
{
    TDependence d;
    std::vector<TCardPlace> deletedParents;
    bool refusedPartly = false;
    // Whether the save writes the person's row, one of his years or one of his places of work.
    bool writesPersonRows = false;
    const std::function<void(pugi::xml_node)> visit = [&](pugi::xml_node node) {
        const std::optional<TCardKind> kind = KindOf(node);
        if (!kind)
            return;
        const QString id = Id(node);
        const QString mark = Mark(node);
        if ((*kind == K::Worker || *kind == K::Acyear || *kind == K::Ws)
            && (mark == kInsert || (StoredId(id) && (mark == kUpdate || mark == kDelete))))
            writesPersonRows = true;
        if (StoredId(id) && (mark == kUpdate || (mark == kDelete && !deletedSinceLoad.contains(RecordKey(*kind, id)))))
            AddDependence(d, node, *kind, true);
        // Nothing below a record that goes, or below one that was never stored, is written; what
        // is stored below a record that goes goes with it.
        if (mark == kDelete) {
            if (*kind == K::Worker && StoredId(id) && readPartly)
                refusedPartly = true;
            if (StoredId(id) && !deletedSinceLoad.contains(RecordKey(*kind, id)))
                KeepBelow(d, node, *kind, deletedParents);
            return;
        }
        for (pugi::xml_node child : node.children()) {
            if (Mark(child) == kInsert && StoredId(id) && mark != kInsert)
                AddDependence(d, node, *kind, false);
            visit(child);
        }
    };
    visit(WorkerNode());
    if (refusedPartly) {
        ShowError(kWorkerReadPartly);
        return false;
    }
    // Whatever the save writes below him, the worker must still be there.
    const pugi::xml_node worker = WorkerNode();
    if (StoredId(Id(worker)) && Mark(worker) != kInsert && Mark(worker) != kDelete)
        AddDependence(d, worker, K::Worker, false);

    QStringList conflictsOf[kCardKinds];
    // A save that writes the person's row, a year or a place of work of a stored person first
    // takes all of them at once (stavrel_lock_worker), never waiting while it holds one: another
    // statement that changes one of them (a privileged move of one of his places) locks that row
    // before its triggers lock the rest, and a save that held another meanwhile would meet it in a
    // deadlock. It goes first in the request, which costs no exchange.
    QList<TCardRecords::TQuery> selects;
    if (writesPersonRows && StoredId(Id(worker)) && Mark(worker) != kInsert) {
        const TSqlValue id = TdmbADO::SqlNumber(Id(worker));
        if (id.IsRefused()) {
            ShowError(id.Refusal());
            return false;
        }
        TCardRecords::TQuery &take = selects.emplace_back();
        take.sql = kwSelect + kLockWorker + kwOpenParen + id.Sql() + kwCloseParen;
        take.columns = QStringList{kLockWorker};
    }
    const qsizetype taken = selects.size();
    // Then from the bottom of the card up: a place of work before its year, the person last. The
    // database's triggers lock a place of work (the statement that changes it) before they lock
    // its person, and a lock taken the other way round here would meet them in a deadlock.
    static constexpr TCardKind kLockOrder[] = {K::Cnfngbk, K::Ng, K::Ws, K::Acyear, K::Tspec,
                                               K::Curses, K::Awards, K::Attestations, K::Worker};
    static_assert(std::size(kLockOrder) == kCardKinds);
    // One request for all of them, its selects in that order, and the reads sent along after them.
    QList<TCardKind> selectKinds;
    for (const TCardKind kind : kLockOrder) {
        const int k = int(kind);
        const auto &nodes = d.nodes[k];
        // The records the save updates or deletes are locked until it ends, in the relation the
        // updates go to (locking asks for the right to change; the worker's view takes none).
        // The stored parents of new records need only be there: the login may add to a year it
        // may not change (one that holds another institution's place), and the database keeps
        // a parent from going while the new record refers to it.
        QStringList changed, parents;
        for (size_t i = 0; i < nodes.size(); ++i) {
            const TSqlValue id = TdmbADO::SqlNumber(Id(nodes[i]));
            if (id.IsRefused()) {
                ShowError(id.Refusal());
                return false;
            }
            (d.compare[k][i] ? changed : parents) << id.Sql();
        }
        qint64 answers[2] = {0, 0}; // of the parents, of those locked
        for (size_t i = 0; i < nodes.size(); ++i)
            answers[d.compare[k][i]] += AnswerBytes(nodes[i]);
        for (const bool lock : {true, false}) {
            const QStringList &ids = lock ? changed : parents;
            if (ids.isEmpty())
                continue;
            TCardRecords::TQuery &select = selects.emplace_back();
            select.sql = StoredSelect(kind, ids, lock, select.columns);
            select.answerBytes = answers[lock];
            selectKinds << kind;
        }
    }
    const qsizetype locks = selects.size();
    QList<TCardRecords::TAnswer> answers;
    if (!records->Fetch(selects + along, answers, kSaveCaption) || answers.size() != locks + along.size())
        return false;
    alongAnswers = answers.mid(locks);
    QHash<QString, QStringList> found[kCardKinds];
    for (qsizetype i = taken; i < locks; ++i)
        for (const QStringList &row : std::as_const(answers[i].rows))
            found[int(selectKinds[i - taken])].insert(row.value(0), row.mid(1));
    for (const TCardKind kind : kLockOrder) {
        const int k = int(kind);
        const auto &nodes = d.nodes[k];
        for (size_t i = 0; i < nodes.size(); ++i) {
            const QString id = Id(nodes[i]);
            const auto row = found[k].constFind(id);
            const auto before = loaded.constFind(RecordKey(kind, id));
            if (row == found[k].cend() && kind == K::Worker) {
                ShowError(kWorkerGone.arg(RecordLabel(nodes[i], kind)));
                return false;
            }
            if (row == found[k].cend())
                conflictsOf[k] << kRecordGone.arg(RecordLabel(nodes[i], kind));
            else if (d.compare[k][i] && before != loaded.cend() && *before != *row)
                conflictsOf[k] << kRecordChanged.arg(RecordLabel(nodes[i], kind));
        }
    }
    // Told in the card's order, the person first.
    QStringList conflicts;
    for (const QStringList &of : conflictsOf)
        conflicts << of;
    QStringList holdingUnseen;
    if (!AddedBelow(deletedParents, conflicts, holdingUnseen))
        return false;
    if (!holdingUnseen.isEmpty()) {
        ShowError(kHoldsUnseenPlace.arg(holdingUnseen.join(u", "_s)));
        return false;
    }
    if (conflicts.isEmpty())
        return true;
    ShowError((commitUnknown ? kChangedByUnknownSave : kChangedMeanwhile).arg(conflicts.join(u'\n')));
    return false;
}

// ---- the walk ----------------------------------------------------------------------------------

bool Tedttch::Failed(const TRCmd &result)
{
    if (result.code == 1)
        stopped = true;
    return stopped;
}

TRCmd Tedttch::DeleteOnce(TCardKind kind, const QString &id)
{
    const QString key = RecordKey(kind, id);
    if (deletedSinceLoad.contains(key)) {
        TRCmd done;
        done.code = 0;
        done.value = id;
        return done;
    }
    if (!Flush())
        return TRCmd();
    const TRCmd r = records->Delete(kind, id);
    if (r.code == 0)
        deletedBySave.insert(key);
    Failed(r);
    return r;
}

TRCmd Tedttch::Update(TCardKind kind)
{
    const TRCmd r = records->QueueUpdate(kind);
    Failed(r);
    return r;
}

bool Tedttch::Flush()
{
    if (stopped)
        return false;
    QList<TCardRecords::TUpdated> updated;
    if (!records->Flush(updated)) {
        stopped = true;
        return false;
    }
    NoteUpdated(updated);
    return true;
}

void Tedttch::NoteUpdated(const QList<TCardRecords::TUpdated> &updated)
{
    // The values now stored are what a later save of this copy compares with.
    for (const TCardRecords::TUpdated &u : updated)
        if (StoredId(u.record.id))
            savedValues.insert(RecordKey(u.kind, u.record.id), ComparedValues(u.kind, u.record.values));
}

bool Tedttch::BelowInserted(TCardKind kind) const
{
    const TCardKindInfo &info = CardKind(kind);
    if (info.reference < 0 || !info.description().identify.contains(CardColumn(kind, info.reference)))
        return false;
    TCardKind parent = K::Worker;
    switch (kind) {
    case K::Ws: parent = K::Acyear; break;
    case K::Ng: parent = K::Ws; break;
    case K::Cnfngbk: parent = K::Ng; break;
    default: break;
    }
    return insertedBySave.contains(RecordKey(parent, preparedReference));
}

bool Tedttch::IdentifiesWhole(TCardKind kind)
{
    const TTableDescription &d = CardKind(kind).description();
    for (int column : ComparedColumns(kind))
        if (!d.identify.contains(CardColumn(kind, column)))
            return false;
    return true;
}

QString Tedttch::ShownValue(TCardKind kind, int column, const QString &value)
{
    const TColumn &c = CardKind(kind).description().columns.at(column);
    if (c.change == TChange::Bool)
        return SameBoolValue(value, u"true"_s) ? kShownYes : kShownNo;
    return value.trimmed().isEmpty() ? kShownEmpty : u'«' + value + u'»';
}

TRCmd Tedttch::SaveNew(pugi::xml_node node, TCardKind kind)
{
    if (stopped)
        return TRCmd();
    // The identification goes with the statements kept before it; below a record this save
    // inserted it finds nothing, and goes with the next ones.
    const bool expectNone = guessing && BelowInserted(kind);
    QList<TCardRecords::TUpdated> updated;
    if (IdentifiesWhole(kind)) {
        const TRCmd r = records->SaveKept(kind, expectNone, updated);
        if (!Failed(r)) {
            NoteUpdated(updated);
            if (r.code == 0 && !r.sql.isEmpty())
                insertedBySave.insert(RecordKey(kind, r.value));
        }
        return r;
    }
    const TRCmd found = records->IdentifyKept(kind, expectNone, updated);
    if (Failed(found))
        return found;
    NoteUpdated(updated);
    if (found.code != 0) {
        const TRCmd r = records->QueueInsert(kind);
        if (!Failed(r) && r.code == 0)
            insertedBySave.insert(RecordKey(kind, r.value));
        return r;
    }
    // A stored record like it by the kind's identifying values that the card's period left out:
    // what it holds below it the user has not seen, and would add to.
    const auto refuse = [this](const QString &message) {
        ShowError(message);
        stopped = true;
        TRCmd refused;
        refused.code = 1;
        return refused;
    };
    const QString key = RecordKey(kind, found.value);
    const QString label = RecordLabel(node, kind);
    const bool shown = loaded.contains(key) || insertedBySave.contains(key);
    if (!shown && readPartly && Mark(workerNode) != kInsert)
        return refuse(kRecordNotShown.arg(label));
    // Otherwise it is the new one: it stays one record, and takes the values the user left as
    // the new record was made (a fresh record's defaults, or values copied from a record of the
    // card). Only what the user entered, where it differs from what is stored, would be written
    // over it: the save stops and says so.
    if (Failed(records->Read(kind, found.value, false)))
        return found;
    const TTableDescription &d = CardKind(kind).description();
    QStringList differing;
    for (int column : CardKind(kind).saved) {
        const QString stored = records->Current(kind, column);
        const QString value = Attr(node, CardColumn(kind, column));
        if (SameValue(kind, column, stored, value) || !Entered(node, kind, column))
            continue;
        differing << kValueDiffers.arg(d.columns.at(column).caption, ShownValue(kind, column, stored),
                                       ShownValue(kind, column, value));
    }
    if (differing.isEmpty())
        return found;
    const QString values = differing.join(u'\n');
    if (shown)
        return refuse(kRecordTwice.arg(label, values));
    if (Mark(workerNode) == kInsert)
        return refuse(kRecordOfFoundWorker.arg(label, values));
    return refuse(kRecordAddedMeanwhile.arg(label, values));
}

QList<TCardRecords::TQuery> Tedttch::ReadAheadQueries()
{
    QList<TCardRecords::TQuery> queries;
    // The records the walk reads before it writes them (PrepareRecord, SaveWorker), by the
    // walk's own rules: nothing below a record that goes, nor below one never stored.
    const std::function<void(pugi::xml_node, TCardKind)> visit = [&](pugi::xml_node node, TCardKind kind) {
        const QString id = Id(node);
        const QString mark = Mark(node);
        if (mark == kDelete && id.isEmpty())
            return;
        if (!id.isEmpty() && !(mark == kDelete && deletedSinceLoad.contains(RecordKey(kind, id))))
            queries.emplaceBack(TCardRecords::TQuery::Read(kind, id)).answerBytes = AnswerBytes(node);
        if (mark == kInsert)
            queries.append(TCardRecords::TQuery::NextId(kind));
        if (mark == kDelete)
            return;
        for (pugi::xml_node child : node.children())
            if (const std::optional<TCardKind> below = KindOf(child))
                visit(child, *below);
    };
    for (pugi::xml_node worker : MainNode().children(CardKind(K::Worker).element)) {
        const QString id = Id(worker);
        if (Mark(worker) == kUpdate && !id.isEmpty() && id != u"0"_s)
            queries.emplaceBack(TCardRecords::TQuery::Read(K::Worker, id)).answerBytes = AnswerBytes(worker);
        if (Mark(worker) == kInsert)
            queries.append(TCardRecords::TQuery::NextId(K::Worker));
        if (Mark(worker) == kDelete)
            continue;
        for (pugi::xml_node child : worker.children())
            if (const std::optional<TCardKind> kind = KindOf(child))
                visit(child, *kind);
    }
    return queries;
}

TRCmd Tedttch::ReadForSave(TCardKind kind, const QString &id)
{
    const auto ahead = readAhead.constFind(RecordKey(kind, id));
    if (ahead == readAhead.cend())
        return Flush() ? records->Read(kind, id, true) : TRCmd();
    records->Take(kind, *ahead, true);
    TRCmd r;
    r.code = ahead->code;
    r.value = ahead->id;
    // Read once: a record the walk meets again (written since) is read anew.
    readAhead.erase(ahead);
    return r;
}

bool Tedttch::PrepareRecord(pugi::xml_node node, TCardKind kind, const QString &reference)
{
    const QString id = Id(node);
    // A row an earlier save of this copy deleted is not read again.
    if (!id.isEmpty() && !(Mark(node) == kDelete && deletedSinceLoad.contains(RecordKey(kind, id)))
        && Failed(ReadForSave(kind, id)))
        return false;
    const TCardKindInfo &info = CardKind(kind);
    preparedReference = reference;
    if (info.reference >= 0)
        records->Set(kind, info.reference, reference);
    for (int column : info.saved)
        records->Set(kind, column, Attr(node, CardColumn(kind, column)));
    return true;
}

void Tedttch::SaveLeaf(pugi::xml_node node, TCardKind kind, bool withRecordId)
{
    if (!PrepareRecord(node, kind, workerId))
        return;
    const QString id = Id(node);
    const QString mark = Mark(node);
    if (mark == kDelete) {
        if (StoredId(id))
            DeleteOnce(kind, id);
    } else if (mark == kUpdate) {
        if (id != u"0"_s) {
            if (withRecordId)
                records->SetRecordId(kind, id);
            Update(kind);
        }
    } else if (mark == kInsert) {
        SaveNew(node, kind);
    }
}

void Tedttch::SaveChild(pugi::xml_node node, TCardKind kind, const QString &reference)
{
    switch (kind) {
    case K::Tspec: tspecNode = node; SaveLeaf(node, kind, true); break;
    case K::Curses: cursesNode = node; SaveLeaf(node, kind, false); break;
    case K::Awards: awardsNode = node; SaveLeaf(node, kind, false); break;
    case K::Attestations: attestationsNode = node; SaveLeaf(node, kind, false); break;
    case K::Acyear: SaveYear(node, reference); break;
    default: break;
    }
}

void Tedttch::SaveYear(pugi::xml_node node, const QString &reference)
{
    acyearNode = node;
    const QString id = Id(node);
    const QString mark = Mark(node);
    // Never stored: nothing below it is either.
    if (mark == kDelete && id.isEmpty())
        return;
    if (!PrepareRecord(node, K::Acyear, reference))
        return;
    QString yearId = id;
    if (mark == kDelete && id != u"0"_s) {
        if (DeleteOnce(K::Acyear, id).code == 0)
            return;
    } else if ((mark == kUpdate && id != u"0"_s) || mark == kInsert) {
        const TRCmd r = mark == kUpdate ? Update(K::Acyear) : SaveNew(node, K::Acyear);
        if (Failed(r))
            return;
        yearId = r.value;
    }
    for (pugi::xml_node place : node.children(CardKind(K::Ws).element))
        if (!stopped)
            SavePlace(place, yearId);
}

void Tedttch::SavePlace(pugi::xml_node node, const QString &yearId)
{
    wsNode = node;
    const QString id = Id(node);
    const QString mark = Mark(node);
    if (mark == kDelete && id.isEmpty())
        return;
    if (!PrepareRecord(node, K::Ws, yearId))
        return;
    QString placeId = id;
    if (mark == kDelete && id != u"0"_s) {
        if (DeleteOnce(K::Ws, id).code == 0)
            return;
    } else if (mark == kUpdate && id != u"0"_s) {
        Update(K::Ws);
    } else if (mark == kInsert) {
        const TRCmd r = SaveNew(node, K::Ws);
        if (!stopped)
            placeId = r.value;
    }
    for (pugi::xml_node workload : node.children(CardKind(K::Ng).element))
        if (!stopped)
            SaveWorkload(workload, placeId);
}

void Tedttch::SaveWorkload(pugi::xml_node node, const QString &placeId)
{
    ngNode = node;
    const QString id = Id(node);
    const QString mark = Mark(node);
    if (mark == kDelete && id.isEmpty())
        return;
    if (!PrepareRecord(node, K::Ng, placeId))
        return;
    QString workloadId = id;
    if (mark == kDelete && id != u"0"_s) {
        if (DeleteOnce(K::Ng, id).code == 0)
            return;
    } else if (mark == kUpdate && id != u"0"_s) {
        Update(K::Ng);
    } else if (mark == kInsert) {
        const TRCmd r = SaveNew(node, K::Ng);
        if (!stopped && r.code == 0)
            workloadId = r.value;
    }
    // Every child of a workload entry is a textbook link.
    for (pugi::xml_node link : node.children()) {
        cnfngbkNode = link;
        if (stopped)
            return;
        if (Mark(link) == kDelete && Id(link).isEmpty())
            continue;
        if (!PrepareRecord(link, K::Cnfngbk, workloadId))
            return;
        const QString linkId = Id(link);
        const QString linkMark = Mark(link);
        if (linkMark == kDelete && linkId != u"0"_s)
            DeleteOnce(K::Cnfngbk, linkId);
        else if (linkMark == kUpdate && linkId != u"0"_s)
            Update(K::Cnfngbk);
        else if (linkMark == kInsert)
            SaveNew(link, K::Cnfngbk);
    }
}

bool Tedttch::SaveWorker(pugi::xml_node worker)
{
    workerNode = worker;
    workerId = Id(worker);
    const QString mark = Mark(worker);
    // The person as stored, as every other record is read before it is written: a save that was
    // rolled back leaves in the table's record the values it wrote, and an update compared with
    // them would write nothing.
    if (mark == kUpdate && workerId != u"0"_s && Failed(ReadForSave(K::Worker, workerId)))
        return false;
    for (int column : CardKind(K::Worker).saved)
        records->Set(K::Worker, column, Attr(worker, CardColumn(K::Worker, column)));
    if (mark == kDelete) {
        if (workerId != u"0"_s)
            DeleteOnce(K::Worker, workerId);
        return !stopped;
    }
    if (mark == kUpdate && workerId != u"0"_s) {
        records->SetRecordId(K::Worker, workerId);
        if (Failed(Update(K::Worker)))
            return false;
    } else if (mark == kInsert) {
        // The person's own check goes alone: nothing is kept before it.
        if (!Flush())
            return false;
        const TRCmd r = records->QueueInsert(K::Worker);
        if (r.code != 0) {
            stopped = true;
            return false;
        }
        workerId = r.value;
        // Not one found stored by that check.
        if (!r.sql.isEmpty())
            insertedBySave.insert(RecordKey(K::Worker, workerId));
    }
    for (pugi::xml_node child : worker.children()) {
        for (TCardKind kind : {K::Tspec, K::Acyear, K::Curses, K::Awards, K::Attestations})
            if (!stopped && Named(child, kind))
                SaveChild(child, kind, workerId);
    }
    return !stopped;
}

bool Tedttch::WriteCard()
{
    const QString loadedId = workerId;
    // A save the server gave up because another user's save met it at the same moment wrote
    // nothing: run once more, it then comes after the other one, as if the two had taken turns
    // (a year the other stored meanwhile is then met as any record stored meanwhile is).
    bool guess = true;
    for (int attempt = 1;;) {
        const TWritten written = WriteOnce(attempt == 1, guess);
        if (written == TWritten::Yes)
            return true;
        // Nothing was stored, or it is not known whether it was: the copy still belongs to the
        // worker it was read for, and what it loaded stays what a later save compares with.
        workerId = loadedId;
        if (written == TWritten::No)
            return false;
        // A guess that failed is no attempt: the same one runs again, waiting for each answer.
        if (written == TWritten::WithoutGuessing)
            guess = false;
        else
            ++attempt;
    }
}

Tedttch::TWritten Tedttch::WriteOnce(bool firstAttempt, bool guess)
{
    stopped = false;
    guessing = guess;
    savedValues.clear();
    deletedBySave.clear();
    insertedBySave.clear();
    // All of it or nothing: the first statement that fails (or touches no row) ends the save,
    // and the database is left as it was. The records it changes are locked from the bottom of
    // the card up, as the database's own triggers lock a place of work before its person.
    records->Discard();
    // The records the walk reads are read with the locks, in one request.
    readAhead.clear();
    const QList<TCardRecords::TQuery> ahead = ReadAheadQueries();
    QList<TCardRecords::TAnswer> aheadAnswers;
    bool ok = records->Begin(kSaveCaption) && CheckUnchanged(ahead, aheadAnswers);
    QStringList ids[kCardKinds];
    for (qsizetype i = 0; ok && i < ahead.size(); ++i) {
        if (!ahead[i].nextId)
            readAhead.insert(RecordKey(ahead[i].kind, ahead[i].id), aheadAnswers[i]);
        else if (aheadAnswers[i].code == 0)
            ids[int(ahead[i].kind)] << aheadAnswers[i].id;
    }
    for (int k = 0; ok && k < kCardKinds; ++k)
        if (!ids[k].isEmpty())
            records->ReserveIds(TCardKind(k), ids[k]);
    for (pugi::xml_node worker : MainNode().children(CardKind(K::Worker).element))
        if (ok)
            ok = SaveWorker(worker);
    readAhead.clear();
    // The updates still kept go before the commit.
    ok = ok && Flush() && records->Commit(kSaveCaption);
    const bool unknown = !ok && records->CommitUnknown();
    // Until the card is read again, a refusal may be owed to that save itself.
    commitUnknown = !ok && (commitUnknown || unknown);
    if (ok) {
        // Ids reserved and left over (a record found stored took none) go with the transaction.
        records->Discard();
        for (auto it = savedValues.cbegin(); it != savedValues.cend(); ++it)
            loaded.insert(it.key(), it.value());
        for (const QString &key : std::as_const(deletedBySave)) {
            deletedSinceLoad.insert(key);
            loaded.remove(key);
        }
        return TWritten::Yes;
    }
    if (records->GuessFailed()) {
        records->Rollback();
        records->Discard();
        return TWritten::WithoutGuessing;
    }
    const bool lost = records->Lost();
    const QString detail = records->LostDetail();
    // A key another save took first is a save that met this one, like a deadlock.
    const QString state = records->FailureState();
    const bool met = TdmbADO::IsConcurrencyFailure(state) || state == kUniqueViolation;
    const bool waited = TdmbADO::IsLockWaitFailure(state);
    const QString serverText = met || waited ? records->TakeFailure() : QString();
    // Every box waits until the transaction's locks are gone.
    records->Rollback();
    records->Discard();
    if (met && firstAttempt)
        return TWritten::Again;
    if (unknown)
        ShowError(kSaveCaption + u'\n' + TdmbADO::WithDetail(kCommitUnknown, detail));
    else if (lost)
        ShowError(kSaveCaption + u'\n' + TdmbADO::WithDetail(LostText(records->Loss()), detail));
    else if (met)
        ShowError(kSaveCaption + u'\n' + TdmbADO::WithDetail(kSavedMeanwhileTwice, serverText));
    else if (waited)
        ShowError(kSaveCaption + u'\n'
                  + TdmbADO::WithDetail(kWorkerBeingSaved.arg(OdbcQuirks::kLockWaitSeconds), serverText));
    return TWritten::No;
}

QString Tedttch::LostText(const TdmbADO::TLoss &loss)
{
    switch (loss.cause) {
    case TdmbADO::TLoss::LineTooSlow:
        return kLineTooSlow.arg(OdbcQuirks::kSlowestLineBytesPerSecond);
    case TdmbADO::TLoss::EndedByGuard:
        return (loss.othersWaited ? kEndedForOthers : kEndedByGuard).arg(loss.guardReason);
    case TdmbADO::TLoss::Unknown:
        break;
    }
    return kConnectionLost;
}

bool Tedttch::ApplyChanges()
{
    const bool ok = WriteCard();
    WriteWorkingCopy();
    // What could not be written stays to be saved again.
    modified = !ok;
    return ok;
}

bool Tedttch::SaveCard()
{
    // ApplyChanges writes the working copy itself.
    if (PrepareSave())
        return ApplyChanges();
    WriteWorkingCopy();
    return false;
}
