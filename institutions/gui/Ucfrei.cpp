/*
 * Builds each edit controller around a new frame that gets the same owner and table, and registers
 * a maker for each under its table's name.
 */
#include "Ucfrei.h"

#include "Ucei.h"
#include "Ucvedinst.h"

TCfrei::TCfrei(QWidget *owner, Tei *table) : TFrameController(table, new Tfrei(owner, table)) {}

TCfrei::~TCfrei() = default;

TCfrvei::TCfrvei(QWidget *owner, Tvedinst *view) : TFrameController(view, new Tfrvei(owner, view)) {}

TCfrvei::~TCfrvei() = default;

void InstallInstitutionEditors()
{
    SetTableEditorHook(Tei::Description().table, &MakeHookedEditor<TCfrei, Tei>);
    SetTableEditorHook(Tvedinst::Description().table, &MakeHookedEditor<TCfrvei, Tvedinst>);
}
