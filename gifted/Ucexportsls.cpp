#include "Ucexportsls.h"

#include "DataSet.h"
#include "Ucod_tmanage.h"
#include "Ucstavrel.h"
#include "Umyutilites.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The assembly rule of every statement: select items, relations and conditions, each list
// joined by its own separator.
QString Statement(const QStringList &items, const QStringList &relations, const QStringList &conditions,
                  const QString &ending)
{
    return QStringLiteral(" select distinct ") + items.join(QStringLiteral(", ")) + QStringLiteral(" from ") +
           relations.join(QStringLiteral(", ")) + QStringLiteral(" where ") +
           conditions.join(QStringLiteral(" and ")) + ending;
}

// An id as the statements take it; a refused id leaves a text no statement accepts, so the
// statement fails and is reported like any other failure.
QString Id(const QString &id)
{
    const TSqlValue value = TdmbADO::SqlInteger(id);
    return value.IsRefused() ? QStringLiteral("null and false") : value.Sql();
}

// The condition texts of the year: from the first of September to the end of August.
QStringList YearConditions(const QString &from, const QString &to)
{
    return {QStringLiteral("od_concurses.date>=") + TdmbADO::SqlDate(from).Sql(),
            QStringLiteral("od_concurses.date<=") + TdmbADO::SqlDate(to).Sql()};
}

// The length of the character at `i` when XML 1.0 allows it (tab, line feed, carriage return
// and everything from the blank on but U+FFFE and U+FFFF; a surrogate pair is one character);
// 0 for one it forbids, a lone surrogate included.
qsizetype XmlCharLength(const QString &text, qsizetype i)
{
    const char16_t u = text.at(i).unicode();
    if (QChar::isHighSurrogate(u))
        return i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode()) ? 2 : 0;
    if (QChar::isLowSurrogate(u))
        return 0;
    return u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u != 0xFFFE && u != 0xFFFF) ? 1 : 0;
}

// The text without the characters XML 1.0 forbids, even as references: a manual line break
// pasted from a word processor (U+000B) would make the reader refuse the whole file.
QString XmlText(const QString &text)
{
    QString kept;
    qsizetype from = 0; // the start of the run not copied yet
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = XmlCharLength(text, i);
        if (length > 0) {
            i += length;
            continue;
        }
        kept += QStringView(text).sliced(from, i - from);
        from = ++i;
    }
    if (from == 0)
        return text;
    kept += QStringView(text).sliced(from);
    return kept;
}

void Set(pugi::xml_node node, const char *name, const QString &value)
{
    node.append_attribute(name).set_value(XmlText(value).toUtf8().constData());
}

QString Field(DataSet *data, const char *column) { return data->fieldText(QString::fromLatin1(column)); }

const char kPupilsCaption[] = "Не удалось получить учеников из базы данных!";
const char kEventsCaption[] = "Не удалось получить мероприятия ученика из базы данных!";
const char kWorkersCaption[] = "Не удалось получить данные о работниках!";
const char kWorkerCaption[] = "Не удалось получить данные о работнике!";
const char kSpecialitiesCaption[] = "Не удалось получить сведения о специальности работника!";
const char kGroupCaption[] = "Не удалось получить наименование группы!";
const char kMentorCaption[] = "Не удалось получить данные о наставнике!";

} // namespace

TExportSls::TExportSls(TCstavrel *db)
    : m_db(db), m_qumain(db->NewQuery()), m_qu2(db->NewQuery()), m_qu3(db->NewQuery()),
      m_mentors(std::make_unique<Tod_tmanage>(db))
{
    // The pupils, their events and the workers of an institution are the export's lists; the
    // third query looks up one row at a time.
    m_qumain->setLargeResult(true);
    m_qu2->setLargeResult(true);
}

TExportSls::~TExportSls() = default;

QString TExportSls::PupilsSql(const QString &institution, const QString &from, const QString &to)
{
    return Statement({QStringLiteral("vod_students.id"), QStringLiteral("vod_students.surname"),
                      QStringLiteral("vod_students.name"), QStringLiteral("vod_students.fname"),
                      QStringLiteral("vod_students.borndate")},
                     {QStringLiteral("vod_students"), QStringLiteral("od_diplommanage"),
                      QStringLiteral("od_concurses")},
                     YearConditions(from, to) +
                         QStringList{QStringLiteral("od_diplommanage.concurs=od_concurses.id"),
                                     QStringLiteral("od_diplommanage.student=vod_students.id"),
                                     QStringLiteral("od_diplommanage.school=") + Id(institution)},
                     QStringLiteral(" order by  2,3,4,5;"));
}

QString TExportSls::EventsSql(const QString &pupil, const QString &institution, const QString &from,
                              const QString &to)
{
    return Statement(
        {QStringLiteral("od_concurses.name as nmmp"), QStringLiteral("od_concurs_levels.name as nmlvl"),
         QStringLiteral("od_concurs_type.name as nmt"), QStringLiteral("od_concurses.date as mpdt"),
         QStringLiteral("pmp.name as prmp"), QStringLiteral("od_diplomtype.name as nmdiplom"),
         QStringLiteral("od_diplommanage.note as note"), QStringLiteral("od_diplommanage.clmng as clmng"),
         QStringLiteral("pdm.name as prmng"), QStringLiteral("od_diplommanage.id as iddm")},
        {QStringLiteral("od_concurses"), QStringLiteral("od_diplommanage"), QStringLiteral("od_concurs_levels"),
         QStringLiteral("od_concurs_type"), QStringLiteral("od_predmet pmp "), QStringLiteral("od_predmet pdm "),
         QStringLiteral("od_diplomtype")},
        YearConditions(from, to) +
            QStringList{QStringLiteral("od_diplommanage.concurs=od_concurses.id"),
                        QStringLiteral("od_diplommanage.student=") + Id(pupil),
                        QStringLiteral("od_diplommanage.school=") + Id(institution),
                        QStringLiteral("od_concurses.level=od_concurs_levels.id"),
                        QStringLiteral("od_concurses.type=od_concurs_type.id"),
                        QStringLiteral("od_diplommanage.concurs=od_concurses.id"),
                        QStringLiteral("od_diplommanage.diplomtype=od_diplomtype.id"),
                        QStringLiteral("od_concurses.predmet=pmp.id"),
                        QStringLiteral("od_diplommanage.idpredmet=pdm.id")},
        QStringLiteral(" order by mpdt asc;"));
}

QString TExportSls::WorkersSql(const QString &institution, const QString &year)
{
    // The places at the institution come from the database's function (Ucinstworkers.cpp says why).
    return Statement({QStringLiteral("workspaces.id"), QStringLiteral("vteachers.surname"),
                      QStringLiteral("vteachers.name"), QStringLiteral("vteachers.fname")},
                     {QStringLiteral("stavrel_institution_places(") + Id(institution) + QStringLiteral(") workspaces"),
                      QStringLiteral("vteachers")},
                     {QStringLiteral("workspaces.idteacher=vteachers.id"),
                      QStringLiteral("workspaces.acyear=") + TdmbADO::SqlText(year).Sql()},
                     QStringLiteral(" order by vteachers.surname, vteachers.name, vteachers.fname"));
}

QString TExportSls::WorkerSql(const QString &workplace)
{
    return Statement(
        {QStringLiteral("workspaces.id as tws"), QStringLiteral("vteachers.id as tid"),
         QStringLiteral("vteachers.surname"), QStringLiteral("vteachers.name"), QStringLiteral("vteachers.fname"),
         QStringLiteral("tacyear.acyear"), QStringLiteral("vedinst.region"), QStringLiteral("vedinst.nameedinst"),
         QStringLiteral("dolzhnosts.dolzhnost"), QStringLiteral("qualcategories.qualcategory"),
         QStringLiteral("tacyear.exped"), QStringLiteral("workspaces.exedinst"), QStringLiteral("workspaces.exdolzhn"),
         QStringLiteral("tacyear.retstazh"), QStringLiteral("tacyear.retage"), QStringLiteral("workspaces.stavka"),
         QStringLiteral("vteachers.sex"), QStringLiteral("educations.education"), QStringLiteral("vteachers.dtb")},
        {QStringLiteral("workspaces"), QStringLiteral("vteachers"), QStringLiteral("dolzhnosts"),
         QStringLiteral("qualcategories"), QStringLiteral("educations"), QStringLiteral("vedinst"),
         QStringLiteral("tacyear")},
        {QStringLiteral("vteachers.id=tacyear.idteacher"), QStringLiteral("vteachers.educationid=educations.id"),
         QStringLiteral("workspaces.cvalcategid=qualcategories.id"),
         QStringLiteral("workspaces.dolzhnostid=dolzhnosts.id"), QStringLiteral("workspaces.idtacyear=tacyear.id"),
         QStringLiteral("workspaces.scoollid=vedinst.id"), QStringLiteral("workspaces.id=") + Id(workplace)},
        QStringLiteral(";"));
}

QString TExportSls::SpecialitiesSql(const QString &worker)
{
    return Statement({QStringLiteral("specialities.speciality")},
                     {QStringLiteral("teacherspecialnosts"), QStringLiteral("specialities")},
                     {QStringLiteral("teacherspecialnosts.specialnostid=specialities.id"),
                      QStringLiteral("teacherspecialnosts.teacherid=") + Id(worker)},
                     QStringLiteral(";"));
}

QString TExportSls::GroupSql(const QString &participation)
{
    return QStringLiteral("select  fgetstgroup(") + Id(participation) + QStringLiteral(") as klv");
}

QString TExportSls::MentorTestSql(const QString &participation)
{
    return QStringLiteral("select  fgetnastavnik(") + Id(participation) + QStringLiteral(") as nst");
}

void TExportSls::Progress(int panel, const QString &text)
{
    if (onProgress)
        onProgress(panel, text);
}

bool TExportSls::ExportSls(DataSet *institutions, const QString &idColumn, const QString &nameColumn,
                           const QString &regionColumn, const QString &year, const QString &folder)
{
    const QStringList years = SplitToList(year, QStringLiteral("-"));
    m_year = year;
    m_from = TdmbADO::DateToIso(QStringLiteral("01.09.") + years.value(0));
    m_to = TdmbADO::DateToIso(QStringLiteral("31.08.") + years.value(1));
    m_path = QDir(folder).filePath(kFileName);
    m_mentorList.clear();

    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    pugi::xml_node root = document.append_child("main");
    Set(root, "value", QStringLiteral("Darorarada Vevuzed"));
    Set(root, "acyear", year);

    const bool done = Walk(root, institutions, idColumn, nameColumn, regionColumn, year) && Save(document);
    if (done)
        ShowInfo(kSavedText + QLatin1Char('\n') + m_path);
    m_mentorList.clear();
    for (int panel = 0; panel < 3; ++panel)
        Progress(panel, QString());
    return done;
}

bool TExportSls::Walk(pugi::xml_node root, DataSet *institutions, const QString &idColumn,
                      const QString &nameColumn, const QString &regionColumn, const QString &year)
{
    Q_UNUSED(year);
    QStringList districts;
    m_db->DistinctColumnToList(institutions, regionColumn, districts, 0);
    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(districts.begin(), districts.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });

    for (const QString &district : districts) {
        pugi::xml_node region = root.append_child("region");
        Set(region, "value", district);
        institutions->first();
        for (int row = 0; row < institutions->rowCount(); ++row, institutions->next()) {
            // The districts were taken once whatever the case of their names.
            if (institutions->fieldText(regionColumn).compare(district, Qt::CaseInsensitive) != 0)
                continue;
            if (!WriteInstitution(region, institutions->fieldText(idColumn), institutions->fieldText(nameColumn)))
                return false;
        }
    }
    return true;
}

bool TExportSls::WriteInstitution(pugi::xml_node region, const QString &id, const QString &name)
{
    Progress(2, name);
    if (!m_db->OpenQuery(m_qumain.get(), PupilsSql(id, m_from, m_to), QString::fromUtf8(kPupilsCaption)))
        return false;
    if (m_qumain->isEmpty())
        return true;
    m_mentorList.clear();
    pugi::xml_node ei = region.append_child("ei");
    Set(ei, "value", name);
    pugi::xml_node sls = ei.append_child("sls");
    Set(sls, "value", QStringLiteral("Призёры и победители"));
    pugi::xml_node twss = ei.append_child("twss");
    Set(twss, "value", QStringLiteral("Работники"));

    for (m_qumain->first(); !m_qumain->eof(); m_qumain->next()) {
        pugi::xml_node sl = sls.append_child("sl");
        Set(sl, "value", QStringLiteral("Ученик"));
        const QString surname = Field(m_qumain.get(), "surname");
        Set(sl, "surname", surname);
        Progress(1, QStringLiteral("Ученик: ") + surname);
        Set(sl, "name", Field(m_qumain.get(), "name"));
        Set(sl, "fname", Field(m_qumain.get(), "fname"));
        Set(sl, "borndate", Field(m_qumain.get(), "borndate"));

        if (!m_db->OpenQuery(m_qu2.get(), EventsSql(Field(m_qumain.get(), "id"), id, m_from, m_to),
                             QString::fromUtf8(kEventsCaption)))
            return false;
        for (m_qu2->first(); !m_qu2->eof(); m_qu2->next()) {
            pugi::xml_node mp = sl.append_child("mp");
            Set(mp, "value", Field(m_qu2.get(), "nmmp"));
            Set(mp, "nmlvl", Field(m_qu2.get(), "nmlvl"));
            Set(mp, "nmt", Field(m_qu2.get(), "nmt"));
            Set(mp, "mpdt", Field(m_qu2.get(), "mpdt"));
            Set(mp, "nmpredmet", Field(m_qu2.get(), "prmp"));
            Set(mp, "nmdiplom", Field(m_qu2.get(), "nmdiplom"));
            Set(mp, "note", Field(m_qu2.get(), "note"));
            Set(mp, "clmng", Field(m_qu2.get(), "clmng"));
            Set(mp, "prmng", Field(m_qu2.get(), "prmng"));
            const QString participation = Field(m_qu2.get(), "iddm");
            if (!m_db->OpenQuery(m_qu3.get(), GroupSql(participation), QString::fromUtf8(kGroupCaption)))
                return false;
            Set(mp, "klv", Field(m_qu3.get(), "klv"));
            if (!m_db->OpenQuery(m_qu3.get(), MentorTestSql(participation), QString::fromUtf8(kMentorCaption)))
                return false;
            if (Field(m_qu3.get(), "nst").isEmpty())
                continue;
            m_mentors->SetDiplom(participation);
            const TRCmd found = m_mentors->IdentifyRecord(QString());
            if (found.code != 0) {
                ShowError(kMentorError);
                return false;
            }
            m_mentors->ReadRecord(found.value, true);
            const QString workplace = m_mentors->GetIdtws(2);
            if (!m_mentorList.contains(workplace))
                m_mentorList.append(workplace);
            WriteWorkerNode(mp.append_child("twsn"), workplace);
        }
    }

    for (const QString &workplace : std::as_const(m_mentorList))
        WriteWorkerNode(twss.append_child("tws"), workplace);
    if (!m_db->OpenQuery(m_qu2.get(), WorkersSql(id, m_year), QString::fromUtf8(kWorkersCaption)))
        return false;
    for (m_qu2->first(); !m_qu2->eof(); m_qu2->next()) {
        const QString workplace = Field(m_qu2.get(), "id");
        if (m_mentorList.contains(workplace))
            continue;
        WriteWorkerNode(twss.append_child("tws"), workplace);
    }
    return true;
}

bool TExportSls::WriteWorkerNode(pugi::xml_node node, const QString &workplace)
{
    DataSet *q = m_qu3.get();
    if (!m_db->OpenQuery(q, WorkerSql(workplace), QString::fromUtf8(kWorkerCaption)) || q->isEmpty())
        return false;
    Set(node, "value", QStringLiteral("Работник"));
    Set(node, "name", Field(q, "name"));
    const QString surname = Field(q, "surname");
    Set(node, "surname", surname);
    Progress(1, QStringLiteral("Работник: ") + surname);
    static const char *const kRest[][2] = {
        {"fname", "fname"},         {"sex", "sex"},           {"education", "education"},
        {"datebirth", "dtb"},       {"region", "region"},     {"nameedinst", "nameedinst"},
        {"acyear", "acyear"},       {"dolzhnost", "dolzhnost"}, {"qualcategory", "qualcategory"},
        {"exped", "exped"},         {"exedinst", "exedinst"}, {"exdolzhn", "exdolzhn"},
        {"retstazh", "retstazh"},   {"retage", "retage"},     {"stavka", "stavka"}};
    for (const auto &pair : kRest)
        Set(node, pair[0], Field(q, pair[1]));
    QString specialities;
    if (m_db->OpenQuery(q, SpecialitiesSql(Field(q, "tid")), QString::fromUtf8(kSpecialitiesCaption))) {
        specialities = QStringLiteral("#");
        for (q->first(); !q->eof(); q->next())
            specialities += Field(q, "speciality") + QLatin1Char('#');
    }
    Set(node, "sp", specialities);
    return true;
}

// What a file created anew gets under the user's umask (the temporary file starts private).
static mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool TExportSls::Save(const pugi::xml_document &document)
{
    std::ostringstream out;
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    const std::string bytes = out.str();

    QString failure;
    {
        QTemporaryFile temporary(m_path + QStringLiteral(".XXXXXX"));
        if (!temporary.open()) {
            failure = temporary.errorString();
        } else if (::fchmod(temporary.handle(), NewFileMode()) != 0) {
            failure = QString::fromLocal8Bit(std::strerror(errno));
        } else if (temporary.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) ||
                   !temporary.flush() || ::fsync(temporary.handle()) != 0) {
            failure = temporary.errorString();
        } else {
            temporary.close();
            // Read back what reached the disk before it replaces anything.
            QFile check(temporary.fileName());
            pugi::xml_document reread;
            if (!check.open(QIODevice::ReadOnly) || check.readAll() != QByteArray::fromStdString(bytes) ||
                !reread.load_buffer(bytes.data(), bytes.size()) || !reread.child("main")) {
                failure = QStringLiteral("проверка записанного файла не прошла");
            } else if (std::rename(QFile::encodeName(temporary.fileName()).constData(),
                                   QFile::encodeName(m_path).constData()) != 0) {
                failure = QString::fromLocal8Bit(std::strerror(errno));
            } else {
                temporary.setAutoRemove(false);
            }
        }
    }
    if (failure.isEmpty())
        return true;
    ShowError(kWriteError + QLatin1Char('\n') + m_path + QLatin1Char('\n') + failure);
    return false;
}
