#include "Ucfrvedinst.h"

#include "Ucei.h"
#include "Ucstavrel.h"
#include "Ufrvtbl.h"

#include <QAction>

TCfrvedinst::TCfrvedinst(QWidget *owner, Tdbtable *table)
    : Tvclfrviewsp(table->Db()->Environment()), frame(new Tfrvedinst(owner, table))
{
}

TCfrvedinst::~TCfrvedinst()
{
    // The frame's list reads this table's list definition while it lives (its column state is
    // saved when it goes), so it goes with the table even while the host window still holds it.
    delete frame.data();
}

void TCfrvedinst::Refresh()
{
    if (frame && frame->frtei && frame->frtei->AReload)
        frame->frtei->AReload->trigger();
}

namespace {

TMadeList MakeList(QWidget *owner, Tei *table, Tvclfrviewsp *existing, const QString &caption)
{
    auto *c = dynamic_cast<TCfrvedinst *>(existing);
    if (!c) {
        if (existing || !table)
            return {};
        c = new TCfrvedinst(owner, table);
    }
    c->SetCaption(caption);
    return {c, [](Tvclfrviewsp *p) { delete p; }};
}

} // namespace

void InstallInstitutionList() { SetInstitutionListHook(&MakeList); }
