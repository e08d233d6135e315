#include "Ucedttch.h"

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
    SetAttr(node, CardKey(kind), records->CurrentId(kind));
    for (int column : CardKind(kind).attributes)
        SetAttr(node, CardColumn(kind, column), records->Current(kind, column));
    SetAttr(node, kOperation, kNull);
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
    workerId = id;
    deletedSinceLoad.clear();
    document.reset();
    tspecNode = acyearNode = wsNode = ngNode = cursesNode = awardsNode = attestationsNode = cnfngbkNode = workerNode =
        pugi::xml_node();
    mainNode = document.append_child("main");
    modified = false;
    SetAttr(mainNode, u"value"_s, kRootValue);

    const TRCmd read = records->Read(K::Worker, id, true);
    if (read.code == 1) {
        WriteWorkingCopy();
        return false;
    }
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
    SetAttr(year, CardColumn(K::Acyear, Tvtacyear::Exped), u"0"_s);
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
        SetAttr(node, CardColumn(K::Ws, W::Exedinst), u"0"_s);
        SetAttr(node, CardColumn(K::Ws, W::Exdolzhn), u"0"_s);
        SetAttr(node, CardColumn(K::Ws, W::Stavka), u"-5"_s);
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
        SetAttr(node, CardColumn(K::Ng, N::Hours), u"0"_s);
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
        SetAttr(node, CardColumn(K::Awards, A::Yearaw), u"0000"_s);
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
    if (!CheckInstitutions() || !CheckPlacesOfWork())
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

void Tedttch::Failed(const TRCmd &result)
{
    if (result.code == 1)
        saveFailed = true;
}

TRCmd Tedttch::DeleteOnce(TCardKind kind, const QString &id)
{
    const QString key = QString::number(int(kind)) + u':' + id;
    if (deletedSinceLoad.contains(key)) {
        TRCmd done;
        done.code = 0;
        done.value = id;
        return done;
    }
    const TRCmd r = records->Delete(kind, id);
    if (r.code == 0)
        deletedSinceLoad.insert(key);
    Failed(r);
    return r;
}

bool Tedttch::PrepareRecord(pugi::xml_node node, TCardKind kind, const QString &reference)
{
    const QString id = Id(node);
    // A row this save deleted already is not read again.
    if (!id.isEmpty() && !(Mark(node) == kDelete && deletedSinceLoad.contains(QString::number(int(kind)) + u':' + id))) {
        const TRCmd read = records->Read(kind, id, true);
        if (read.code == 1) {
            saveFailed = true;
            return false;
        }
    }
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
        if (!id.isEmpty() && id != u"0"_s)
            DeleteOnce(kind, id);
    } else if (mark == kUpdate) {
        if (id != u"0"_s) {
            if (withRecordId)
                records->SetRecordId(kind, id);
            Failed(records->Update(kind));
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

void Tedttch::SaveYearRecovery(pugi::xml_node, QString &yearId, bool &done)
{
    const TRCmd found = records->Identify(K::Acyear);
    if (found.code == 0) {
        records->Read(K::Acyear, found.value, true);
        yearId = found.value;
    } else if (found.code == 2) {
        const TRCmd inserted = records->Insert(K::Acyear);
        if (inserted.code == 0)
            yearId = inserted.value;
        else
            done = true;
    } else {
        done = true;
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
    bool done = false;
    if (mark == kDelete && id != u"0"_s) {
        done = DeleteOnce(K::Acyear, id).code == 0;
    } else if ((mark == kUpdate && id != u"0"_s) || mark == kInsert) {
        const TRCmd r = mark == kUpdate ? records->Update(K::Acyear) : records->Save(K::Acyear);
        Failed(r);
        if (r.code != 1)
            yearId = r.value;
        else
            SaveYearRecovery(node, yearId, done);
    }
    if (done)
        return;
    for (pugi::xml_node place : node.children(CardKind(K::Ws).element))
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
        Failed(records->Update(K::Ws));
    } else if (mark == kInsert) {
        const TRCmd r = records->Save(K::Ws);
        Failed(r);
        if (r.code != 1) {
            placeId = r.value;
        } else {
            const TRCmd found = records->Identify(K::Ws);
            if (found.code != 0)
                return;
            placeId = found.value;
        }
    }
    for (pugi::xml_node workload : node.children(CardKind(K::Ng).element))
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
        const TRCmd r = records->Update(K::Ng);
        Failed(r);
        if (r.code == 1)
            return;
    } else if (mark == kInsert) {
        const TRCmd r = records->Save(K::Ng);
        Failed(r);
        if (r.code == 1)
            return;
        if (r.code == 0)
            workloadId = r.value;
    }
    // Every child of a workload entry is a textbook link.
    for (pugi::xml_node link : node.children()) {
        cnfngbkNode = link;
        if (Mark(link) == kDelete && Id(link).isEmpty())
            continue;
        if (!PrepareRecord(link, K::Cnfngbk, workloadId))
            continue;
        const QString linkId = Id(link);
        const QString linkMark = Mark(link);
        if (linkMark == kDelete && linkId != u"0"_s)
            DeleteOnce(K::Cnfngbk, linkId);
        else if (linkMark == kUpdate && linkId != u"0"_s)
            Failed(records->Update(K::Cnfngbk));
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
        return true;
    }
    if (mark == kUpdate && workerId != u"0"_s) {
        records->SetRecordId(K::Worker, workerId);
        if (records->Update(K::Worker).code == 1)
            return false;
    } else if (mark == kInsert) {
        const TRCmd r = records->Insert(K::Worker);
        if (r.code != 0)
            return false;
        workerId = r.value;
    }
    for (pugi::xml_node child : worker.children()) {
        for (TCardKind kind : {K::Tspec, K::Acyear, K::Curses, K::Awards, K::Attestations})
            if (Named(child, kind))
                SaveChild(child, kind, workerId);
    }
    return true;
}

bool Tedttch::ApplyChanges()
{
    saveFailed = false;
    bool stopped = false;
    for (pugi::xml_node worker : MainNode().children(CardKind(K::Worker).element))
        if (!SaveWorker(worker)) {
            stopped = true;
            break;
        }
    const bool ok = !stopped && !saveFailed;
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
