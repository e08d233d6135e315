/*
 * Builds the dialog in code, fills it from the settings file and checks the input when "Ok" is
 * clicked. The constructor creates the controls first and calls FormCreate last, since that fills
 * the edits. JvXPButton1Click puts the checked year and folder in expyear and expdir and sets
 * accepted, which the caller reads after the dialog closes. The environment must not be null and
 * must outlive the dialog, as both loading and saving go through it.
 */
#include "Uexportsls.h"

#include "IniFile.h"
#include "Uacademicyear.h"
#include "Uenvstavrel.h"
#include "Uformplacement.h"
#include "Umyutilites.h"

#include <QFileDialog>
#include <algorithm>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The row layout made here has the panel as parent, so panel->layout() returns it and the
// constructor's cast to QHBoxLayout holds.
QFrame *Panel(QWidget *owner, const char *name, int height)
{
    auto *panel = new QFrame(owner);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::NoFrame);
    panel->setFixedHeight(height);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    return panel;
}

// A year of four digits; anything else (a blank, a sign, a shorter number) is no year.
int FourDigitYear(const QString &text, bool &ok)
{
    // toInt alone would take "+202" or " 202", so each character is checked first. The verdict is
    // in ok, not in the number: "0000" is accepted and gives 0, while "22" gives 0 with ok false.
    ok = text.size() == 4
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return ok ? text.toInt(&ok) : 0;
}
} // namespace

Tfexpsls::Tfexpsls(QWidget *owner, TEnvstavrel *environment) : QDialog(owner), env(environment)
{
    setObjectName(QStringLiteral("fexpsls"));
    setWindowTitle(QStringLiteral("Каталог выгрузки файла *.sls"));
    QFont font(QStringLiteral("Tahoma"));
    setFont(font);
    resize(431, 78);
    setMaximumHeight(kMaxHeight);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel1 = Panel(this, "Panel1", 21);
    Label3 = new QLabel(QStringLiteral(" Учебный год "), Panel1);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setMinimumWidth(99); // wider when its text needs it
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    edtac = new QLineEdit(Panel1);
    edtac->setObjectName(QStringLiteral("edtac"));
    edtac->setFixedWidth(70);
    edtac->setAlignment(Qt::AlignCenter);
    // No input mask: a mask with fixed places turns the ordinary typing of "2022-2023" into
    // another year. What is typed stays as typed, and "Ok" refuses what is not a year.
    edtac->setMaxLength(9);
    Panel1->layout()->addWidget(Label3);
    Panel1->layout()->addWidget(edtac);
    static_cast<QHBoxLayout *>(Panel1->layout())->addStretch();

    Panel2 = Panel(this, "Panel2", 23);
    Label1 = new QLabel(QStringLiteral(" Каталог выгрузки "), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    edtdirout = new QLineEdit(Panel2);
    edtdirout->setObjectName(QStringLiteral("edtdirout"));
    btndirout = new QToolButton(Panel2);
    btndirout->setObjectName(QStringLiteral("btndirout"));
    btndirout->setText(QStringLiteral("..."));
    Panel2->layout()->addWidget(Label1);
    Panel2->layout()->addWidget(edtdirout);
    Panel2->layout()->addWidget(btndirout);

    Panel3 = Panel(this, "Panel3", 28);
    JvXPButton1 = new QPushButton(QStringLiteral("Ok"), Panel3);
    JvXPButton1->setObjectName(QStringLiteral("JvXPButton1"));
    JvXPButton1->setMinimumWidth(119);
    // Enter pressed in an edit then acts as a click on "Ok".
    JvXPButton1->setDefault(true);
    static_cast<QHBoxLayout *>(Panel3->layout())->addStretch();
    Panel3->layout()->addWidget(JvXPButton1);

    column->addWidget(Panel1);
    column->addWidget(Panel2);
    column->addStretch();
    column->addWidget(Panel3);

    connect(JvXPButton1, &QPushButton::clicked, this, &Tfexpsls::JvXPButton1Click);
    connect(btndirout, &QToolButton::clicked, this, &Tfexpsls::ChooseFolder);
    FormCreate();
}

Tfexpsls::~Tfexpsls() = default;

void Tfexpsls::FormCreate()
{
    LoadFormPlacement(*env, this, QString());
    IniFile settings(env->SettingsFile());
    // The current academic year is offered only when no year was stored before.
    edtac->setText(settings.readString(kSection, kYearKey, CurrentAcademicYear()));
    edtdirout->setText(settings.readString(kSection, kDirKey, QString()));
}

QString Tfexpsls::YearText() const { return edtac->text(); }

void Tfexpsls::ChooseFolder()
{
    // A cancelled folder dialog returns an empty string, and the folder already typed stays.
    const QString folder = QFileDialog::getExistingDirectory(this, Label1->text().trimmed(), edtdirout->text());
    if (!folder.isEmpty())
        edtdirout->setText(folder);
}

void Tfexpsls::JvXPButton1Click()
{
    const QString year = YearText();
    if (year.trimmed().isEmpty()) {
        ShowError(kNoYear);
    } else {
        const QStringList parts = SplitToList(year, QStringLiteral("-"));
        bool firstOk = false;
        bool secondOk = false;
        // value() gives an empty string for a part that is not there, so text without a hyphen
        // leaves secondOk false instead of reading past the list.
        const int first = FourDigitYear(parts.value(0), firstOk);
        const int second = FourDigitYear(parts.value(1), secondOk);
        if (parts.size() >= 2 && (!firstOk || !secondOk)) {
            // What is not a year of four digits is refused before anything is stored.
            ShowError(kWrongYear);
            return;
        }
        // The second year must follow the first: "2022-2023" passes as 2023 = 2022 + 1, while
        // "2022-2024" is refused. The size test also catches a single "2022", which the check
        // above lets through.
        if (parts.size() < 2 || second != first + 1) {
            ShowError(kWrongYear);
        } else {
            expyear = year;
            const QString folder = edtdirout->text();
            if (folder.isEmpty()) {
                ShowError(kNoFolder);
            } else {
                expdir = folder;
                // Set only here, after both the year and the folder have passed.
                accepted = true;
            }
        }
    }
    SaveFormPlacement(*env, this, QString());
    IniFile settings(env->SettingsFile());
    settings.writeString(kSection, kYearKey, YearText());
    settings.writeString(kSection, kDirKey, expdir);
    // After a refusal the window stays open for another try; accept() ends exec() for the caller.
    if (accepted)
        accept();
}
