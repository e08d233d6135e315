#pragma once
// The edit controllers of the forms frames, which the editor host drives: TCvfreformxml for
// the forms view. The table's ShowEditor makes its controller once, through the hook
// InstallFormsEditors installs by table name, and hands it the list, the caption and the add
// flag on every call.

#include "Ueditcontroller.h"
#include "Ufreformxml.h"

class TCvfreformxml : public TFrameController<Tvfreformxml> {
public:
    TCvfreformxml(QWidget *owner, Tvformsxml *table);
    ~TCvfreformxml() override;
};

// Lets the forms tables edit their rows in their frames: the programs call this once at start.
void InstallFormsEditors();
