#pragma once
// Program entry of the GUI programs: the application object that keeps the program running
// when an event handler throws, and the run of the main window.

#include <QApplication>

#include <exception>
#include <functional>
#include <memory>

// Shows what `error` carries in the error box: the text of a standard exception, an empty
// text for anything else.
void ShowException(const std::exception_ptr &error);

class TStavrelApplication : public QApplication {
    Q_OBJECT
public:
    TStavrelApplication(int &argc, char **argv);

    // The event loop ends when this window has closed, whatever other windows are open.
    void SetMainWindow(QWidget *window) { m_mainWindow = window; }

    // An exception that escapes an event handler is shown and the program carries on.
    bool notify(QObject *receiver, QEvent *event) override;

private:
    QWidget *m_mainWindow = nullptr;
};

// Qt's own texts (standard buttons, edit menus) in Russian: Qt's translations of the system
// (qtbase_ru). False when they are not installed; the texts then stay English.
bool LoadQtTranslations(QCoreApplication &app);
// Month names and dates in Russian in Qt's own widgets and dialogs; before the application
// object is made.
void UseRussianDates();
// The messages of the libraries under the program (libpq) in Russian, before the application
// object reads the locale.
void UseRussianMessages();
// Without a session's runtime folder (XDG_RUNTIME_DIR: a start over ssh, from a script, under
// Xvfb), the folder Qt falls back to, this user's own, made when missing, is named in it, so
// that Qt takes it without its warning at every start. A folder there that is not this
// user's (or no folder) is not named: Qt then says why. Before the application object is made.
void SettleRuntimeFolder();

// What every GUI program does before its main window: Qt's translations, and the program
// folder settled once (Ucenvironment.h). False after an error box when there is no program
// folder: the program stops.
bool PrepareProgram(QCoreApplication &app);

using MainWindowFactory = std::function<std::unique_ptr<QWidget>()>;

// Creates the main window, shows it and runs the event loop until it closes. An exception
// that reaches this far is shown; the answer is 0 in every case. Uses whatever dialogs
// backend is installed.
int RunMainWindow(TStavrelApplication &app, const MainWindowFactory &createMainWindow);

// The whole entry: the application object, the desktop's message boxes, PrepareProgram,
// RunMainWindow. 1 when the program could not start.
int RunProgram(int argc, char **argv, const MainWindowFactory &createMainWindow);
