#include "Ustavrelapp.h"

#include "BusyCursor.h"
#include "Upassword.h"

#include <QGuiApplication>

#include "Dialogs.h"
#include "MessageBoxDialogs.h"

#include "Ucenvironment.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

void ShowException(const std::exception_ptr &error)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    dialogs::error(text);
}

TStavrelApplication::TStavrelApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool TStavrelApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        const bool handled = QApplication::notify(receiver, event);
        if (m_mainWindow && receiver == m_mainWindow && event->type() == QEvent::Close
            && event->isAccepted())
            exit(0); // not quit(): that would ask the other windows first
        return handled;
    } catch (...) {
        ShowException(std::current_exception());
        return false;
    }
}

bool LoadQtTranslations(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    return true;
}

bool PrepareProgram(QCoreApplication &app)
{
    LoadQtTranslations(app);
    QString problem;
    if (!TCEnvironment::SettleProgramFolder(&problem)) {
        dialogs::error(problem);
        return false;
    }
    return true;
}

int RunMainWindow(TStavrelApplication &app, const MainWindowFactory &createMainWindow)
{
    try {
        std::unique_ptr<QWidget> mainWindow = createMainWindow();
        if (!mainWindow)
            return 0;
        app.SetMainWindow(mainWindow.get());
        mainWindow->show();
        app.exec();
        app.SetMainWindow(nullptr);
    } catch (...) {
        app.SetMainWindow(nullptr);
        ShowException(std::current_exception());
    }
    return 0;
}

int RunProgram(int argc, char **argv, const MainWindowFactory &createMainWindow)
{
    TStavrelApplication app(argc, argv);
    dialogs::MessageBoxBackend boxes;
    dialogs::Backend *before = dialogs::install(&boxes);
    TDialogLoginPrompt loginDialog;
    TLoginPrompt *promptBefore = InstallLoginPrompt(&loginDialog);
    busy::install([](bool on) {
        if (on)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    });
    const int result = PrepareProgram(app) ? RunMainWindow(app, createMainWindow) : 1;
    busy::install(nullptr);
    InstallLoginPrompt(promptBefore);
    dialogs::install(before);
    return result;
}
