// Assigning a form template to the current institution or to every institution of the list.
#include "Ustavrel.h"

#include "DataSet.h"
#include "Ucformsbase.h"
#include "Umainlists.h"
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

Tfmain::TAssigned Tfmain::AssignForm(const QString &templateId, const QString &institutionId)
{
    tbvformsxml->ResetRecord(0);
    tbvformsxml->SetIdshablon(templateId);
    tbvformsxml->SetIdei(institutionId);
    tbvformsxml->SetIdstate(TFormsBase::kAssigned);
    const TRCmd found = tbvformsxml->IdentifyRecord(QString());
    if (found.code == 1)
        return TAssigned::Failed;
    if (found.code == 2)
        return tbvformsxml->InsertRecord(true).code == 1 ? TAssigned::Failed : TAssigned::New;
    // An assigned-again form keeps what was filled in and the filler's note: only its state
    // goes back to assigned.
    if (tbvformsxml->ReadRecord(found.value, true).code != 0)
        return TAssigned::Failed;
    tbvformsxml->SetIdstate(TFormsBase::kAssigned);
    return tbvformsxml->UpdateRecord(true).code == 1 ? TAssigned::Failed : TAssigned::Again;
}

QString Tfmain::AskAssignAll(int institutions)
{
    return u"Назначить выбранную форму всем ОУ текущего списка?\nКоличество ОУ: %1"_s.arg(institutions);
}

QString Tfmain::AssignedOne(bool added, const QString &institution)
{
    return (added ? u"Форма назначена ОУ «%1»."_s : u"Форма уже была у ОУ «%1» и назначена снова."_s).arg(institution);
}

QString Tfmain::AssignedAll(int added, int again, int failed)
{
    QString text = u"Назначено новых форм: %1\nУже были у ОУ и назначены снова: %2"_s.arg(added).arg(again);
    if (failed > 0)
        text += u"\nНе удалось назначить: %1"_s.arg(failed);
    return text;
}

void Tfmain::ASetxlsAlleiExecute()
{
    if (!frvuei || !tbvformsxml)
        return;
    if (!tbshablonspick)
        tbshablonspick = new Tvshablons(db);
    const QString templateId = PickTemplate(tbshablonspick);
    DataSet *list = frvuei->qtbl;
    if (templateId.isEmpty() || list->rowCount() == 0)
        return;
    // The list may have been narrowed by status: the user sees how many get the form.
    if (!AskYesNo(AskAssignAll(list->rowCount())))
        return;
    const QString key = vsqluei->GetColumn(0, 0);
    int counts[3] = {0, 0, 0};
    list->first();
    // The row count is read again on every pass: the list may change under the loop.
    for (int i = 0; i < list->rowCount(); ++i) {
        const TAssigned done = AssignForm(templateId, list->fieldText(key));
        ++counts[int(done)];
        if (done == TAssigned::Failed && !AskYesNo(kAssignFailedGoOn))
            break;
        list->next();
    }
    ShowInfo(AssignedAll(counts[int(TAssigned::New)], counts[int(TAssigned::Again)], counts[int(TAssigned::Failed)]));
}

void Tfmain::ASetxlseiExecute()
{
    if (!frvuei || !tbvformsxml)
        return;
    auto picker = std::make_unique<Tvshablons>(db);
    const QString templateId = PickTemplate(picker.get());
    if (templateId.isEmpty() || frvuei->qtbl->rowCount() == 0)
        return;
    const TAssigned done = AssignForm(templateId, frvuei->qtbl->fieldText(vsqluei->GetColumn(0, 0)));
    if (done == TAssigned::Failed)
        ShowError(kAssignFailed);
    else
        ShowInfo(AssignedOne(done == TAssigned::New, frvuei->qtbl->fieldText(ColumnName(vsqluei, mainlists::icuei_nameedinst))));
}
