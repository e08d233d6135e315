#pragma once
// What the programs' main windows share: the environment and the database object they own,
// the connection commands around the model a program builds on every connection (and takes
// down on every disconnection), the window's placement, the update check of the helper
// programs, the documents kept in the file store and the service commands.

#include <QMainWindow>
#include <QStringList>

#include <functional>

class DataSet;
class QAction;
class QCloseEvent;
class TCstavrel;
class TEnvstavrel;

class TProgramWindow : public QMainWindow {
public:
    TEnvstavrel *env = nullptr;
    TCstavrel *db = nullptr;
    DataSet *qumain = nullptr;

    QAction *AConnected = nullptr, *ADisconnected = nullptr;

    // Connecting while connected disconnects first: a second model over the first would leave
    // the first one's frames on the pages.
    virtual void AConnectedExecute();
    virtual void ADisconnectedExecute();
    bool IsConnected() const { return m_connected; }

    void CheckUpdates();
    // Disconnects, runs the data-source set-up program of the program folder, connects again.
    void ARestartConnectExecute();
    void ini1Click();
    void ALicenceExecute();

    // Where documents and started programs go; tests replace them.
    std::function<void(const QString &path)> openDocument;
    // Starts a program of the program folder with its arguments and extra environment, not
    // waiting for it.
    std::function<void(const QString &program, const QStringList &arguments, const QStringList &environment)>
        startProgram;

    static inline const QString kSetup = QStringLiteral("quarnet");

protected:
    // The program's name in the connection log and the file store, its version, and the
    // helper programs kept current in the program folder.
    TProgramWindow(QWidget *owner, const QString &programName, const QString &version, const QStringList &helpers);

    // The model of one connection.
    virtual bool HasModel() const = 0;
    virtual void BuildMainModel() = 0;
    virtual void FreeMainModel() = 0;
    virtual void StartMain() = 0;
    // What the window keeps of the model's controls before the model goes.
    virtual void KeepControlState() {}
    virtual void SetDataActionsEnabled(bool enabled);

    // Places the window as it was left, then connects. Left nowhere yet, the window takes a
    // good share of its screen, centred: the lists need the room.
    void FormCreate();
    void FitToScreen();
    static constexpr int kScreenShare = 85; // per cent of the screen's free width and height
    void closeEvent(QCloseEvent *event) override;
    // Opens a document of the file store; one the store does not hold is named by `title`
    // (its menu item) in a message, so that the command is not taken for one that failed.
    void OpenStoredDocument(const QString &rem, const QString &fname, const QString &title);
    static QString NoStoredDocument(const QString &title);

    bool m_connected = false;
    QList<QAction *> m_dataActions;

private:
    QString m_programName, m_version;
    QStringList m_helpers;
};
