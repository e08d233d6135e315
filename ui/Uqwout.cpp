/*
 * Builds the export-target dialog, restores its radio buttons from the settings file when it is
 * made, and turns the checked one into Choice when it closes. Both button slots end in done(), so
 * the result and the saved state are settled in one place. The constructor and done() share key()
 * and kSection, which is how a stored state is found again. Without an environment or a settings
 * file name nothing is read or written, and Excel starts checked.
 */
#include "Uqwout.h"

#include "Ucenvironment.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The key is built from the object name, so renaming a button loses its stored state: rbtncalc
// gives fqwout_rbtncalc_bool.
QString key(const QRadioButton *button)
{
    return QStringLiteral("fqwout_") + button->objectName() + QStringLiteral("_bool");
}

QRadioButton *makeRadio(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QRadioButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

Tfqwout::Tfqwout(QWidget *owner, TCEnvironment *environment) : QDialog(owner), Environment(environment)
{
    setObjectName(QStringLiteral("fqwout"));
    setWindowTitle(QStringLiteral("Форма выгрузки"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto *layout = new QVBoxLayout(this);
    rbtnexcel = makeRadio(this, "rbtnexcel", QStringLiteral("Excel"));
    rbtncalc = makeRadio(this, "rbtncalc", QStringLiteral("Calc"));
    rbtngrid = makeRadio(this, "rbtngrid", QStringLiteral("Внутренняя форма"));
    rbtnexcel->setChecked(true);
    layout->addWidget(rbtnexcel);
    layout->addWidget(rbtncalc);
    layout->addWidget(rbtngrid);
    auto *buttons = new QHBoxLayout;
    bbtnOk = new QPushButton(QStringLiteral("Ok"), this);
    bbtnOk->setObjectName(QStringLiteral("bbtnOk"));
    bbtnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(bbtnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(bbtnOk, &QPushButton::clicked, this, &Tfqwout::bbtnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &Tfqwout::btnCancelClick);

    if (Environment && !Environment->SettingsFile().isEmpty()) {
        const IniFile ini = Environment->Settings();
        // Set in this order, so that with several keys true the last one wins, as before.
        for (QRadioButton *button : {rbtnexcel, rbtncalc, rbtngrid}) {
            // Only a true value is acted on: the buttons share a parent and exclude each other, so
            // checking one unchecks the rest.
            if (ini.readBool(kSection, key(button), button == rbtnexcel))
                button->setChecked(true);
        }
    }
}

void Tfqwout::bbtnOkClick()
{
    accept();
}

void Tfqwout::btnCancelClick()
{
    reject();
}

void Tfqwout::done(int result)
{
    // The close box and Escape cancel like "Отмена": closing must not export anything.
    Choice = result != Accepted ? -1
        : rbtnexcel->isChecked() ? 0
        : rbtncalc->isChecked()  ? 1
        : rbtngrid->isChecked()  ? 2
                                 : -1;
    if (Environment && !Environment->SettingsFile().isEmpty()) {
        IniFile ini = Environment->Settings();
        // Declared after ini and alive to the end of the block, so it spans all three writes and
        // goes before ini does.
        const IniFile::Batch batch(ini);
        for (const QRadioButton *button : {rbtnexcel, rbtncalc, rbtngrid})
            ini.writeBool(kSection, key(button), button->isChecked());
    }
    // Comes last because the base class hides the dialog and emits its signals, and Choice must be
    // set by then.
    QDialog::done(result);
}
