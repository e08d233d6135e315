#include "Ustavrel.h"

#include "DataSet.h"
#include "Ucfrdb0.h"
#include "Uformplacement.h"
#include "Ucfrei.h"
#include "Ucfrvedinst.h"
#include "Ucfrvbks.h"
#include "Keyboard.h"
#include "Ucenvironment.h"
#include "Uclogconnections.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "Ufolders.h"
#include "Umyutilites.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>

Tfmain::Tfmain(QWidget *owner) : QMainWindow(owner)
{
    setObjectName(QStringLiteral("fmain"));
    setWindowTitle(QStringLiteral("База данных ОУ <Сорвель>. Версия ") + ProgramVersion);
    resize(605, 469);

    pctbls = new QTabWidget(this);
    pctbls->setObjectName(QStringLiteral("pctbls"));
    const struct {
        const char *name;
        QString caption;
    } sheets[] = {
        {"tshuei", QStringLiteral("ОУ пользователя")},
        {"tshwkrs", QStringLiteral("Работники")},
        {"tshcrs", QStringLiteral("Курсы повышения квалификации")},
        {"tshatt", QStringLiteral("Аттестации")},
        {"tshaw", QStringLiteral("Поощрения")},
    };
    for (const auto &s : sheets) {
        auto *page = new QWidget(pctbls);
        page->setObjectName(QString::fromLatin1(s.name));
        pctbls->addTab(page, s.caption);
    }
    pctbls->setCurrentIndex(3);
    setCentralWidget(pctbls);

    auto *stb = new QStatusBar(this);
    stb->setObjectName(QStringLiteral("stb"));
    const int panelWidths[] = {100, 150, 50};
    for (int w : panelWidths) {
        auto *panel = new QLabel(stb);
        panel->setMinimumWidth(w);
        stb->addWidget(panel);
    }
    setStatusBar(stb);

    AConnected = new QAction(QStringLiteral("&Подключиться к базе"), this);
    AConnected->setObjectName(QStringLiteral("AConnected"));
    ADisconnected = new QAction(QStringLiteral("&Отключиться от базы"), this);
    ADisconnected->setObjectName(QStringLiteral("ADisconnected"));
    AClose = new QAction(QStringLiteral("Выход"), this);
    AClose->setObjectName(QStringLiteral("AClose"));
    connect(AConnected, &QAction::triggered, this, &Tfmain::AConnectedExecute);
    connect(ADisconnected, &QAction::triggered, this, &Tfmain::ADisconnectedExecute);
    connect(AClose, &QAction::triggered, this, &QWidget::close);
    QMenu *file = menuBar()->addMenu(QStringLiteral("&Файл"));
    file->addAction(AConnected);
    file->addAction(ADisconnected);
    file->addSeparator();
    file->addAction(AClose);

    InstallOneFieldEditor();
    InstallBookEditor();
    InstallInstitutionEditors();
    InstallInstitutionList();
    env = new TEnvstavrel(true);
    DeleteFolderContents(env->TmpFolder(), QStringLiteral("*.*"));
    db = new TCstavrel(QString(), QString(), QString(), env);
    qumain = db->NewQuery();
    SetDataActionsEnabled(false);
    FormCreate();
}

Tfmain::~Tfmain()
{
    ADisconnectedExecute();
    delete qumain;
    qumain = nullptr;
    delete db;
    db = nullptr;
    delete env;
    env = nullptr;
}

void Tfmain::FormCreate()
{
    LoadFormPlacement(*env, this, QString());
    AConnected->trigger();
}

void Tfmain::closeEvent(QCloseEvent *event)
{
    SaveFormPlacement(*env, this, QString());
    QMainWindow::closeEvent(event);
}

void Tfmain::AConnectedExecute()
{
    // Connecting again while connected starts from a clean state, as a restart does.
    if (m_connected)
        ADisconnectedExecute();
    db->Disconnect();
    if (!db->Connect(QString(), QString(), false))
        return;
    m_connected = true;
    LogConnection(db, env->CurrentLogin(), kProgramName);
    StartMain();
}

void Tfmain::StartMain()
{
    SetDataActionsEnabled(true);
    ActivateKeyboardLayout(QStringLiteral("00000419"));
}

void Tfmain::ADisconnectedExecute()
{
    try {
        db->UnloadPlugins();
    } catch (...) {
        // A library that fails to unload must not keep the window connected.
    }
    db->Disconnect();
    m_connected = false;
    SetDataActionsEnabled(false);
}

void Tfmain::SetDataActionsEnabled(bool enabled)
{
    // The list pages and their actions come with the lists; until then only the state.
    for (int i = 0; i < pctbls->count(); ++i)
        pctbls->widget(i)->setEnabled(enabled);
}
