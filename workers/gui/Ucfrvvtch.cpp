#include "Ucfrvvtch.h"

#include "Ucstavrel.h"
#include "Ucworkerlist.h"

TCfrvvtch::TCfrvvtch(QWidget *owner, Tdbtable *table)
    : Tvclfrviewsp(table->Db()->Environment()), frame(new Tfrvvtch(owner, table))
{
}

TCfrvvtch::~TCfrvvtch()
{
    // The controller goes with its table, and the frame's list reads the table's definition
    // while it lives (its column state is saved when it goes): it cannot outlive the table,
    // even while the host window still holds it.
    delete frame.data();
}

void TCfrvvtch::Refresh()
{
    if (frame)
        frame->ReloadList();
}

namespace {

TMadeWorkerList MakeList(QWidget *owner, Tdbtable *table, Tvclfrviewsp *existing, const QString &caption)
{
    auto *c = dynamic_cast<TCfrvvtch *>(existing);
    if (!c) {
        if (existing || !table)
            return {};
        c = new TCfrvvtch(owner, table);
    }
    c->SetCaption(caption);
    return {c, [](Tvclfrviewsp *p) { delete p; }};
}

} // namespace

void InstallWorkerList() { SetWorkerListHook(&MakeList); }
