/*
 * Scans the items from the top by their displayed text, so among duplicates the lowest index wins.
 */
#include "Uselectcombo.h"

#include <QComboBox>

void SelectComboItem(QComboBox *combo, const QString &text)
{
    int found = -1;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    }
    combo->setCurrentIndex(found);
}
