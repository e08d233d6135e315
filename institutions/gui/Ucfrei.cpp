#include "Ucfrei.h"

#include "Ucei.h"
#include "Ucvedinst.h"

TCfrei::TCfrei(QWidget *owner, Tei *table) : TInstitutionController(table, new Tfrei(owner, table)) {}

TCfrei::~TCfrei() = default;

TCfrvei::TCfrvei(QWidget *owner, Tvedinst *view) : TInstitutionController(view, new Tfrvei(owner, view)) {}

TCfrvei::~TCfrvei() = default;

namespace {

// Makes the controller of table type T on the first call, sets it up on every call.
template <class Controller, class Table>
TMadeEditor MakeEditor(QWidget *owner, Tdbtable *table, Tvclfredtrec *existing, const TEditorSetup &setup)
{
    auto *c = dynamic_cast<Controller *>(existing);
    if (!c) {
        auto *own = dynamic_cast<Table *>(table);
        if (existing || !own)
            return {}; // not a controller or a table of ours
        c = new Controller(owner, own);
    }
    c->SetListKeyField(setup.listKeyField);
    c->SetDataSet(setup.list);
    c->SetCaption(setup.caption);
    c->SetRefreshAction(setup.reload);
    c->SetAddMode(setup.insert);
    return {c, [](Tvclfredtrec *p) { delete p; }};
}

} // namespace

void InstallInstitutionEditors()
{
    SetTableEditorHook(Tei::Description().table, &MakeEditor<TCfrei, Tei>);
    SetTableEditorHook(Tvedinst::Description().table, &MakeEditor<TCfrvei, Tvedinst>);
}
