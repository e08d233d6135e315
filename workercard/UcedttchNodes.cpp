// The card model's node operations: records added, copied and deleted in the working copy, in
// memory only, and the values a fresh record is made with.

#include "Ucedttch.h"

#include "IniFile.h"
#include "Uacademicyear.h"
#include "UcedttchInternal.h"
#include "Ukeywords.h"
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

using namespace Qt::StringLiterals;
using namespace cardcopy;

namespace {

// Surrounding blanks are trimmed, so " 2024 " gives 2024, while blank text, "3.5" or a number too
// large for int returns false and leaves value at 0. Callers that only need the check pass a
// variable they ignore.
bool WholeNumber(const QString &text, int &value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

// Marks each direct child whose column holds exactly this text, duplicates included, and leaves
// the nodes in the tree. At save TidyPairs drops the marked ones without an id, and turns a stored
// one back into an update when an equal new child was added after its removal.
void MarkChildrenDeleted(pugi::xml_node parent, TCardKind kind, int column, const QString &value)
{
    const QString attribute = CardColumn(kind, column);
    for (pugi::xml_node child : parent.children(CardKind(kind).element))
        if (Attr(child, attribute) == value)
            SetAttr(child, Tedttch::kOperation, Tedttch::kDelete);
}

} // namespace

pugi::xml_node Tedttch::FreshNode(pugi::xml_node parent, TCardKind kind)
{
    pugi::xml_node node = parent.append_child(CardKind(kind).element);
    // typed is keyed by the node's address in memory, which a new node can share with one removed
    // earlier. A leftover entry would make Entered take this record's defaults for the user's own
    // input.
    typed.remove(node.internal_object());
    SetAttr(node, CardKey(kind), QString());
    SetAttr(node, kOperation, kInsert);
    PropagateInsert(node);
    return node;
}

// Does not look for an equal speciality already there: TidyPairs settles duplicates at save by
// comparing Teacherid and Specialnostid, so both have to be set here. A null worker gives an empty
// node and leaves modified alone.
pugi::xml_node Tedttch::AddSpeciality(pugi::xml_node worker, const QString &specialityId)
{
    if (!worker)
        return {};
    pugi::xml_node node = worker.append_child(CardKind(K::Tspec).element);
    typed.remove(node.internal_object());
    SetAttr(node, CardKey(K::Tspec), QString());
    SetAttr(node, CardColumn(K::Tspec, Tvtspecyalyties_::Teacherid), workerId);
    SetAttr(node, CardColumn(K::Tspec, Tvtspecyalyties_::Specialnostid), specialityId);
    SetAttr(node, kOperation, kInsert);
    tspecNode = node;
    modified = true;
    return node;
}

pugi::xml_node Tedttch::AddBookLink(pugi::xml_node workload, const QString &bookId)
{
    if (!workload)
        return {};
    pugi::xml_node node = workload.append_child(CardKind(K::Cnfngbk).element);
    typed.remove(node.internal_object());
    SetAttr(node, CardKey(K::Cnfngbk), QString());
    // Blank while the workload itself is new. SaveWorkload hands the link the id its workload got
    // on insertion, so the stored reference does not come from this attribute.
    SetAttr(node, CardColumn(K::Cnfngbk, Tvcnfngbk_::Ngrid), Id(workload));
    SetAttr(node, CardColumn(K::Cnfngbk, Tvcnfngbk_::Bookid), bookId);
    SetAttr(node, kOperation, kInsert);
    cnfngbkNode = node;
    modified = true;
    return node;
}

void Tedttch::DeleteSpeciality(pugi::xml_node worker, const QString &specialityId)
{
    if (!worker)
        return;
    MarkChildrenDeleted(worker, K::Tspec, Tvtspecyalyties_::Specialnostid, specialityId);
    // Set whether or not a child matched.
    modified = true;
}

void Tedttch::DeleteBookLink(pugi::xml_node workload, const QString &bookId)
{
    if (!workload)
        return;
    MarkChildrenDeleted(workload, K::Cnfngbk, Tvcnfngbk_::Bookid, bookId);
    modified = true;
}

// Only the node itself is marked; the marks below it stay as they are. The save does not descend
// into a record it has deleted, and a year, place or workload marked this way without an id is
// skipped along with its children.
void Tedttch::MarkDeleted(pugi::xml_node node)
{
    if (!node)
        return;
    SetAttr(node, kOperation, kDelete);
    modified = true;
}

// Walks both trees in step and pairs children by position alone, so it has to run while the copy
// still has the same children in the same order as its source.
void Tedttch::InheritTyped(pugi::xml_node source, pugi::xml_node copy)
{
    // A node may take the place in memory of one removed before: it starts untyped.
    typed.remove(copy.internal_object());
    const auto columns = typed.constFind(source.internal_object());
    if (columns != typed.cend())
        typed.insert(copy.internal_object(), *columns);
    for (pugi::xml_node s = source.first_child(), c = copy.first_child(); s && c;
         s = s.next_sibling(), c = c.next_sibling())
        InheritTyped(s, c);
}

// Leaves modified and the current-node members to the Add methods that call it. References to the
// parent are copied as they stand; the save passes each record its parent's id during the walk.
pugi::xml_node Tedttch::CopyNode(pugi::xml_node source)
{
    pugi::xml_node copy = DuplicateNode(source);
    // What the user entered into the source is entered into the copy as well.
    InheritTyped(source, copy);
    // With a blank id, Entered no longer compares the copy with loaded values and relies on typed,
    // which was carried over just above.
    SetAttr(copy, u"id"_s, QString());
    SetAttr(copy, kOperation, kInsert);
    // Has to follow the insert mark: PropagateInsert clears the ids of the children only when it
    // finds the node itself marked as new. Otherwise they would still name the source's stored
    // records.
    PropagateInsert(copy);
    return copy;
}

// Takes the year from the database, or else from the settings with the current academic year as
// default, then replaces it if it is out of range. The result is written back to the settings
// before the node is filled.
void Tedttch::FreshYearValues(pugi::xml_node year)
{
    IniFile settings(records->SettingsFile());
    const QString acyb = CardColumn(K::Acyear, Tvtacyear::Acyb);
    const QString acye = CardColumn(K::Acyear, Tvtacyear::Acye);
    const QString acyear = CardColumn(K::Acyear, Tvtacyear::Acyear);
    // The newest year stored for any worker, at most the next academic year (a region may enter
    // next year's ahead): one year mistyped far ahead must not become every new year's.
    const int latest = AcademicYearStart(Today()) + 1;
    // Sorting by the first selected column in descending order puts the newest year in the first
    // row, the one FirstRow reads. If the current academic year starts in 2024, latest is 2025 and
    // a stored 2031 is passed over.
    const QString sql = kwSelectDistinct + acyb + kwComma + acye + kwComma + acyear + kwFrom + CardTable(K::Acyear)
        + kwWhere + acyb + u"<="_s + TdmbADO::SqlInteger(QString::number(latest)).Sql() + kwOrderBy + u"1"_s + kwDesc;
    QStringList newest;
    QString first, last, text;
    if (records->FirstRow(sql, {acyb, acye, acyear}, QString(), newest)) {
        first = newest.value(0);
        last = newest.value(1);
        text = newest.value(2);
    } else {
        const auto [currentFirst, currentLast] = Tvtacyear::SplitAcademicYear(CurrentAcademicYear());
        first = settings.readString(kYearSection, kFirstYearKey, currentFirst);
        last = settings.readString(kYearSection, kLastYearKey, currentLast);
        text = settings.readString(kYearSection, kYearTextKey, CurrentAcademicYear());
    }
    // A new year is entered for now or the next year: no year stored yet (a new institution's
    // first worker), one of no whole years, one before the current academic year or one after the
    // next (remembered by the settings) gives way to the current one, with its bounds, so that it
    // is shown and saved as what it says.
    int start = 0, end = 0;
    // The first call fills start before the range is tested. With a current start of 2024, 2024
    // and 2025 are kept, while 2023 and 2026 give way to 2024. The end has only to be a whole
    // number; it is not compared with the start.
    if (!WholeNumber(first, start) || !WholeNumber(last, end) || start < AcademicYearStart(Today())
        || start > latest) {
        text = CurrentAcademicYear();
        std::tie(first, last) = Tvtacyear::SplitAcademicYear(text);
    }
    settings.writeString(kYearSection, kFirstYearKey, first);
    settings.writeString(kYearSection, kLastYearKey, last);
    settings.writeString(kYearSection, kYearTextKey, text);

    SetAttr(year, acyear, text);
    SetAttr(year, CardColumn(K::Acyear, Tvtacyear::Idteacher), workerId);
    SetAttr(year, acyb, first);
    SetAttr(year, acye, last);
    SetAttr(year, CardColumn(K::Acyear, Tvtacyear::Exped), kFreshNumber);
    SetAttr(year, CardColumn(K::Acyear, Tvtacyear::Retstazh), kFreshFalse);
    SetAttr(year, CardColumn(K::Acyear, Tvtacyear::Retage), kFreshFalse);
    SetAttr(year, kOperation, kInsert);
}

// For a year without an id the bounds follow the text, but only when both parts are whole numbers;
// otherwise the previous bounds stay.
void Tedttch::SetYearText(pugi::xml_node year, const QString &text)
{
    SetAcyear(year, text);
    // A stored year keeps its bounds until it is saved (the tree shows it where it was read);
    // a new one has none stored, and its bounds are its text's from the first step on.
    if (!year || !Id(year).isEmpty())
        return;
    const auto [first, last] = Tvtacyear::SplitAcademicYear(text);
    int unused = 0;
    if (WholeNumber(first, unused) && WholeNumber(last, unused)) {
        SetAttr(year, CardColumn(K::Acyear, Tvtacyear::Acyb), first.trimmed());
        SetAttr(year, CardColumn(K::Acyear, Tvtacyear::Acye), last.trimmed());
    }
}

// Everything is counted from the source's first year; its text and last year are not read. A
// source with acyb 2023 and exped 5 gives the text 2024-2025, bounds 2024 and 2025, and exped 6. A
// place with exedinst 3 gets 4.
pugi::xml_node Tedttch::CopyYear(pugi::xml_node source)
{
    // Everything the copy moves on by a year is checked first, so that a text that is not a
    // number leaves no half-made copy behind.
    const QString acyb = CardColumn(K::Acyear, Tvtacyear::Acyb);
    const QString exped = CardColumn(K::Acyear, Tvtacyear::Exped);
    const QString exedinst = CardColumn(K::Ws, Tvtws_::Exedinst);
    const QString exdolzhn = CardColumn(K::Ws, Tvtws_::Exdolzhn);
    int year = 0, service = 0, unused = 0;
    // Shows the column and the text that failed, then returns an empty node, which AddAcademicYear
    // takes as the sign to stop.
    auto refuse = [&](pugi::xml_node node, const QString &name) {
        ShowError(kYearNotCopied.arg(name, Attr(node, name)));
        return pugi::xml_node();
    };
    if (!WholeNumber(Attr(source, acyb), year))
        return refuse(source, acyb);
    if (!WholeNumber(Attr(source, exped), service))
        return refuse(source, exped);
    // Each child of the year is checked as a place of work, whatever its mark, because the loop
    // over the copy raises both numbers in all of them. A blank value refuses the copy too.
    for (pugi::xml_node place : source.children())
        for (const QString &name : {exedinst, exdolzhn})
            if (!WholeNumber(Attr(place, name), unused))
                return refuse(place, name);

    pugi::xml_node copy = CopyNode(source);
    const int first = year + 1;
    SetAttr(copy, CardColumn(K::Acyear, Tvtacyear::Acyear), QString::number(first) + u'-' + QString::number(first + 1));
    SetAttr(copy, acyb, QString::number(first));
    SetAttr(copy, CardColumn(K::Acyear, Tvtacyear::Acye), QString::number(first + 1));
    SetAttr(copy, exped, QString::number(service + 1));
    for (pugi::xml_node place : copy.children())
        for (const QString &name : {exedinst, exdolzhn}) {
            int value = 0;
            // The result can be ignored: the copy holds the same texts that were checked in the
            // source above.
            WholeNumber(Attr(place, name), value);
            SetAttr(place, name, QString::number(value + 1));
        }
    return copy;
}

// With a source, worker serves only as a guard and the copy is made beside the source's data by
// CopyYear. A refused copy returns before acyearNode and modified are touched, so the card does
// not count as changed.
pugi::xml_node Tedttch::AddAcademicYear(pugi::xml_node worker, pugi::xml_node source)
{
    if (!worker)
        return {};
    pugi::xml_node node;
    if (source) {
        node = CopyYear(source);
        if (!node)
            return {};
    } else {
        node = FreshNode(worker, K::Acyear);
        FreshYearValues(node);
    }
    SetAttr(node, kOperation, kInsert);
    acyearNode = node;
    modified = true;
    return node;
}

// A copy keeps all the source's values, its Idtacyear included, even if year is another one; the
// defaults below are for a fresh place only. SavePlace writes the reference from the year it is
// saved under.
pugi::xml_node Tedttch::AddPlaceOfWork(pugi::xml_node year, pugi::xml_node source)
{
    if (!year)
        return {};
    pugi::xml_node node;
    if (source) {
        node = CopyNode(source);
    } else {
        node = FreshNode(year, K::Ws);
        using W = Tvtws_;
        SetAttr(node, CardColumn(K::Ws, W::Idtacyear), Id(year));
        // The institution still has to be chosen: CheckInstitutions refuses to save a new place
        // whose Scoollid is blank or -1.
        for (int column : {W::Scoollid, W::Dolzhnostid, W::Cvalcategid, W::Razryadid})
            SetAttr(node, CardColumn(K::Ws, column), kFreshNone);
        SetAttr(node, CardColumn(K::Ws, W::Exedinst), kFreshNumber);
        SetAttr(node, CardColumn(K::Ws, W::Exdolzhn), kFreshNumber);
        SetAttr(node, CardColumn(K::Ws, W::Stavka), kFreshRate);
    }
    SetAttr(node, kOperation, kInsert);
    wsNode = node;
    modified = true;
    return node;
}

pugi::xml_node Tedttch::AddWorkload(pugi::xml_node place, pugi::xml_node source)
{
    if (!place)
        return {};
    pugi::xml_node node;
    if (source) {
        node = CopyNode(source);
    } else {
        node = FreshNode(place, K::Ng);
        using N = Tvnagruzka_;
        // Blank if the place is new; SavePlace passes on the id the place receives when it is
        // inserted.
        SetAttr(node, CardColumn(K::Ng, N::Workspaceid), Id(place));
        SetAttr(node, CardColumn(K::Ng, N::Predmetid), u"-1"_s);
        for (int column : {N::Namegroup, N::Addinf, N::Booksinf})
            SetAttr(node, CardColumn(K::Ng, column), QString());
        SetAttr(node, CardColumn(K::Ng, N::Hours), kFreshNumber);
    }
    SetAttr(node, kOperation, kInsert);
    ngNode = node;
    modified = true;
    return node;
}

pugi::xml_node Tedttch::AddCourse(pugi::xml_node worker, pugi::xml_node source)
{
    if (!worker)
        return {};
    using C = Tvtcurses_;
    pugi::xml_node node;
    if (source) {
        node = CopyNode(source);
    } else {
        // Defaults set through SetAttr are not noted in typed, so Entered does not count them as
        // the user's input, and SaveNew does not report them as differing from a stored record it
        // finds.
        node = FreshNode(worker, K::Curses);
        SetAttr(node, CardColumn(K::Curses, C::Teacherid), workerId);
        SetAttr(node, CardColumn(K::Curses, C::Spacecurseid), u"1"_s);
        SetAttr(node, CardColumn(K::Curses, C::Nmproblem), QString());
        SetAttr(node, CardColumn(K::Curses, C::Dtbc), kwEmptyDate);
        SetAttr(node, CardColumn(K::Curses, C::Dtec), kwEmptyDate);
    }
    // Done for both branches, since a copied course brings along the Teacherid of its source.
    SetAttr(node, CardColumn(K::Curses, C::Teacherid), workerId);
    SetAttr(node, kOperation, kInsert);
    cursesNode = node;
    modified = true;
    return node;
}

pugi::xml_node Tedttch::AddAttestation(pugi::xml_node worker, pugi::xml_node source)
{
    if (!worker)
        return {};
    using P = Tvtatt_;
    pugi::xml_node node;
    if (source) {
        node = CopyNode(source);
    } else {
        node = FreshNode(worker, K::Attestations);
        SetAttr(node, CardColumn(K::Attestations, P::Teacherid), workerId);
        SetAttr(node, CardColumn(K::Attestations, P::Categid), u"-1"_s);
        SetAttr(node, CardColumn(K::Attestations, P::Razryadid), u"-1"_s);
        SetAttr(node, CardColumn(K::Attestations, P::Dtatt), kwEmptyDate);
    }
    // As with courses, a copied attestation is tied to the worker now held in workerId, not to the
    // one its source names.
    SetAttr(node, CardColumn(K::Attestations, P::Teacherid), workerId);
    SetAttr(node, kOperation, kInsert);
    attestationsNode = node;
    modified = true;
    return node;
}

pugi::xml_node Tedttch::AddAward(pugi::xml_node worker, pugi::xml_node source)
{
    if (!worker)
        return {};
    using A = Tvtawards_;
    pugi::xml_node node;
    if (source) {
        node = CopyNode(source);
    } else {
        // FreshNode supplies the blank key and the insert mark; the year given here is the same
        // one FreshValue returns for Yearaw.
        node = FreshNode(worker, K::Awards);
        SetAttr(node, CardColumn(K::Awards, A::Teacherid), workerId);
        SetAttr(node, CardColumn(K::Awards, A::Awardid), u"1"_s);
        SetAttr(node, CardColumn(K::Awards, A::Yearaw), kFreshAwardYear);
    }
    SetAttr(node, kOperation, kInsert);
    awardsNode = node;
    modified = true;
    return node;
}

// Turns the worker already in the working copy into a new person, with no second node. The stored
// person is untouched, because with the ids gone the save inserts instead of updating. Each call
// adds the suffix again, and a blank name part becomes the suffix alone.
void Tedttch::CopyWorker(pugi::xml_node worker)
{
    if (!worker)
        return;
    SetAttr(worker, u"id"_s, QString());
    for (int column : {Tvteachers::Surname, Tvteachers::Name, Tvteachers::Fname}) {
        const QString name = CardColumn(K::Worker, column);
        SetAttr(worker, name, Attr(worker, name) + u"_копия"_s);
    }
    SetAttr(worker, kOperation, kInsert);
    MarkSubtreeInsert(worker);
    modified = true;
}

// Below a record that is not new it only searches deeper; below a new one it makes the children
// new as well. PrepareSave runs it from the worker down, so a new record cannot reach the walk
// with children that still carry stored ids.
void Tedttch::PropagateInsert(pugi::xml_node node)
{
    const bool isNew = Mark(node) == kInsert;
    for (pugi::xml_node child : node.children()) {
        if (!isNew) {
            PropagateInsert(child);
            continue;
        }
        const QString mark = Mark(child);
        // Cleared even for a child marked as deleted. Under a copied year, a deleted place with id
        // 18 would otherwise make the save delete record 18, which belongs to the source. With a
        // blank id the save passes over it, so nothing below it needs visiting.
        SetAttr(child, u"id"_s, QString());
        if (mark != kDelete) {
            SetAttr(child, kOperation, kInsert);
            PropagateInsert(child);
        }
    }
}

// Unlike PropagateInsert it does not look at the marks: each descendant loses its id and becomes
// an insert, including one marked as deleted before.
void Tedttch::MarkSubtreeInsert(pugi::xml_node node)
{
    SetAttr(node, u"id"_s, QString());
    SetAttr(node, kOperation, kInsert);
    for (pugi::xml_node child : node.children())
        MarkSubtreeInsert(child);
}

// Repeats defaults that FreshYearValues and the Add methods write, so a default changed there has
// to be changed here too. A column not listed gives an empty string.
QString Tedttch::FreshValue(TCardKind kind, int column)
{
    using W = Tvtws_;
    if (kind == K::Awards && column == Tvtawards_::Yearaw)
        return kFreshAwardYear;
    if (kind == K::Ws && column == W::Stavka)
        return kFreshRate;
    if ((kind == K::Ws && (column == W::Exedinst || column == W::Exdolzhn)) || (kind == K::Ng && column == Tvnagruzka_::Hours)
        || (kind == K::Acyear && column == Tvtacyear::Exped))
        return kFreshNumber;
    if (kind == K::Curses && (column == Tvtcurses_::Dtbc || column == Tvtcurses_::Dtec))
        return kwEmptyDate;
    if (kind == K::Acyear && (column == Tvtacyear::Retstazh || column == Tvtacyear::Retage))
        return kFreshFalse;
    if (kind == K::Ws && (column == W::Scoollid || column == W::Dolzhnostid || column == W::Cvalcategid || column == W::Razryadid))
        return kFreshNone;
    return QString();
}
