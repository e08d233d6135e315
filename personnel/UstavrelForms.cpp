// Assigning a form template to the current institution or to every institution of the list.
#include "Ustavrel.h"

#include "DataSet.h"
#include "Ucformsbase.h"
#include "Ucvformsxml.h"
#include "Ucvshablons.h"
#include "Ufrvtbl.h"
#include "Umyutilites.h"
#include "Utvsql.h"

#include <algorithm>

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
    // The row count is read again on every pass: the list may change under the loop. The
    // institutions ahead are assigned together; the first that cannot be is assigned by itself,
    // and a failure is asked about where it falls.
    for (int i = 0; i < list->rowCount();) {
        QStringList ahead;
        for (int row = i; row < std::min(list->rowCount(), i + Tvformsxml::kFormsAhead); ++row)
            ahead << list->text(row, list->fieldIndex(key));
        for (int assigned = tbvformsxml->AssignTogether(templateId, ahead); assigned > 0; --assigned, ++i)
            list->next();
        if (i >= list->rowCount())
            break;
        if (!tbvformsxml->Assign(templateId, list->fieldText(key)) && !AskYesNo(kAssignFailedGoOn))
            break;
        list->next();
        ++i;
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
    if (!tbvformsxml->Assign(templateId, frvuei->qtbl->fieldText(vsqluei->GetColumn(0, 0))))
        ShowError(kAssignFailed);
}
