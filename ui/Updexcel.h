#pragma once
// "Период выгрузки": which academic years and which groups of data the worker report writes
// out. The caller shows it modally and then reads Period and the five flags; they change
// only on "Ok". The controls' states are kept in the settings file between uses.

#include <QDialog>
#include <QList>
#include <QString>

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class TCEnvironment;

// The next (up) or previous academic year after the first year in `text` ("2009-2010" up
// gives "2010-2011"); an empty text counts as the academic year before the current one; a
// text without digits stays.
QString StepAcademicYear(const QString &text, bool up);

class Tfpdexcel : public QDialog {
    Q_OBJECT
public:
    Tfpdexcel(QWidget *owner, TCEnvironment *environment);

    QString Period = QStringLiteral("1900-5000");
    bool WithWorkplaces = true;
    bool WithWorkload = true;
    bool WithCourses = true;
    bool WithAttestations = true;
    bool WithAwards = true;

    QRadioButton *rbtnall;
    QRadioButton *rbtnpd;
    QLabel *lfya;
    QLineEdit *edtfwrya;
    QWidget *udfwryear; // up-down control: two arrow buttons
    QToolButton *udfwryearUp;
    QToolButton *udfwryearDown;
    QGroupBox *GroupBox1;
    QCheckBox *chbxws;
    QCheckBox *chbxng;
    QCheckBox *chbxcrs;
    QCheckBox *chbxatt;
    QCheckBox *chbxaw;
    QPushButton *bbtnOk;

    void bbtnOkClick();
    void chbxwsClick();
    void udfwryearClick(bool up);
    void FormClose();

    void done(int result) override;

private:
    // The buttons whose state the settings file keeps, in the order they are restored.
    QList<QAbstractButton *> StoredButtons() const;

    TCEnvironment *m_environment;
};
