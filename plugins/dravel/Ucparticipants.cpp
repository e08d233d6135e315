/*
 * Defines the list of one event's participations and saves or deletes a participation together
 * with its mentor link. SetEvent has to accept an event before Save will work. Save locks the
 * stored participation, compares it with what the editor showed, composes and runs the statements,
 * commits, then composes them once more to see whether something was left unwritten. The builders
 * share one record object per table and the flag m_newParticipation, which has to be set before
 * MentorStatement is called.
 */
#include "Ucparticipants.h"

#include "DataSet.h"
#include "Uccnss.h"
#include "Ucei.h"
#include "Ucenvironment.h"
#include "Ucod_dmanage.h"
#include "Ucod_predmet.h"
#include "Ucod_tdiplom.h"
#include "Ucod_tmanage.h"
#include "Ucsl.h"
#include "Ucstavrel.h"
#include "Ukeywords.h"
#include "Umyutilites.h"
#include "Utvsql.h"

using namespace Qt::StringLiterals;

namespace {

const TTableDescription &ParticipationsTable() { return Tod_dmanage::Description(); }
const TTableDescription &MentorsTable() { return Tod_tmanage::Description(); }

TRCmd Result(int code)
{
    TRCmd r;
    r.code = code;
    return r;
}

// The place of work of the participation's mentor, as a column of a select of participations.
QString MentorPlace()
{
    const TTableDescription &t = MentorsTable();
    // The inner select names the participation of the outer one, so the text works only inside a
    // select from that table. As a column it may give one row at most: the code counts on one
    // mentor link per participation.
    return kwOpenParen + kwSelect + t.Qualified(Tod_tmanage::Idtws) + kwFrom + t.table + kwWhere
        + t.Qualified(Tod_tmanage::Diplom) + kwEquals + ParticipationsTable().QualifiedKey() + kwCloseParen;
}

QString Joined(const QStringList &parts, const QString &separator)
{
    QString text;
    for (const QString &part : parts)
        AppendWithSeparator(text, part, separator);
    return text;
}

} // namespace

TEventParticipations::TEventParticipations(TCstavrel *database)
    : db(database), m_events(std::make_unique<Tcnss>(database)),
      m_participations(std::make_unique<Tod_dmanage>(database)), m_mentors(std::make_unique<Tod_tmanage>(database)),
      m_view(std::make_unique<TVSQL>(0, 0, database->Environment()->SettingsFile()))
{
}

TEventParticipations::~TEventParticipations() = default;

bool TEventParticipations::SetEvent(const QString &eventId)
{
    // Emptied before the checks, so that a refused id does not leave the previous event in force:
    // DefineView below then asks for event -1, and Save stops on the empty id.
    m_eventId.clear();
    m_eventName.clear();
    const TSqlValue id = TdmbADO::SqlInteger(eventId, m_events->KeyInfo(1));
    bool found = false;
    if (id.IsRefused() || id.IsEmpty())
        ShowError(kNoEvent);
    else if (m_events->ReadRecord(id.Sql(), false).code == 0)
        found = true;
    else
        ShowError(kNoEvent);
    if (found) {
        m_eventId = id.Sql();
        m_eventName = m_events->GetName(2);
    }
    DefineView();
    return found;
}

void TEventParticipations::DefineView()
{
    const TTableDescription &m = ParticipationsTable();
    const TTableDescription &p = Tsl::Description();
    const TTableDescription &i = Tei::Description();
    const TTableDescription &d = Tod_tdiplom::Description();
    const TTableDescription &s = Tod_predmet::Description();
    const QString pupil = Joined({p.Qualified(Tsl::Surname), p.Qualified(Tsl::Name), p.Qualified(Tsl::Fname)},
                                 u"||' '||"_s);
    const auto own = [&m](int column) { return m.Item(column); };
    TViewDeclaration list{
        .items = {m.KeyItem(),
                  {pupil, kPupil, u"Ученик"_s},
                  {i.Qualified(Tei::Nameedinst), kInstitution, u"Наименование ОУ"_s},
                  {d.Qualified(Tod_tdiplom::Name), u"nmtdipl"_s, u"Диплом"_s},
                  {s.Qualified(Tod_predmet::Name), u"nmpredm"_s, u"Предмет"_s},
                  {own(Tod_dmanage::Clmng).expression, kClmng, u"Класс"_s},
                  {own(Tod_dmanage::Ingroup).expression, kIngroup, u"Коллектив"_s},
                  {u" fgetnastavnik"_s + kwOpenParen + m.QualifiedKey() + kwCloseParen, kMentor, u"Наставник"_s},
                  {own(Tod_dmanage::Note).expression, kNote, u"Примечание"_s},
                  // Hidden: what the editor reads a row by.
                  {own(Tod_dmanage::Student).expression, kStudent},
                  {own(Tod_dmanage::School).expression, kSchool},
                  {own(Tod_dmanage::Diplomtype).expression, kDiplomtype},
                  {own(Tod_dmanage::Idpredmet).expression, kIdpredmet},
                  {MentorPlace(), kIdtws}},
        .relations = {m.table, p.table, i.table, d.table, s.table},
        .joins = {{m.Qualified(Tod_dmanage::Student), p.QualifiedKey()},
                  {m.Qualified(Tod_dmanage::School), i.QualifiedKey()},
                  {m.Qualified(Tod_dmanage::Diplomtype), d.QualifiedKey()},
                  {m.Qualified(Tod_dmanage::Idpredmet), s.QualifiedKey()}},
        // No event: no rows.
        .conditions = {m.Qualified(Tod_dmanage::Concurs) + kwEquals + (m_eventId.isEmpty() ? u"-1"_s : m_eventId)}};
    // The split goes by position: the first nine items are shown, the rest become extras. With 14
    // items, 5 are hidden; an item added among the shown ones needs this number raised too, or the
    // remark, the last of them, turns into an extra.
    constexpr int kShown = 9;
    const int hidden = int(list.items.size()) - kShown;
    m_view->SetSize(kShown, hidden);
    for (int c = 0; c < kShown; ++c)
        m_view->SetColumn(c, list.items[c].alias, list.items[c].caption);
    for (int e = 0; e < hidden; ++e)
        m_view->SetExtra(e, list.items[kShown + e].alias);
    m_view->SetKeys(m.key);
    m_view->SetSource(list.SelectText());
    m_view->SetName(kViewName);
    m_view->LoadColumnOrder();
}

bool TEventParticipations::ParticipationStatement(const QString &id, const TParticipationValues &values,
                                                  QString *statement, QString *savedId)
{
    Tod_dmanage &p = *m_participations;
    if (id.isEmpty()) {
        p.ResetRecord(0);
    } else if (p.ReadRecord(id, true).code != 0) {
        ShowError(Tdbtable::kNotChanged);
        return false;
    }
    p.SetStudent(values.student);
    p.SetSchool(values.school);
    p.SetConcurs(m_eventId);
    p.SetDiplomtype(values.diplomtype);
    p.SetIdpredmet(values.idpredmet);
    p.SetClmng(values.clmng);
    p.SetIngroup(values.ingroup);
    p.SetNote(values.noteAddition);
    // As an insert or update checks them: an empty class is a 0 by then.
    p.NormalizeValues();
    if (!p.CheckValues())
        return false;
    // Three outcomes: 1 ends the save, 0 means an equal participation was found, anything else
    // goes on. The lookup follows NormalizeValues, so a class left empty is looked up as 0.
    const TRCmd same = p.IdentifyRecord(id);
    if (same.code == 1)
        return false;
    if (same.code == 0) {
        ShowError(kExists);
        return false;
    }
    // The false asks for the statement without running it; WriteChecked runs it together with the
    // mentor's. For an insert the answer already carries the new id, which the mentor link needs.
    const TRCmd written = id.isEmpty() ? p.InsertRecord(false) : p.UpdateRecord(false);
    if (written.code != 0)
        return false;
    *statement = written.sql;
    *savedId = id.isEmpty() ? written.value : id;
    return true;
}

bool TEventParticipations::MentorStatement(const QString &id, const QString &idtws, QString *statement)
{
    Tod_tmanage &t = *m_mentors;
    t.ResetRecord(0);
    t.SetDiplom(id);
    // A new participation has no link yet.
    const TRCmd link = m_newParticipation ? Result(2) : t.IdentifyRecord(QString());
    if (link.code == 1)
        return false;
    // Two questions decide: is there a link, and is a place given. Neither: nothing to write; a
    // place alone: insert; a link alone: delete; both: update.
    TRCmd written = Result(0);
    if (link.code == 2) {
        // Leaves *statement as it came; both callers pass an empty string and take that as nothing
        // to write.
        if (idtws.isEmpty())
            return true;
        t.SetIdtws(idtws);
        written = t.InsertRecord(false);
    } else if (idtws.isEmpty()) {
        written = t.DeleteRecord(link.value, false);
    } else {
        if (t.ReadRecord(link.value, true).code != 0)
            return false;
        t.SetIdtws(idtws);
        written = t.UpdateRecord(false);
    }
    if (written.code != 0)
        return false;
    *statement = written.sql;
    return true;
}

bool TEventParticipations::Statements(const QString &id, const TParticipationValues &values, QStringList *statements,
                                      QString *savedId)
{
    QString participation, mentor;
    // Kept in a flag because MentorStatement gets *savedId, which for a new participation is
    // already filled and no longer tells new from stored.
    m_newParticipation = id.isEmpty();
    if (!ParticipationStatement(id, values, &participation, savedId)
        || !MentorStatement(*savedId, values.idtws, &mentor))
        return false;
    statements->clear();
    for (const QString &statement : {participation, mentor})
        if (!statement.isEmpty())
            statements->append(statement);
    return true;
}

int TEventParticipations::LockStored(const QString &id, TParticipationShown *stored)
{
    const TTableDescription &m = ParticipationsTable();
    const TSqlValue key = TdmbADO::SqlInteger(id, m.key);
    if (key.IsRefused() || key.IsEmpty())
        return 0;
    QStringList columns;
    for (int c : {Tod_dmanage::Student, Tod_dmanage::School, Tod_dmanage::Diplomtype, Tod_dmanage::Idpredmet,
                  Tod_dmanage::Clmng, Tod_dmanage::Ingroup, Tod_dmanage::Note})
        columns << m.Qualified(c);
    // Becomes column 7, behind the seven table columns 0 to 6. The texts below are read by
    // position, so a column added or moved above shifts them.
    columns << MentorPlace();
    std::unique_ptr<DataSet> row(db->NewQuery());
    // The row lock of `for update` lasts until the transaction ends, so this must run between
    // BeginTransaction and the commit.
    if (!db->OpenQuery(row.get(), kwSelect + u' ' + columns.join(kwComma) + kwFrom + m.table + kwWhere + m.QualifiedKey()
                                      + kwEquals + key.Sql() + u" for update"_s,
                       kSaveCaption))
        return -1;
    if (row->rowCount() == 0)
        return 0;
    const auto text = [&row](int column) { return row->fieldText(column); };
    *stored = {.student = text(0), .school = text(1), .diplomtype = text(2), .idpredmet = text(3),
               .clmng = text(4), .ingroup = text(5), .note = text(6), .idtws = text(7)};
    return 1;
}

bool TEventParticipations::WriteChecked(const QString &id, const TParticipationValues &values,
                                        const TParticipationShown &shown, QString *savedId)
{
    // The participation stays locked from the comparison to the write: another save of it
    // waits, and then finds it changed.
    TParticipationShown stored;
    const int found = id.isEmpty() ? 0 : LockStored(id, &stored);
    if (found < 0)
        return false;
    // Text is compared with text in eight fields: a class shown as 9 and stored as 10 stops the
    // save. A stored id for which LockStored gave 0 passes here; ParticipationStatement then stops
    // it if the record cannot be read.
    if (found == 1 && !(stored == shown)) {
        ShowError(kChangedMeanwhile);
        return false;
    }
    QStringList statements;
    QString saved;
    if (!Statements(id, values, &statements, &saved))
        return false;
    // The statements run as one text with nothing put between them, so each has to bring its own
    // terminator. An empty list is a success: the values are stored already.
    if (!statements.isEmpty() && !db->ExecCommand(statements.join(QString()), kSaveCaption))
        return false;
    *savedId = saved;
    return true;
}

bool TEventParticipations::Save(const QString &id, const TParticipationValues &values,
                                const TParticipationShown &shown, QString *savedId)
{
    if (m_eventId.isEmpty()) {
        ShowError(kNoEvent);
        return false;
    }
    QString saved;
    // A save the server gave up because another met it at the same moment wrote nothing: it
    // runs once more by itself, and only a second such failure is told (by the rollback).
    for (int attempt = 1;; ++attempt) {
        // Each round locks and compares anew, so if the other save changed this participation, the
        // second round refuses it as changed instead of writing over it.
        if (db->BeginTransaction(kSaveCaption) && WriteChecked(id, values, shown, &saved)
            && db->CommitTransaction(kSaveCaption))
            break;
        // Looked at before the rollback, which would tell the failure; TakeFailure removes it
        // first when the round is to be repeated. At attempt 2 this is false whatever the failure,
        // so the loop ends.
        const bool again = attempt == 1 && TdmbADO::IsConcurrencyFailure(db->Failure().sqlState);
        if (again)
            db->TakeFailure();
        db->RollbackTransaction();
        if (!again)
            return false;
    }
    // The login's row rules skip an update of what it may not change, without an error: what
    // was written is then still to be written.
    QStringList left;
    QString again;
    // Composed again from the stored record, the same values should leave nothing to write. A new
    // participation is left out: with an empty id its values would make one more insert, or be
    // refused as equal to the one just saved.
    if (!id.isEmpty() && (!Statements(id, values, &left, &again) || !left.isEmpty())) {
        ShowError(Tdbtable::kNotChanged);
        return false;
    }
    *savedId = saved;
    return true;
}

bool TEventParticipations::Delete(const QString &id)
{
    QString mentor;
    // A Save of a new participation leaves this true, and MentorStatement would then skip the
    // lookup and miss the link to delete.
    m_newParticipation = false;
    if (!MentorStatement(id, QString(), &mentor))
        return false;
    const TRCmd participation = m_participations->DeleteRecord(id, false);
    if (participation.code != 0)
        return false;
    QStringList statements{participation.sql};
    // The link goes first because it refers to the participation.
    if (!mentor.isEmpty())
        statements.prepend(mentor);
    if (!m_participations->ExecAllOrNothing(statements, kDeleteCaption))
        return false;
    // The login's row rules skip what it may not change, without an error.
    if (m_participations->ReadRecord(id, false).code != 2) {
        // Code 2, no such record, is the one proof of the delete; a read that failed ends here
        // too.
        ShowError(Tdbtable::kNotDeleted);
        return false;
    }
    return true;
}
