/*
 * Shows a worker's courses, attestations and awards as three pages of the card window, each a tree
 * of years with records beneath it and a group of editors beside it. The shared page class runs
 * the flow and asks the derived page for a node's year, its entry text, a new node and the filling
 * of the editors. LoadTree reads the period, collects the years, lists their records and shows the
 * last one; the user's edits then go through the model into the XML node held in record. The
 * chosen tree entry, current, and record can differ, as when a year heading is chosen. The closing
 * part places the pages in the window and keeps their choice and layout.
 */
#include "Uvtchrecords.h"

#include "DataSet.h"
#include "Uacademicyear.h"
#include "DateEdits.h"
#include "Ucawards.h"
#include "Ucqualcategories.h"
#include "Ucspacecurses.h"
#include "Ucstavrel.h"
#include "Ueditframe.h"
#include "Ukeywords.h"
#include "Umyutilites.h"
#include "Uselectcombo.h"
#include "Uvteacher.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Only literals at file scope (see Uvteacher.cpp: the module may go before its window).
constexpr char kDateFormat[] = "dd.MM.yyyy";

QAction *NewAction(QWidget *owner, const QString &name, const QString &caption, const QString &hint)
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(name);
    action->setToolTip(hint);
    action->setStatusTip(hint);
    return action;
}

// The button takes its caption, icon, tooltip and enabled state from the action and follows later
// changes to it, so code changes the action rather than the button.
QToolButton *NewButton(QWidget *parent, const QString &name, QAction *action)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setDefaultAction(action);
    return button;
}

// A date of the working copy on a picker; what is not a date shows empty, as "no date" does.
void ShowDate(TDateEdit *edit, const QString &text)
{
    // Single-letter day and month read 1.9.2015 as well as 01.09.2015. DateText writes the
    // two-digit form back, so a date changes its spelling only when the user edits it.
    edit->setDate(QDate::fromString(text.trimmed(), u"d.M.yyyy"_s));
}

// A date that is not valid gives an empty string.
QString DateText(const QDate &date) { return date.toString(QString::fromLatin1(kDateFormat)); }

} // namespace

// ---- the design the three pages share ---------------------------------------------------------

TRecordPage::TRecordPage(TCstavrel *database, Tedttch *cardModel, TCardFilter *filter, const TRecordPageDesign &pageDesign,
                         QWidget *parent)
    : QWidget(parent), db(database), model(cardModel), lf(filter), design(pageDesign)
{
    // The order matters: the layout puts AReload on a button, the menu needs the actions, and the
    // connections need the tree and the editor group. The virtual hooks are not called from here,
    // as the derived page does not exist yet; the derived constructors add the editors afterwards.
    BuildActions();
    BuildLayout();
    BuildMenu();
    ConnectActions();
}

void TRecordPage::BuildActions()
{
    // The suffix keeps object names apart between the pages: with "crs" they become AReloadcrs,
    // AAddxmlcrs and AAddxmlcrscopy.
    const QString &s = design.suffix;
    AReload = NewAction(this, u"AReload"_s + s, u"Обновить"_s, u"Обновить из памяти"_s);
    AReloadTab = NewAction(this, u"AReloadTab"_s + s, u"Обновить"_s, u"Обновить из памяти"_s);
    AAdd = NewAction(this, u"AAddxml"_s + s, u"Добавить"_s, u"Добавить запись"_s);
    AAddCopy = NewAction(this, u"AAddxml"_s + s + u"copy"_s, u"Добавить с копированием"_s,
                         u"Добавление с копированием текущих значений "_s);
    AExpand = NewAction(this, u"AExpand"_s + s, u"Раскрыть все"_s, QString());
    ACollapse = NewAction(this, u"ACollapse"_s + s, u"Свернуть все"_s, QString());
    ADel = NewAction(this, u"ADelxml"_s + s, u"Удалить"_s, u"Удаление выделенной записи"_s);
}

// The filter bar over the tree on the left, the editor group on the right.
void TRecordPage::BuildLayout()
{
    const QString &s = design.suffix;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter);

    auto *left = new QWidget(splitter);
    auto *column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(u"  Показать за период :"_s, left));
    edtfk = new QLineEdit(left);
    edtfk->setObjectName(u"edtfky"_s + s);
    edtfk->setToolTip(kPeriodHint);
    bar->addWidget(edtfk, 1);
    // Glyph buttons, so the filter edit keeps its room on a narrow tree.
    AReload->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    btnReload = NewButton(left, u"btnReload"_s + s, AReload);
    btnReload->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->addWidget(btnReload);
    // The window gives this button its clear-filter action.
    btnClear = new QToolButton(left);
    btnClear->setObjectName(u"btnClear"_s + s);
    btnClear->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->addWidget(btnClear);
    column->addLayout(bar);
    tree = new QTreeWidget(left);
    tree->setObjectName(u"tvxml"_s + s);
    tree->setHeaderHidden(true);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(tree, 1);

    gbxedt = new QGroupBox(u" Правка и подробный просмотр "_s, splitter);
    gbxedt->setObjectName(u"gbxedt"_s + s);
    // AddRow casts the group's layout to a form layout without checking, so it has to stay one.
    new QFormLayout(gbxedt);
    splitter->setStretchFactor(1, 1);
}

void TRecordPage::BuildMenu()
{
    menu = new QMenu(this);
    menu->setObjectName(u"pmvxml"_s + design.suffix);
    menu->addAction(AReloadTab);
    menu->addSeparator();
    menu->addActions({AAdd, AAddCopy});
    menu->addSeparator();
    menu->addActions({AExpand, ACollapse});
    menu->addSeparator();
    menu->addAction(ADel);
}

// The page's commands and its tree's choice of another record take the editors' dates first:
// a date typed goes to the record it was typed for, and one that is no date stops them.
void TRecordPage::ConnectActions()
{
    const auto taken = [this](auto command) {
        return [this, command] {
            if (TakeDates(gbxedt))
                command();
        };
    };
    connect(AReload, &QAction::triggered, this, taken([this] { LoadTree(); }));
    connect(AReloadTab, &QAction::triggered, this, taken([this] { LoadTree(); }));
    // Enter in the filter goes through the action, and so through the same check of the editors'
    // dates as the menu command.
    connect(edtfk, &QLineEdit::returnPressed, AReloadTab, &QAction::trigger);
    connect(AAdd, &QAction::triggered, this, taken([this] { AddEntry(); }));
    // AddEntry copies the chosen record. The reload then files the records again by year and
    // period and leaves the last one listed chosen.
    connect(AAddCopy, &QAction::triggered, this, taken([this] {
                AddEntry();
                LoadTree();
            }));
    connect(ADel, &QAction::triggered, this, taken([this] { DeleteEntry(); }));
    connect(AExpand, &QAction::triggered, tree, &QTreeWidget::expandAll);
    connect(ACollapse, &QAction::triggered, tree, &QTreeWidget::collapseAll);
    GuardRecordChoice(tree, gbxedt);
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *entry) { EntryChanged(entry); });
    connect(tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The commands are enabled for the chosen entry before the menu opens. The point arrives
        // in the coordinates of the tree's viewport, hence the mapping through it.
        ContextPopup();
        menu->popup(tree->viewport()->mapToGlobal(at));
    });
}

TRecordPage::~TRecordPage() = default;

int TRecordPage::TreeWidth() const
{
    // Before the window was first shown the splitter has no sizes yet: what was read stays.
    const int now = splitter->sizes().value(0);
    // A tree dragged shut also reports 0, and the width set last is then given instead.
    return now > 0 ? now : storedWidth;
}

void TRecordPage::SetTreeWidth(int width)
{
    storedWidth = width;
    // The second size is kept at 1 or more, because a splitter hides a widget given 0. In a window
    // 1000 wide a tree of 290 leaves 710; in one 200 wide the pair is 290 and 1, which the
    // splitter scales to its room.
    splitter->setSizes({width, std::max(1, window()->width() - width)});
}

void TRecordPage::AddRow(const QString &label, QWidget *control, QWidget *button)
{
    auto *form = static_cast<QFormLayout *>(gbxedt->layout());
    if (!button) {
        form->addRow(label, control);
        return;
    }
    // The nested row passes to the form, which takes ownership of it. The control gets the
    // stretch, so the button keeps its own width at the end of the line.
    auto *row = new QHBoxLayout;
    row->addWidget(control, 1);
    row->addWidget(button);
    form->addRow(label, row);
}

TDateEdit *TRecordPage::NewDateEdit(const QString &name)
{
    auto *edit = new TDateEdit(gbxedt);
    edit->setObjectName(name);
    edit->setDisplayFormat(QString::fromLatin1(kDateFormat));
    // A record without the date keeps the card's "no date"; the field shows it empty.
    edit->SetEmptyDate(QDate::fromString(kwEmptyDate, QString::fromLatin1(kDateFormat)));
    return edit;
}

QToolButton *TRecordPage::NewPickButton(QAction *action, const QString &hint)
{
    // Becoming the default action copies the action's text and tooltip to the button, so the
    // button's own text and hint have to be set after that.
    auto *button = NewButton(gbxedt, action->objectName(), action);
    button->setText(u"..."_s);
    button->setToolTip(hint);
    return button;
}

// Appends one pair of directory table and id for each record element of the page, without looking
// at the operation mark, so deleted records are included and an id used twice appears twice. Pairs
// already in the list stay.
void TRecordPage::AddLookups(QList<std::pair<TStandardTable *, QString>> &reads) const
{
    for (pugi::xml_node node : model->WorkerNode().children(design.element))
        reads.append({Directory(), QString::fromUtf8(node.attribute(design.directoryId).as_string())});
}

TStandardTable *TCoursePage::Directory() const { return places.get(); }
TStandardTable *TAttestationPage::Directory() const { return categories.get(); }
TStandardTable *TAwardPage::Directory() const { return awards.get(); }

// Gives 0 only when the row was read. A blank id is not looked up and gives 2; otherwise the code
// of the read is passed on. The callers here only tell 0 from the rest, or ignore the result and
// rely on the reset.
int TRecordPage::ReadDirectory(Tdbtable &table, const QString &id)
{
    int code = 2;
    if (!id.trimmed().isEmpty())
        code = table.ReadRecord(id, false).code;
    // A failed read keeps the values of the row read before: they must not label this one.
    if (code != 0)
        table.ResetRecord(0);
    return code;
}

// The key of the first cached row, or an empty string when the cache is empty, which is how the
// pages tell that nothing is chosen.
QString TRecordPage::PickedKey(const Tdbtable &table)
{
    return table.Cache()->Count() > 0 ? table.Cache()->GetKey(0) : QString();
}

// Opens the directory's list and tells whether the chosen key differs afterwards, so picking the
// same row again does not count as an edit. The comparison holds because FillEditors has emptied
// the cache and looked up the shown record's own row before the user can get here.
bool TRecordPage::Picked(Tdbtable &table, qint16 view, int list)
{
    const QString before = PickedKey(table);
    table.PrepareView(view);
    table.OpenListForm(list, 0, true);
    return PickedKey(table) != before;
}

// Worker's children may include other kinds of element, so the name is compared first. A record
// marked as deleted stays in the working copy until later and is only left out of the tree.
bool TRecordPage::Listed(pugi::xml_node node) const
{
    return qstrcmp(node.name(), design.element) == 0
        && QString::fromUtf8(node.attribute("operation").as_string()) != Tedttch::kDelete;
}

// A year heading is made with an empty node and gets no place in nodes. That absence is how the
// other methods tell a heading from a record.
QTreeWidgetItem *TRecordPage::NewEntry(QTreeWidgetItem *parent, const QString &text, pugi::xml_node node)
{
    auto *entry = parent ? new QTreeWidgetItem(parent, {text}) : new QTreeWidgetItem(tree, {text});
    if (node)
        nodes.insert(entry, node);
    return entry;
}

void TRecordPage::ChooseRecord(pugi::xml_node node)
{
    if (!node)
        return;
    // The tree's signals stay on for this choice: the change of current item runs EntryChanged,
    // which sets current and fills the editors.
    for (auto it = nodes.cbegin(); it != nodes.cend(); ++it)
        if (it.value() == node) {
            tree->setCurrentItem(const_cast<QTreeWidgetItem *>(it.key()));
            return;
        }
    // Not listed (a year typed wrong may lie outside the period): the editors show it all the
    // same, so that it can be put right.
    MakeCurrent(nullptr);
    record = node;
    FillRecordEditors();
}

// Without a record the editors take nothing: what would be typed there would reach no record
// and be dropped. "Добавить" gives them one.
void TRecordPage::FillRecordEditors()
{
    // While the flag is up, the editors' handlers write nothing, so showing a record does not
    // store its values back into the model as if the user had typed them.
    filling = true;
    FillEditors(record);
    filling = false;
    gbxedt->setEnabled(bool(record));
}

// Changes the choice without running EntryChanged, since the tree's signals are blocked. The
// caller therefore has to fill the editors itself when the record changes, as LoadTree and
// AddEntry do through ShowEditors.
void TRecordPage::MakeCurrent(QTreeWidgetItem *entry)
{
    current = entry;
    const QSignalBlocker quiet(tree);
    tree->setCurrentItem(entry);
}

// Turns the filter text into year bounds, both for the shared card filter and for the tree. It
// gives false, after a message, when the text holds no number; in that case the filter keeps its
// earlier bounds.
bool TRecordPage::TakePeriod(qint64 &first, qint64 &last, bool &single, bool &restricts)
{
    QString text = edtfk->text();
    if (text.isEmpty())
        text = u"1900-5000"_s;
    // The first number is at index 1, so a size of 2 means a single year and 3 or more a range
    // whose further numbers are ignored.
    const QStringList groups = SplitDigitGroups(text, false);
    if (groups.size() < 2) {
        ShowError(kBadPeriod);
        return false;
    }
    single = groups.size() == 2;
    const QString a = groups[1];
    const QString b = single ? a : groups[2];
    // For the years 2015 and 2018 the pages with dates store 01.01.2015 and 31.12.2018, while the
    // awards page stores 2015 and 2018 as they are. A single year 2015 gives its first and last
    // day.
    const QString begin = design.days ? u"01.01."_s + a : a;
    const QString end = design.days ? u"31.12."_s + b : b;
    // An empty filter keeps the bounds of the whole period, as the places page does.
    lf->*design.first = begin;
    lf->*design.last = end;
    // Bounds the card's load cannot take restrict nothing there, and so nothing here.
    bool okFirst = false, okLast = false;
    first = a.toLongLong(&okFirst);
    last = b.toLongLong(&okLast);
    // A number too long for qint64 fails to convert, and the period then restricts nothing.
    restricts = okFirst && okLast && Tedttch::Restricts(begin, end, design.days);
    return true;
}

// Collects the distinct years to list, in the order in which the records first name them, not
// sorted. A record whose year cannot be read stops the whole pass with an error. Both ends of a
// range count: 2015 to 2018 takes in 2015 and 2018.
bool TRecordPage::YearPass(QStringList &years, qint64 first, qint64 last, bool single, bool restricts)
{
    for (pugi::xml_node node : Worker().children()) {
        if (!Listed(node))
            continue;
        QString key;
        if (!YearKey(node, key)) {
            ShowError(design.splitError);
            return false;
        }
        // The period is tested for a year, not for a record: once one undated record has let its
        // year in, RecordPass lists the other records of that year too.
        if (years.contains(key))
            continue;
        bool ok = false;
        const qint64 y = key.toLongLong(&ok);
        // A new record still without its date or year is listed whatever the period, so
        // that the user finds it to date it.
        if (!restricts || (ok && (single ? y == first : first <= y && y <= last)) || model->Undated(node))
            years << key;
    }
    return true;
}

// Makes a heading for each year and walks the worker's elements again beneath it, so records keep
// their order in the working copy within a year. A record whose entry text cannot be made is left
// out and the pass goes on.
void TRecordPage::RecordPass(const QStringList &years)
{
    for (const QString &year : years) {
        QTreeWidgetItem *yearEntry = NewEntry(nullptr, year + kYearSuffix, {});
        for (pugi::xml_node node : Worker().children()) {
            if (!Listed(node))
                continue;
            QString key, text;
            if (!YearKey(node, key)) {
                ShowError(design.splitError);
                return;
            }
            if (key != year || !EntryText(node, text))
                continue;
            // Overwritten with each record listed, so it ends on the last one, which LoadTree then
            // makes the chosen entry.
            current = NewEntry(yearEntry, text, node);
        }
    }
}

// Rebuilds the tree from the working copy. Tree entries from before the call are deleted, so a
// caller that wants its record back has to remember the node and use ChooseRecord.
void TRecordPage::LoadTree()
{
    {
        // With the signals on, clearing could run EntryChanged in the middle, while current and
        // nodes still point at entries being deleted.
        const QSignalBlocker quiet(tree);
        tree->clear();
    }
    // The keys are the addresses of entries just deleted, and a new entry may get the same
    // address, so the map has to be emptied before any is made.
    nodes.clear();
    current = nullptr;
    record = {};
    qint64 first = 0, last = 0;
    bool single = false, restricts = true;
    QStringList years;
    if (!TakePeriod(first, last, single, restricts) || !YearPass(years, first, last, single, restricts)) {
        // The tree is empty and holds no record: the editors keep what they showed but take
        // no typing, which would reach no record.
        gbxedt->setEnabled(false);
        return;
    }
    RecordPass(years);
    tree->expandAll();
    // The tree chooses the entry whose record the editors show.
    MakeCurrent(current);
    // When the period holds no record, current and record are both empty here, and the editors are
    // cleared and disabled.
    ShowEditors();
}

void TRecordPage::EntryChanged(QTreeWidgetItem *entry)
{
    // Chosen some way the guard does not see: the record edited keeps its entry until its
    // dates are taken.
    if (!TakeDates(gbxedt)) {
        MakeCurrent(current);
        return;
    }
    current = entry;
    // A year heading becomes current but has no node, so the editors and record stay with the
    // record shown before.
    if (entry && EntryNode(entry))
        ShowEditors();
}

// Brings record in line with the chosen entry and fills the editors. A heading or a deleted record
// returns early and leaves them as they are. With no entry chosen, record is shown as it stands,
// which after a reload is empty.
void TRecordPage::ShowEditors()
{
    if (current) {
        const pugi::xml_node node = EntryNode(current);
        if (!node || QString::fromUtf8(node.attribute("operation").as_string()) == Tedttch::kDelete)
            return;
        if (qstrcmp(node.name(), design.element) == 0)
            record = node;
    }
    FillRecordEditors();
}

// What is added depends on the chosen entry. With none, a blank record goes under a new heading of
// its own; on a record, a copy goes beside it; on a year heading, a blank record goes under that
// heading. An empty source node asks the model for a blank record.
void TRecordPage::AddEntry()
{
    if (!current) {
        const pugi::xml_node fresh = AddNode({});
        QTreeWidgetItem *top = NewEntry(nullptr, kNewRecord, {});
        MakeCurrent(NewEntry(top, kNewRecord, fresh));
        top->setExpanded(true);
    } else {
        record = EntryNode(current);
        if (record && qstrcmp(record.name(), design.element) == 0) {
            record = AddNode(record);
            QString text;
            // Listed under the same year; a copy whose text cannot be made stays unlisted.
            if (EntryText(record, text))
                MakeCurrent(NewEntry(current->parent(), text, record));
        } else if (!record) {
            // Kept aside because MakeCurrent moves current to the new entry, while it is the
            // heading that has to be opened.
            QTreeWidgetItem *year = current;
            MakeCurrent(NewEntry(year, kNewRecord, AddNode({})));
            year->setExpanded(true);
        }
    }
    ShowEditors();
    model->WriteWorkingCopy();
}

void TRecordPage::ContextPopup()
{
    // An entry without a parent is a heading. Both add commands run AddEntry, which copies or
    // starts blank by the chosen entry, so only the command whose caption fits that entry is
    // enabled.
    if (!current || !current->parent()) {
        AAdd->setEnabled(true);
        AAddCopy->setEnabled(false);
        ADel->setEnabled(false);
        return;
    }
    AAdd->setEnabled(false);
    AAddCopy->setEnabled(true);
    if (const pugi::xml_node node = EntryNode(current)) {
        record = node;
        ADel->setEnabled(true);
    }
}

void TRecordPage::DeleteEntry()
{
    // On a year heading this empties record, and nothing is deleted. With no entry chosen, record
    // may still hold one that ChooseRecord showed without listing, and that one is deleted.
    if (current)
        record = EntryNode(current);
    if (!record)
        return;
    // Through the model, so the card knows it has an unsaved change.
    model->MarkDeleted(record);
    LoadTree();
}

// ---- "Курсы" ----------------------------------------------------------------------------------

TCoursePage::TCoursePage(TCstavrel *database, Tedttch *cardModel, TCardFilter *filter, QWidget *parent)
    : TRecordPage(database, cardModel, filter,
                  {u"crs"_s, "curses", u"Ошибка получения даты начала прохождения курсов!"_s, &TCardFilter::crsb,
                   &TCardFilter::crse, true, "spacecurseid"},
                  parent),
      places(std::make_unique<Tspacecurses>(database))
{
    ASelidSc = new QAction(u"..."_s, this);
    ASelidSc->setObjectName(u"ASelidSc"_s);
    edtdtbc = NewDateEdit(u"edtdtbc"_s);
    edtdtec = NewDateEdit(u"edtdtec"_s);
    edtsc = new QLineEdit(gbxedt);
    edtsc->setObjectName(u"edtsc"_s);
    // The record holds only the id of the place. The name shown comes from the directory and can
    // change only by a choice in its list.
    edtsc->setReadOnly(true);
    edtnmprbm = new QLineEdit(gbxedt);
    edtnmprbm->setObjectName(u"edtnmprbm"_s);
    edtnmprbm->setReadOnly(true);
    AddRow(u"Дата начала курсов*"_s, edtdtbc);
    AddRow(u"Дата окончания курсов*"_s, edtdtec);
    AddRow(u" Место прохождения курсов*"_s, edtsc, NewPickButton(ASelidSc, u"Открыть справочник мест прохождения курсов"_s));
    AddRow(u"  Наименование проблемы"_s, edtnmprbm);

    // A date picker has no signal of its own for the user's edits: filling it is done with
    // its signals blocked, so a change that arrives is the user's.
    connect(edtdtbc, &TDateEdit::dateEdited, this, [this](const QDate &date) {
        if (!Filling())
            model->SetDtbc(RecordNode(), DateText(date));
    });
    connect(edtdtec, &TDateEdit::dateEdited, this, [this](const QDate &date) {
        if (!Filling())
            model->SetDtec(RecordNode(), DateText(date));
    });
    connect(edtnmprbm, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!Filling())
            model->SetNmproblem(RecordNode(), text);
    });
    connect(ASelidSc, &QAction::triggered, this, [this] { ASelidScExecute(); });
}

// Defined here because destroying the directory table needs its complete type, which the includes
// above provide.
TCoursePage::~TCoursePage() = default;

bool TCoursePage::YearKey(pugi::xml_node node, QString &key) const
{
    // The third part of the date is its year. If the split gives fewer parts, value(2) yields an
    // empty string instead of failing, and the result is false.
    key = SplitDate(model->GetDtbc(node)).value(2);
    return !key.isEmpty();
}

// Gives a text such as "01.09.2015-10.09.2015, " followed by the place name. A place that cannot
// be read shows an error and gives false, so the course is not listed; the other two pages list
// their records even then.
bool TCoursePage::EntryText(pugi::xml_node node, QString &text)
{
    if (ReadDirectory(*places, model->GetSpacecurseid(node)) != 0) {
        ShowError(kPlaceUnread);
        return false;
    }
    text = model->GetDtbc(node) + u'-' + model->GetDtec(node) + u", "_s + places->GetSpacecurse(2);
    return true;
}

pugi::xml_node TCoursePage::AddNode(pugi::xml_node source) { return model->AddCourse(Worker(), source); }

void TCoursePage::FillEditors(pugi::xml_node node)
{
    // Setting a date would signal a change, so both pickers are silenced. The line edits need no
    // such blocking: their handlers listen to textEdited, which setText does not send.
    const QSignalBlocker quietBegin(edtdtbc), quietEnd(edtdtec);
    if (!node) {
        ShowDate(edtdtbc, QString());
        ShowDate(edtdtec, QString());
        edtsc->clear();
        edtsc->setToolTip(QString());
        edtnmprbm->clear();
        edtnmprbm->setToolTip(QString());
        edtnmprbm->setReadOnly(true);
        return;
    }
    ShowDate(edtdtbc, model->GetDtbc(node));
    ShowDate(edtdtec, model->GetDtec(node));
    // Emptied before the look-up, so that a failed one leaves no place from the record shown
    // before. ShowPlace then finds an empty key and makes the problem name read-only.
    places->Cache()->Clear();
    if (ReadDirectory(*places, model->GetSpacecurseid(node)) == 0)
        places->CachedIndexOf(places->KeyInfo(2));
    ShowPlace();
    edtnmprbm->setText(model->GetNmproblem(node));
    edtnmprbm->setToolTip(edtnmprbm->text());
}

// The place in the cache: its name, and the problem name typed only for a place chosen
// (row 1 stands for none).
void TCoursePage::ShowPlace()
{
    const QString key = PickedKey(*places);
    edtsc->setText(places->Cache()->GetValue(0));
    edtsc->setToolTip(edtsc->text());
    edtnmprbm->setReadOnly(key.isEmpty() || key == u"1"_s);
}

void TCoursePage::PlaceChanged()
{
    model->SetSpacecurseid(RecordNode(), PickedKey(*places));
}

void TCoursePage::ASelidScExecute()
{
    // Row 1 is not offered: it stands for no place.
    const bool changed = Picked(*places, 1, 3);
    // The name is shown again whatever the list did, but the model is written only when the key
    // changed, so closing the list without a new choice is no edit.
    ShowPlace();
    if (changed)
        PlaceChanged();
}

// ---- "Аттестации" -----------------------------------------------------------------------------

TAttestationPage::TAttestationPage(TCstavrel *database, Tedttch *cardModel, TCardFilter *filter, QWidget *parent)
    : TRecordPage(database, cardModel, filter,
                  {u"att"_s, "attestations", u"Ошибка получения даты аттестации!"_s, &TCardFilter::attb,
                   &TCardFilter::atte, true, "categid"},
                  parent),
      categories(std::make_unique<Tqualcategories>(database))
{
    edtdtatt = NewDateEdit(u"edtdtatt"_s);
    cmbxattqc = new QComboBox(gbxedt);
    cmbxattqc->setObjectName(u"cmbxattqc"_s);
    AddRow(u"Дата аттестации*"_s, edtdtatt);
    AddRow(u"  Категория*"_s, cmbxattqc);

    connect(edtdtatt, &TDateEdit::dateEdited, this, [this](const QDate &date) {
        if (!Filling())
            model->SetDtatt(RecordNode(), DateText(date));
    });
    // This signal comes only from the user's choice, not from setCurrentIndex. It also comes when
    // the same item is chosen again.
    connect(cmbxattqc, &QComboBox::activated, this, [this] {
        if (!Filling())
            CategoryChosen();
    });
}

void TAttestationPage::AddPickLists(TPickLists &lists)
{
    // The list holds names without ids. For that reason FillEditors selects the item by its name,
    // and CategoryChosen has to look the id up from the name.
    lists.AddSorted(cmbxattqc,
                    kwSelect + categories->GetQualcategory(0) + kwFrom + categories->TableInfo(3) + kwOrderBy + u"1"_s,
                    categories->GetQualcategory(0));
}

TAttestationPage::~TAttestationPage() = default;

bool TAttestationPage::YearKey(pugi::xml_node node, QString &key) const
{
    key = SplitDate(model->GetDtatt(node)).value(2);
    return !key.isEmpty();
}

bool TAttestationPage::EntryText(pugi::xml_node node, QString &text)
{
    // The result is ignored on purpose: a failed read resets the row, so the entry is still listed
    // by its date and does not carry the category of the record before it.
    ReadDirectory(*categories, model->GetCategid(node));
    text = model->GetDtatt(node) + u", "_s + categories->GetQualcategory(2);
    return true;
}

pugi::xml_node TAttestationPage::AddNode(pugi::xml_node source)
{
    return model->AddAttestation(Worker(), source);
}

void TAttestationPage::FillEditors(pugi::xml_node node)
{
    const QSignalBlocker quietDate(edtdtatt), quietCombo(cmbxattqc);
    if (!node) {
        ShowDate(edtdtatt, QString());
        cmbxattqc->setCurrentIndex(-1);
        return;
    }
    ShowDate(edtdtatt, model->GetDtatt(node));
    // A category that cannot be read must not leave the previous record's choice in the box, so
    // the index goes to -1, which shows no item.
    if (ReadDirectory(*categories, model->GetCategid(node)) == 0)
        SelectComboItem(cmbxattqc, categories->GetQualcategory(2));
    else
        cmbxattqc->setCurrentIndex(-1);
}

// The id of the first row of the chosen name; a name not found (or a failed look-up, told by
// its box) leaves the attestation without one, which its save then names.
void TAttestationPage::CategoryChosen()
{
    const TRCmd found = categories->GetValue(categories->GetQualcategory(0), TdmbADO::SqlText(cmbxattqc->currentText()),
                                             categories->KeyInfo(0));
    model->SetCategid(RecordNode(), found.code == 0 ? found.value : QString());
}

// ---- "Поощрения" ------------------------------------------------------------------------------

TAwardPage::TAwardPage(TCstavrel *database, Tedttch *cardModel, TCardFilter *filter, QWidget *parent)
    : TRecordPage(database, cardModel, filter,
                  {u"aw"_s, "awards", u"Ошибка получения года поощрения!"_s, &TCardFilter::awb, &TCardFilter::awe, false, "awardid"},
                  parent),
      awards(std::make_unique<Tawards>(database))
{
    ASelidAw = new QAction(u"..."_s, this);
    ASelidAw->setObjectName(u"ASelidAw"_s);
    edtyaw_ = new QLineEdit(gbxedt);
    edtyaw_->setObjectName(u"edtyaw_"_s);
    // Both arrows sit in one widget because AddRow takes a single widget to place beside the edit.
    auto *spinner = new QWidget(gbxedt);
    spinner->setObjectName(u"UpDown2"_s);
    auto *arrows = new QVBoxLayout(spinner);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    UpDown2Up = new QToolButton(spinner);
    UpDown2Up->setArrowType(Qt::UpArrow);
    UpDown2Down = new QToolButton(spinner);
    UpDown2Down->setArrowType(Qt::DownArrow);
    // Both arrows beside the edit, within its height.
    for (QToolButton *arrow : {UpDown2Up, UpDown2Down})
        arrow->setFixedSize(18, edtyaw_->sizeHint().height() / 2);
    arrows->addWidget(UpDown2Up);
    arrows->addWidget(UpDown2Down);
    edtawnm = new QLineEdit(gbxedt);
    edtawnm->setObjectName(u"edtawnm"_s);
    edtawnm->setReadOnly(true);
    AddRow(u"Год поощрения*"_s, edtyaw_, spinner);
    AddRow(u"  Наименование поощрения*"_s, edtawnm, NewPickButton(ASelidAw, u"Открыть справочник поощрений"_s));

    connect(edtyaw_, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!Filling())
            model->SetYearaw(RecordNode(), text);
    });
    connect(UpDown2Up, &QToolButton::clicked, this, [this] { UpDown2ChangingEx(true); });
    connect(UpDown2Down, &QToolButton::clicked, this, [this] { UpDown2ChangingEx(false); });
    connect(ASelidAw, &QAction::triggered, this, [this] { ASelidAwExecute(); });
}

TAwardPage::~TAwardPage() = default;

bool TAwardPage::YearKey(pugi::xml_node node, QString &key) const
{
    // Index 1 is the first number in the text, as in TakePeriod. A year without digits gives an
    // empty key, which stops the loading of the tree with the page's error.
    key = SplitDigitGroups(model->GetYearaw(node), false).value(1);
    return !key.isEmpty();
}

bool TAwardPage::EntryText(pugi::xml_node node, QString &text)
{
    ReadDirectory(*awards, model->GetAwardid(node));
    // The name alone is enough for the entry, since the heading above it shows the year.
    text = awards->GetAward(2);
    return true;
}

pugi::xml_node TAwardPage::AddNode(pugi::xml_node source) { return model->AddAward(Worker(), source); }

void TAwardPage::FillEditors(pugi::xml_node node)
{
    // Cleared first, so that an award that cannot be read shows an empty name and not the one
    // before it.
    edtawnm->clear();
    if (!node) {
        edtyaw_->clear();
        edtawnm->setToolTip(QString());
        return;
    }
    edtyaw_->setText(model->GetYearaw(node));
    awards->Cache()->Clear();
    if (ReadDirectory(*awards, model->GetAwardid(node)) == 0)
        edtawnm->setText(awards->Cache()->GetValue(awards->CachedIndexOf(awards->KeyInfo(2))));
    edtawnm->setToolTip(edtawnm->text());
}

void TAwardPage::UpDown2ChangingEx(bool up)
{
    // An empty year counts as last year: the first step up gives this year.
    QString text = edtyaw_->text();
    if (text.isEmpty())
        text = QString::number(Today().year() - 1);
    bool ok = false;
    // Only the number counts, and the new text is that number alone: 2019 goes up to 2020 or down
    // to 2018. If the text holds no number it stays as it is, and the comparison below ends the
    // step without writing.
    const qint64 year = SplitDigitGroups(text, false).value(1).toLongLong(&ok);
    if (ok)
        text = QString::number(up ? year + 1 : year - 1);
    if (text == edtyaw_->text())
        return;
    edtyaw_->setText(text);
    // setText does not send textEdited, so the handler for typing does not run and the year has to
    // be stored here.
    model->SetYearaw(RecordNode(), text);
}

void TAwardPage::AwardChanged() { model->SetAwardid(RecordNode(), PickedKey(*awards)); }

void TAwardPage::ASelidAwExecute()
{
    const bool changed = Picked(*awards, 0, 0);
    // The first cached row is the one chosen in the list; the name is refreshed even if the choice
    // is the same, and the id is stored only when it differs.
    edtawnm->setText(awards->Cache()->GetValue(0));
    edtawnm->setToolTip(edtawnm->text());
    if (changed)
        AwardChanged();
}

// ---- the pages in the card window --------------------------------------------------------------

namespace {

template <class Page>
Page *PlacePage(QWidget *tab, TCstavrel *db, Tedttch *model, TCardFilter *lf)
{
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    // The tab becomes the page's parent and deletes it, so the pointer returned is not an owning
    // one.
    auto *page = new Page(db, model, lf, tab);
    layout->addWidget(page);
    return page;
}

} // namespace

void Tfvteach::BuildRecordPages()
{
    // The pages keep the plain pointers to the model and to the window's filter, so both have to
    // outlive them. All three share the one filter, and each writes only its own two bounds there.
    pgcrs = PlacePage<TCoursePage>(tshcurs, db, model.get(), &lf);
    pgatt = PlacePage<TAttestationPage>(tshatt, db, model.get(), &lf);
    pgaw = PlacePage<TAwardPage>(tshawards, db, model.get(), &lf);
    const auto clear = [this](TRecordPage *page, const QString &name, void (Tfvteach::*handler)()) {
        QAction *action = Action(u"Очистить фильтр"_s, u"Очистить фильтр"_s, handler);
        action->setObjectName(name);
        action->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
        page->btnClear->setDefaultAction(action);
        return action;
    };
    AClearFlCrs = clear(pgcrs, u"AClearFlCrs"_s, &Tfvteach::AClearFlCrsExecute);
    AClearFlAtt = clear(pgatt, u"AClearFlAtt"_s, &Tfvteach::AClearFlAttExecute);
    AClearFlAw = clear(pgaw, u"AClearFlAw"_s, &Tfvteach::AClearFlAwExecute);
}

// Remembers the shown records by their XML nodes, since LoadTree deletes the tree entries.
// ChooseShownRecords finds the entries again from these nodes.
Tfvteach::TShownRecords Tfvteach::ShownRecords() const
{
    return {NodeOf(wsEntry), pgcrs->RecordNode(), pgatt->RecordNode(), pgaw->RecordNode()};
}

void Tfvteach::ChooseShownRecords(const TShownRecords &shown)
{
    // Searches an entry and then its children, depth first. It is a std::function because a lambda
    // held in auto could not call itself by name.
    const std::function<QTreeWidgetItem *(QTreeWidgetItem *)> find = [&](QTreeWidgetItem *entry) -> QTreeWidgetItem * {
        if (NodeOf(entry) == shown.place)
            return entry;
        for (int i = 0; i < entry->childCount(); ++i)
            if (QTreeWidgetItem *found = find(entry->child(i)))
                return found;
        return nullptr;
    };
    // An empty place ends the loop at once; otherwise it could match an entry that has no node.
    for (int i = 0; shown.place && i < tvxmlws->topLevelItemCount(); ++i)
        if (QTreeWidgetItem *found = find(tvxmlws->topLevelItem(i))) {
            tvxmlws->setCurrentItem(found);
            break;
        }
    pgcrs->ChooseRecord(shown.course);
    pgatt->ChooseRecord(shown.attestation);
    pgaw->ChooseRecord(shown.award);
}

void Tfvteach::LoadCourseTree() { pgcrs->LoadTree(); }

void Tfvteach::LoadAttestationTree() { pgatt->LoadTree(); }

void Tfvteach::LoadAwardTree() { pgaw->LoadTree(); }

namespace {

void ClearFilter(TRecordPage *page)
{
    // An empty filter stands for the whole period. The reload goes through the action, so if the
    // editors hold a text that is no date, the filter is cleared but the tree stays as it was.
    page->edtfk->clear();
    page->AReloadTab->trigger();
}

} // namespace

void Tfvteach::AClearFlCrsExecute() { ClearFilter(pgcrs); }

void Tfvteach::AClearFlAttExecute() { ClearFilter(pgatt); }

void Tfvteach::AClearFlAwExecute() { ClearFilter(pgaw); }

// The pages' filter texts and tree widths under their keys of the window's layout.
void Tfvteach::KeepRecordPagesLayout()
{
    for (const auto &[page, name] : {std::pair<TRecordPage *, QString>{pgcrs, u"crs"_s}, {pgatt, u"att"_s}, {pgaw, u"aw"_s}}) {
        // The keys contain the object names given in BuildLayout: for courses the form name is
        // followed by _tvxmlcrs_width and _edtfkycrs_text. RestoreRecordPagesLayout builds the
        // same keys, so the two have to change together.
        laterPages[kFormName + u"_tvxml"_s + name + u"_width"_s] = QString::number(page->TreeWidth());
        laterPages[kFormName + u"_edtfky"_s + name + u"_text"_s] = page->edtfk->text();
    }
}

void Tfvteach::RestoreRecordPagesLayout()
{
    for (const auto &[page, name] : {std::pair<TRecordPage *, QString>{pgcrs, u"crs"_s}, {pgatt, u"att"_s}, {pgaw, u"aw"_s}}) {
        bool ok = false;
        const int width = laterPages.value(kFormName + u"_tvxml"_s + name + u"_width"_s).toInt(&ok);
        // A width that was not stored or is not a number becomes 290. An absent filter text comes
        // back empty, and setting the text does not reload the tree: it takes effect at the next
        // LoadTree.
        page->SetTreeWidth(ok ? width : 290);
        page->edtfk->setText(laterPages.value(kFormName + u"_edtfky"_s + name + u"_text"_s));
    }
}
