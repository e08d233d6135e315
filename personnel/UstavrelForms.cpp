// Assigning a form template to the current institution or to every institution of the list.
#include "Ustavrel.h"

#include "DataSet.h"
#include "Ucformsbase.h"
#include "Ucvformsxml.h"
#include "Ucvshablons.h"
#include "Ufrvtbl.h"
#include "Umyutilites.h"
#include "Utvsql.h"

using namespace Qt::StringLiterals;

// ---- form assignment ------------------------------------------------------------------------------

QString Tfmain::PickTemplate(Tvshablons *picker)
{
    picker->PrepareView(0);
    picker->Cache()->Clear();
    picker->OpenListForm(0, 0, true);
    // More than one key picked: the first is the template.
    return picker->Cache()->Count() > 0 ? picker->Cache()->GetKey(0) : QString();
}

bool Tfmain::AssignForm(const QString &templateId, const QString &institutionId)
{
    tbvformsxml->ResetRecord(0);
    tbvformsxml->SetIdshablon(templateId);
    tbvformsxml->SetIdei(institutionId);
    tbvformsxml->SetIdstate(TFormsBase::kAssigned);
    const TRCmd found = tbvformsxml->IdentifyRecord(QString());
    if (found.code == 1)
        return false;
    if (found.code == 2)
        return tbvformsxml->InsertRecord(true).code != 1;
    // An assigned-again form keeps what was filled in and the filler's note: only its state
    // goes back to assigned.
    if (tbvformsxml->ReadRecord(found.value, true).code != 0)
        return false;
    tbvformsxml->SetIdstate(TFormsBase::kAssigned);
    return tbvformsxml->UpdateRecord(true).code != 1;
}

void Tfmain::ASetxlsAlleiExecute()
{
    if (!frvuei || !tbvformsxml)
        return;
    if (!tbshablonspick)
        tbshablonspick = new Tvshablons(db);
    const QString templateId = PickTemplate(tbshablonspick);
    DataSet *list = frvuei->qtbl;
    if (templateId.isEmpty())
        return;
    const QString key = vsqluei->GetColumn(0, 0);
    list->first();
    // The row count is read again on every pass: the list may change under the loop.
    for (int i = 0; i < list->rowCount(); ++i) {
        if (!AssignForm(templateId, list->fieldText(key)) && !AskYesNo(kAssignFailedGoOn))
            break;
        list->next();
    }
}

void Tfmain::ASetxlseiExecute()
{
    if (!frvuei || !tbvformsxml)
        return;
    auto picker = std::make_unique<Tvshablons>(db);
    const QString templateId = PickTemplate(picker.get());
    if (templateId.isEmpty() || frvuei->qtbl->rowCount() == 0)
        return;
    if (!AssignForm(templateId, frvuei->qtbl->fieldText(vsqluei->GetColumn(0, 0))))
        ShowError(kAssignFailed);
}
