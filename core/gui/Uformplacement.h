#pragma once
// Window placement of a form in the settings file of the environment (see
// TCEnvironment::SavePlacement): the form's object name is its section.

class QString;
class QWidget;
class TCEnvironment;

void SaveFormPlacement(const TCEnvironment &env, QWidget *form, const QString &suffix);
void LoadFormPlacement(const TCEnvironment &env, QWidget *form, const QString &suffix);
