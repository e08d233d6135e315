#include "Ucfreformxml.h"

#include "Ucvformsxml.h"

TCvfreformxml::TCvfreformxml(QWidget *owner, Tvformsxml *table) : TFrameController(table, new Tvfreformxml(owner, table))
{
}

TCvfreformxml::~TCvfreformxml() = default;

void InstallFormsEditors()
{
    SetTableEditorHook(Tvformsxml::Description().table, &MakeHookedEditor<TCvfreformxml, Tvformsxml>);
}
