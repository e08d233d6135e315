/*
 * Shows one event's participations in a list and edits one of them in the panel below it. Retarget
 * takes the event from another list's current row; AEditExecute copies a row into the panel,
 * ASaveExecute hands the panel to the model and reloads the list. Picked ids are kept in members
 * beside the read-only lines that show their texts, so both must change together. m_id tells which
 * participation the panel holds, empty for a new one, and m_shown keeps its values as shown, for
 * the comparison at saving.
 */
#include "Ufdravel.h"

#include "DataSet.h"
#include "Ucldb_ado.h"
#include "Ucod_dmanage.h"
#include "Ucod_predmet.h"
#include "Ucod_tdiplom.h"
#include "Ucsl.h"
#include "Ucstavrel.h"
#include "Ucvedinst.h"
#include "Ucvworkers.h"
#include "Ufrvtbl.h"
#include "Ukeywords.h"
#include "Umyutilites.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The list plug-in's pick window: pick one read only, or pick one with adding and editing (the
// pupils: a winner not stored yet is entered, a misspelt one put right, where he is picked).
constexpr int kPickMode = 3;
constexpr int kPickEditMode = 0;
// The list definitions picked from: pupils and institutions their own (0), the workers by
// their places of work in their latest academic year (1), whose key is the place.
constexpr qint16 kPupilsView = 0;
constexpr qint16 kSchoolsView = 0;
constexpr qint16 kMentorsView = 1;

bool PickThroughList(Tdbtable &table, qint16 viewMode, bool editable, QString *id, QString *label)
{
    table.PrepareView(viewMode);
    // The window gives its answer through the table's cache. It is emptied first, so that a count
    // of 0 afterwards means nothing was picked, not that an earlier pick is still there.
    table.Cache()->Clear();
    table.OpenListForm(editable ? kPickEditMode : kPickMode, 0, true);
    if (table.Cache()->Count() == 0)
        return false;
    *id = table.Cache()->GetKey(0);
    *label = table.Cache()->GetValue(0);
    return true;
}

QAction *Command(QWidget *owner, const char *name, const QString &text, const QString &hint = QString())
{
    auto *a = new QAction(text, owner);
    a->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty())
        a->setToolTip(hint);
    return a;
}

QLineEdit *Shown(QWidget *owner, const char *name, bool readOnly)
{
    auto *edit = new QLineEdit(owner);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(readOnly);
    return edit;
}

// A read-only line with the buttons of its picker beside it.
QWidget *WithButtons(QWidget *owner, QLineEdit *edit, const QList<QAction *> &actions)
{
    auto *row = new QWidget(owner);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    edit->setParent(row);
    layout->addWidget(edit, 1);
    for (QAction *a : actions) {
        auto *button = new QToolButton(row);
        button->setDefaultAction(a);
        layout->addWidget(button);
    }
    return row;
}

} // namespace

Tfdravel::Tfdravel(TCstavrel *database, QWidget *owner)
    : QWidget(owner, Qt::Window), pick(&PickThroughList), model(database), db(database),
      m_pupils(std::make_unique<Tsl>(database)), m_schools(std::make_unique<Tvedinst>(database)),
      m_mentors(std::make_unique<Tvworkers_>(database))
{
    setObjectName(u"fdravel"_s);
    resize(900, 600);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Vertical, this);
    column->addWidget(split);

    frvdm = new Tfrvtbl(split, db);
    frvdm->setObjectName(u"frvdm"_s);
    split->addWidget(frvdm);
    auto *panel = new QWidget(split);
    panel->setObjectName(u"pedt"_s);
    split->addWidget(panel);
    split->setStretchFactor(0, 1);

    ANew = Command(this, "ANew", u"Добавить"_s, u"Новое участие в мероприятии"_s);
    AEdit = Command(this, "AEdit", u"Изменить"_s, u"Изменить выбранное участие"_s);
    ASave = Command(this, "ASave", u"Сохранить"_s);
    ADelete = Command(this, "ADelete", u"Удалить"_s, u"Удалить выбранное участие"_s);
    APickPupil = Command(this, "APickPupil", u"…"_s, u"Выбрать ученика"_s);
    APickSchool = Command(this, "APickSchool", u"…"_s, u"Выбрать ОУ"_s);
    APickMentor = Command(this, "APickMentor", u"…"_s, u"Выбрать наставника"_s);
    AClearMentor = Command(this, "AClearMentor", u"×"_s, u"Без наставника"_s);
    connect(ANew, &QAction::triggered, this, &Tfdravel::ANewExecute);
    connect(AEdit, &QAction::triggered, this, &Tfdravel::AEditExecute);
    connect(ASave, &QAction::triggered, this, &Tfdravel::ASaveExecute);
    connect(ADelete, &QAction::triggered, this, &Tfdravel::ADeleteExecute);
    connect(APickPupil, &QAction::triggered, this, &Tfdravel::APickPupilExecute);
    connect(APickSchool, &QAction::triggered, this, &Tfdravel::APickSchoolExecute);
    connect(APickMentor, &QAction::triggered, this, &Tfdravel::APickMentorExecute);
    connect(AClearMentor, &QAction::triggered, this, &Tfdravel::AClearMentorExecute);

    // The list's own record commands work on the panel: its delete would leave the mentor
    // link behind (and be refused for it), and the table has no editor of its own.
    const QList<std::pair<QAction *, QAction *>> routes{
        {frvdm->AEditRec, AEdit}, {frvdm->AAddRec, ANew}, {frvdm->ADelete, ADelete}};
    for (const auto &[own, ours] : routes) {
        // The frame's own handlers are cut off first, otherwise both would run. The signal goes to
        // our action and not to its slot: a disabled action ignores trigger(), so nothing happens
        // while there is no event.
        disconnect(own, &QAction::triggered, frvdm, nullptr);
        connect(own, &QAction::triggered, ours, &QAction::trigger);
    }
    // Cut off without a replacement: this window has no command for deleting the whole list.
    disconnect(frvdm->ADeleteAll, &QAction::triggered, frvdm, nullptr);

    // The order counts: BuildPanel needs the actions made above and makes the boxes filled next.
    // ClearPanel comes last because Qt selects the first item added to an empty box; it takes that
    // choice back and disables the commands until Retarget sets an event.
    BuildPanel(panel);
    FillDirectory(cmbxdiplom, Tod_tdiplom::Description());
    FillDirectory(cmbxpredmet, Tod_predmet::Description());
    ClearPanel();
}

// Members, the model with its list definition among them, are destroyed before QWidget deletes its
// children; left to Qt, the frame would still be there when the definition is gone.
Tfdravel::~Tfdravel()
{
    // The frame writes its grid state into the list definition's section: it goes first.
    delete frvdm;
    frvdm = nullptr;
}

void Tfdravel::BuildPanel(QWidget *panel)
{
    auto *layout = new QVBoxLayout(panel);
    auto *bar = new QHBoxLayout();
    lpanel = new QLabel(panel);
    lpanel->setObjectName(u"lpanel"_s);
    bar->addWidget(lpanel, 1);
    for (QAction *a : {ANew, AEdit, ASave, ADelete}) {
        auto *button = new QToolButton(panel);
        // The button follows its action's text and enabled state, so ClearPanel need only switch
        // the actions.
        button->setDefaultAction(a);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(button);
    }
    layout->addLayout(bar);

    auto *form = new QFormLayout();
    // Read only, because what is saved is the picked id: a text typed here would no longer match
    // it.
    edtpupil = Shown(panel, "edtpupil", true);
    edtschool = Shown(panel, "edtschool", true);
    edtmentor = Shown(panel, "edtmentor", true);
    edtclass = Shown(panel, "edtclass", false);
    edtgroup = Shown(panel, "edtgroup", false);
    edtnoteadd = Shown(panel, "edtnoteadd", false);
    cmbxdiplom = new QComboBox(panel);
    cmbxdiplom->setObjectName(u"cmbxdiplom"_s);
    cmbxpredmet = new QComboBox(panel);
    cmbxpredmet->setObjectName(u"cmbxpredmet"_s);
    mmnote = new QPlainTextEdit(panel);
    mmnote->setObjectName(u"mmnote"_s);
    mmnote->setReadOnly(true);
    mmnote->setMaximumHeight(60);
    lnote = new QLabel(kNoteHint, panel);
    lnote->setObjectName(u"lnote"_s);
    lnote->setWordWrap(true);
    form->addRow(u"Ученик*"_s, WithButtons(panel, edtpupil, {APickPupil}));
    form->addRow(u"ОУ*"_s, WithButtons(panel, edtschool, {APickSchool}));
    form->addRow(u"Диплом*"_s, cmbxdiplom);
    form->addRow(u"Предмет*"_s, cmbxpredmet);
    form->addRow(u"Класс"_s, edtclass);
    form->addRow(u"Коллектив"_s, edtgroup);
    form->addRow(u"Наставник"_s, WithButtons(panel, edtmentor, {APickMentor, AClearMentor}));
    form->addRow(u"Примечание"_s, mmnote);
    form->addRow(u"Дополнить примечание"_s, edtnoteadd);
    form->addRow(QString(), lnote);
    layout->addLayout(form);
}

void Tfdravel::FillDirectory(QComboBox *box, const TTableDescription &directory)
{
    // Directory texts and ids as stored: nothing of the user's reaches this statement.
    const QString name = directory.columns.at(0).name;
    std::unique_ptr<DataSet> query(db->NewQuery());
    // If the query fails, the box stays empty and the window still opens; a save then passes an
    // empty id for it.
    if (!db->OpenQuery(query.get(),
                       kwSelect + directory.key + kwComma + name + kwFrom + directory.table + kwOrderBy + name,
                       Tdbtable::kGetValueCaption))
        return;
    // The name is what the user sees, the id is the item's data: AEditExecute finds an item by it
    // and ASaveExecute reads it back.
    for (query->first(); !query->eof(); query->next())
        box->addItem(query->fieldText(name), query->fieldText(directory.key));
    query->close();
}

void Tfdravel::Retarget(DataSet *list, const QString &keyField)
{
    // Without a usable row the id is empty: SetEvent tells that there is no event and defines an
    // empty list, and ClearPanel below leaves the commands disabled.
    const bool onRow = list && list->isOpen() && list->currentRow() >= 0 && list->hasField(keyField);
    model.SetEvent(onRow ? list->fieldText(keyField) : QString());
    setWindowTitle(kCaption + model.EventName());
    // Bound after SetEvent, which redefines the view, and reloaded after the binding, so that the
    // rows are the new event's.
    frvdm->BindTable(model.Participations(), model.View(), 1);
    frvdm->ADeleteAll->setEnabled(false);
    frvdm->ADeleteAll->setVisible(false);
    frvdm->tbtndelall->setVisible(false);
    frvdm->AReload->trigger();
    // Last, because it enables the commands by the model's event, and because the panel may still
    // hold a participation of the event before.
    ClearPanel();
}

void Tfdravel::ClearPanel()
{
    m_id.clear();
    m_student.clear();
    m_school.clear();
    m_idtws.clear();
    m_shown = {};
    for (QLineEdit *edit : {edtpupil, edtschool, edtclass, edtgroup, edtmentor, edtnoteadd})
        edit->clear();
    // With no item chosen currentData() is empty, so a forgotten choice is not saved as the
    // previous one.
    cmbxdiplom->setCurrentIndex(-1);
    cmbxpredmet->setCurrentIndex(-1);
    mmnote->clear();
    lpanel->setText(kNewPanel);
    const bool onEvent = !model.EventId().isEmpty();
    for (QAction *a : {ANew, AEdit, ASave, ADelete})
        a->setEnabled(onEvent);
}

void Tfdravel::ANewExecute() { ClearPanel(); }

void Tfdravel::AEditExecute()
{
    DataSet *rows = frvdm->qtbl;
    if (!rows || !rows->isOpen() || rows->currentRow() < 0)
        return;
    // Needed although the fields are filled below: edtnoteadd is not among them, and an addition
    // typed for another participation would be saved to this one.
    ClearPanel();
    const auto text = [rows](const QString &column) { return rows->fieldText(column); };
    m_id = text(model.View()->GetEditKey());
    m_student = text(TEventParticipations::kStudent);
    m_school = text(TEventParticipations::kSchool);
    m_idtws = text(TEventParticipations::kIdtws);
    edtpupil->setText(text(TEventParticipations::kPupil));
    edtschool->setText(text(TEventParticipations::kInstitution));
    edtmentor->setText(text(TEventParticipations::kMentor));
    // An id the directory does not hold gives -1 and an empty box; a save would then pass an empty
    // id for this field.
    cmbxdiplom->setCurrentIndex(cmbxdiplom->findData(text(TEventParticipations::kDiplomtype)));
    cmbxpredmet->setCurrentIndex(cmbxpredmet->findData(text(TEventParticipations::kIdpredmet)));
    edtclass->setText(text(TEventParticipations::kClmng));
    edtgroup->setText(text(TEventParticipations::kIngroup));
    mmnote->setPlainText(text(TEventParticipations::kNote));
    lpanel->setText(kEditPanel + m_id);
    // Taken from the row, not from the boxes, which may show none. The row is as old as the last
    // reload: if the stored class went from 9 to 10 since, m_shown says 9 and Save refuses.
    m_shown = {.student = m_student,
               .school = m_school,
               .diplomtype = text(TEventParticipations::kDiplomtype),
               .idpredmet = text(TEventParticipations::kIdpredmet),
               .clmng = text(TEventParticipations::kClmng),
               .ingroup = text(TEventParticipations::kIngroup),
               .note = text(TEventParticipations::kNote),
               .idtws = m_idtws};
}

void Tfdravel::ASaveExecute()
{
    const TParticipationValues values{.student = m_student,
                                      .school = m_school,
                                      .diplomtype = cmbxdiplom->currentData().toString(),
                                      .idpredmet = cmbxpredmet->currentData().toString(),
                                      .clmng = edtclass->text(),
                                      .ingroup = edtgroup->text(),
                                      .noteAddition = edtnoteadd->text(),
                                      .idtws = m_idtws};
    QString saved;
    if (!model.Save(m_id, values, m_shown, &saved))
        return; // the panel keeps what the user entered
    frvdm->AReload->trigger();
    // Loads the saved row again to get its id and a fresh m_shown. After changing class 9 to 10,
    // the old m_shown would still say 9 and the next save would be refused as changed meanwhile.
    if (frvdm->qtbl->locate(model.View()->GetEditKey(), saved))
        AEditExecute();
    else
        ClearPanel();
}

void Tfdravel::ADeleteExecute()
{
    DataSet *rows = frvdm->qtbl;
    if (!rows || !rows->isOpen() || rows->currentRow() < 0)
        return;
    // The list's current row is deleted, which need not be the participation in the panel.
    const QString id = rows->fieldText(model.View()->GetEditKey());
    if (!AskYesNo(Tfrvtbl::kAskDeleteOne) || !model.Delete(id))
        return;
    // Kept in the panel, a deleted participation would leave its id in m_id and the next save
    // would fail. An edit of another participation is left alone.
    if (id == m_id)
        ClearPanel();
    frvdm->AReload->trigger();
}

bool Tfdravel::PickInto(Tdbtable &table, qint16 viewMode, bool editable, QString *id, QLineEdit *shown)
{
    // Local, so that a cancelled pick leaves the id and its text as they were; they are replaced
    // together or not at all.
    QString picked, label;
    if (!pick || !pick(table, viewMode, editable, &picked, &label) || picked.isEmpty())
        return false;
    *id = picked;
    shown->setText(label);
    return true;
}

void Tfdravel::APickPupilExecute() { PickInto(*m_pupils, kPupilsView, true, &m_student, edtpupil); }

void Tfdravel::APickSchoolExecute() { PickInto(*m_schools, kSchoolsView, false, &m_school, edtschool); }

void Tfdravel::APickMentorExecute() { PickInto(*m_mentors, kMentorsView, false, &m_idtws, edtmentor); }

// Writes nothing yet: at the next save the empty place makes the model delete the stored link, if
// there is one.
void Tfdravel::AClearMentorExecute()
{
    m_idtws.clear();
    edtmentor->clear();
}
