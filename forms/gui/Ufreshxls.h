#pragma once
// The edit frame of the templates table itself: the template edit frame without the creator,
// its upload offered at all times. No screen of the programs opens it; a host that is handed a
// Tshablons does.

#include "Ufrevshxls.h"

class Tfreshxls : public TShablonsFrame {
    Q_OBJECT
public:
    Tfreshxls(QWidget *owner, Tshablons *table);
};
