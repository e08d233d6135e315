#include "Uprogramwindow.h"

#include "Ucenvironment.h"
#include "Uenvstavrel.h"
#include "Ucstavrel.h"
#include "Uformplacement.h"
#include "Ulicence.h"
#include "Umyutilites.h"
#include "Uupdatecheck.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

TProgramWindow::TProgramWindow(QWidget *owner, const QString &programName, const QString &version,
                               const QStringList &helpers)
    : QMainWindow(owner), m_programName(programName), m_version(version), m_helpers(helpers)
{
}

void TProgramWindow::FormCreate()
{
    if (!env->Settings().sectionExists(TCEnvironment::PlacementSection(objectName(), QString())))
        FitToScreen();
    LoadFormPlacement(*env, this, QString());
    AConnected->trigger();
}

void TProgramWindow::FitToScreen()
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    resize(room.width() * kScreenShare / 100, room.height() * kScreenShare / 100);
    move(room.center() - QPoint(width() / 2, height() / 2));
}

void TProgramWindow::closeEvent(QCloseEvent *event)
{
    SaveFormPlacement(*env, this, QString());
    QMainWindow::closeEvent(event);
}

void TProgramWindow::AConnectedExecute()
{
    if (m_connected || HasModel())
        ADisconnectedExecute();
    db->Disconnect();
    if (!db->Connect(QString(), QString(), false))
        return;
    m_connected = true;
    BuildMainModel();
    StartMain();
}

void TProgramWindow::ADisconnectedExecute()
{
    try {
        db->UnloadPlugins();
    } catch (...) {
        // A library that fails to unload must not keep the window connected.
    }
    KeepControlState();
    FreeMainModel();
    db->Disconnect();
    m_connected = false;
    SetDataActionsEnabled(false);
}

void TProgramWindow::SetDataActionsEnabled(bool enabled)
{
    for (QAction *a : std::as_const(m_dataActions))
        a->setEnabled(enabled);
}

void TProgramWindow::CheckUpdates()
{
    CheckProgramUpdates({.db = db, .env = env, .query = qumain, .files = m_helpers, .program = m_programName,
                         .version = m_version, .caption = windowTitle(), .start = startProgram});
}

void TProgramWindow::OpenStoredDocument(const QString &rem, const QString &fname, const QString &title)
{
    bool missing = false;
    const QString path = ExtractStoredDocument(db, env, rem, fname, &missing);
    if (!path.isEmpty())
        openDocument(path);
    else if (missing)
        ShowInfo(NoStoredDocument(title));
}

QString TProgramWindow::NoStoredDocument(const QString &title)
{
    return QStringLiteral("Документ «%1» не загружен в базу данных.").arg(title);
}

void TProgramWindow::ARestartConnectExecute()
{
    ADisconnected->trigger();
    const QString setup = env->ProgramFolder() + u'/' + kSetup;
    if (QFileInfo(setup).isExecutable())
        startProgram(setup, {}, {});
    AConnected->trigger();
}

void TProgramWindow::ini1Click()
{
    if (AskYesNo(kAskClearSettings))
        ClearSettingsAndHelpers(env, m_helpers);
}

void TProgramWindow::ALicenceExecute()
{
    Tflicence box(nullptr);
    box.exec();
}
