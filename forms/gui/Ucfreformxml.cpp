/*
 * Joins four tables to their edit frames. Each controller creates its frame under the given owner
 * and passes it to TFrameController together with the same table, adding no behaviour of its own.
 */
#include "Ucfreformxml.h"

#include "Ucformsxml.h"
#include "Ucshablons.h"
#include "Ucvformsxml.h"
#include "Ucvshablons.h"

TCvfreformxml::TCvfreformxml(QWidget *owner, Tvformsxml *table) : TFrameController(table, new Tvfreformxml(owner, table))
{
}

TCvfreformxml::~TCvfreformxml() = default;

TCfreformxml::TCfreformxml(QWidget *owner, Tformsxml *table) : TFrameController(table, new Tfreformxml(owner, table)) {}

TCfreformxml::~TCfreformxml() = default;

TCfrevshxls::TCfrevshxls(QWidget *owner, Tvshablons *table) : TFrameController(table, new Tfrevshxls(owner, table)) {}

TCfrevshxls::~TCfrevshxls() = default;

TCfreshxls::TCfreshxls(QWidget *owner, Tshablons *table) : TFrameController(table, new Tfreshxls(owner, table)) {}

TCfreshxls::~TCfreshxls() = default;

void InstallFormsEditors()
{
    // The hook is keyed by the table name in the static description, so no table object has to
    // exist yet. The controller and table class in the template arguments must belong to the table
    // named on the same line.
    SetTableEditorHook(Tvformsxml::Description().table, &MakeHookedEditor<TCvfreformxml, Tvformsxml>);
    SetTableEditorHook(Tformsxml::Description().table, &MakeHookedEditor<TCfreformxml, Tformsxml>);
    SetTableEditorHook(Tvshablons::Description().table, &MakeHookedEditor<TCfrevshxls, Tvshablons>);
    SetTableEditorHook(Tshablons::Description().table, &MakeHookedEditor<TCfreshxls, Tshablons>);
}
