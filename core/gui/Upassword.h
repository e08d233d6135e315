#pragma once
// The login dialog: a user row, a masked password row and the Ok and Cancel buttons. The
// reduced form (a login is already known) shows the password row only.

#include "Uloginprompt.h"

#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class TFPassword : public QDialog {
    Q_OBJECT
public:
    explicit TFPassword(QWidget *parent = nullptr, bool reduced = false);

    // Hides the user row and makes the client area 52 pixels high (or shows it again, 76).
    void SetReduced(bool reduced);
    bool IsReduced() const { return m_reduced; }

    // 1 when the user pressed Ok, 0 otherwise (Cancel, Escape, closing the window).
    int Tag() const { return m_tag; }

    QFrame *Panel3;
    QLabel *Label1;
    QLineEdit *edtUser;
    QFrame *Panel1;
    QLabel *Label2;
    QLineEdit *edtPassword;
    QFrame *Panel2;
    QPushButton *bbtnOk;
    QPushButton *bbtnCancel;

    void FormShow();
    void bbtnOkClick();
    void bbtnCancelClick();

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    int m_tag = 0;
    bool m_reduced = false;
};

// Leading and trailing blanks and control characters removed.
QString TrimBlanksAndControls(const QString &text);

// Shows the dialog modally over `parent`. On Ok gives the typed login (not read in the
// reduced form) and password, trimmed, and answers true.
bool AskLogin(QWidget *parent, bool reduced, QString &login, QString &password);

// The login dialog behind the database object's login prompt.
class TDialogLoginPrompt final : public TLoginPrompt {
public:
    bool Ask(bool reduced, QString &login, QString &password) override;
};
