#include "Uprogramwindow.h"

#include "DataSet.h"
#include "Ucenvironment.h"
#include "Uclogconnections.h"
#include "Ucodefiles.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "Ufolders.h"
#include "Uformplacement.h"
#include "Ufrvtbl.h"
#include "Ulicence.h"
#include "Upagebar.h"
#include "Umainparts.h"
#include "Umyutilites.h"
#include "Uplugins.h"
#include "Utvsql.h"
#include "Uupdatecheck.h"
#include "Uwexcell.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>

using namespace mainparts;

TProgramWindow::TProgramWindow(QWidget *owner, const TProgramFacts &facts) : QMainWindow(owner), m_facts(facts)
{
    // The window's placement is kept under this name.
    setObjectName(QStringLiteral("fmain"));
    // A document that nothing opens is not reported, as neither is a program not started.
    openDocument = [](const QString &path) { TWExcell::ShowDocument(path); };
    startProgram = &StartDetachedProgram;
    // The tables open their list and editor windows through the plug-in loader.
    InstallPluginLoader();
}

void TProgramWindow::MakeEnvironment(const QString &settingsFileName)
{
    env = new TEnvstavrel(true);
    if (!settingsFileName.isEmpty())
        env->SetSettingsFile(env->ProgramFolder() + u'/' + settingsFileName);
    DeleteFolderContents(env->TmpFolder(), QStringLiteral("*.*"));
    db = new TCstavrel(QString(), QString(), QString(), env);
    qumain = db->NewQuery();
}

void TProgramWindow::FreeEnvironment()
{
    // The window goes: whatever the plug-ins made goes with it (closing it asked them).
    m_leaving = true;
    ADisconnectedExecute();
    FreeReadyFrames(); // their queries are on the database object's connection
    Free(qumain);
    Free(db);
    Free(env);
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
    // Centred by the size it gets, which its controls may make larger than the share.
    if (layout())
        layout()->activate();
    resize(room.width() * kScreenShare / 100, room.height() * kScreenShare / 100);
    move(room.center() - QPoint(width() / 2, height() / 2));
}

void TProgramWindow::closeEvent(QCloseEvent *event)
{
    if (!PluginsMayGo()) {
        event->ignore();
        return;
    }
    SaveFormPlacement(*env, this, QString());
    QMainWindow::closeEvent(event);
}

// ---- connection --------------------------------------------------------------------------

void TProgramWindow::AConnectedExecute()
{
    if (m_connected || HasModel()) {
        ADisconnectedExecute();
        // Kept by a plug-in's window whose edits could not be saved: it has said so.
        if (m_connected)
            return;
    }
    db->Disconnect();
    QTimer::singleShot(0, this, [this] { PrepareWhileLoginWaits(kPrepareLooks); });
    if (!db->Connect(QString(), QString(), false))
        return;
    m_connected = true;
    LogConnection(db, env->CurrentLogin(), m_facts.name);
    BuildMainModel();
    StartMain();
}

void TProgramWindow::PrepareWhileLoginWaits(int triesLeft)
{
    const QWidget *dialog = QApplication::activeModalWidget();
    if (dialog && triesLeft > 0 && !(dialog->windowHandle() && dialog->windowHandle()->isExposed())) {
        QTimer::singleShot(kPrepareLookMs, this, [this, triesLeft] { PrepareWhileLoginWaits(triesLeft - 1); });
        return;
    }
    Tfrvtbl::PrepareIcons(this);
    // Answered already: the connection and the model need nothing made ahead any more.
    if (m_connected || HasModel())
        return;
    db->PrepareConnection();
    while (m_readyFrames.size() < m_facts.frames)
        m_readyFrames.append(new Tfrvtbl(nullptr, db));
}

void TProgramWindow::FreeReadyFrames()
{
    qDeleteAll(m_readyFrames);
    m_readyFrames.clear();
}

bool TProgramWindow::PluginsMayGo()
{
    if (m_leaving)
        return true;
    try {
        return env->MayUnloadPlugins();
    } catch (...) {
        // What cannot answer keeps nothing.
        return true;
    }
}

void TProgramWindow::ADisconnectedExecute()
{
    // A card window whose unsaved edits could not be saved keeps its library, the model its
    // list is on and the connection: the edits go only when the user drops them.
    if (!PluginsMayGo())
        return;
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

// ---- update check, documents, service ----------------------------------------------------

void TProgramWindow::CheckUpdates()
{
    CheckProgramUpdates({.db = db, .env = env, .query = qumain, .files = m_facts.helpers, .program = m_facts.name,
                         .version = m_facts.version, .caption = windowTitle(), .start = startProgram});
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

void TProgramWindow::AReadmeExecute()
{
    OpenStoredDocument(m_facts.readme.rem, m_facts.readme.fname, AReadme->text().remove(u'&'));
}

void TProgramWindow::AHistChangeExecute()
{
    OpenStoredDocument(m_facts.history.rem, m_facts.history.fname, AHistChange->text().remove(u'&'));
}

void TProgramWindow::ARestartConnectExecute()
{
    ADisconnected->trigger();
    if (m_connected)
        return;
    const QString setup = env->ProgramFolder() + u'/' + kSetup;
    if (MayStartProgram(setup))
        startProgram(setup, {}, {});
    AConnected->trigger();
}

void TProgramWindow::ini1Click()
{
    // What the windows keep (placement, list layouts, filters) goes on being written, on the
    // way out too, into what the reset left.
    ClearSettingsAndHelpers(env, m_facts.helpers);
}

void TProgramWindow::ALicenceExecute()
{
    Tflicence box(nullptr);
    box.exec();
}

// ---- actions, menus, status bar ------------------------------------------------------------

void TProgramWindow::BuildConnectionActions(const QString &disconnectText)
{
    AConnected = NewAction(this, "AConnected", QStringLiteral("&Подключиться к базе"));
    ADisconnected = NewAction(this, "ADisconnected", disconnectText);
    AClose = NewAction(this, "AClose", QStringLiteral("Выход"));
    connect(AConnected, &QAction::triggered, this, &TProgramWindow::AConnectedExecute);
    connect(ADisconnected, &QAction::triggered, this, &TProgramWindow::ADisconnectedExecute);
    connect(AClose, &QAction::triggered, this, &QWidget::close);
}

void TProgramWindow::BuildServiceActions()
{
    ARestartConnect = NewAction(this, "ARestartConnect", QStringLiteral("Перезагрузка соединения"));
    ini1 = NewAction(this, "ini1", QStringLiteral("&Очистить ini-файл"));
    connect(ARestartConnect, &QAction::triggered, this, &TProgramWindow::ARestartConnectExecute);
    connect(ini1, &QAction::triggered, this, &TProgramWindow::ini1Click);
    ALicence = NewAction(this, "ALicence", QStringLiteral("О программе"));
    AReadme = NewAction(this, "AReadme", QStringLiteral("&ReadMe"));
    AHistChange = NewAction(this, "AHistChange", QStringLiteral("История изменений"));
    connect(ALicence, &QAction::triggered, this, &TProgramWindow::ALicenceExecute);
    connect(AReadme, &QAction::triggered, this, &TProgramWindow::AReadmeExecute);
    connect(AHistChange, &QAction::triggered, this, &TProgramWindow::AHistChangeExecute);
}

void TProgramWindow::AddFileMenu()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&Файл"));
    file->addActions({AConnected, ADisconnected});
    file->addSeparator();
    file->addAction(AClose);
}

void TProgramWindow::AddServiceMenu(const QString &caption)
{
    menuBar()->addMenu(caption)->addActions({ARestartConnect, ini1});
}

void TProgramWindow::AddHelpMenu()
{
    menuBar()->addMenu(QStringLiteral("&Помощь"))->addActions({ALicence, AReadme, AHistChange});
}

QList<QLabel *> TProgramWindow::BuildStatusBar()
{
    QList<QLabel *> panels;
    auto *stb = new QStatusBar(this);
    stb->setObjectName(QStringLiteral("stb"));
    for (int w : {100, 150, 50}) {
        auto *panel = new QLabel(stb);
        panel->setMinimumWidth(w);
        stb->addWidget(panel);
        panels << panel;
    }
    setStatusBar(stb);
    return panels;
}

// ---- list pages --------------------------------------------------------------------------

namespace {

// Where the pages' tabs are, for a script that takes a picture of each page
// (scripts/screenshot.sh): each time they are shown, moved or resized, one line
// "tabs: x,y x,y ..." of the tabs' centres in the window's coordinates on standard output.
class TTabsTeller final : public QObject {
public:
    explicit TTabsTeller(QTabWidget *tabs) : QObject(tabs), m_tabs(tabs)
    {
        tabs->installEventFilter(this);
        tabs->tabBar()->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show && !m_watchingAbove) {
            // What lies above the tabs moves them too (a bar shown after the connection).
            m_watchingAbove = true;
            for (QWidget *w = m_tabs->parentWidget(); w; w = w->parentWidget())
                w->installEventFilter(this);
        }
        if (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)
            Tell();
        return false;
    }

private:
    void Tell()
    {
        const QTabBar *bar = m_tabs->tabBar();
        QString line = QStringLiteral("tabs:");
        for (int i = 0; i < bar->count(); ++i) {
            const QPoint centre = bar->mapTo(m_tabs->window(), bar->tabRect(i).center());
            line += QStringLiteral(" %1,%2").arg(centre.x()).arg(centre.y());
        }
        if (line == m_told)
            return;
        m_told = line;
        std::fputs(qPrintable(line + u'\n'), stdout);
        std::fflush(stdout);
    }

    QTabWidget *m_tabs;
    QString m_told;
    bool m_watchingAbove = false;
};

} // namespace

void TProgramWindow::BuildPageTabs(QWidget *parent)
{
    pctbls = new QTabWidget(parent);
    pctbls->setObjectName(QStringLiteral("pctbls"));
    if (qEnvironmentVariableIsSet(kTellTabsVariable))
        new TTabsTeller(pctbls);
}

QWidget *TProgramWindow::AddPage(QWidget *&page, const char *name, const QString &caption)
{
    page = new QWidget(pctbls);
    page->setObjectName(QString::fromLatin1(name));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    pctbls->addTab(page, caption);
    return page;
}

TFlowLayout *TProgramWindow::AddPageBar(QWidget *page)
{
    auto *bar = new QWidget(page);
    auto *row = new TFlowLayout(bar);
    row->setContentsMargins(2, 2, 2, 2);
    // At the top also while no list is under it (not connected).
    static_cast<QBoxLayout *>(page->layout())->addWidget(bar, 0, Qt::AlignTop);
    return row;
}

QLineEdit *TProgramWindow::YearsEdit(QWidget *parent, const char *name, QAction *apply)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setToolTip(kYearsHint);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000-0000")) + 16);
    new EnterRuns(edit, apply);
    return edit;
}

void TProgramWindow::BuildYearStepper(QWidget *parent, QLineEdit *years)
{
    m_years = years;
    udfwryear = new QSpinBox(parent);
    udfwryear->setObjectName(QStringLiteral("udfwryear"));
    udfwryear->setRange(-1000, 1000);
    udfwryear->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    udfwryear->setFixedWidth(18);
    // Only the direction counts: the box's value is no year.
    connect(udfwryear, &QSpinBox::valueChanged, this, [this](int value) {
        udfwryearChangingEx(value > m_lastYearStep);
        m_lastYearStep = value;
    });
}

void TProgramWindow::udfwryearChangingEx(bool up) { m_years->setText(StepYears(m_years->text(), up)); }

Tfrvtbl *TProgramWindow::MakeFrame(QWidget *sheet, const char *name)
{
    Tfrvtbl *frame = m_readyFrames.isEmpty() ? new Tfrvtbl(sheet, db) : m_readyFrames.takeFirst();
    frame->setParent(sheet);
    frame->setObjectName(QString::fromLatin1(name));
    sheet->layout()->addWidget(frame);
    return frame;
}

void TProgramWindow::Reroute(Tfrvtbl *frame, QAction *edit, QAction *add)
{
    disconnect(frame->AEditRec, &QAction::triggered, frame, nullptr);
    disconnect(frame->AAddRec, &QAction::triggered, frame, nullptr);
    connect(frame->AEditRec, &QAction::triggered, edit, &QAction::trigger);
    connect(frame->AAddRec, &QAction::triggered, add, &QAction::trigger);
}

void TProgramWindow::WithholdDeletes(Tfrvtbl *frame)
{
    for (QAction *a : {frame->ADelete, frame->ADeleteAll}) {
        QObject::disconnect(a, &QAction::triggered, frame, nullptr);
        a->setEnabled(false);
        a->setVisible(false);
    }
    frame->tbtndel->setVisible(false);
    frame->tbtndelall->setVisible(false);
}

QString TProgramWindow::ColumnName(TVSQL *view, int position)
{
    return view ? view->GetColumn(position, 0) : QString();
}
