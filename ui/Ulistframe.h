#pragma once
// What the list frames of the list window share: the frame's name, font and top-to-bottom
// layout, the panel the list fills, the list frame bound to a table's list definition, and the
// settings' font size step.

#include <QString>

#include <initializer_list>

class QVBoxLayout;
class QWidget;
class Tdbtable;
class Tfrvtbl;
class TVSQL;

// Names the frame, gives it the list window's font (MS Sans Serif, 11 pixels) and returns its
// layout, without margins or spacing.
QVBoxLayout *ListFrameShell(QWidget *frame, const QString &name);
// The panel "Panel4" the list fills, added to the frame's layout with all the room left.
QWidget *ListPanel(QWidget *frame, QVBoxLayout *outer);
// A list frame named `name` in `panel`, bound to `view` in `mode`. The list window keeps the
// column order apart from other lists of the table: the definition is renamed `prefix` + the
// table's name and its stored order loaded.
Tfrvtbl *EmbedList(QWidget *panel, Tdbtable *table, TVSQL *view, const QString &prefix, const QString &name, int mode);
// Adds the settings' font size step (pixels) to each widget's font.
void AddFontDelta(std::initializer_list<QWidget *> widgets, int delta);
