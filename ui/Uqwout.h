#pragma once
// "Форма выгрузки": where a list goes, Excel, Calc or the program's own result window. The
// last choice is offered again, also in the next run (settings file, section "positions").

#include <QDialog>

class QPushButton;
class QRadioButton;
class TCEnvironment;

class Tfqwout : public QDialog {
    Q_OBJECT
public:
    Tfqwout(QWidget *owner, TCEnvironment *environment);

    // -1 nothing, 0 Excel, 1 Calc, 2 the result window.
    int Choice = -1;

    TCEnvironment *Environment;
    QRadioButton *rbtnexcel;
    QRadioButton *rbtncalc;
    QRadioButton *rbtngrid;
    QPushButton *bbtnOk;
    QPushButton *btnCancel;

    void bbtnOkClick();
    void btnCancelClick();

    static inline const QString kSection = QStringLiteral("positions");

protected:
    // Every close writes the radio buttons' states; a close other than "Ok" chooses nothing.
    void done(int result) override;
};
