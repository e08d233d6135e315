#pragma once

#include <QSize>
#include <QString>

class QWidget;

// The shell every record-edit frame shares: its object name (the settings file's keys use
// it), its design size, the editor frames' font (Tahoma, 16 pixels) and the client panel
// `pedt` that fills it. Returns pedt, without a layout of its own.
QWidget *MakeEditFrameShell(QWidget *frame, const QString &name, const QSize &size);
