#include "Ucfrvformsxml.h"

#include "Ucstavrel.h"
#include "Ucvformsxml.h"

TCvfrvformsxml::TCvfrvformsxml(QWidget *owner, Tvformsxml *table)
    : Tvclfrviewsp(table->Db()->Environment()), frame(new Tvfrvformsxml(owner, table))
{
}

TCvfrvformsxml::~TCvfrvformsxml()
{
    // The frame's list reads the table's list definition while it lives: it goes with the table.
    delete frame.data();
}

void TCvfrvformsxml::Refresh()
{
    if (frame)
        frame->RefreshList();
}

namespace {

TMadeList MakeList(QWidget *owner, Tdbtable *table, Tvclfrviewsp *existing)
{
    auto *c = dynamic_cast<TCvfrvformsxml *>(existing);
    if (!c) {
        auto *forms = dynamic_cast<Tvformsxml *>(table);
        if (existing || !forms)
            return {};
        c = new TCvfrvformsxml(owner, forms);
    }
    return {c, [](Tvclfrviewsp *p) { delete p; }};
}

} // namespace

void InstallFormsList() { SetFormsListHook(Tvformsxml::Description().table, &MakeList); }
