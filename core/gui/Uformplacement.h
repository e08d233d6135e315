#pragma once
// Window placement of a form in the settings file of the environment (see
// TCEnvironment::SavePlacement): the form's object name is its section.

class QString;
class QWidget;
class TCEnvironment;

void SaveFormPlacement(const TCEnvironment &env, QWidget *form, const QString &suffix);
// The stored place, brought inside the screen when it would not fit there (KeepInsideScreen).
void LoadFormPlacement(const TCEnvironment &env, QWidget *form, const QString &suffix);

// Brings a window that reaches past the screen it stands on (standing on none: the primary
// screen) inside that screen's free area: made no larger than the area (nor smaller than the
// window allows) and moved in. A window that fits keeps its place and size. A window not shown
// (its frame not known yet) is placed again as it shows, its frame then counted. A window kept
// hidden and shown again calls it as it shows: the user may have left it half off the screen.
void KeepInsideScreen(QWidget *form);
