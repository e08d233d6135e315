#pragma once
// The edit controllers of the two institution frames, which the editor host drives: TCfrei
// for the institutions table, TCfrvei for the institutions the login works with. Each table's
// ShowEditor makes its controller once, through the hooks InstallInstitutionEditors installs
// by table name, and hands it the list, the caption and the add flag on every call.

#include "Ueditcontroller.h"
#include "Ufrei.h"
#include "Ufrvei.h"

#include <QString>

class Tei;
class Tvedinst;

class TCfrei : public TFrameController<Tfrei> {
public:
    TCfrei(QWidget *owner, Tei *table);
    ~TCfrei() override;
};

class TCfrvei : public TFrameController<Tfrvei> {
public:
    TCfrvei(QWidget *owner, Tvedinst *view);
    ~TCfrvei() override;
};

// Lets the institutions table and the view of the login's institutions edit their rows in
// their frames: the programs call this once at start.
void InstallInstitutionEditors();
