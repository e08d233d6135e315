#pragma once
// The edit controllers of the forms and templates frames, which the editor host drives:
// TCvfreformxml for the forms view, TCfrevshxls for the templates view, and TCfreformxml and
// TCfreshxls for the forms and templates tables themselves. A table's ShowEditor makes its
// controller once, through the hook InstallFormsEditors installs by table name, and hands it
// the list, the caption and the add flag on every call.

#include "Ueditcontroller.h"
#include "Ufreformxml.h"
#include "Ufreshxls.h"

class TCvfreformxml : public TFrameController<Tvfreformxml> {
public:
    TCvfreformxml(QWidget *owner, Tvformsxml *table);
    ~TCvfreformxml() override;
};

class TCfreformxml : public TFrameController<Tfreformxml> {
public:
    TCfreformxml(QWidget *owner, Tformsxml *table);
    ~TCfreformxml() override;
};

class TCfrevshxls : public TFrameController<Tfrevshxls> {
public:
    TCfrevshxls(QWidget *owner, Tvshablons *table);
    ~TCfrevshxls() override;
};

class TCfreshxls : public TFrameController<Tfreshxls> {
public:
    TCfreshxls(QWidget *owner, Tshablons *table);
    ~TCfreshxls() override;
};

// Lets the forms and templates tables edit their rows in their frames: the programs call this
// once at start.
void InstallFormsEditors();
