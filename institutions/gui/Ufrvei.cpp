#include "Ufrvei.h"

#include "DataSet.h"
#include "Ucei.h"
#include "Ucenvironment.h"
#include "Ucregions.h"
#include "Ucstavrel.h"
#include "Ucvedinst.h"
#include "Ukeywords.h"
#include "Uselectcombo.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

Tfrvei::Tfrvei(QWidget *owner, Tvedinst *visible)
    : TInstitutionFrame(owner, QStringLiteral("frvei"), visible->Db(), nullptr, std::make_unique<Tei>(visible->Db())),
      view(visible)
{
    QVBoxLayout *field = DistrictField();
    cmbxreg = new QComboBox(field->parentWidget());
    cmbxreg->setObjectName(QStringLiteral("cmbxreg"));
    field->addWidget(cmbxreg);
    Finish();
}

Tfrvei::~Tfrvei() = default;

QList<TComboList> Tfrvei::OwnCombos() const
{
    // Exactly as written, letter case included: the privileged logins see every district.
    const TRegionSettings settings = TRegionSettings::Read(db->Environment()->Settings());
    const QString from = settings.IsPrivileged(db->Environment()->CurrentLogin()) ? regions->TableInfo(0) : view->TableInfo(0);
    const QString region = regions->GetRegion(0);
    return {{cmbxreg, kwSelect + region + kwFrom + from + kwOrderBy + QStringLiteral(" 1"), region}};
}

QString Tfrvei::LocationSource() const { return view->TableInfo(0); }

void Tfrvei::ClearControls()
{
    TInstitutionFrame::ClearControls();
    cmbxreg->setCurrentIndex(-1);
    shownDistrict.Clear();
}

bool Tfrvei::ShowListRecord()
{
    if (!list || list->rowCount() == 0) {
        ClearFields();
        return true;
    }
    const QString id = list->fieldText(listKeyField);
    {
        // The view's row and the table's (what IsChanged compares with) in one request.
        const TRememberedReads remembered({view, written});
        if (!ReadAheadRemembered(db, {{view, id}, {written, id}}, Tvedinst::Description().readCaption)
            || !ReadShownRecord(*view, id) || !ReadShownRecord(*written, id))
            return false;
    }
    ClearControls();
    edtnmei->setText(view->GetNameedinst(2));
    edtemails->setText(view->GetEmails(2));
    edturlei->setText(view->GetUrlei(2));
    SelectComboItem(cmbxreg, view->GetRegion(2));
    SelectComboItem(cmbxlocation, view->GetCityvillage(2));
    SelectComboItem(cmbxstatus, view->GetStatusei(2));
    SelectComboItem(cmbxtei, view->GetTypeedinst(2));
    SelectComboItem(cmbxkei, view->GetKindedinst(2));
    mmaddinf->setPlainText(view->GetAddinformation(2));
    mminfadm->setPlainText(view->GetSchmodule(2));
    KeepShownNames();
    shownDistrict.Keep(cmbxreg, written->GetRegionid(2));
    return true;
}

bool Tfrvei::NamesChanged() const { return TInstitutionFrame::NamesChanged() || shownDistrict.Changed(cmbxreg); }

bool Tfrvei::ReadDistrict()
{
    // Districts of several regions share names: a name picked anew is looked for among the
    // home region's districts, and only a name the home region lacks among every district
    // (a privileged login's list holds them all). The home region's number is an integer
    // (TRegionSettings::Read takes nothing else).
    const TRegionSettings settings = TRegionSettings::Read(db->Environment()->Settings());
    const QStringList scopes = {regions->GetIdregionrf(0) + kwEquals + settings.homeRegionRf, QString()};
    QString id;
    if (!PickedId(shownDistrict, cmbxreg, *regions, regions->GetRegion(0), kNoRegion, id, scopes))
        return false;
    written->SetRegionid(id);
    return true;
}
