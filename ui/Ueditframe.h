#pragma once

#include <QSize>
#include <QString>

class QComboBox;
class QWidget;
class TCstavrel;
class Tdbtable;

// The shell every record-edit frame shares: its object name (the settings file's keys use
// it), its design size, the editor frames' font (Tahoma, 16 pixels) and the client panel
// `pedt` that fills it. Returns pedt, without a layout of its own.
QWidget *MakeEditFrameShell(QWidget *frame, const QString &name, const QSize &size);

// A name that several rows of a directory carry: which one is meant cannot be told.
inline const QString kNameTwice = QStringLiteral("Наименование «%1» в справочнике «%2» встречается несколько раз!");

// Fills a combo box of names with the distinct values of the statement's column, in the
// order Russian readers expect, without a selection. A failed statement leaves the items.
void LoadSortedCombo(TCstavrel *db, QComboBox *box, const QString &sql, const QString &column);

// The id of the one row of `directory` whose `column` is `name` (a picked name turned back
// into its id): false after `failure` (no such row, or the statement failed) or after
// kNameTwice.
bool LookUpUniqueId(TCstavrel *db, Tdbtable &directory, const QString &column, const QString &name,
                    const QString &failure, QString &id);
