#pragma once

#include <QString>

class QComboBox;

// Selects the first item equal to `text`, letter case ignored; no match leaves no selection.
void SelectComboItem(QComboBox *combo, const QString &text);
