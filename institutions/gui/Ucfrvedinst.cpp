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
    // The frame belongs to the host window; one that never got an owner is nobody else's.
    if (frame && !frame->parentWidget())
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
