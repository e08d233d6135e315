/*
 * Shows two list frames over form records, one with working commands and one that only browses and
 * edits. In the first, a chosen status is written to the settings, turned into a filter on the
 * view and followed by a reload; the row count then decides which commands are enabled. Its row
 * commands take the current row's key from the list and pass it to the table object, which does
 * the actual work. Both constructors stop early when the table has no view, so later methods check
 * their list pointer before using it. Errors thrown by the first frame's commands surface through
 * Guarded.
 */
#include "Ufrvformsxml.h"

#include "DataSet.h"
#include "IniFile.h"
#include "Ucconsts.h"
#include "Ucenvironment.h"
#include "Ucshablons.h"
#include "Ucstavrel.h"
#include "Ucvformsxml.h"
#include "Udatasetmodel.h"
#include "Udmb_ado.h"
#include "Ufrvtbl.h"
#include "Ulistframe.h"
#include "Ukeywords.h"
#include "Umyutilites.h"
#include "Utvsql.h"
#include "Ucformsxml.h"
#include "Uformsxmldoc.h"
#include "Ufrformsparts.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>


using formsgui::Guarded;

namespace {

// The list definitions' names: the prefix, then the table's name.
const QString kListPrefix = QStringLiteral("fvedinst_");

const QString kPositions = QStringLiteral("positions");
const QString kFull = QStringLiteral("\"Заполнено\"");

// Only builds the action; the constructor connects it to its method afterwards.
QAction *Command(QWidget *frame, const char *name, const QString &text, const QString &hint)
{
    auto *a = new QAction(text, frame);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(hint);
    a->setStatusTip(hint);
    return a;
}

QToolButton *Button(QWidget *bar, QAction *action)
{
    auto *b = new QToolButton(bar);
    // Built from the action's name, so the action must be named first: AViewEdit gives
    // "btnAViewEdit".
    b->setObjectName(QStringLiteral("btn") + action->objectName());
    b->setDefaultAction(action);
    // 159 wide at the least, wider when the text needs it in the font the user chose.
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumWidth(159);
    b->setFixedHeight(36);
    b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    return b;
}

} // namespace

Tvfrvformsxml::Tvfrvformsxml(QWidget *owner, Tvformsxml *table) : QWidget(owner), table(table), db(table->Db())
{
    QVBoxLayout *outer = ListFrameShell(this, QStringLiteral("vfrvformsxml"));

    Panel10 = new QWidget(this);
    Panel10->setObjectName(QStringLiteral("Panel10"));
    Panel10->setFixedHeight(26);
    auto *top = new QHBoxLayout(Panel10);
    top->setContentsMargins(0, 0, 0, 0);
    Label7 = new QLabel(QStringLiteral("  Показать со статусом:  "), Panel10);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cmbxfstxml = new QComboBox(Panel10);
    cmbxfstxml->setObjectName(QStringLiteral("cmbxfstxml"));
    top->addWidget(Label7);
    top->addWidget(cmbxfstxml, 1);
    outer->addWidget(Panel10);

    AViewEdit = Command(this, "AViewEdit", QStringLiteral("1. Просмотр/Редактирование"),
                        QStringLiteral("Просмотр и редактирование формы"));
    ALoadFile = Command(this, "ALoadFile", QStringLiteral("2. Загрузить файл"),
                        QStringLiteral("Загрузить файл формы в базу данных"));
    ASetFull = Command(this, "ASetFull", QStringLiteral("3. Состояние ") + kFull,
                       QStringLiteral("Установить состояние ") + kFull);
    ASborka = Command(this, "ASborka", QStringLiteral("Собрать сводную"), QStringLiteral("Сборка сводного файла"));
    AEmail = Command(this, "AEmail", QStringLiteral("Написать письмо"), QStringLiteral("Написать письмо"));
    AEmail->setVisible(false);
    // Has no text and no button: the status box triggers it, so a change of filter runs through
    // Guarded like the other commands.
    AFilterStatus = new QAction(this);
    AFilterStatus->setObjectName(QStringLiteral("AFilterStatus"));

    // Two rows: the three steps, then the summary and the mail command.
    ToolBar1 = new QFrame(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    auto *bar = new QGridLayout(ToolBar1);
    bar->setContentsMargins(1, 1, 1, 1);
    bar->setSpacing(0);
    bar->addWidget(Button(ToolBar1, AViewEdit), 0, 0);
    bar->addWidget(Button(ToolBar1, ALoadFile), 0, 1);
    bar->addWidget(Button(ToolBar1, ASetFull), 0, 2);
    bar->addWidget(Button(ToolBar1, ASborka), 1, 0);
    bar->addWidget(Button(ToolBar1, AEmail), 1, 1);
    bar->setColumnStretch(3, 1);
    outer->addWidget(ToolBar1);

    connect(AViewEdit, &QAction::triggered, this, [this] { Guarded([this] { AViewEditExecute(); }); });
    connect(ALoadFile, &QAction::triggered, this, [this] { Guarded([this] { ALoadFileExecute(); }); });
    connect(ASetFull, &QAction::triggered, this, [this] { Guarded([this] { ASetFullExecute(); }); });
    connect(ASborka, &QAction::triggered, this, [this] { Guarded([this] { ASborkaExecute(); }); });
    connect(AFilterStatus, &QAction::triggered, this, [this] { Guarded([this] { AFilterStatusExecute(); }); });

    Panel4 = ListPanel(this, outer);

    // The default chooser; `file` stays untouched when the dialog is cancelled. The filter goes
    // through NameFilters, which expects "description|patterns" pairs.
    chooseFile = [this](const QString &filter, const QString &folder, QString &file) {
        QFileDialog od(this, kFileTitle, folder);
        od.setObjectName(QStringLiteral("od"));
        od.setFileMode(QFileDialog::ExistingFile);
        od.setAcceptMode(QFileDialog::AcceptOpen);
        od.setNameFilters(formsgui::NameFilters(filter));
        if (od.exec() != QDialog::Accepted || od.selectedFiles().isEmpty())
            return false;
        file = od.selectedFiles().constFirst();
        return true;
    };

    // Called before the view is checked, so that the early return below leaves the row commands
    // disabled: without a list frame the row count is taken as none.
    UpdateActions();
    view = table->GetView();
    if (!view) {
        // Nothing below can work without the list definition.
        ShowError(Tdbtable::kNoMemory);
        return;
    }
    frvformxml = EmbedList(Panel4, table, view, kListPrefix, QStringLiteral("frvformxml"), table->ListMode());
    // A reload can empty or fill the list without any command of this frame, so the commands
    // follow the data set's own reset signal.
    connect(frvformxml->qtbl, &DataSet::reset, this, [this] { UpdateActions(); });

    AddFontDelta({ToolBar1, this}, db->Environment()->GetFontDelta());

    // Must exist before FillStatusList, which builds its query from it. After the early return
    // above it stays null, and ApplyStatusFilter is protected by its check of `view`.
    consts = std::make_unique<Tconsts>(db);
    FillStatusList();
    // This only shows the stored choice. The filter itself is set by RefreshList or when the user
    // picks a status.
    LoadStatusIndex();
    // Connected after the stored index is shown: restoring it is no change of the user's.
    connect(cmbxfstxml, &QComboBox::activated, this, [this] { AFilterStatus->trigger(); });
    UpdateActions();
}

Tvfrvformsxml::~Tvfrvformsxml()
{
    // Deleted here, the list frame goes while `consts` and the frame's actions still exist.
    delete frvformxml;
    frvformxml = nullptr;
}

void Tvfrvformsxml::FillStatusList()
{
    QStringList items;
    // Sorted by key because the settings keep the chosen position and not the status itself;
    // another order would make a stored index point to a different status.
    db->LoadDistinctValues(kwSelect + consts->KeyInfo(0) + QStringLiteral(", ") + consts->GetConstname(0) + kwFrom
                               + consts->TableInfo(0) + kwWhere + consts->GetTypeconst(0)
                               + QStringLiteral("='xmlstate'") + kwOrderBy + consts->KeyInfo(0) + kwAsc,
                           consts->GetConstname(0), items, 1);
    // Index 0 has to be the "Все" entry, since ApplyStatusFilter reads 0 as no filter. An empty
    // result gets no such entry and leaves the box empty.
    if (!items.isEmpty())
        items[0] = kAll;
    cmbxfstxml->clear();
    cmbxfstxml->addItems(items);
}

void Tvfrvformsxml::LoadStatusIndex()
{
    const IniFile settings = db->Environment()->Settings();
    // With nothing stored the index is 0, which is "Все" in a filled list.
    const int index = settings.readInteger(kPositions, kIndexKey, 0);
    // An index beyond the list leaves it without a choice.
    cmbxfstxml->setCurrentIndex(index >= 0 && index < cmbxfstxml->count() ? index : -1);
}

void Tvfrvformsxml::ApplyStatusFilter()
{
    if (!view)
        return;
    // Stays empty for "Все" and also when the status look-up fails, so after the error message the
    // view gets an empty filter and not the previous one.
    QString filter;
    // No choice is index -1, not 0, so it goes through the look-up with an empty text as well.
    if (cmbxfstxml->currentIndex() != 0) {
        const TRCmd state = consts->GetValue(consts->GetConstname(0), TdmbADO::SqlText(cmbxfstxml->currentText()),
                                             consts->KeyInfo(0));
        // The look-up turns the shown status name into its key. If it returns 4, the filter is the
        // GetIdstate(3) text followed by "=4".
        if (state.code != 0)
            ShowError(kNoState);
        else
            filter = table->GetIdstate(3) + u'=' + state.value;
    }
    // Both callers follow this with Reload to bring the list in line with the new filter.
    view->SetFilter(0, filter);
}

void Tvfrvformsxml::AFilterStatusExecute()
{
    IniFile settings = db->Environment()->Settings();
    // Written before the filter is applied, so the choice is already handed to the settings if a
    // later step throws.
    settings.writeInteger(kPositions, kIndexKey, cmbxfstxml->currentIndex());
    ApplyStatusFilter();
    Reload();
}

void Tvfrvformsxml::RefreshList()
{
    ApplyStatusFilter();
    Reload();
}

void Tvfrvformsxml::Reload()
{
    if (frvformxml && frvformxml->AReload)
        frvformxml->AReload->trigger();
    UpdateActions();
}

QString Tvfrvformsxml::CurrentId() const
{
    // An empty result is the signal on which the commands quit, so they need no row check of their
    // own.
    if (!frvformxml || !view || frvformxml->qtbl->rowCount() == 0)
        return {};
    return frvformxml->qtbl->fieldText(view->GetEditKey());
}

void Tvfrvformsxml::UpdateActions()
{
    const bool rows = frvformxml && frvformxml->qtbl->rowCount() > 0;
    // AFilterStatus is left out on purpose of use: a disabled action ignores trigger(), and a
    // status without forms would then leave the user unable to pick another one.
    for (QAction *a : {AViewEdit, ALoadFile, ASetFull, ASborka})
        a->setEnabled(rows);
}

void Tvfrvformsxml::AViewEditExecute()
{
    const QString id = CurrentId();
    if (!id.isEmpty())
        table->ViewEdit(id, true);
}

void Tvfrvformsxml::ALoadFileExecute()
{
    const QString id = CurrentId();
    if (id.isEmpty())
        return;
    Tshablons templates(db);
    // The form's record must be read first: its template id selects the template record read next,
    // and both records supply the file name below.
    table->ReadRecord(id, false);
    templates.ReadRecord(table->GetIdshablon(2), false);
    // Only the workbook built for this form's institution is offered, under the name step 1
    // gave it. A bar in the template's name would split the filter.
    const QString filter = QString(templates.GetNameshablon(2)).replace(u'|', u' ') + u'|'
        + formsdoc::FormWorkbookName(table->GetIdei(2), templates.GetFilename(2));
    QString file;
    if (chooseFile(filter, db->Environment()->DocumentsFolder(), file)) {
        const QString again = CurrentId();
        if (!again.isEmpty())
            table->LoadFile(again, file);
    }
    Reload();
}

void Tvfrvformsxml::ASetFullExecute()
{
    const QString id = CurrentId();
    if (id.isEmpty())
        return;
    table->SetFull(id);
    Reload();
}

void Tvfrvformsxml::ASborkaExecute()
{
    if (!frvformxml || !view || frvformxml->qtbl->rowCount() == 0)
        return;
    frvformxml->grid->setEnabled(false);
    try {
        table->Sborka(frvformxml->qtbl, view->GetEditKey(), table->TemplateColumn);
    } catch (...) {
        frvformxml->grid->setEnabled(true);
        throw;
    }
    frvformxml->grid->setEnabled(true);
}

// ---- the list frame of the forms table -------------------------------------------------------------

Tfrvformsxml::Tfrvformsxml(QWidget *owner, Tformsxml *table) : QWidget(owner), db(table->Db())
{
    QVBoxLayout *outer = ListFrameShell(this, QStringLiteral("frvformsxml"));

    // The buttons have no command: the toolbar is the twin of the forms view's.
    ToolBar1 = new QFrame(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    auto *bar = new QHBoxLayout(ToolBar1);
    bar->setContentsMargins(1, 1, 1, 1);
    bar->setSpacing(0);
    const auto button = [&](const char *name, const QString &text, const QString &hint, bool visible) {
        auto *b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        // 97 by 36 at the least, wider when the text needs it in this platform's font.
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setMinimumSize(97, 36);
        b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        b->setVisible(visible);
        bar->addWidget(b);
    };
    button("ToolButton14", QStringLiteral("Загрузить файл"), QStringLiteral("Написать письмо"), true);
    auto *separator = new QFrame(ToolBar1);
    separator->setObjectName(QStringLiteral("ToolButton16"));
    separator->setFrameShape(QFrame::VLine);
    bar->addWidget(separator);
    button("ToolButton15", QStringLiteral("Открыть URL"), QString(), false);
    button("ToolButton17", QStringLiteral("Написать всем"), QString(), false);
    button("ToolButton2", QStringLiteral("Открыть все URL"), QString(), false);
    bar->addStretch(1);
    outer->addWidget(ToolBar1);

    Panel4 = ListPanel(this, outer);

    TVSQL *view = table->GetView();
    if (!view) {
        // Nothing below can work without the list definition.
        ShowError(Tdbtable::kNoMemory);
        return;
    }
    // Browse and edit, whatever the table's list mode.
    frformxml = EmbedList(Panel4, table, view, kListPrefix, QStringLiteral("frformxml"), 1);

    AddFontDelta({ToolBar1, this}, db->Environment()->GetFontDelta());
}

Tfrvformsxml::~Tfrvformsxml()
{
    delete frformxml;
    frformxml = nullptr;
}

void Tfrvformsxml::RefreshList()
{
    if (frformxml && frformxml->AReload)
        frformxml->AReload->trigger();
}
