/*
 * Pairs each table with its edit frame in a controller, and registers the controllers' makers
 * under the table names.
 */
#include "Ucfremp.h"

#include "Uccnss.h"
#include "Ucsl.h"
#include "Ucvsls.h"

TCfremp::TCfremp(QWidget *owner, Tcnss *table) : TFrameController(table, new Tfremp(owner, table)) {}

TCfremp::~TCfremp() = default;

TCfresl::TCfresl(QWidget *owner, Tsl *table) : TFrameController(table, new Tfresl(owner, table)) {}

TCfresl::~TCfresl() = default;

TCfrevsl::TCfrevsl(QWidget *owner, Tvsls *view) : TFrameController(view, new Tfrevsl(owner, view)) {}

TCfrevsl::~TCfrevsl() = default;

void InstallGiftedEditors()
{
    // The name comes from the table's own description, so the hook's key cannot drift from it.
    SetTableEditorHook(Tcnss::Description().table, &MakeHookedEditor<TCfremp, Tcnss>);
    SetTableEditorHook(Tsl::Description().table, &MakeHookedEditor<TCfresl, Tsl>);
    SetTableEditorHook(Tvsls::Description().table, &MakeHookedEditor<TCfrevsl, Tvsls>);
}
