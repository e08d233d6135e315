/*
 * Collects the subject, reply address, attachment path and text of a letter and lets the caller
 * read them back after closing. The constructor lays out the rows, hides two of them in mode 1 and
 * fills in the stored reply address. A send click checks the fields, sets the tag and accepts;
 * cancel clears the tag and rejects. Both ways end in done(), which stores the reply address
 * before the dialog closes.
 */
#include "Uformrss.h"

#include "Ucenvironment.h"
#include "Umyutilites.h"

#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kSection = QStringLiteral("mail_rss");
// Form name, "_" and "_reply": two underscores, as the stored files have it.
const QString kReplyKey = QStringLiteral("formss__reply");

constexpr int kClientWidth = 474;
constexpr int kClientHeight = 293;
constexpr int kRowHeight = 22;
constexpr int kLabelWidth = 89;
constexpr int kBarHeight = 40;

// Builds one caption-and-edit row and hands the two inner widgets back through the reference
// parameters, so the caller's members are set in the same call. The row owns both, and the parent
// owns the row.
QFrame *makeRow(QWidget *parent, const char *name, QLabel *&label, const QString &caption, QLineEdit *&edit,
                const char *editName)
{
    auto *row = new QFrame(parent);
    row->setObjectName(QString::fromLatin1(name));
    row->setFixedHeight(kRowHeight);
    label = new QLabel(caption, row);
    label->setMinimumWidth(kLabelWidth); // wider when its text needs it
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit = new QLineEdit(row);
    edit->setObjectName(QString::fromLatin1(editName));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(label);
    // The stretch of 1 gives the edit all the width the label leaves. A widget added later, such
    // as the browse button, keeps its own width at the right end.
    layout->addWidget(edit, 1);
    return row;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumSize(120, 25); // wider when its text needs it
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    return button;
}

} // namespace

// With a null environment the dialog still opens, but the reply address starts blank and is not
// stored on closing.
Tformss::Tformss(QWidget *owner, TCEnvironment *environment, int mode)
    : QDialog(owner), m_environment(environment)
{
    setObjectName(QStringLiteral("formss"));
    setWindowTitle(QStringLiteral("Рассылка от программы"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(kClientWidth, kClientHeight);

    Panel1 = makeRow(this, "Panel1", Label1, QStringLiteral("Тема   "), edttheme, "edttheme");
    Panel2 = makeRow(this, "Panel2", Label2, QStringLiteral("Адрес ответа   "), edtreply, "edtreply");
    Panel3 = makeRow(this, "Panel3", Label3, QStringLiteral("Файл   "), edtfname, "edtfname");
    edtfnameButton = new QToolButton(Panel3);
    edtfnameButton->setObjectName(QStringLiteral("edtfnameButton"));
    edtfnameButton->setText(QStringLiteral("..."));
    edtfnameButton->setFixedHeight(kRowHeight);
    Panel3->layout()->addWidget(edtfnameButton);

    GroupBox1 = new QGroupBox(QStringLiteral(" Текст сообщения "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    mmmail = new QPlainTextEdit(GroupBox1);
    mmmail->setObjectName(QStringLiteral("mmmail"));
    auto *text = new QVBoxLayout(GroupBox1);
    text->setContentsMargins(2, 2, 2, 2);
    text->addWidget(mmmail);

    Panel4 = new QFrame(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setFixedHeight(kBarHeight);
    btnSend = makeButton(Panel4, "btnSend", QStringLiteral("Отправить"));
    btnClearDates = makeButton(Panel4, "btnClearDates", QStringLiteral("Отмена"));
    // Buttons in a QDialog are auto-default unless told otherwise. Turning that off for both keeps
    // Enter in an edit field from pressing one of them.
    btnSend->setAutoDefault(false);
    btnClearDates->setAutoDefault(false);
    auto *bar = new QHBoxLayout(Panel4);
    bar->addStretch(1);
    bar->addWidget(btnSend);
    bar->addWidget(btnClearDates);
    bar->addStretch(1);

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(Panel1);
    rows->addWidget(Panel2);
    rows->addWidget(Panel3);
    rows->addWidget(GroupBox1, 1);
    rows->addWidget(Panel4);

    connect(btnSend, &QPushButton::clicked, this, &Tformss::btnSendClick);
    connect(btnClearDates, &QPushButton::clicked, this, &Tformss::btnClearDatesClick);
    connect(edtfnameButton, &QToolButton::clicked, this, &Tformss::edtfnameBrowse);

    // The layout gives hidden widgets no space, so the height left is two rows and the bar: 22 * 2
    // + 40 = 84. It is fixed, so only the width can still be changed.
    if (mode == 1) {
        Panel3->hide();
        GroupBox1->hide();
        // Without the text the rows and the buttons are all there is.
        setFixedHeight(kRowHeight * 2 + kBarHeight);
    }

    if (m_environment)
        edtreply->setText(m_environment->Settings().readString(kSection, kReplyKey));
}

QString Tformss::Subject() const
{
    return edttheme->text();
}

QString Tformss::ReplyTo() const
{
    return edtreply->text();
}

QString Tformss::Attachment() const
{
    // isHidden() rather than !isVisible(): after the dialog closes no child is visible, but only a
    // row hidden by its own hide() still counts as hidden. A path is therefore still readable
    // after closing, and mode 1 gives an empty one.
    return Panel3->isHidden() ? QString() : edtfname->text();
}

QString Tformss::MessageText() const
{
    // The same test as for the attachment, made on the group box because that is what mode 1
    // hides, not the edit inside it.
    return GroupBox1->isHidden() ? QString() : mmmail->toPlainText();
}

// A failed check shows its message and returns with the dialog open and the tag untouched, so the
// user can correct the field and try again.
void Tformss::btnSendClick()
{
    // Only an empty text fails: blanks pass.
    if (edttheme->text().isEmpty()) {
        ShowError(QStringLiteral("Пустая тема"));
        return;
    }
    if (edtreply->text().isEmpty()) {
        ShowError(QStringLiteral("Пустой адрес ответа"));
        return;
    }
    // Set before accept(), which closes the dialog and lets the caller go on to read Tag().
    m_tag = 1;
    accept();
}

void Tformss::btnClearDatesClick()
{
    m_tag = 0;
    reject();
}

void Tformss::edtfnameBrowse()
{
    // The current path is where the file dialog starts. Cancelling it returns an empty string, and
    // then the path already entered stays.
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Вложение файла"), edtfname->text());
    if (!file.isEmpty())
        edtfname->setText(file);
}

// Runs on cancel as well as on send, so an edited reply address is remembered even when no letter
// is sent. An emptied field is stored as empty.
void Tformss::FormClose()
{
    if (m_environment) {
        IniFile ini = m_environment->Settings();
        ini.writeString(kSection, kReplyKey, edtreply->text());
    }
}

void Tformss::done(int result)
{
    // Every way out passes here: the send and cancel buttons, Escape and the close box.
    FormClose();
    QDialog::done(result);
}
