/*
 * Sets up the shared template frame for the templates table, adding just the closing stretch.
 */
#include "Ufreshxls.h"

#include "Ucshablons.h"

#include <QVBoxLayout>

Tfreshxls::Tfreshxls(QWidget *owner, Tshablons *table) : TShablonsFrame(owner, table, QStringLiteral("freshxls"), true)
{
    Rows()->addStretch(1);
}
