#pragma once
// "Результат обработки": plain text in a fixed-width font, for the user to read or copy.

#include <QDialog>

class QAction;
class QPlainTextEdit;
class QToolBar;
class TCEnvironment;

class Tfout : public QDialog {
    Q_OBJECT
public:
    Tfout(QWidget *owner, TCEnvironment *environment);

    TCEnvironment *Environment;
    QToolBar *ToolBar1;
    QPlainTextEdit *redtout;
    QAction *EditSelectAll1;
    QAction *EditCopy1;

protected:
    void done(int result) override;
};
