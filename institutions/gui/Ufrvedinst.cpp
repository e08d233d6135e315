/*
 * Builds the institutions window: a bar of four command buttons above an embedded list frame, with
 * the bodies of the commands. Two commands take the selected rows and two walk the whole list, but
 * they all read through the one data set behind the grid, so running them can move the current
 * row. Letters and sites leave through four replaceable function members, which the constructor
 * fills with the real actions. The embedded frame exists only when the table supplied its list
 * definition, so each command checks for it first.
 */
#include "Ufrvedinst.h"

#include "DataSet.h"
#include "Ucenvironment.h"
#include "Ucldb_ado.h"
#include "Ucstavrel.h"
#include "Udatasetmodel.h"
#include "Ufrvtbl.h"
#include "Ulistframe.h"
#include "Umyutilites.h"
#include "Utvsql.h"
#include "Uversions.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton *Command(QWidget *bar, const char *name, const QString &text)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(text);
    // 97 by 36 at the least, wider when the text needs it in this platform's font.
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumSize(97, 36);
    b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    return b;
}

} // namespace

Tfrvedinst::Tfrvedinst(QWidget *owner, Tdbtable *table) : QWidget(owner), db(table->Db())
{
    QVBoxLayout *outer = ListFrameShell(this, QStringLiteral("frvedinst"));

    ToolBar1 = new QFrame(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFrameShape(QFrame::Box);
    auto *bar = new QHBoxLayout(ToolBar1);
    bar->setContentsMargins(1, 1, 1, 1);
    bar->setSpacing(0);
    ToolButton14 = Command(ToolBar1, "ToolButton14", QStringLiteral("Написать письмо"));
    ToolButton15 = Command(ToolBar1, "ToolButton15", QStringLiteral("Открыть URL"));
    ToolButton17 = Command(ToolBar1, "ToolButton17", QStringLiteral("Написать всем"));
    ToolButton2 = Command(ToolBar1, "ToolButton2", QStringLiteral("Открыть все URL"));
    bar->addWidget(ToolButton14);
    bar->addWidget(ToolButton15);
    bar->addSpacing(8);
    bar->addWidget(ToolButton17);
    bar->addWidget(ToolButton2);
    bar->addStretch(1);
    outer->addWidget(ToolBar1);
    connect(ToolButton14, &QToolButton::clicked, this, [this] { ToolButton14Click(); });
    connect(ToolButton15, &QToolButton::clicked, this, [this] { ToolButton15Click(); });
    connect(ToolButton17, &QToolButton::clicked, this, [this] { ToolButton17Click(); });
    connect(ToolButton2, &QToolButton::clicked, this, [this] { ToolButton2Click(); });

    Panel4 = ListPanel(this, outer);

    // These defaults look up db when called, not here. They can be replaced once the constructor
    // has returned, and the click handlers then use the replacement.
    composeLetter = [this](TInstitutionLetter &letter) { return ComposeInstitutionLetter(db, letter); };
    sendLetter = [this](const QString &to, const TInstitutionLetter &letter) { SendInstitutionLetter(db, to, letter); };
    sendMailing = [this](const QStringList &to, const TInstitutionLetter &letter) {
        SendInstitutionMailing(db, to, letter);
    };
    openSites = [](const QString &sites) { OpenUrls(sites); };

    // Stays null on failure, and frtei with it: the buttons are already connected by now, so their
    // handlers rely on the null check to do nothing.
    view = table->GetView();
    if (!view) {
        // The list cannot be bound without its definition.
        ShowError(Tdbtable::kNoMemory);
        return;
    }
    frtei = EmbedList(Panel4, table, view, QStringLiteral("fvedinst_"), QStringLiteral("frtei"), 2);
    AddFontDelta({ToolBar1, this}, db->Environment()->GetFontDelta());
}

Tfrvedinst::~Tfrvedinst()
{
    // Deleted here rather than left to QWidget's child cleanup, so the list frame goes while this
    // object's own members still exist.
    delete frtei;
    frtei = nullptr;
}

QString Tfrvedinst::MailColumn() const { return view ? view->GetColumn(6, 0) : QString(); }

QString Tfrvedinst::SiteColumn() const { return view ? view->GetColumn(9, 0) : QString(); }

QList<int> Tfrvedinst::SelectedRows() const { return frtei ? frtei->grid->SelectedRows() : QList<int>(); }

// Needs frtei to be set. The list is left on the row that was read, so a loop over the selection
// ends with its last row current.
QString Tfrvedinst::ValueAt(int row, const QString &column) const
{
    frtei->qtbl->setCurrentRow(row);
    return frtei->qtbl->fieldText(column);
}

void Tfrvedinst::ToolButton14Click()
{
    if (!frtei)
        return;
    QString to;
    const QList<int> rows = SelectedRows();
    // Each row adds its field and a semicolon: fields A and B give "A;B;", and a row without mail
    // adds a bare ";". The text is therefore never empty, and the check below has to look for an
    // address in it.
    if (rows.isEmpty())
        to = frtei->qtbl->fieldText(MailColumn()) + u';';
    for (int row : rows)
        to += ValueAt(row, MailColumn()) + u';';
    // Told before the letter is written, not after.
    if (!AddressesSomebody(to)) {
        ShowInfo(kNoAddress);
        return;
    }
    TInstitutionLetter letter;
    if (composeLetter(letter))
        sendLetter(to, letter);
}

void Tfrvedinst::ToolButton15Click()
{
    if (!frtei)
        return;
    // With nothing selected this opens nothing; unlike the letter command, it does not fall back
    // to the current row.
    for (int row : SelectedRows())
        openSites(ValueAt(row, SiteColumn()));
}

void Tfrvedinst::ForEachRow(const std::function<void(const DataSet &)> &step)
{
    DataSet *data = frtei->qtbl;
    data->first();
    // Counted once before the walk, so a step must not add or remove rows or move the current row
    // itself.
    const int rows = data->rowCount();
    for (int i = 0; i < rows; ++i) {
        step(*data);
        data->next();
    }
}

void Tfrvedinst::ToolButton17Click()
{
    if (!frtei)
        return;
    // Composed before the walk, so a cancelled letter leaves the current row where it was.
    TInstitutionLetter letter;
    if (!composeLetter(letter))
        return;
    // One letter per institution, to its own addresses only; a row without one is skipped.
    QStringList recipients;
    ForEachRow([&](const DataSet &row) {
        const QString mail = row.fieldText(MailColumn());
        if (!mail.isEmpty() && mail.contains(u'@'))
            recipients << mail;
    });
    if (!recipients.isEmpty())
        sendMailing(recipients, letter);
}

void Tfrvedinst::ToolButton2Click()
{
    // One openSites call per row, with the field passed on as it is read.
    if (frtei)
        ForEachRow([&](const DataSet &row) { openSites(row.fieldText(SiteColumn())); });
}
