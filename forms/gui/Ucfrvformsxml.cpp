/*
 * Wraps the two forms list frames as list controllers and registers a maker for each under its
 * table's name. The frame is created under an owner widget but deleted by the controller, so
 * QPointer covers the case where the owner goes first.
 */
#include "Ucfrvformsxml.h"

#include "Ucstavrel.h"
#include "Ucformsxml.h"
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
    // The pointer is null once the owner widget has destroyed the frame, and the refresh then does
    // nothing.
    if (frame)
        frame->RefreshList();
}

TCfrvformsxml::TCfrvformsxml(QWidget *owner, Tformsxml *table)
    : Tvclfrviewsp(table->Db()->Environment()), frame(new Tfrvformsxml(owner, table))
{
}

TCfrvformsxml::~TCfrvformsxml()
{
    // As the view's: the frame goes with the table.
    delete frame.data();
}

void TCfrvformsxml::Refresh()
{
    if (frame)
        frame->RefreshList();
}

namespace {

template <class Controller, class Table>
TMadeList MakeList(QWidget *owner, Tdbtable *table, Tvclfrviewsp *existing)
{
    // An existing controller of the right type is handed back. One of another type, or a table of
    // another class, gives an empty result.
    auto *c = dynamic_cast<Controller *>(existing);
    if (!c) {
        auto *forms = dynamic_cast<Table *>(table);
        if (existing || !forms)
            return {};
        c = new Controller(owner, forms);
    }
    // The deleter works through the base pointer, whose virtual destructor also removes the frame.
    return {c, [](Tvclfrviewsp *p) { delete p; }};
}

} // namespace

void InstallFormsList()
{
    SetFormsListHook(Tvformsxml::Description().table, &MakeList<TCvfrvformsxml, Tvformsxml>);
    SetFormsListHook(Tformsxml::Description().table, &MakeList<TCfrvformsxml, Tformsxml>);
}
