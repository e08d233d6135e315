#pragma once
// What the programs' main windows share: the environment and the database object they own,
// the connection commands around the model a program builds on every connection (and takes
// down on every disconnection), the window's placement, the update check of the helper
// programs, the documents kept in the file store, the service commands, and the pieces
// both windows are built of (menus, status bar, list pages, the years box, list frames).

#include <QMainWindow>
#include <QStringList>

#include <functional>

class DataSet;
class QAction;
class QCloseEvent;
class TFlowLayout;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class TCstavrel;
class TEnvstavrel;
class TVSQL;
class Tfrvtbl;

class TProgramWindow : public QMainWindow {
public:
    TEnvstavrel *env = nullptr;
    TCstavrel *db = nullptr;
    DataSet *qumain = nullptr;

    QAction *AConnected = nullptr, *ADisconnected = nullptr, *AClose = nullptr;
    QAction *ARestartConnect = nullptr, *ini1 = nullptr;
    QAction *ALicence = nullptr, *AReadme = nullptr, *AHistChange = nullptr;

    // The list pages.
    QTabWidget *pctbls = nullptr;
    // The arrows beside the years box: each step moves the years by one.
    QSpinBox *udfwryear = nullptr;

    // Connecting while connected disconnects first: a second model over the first would leave
    // the first one's frames on the pages. A disconnection (and with it a new connection, the
    // restart and closing the window) asks the plug-ins first and is cancelled when one keeps
    // its library (a card window whose edits could not be saved).
    virtual void AConnectedExecute();
    virtual void ADisconnectedExecute();
    bool IsConnected() const { return m_connected; }

    void CheckUpdates();
    // Disconnects, runs the data-source set-up program of the program folder, connects again.
    void ARestartConnectExecute();
    void ini1Click();
    void ALicenceExecute();
    void AReadmeExecute();
    void AHistChangeExecute();
    void udfwryearChangingEx(bool up);

    // Where documents and started programs go; tests replace them.
    std::function<void(const QString &path)> openDocument;
    // Starts a program of the program folder with its arguments and extra environment, not
    // waiting for it.
    std::function<void(const QString &program, const QStringList &arguments, const QStringList &environment)>
        startProgram;

    static inline const QString kSetup = QStringLiteral("quarnet");
    // Set in the environment, the window tells where its pages' tabs are (scripts/screenshot.sh).
    static constexpr char kTellTabsVariable[] = "STAVREL_TELL_TABS";

protected:
    // A document of the file store: its row and its file name.
    struct TStoredDocument {
        QString rem;
        QString fname;
    };
    // What tells the programs apart: the name in the connection log and the file store, the
    // version, the helper programs kept current in the program folder, and the documents of
    // the help menu.
    struct TProgramFacts {
        QString name;
        QString version;
        QStringList helpers;
        TStoredDocument readme;
        TStoredDocument history;
        // How many list frames the model puts on the pages: made while the login dialog waits.
        int frames = 0;
    };
    TProgramWindow(QWidget *owner, const TProgramFacts &facts);

    // The model of one connection.
    virtual bool HasModel() const = 0;
    virtual void BuildMainModel() = 0;
    virtual void FreeMainModel() = 0;
    virtual void StartMain() = 0;
    // What the window keeps of the model's controls before the model goes.
    virtual void KeepControlState() {}
    virtual void SetDataActionsEnabled(bool enabled);

    // The environment (with a settings file of the program folder when a name is given), an
    // empty tmp folder, the database object and the main query.
    void MakeEnvironment(const QString &settingsFileName);
    // Disconnects and frees what MakeEnvironment made, whatever the plug-ins would keep.
    void FreeEnvironment();
    // Whether the plug-ins' libraries may go now (each is asked; see TPluginHandle).
    bool PluginsMayGo();
    // Places the window as it was left, then connects. Left nowhere yet, the window takes a
    // good share of its screen, centred: the lists need the room. A place that does not fit
    // the screen is brought inside it.
    void FormCreate();
    void FitToScreen();
    static constexpr int kScreenShare = 85; // per cent of the screen's free width and height
    void closeEvent(QCloseEvent *event) override;
    // Opens a document of the file store; one the store does not hold is named by `title`
    // (its menu item) in a message, so that the command is not taken for one that failed.
    void OpenStoredDocument(const QString &rem, const QString &fname, const QString &title);
    static QString NoStoredDocument(const QString &title);

    // ---- the pieces of the window ---------------------------------------------------------
    // "Подключиться к базе", "Отключиться от базы" (each program spells it its own way) and
    // "Выход", made before the program's own commands.
    void BuildConnectionActions(const QString &disconnectText);
    void BuildServiceActions();
    void AddFileMenu();
    // The service menu's caption differs by program.
    void AddServiceMenu(const QString &caption);
    void AddHelpMenu();
    // The status bar of three panels; the panels from the left.
    QList<QLabel *> BuildStatusBar();
    void BuildPageTabs(QWidget *parent);
    // A page of the tabs with a column layout; `page` is set to it.
    QWidget *AddPage(QWidget *&page, const char *name, const QString &caption);
    // A row of controls across the top of a page, folding onto more lines in a narrow window.
    TFlowLayout *AddPageBar(QWidget *page);
    // The tool tip of a years box.
    static inline const QString kYearsHint = QStringLiteral("Пример: 2009-2010, или 2007-2011");
    // A box of academic years, wide enough for one range; Enter runs `apply`.
    QLineEdit *YearsEdit(QWidget *parent, const char *name, QAction *apply);
    // The arrows (udfwryear) that step the years of `years`.
    void BuildYearStepper(QWidget *parent, QLineEdit *years);
    // A list frame filling a page (one made ahead, while the login dialog waited, if any is left).
    Tfrvtbl *MakeFrame(QWidget *sheet, const char *name);
    // Every way the frame edits or adds a row (button, menu, key, double click) runs the
    // window's action instead of the bound table's editor.
    void Reroute(Tfrvtbl *frame, QAction *edit, QAction *add);
    // For a list whose key is not the bound table's own: deleting by it would hit other rows.
    static void WithholdDeletes(Tfrvtbl *frame);
    static QString ColumnName(TVSQL *view, int position);

    bool m_connected = false;
    QList<QAction *> m_dataActions;
    // Set while the window is being destroyed: nothing can be kept then.
    bool m_leaving = false;

private:
    // What needs no login is done while the login dialog waits for the user, once the dialog
    // is on the screen (it is not kept from showing): the lists' icons, the database driver,
    // the model's list frames. Looks again every few milliseconds until the dialog shows.
    void PrepareWhileLoginWaits(int triesLeft);
    static constexpr int kPrepareLookMs = 10;
    static constexpr int kPrepareLooks = 100;
    void FreeReadyFrames();

    TProgramFacts m_facts;
    QList<Tfrvtbl *> m_readyFrames; // made ahead, without a parent until MakeFrame takes them
    QLineEdit *m_years = nullptr;
    int m_lastYearStep = 0;
};
