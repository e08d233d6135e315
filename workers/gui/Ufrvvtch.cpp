/*
 * Builds the worker list frame: a strip with the years box above a list embedded from the table's
 * definition. The constructor makes the strip first, then the list, and loads the years text last;
 * the destructor saves that text and deletes the list. The settings path is copied at
 * construction, so loading and saving the text don't go through the table.
 */
#include "Ufrvvtch.h"

#include "IniFile.h"
#include "Uacademicyear.h"
#include "Ucenvironment.h"
#include "Ucldb_ado.h"
#include "Ucstavrel.h"
#include "Ufrvtbl.h"
#include "Ulistframe.h"
#include "Umyutilites.h"
#include "Utvsql.h"

#include <QAction>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kPositions = QStringLiteral("positions");

// The parent owns the button; the caller still has to put it into a layout.
QToolButton *FlatButton(QWidget *parent, const char *name)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    return b;
}

} // namespace

Tfrvvtch::Tfrvvtch(QWidget *owner, Tdbtable *table)
    : QWidget(owner), db(table->Db()), settingsFile(table->Db()->Environment()->SettingsFile())
{
    QVBoxLayout *outer = ListFrameShell(this, QStringLiteral("frvvtch"));
    resize(547, 328);
    // Has to come before the next line, which places Panel6, and before LoadYears, which fills the
    // edtfwrya made here.
    BuildStrip();
    outer->addWidget(Panel6);

    Panel4 = ListPanel(this, outer);

    view = table->GetView();
    if (view) {
        frvtbl = EmbedList(Panel4, table, view, QStringLiteral("fvvtch_"), QStringLiteral("frvvtch"), 2);
    } else {
        // Without its definition there is no list to bind: the strip alone is shown.
        ShowError(Tdbtable::kNoMemory);
    }

    AddFontDelta({ToolBar1, this}, db->Environment()->GetFontDelta());
    LoadYears();
}

Tfrvvtch::~Tfrvvtch()
{
    // The child widgets are still alive in this body, as ~QWidget deletes them later, so the years
    // box can still be read.
    SaveYears();
    // Deleted here rather than with the remaining children, so the list goes while this object's
    // own members still exist. Without a list definition the pointer is null and the delete does
    // nothing.
    delete frvtbl;
    frvtbl = nullptr;
}

void Tfrvvtch::BuildStrip()
{
    Panel6 = new QFrame(this);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    Panel6->setFixedHeight(25);
    auto *bar = new QHBoxLayout(Panel6);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);

    Panel9 = new QWidget(Panel6);
    Panel9->setObjectName(QStringLiteral("Panel9"));
    Panel9->setFixedWidth(242);
    auto *years = new QHBoxLayout(Panel9);
    years->setContentsMargins(0, 0, 0, 0);
    years->setSpacing(0);
    lfya = new QLabel(QStringLiteral("   Учебные года:  "), Panel9);
    lfya->setObjectName(QStringLiteral("lfya"));
    lfya->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    edtfwrya = new QLineEdit(Panel9);
    edtfwrya->setObjectName(QStringLiteral("edtfwrya"));
    edtfwrya->setFixedWidth(81);
    edtfwrya->setToolTip(kYearsHint);
    edtfwrya->setAlignment(Qt::AlignCenter);
    edtfwrya->setFrame(false);
    udfwryear = new QSpinBox(Panel9);
    udfwryear->setObjectName(QStringLiteral("udfwryear"));
    udfwryear->setRange(-1000, 1000);
    udfwryear->setFixedWidth(17);
    SpeedButton1 = FlatButton(Panel9, "SpeedButton1");
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    SpeedButton23 = FlatButton(Panel9, "SpeedButton23");
    years->addWidget(lfya);
    years->addWidget(edtfwrya);
    years->addWidget(udfwryear);
    // The stretch takes what the label, the 81-pixel box and the 17-pixel spin box leave of the
    // panel's 242 pixels, which pushes the two buttons to its right edge.
    years->addStretch(1);
    years->addWidget(SpeedButton23);
    years->addWidget(SpeedButton1);
    bar->addWidget(Panel9);

    ToolBar1 = new QToolBar(Panel6);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar1->addSeparator()->setObjectName(QStringLiteral("ToolButton3"));
    bar->addWidget(ToolBar1);
    bar->addStretch(1);
}

// The key is made from the object names of the frame and the box, so renaming either one loses
// sight of the text stored earlier.
QString Tfrvvtch::YearsKey() const { return objectName() + u'_' + edtfwrya->objectName() + QStringLiteral("_text"); }

void Tfrvvtch::LoadYears()
{
    // Nothing stored, or an empty text, gives the current academic year.
    const QString text = IniFile(settingsFile).readString(kPositions, YearsKey());
    edtfwrya->setText(text.isEmpty() ? CurrentAcademicYear() : text);
}

// An emptied box is stored as empty text, so the next LoadYears shows the current academic year
// instead.
void Tfrvvtch::SaveYears() { IniFile(settingsFile).writeString(kPositions, YearsKey(), edtfwrya->text()); }

bool Tfrvvtch::ReloadList()
{
    // Triggering a disabled QAction does nothing, so that case is reported as false along with the
    // missing list. True means that the reload was triggered, not that it succeeded.
    if (!frvtbl || !frvtbl->AReload->isEnabled())
        return false;
    frvtbl->AReload->trigger();
    return true;
}
