/*
 * Lets the user choose a period and the groups of data to export, and remembers the choice. The
 * constructor builds the controls and loads their last states from the settings; from then on the
 * controls hold the choice, and bbtnOkClick copies it into Period and the flags. Closing goes
 * through done(), which stores the states again. With a null environment the dialog still works,
 * but starts from its built-in states and stores nothing.
 */
#include "Updexcel.h"

#include "Uacademicyear.h"
#include "Ucenvironment.h"
#include "Umyutilites.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kSection = QStringLiteral("positions");
const QString kAllYears = QStringLiteral("1900-5000");

QString TextKey(const QString &control)
{
    return QStringLiteral("fpdexcel_") + control + QStringLiteral("_text");
}

// The state of rbtnall is kept as "fpdexcel_rbtnall_bool". The key comes from the object name, so
// renaming a control loses its stored state.
QString BoolKey(const QString &control)
{
    return QStringLiteral("fpdexcel_") + control + QStringLiteral("_bool");
}

QCheckBox *makeCheck(QWidget *parent, const char *name, const QString &caption)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QToolButton *makeArrow(QWidget *parent, const char *name, Qt::ArrowType arrow)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setArrowType(arrow);
    // Held down, the button sends clicked() repeatedly, and each one steps the year.
    button->setAutoRepeat(true);
    button->setFixedSize(17, 11);
    return button;
}

} // namespace

// Only the first year is stepped, and the end is made anew from it: "2007-2011" up gives
// "2008-2009", so a longer period shrinks to one academic year. A text that yields no year comes
// back unchanged.
QString StepAcademicYear(const QString &text, bool up)
{
    const QString source = text.isEmpty() ? PreviousAcademicYear() : text;
    const QStringList runs = SplitDigitGroups(source, false);
    if (runs.size() < 2)
        return text;
    bool ok = false;
    const int year = runs[1].toInt(&ok);
    if (!ok)
        return text; // more digits than a year can have
    const int first = up ? year + 1 : year - 1;
    return QString::number(first) + u'-' + QString::number(first + 1);
}

Tfpdexcel::Tfpdexcel(QWidget *owner, TCEnvironment *environment)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_environment(environment)
{
    setObjectName(QStringLiteral("fpdexcel"));
    setWindowTitle(QStringLiteral("Период выгрузки"));
    resize(194, 185);

    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("Panel1"));
    rbtnall = new QRadioButton(QStringLiteral("Выгрузить все"), top);
    rbtnall->setObjectName(QStringLiteral("rbtnall"));
    // Checked before the stored states are applied. The two radio buttons share a parent and so
    // exclude each other, and Qt does not let the checked one be unchecked directly: one stays
    // chosen even when both are stored as false.
    rbtnall->setChecked(true);
    rbtnpd = new QRadioButton(QStringLiteral("Выгрузить за указанный период"), top);
    rbtnpd->setObjectName(QStringLiteral("rbtnpd"));
    lfya = new QLabel(QStringLiteral(" Учебные года:  "), top);
    lfya->setObjectName(QStringLiteral("lfya"));
    edtfwrya = new QLineEdit(top);
    edtfwrya->setObjectName(QStringLiteral("edtfwrya"));
    edtfwrya->setAlignment(Qt::AlignCenter);
    edtfwrya->setToolTip(QStringLiteral("Пример: 2009-2010, или 2007-2011"));
    udfwryear = new QWidget(top);
    udfwryear->setObjectName(QStringLiteral("udfwryear"));
    udfwryearUp = makeArrow(udfwryear, "udfwryearUp", Qt::UpArrow);
    udfwryearDown = makeArrow(udfwryear, "udfwryearDown", Qt::DownArrow);
    auto *arrows = new QVBoxLayout(udfwryear);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    arrows->addWidget(udfwryearUp);
    arrows->addWidget(udfwryearDown);

    auto *years = new QHBoxLayout;
    years->addWidget(lfya);
    years->addWidget(edtfwrya, 1);
    years->addWidget(udfwryear);
    auto *topRows = new QVBoxLayout(top);
    topRows->setContentsMargins(4, 4, 4, 4);
    topRows->addWidget(rbtnall);
    topRows->addWidget(rbtnpd);
    topRows->addLayout(years);

    GroupBox1 = new QGroupBox(QStringLiteral("Данные для выгрузки"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    chbxws = makeCheck(GroupBox1, "chbxws", QStringLiteral("Место работы"));
    chbxng = makeCheck(GroupBox1, "chbxng", QStringLiteral("Нагрузка"));
    chbxcrs = makeCheck(GroupBox1, "chbxcrs", QStringLiteral("Курсы"));
    chbxatt = makeCheck(GroupBox1, "chbxatt", QStringLiteral("Аттестации"));
    chbxaw = makeCheck(GroupBox1, "chbxaw", QStringLiteral("Поощрения"));
    auto *groups = new QVBoxLayout(GroupBox1);
    groups->setSpacing(2);
    groups->addWidget(chbxws);
    auto *indented = new QHBoxLayout;
    indented->addSpacing(16);
    indented->addWidget(chbxng);
    groups->addLayout(indented);
    groups->addWidget(chbxcrs);
    groups->addWidget(chbxatt);
    groups->addWidget(chbxaw);

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("Panel2"));
    bbtnOk = new QPushButton(QStringLiteral("Ok"), bottom);
    bbtnOk->setObjectName(QStringLiteral("bbtnOk"));
    bbtnOk->setDefault(true);
    auto *bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(4, 4, 4, 4);
    bar->addStretch(1);
    bar->addWidget(bbtnOk);
    bar->addStretch(1);

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(top);
    rows->addWidget(GroupBox1, 1);
    rows->addWidget(bottom);

    connect(bbtnOk, &QPushButton::clicked, this, &Tfpdexcel::bbtnOkClick);
    connect(chbxws, &QCheckBox::clicked, this, &Tfpdexcel::chbxwsClick);
    connect(udfwryearUp, &QToolButton::clicked, this, [this] { udfwryearClick(true); });
    connect(udfwryearDown, &QToolButton::clicked, this, [this] { udfwryearClick(false); });

    if (!m_environment)
        return;
    // Restored without the click rule: "Нагрузка" before "Место работы", as stored.
    const IniFile ini = m_environment->Settings();
    const QSignalBlocker blockWorkplaces(chbxws);
    edtfwrya->setText(ini.readString(kSection, TextKey(QStringLiteral("edtfwrya")), CurrentAcademicYear()));
    // With nothing stored, only rbtnall is checked and the data groups are clear. When the period
    // was chosen last, the false for rbtnall has no effect by itself; checking rbtnpd next is what
    // clears it.
    for (QAbstractButton *b : StoredButtons())
        b->setChecked(ini.readBool(kSection, BoolKey(b->objectName()), b == rbtnall));
}

QList<QAbstractButton *> Tfpdexcel::StoredButtons() const
{
    return {rbtnall, rbtnpd, chbxng, chbxws, chbxcrs, chbxatt, chbxaw};
}

// Fills the results before accept(), so they are complete when the modal call returns. The typed
// period is not checked here and may be empty.
void Tfpdexcel::bbtnOkClick()
{
    if (rbtnall->isChecked())
        Period = kAllYears;
    else if (rbtnpd->isChecked())
        Period = edtfwrya->text(); // as typed: the report reads it
    WithWorkplaces = chbxws->isChecked();
    WithWorkload = chbxng->isChecked();
    WithCourses = chbxcrs->isChecked();
    WithAttestations = chbxatt->isChecked();
    WithAwards = chbxaw->isChecked();
    accept();
}

void Tfpdexcel::chbxwsClick()
{
    // The workload belongs to the places of work.
    if (chbxws->isChecked()) {
        // Only enabled: a tick lost by unchecking "Место работы" does not come back.
        chbxng->setEnabled(true);
    } else {
        chbxng->setEnabled(false);
        chbxng->setChecked(false);
    }
}

// Leaves the radio buttons alone: the stepped years count only while rbtnpd is chosen.
void Tfpdexcel::udfwryearClick(bool up)
{
    edtfwrya->setText(StepAcademicYear(edtfwrya->text(), up));
}

void Tfpdexcel::FormClose()
{
    if (!m_environment)
        return;
    IniFile ini = m_environment->Settings();
    // A named object, so that it lives until after the last write below; a temporary would be gone
    // at once.
    const IniFile::Batch batch(ini);
    ini.writeString(kSection, TextKey(QStringLiteral("edtfwrya")), edtfwrya->text());
    for (const QAbstractButton *b : StoredButtons())
        ini.writeBool(kSection, BoolKey(b->objectName()), b->isChecked());
}

// accept() and reject() both come through here, so Esc too stores what the controls show, while
// Period and the flags keep their values.
void Tfpdexcel::done(int result)
{
    FormClose(); // whichever way the dialog closes
    QDialog::done(result);
}
