#pragma once
// The main window of the personnel program: it owns the environment and the database
// object, connects while it is being made, and frees everything at the end.

#include "StavrelVersion.h"

#include <QMainWindow>

class QAction;
class QTabWidget;
class DataSet;
class TCstavrel;
class TEnvstavrel;

// The version of the program, shown in the caption and compared by the update check.
inline const QString ProgramVersion = QStringLiteral(STAVREL_VERSION);
// The program's name in the connection log.
inline const QString kProgramName = QStringLiteral("stavrel");

class Tfmain : public QMainWindow {
    Q_OBJECT
public:
    explicit Tfmain(QWidget *owner = nullptr);
    ~Tfmain() override;

    TEnvstavrel *env = nullptr;
    TCstavrel *db = nullptr;
    DataSet *qumain = nullptr;

    QTabWidget *pctbls = nullptr;
    QAction *AConnected = nullptr;
    QAction *ADisconnected = nullptr;
    QAction *AClose = nullptr;

    void AConnectedExecute();
    void ADisconnectedExecute();
    bool IsConnected() const { return m_connected; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void StartMain();
    void SetDataActionsEnabled(bool enabled);

    bool m_connected = false;
};
