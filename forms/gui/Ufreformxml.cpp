/*
 * Edits a form record through a base frame shared by the view's and the table's editors.
 * LoadRecord reads the list's current row into the table object and the controls, and
 * CollectValues takes the controls back, so that IsChanged can tell whether there is anything to
 * save. A picked workbook is a second, separate kind of change, which the derived frame reports
 * through PendingFile and stores once the record itself is saved. Derived constructors must call
 * AddStateAndNote, since loading and collecting use the controls it makes.
 */
#include "Ufreformxml.h"

#include "DataSet.h"
#include "Ucconsts.h"
#include "Ucei.h"
#include "Ucformsxml.h"
#include "Ucshablons.h"
#include "Ucstavrel.h"
#include "Ucvedinst.h"
#include "Ucvformsxml.h"
#include "Udmb_ado.h"
#include "Ueditframe.h"
#include "Ufrformsparts.h"
#include "Ukeywords.h"
#include "Umyutilites.h"
#include "Uselectcombo.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace formsgui;

// The description is kept by reference and so must outlive the frame. Just the name row is built
// here; the state and note controls stay null until the derived constructor has called
// AddStateAndNote.
TFormFrame::TFormFrame(QWidget *owner, TFormsBase *table, const TTableDescription &institutions, int nameColumn,
                       const QString &name)
    : QWidget(owner), db(table->Db()), table(table), consts(std::make_unique<Tconsts>(db)),
      templates(std::make_unique<Tshablons>(db)), institutions(institutions), nameColumn(nameColumn)
{
    pedt = MakeEditFrameShell(this, name, QSize(450, 180));
    rows = new QVBoxLayout(pedt);
    edtnmform = Captioned<QLineEdit>(pedt, rows, "lnmform", QStringLiteral(" Наименование формы"), "edtnmform");
    edtnmform->setReadOnly(true);
}

TFormFrame::~TFormFrame() = default;

void TFormFrame::AddStateAndNote()
{
    cmbxstatus_ = Captioned<QComboBox>(pedt, rows, "Label1", QStringLiteral(" Статус формы*"), "cmbxstatus_");
    edtaddinf = Captioned<QLineEdit>(pedt, rows, "Label5", QStringLiteral(" Примечание"), "edtaddinf");
    rows->addStretch(1);
    FillStatusList();
}

void TFormFrame::FillStatusList()
{
    // The states are the distinct names of the constants of type 'xmlstate', in the order of their
    // keys.
    QStringList items;
    db->LoadDistinctValues(kwSelect + consts->GetConstname(0) + QStringLiteral(", ") + consts->KeyInfo(0) + kwFrom
                               + consts->TableInfo(0) + kwWhere + consts->GetTypeconst(0)
                               + QStringLiteral("='xmlstate'") + kwOrderBy + consts->KeyInfo(0) + kwAsc,
                           consts->GetConstname(0), items, 0);
    cmbxstatus_->clear();
    cmbxstatus_->addItems(items);
    // Qt selects the first item when an empty combo box is filled, which would show a state nobody
    // chose.
    cmbxstatus_->setCurrentIndex(-1);
}

void TFormFrame::ClearFields()
{
    edtnmform->clear();
    edtaddinf->clear();
    cmbxstatus_->setCurrentIndex(-1);
}

void TFormFrame::CollectValues()
{
    table->SetAddinf(edtaddinf->text());
    // The combo box holds names alone, so the key to store is looked up by the name shown.
    const TRCmd state =
        consts->GetValue(consts->GetConstname(0), TdmbADO::SqlText(cmbxstatus_->currentText()), consts->KeyInfo(0));
    if (state.code != 0)
        ShowError(kNoStateId);
    else
        table->SetIdstate(state.value);
}

int TFormFrame::Saved(const QString &message)
{
    // The list is reloaded before the message, so it already shows the saved row while the user
    // reads, and callers can search it afterwards.
    if (refresh)
        refresh->trigger();
    ShowInfo(message);
    return 1;
}

int TFormFrame::UpdateData()
{
    CollectValues();
    // Kept because it is used twice: a picked file alone gets past the first test but must skip
    // the record's update.
    const bool changed = table->IsChanged();
    if (!changed && !PendingFile())
        return 1;
    if (changed && table->UpdateRecord(true).code != 0)
        return 0;
    // Reached when the record's own update has succeeded or was not needed. A refused update
    // returns earlier and leaves the file pending for another try.
    if (PendingFile())
        StorePendingFile(table->KeyInfo(2));
    return Saved(kUpdated);
}

void TFormFrame::LoadRecord()
{
    // Clearing first means that an empty list or a failed query leaves blank controls, not the
    // values of the row shown before.
    ClearFields();
    if (!list || list->rowCount() == 0)
        return;
    const QString id = list->fieldText(listKeyField);
    table->ReadRecord(id, true);
    // The form row holds its template and institution as keys, so their names come from a join.
    // Names asked for with 3 go into the query and those asked for with 0 read its fields back,
    // while 2 returns the value held in the record. The institution table comes from the
    // constructor's description, which lets one query serve both frames.
    const QString sql = kwSelect + templates->GetFilename(3) + QStringLiteral(", ") + templates->GetNameshablon(3)
        + QStringLiteral(", ") + table->GetAddinf(3) + QStringLiteral(", ") + institutions.Qualified(nameColumn) + kwFrom
        + table->TableInfo(0) + QStringLiteral(", ") + templates->TableInfo(0) + QStringLiteral(", ")
        + institutions.table + kwWhere + table->GetIdshablon(3) + kwEquals + templates->KeyInfo(3) + kwAnd
        + table->GetIdei(3) + kwEquals + institutions.QualifiedKey() + kwAnd + table->KeyInfo(3) + kwEquals
        + TdmbADO::SqlInteger(id).Sql();
    DataSet query;
    if (!db->OpenQuery(&query, sql, kNoData))
        return;
    edtnmform->setText(query.fieldText(templates->GetNameshablon(0)));
    edtaddinf->setText(table->GetAddinf(2));
    // The form holds its state as a key, so the constant is read to get the name that the combo
    // box can select.
    consts->ReadRecord(table->GetIdstate(2), true);
    SelectComboItem(cmbxstatus_, consts->GetConstname(2));
    ShowLoaded(query.fieldText(templates->GetFilename(0)), query.fieldText(institutions.columns[nameColumn].name));
}

void TFormFrame::MoveTo(bool next)
{
    // The controls are collected first, or IsChanged would not see what was just typed. Answering
    // No still moves on, and LoadRecord then replaces the edits with the next row.
    CollectValues();
    if ((table->IsChanged() || PendingFile()) && AskYesNo(kAskSave))
        UpdateData();
    if (list) {
        if (next)
            list->next();
        else
            list->prior();
    }
    LoadRecord();
}

void TFormFrame::NextRecord() { MoveTo(true); }

void TFormFrame::PriorRecord() { MoveTo(false); }

// ---- the frame of the forms view -----------------------------------------------------------------

Tvfreformxml::Tvfreformxml(QWidget *owner, Tvformsxml *table)
    : TFormFrame(owner, table, Tvedinst::Description(), Tvedinst::Nameedinst, QStringLiteral("vfreformxml"))
{
    AddStateAndNote();
}

int Tvfreformxml::InsertData()
{
    ShowInfo(kNoInsert);
    return 0;
}

// ---- the frame of the forms table ------------------------------------------------------------------

Tfreformxml::Tfreformxml(QWidget *owner, Tformsxml *table)
    : TFormFrame(owner, table, Tei::Description(), Tei::Nameedinst, QStringLiteral("freformxml")), forms(table)
{
    AOpenform = GuardedAction(this, "AOpenform", QStringLiteral("Открыть файл"), [this] { AOpenformExecute(); });
    ASavexls = GuardedAction(this, "ASavexls", QStringLiteral("Загрузить заполненную форму в базу данных"),
                             [this] { ASavexlsExecute(); });
    AOpenform->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    ASavexls->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));

    // The text shown after a load is no file.
    edtfname = AddFileRow(pedt, Rows(), QStringLiteral(" Файл формы*"), &chooseFile,
                          [this](const QString &name) { edtfnameAfterDialog(name); },
                          {{"SpeedButton4", AOpenform}, {"SpeedButton1", ASavexls}});
    // Called after the file row is added, because it ends the layout with a stretch: the file box
    // then stands between the name and the state.
    AddStateAndNote();

    // AddFileRow was given the address of this member, not its value, so the function can be set
    // after the row is built and replaced later.
    chooseFile = [this](const QString &filter, QString &file) { return AskOpenFile(this, filter, file); };
    SetFileChosen(false);
}

void Tfreformxml::SetFileChosen(bool chosen)
{
    // The flag and the upload action change together here, so the action is enabled exactly while
    // fileChosen is true.
    fileChosen = chosen;
    ASavexls->setEnabled(chosen);
}

void Tfreformxml::ClearFields()
{
    TFormFrame::ClearFields();
    edtfname->clear();
    // LoadRecord calls this override, so moving to another row drops a picked workbook.
    SetFileChosen(false);
}

void Tfreformxml::ShowLoaded(const QString &fileName, const QString &institution)
{
    // Institution "A" with template file "b.xls" shows as "A_b.xls". Since this is no path, the
    // flag is dropped right after it.
    edtfname->setText(institution + u'_' + fileName);
    SetFileChosen(false);
}

bool Tfreformxml::IsDuplicate() { return ReportDuplicate(*table); }

int Tfreformxml::InsertData()
{
    CollectValues();
    if (IsDuplicate())
        return 1;
    const TRCmd r = table->InsertRecord(true);
    if (r.code != 0)
        return 0;
    // The workbook's values are stored under the new row's key, which is known once the insert has
    // succeeded.
    if (fileChosen)
        StorePendingFile(r.value);
    Saved(kInserted);
    // Saved has just triggered the list's refresh, so the new key is looked for after it.
    db->LocateRecord(list, listKeyField, r.value);
    return 1;
}

void Tfreformxml::StorePendingFile(const QString &id)
{
    // The filled workbook becomes the form's values; the workbook itself is not kept.
    forms->XlsToXml(id, edtfname->text());
    // Without this the next UpdateData would find the file still pending and read the same
    // workbook again.
    SetFileChosen(false);
}

void Tfreformxml::AOpenformExecute()
{
    // The id comes from the list's current row, and without one nothing is opened.
    const QString id = CurrentListId(list, listKeyField);
    if (!id.isEmpty())
        forms->XmlToXls(id, true);
}

void Tfreformxml::ASavexlsExecute()
{
    const QString id = CurrentListId(list, listKeyField);
    // The flag is tested as well as the id, because after a load the box holds a display text that
    // XlsToXml could not open.
    if (!id.isEmpty() && fileChosen)
        forms->XlsToXml(id, edtfname->text());
}

void Tfreformxml::edtfnameAfterDialog(const QString &name)
{
    // An empty name changes nothing, so a workbook picked earlier stays chosen.
    if (name.isEmpty())
        return;
    edtfname->setText(name);
    SetFileChosen(true);
}
