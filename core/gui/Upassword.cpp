/*
 * Builds the login dialog and runs it modally for whoever needs a login and password. The
 * constructor stacks a user row, a password row and a button row, and SetReduced hides the first.
 * Ok trims both edits in place and sets the tag before closing; the other ways out pass through
 * reject, which clears it. AskLogin reads the tag and the edits after the dialog has closed, while
 * the object still exists.
 */
#include "Upassword.h"

#include <QApplication>

#include "Keyboard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kClientWidth = 284;
// Both heights leave the button row what the 25-pixel rows don't take: 76 - 50 = 26 in full, 52 -
// 25 = 27 reduced. The buttons end at 3 + 21 = 24, so they fit either way.
constexpr int kFullHeight = 76;
constexpr int kReducedHeight = 52;
constexpr int kRowHeight = 25;
constexpr int kLabelWidth = 85;

QFrame *makePanel(QWidget *parent, const char *name)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    return panel;
}

// A row of a label and an edit that takes the rest of the width.
void makeRow(QFrame *panel, QLabel *label, QLineEdit *edit, int labelWidth)
{
    panel->setFixedHeight(kRowHeight);
    label->setFixedWidth(labelWidth);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    row->addWidget(label);
    row->addWidget(edit, 1);
}

// Buttons are placed by hand, not by a layout: 94 + 91 = 185 leaves 6 pixels before the second at
// 191, which ends at 282 of the 284.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, int left)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, 3, 91, 21);
    return button;
}

} // namespace

QString TrimBlanksAndControls(const QString &text)
{
    // Only the plain space and control characters such as tab count; a no-break space stays.
    const auto trimmed = [](QChar c) { return c == u' ' || c.category() == QChar::Other_Control; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trimmed(text[begin]))
        ++begin;
    while (end > begin && trimmed(text[end - 1]))
        --end;
    // Text made up only of trimmed characters leaves begin equal to end, so the result is empty.
    return text.mid(begin, end - begin);
}

TFPassword::TFPassword(QWidget *parent, bool reduced)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("TFPassword"));
    setWindowTitle(QStringLiteral("Регистрация пользователя"));
    // The rows are laid out for 8-point text: a larger desktop font would cut the labels.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    Panel3 = makePanel(this, "Panel3");
    Label1 = new QLabel(QStringLiteral("  Пользователь: "), Panel3);
    // 85 pixels, or wider where the desktop's font needs it to show "Пользователь:" whole;
    // both labels alike, so that the edits line up.
    const int labelWidth = std::max(kLabelWidth, Label1->fontMetrics().horizontalAdvance(Label1->text()));
    Label1->setObjectName(QStringLiteral("Label1"));
    edtUser = new QLineEdit(Panel3);
    edtUser->setObjectName(QStringLiteral("edtUser"));
    edtUser->setFrame(false);
    makeRow(Panel3, Label1, edtUser, labelWidth);

    Panel1 = makePanel(this, "Panel1");
    Label2 = new QLabel(QStringLiteral("  Пароль:             "), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    edtPassword = new QLineEdit(Panel1);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    // A "*" for every character, whatever the style's own mask character.
    edtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    makeRow(Panel1, Label2, edtPassword, labelWidth);

    Panel2 = makePanel(this, "Panel2");
    bbtnOk = makeButton(Panel2, "bbtnOk", QStringLiteral("Ok"), 94);
    bbtnCancel = makeButton(Panel2, "bbtnCancel", QStringLiteral("Cancel"), 191);
    bbtnOk->setDefault(true);
    // Without this, Cancel would become the default button when focused, and Enter would press it.
    bbtnCancel->setAutoDefault(false);

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(Panel3);
    rows->addWidget(Panel1);
    rows->addWidget(Panel2, 1);

    connect(bbtnOk, &QPushButton::clicked, this, &TFPassword::bbtnOkClick);
    connect(bbtnCancel, &QPushButton::clicked, this, &TFPassword::bbtnCancelClick);

    SetReduced(reduced);
}

// A hidden panel gives up its place in the layout, so the password row moves to the top. The size
// is fixed again each time because the user cannot resize the window.
void TFPassword::SetReduced(bool reduced)
{
    m_reduced = reduced;
    Panel3->setVisible(!reduced);
    setFixedSize(kClientWidth, reduced ? kReducedHeight : kFullHeight);
}

void TFPassword::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimized window is restored;
    // they leave the keyboard layout as the user has it.
    if (!event->spontaneous())
        FormShow();
}

void TFPassword::FormShow()
{
    // Logins and passwords are typed in Latin letters.
    ActivateKeyboardLayout(QStringLiteral("00000409"));
}

void TFPassword::bbtnOkClick()
{
    edtUser->setText(TrimBlanksAndControls(edtUser->text()));
    edtPassword->setText(TrimBlanksAndControls(edtPassword->text()));
    // Set before accept, which ends the modal loop in AskLogin.
    m_tag = 1;
    accept();
}

void TFPassword::bbtnCancelClick()
{
    reject();
}

// QDialog sends Escape and the closing of the window here too, so clearing the tag in this one
// place covers them along with Cancel.
void TFPassword::reject()
{
    m_tag = 0;
    QDialog::reject();
}

// On a refusal neither string is touched, and in the reduced form login keeps the caller's value.
// An empty password confirmed with Ok still answers true.
bool AskLogin(QWidget *parent, bool reduced, QString &login, QString &password)
{
    TFPassword dialog(parent, reduced);
    dialog.exec();
    if (dialog.Tag() != 1)
        return false;
    if (!reduced)
        login = dialog.edtUser->text();
    password = dialog.edtPassword->text();
    return true;
}

bool TDialogLoginPrompt::Ask(bool reduced, QString &login, QString &password)
{
    // With no active window the parent is null and the dialog stands on its own.
    return AskLogin(QApplication::activeWindow(), reduced, login, password);
}
