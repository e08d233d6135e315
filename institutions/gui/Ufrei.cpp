#include "Ufrei.h"

#include "DataSet.h"
#include "Ucei.h"
#include "Uckedinst.h"
#include "Ucregions.h"
#include "Uselectcombo.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

Tfrei::Tfrei(QWidget *owner, Tei *table) : TInstitutionFrame(owner, QStringLiteral("frei"), table->Db(), table)
{
    QVBoxLayout *field = DistrictField();
    QWidget *place = field->parentWidget();
    auto *line = new QHBoxLayout;
    line->setSpacing(0);
    field->addLayout(line);
    edtreg = new QLineEdit(place);
    edtreg->setObjectName(QStringLiteral("edtreg"));
    edtreg->setReadOnly(true);
    line->addWidget(edtreg, 1);
    ASelreg = new QAction(QStringLiteral("…"), this);
    ASelreg->setObjectName(QStringLiteral("ASelreg"));
    ASelreg->setToolTip(QStringLiteral("Открыть справочник районов"));
    connect(ASelreg, &QAction::triggered, this, [this] { ASelregExecute(); });
    auto *button = new QToolButton(place);
    button->setDefaultAction(ASelreg);
    line->addWidget(button);
    Finish();
}

Tfrei::~Tfrei() = default;

void Tfrei::ClearControls()
{
    TInstitutionFrame::ClearControls();
    edtreg->clear();
    regions->Cache()->Clear();
}

bool Tfrei::ShowListRecord()
{
    if (!list || list->rowCount() == 0) {
        ClearFields();
        return true;
    }
    if (!ReadShownRecord(*written, list->fieldText(listKeyField)))
        return false;
    ClearControls();
    edtnmei->setText(written->GetNameedinst(2));
    edtemails->setText(written->GetEmail(2));
    edturlei->setText(written->GetUrlei(2));
    // The names the institution shows are read together, each once: the district's cache
    // entry takes the district read here.
    const TRememberedReads remembered({regions.get(), types.get(), kinds.get()});
    ReadAheadRemembered(db,
                        {{regions.get(), written->GetRegionid(2)},
                         {types.get(), written->GetTypeid(2)},
                         {kinds.get(), written->GetKindid(2)}},
                        kListQueryCaption);
    // The district becomes the one entry of the districts' cache, where a save takes it from.
    if (regions->ReadRecord(written->GetRegionid(2), true).code == 0) {
        regions->CachedIndexOf(regions->KeyInfo(2));
        edtreg->setText(regions->Cache()->GetValue(0));
    }
    SelectComboItem(cmbxlocation, written->GetCityvillage(2));
    SelectComboItem(cmbxstatus, written->GetStatusei(2));
    // A type or kind that cannot be read shows none (not the one read before).
    SelectComboItem(cmbxtei, types->ReadRecord(written->GetTypeid(2), true).code == 0 ? types->GetTypeedinst(2) : QString());
    SelectComboItem(cmbxkei, kinds->ReadRecord(written->GetKindid(2), true).code == 0 ? kinds->GetKindedinst(2) : QString());
    mmaddinf->setPlainText(written->GetAddinformation(2));
    mminfadm->setPlainText(written->GetSchmodule(2));
    KeepShownNames();
    return true;
}

bool Tfrei::ReadDistrict()
{
    // The district last loaded or picked; none leaves the value empty for the checks.
    written->SetRegionid(regions->Cache()->GetKey(0));
    return true;
}

QString Tfrei::LocationSource() const { return written->TableInfo(0); }

void Tfrei::ASelregExecute()
{
    regions->PrepareView(0);
    regions->OpenListForm(0, 0, true);
    const QString before = edtreg->text();
    edtreg->setText(regions->Cache()->Count() == 0 ? QString() : regions->Cache()->GetValue(0));
    // The picker is how the user edits the read-only district line.
    if (edtreg->text() != before)
        emit edtreg->textEdited(edtreg->text());
}
