/*
 * Lays out the five pupil edits and carries their values between the controls and the pupil table.
 * LoadRecord reads the row the list stands on and fills the controls; ReadControls puts them back
 * into the same table object, from which the base frame saves. The two concrete frames differ in
 * the table, the name, the size and the clearing flag.
 */
#include "Ufresl.h"

#include "DataSet.h"
#include "Ucsl.h"
#include "Ucvsls.h"

#include "DateEdits.h"
#include <QLineEdit>
#include <QVBoxLayout>

TPupilFrame::TPupilFrame(QWidget *owner, const QString &name, const QSize &size, TPupilTable *table, bool clears)
    : TGiftedFrame(owner, name, size, table), pupils(table), clearsOnLoad(clears)
{
    Row1(QStringLiteral("  Фамилия*"))->addWidget(edtsnm = FlatEdit(pedt, "edtsnm"));
    Row2Left(QStringLiteral(" Имя*"))->addWidget(edtnm = FlatEdit(pedt, "edtnm"));
    Row2Right(QStringLiteral(" Отчество*"))->addWidget(edtfnm = FlatEdit(pedt, "edtfnm"));
    dtb = Row3Date(QStringLiteral(" Дата рождения*"), "dtb");
    Row3Right(QStringLiteral(" Адрес"))->addWidget(edtadr = FlatEdit(pedt, "edtadr"));
}

void TPupilFrame::ClearFields()
{
    for (QLineEdit *edit : {edtsnm, edtnm, edtfnm, edtadr})
        edit->clear();
    dtb->setDate(kNoDate);
    TGiftedFrame::ClearFields();
}

// The values are plain text with nothing to look up, so the answer is true whatever was typed.
bool TPupilFrame::ReadControls()
{
    pupils->SetSurname(edtsnm->text());
    pupils->SetName(edtnm->text());
    pupils->SetFname(edtfnm->text());
    pupils->SetBorndate(DateText(dtb, pupils->GetBorndate(2)));
    pupils->SetAddress(edtadr->text());
    return true;
}

void TPupilFrame::LoadRecord()
{
    // Must come before the read: ClearFields also resets the pupils' record, which would wipe the
    // values just fetched.
    if (clearsOnLoad)
        ClearFields();
    if (!list || list->rowCount() == 0)
        return;
    pupils->ReadRecord(list->fieldText(listKeyField), true);
    edtsnm->setText(pupils->GetSurname(2));
    edtnm->setText(pupils->GetName(2));
    edtfnm->setText(pupils->GetFname(2));
    edtadr->setText(pupils->GetAddress(2));
    dtb->setDate(DateOf(pupils->GetBorndate(2)));
}

Tfresl::Tfresl(QWidget *owner, Tsl *table) : TPupilFrame(owner, QStringLiteral("fresl"), QSize(451, 304), table, true) {}

Tfresl::~Tfresl() = default;

Tfrevsl::Tfrevsl(QWidget *owner, Tvsls *view) : TPupilFrame(owner, QStringLiteral("frevsl"), QSize(451, 170), view, false) {}

Tfrevsl::~Tfrevsl() = default;
