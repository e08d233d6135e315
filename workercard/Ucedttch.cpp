#include "Ucedttch.h"

#include "Uccardchecks.h"
#include "IniFile.h"
#include "Ufolders.h"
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
#include "Ucpredmets.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using K = TCardKind;

QByteArray Utf8(const QString &text) { return text.toUtf8(); }

QString Attr(pugi::xml_node node, const QString &name)
{
    return QString::fromUtf8(node.attribute(Utf8(name).constData()).as_string());
}

// Sets the attribute, appending it after the others when the node has none yet.
void SetAttr(pugi::xml_node node, const QString &name, const QString &value)
{
    const QByteArray n = Utf8(name);
    pugi::xml_attribute a = node.attribute(n.constData());
    if (!a)
        a = node.append_attribute(n.constData());
    a.set_value(Utf8(value).constData());
}

QString Id(pugi::xml_node node) { return Attr(node, u"id"_s); }
QString Mark(pugi::xml_node node) { return Attr(node, Tedttch::kOperation); }
bool Named(pugi::xml_node node, TCardKind kind) { return qstrcmp(node.name(), CardKind(kind).element) == 0; }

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

// The key of a stored record among the loaded values and the deleted records.
QString RecordKey(TCardKind kind, const QString &id) { return QString::number(int(kind)) + u':' + id; }

bool WholeNumber(const QString &text, int &value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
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

void Tedttch::BuildNode(pugi::xml_node node, TCardKind kind)
{
    const QString id = records->CurrentId(kind);
    SetAttr(node, CardKey(kind), id);
    for (int column : CardKind(kind).attributes)
        SetAttr(node, CardColumn(kind, column), records->Current(kind, column));
    SetAttr(node, kOperation, kNull);
    if (!id.isEmpty())
        loaded.insert(RecordKey(kind, id), CurrentValues(kind));
}

QString Tedttch::ChildSelect(TCardKind kind, const QString &parentColumn, const TSqlValue &parentId) const
{
    return kwSelect + CardKey(kind) + kwFrom + CardTable(kind) + kwWhere + parentColumn + kwEquals + parentId.Sql();
}

void Tedttch::LoadChildren(pugi::xml_node parent, TCardKind kind, const QString &sql, bool &leftOut)
{
    for (const QString &id : records->ListIds(sql)) {
        // A row that cannot be read (or is gone) is left out: the table would still hold the
        // values of the row read before it.
        if (records->Read(kind, id, false).code != 0) {
            leftOut = true;
            continue;
        }
        pugi::xml_node node = parent.append_child(CardKind(kind).element);
        BuildNode(node, kind);
        switch (kind) {
        case K::Tspec: tspecNode = node; break;
        case K::Acyear: acyearNode = node; LoadYear(node, leftOut); break;
        case K::Ws: {
            wsNode = node;
            // Workload entries in the order of their subject names; one whose subject is
            // unknown is not shown.
            const TSqlValue wsId = TdmbADO::SqlNumber(Id(node));
            const QString ng = CardTable(K::Ng);
            const QString subjects = Tpredmets::Description().table;
            const QString subject = Tpredmets::Description().Qualified(Tpredmets::Predmet);
            const QString ngSql = kwSelect + ng + kwDot + CardKey(K::Ng) + kwComma + subject + kwFrom + ng + kwComma
                + subjects + kwWhere + ng + kwDot + CardColumn(K::Ng, Tvnagruzka_::Workspaceid) + kwEquals + wsId.Sql()
                + kwAnd + ng + kwDot + CardColumn(K::Ng, Tvnagruzka_::Predmetid) + kwEquals + subjects + kwDot
                + Tpredmets::Description().key + kwOrderBy + subject;
            if (!wsId.IsRefused())
                LoadChildren(node, K::Ng, ngSql, leftOut);
            break;
        }
        case K::Ng: {
            ngNode = node;
            const TSqlValue ngId = TdmbADO::SqlNumber(Id(node));
            if (!ngId.IsRefused())
                LoadChildren(node, K::Cnfngbk, ChildSelect(K::Cnfngbk, CardColumn(K::Cnfngbk, Tvcnfngbk_::Ngrid), ngId),
                             leftOut);
            break;
        }
        case K::Cnfngbk: cnfngbkNode = node; break;
        case K::Curses: cursesNode = node; break;
        case K::Awards: awardsNode = node; break;
        case K::Attestations: attestationsNode = node; break;
        case K::Worker: break;
        }
    }
}

void Tedttch::LoadYear(pugi::xml_node year, bool &leftOut)
{
    const TSqlValue yearId = TdmbADO::SqlNumber(Id(year));
    if (!yearId.IsRefused())
        LoadChildren(year, K::Ws, ChildSelect(K::Ws, CardColumn(K::Ws, Tvtws_::Idtacyear), yearId), leftOut);
}

bool Tedttch::LoadCard(const QString &id, const TCardFilter *filter)
{
    // The worker is read before the working copy goes: when he cannot be, the copy and every
    // node handle into it stay as they were.
    const TRCmd read = records->Read(K::Worker, id, true);
    if (read.code == 1)
        return false;
    workerId = id;
    deletedSinceLoad.clear();
    loaded.clear();
    document.reset();
    tspecNode = acyearNode = wsNode = ngNode = cursesNode = awardsNode = attestationsNode = cnfngbkNode = workerNode =
        pugi::xml_node();
    mainNode = document.append_child("main");
    modified = false;
    SetAttr(mainNode, u"value"_s, kRootValue);

    workerNode = mainNode.append_child(CardKind(K::Worker).element);
    BuildNode(workerNode, K::Worker);
    // No row: a new worker, or one the login may not see, whose records are not to be shown.
    const TSqlValue worker = TdmbADO::SqlNumber(read.value);
    if (read.code != 0 || worker.IsRefused() || worker.IsEmpty()) {
        WriteWorkingCopy();
        return true;
    }

    const TCardFilter none;
    const TCardFilter &f = filter ? *filter : none;
    bool leftOut = false;

    LoadChildren(workerNode, K::Tspec,
                 ChildSelect(K::Tspec, CardColumn(K::Tspec, Tvtspecyalyties_::Teacherid), worker), leftOut);

    const QString acyb = CardColumn(K::Acyear, Tvtacyear::Acyb);
    LoadChildren(workerNode, K::Acyear,
                 kwSelect + CardKey(K::Acyear) + kwComma + acyb + kwFrom + CardTable(K::Acyear) + kwWhere
                     + CardColumn(K::Acyear, Tvtacyear::Idteacher) + kwEquals + worker.Sql()
                     + Bounds(f.acyb, f.acye, false, acyb, CardColumn(K::Acyear, Tvtacyear::Acye)) + kwOrderBy + acyb,
                 leftOut);

    const QString dtbc = CardColumn(K::Curses, Tvtcurses_::Dtbc);
    LoadChildren(workerNode, K::Curses,
                 kwSelect + CardKey(K::Curses) + kwComma + dtbc + kwFrom + CardTable(K::Curses) + kwWhere
                     + CardColumn(K::Curses, Tvtcurses_::Teacherid) + kwEquals + worker.Sql()
                     + Bounds(f.crsb, f.crse, true, dtbc, CardColumn(K::Curses, Tvtcurses_::Dtec)) + kwOrderBy + dtbc
                     + kwAsc,
                 leftOut);

    const QString yearaw = CardColumn(K::Awards, Tvtawards_::Yearaw);
    LoadChildren(workerNode, K::Awards,
                 kwSelect + CardKey(K::Awards) + kwComma + yearaw + kwFrom + CardTable(K::Awards) + kwWhere
                     + CardColumn(K::Awards, Tvtawards_::Teacherid) + kwEquals + worker.Sql()
                     + Bounds(f.awb, f.awe, false, yearaw, yearaw) + kwOrderBy + yearaw + kwAsc,
                 leftOut);

    const QString dtatt = CardColumn(K::Attestations, Tvtatt_::Dtatt);
    LoadChildren(workerNode, K::Attestations,
                 kwSelect + CardKey(K::Attestations) + kwComma + dtatt + kwFrom + CardTable(K::Attestations) + kwWhere
                     + CardColumn(K::Attestations, Tvtatt_::Teacherid) + kwEquals + worker.Sql()
                     + Bounds(f.attb, f.atte, true, dtatt, dtatt) + kwOrderBy + dtatt + kwAsc,
                 leftOut);

    if (leftOut)
        ShowError(kRecordsLeftOut);
    WriteWorkingCopy();
    return true;
}

void Tedttch::WriteWorkingCopy()
{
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

// ---- node operations -------------------------------------------------------------------------

pugi::xml_node Tedttch::FreshNode(pugi::xml_node parent, TCardKind kind)
{
    pugi::xml_node node = parent.append_child(CardKind(kind).element);
    SetAttr(node, CardKey(kind), QString());
    SetAttr(node, kOperation, kInsert);
    PropagateInsert(node);
    return node;
}

pugi::xml_node Tedttch::AddSpeciality(pugi::xml_node worker, const QString &specialityId)
{
    if (!worker)
        return {};
    pugi::xml_node node = worker.append_child(CardKind(K::Tspec).element);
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
    SetAttr(node, CardKey(K::Cnfngbk), QString());
    SetAttr(node, CardColumn(K::Cnfngbk, Tvcnfngbk_::Ngrid), Id(workload));
    SetAttr(node, CardColumn(K::Cnfngbk, Tvcnfngbk_::Bookid), bookId);
    SetAttr(node, kOperation, kInsert);
    cnfngbkNode = node;
    modified = true;
    return node;
}

namespace {

void MarkChildrenDeleted(pugi::xml_node parent, TCardKind kind, int column, const QString &value)
{
    const QString attribute = CardColumn(kind, column);
    for (pugi::xml_node child : parent.children(CardKind(kind).element))
        if (Attr(child, attribute) == value)
            SetAttr(child, Tedttch::kOperation, Tedttch::kDelete);
}

} // namespace

void Tedttch::DeleteSpeciality(pugi::xml_node worker, const QString &specialityId)
{
    if (!worker)
        return;
    MarkChildrenDeleted(worker, K::Tspec, Tvtspecyalyties_::Specialnostid, specialityId);
    modified = true;
}

void Tedttch::DeleteBookLink(pugi::xml_node workload, const QString &bookId)
{
    if (!workload)
        return;
    MarkChildrenDeleted(workload, K::Cnfngbk, Tvcnfngbk_::Bookid, bookId);
    modified = true;
}

void Tedttch::MarkDeleted(pugi::xml_node node)
{
    if (!node)
        return;
    SetAttr(node, kOperation, kDelete);
    modified = true;
}

pugi::xml_node Tedttch::CopyNode(pugi::xml_node source)
{
    pugi::xml_node copy = DuplicateNode(source);
    SetAttr(copy, u"id"_s, QString());
    SetAttr(copy, kOperation, kInsert);
    PropagateInsert(copy);
    return copy;
}

void Tedttch::FreshYearValues(pugi::xml_node year)
{
    IniFile settings(records->SettingsFile());
    const QString acyb = CardColumn(K::Acyear, Tvtacyear::Acyb);
    const QString acye = CardColumn(K::Acyear, Tvtacyear::Acye);
    const QString acyear = CardColumn(K::Acyear, Tvtacyear::Acyear);
    // The newest year stored for any worker.
    const QString sql = kwSelectDistinct + acyb + kwComma + acye + kwComma + acyear + kwFrom + CardTable(K::Acyear)
        + kwOrderBy + u"1"_s + kwDesc;
    QStringList newest;
    QString first, last, text;
    if (records->FirstRow(sql, {acyb, acye, acyear}, QString(), newest)) {
        first = newest.value(0);
        last = newest.value(1);
        text = newest.value(2);
    } else {
        first = settings.readString(kYearSection, kFirstYearKey, u"2012"_s);
        last = settings.readString(kYearSection, kLastYearKey, u"2013"_s);
        text = settings.readString(kYearSection, kYearTextKey, u"2012-2013"_s);
    }
    settings.writeString(kYearSection, kFirstYearKey, first);
    settings.writeString(kYearSection, kLastYearKey, last);
    settings.writeString(kYearSection, kYearTextKey, text);

    SetAttr(year, acyear, text);
    SetAttr(year, CardColumn(K::Acyear, Tvtacyear::Idteacher), workerId);
    SetAttr(year, acyb, first);
    SetAttr(year, acye, last);
    SetAttr(year, CardColumn(K::Acyear, Tvtacyear::Exped), kFreshNumber);
    SetAttr(year, CardColumn(K::Acyear, Tvtacyear::Retstazh), u"false"_s);
    SetAttr(year, CardColumn(K::Acyear, Tvtacyear::Retage), u"false"_s);
    SetAttr(year, kOperation, kInsert);
}

pugi::xml_node Tedttch::CopyYear(pugi::xml_node source)
{
    // Everything the copy moves on by a year is checked first, so that a text that is not a
    // number leaves no half-made copy behind.
    const QString acyb = CardColumn(K::Acyear, Tvtacyear::Acyb);
    const QString exped = CardColumn(K::Acyear, Tvtacyear::Exped);
    const QString exedinst = CardColumn(K::Ws, Tvtws_::Exedinst);
    const QString exdolzhn = CardColumn(K::Ws, Tvtws_::Exdolzhn);
    int year = 0, service = 0, unused = 0;
    auto refuse = [&](pugi::xml_node node, const QString &name) {
        ShowError(kYearNotCopied.arg(name, Attr(node, name)));
        return pugi::xml_node();
    };
    if (!WholeNumber(Attr(source, acyb), year))
        return refuse(source, acyb);
    if (!WholeNumber(Attr(source, exped), service))
        return refuse(source, exped);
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
            WholeNumber(Attr(place, name), value);
            SetAttr(place, name, QString::number(value + 1));
        }
    return copy;
}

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
        for (int column : {W::Scoollid, W::Dolzhnostid, W::Cvalcategid, W::Razryadid})
            SetAttr(node, CardColumn(K::Ws, column), u"-1"_s);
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
        node = FreshNode(worker, K::Curses);
        SetAttr(node, CardColumn(K::Curses, C::Teacherid), workerId);
        SetAttr(node, CardColumn(K::Curses, C::Spacecurseid), u"1"_s);
        SetAttr(node, CardColumn(K::Curses, C::Nmproblem), QString());
        SetAttr(node, CardColumn(K::Curses, C::Dtbc), kwEmptyDate);
        SetAttr(node, CardColumn(K::Curses, C::Dtec), kwEmptyDate);
    }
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

void Tedttch::PropagateInsert(pugi::xml_node node)
{
    const bool isNew = Mark(node) == kInsert;
    for (pugi::xml_node child : node.children()) {
        if (!isNew) {
            PropagateInsert(child);
            continue;
        }
        const QString mark = Mark(child);
        SetAttr(child, u"id"_s, QString());
        if (mark != kDelete) {
            SetAttr(child, kOperation, kInsert);
            PropagateInsert(child);
        }
    }
}

void Tedttch::MarkSubtreeInsert(pugi::xml_node node)
{
    SetAttr(node, u"id"_s, QString());
    SetAttr(node, kOperation, kInsert);
    for (pugi::xml_node child : node.children())
        MarkSubtreeInsert(child);
}

// ---- saving ----------------------------------------------------------------------------------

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
        if (records->FirstRow(sql, {u"n"_s}, kQueryCaption, count) && count.value(0).toLongLong() > 0)
            return true;
    }
    ShowError(kNoPlaceOfWork);
    return false;
}

// ---- what the save finds in the database ---------------------------------------------------------

namespace {

// A stored record, as the save writes it: an id it may name in a statement.
bool StoredId(const QString &id) { return !id.isEmpty() && id != u"0"_s; }

const QString kForUpdate = u" for update"_s;

} // namespace

QList<int> Tedttch::ComparedColumns(TCardKind kind)
{
    QList<int> columns = CardKind(kind).saved;
    if (CardKind(kind).reference >= 0)
        columns.prepend(CardKind(kind).reference);
    return columns;
}

QStringList Tedttch::CurrentValues(TCardKind kind) const
{
    QStringList values;
    for (int column : ComparedColumns(kind))
        values << records->Current(kind, column);
    return values;
}

bool Tedttch::Entered(pugi::xml_node node, TCardKind kind, int column) const
{
    const QString value = Attr(node, CardColumn(kind, column));
    const int at = int(ComparedColumns(kind).indexOf(column));
    const auto stored = loaded.constFind(RecordKey(kind, Id(node)));
    if (!Id(node).isEmpty() && stored != loaded.cend())
        return value != stored->value(at);
    // A new record: what it was made with (a fresh record's defaults, or values copied from
    // a record the card was read with) was not entered by the user.
    if (FreshValue(kind, column) == value)
        return false;
    const QString prefix = QString::number(int(kind)) + u':';
    for (auto it = loaded.cbegin(); it != loaded.cend(); ++it)
        if (it.key().startsWith(prefix) && it->value(at) == value)
            return false;
    return true;
}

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
    return QString();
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
    case K::Worker:
        return kLabelWorker.arg(Attr(node, CardColumn(K::Worker, Tvteachers::Surname)) + u' '
                                + Attr(node, CardColumn(K::Worker, Tvteachers::Name)) + u' '
                                + Attr(node, CardColumn(K::Worker, Tvteachers::Fname)));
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

} // namespace

bool Tedttch::CheckUnchanged()
{
    TDependence d;
    const std::function<void(pugi::xml_node)> visit = [&](pugi::xml_node node) {
        const std::optional<TCardKind> kind = KindOf(node);
        if (!kind)
            return;
        const QString id = Id(node);
        const QString mark = Mark(node);
        if (StoredId(id) && (mark == kUpdate || (mark == kDelete && !deletedSinceLoad.contains(RecordKey(*kind, id)))))
            AddDependence(d, node, *kind, true);
        // Nothing below a record that goes, or below one that was never stored, is written.
        if (mark == kDelete)
            return;
        for (pugi::xml_node child : node.children()) {
            if (Mark(child) == kInsert && StoredId(id) && mark != kInsert)
                AddDependence(d, node, *kind, false);
            visit(child);
        }
    };
    visit(WorkerNode());

    QStringList conflicts;
    for (int k = 0; k < kCardKinds; ++k) {
        const TCardKind kind = TCardKind(k);
        const auto &nodes = d.nodes[k];
        if (nodes.empty())
            continue;
        QStringList ids;
        for (pugi::xml_node node : nodes) {
            const TSqlValue id = TdmbADO::SqlNumber(Id(node));
            if (id.IsRefused()) {
                ShowError(id.Refusal());
                return false;
            }
            ids << id.Sql();
        }
        QStringList columns{CardKey(kind)};
        for (int column : ComparedColumns(kind))
            columns << CardColumn(kind, column);
        // One statement per table, each of its rows locked until the save ends.
        const QString sql = kwSelect + columns.join(kwComma) + kwFrom + CardTable(kind) + kwWhere + CardKey(kind) + kwIn
            + kwOpenParen + ids.join(kwComma) + kwCloseParen + kForUpdate;
        QList<QStringList> rows;
        if (!records->AllRows(sql, columns, kSaveCaption, rows))
            return false;
        QHash<QString, QStringList> found;
        for (const QStringList &row : rows)
            found.insert(row.value(0), row.mid(1));
        for (size_t i = 0; i < nodes.size(); ++i) {
            const QString id = Id(nodes[i]);
            const auto row = found.constFind(id);
            const auto before = loaded.constFind(RecordKey(kind, id));
            if (row == found.cend())
                conflicts << kRecordGone.arg(RecordLabel(nodes[i], kind));
            else if (d.compare[k][i] && before != loaded.cend() && *before != *row)
                conflicts << kRecordChanged.arg(RecordLabel(nodes[i], kind));
        }
    }
    if (conflicts.isEmpty())
        return true;
    ShowError(kChangedMeanwhile.arg(conflicts.join(u'\n')));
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
    const TRCmd r = records->Delete(kind, id);
    if (r.code == 0)
        deletedBySave.insert(key);
    Failed(r);
    return r;
}

TRCmd Tedttch::Update(TCardKind kind)
{
    const TRCmd r = records->Update(kind);
    // The values now stored are what a later save of this copy compares with.
    if (!Failed(r) && StoredId(records->CurrentId(kind)))
        savedValues.insert(RecordKey(kind, records->CurrentId(kind)), CurrentValues(kind));
    return r;
}

bool Tedttch::PrepareRecord(pugi::xml_node node, TCardKind kind, const QString &reference)
{
    const QString id = Id(node);
    // A row an earlier save of this copy deleted is not read again.
    if (!id.isEmpty() && !(Mark(node) == kDelete && deletedSinceLoad.contains(RecordKey(kind, id)))
        && Failed(records->Read(kind, id, true)))
        return false;
    const TCardKindInfo &info = CardKind(kind);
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
        Failed(records->Save(kind));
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
        const TRCmd r = mark == kUpdate ? Update(K::Acyear) : records->Save(K::Acyear);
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
        const TRCmd r = records->Save(K::Ws);
        if (!Failed(r))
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
        const TRCmd r = records->Save(K::Ng);
        if (!Failed(r) && r.code == 0)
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
            Failed(records->Save(K::Cnfngbk));
    }
}

bool Tedttch::SaveWorker(pugi::xml_node worker)
{
    workerNode = worker;
    for (int column : CardKind(K::Worker).saved)
        records->Set(K::Worker, column, Attr(worker, CardColumn(K::Worker, column)));
    workerId = Id(worker);
    const QString mark = Mark(worker);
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
        const TRCmd r = records->Insert(K::Worker);
        if (r.code != 0) {
            stopped = true;
            return false;
        }
        workerId = r.value;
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
    stopped = false;
    savedValues.clear();
    deletedBySave.clear();
    const QString loadedId = workerId;
    // All of it or nothing: the first statement that fails (or touches no row) ends the save,
    // and the database is left as it was.
    bool ok = records->Begin(kSaveCaption) && CheckUnchanged();
    for (pugi::xml_node worker : MainNode().children(CardKind(K::Worker).element))
        if (ok)
            ok = SaveWorker(worker);
    ok = ok && records->Commit(kSaveCaption);
    if (ok) {
        for (auto it = savedValues.cbegin(); it != savedValues.cend(); ++it)
            loaded.insert(it.key(), it.value());
        for (const QString &key : std::as_const(deletedBySave)) {
            deletedSinceLoad.insert(key);
            loaded.remove(key);
        }
        return true;
    }
    const bool lost = records->Lost();
    records->Rollback();
    // Nothing was stored: the copy still belongs to the worker it was read for.
    workerId = loadedId;
    if (lost)
        ShowError(kConnectionLost);
    return false;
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
