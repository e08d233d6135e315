#pragma once
// "Рассылка от программы": subject, reply address, optional attachment and text of a letter.
// The dialog sends nothing; its caller reads it back when Tag() is 1 and calls
// TEnvstavrel::SendMail. The reply address is kept in the settings file between uses.

#include <QDialog>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TCEnvironment;

class Tformss : public QDialog {
    Q_OBJECT
public:
    // Mode 1 hides the attachment row and the text; any other mode shows everything.
    Tformss(QWidget *owner, TCEnvironment *environment, int mode);

    // 1 when closed by a send click that passed the checks, otherwise 0.
    int Tag() const { return m_tag; }

    QString Subject() const;
    QString ReplyTo() const;
    QString Attachment() const;  // empty for none
    QString MessageText() const; // the lines of the text joined by line breaks

    QFrame *Panel1;
    QLabel *Label1;
    QLineEdit *edttheme;
    QFrame *Panel2;
    QLabel *Label2;
    QLineEdit *edtreply;
    QFrame *Panel3;
    QLabel *Label3;
    QLineEdit *edtfname;
    QToolButton *edtfnameButton;
    QGroupBox *GroupBox1;
    QPlainTextEdit *mmmail;
    QFrame *Panel4;
    QPushButton *btnSend;
    QPushButton *btnClearDates;

    void btnSendClick();
    void btnClearDatesClick();
    void edtfnameBrowse();
    void FormClose();

    void done(int result) override;

private:
    TCEnvironment *m_environment;
    int m_tag = 0;
};
