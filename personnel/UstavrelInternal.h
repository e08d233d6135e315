#pragma once
// What the parts of the personnel window share and nobody else needs.

#include <QString>

namespace stavrelwindow {

// How the period pickers show a date and the settings file keeps it.
inline const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

} // namespace stavrelwindow
