/*
 * Shows one event in the edit controls and copies the controls back to the events table.
 * ShowListRecord reads the event of the list's current row and turns its three stored ids into
 * names through the directories; ReadControls goes the other way. The names kept at loading link
 * the two: they let a save reuse the stored ids and let NamesChanged tell whether the user picked
 * something else.
 */
#include "Ufremp.h"

#include "DataSet.h"
#include "Uccnss.h"
#include "Ucod_predmet.h"
#include "Ucodlvls.h"
#include "Ucodtps.h"
#include "Ukeywords.h"
#include "Uselectcombo.h"

#include <QComboBox>
#include "DateEdits.h"
#include <QLineEdit>
#include <QVBoxLayout>

// The base comes first and sets db, which the three directories need.
Tfremp::Tfremp(QWidget *owner, Tcnss *table)
    : TGiftedFrame(owner, QStringLiteral("fremp"), QSize(581, 170), table), events(table),
      levels(std::make_unique<Todlvls>(db)), types(std::make_unique<Todtps>(db)), subjects(std::make_unique<Tod_predmet>(db))
{
    Row1(QStringLiteral("  Наименование мероприятия*"))->addWidget(edtnmmp = FlatEdit(pedt, "edtnmmp"));
    Row2Left(QStringLiteral(" Уровень*"))->addWidget(cmbxlmp = PickOnly(pedt, "cmbxlmp"));
    Row2Right(QStringLiteral(" Тип*"))->addWidget(cmbxtmp = PickOnly(pedt, "cmbxtmp"));
    dtmp = Row3Date(QStringLiteral(" Дата начала*"), "dtmp");
    Row3Right(QStringLiteral(" Предмет мероприятия*"))->addWidget(cmbxpmp = PickOnly(pedt, "cmbxpmp"));
    FillLists();
}

Tfremp::~Tfremp() = default;

void Tfremp::FillLists()
{
    // The three lists travel together.
    const auto list = [](QComboBox *box, Tdbtable &directory, const QString &column) {
        // Only one column is selected, so ordering by 1 sorts by the name.
        const QString sql = kwSelect + column + kwFrom + directory.TableInfo(0) + kwOrderBy + QStringLiteral(" 1");
        return TComboList{box, sql, column};
    };
    LoadSortedCombos(db, {list(cmbxlmp, *levels, levels->GetName(0)), list(cmbxtmp, *types, types->GetName(0)),
                          list(cmbxpmp, *subjects, subjects->GetName(0))});
}

void Tfremp::ClearFields()
{
    ClearControls();
    TGiftedFrame::ClearFields();
}

// Leaves the events table alone, unlike ClearFields: ShowListRecord calls it after reading the
// event, when a reset would lose what was just read.
void Tfremp::ClearControls()
{
    edtnmmp->clear();
    for (QComboBox *box : {cmbxlmp, cmbxtmp, cmbxpmp})
        box->setCurrentIndex(-1);
    dtmp->setDate(kNoDate);
    for (TShownName *shown : {&shownLevel, &shownType, &shownSubject})
        shown->Clear();
}

bool Tfremp::NamesChanged() const
{
    return shownLevel.Changed(cmbxlmp) || shownType.Changed(cmbxtmp) || shownSubject.Changed(cmbxpmp);
}

bool Tfremp::ReadControls()
{
    events->SetName(edtnmmp->text());
    // Every look-up runs, so that every message shows; one that fails stops the save. A name
    // left as it was shown keeps its stored id.
    QString level, type, subject;
    bool found = PickedId(shownLevel, cmbxlmp, *levels, levels->GetName(0), kNoLevel, level);
    // The call stands left of && so that it runs even when found is already false.
    found = PickedId(shownType, cmbxtmp, *types, types->GetName(0), kNoType, type) && found;
    found = PickedId(shownSubject, cmbxpmp, *subjects, subjects->GetName(0), kNoSubject, subject) && found;
    // All three ids are set or none, so a failed look-up cannot leave the table with a mix of new
    // and old picks.
    if (found) {
        events->SetLevel(level);
        events->SetType(type);
        events->SetPredmet(subject);
    }
    events->SetDate(DateText(dtmp, events->GetDate(2)));
    return found;
}

bool Tfremp::ShowListRecord()
{
    // An empty list is a valid state, so the frame is emptied and the answer is still true.
    if (!list || list->rowCount() == 0) {
        ClearFields();
        return true;
    }
    if (!ReadShownRecord(*events, list->fieldText(listKeyField)))
        return false;
    ClearControls();
    // The level, type and subject are read together, each once.
    const TRememberedReads remembered({levels.get(), types.get(), subjects.get()});
    ReadAheadRemembered(db,
                        {{levels.get(), events->GetLevel(2)}, {types.get(), events->GetType(2)},
                         {subjects.get(), events->GetPredmet(2)}},
                        TGiftedTable::kReadCaption);
    levels->ReadRecord(events->GetLevel(2), true);
    types->ReadRecord(events->GetType(2), true);
    subjects->ReadRecord(events->GetPredmet(2), true);
    edtnmmp->setText(events->GetName(2));
    SelectComboItem(cmbxlmp, levels->GetName(2));
    SelectComboItem(cmbxtmp, types->GetName(2));
    SelectComboItem(cmbxpmp, subjects->GetName(2));
    dtmp->setDate(DateOf(events->GetDate(2)));
    // Kept after the selections, since each takes the box as it now stands together with the id
    // stored in the event.
    shownLevel.Keep(cmbxlmp, events->GetLevel(2));
    shownType.Keep(cmbxtmp, events->GetType(2));
    shownSubject.Keep(cmbxpmp, events->GetPredmet(2));
    return true;
}
