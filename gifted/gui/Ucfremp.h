#pragma once
// The edit controllers of the event and pupil frames, which the editor host drives: TCfremp
// for the events, TCfresl for the pupils, TCfrevsl for the view of pupils. Each table's
// ShowEditor makes its controller once, through the hooks InstallGiftedEditors installs by
// table name, and hands it the list, the caption and the add flag on every call.

#include "Ueditcontroller.h"
#include "Ufremp.h"
#include "Ufresl.h"

#include <QString>

class TCfremp : public TFrameController<Tfremp> {
public:
    TCfremp(QWidget *owner, Tcnss *table);
    ~TCfremp() override;
};

class TCfresl : public TFrameController<Tfresl> {
public:
    TCfresl(QWidget *owner, Tsl *table);
    ~TCfresl() override;
};

class TCfrevsl : public TFrameController<Tfrevsl> {
public:
    TCfrevsl(QWidget *owner, Tvsls *view);
    ~TCfrevsl() override;
};

// Lets the events, the pupils and the view of pupils edit their rows in their frames: the
// programs call this once at start.
void InstallGiftedEditors();
