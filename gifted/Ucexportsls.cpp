/*
 * Exports one school year as an XML file: the pupils who took part in events, by district and
 * institution, with their mentors and the institution's workers. ExportSls sets the year's bounds,
 * lets Walk build the tree in memory and hands it to Save. For each district, ReadAhead first
 * sends the statements in large requests; WriteInstitution and WriteWorkerNode then ask for the
 * same statements through Read, which takes a stored answer or runs the statement itself. Stored
 * answers are found by the exact statement text, so both passes must build their SQL with the same
 * functions and the same arguments.
 */
#include "Ucexportsls.h"

#include "DataSet.h"
#include "Ucod_tmanage.h"
#include "Uconnectionslost.h"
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
#include <deque>
#include <sstream>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The assembly rule of every statement: select items, relations and conditions, each list
// joined by its own separator.
QString Statement(const QStringList &items, const QStringList &relations, const QStringList &conditions,
                  const QString &ending)
{
    // For the items a and b, the relation t, the conditions x=1 and y=2 and the ending ";" this
    // gives " select distinct a, b from t where x=1 and y=2;". The conditions must not be empty,
    // since the word "where" is written regardless.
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
    // Both ends are inclusive, so an event on the first or the last day of the school year belongs
    // to it.
    return {QStringLiteral("od_concurses.date>=") + TdmbADO::SqlDate(from).Sql(),
            QStringLiteral("od_concurses.date<=") + TdmbADO::SqlDate(to).Sql()};
}

// The length of the character at `i` when XML 1.0 allows it (tab, line feed, carriage return
// and everything from the blank on but U+FFFE and U+FFFF; a surrogate pair is one character);
// 0 for one it forbids, a lone surrogate included.
qsizetype XmlCharLength(const QString &text, qsizetype i)
{
    const char16_t u = text.at(i).unicode();
    // A high surrogate counts only together with the low one after it: U+1F600 is stored as D83D
    // DE00 and gives 2, while D83D at the end of the text gives 0.
    if (QChar::isHighSurrogate(u))
        return i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode()) ? 2 : 0;
    // XmlText steps over a whole pair at once, so a low surrogate met here has no high one before
    // it.
    if (QChar::isLowSurrogate(u))
        return 0;
    return u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u != 0xFFFE && u != 0xFFFF) ? 1 : 0;
}

// The text without the characters XML 1.0 forbids, even as references: a manual line break
// pasted from a word processor (U+000B) would make the reader refuse the whole file.
QString XmlText(const QString &text)
{
    // Allowed characters are copied in runs, not one by one. For "a", U+000B, "b" the loop meets
    // the forbidden character at 1, copies "a" and sets the start of the next run to 2; the last
    // append adds "b", which gives "ab".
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
    // Dropping a character moves the start to at least 1, so 0 means that nothing was dropped and
    // the text can be returned as it is.
    if (from == 0)
        return text;
    // When the last character was the dropped one, the start equals the size and this adds an
    // empty run.
    kept += QStringView(text).sliced(from);
    return kept;
}

// Appends without looking for an attribute of the same name, so a name may be set once per
// element. pugixml copies the value, so the temporary UTF-8 bytes need to live only through the
// call. XmlText also drops U+0000, which would otherwise cut the C string short.
void Set(pugi::xml_node node, const char *name, const QString &value)
{
    node.append_attribute(name).set_value(XmlText(value).toUtf8().constData());
}

// Reads the current row. The column is the label the statement gives it, so an alias such as
// "nmmp" or "iddm" must be changed in the statement and at its readers together.
QString Field(const DataSet *data, const char *column) { return data->fieldText(QString::fromLatin1(column)); }

// These captions go with the statements that Read has to run itself; they are stored as UTF-8 and
// decoded there.
const char kPupilsCaption[] = "Не удалось получить учеников из базы данных!";
const char kEventsCaption[] = "Не удалось получить мероприятия ученика из базы данных!";
const char kWorkersCaption[] = "Не удалось получить данные о работниках!";
const char kWorkerCaption[] = "Не удалось получить данные о работнике!";
const char kSpecialitiesCaption[] = "Не удалось получить сведения о специальности работника!";
const char kGroupCaption[] = "Не удалось получить наименование группы!";
const char kMentorCaption[] = "Не удалось получить данные о наставнике!";

// A column of a statement's first row (the answers read ahead keep their current row for the walk).
QString FirstRow(const DataSet *data, const char *column)
{
    return data->text(0, data->fieldIndex(QString::fromLatin1(column)));
}

} // namespace

// The answers of the statements read ahead: each statement's answers in the order they were
// asked (a worker's place is asked once for each of his elements, as the walk reads it), each
// taken once by the walk.
class TExportSls::TReadAhead {
public:
    explicit TReadAhead(TCstavrel *db) : m_db(db) {}

    // Sends the statements, as few requests as their length allows; the answers in their order,
    // null for a statement that was not answered.
    QList<DataSet *> Ask(const QStringList &statements)
    {
        // The list holds plain pointers beside the owning ones in m_answers. A pointer stays valid
        // until Clear, or until Take passes the answer to a caller who then decides how long it
        // lives.
        QList<DataSet *> answers(statements.size(), nullptr);
        qsizetype from = 0;
        qsizetype length = 0;
        for (qsizetype i = 0; i < statements.size(); ++i) {
            // The test i > from lets a statement longer than the limit go out alone instead of
            // producing an empty request. With lengths 600000, 500000 and 300000, the second would
            // make 1100000, above 1048576, so the first is sent alone and the other two go
            // together as 800000.
            if (i > from && length + statements[i].size() > kRequestLength) {
                Send(statements, from, i, answers);
                from = i;
                length = 0;
            }
            length += statements[i].size();
        }
        // Sends what is left after the last cut; for an empty list both bounds are 0 and Send
        // returns at once.
        Send(statements, from, statements.size(), answers);
        return answers;
    }

    // The next answer of the statement; null when none was read ahead.
    std::unique_ptr<DataSet> Take(const QString &sql)
    {
        // The caller becomes the owner. A statement asked three times has three answers queued,
        // and a fourth call gets null, because a queue that has run empty stays in the map.
        const auto found = m_answers.find(sql);
        if (found == m_answers.end() || found->second.empty())
            return nullptr;
        std::unique_ptr<DataSet> answer = std::move(found->second.front());
        // The front holds a null pointer after the move and has to go, or the next call would
        // return it as if there were no answer.
        found->second.pop_front();
        return answer;
    }

    // Frees the answers the walk did not take and lets requests be sent again after a lost
    // connection.
    void Clear()
    {
        m_answers.clear();
        m_lost = false;
    }

private:
    void Send(const QStringList &statements, qsizetype from, qsizetype to, QList<DataSet *> &answers)
    {
        // Once the connection is lost, the remaining requests are dropped until the next Clear, so
        // their answers stay null.
        if (from >= to || m_lost)
            return;
        std::vector<std::unique_ptr<DataSet>> results;
        if (m_db->TryQueries(statements.mid(from, to - from), results, &m_lost)) {
            for (qsizetype i = from; i < to; ++i) {
                // The plain pointer is taken before the move empties the owning one; the result
                // itself does not change its address when it goes into the queue.
                answers[i] = results[size_t(i - from)].get();
                m_answers[statements[i]].push_back(std::move(results[size_t(i - from)]));
            }
            return;
        }
        // A lost connection is found again, and told, by the walk's next statement. Otherwise
        // one statement failed and the server ran none after it: the request is sent again in
        // halves, down to a few statements, which the walk then runs on its own.
        if (m_lost || to - from <= kAlone)
            return;
        // Suppose statement 3 of 20 fails: 0 to 9 fail again and 10 to 19 are answered, then 0 to
        // 4 fail and are left alone, being no more than 8, while 5 to 9 are answered. Only five
        // statements remain for the walk.
        const qsizetype middle = from + (to - from) / 2;
        Send(statements, from, middle, answers);
        Send(statements, middle, to, answers);
    }

    // A request's statements take at most this many characters (a district's workers fill a few).
    static constexpr qsizetype kRequestLength = 1 << 20;
    static constexpr qsizetype kAlone = 8;

    TCstavrel *m_db;
    bool m_lost = false;
    std::unordered_map<QString, std::deque<std::unique_ptr<DataSet>>> m_answers;
};

// Three queries are needed because the reads are nested: while the pupils are being walked on the
// first, the second holds a pupil's events and the third the lookups for one event.
TExportSls::TExportSls(TCstavrel *db)
    : m_db(db), m_qumain(db->NewQuery()), m_qu2(db->NewQuery()), m_qu3(db->NewQuery()),
      m_mentors(std::make_unique<Tod_tmanage>(db)), m_ahead(std::make_unique<TReadAhead>(db))
{
    // The pupils, their events and the workers of an institution are the export's lists; the
    // third query looks up one row at a time.
    m_qumain->setLargeResult(true);
    m_qu2->setLargeResult(true);
}

// Defined here because a std::unique_ptr can delete a TReadAhead only where that class is
// complete, which it is from its definition above.
TExportSls::~TExportSls() = default;

// Finds the pupils with at least one participation for the institution within the year. Distinct
// keeps a pupil with several events to one row, while the id keeps apart two namesakes born on the
// same day. The order 2,3,4,5 is surname, name, fname and borndate.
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

// The subject directory is joined twice: pmp is the subject of the event and pdm that of the
// participation. The joins are inner, so a participation without a matching level, type, subject
// or diploma type is left out; PupilsSql does not join these, so a pupil can be exported with no
// events. The participation's id in the list keeps distinct from merging two participations that
// are otherwise alike.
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

// The year is compared as the whole text given to the export, for example "2023-2024", not as the
// date bounds used for the events.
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

// Gives at most the data of one place, chosen by its id. The joins are inner here too: a place
// without a matching education, category, position or institution gives no row, and
// WriteWorkerNode then leaves its element empty.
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

// Takes the worker's own id, the "tid" of WorkerSql, and not the id of a place.
QString TExportSls::SpecialitiesSql(const QString &worker)
{
    return Statement({QStringLiteral("specialities.speciality")},
                     {QStringLiteral("teacherspecialnosts"), QStringLiteral("specialities")},
                     {QStringLiteral("teacherspecialnosts.specialnostid=specialities.id"),
                      QStringLiteral("teacherspecialnosts.teacherid=") + Id(worker)},
                     QStringLiteral(";"));
}

// Built without Statement, since a bare function call has no relations or conditions to join.
QString TExportSls::GroupSql(const QString &participation)
{
    return QStringLiteral("select  fgetstgroup(") + Id(participation) + QStringLiteral(") as klv");
}

// An empty "nst" in the answer means that the participation has no mentor.
QString TExportSls::MentorTestSql(const QString &participation)
{
    return QStringLiteral("select  fgetnastavnik(") + Id(participation) + QStringLiteral(") as nst");
}

// Panel 2 shows the institution and panel 1 the pupil or worker being written; without a callback
// the call does nothing.
void TExportSls::Progress(int panel, const QString &text)
{
    if (onProgress)
        onProgress(panel, text);
}

// Returns true only when the tree was completed and the file is in place. The tree stays in memory
// until then, so a walk that stops early leaves an existing file at the path untouched.
bool TExportSls::ExportSls(DataSet *institutions, const QString &idColumn, const QString &nameColumn,
                           const QString &regionColumn, const QString &year, const QString &folder)
{
    // For "2023-2024" the bounds are made from 01.09.2023 and 31.08.2024. A year without the dash
    // has no second part, and value(1) then gives an empty string instead of reading past the
    // list.
    const QStringList years = SplitToList(year, QStringLiteral("-"));
    // These members must be set before Walk, because both ReadAhead and WriteInstitution build
    // their statements from them.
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

    // The && keeps Save from being reached with a tree that the walk did not finish.
    const bool done = Walk(root, institutions, idColumn, nameColumn, regionColumn, year) && Save(document);
    if (done)
        ShowInfo(kSavedText + QLatin1Char('\n') + m_path);
    // The cleanup runs after a failure as well, so neither mentors nor unused answers remain for
    // the next export.
    m_mentorList.clear();
    m_ahead->Clear();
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
    // Plain code order would put Ё (U+0401) before А (U+0410); the collator follows the Russian
    // alphabet. The stable sort keeps names that compare equal in the order they came.
    std::stable_sort(districts.begin(), districts.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });

    // The districts were taken once whatever the case of their names.
    const auto inDistrict = [&](const QString &district) {
        // Reads the current row of the institutions, so it is meaningful only inside the loops
        // that move that row.
        return institutions->fieldText(regionColumn).compare(district, Qt::CaseInsensitive) == 0;
    };
    for (const QString &district : districts) {
        // The element is written even when none of the district's institutions has pupils; it then
        // has no children.
        pugi::xml_node region = root.append_child("region");
        Set(region, "value", district);
        QStringList ids;
        // The rows are walked twice for each district, first to collect the ids and then to write,
        // so the caller's current row is not kept.
        institutions->first();
        for (int row = 0; row < institutions->rowCount(); ++row, institutions->next())
            if (inDistrict(district))
                ids << institutions->fieldText(idColumn);
        // The mentor links read ahead are answered from the table's memory.
        const TRememberedReads remembered({m_mentors.get()});
        // Runs while "remembered" is in scope, so that the mentor records stored here are still
        // there when this district is written. It also clears the previous district's answers,
        // which keeps no more than one district in memory.
        ReadAhead(ids);
        institutions->first();
        for (int row = 0; row < institutions->rowCount(); ++row, institutions->next()) {
            if (!inDistrict(district))
                continue;
            // One institution that cannot be read ends the whole export instead of leaving a gap
            // in the file.
            if (!WriteInstitution(region, institutions->fieldText(idColumn), institutions->fieldText(nameColumn)))
                return false;
        }
    }
    return true;
}

// Works in seven rounds, each built from the answers of the rounds before: pupils; events and
// workers; groups and mentor tests; mentor links; their records; places; specialities. A missing
// answer is no error here, since the walk will run that statement itself and report its failure.
// The plain pointers stay valid throughout, because nothing is taken and nothing is cleared after
// the first lines.
void TExportSls::ReadAhead(const QStringList &institutions)
{
    TReadAhead &ahead = *m_ahead;
    ahead.Clear();
    QStringList ask;
    for (const QString &id : institutions)
        ask << PupilsSql(id, m_from, m_to);
    const QList<DataSet *> pupils = ahead.Ask(ask);

    // What the walk of one institution with pupils reads, as far as it is known.
    struct Participation {
        QString id;
        DataSet *mentorTest = nullptr;
        DataSet *identified = nullptr;
        // The mentor's place is known (with `mentored`), or that there is no mentor.
        bool known = false;
        bool mentored = false;
        QString workplace;
    };
    struct Institution {
        QString id;
        qsizetype pupils = 0;
        QList<DataSet *> events; // of each pupil
        DataSet *workers = nullptr;
        QList<Participation> participations;
    };
    QList<Institution> walked;
    ask.clear();
    for (qsizetype i = 0; i < institutions.size(); ++i) {
        // WriteInstitution stops right after the pupils when there are none, so nothing more would
        // be read for such an institution.
        if (!pupils[i] || pupils[i]->isEmpty())
            continue;
        const int id = pupils[i]->fieldIndex(QStringLiteral("id"));
        for (int row = 0; row < pupils[i]->rowCount(); ++row)
            ask << EventsSql(pupils[i]->text(row, id), institutions[i], m_from, m_to);
        // The workers come after the events of the institution's pupils; the loop that hands out
        // the answers relies on this order.
        ask << WorkersSql(institutions[i], m_year);
        Institution walkedOne;
        walkedOne.id = institutions[i];
        walkedOne.pupils = pupils[i]->rowCount();
        walked.append(walkedOne);
    }
    const QList<DataSet *> events = ahead.Ask(ask);
    qsizetype next = 0;
    for (Institution &institution : walked) {
        // With 3 pupils in the first institution and 2 in the second, answers 0 to 2 are the first
        // one's events and 3 its workers, then 4 and 5 are the second one's events and 6 its
        // workers.
        institution.events = events.mid(next, institution.pupils);
        next += institution.pupils;
        institution.workers = events[next++];
    }

    // The group and the mentor test of every participation.
    ask.clear();
    for (Institution &institution : walked)
        for (DataSet *rows : std::as_const(institution.events)) {
            if (!rows)
                continue;
            const int iddm = rows->fieldIndex(QStringLiteral("iddm"));
            for (int row = 0; row < rows->rowCount(); ++row) {
                const QString id = rows->text(row, iddm);
                // Two statements per participation: for participation k, counted from 0, the group
                // is answer 2k and the mentor test 2k+1.
                ask << GroupSql(id) << MentorTestSql(id);
                Participation participation;
                participation.id = id;
                institution.participations.append(participation);
            }
        }
    const QList<DataSet *> tests = ahead.Ask(ask);
    // Starts at the first mentor test and moves by two. The group answers are not looked at here;
    // they wait in the store for the walk.
    next = 1;
    // The mentor link of each participation with a mentor.
    QList<Participation *> linked;
    ask.clear();
    for (Institution &institution : walked)
        for (Participation &p : institution.participations) {
            // The participations are visited in the order in which their statements were asked,
            // which is what ties the index to the right one.
            p.mentorTest = tests[next];
            next += 2;
            if (!p.mentorTest)
                continue;
            p.mentored = !FirstRow(p.mentorTest, "nst").isEmpty();
            // No mentor is also a settled case: the institution's places can be listed without
            // this participation. One whose test was not answered stays unknown.
            p.known = !p.mentored;
            if (p.known || TdmbADO::SqlInteger(p.id).IsRefused())
                continue;
            // The statement is built from the diploma just set, so the two calls belong together.
            // WriteInstitution makes the same pair of calls and so arrives at the text under which
            // the answer is stored.
            m_mentors->SetDiplom(p.id);
            ask << m_mentors->IdentifyStatement(QString()).sql;
            // The pointers stay valid because the lists of participations no longer grow after the
            // previous round.
            linked << &p;
        }
    const QList<DataSet *> identified = ahead.Ask(ask);
    // The record of each link found once.
    QList<std::pair<Participation *, TSqlValue>> records;
    ask.clear();
    for (qsizetype i = 0; i < linked.size(); ++i) {
        // No row or several rows are left to the walk, which judges the same answer through
        // Identified; the participation stays unknown here.
        if (!identified[i] || identified[i]->rowCount() != 1)
            continue;
        const TSqlValue link = TdmbADO::SqlNumber(FirstRow(identified[i], "id"));
        if (link.IsRefused())
            continue;
        records.append({linked[i], link});
        ask << m_mentors->ReadStatement(link);
    }
    const QList<DataSet *> read = ahead.Ask(ask);
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!read[i])
            continue;
        const QStringList values = m_mentors->ReadValues(*read[i]);
        // Stores the record, or the fact that there is none, under its link, so that reading it in
        // the walk needs no further statement.
        m_mentors->RememberRead(records[i].second, read[i]->rowCount() > 0, values);
        records[i].first->known = true;
        records[i].first->workplace = values.value(Tod_tmanage::Idtws);
    }

    // The places of the mentors and workers in the walk's order (an institution with a mentor
    // not known is left to the walk), then the specialities of each.
    ask.clear();
    // Repeats the walk's requests for places: one for each participation with a mentor, one for
    // each different mentor, then the workers who are not mentors. With mentors 7, 7 and 9 and
    // workers 5 and 7 it asks for 7, 7, 9, 7, 9, 5. Since each answer can be taken once, place 7
    // needs its three.
    for (const Institution &institution : std::as_const(walked)) {
        const auto unknown = [](const Participation &p) { return !p.known; };
        // Without every mentor known, the list of different mentors could be short, and with it
        // the choice of workers left to ask for.
        if (std::any_of(institution.participations.cbegin(), institution.participations.cend(), unknown))
            continue;
        QStringList mentors;
        for (const Participation &p : institution.participations) {
            if (!p.mentored)
                continue;
            if (!mentors.contains(p.workplace))
                mentors << p.workplace;
            ask << WorkerSql(p.workplace);
        }
        for (const QString &workplace : std::as_const(mentors))
            ask << WorkerSql(workplace);
        if (!institution.workers)
            continue;
        const int id = institution.workers->fieldIndex(QStringLiteral("id"));
        for (int row = 0; row < institution.workers->rowCount(); ++row)
            if (!mentors.contains(institution.workers->text(row, id)))
                ask << WorkerSql(institution.workers->text(row, id));
    }
    const QList<DataSet *> workers = ahead.Ask(ask);
    ask.clear();
    // WriteWorkerNode asks for specialities only after it has found a row, so empty and missing
    // answers are passed over here too, and a place asked three times gets its specialities three
    // times.
    for (DataSet *worker : workers)
        if (worker && !worker->isEmpty())
            ask << SpecialitiesSql(FirstRow(worker, "tid"));
    // The returned pointers are not needed; the answers remain stored for the walk.
    ahead.Ask(ask);
}

// Returns a stored answer, kept alive by "held", or else the query "own" after running the
// statement on it; null means that the statement failed. The result is good until "held" is filled
// again or "own" is opened again, so the caller must copy what it needs before the next Read with
// the same pair.
DataSet *TExportSls::Read(std::unique_ptr<DataSet> &held, DataSet *own, const QString &sql, const char *caption)
{
    held = m_ahead->Take(sql);
    if (held)
        return held.get();
    return m_db->OpenQuery(own, sql, QString::fromUtf8(caption)) ? own : nullptr;
}

// Returns false to end the export, and true also for an institution without pupils, which gets no
// element at all.
bool TExportSls::WriteInstitution(pugi::xml_node region, const QString &id, const QString &name)
{
    Progress(2, name);
    std::unique_ptr<DataSet> heldPupils;
    DataSet *pupils = Read(heldPupils, m_qumain.get(), PupilsSql(id, m_from, m_to), kPupilsCaption);
    if (!pupils)
        return false;
    if (pupils->isEmpty())
        return true;
    // The mentors are gathered for one institution at a time, since the list decides which places
    // stand under its own "twss".
    m_mentorList.clear();
    pugi::xml_node ei = region.append_child("ei");
    Set(ei, "value", name);
    pugi::xml_node sls = ei.append_child("sls");
    Set(sls, "value", QStringLiteral("Призёры и победители"));
    pugi::xml_node twss = ei.append_child("twss");
    Set(twss, "value", QStringLiteral("Работники"));

    for (pupils->first(); !pupils->eof(); pupils->next()) {
        pugi::xml_node sl = sls.append_child("sl");
        Set(sl, "value", QStringLiteral("Ученик"));
        const QString surname = Field(pupils, "surname");
        Set(sl, "surname", surname);
        Progress(1, QStringLiteral("Ученик: ") + surname);
        Set(sl, "name", Field(pupils, "name"));
        Set(sl, "fname", Field(pupils, "fname"));
        Set(sl, "borndate", Field(pupils, "borndate"));

        std::unique_ptr<DataSet> heldEvents;
        // The second query is opened anew for each pupil, while the pupils' rows stay on the
        // first.
        DataSet *events =
            Read(heldEvents, m_qu2.get(), EventsSql(Field(pupils, "id"), id, m_from, m_to), kEventsCaption);
        if (!events)
            return false;
        for (events->first(); !events->eof(); events->next()) {
            pugi::xml_node mp = sl.append_child("mp");
            Set(mp, "value", Field(events, "nmmp"));
            Set(mp, "nmlvl", Field(events, "nmlvl"));
            Set(mp, "nmt", Field(events, "nmt"));
            Set(mp, "mpdt", Field(events, "mpdt"));
            Set(mp, "nmpredmet", Field(events, "prmp"));
            Set(mp, "nmdiplom", Field(events, "nmdiplom"));
            Set(mp, "note", Field(events, "note"));
            Set(mp, "clmng", Field(events, "clmng"));
            Set(mp, "prmng", Field(events, "prmng"));
            const QString participation = Field(events, "iddm");
            std::unique_ptr<DataSet> held;
            // The group and the mentor test share "held" and the third query, so "klv" has to be
            // written before the next Read replaces the row it comes from.
            const DataSet *group = Read(held, m_qu3.get(), GroupSql(participation), kGroupCaption);
            if (!group)
                return false;
            Set(mp, "klv", Field(group, "klv"));
            const DataSet *test = Read(held, m_qu3.get(), MentorTestSql(participation), kMentorCaption);
            if (!test)
                return false;
            // Without a mentor the event is complete, and its element gets no "twsn" child.
            if (Field(test, "nst").isEmpty())
                continue;
            m_mentors->SetDiplom(participation);
            TRCmd found = m_mentors->IdentifyStatement(QString());
            // A link read ahead is judged from its stored answer; otherwise the table looks it up
            // itself. If the statement could not be built, the code is already set and goes
            // straight to the error below.
            if (found.code == 0) {
                const std::unique_ptr<DataSet> links = m_ahead->Take(found.sql);
                found = links ? m_mentors->Identified(*links, found.sql) : m_mentors->IdentifyRecord(QString());
            }
            if (found.code != 0) {
                ShowError(kMentorError);
                return false;
            }
            m_mentors->ReadRecord(found.value, true);
            const QString workplace = m_mentors->GetIdtws(2);
            // A mentor of several events is kept once, in the order of first appearance, although
            // each of those events gets its own "twsn" below.
            if (!m_mentorList.contains(workplace))
                m_mentorList.append(workplace);
            if (!WriteWorkerNode(mp.append_child("twsn"), workplace))
                return false;
        }
    }

    // The mentors come first and are written from their own list, so one whose place is not among
    // the institution's workers still appears.
    for (const QString &workplace : std::as_const(m_mentorList))
        if (!WriteWorkerNode(twss.append_child("tws"), workplace))
            return false;
    std::unique_ptr<DataSet> heldWorkers;
    // The second query is free again here, because the loop over the pupils and their events has
    // ended.
    DataSet *workers = Read(heldWorkers, m_qu2.get(), WorkersSql(id, m_year), kWorkersCaption);
    if (!workers)
        return false;
    for (workers->first(); !workers->eof(); workers->next()) {
        const QString workplace = Field(workers, "id");
        // Already written among the mentors above; a second element would list the worker twice.
        if (m_mentorList.contains(workplace))
            continue;
        if (!WriteWorkerNode(twss.append_child("tws"), workplace))
            return false;
    }
    return true;
}

// Fills one element for a place, whether "twsn" under an event or "tws" under the institution.
// False means that the connection was lost while this element was being filled.
bool TExportSls::WriteWorkerNode(pugi::xml_node node, const QString &workplace)
{
    // A worker the login may not see, or whose statement failed, stays an empty element; a
    // connection lost on the way ends the export, since the workers read after it would be
    // the only ones the file holds whole (its box has told it).
    const int lostBefore = ConnectionsLostSoFar();
    // Compares the count of losses with the one at the start, so a loss before this worker does
    // not count against it.
    const auto goOn = [&] { return ConnectionsLostSoFar() == lostBefore; };
    std::unique_ptr<DataSet> held;
    const DataSet *q = Read(held, m_qu3.get(), WorkerSql(workplace), kWorkerCaption);
    if (!q || q->isEmpty())
        return goOn();
    Set(node, "value", QStringLiteral("Работник"));
    Set(node, "name", Field(q, "name"));
    const QString surname = Field(q, "surname");
    Set(node, "surname", surname);
    Progress(1, QStringLiteral("Работник: ") + surname);
    // Each pair is the attribute's name and the column it is read from; they differ only for
    // "datebirth", which comes from "dtb". The order here is the order of the attributes in the
    // file.
    static const char *const kRest[][2] = {
        {"fname", "fname"},         {"sex", "sex"},           {"education", "education"},
        {"datebirth", "dtb"},       {"region", "region"},     {"nameedinst", "nameedinst"},
        {"acyear", "acyear"},       {"dolzhnost", "dolzhnost"}, {"qualcategory", "qualcategory"},
        {"exped", "exped"},         {"exedinst", "exedinst"}, {"exdolzhn", "exdolzhn"},
        {"retstazh", "retstazh"},   {"retage", "retage"},     {"stavka", "stavka"}};
    for (const auto &pair : kRest)
        Set(node, pair[0], Field(q, pair[1]));
    QString specialities;
    std::unique_ptr<DataSet> heldSpecialities;
    // The worker's row may itself be on the third query, which this Read opens again. Everything
    // needed from "q" must therefore be read before it, and "tid" is, as an argument.
    if (DataSet *rows =
            Read(heldSpecialities, m_qu3.get(), SpecialitiesSql(Field(q, "tid")), kSpecialitiesCaption)) {
        // Two specialities A and B give "#A#B#", a worker with none gives "#", and a failed read
        // leaves the text empty, so the last two cases can be told apart.
        specialities = QStringLiteral("#");
        for (rows->first(); !rows->eof(); rows->next())
            specialities += Field(rows, "speciality") + QLatin1Char('#');
    }
    Set(node, "sp", specialities);
    return goOn();
}

// What a file created anew gets under the user's umask (the temporary file starts private).
static mode_t NewFileMode()
{
    // umask has no form that only reads, so the mask is replaced by 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With the common mask 022 this gives 0644: the owner may write and the others may read.
    return 0666 & ~mask;
}

// Writes the document to a temporary file, checks it, and only then renames it over the target, so
// a failure at an earlier step leaves the old file as it was.
bool TExportSls::Save(const pugi::xml_document &document)
{
    std::ostringstream out;
    // The raw format adds no indents or line breaks. The flag only stops pugixml from adding a
    // default declaration; the one appended in ExportSls is a node of the document and is written.
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    const std::string bytes = out.str();

    QString failure;
    {
        // The temporary file stands beside the target because rename works only within one file
        // system. Its destructor, at the end of this block, removes it after any failure.
        QTemporaryFile temporary(m_path + QStringLiteral(".XXXXXX"));
        if (!temporary.open()) {
            failure = temporary.errorString();
        } else if (::fchmod(temporary.handle(), NewFileMode()) != 0) {
            // fchmod and rename are system calls outside Qt, so their reason is taken from errno
            // and not from the file object.
            failure = QString::fromLocal8Bit(std::strerror(errno));
        } else if (temporary.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) ||
                   !temporary.flush() || ::fsync(temporary.handle()) != 0) {
            failure = temporary.errorString();
        } else {
            temporary.close();
            // Read back what reached the disk before it replaces anything.
            QFile check(temporary.fileName());
            pugi::xml_document reread;
            // The bytes must match what was written, and they must parse as XML with a "main"
            // root; otherwise the rename is not reached.
            if (!check.open(QIODevice::ReadOnly) || check.readAll() != QByteArray::fromStdString(bytes) ||
                !reread.load_buffer(bytes.data(), bytes.size()) || !reread.child("main")) {
                failure = QStringLiteral("проверка записанного файла не прошла");
            } else if (std::rename(QFile::encodeName(temporary.fileName()).constData(),
                                   QFile::encodeName(m_path).constData()) != 0) {
                failure = QString::fromLocal8Bit(std::strerror(errno));
            } else {
                // After the rename the temporary name no longer exists, so the destructor must not
                // try to remove it.
                temporary.setAutoRemove(false);
            }
        }
    }
    if (failure.isEmpty())
        return true;
    // Shown only after the block has ended, when the temporary file is already gone; the message
    // names the target path and the reason.
    ShowError(kWriteError + QLatin1Char('\n') + m_path + QLatin1Char('\n') + failure);
    return false;
}
