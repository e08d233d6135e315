// Window placement of TCEnvironment; here because it needs widgets.

#include "Ucenvironment.h"

#include <QWidget>

namespace {
const QString kWidth = QStringLiteral("width");
const QString kHeight = QStringLiteral("height");
const QString kLeft = QStringLiteral("left");
const QString kTop = QStringLiteral("top");
} // namespace

// For a window, width() and height() leave out the frame while x() and y() include it; resize()
// and move() in LoadFormPlacement take them the same way, so the values fit back unchanged.
void TCEnvironment::SaveFormPlacement(QWidget *form, const QString &suffix) const
{
    if (!form || SettingsFile().isEmpty())
        return;
    IniFile ini = Settings();
    const IniFile::Batch batch(ini);
    // The form needs the same object name and suffix when it is loaded, or another section is
    // read.
    const QString section = PlacementSection(form->objectName(), suffix);
    ini.writeInteger(section, kWidth, form->width());
    ini.writeInteger(section, kHeight, form->height());
    ini.writeInteger(section, kLeft, form->x());
    ini.writeInteger(section, kTop, form->y());
}

void TCEnvironment::LoadFormPlacement(QWidget *form, const QString &suffix) const
{
    if (!form || SettingsFile().isEmpty())
        return;
    const IniFile ini = Settings();
    const QString section = PlacementSection(form->objectName(), suffix);
    // The current size is the default, so a value that was not saved leaves that dimension alone.
    const int width = ini.readInteger(section, kWidth, form->width());
    const int height = ini.readInteger(section, kHeight, form->height());
    form->resize(width, height);
    const int left = ini.readInteger(section, kLeft, form->x());
    const int top = ini.readInteger(section, kTop, form->y());
    form->move(left, top);
}
