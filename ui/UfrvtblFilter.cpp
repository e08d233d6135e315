// The list frame's filters: the value filter of the grid's popup menu, the search bar, the
// filter by marked rows, and the sort order chosen by a column title.
#include "Ufrvtbl.h"

#include "DataSet.h"
#include "Umyutilites.h"
#include "Ukeywords.h"
#include "Utvsql.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace {

// The context filter entry keeps its caption as built: the menu text may carry doubled "&".
TContextFilter EntryData(const QAction *entry)
{
    // Each entry carries the pair of raw caption and numeric flag that gridContextPopup stored; an
    // entry without data gives an empty caption and false.
    const QVariantList d = entry->data().toList();
    return {d.value(0).toString(), d.value(1).toBool()};
}

} // namespace

// Every filter of the frame as the select text takes it.
TFilterState Tfrvtbl::Filters() const
{
    TFilterState f;
    if (filterMenu)
        for (const QAction *entry : filterMenu->actions())
            if (entry->isChecked())
                f.ticked.append(EntryData(entry));
    f.searchText = edtNameFilt->text();
    // An index of -1 means that no search field is chosen.
    f.searchFieldChosen = cmbxFieldFilt->currentIndex() >= 0;
    f.searchCaption = cmbxFieldFilt->currentText();
    f.rowIn = rowIn;
    f.rowNotIn = rowNotIn;
    f.rowKey = rowKey;
    f.inList = inList;
    f.notInList = notInList;
    return f;
}

// ---- the value filter of the popup menu -------------------------------------------------------

void Tfrvtbl::gridContextPopup()
{
    if (!filterMenu || !view || !qtbl->isOpen() || qtbl->rowCount() == 0)
        return;
    // Unticked entries came from the row the menu was last opened on and go; ticked ones stay,
    // because Filters() reads the value filter from them. actions() returns a copy of the list, so
    // removing entries inside the loop is fine.
    for (QAction *entry : filterMenu->actions()) {
        const QString caption = EntryData(entry).caption;
        bool hiddenColumn = false;
        for (const QString &name : hiddenNames) {
            const QString title = view->TranslateColumn(name);
            // An empty title has to be ruled out first: contains() is true for an empty string, so
            // every entry would go.
            hiddenColumn = hiddenColumn || (!title.isEmpty() && caption.contains(title));
        }
        if (hiddenColumn || !entry->isChecked()) {
            filterMenu->removeAction(entry);
            delete entry;
        }
    }
    int count = 0;
    for (int c : grid->ColumnsInDisplayOrder()) {
        if (grid->isColumnHidden(c))
            continue;
        const QString value = qtbl->fieldText(c);
        if (value.isEmpty())
            continue;
        const QString caption = kwOpenBracket + view->TranslateColumn(qtbl->fieldName(c)) + kwCloseBracket + value;
        bool ticked = false;
        // A value that is already ticked is not offered twice. The comparison uses the stored
        // caption, since the visible text has its "&" doubled.
        for (const QAction *entry : filterMenu->actions())
            ticked = ticked || (entry->isChecked() && EntryData(entry).caption == caption);
        if (!ticked) {
            QString shown = caption;
            // A single "&" in a menu text marks a shortcut, so "A&B" is shown as "A&&B". replace()
            // changes only the copy; caption stays raw for the entry's data.
            auto *entry = new QAction(shown.replace(QLatin1Char('&'), QStringLiteral("&&")), filterMenu);
            entry->setCheckable(true);
            const FieldKind kind = qtbl->fieldKind(c);
            entry->setData(QVariantList{caption, kind == FieldKind::Number || kind == FieldKind::Integer});
            connect(entry, &QAction::triggered, this, [this] { AReload->trigger(); });
            // New entries go in at position count, in the grid's column order, ahead of kept
            // entries that stand further down. Past the end, value() gives a null action and
            // insertAction appends.
            filterMenu->insertAction(filterMenu->actions().value(count), entry);
        }
        ++count;
    }
}

void Tfrvtbl::ToggleFilterItem(QAction *entry)
{
    if (entry)
        entry->trigger(); // inverts the tick, then reloads
}

// ---- search bar -------------------------------------------------------------------------------

bool Tfrvtbl::eventFilter(QObject *watched, QEvent *event)
{
    // EditorLets() closes the editor opened on these rows. If the editor stays visible, the
    // window's close is refused too.
    if (watched == watchedWindow && event->type() == QEvent::Close && !EditorLets()) {
        event->ignore();
        return true;
    }
    if (watched == edtNameFilt && event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // A held key sends repeated releases; only the real one counts, so holding Enter reloads
        // once.
        if (!key->isAutoRepeat())
            edtNameFiltKeyUp(key->key());
    }
    if (event->type() == QEvent::Resize && grid && watched == grid->viewport())
        SpreadFittedWidths();
    return QWidget::eventFilter(watched, event);
}

void Tfrvtbl::cmbxFieldFiltChange()
{
    if (!edtNameFilt->text().isEmpty())
        AReload->trigger();
}

void Tfrvtbl::edtNameFiltChange()
{
    // While the button is unchecked, typing alone does not reload; edtNameFiltKeyUp does it on
    // Enter.
    if (!sbtnenter->isChecked())
        return;
    AReload->trigger();
    edtNameFilt->setFocus();
    WriteSearchKeys();
}

void Tfrvtbl::edtNameFiltKeyUp(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    AReload->trigger();
    WriteSearchKeys();
}

void Tfrvtbl::sbtnenterClick()
{
    sbtnenter->setToolTip(sbtnenter->isChecked() ? kEnterHint : kAnyKeyHint);
}

void Tfrvtbl::AClearFilterExecute()
{
    edtNameFilt->clear();
    // With the button unchecked, the rows stay as they are until the next reload.
    if (sbtnenter->isChecked()) {
        AReload->trigger();
        edtNameFilt->setFocus();
    }
}

// ---- marked rows ------------------------------------------------------------------------------

void Tfrvtbl::BuildInList()
{
    // The list is replaced on each call, unlike notInList, which grows.
    inList.clear();
    const QList<int> rows = grid->SelectedRows();
    if (rows.isEmpty() || !qtbl->isOpen())
        return;
    rowKey = qtbl->hasField(editKey) ? editKey : qtbl->fieldName(0);
    const int column = qtbl->fieldIndex(rowKey);
    QStringList values;
    for (int r : rows)
        values << QuotedKeyValue(qtbl->text(r, column));
    inList = values.join(QLatin1Char(','));
}

void Tfrvtbl::BuildNotInList()
{
    const QList<int> rows = grid->SelectedRows();
    if (rows.isEmpty() || !qtbl->isOpen())
        return;
    const QString key = qtbl->hasField(editKey) ? editKey : qtbl->fieldName(0);
    // Exclusions add up: leaving out key 3 and later key 7 keeps both out. Values of another key
    // column cannot share the list, so the comparison must come before rowKey is overwritten.
    if (key != rowKey)
        notInList.clear();
    rowKey = key;
    const int column = qtbl->fieldIndex(rowKey);
    for (int r : rows)
        AppendWithSeparator(notInList, QuotedKeyValue(qtbl->text(r, column)), QStringLiteral(","));
}

void Tfrvtbl::ASelInRowsExecute()
{
    if (grid->SelectedRows().isEmpty())
        return;
    // The flag and the list must be set before the reload, which picks them up through Filters().
    rowIn = true;
    BuildInList();
    AReload->trigger();
}

void Tfrvtbl::ASelNotInRowsExecute()
{
    if (grid->SelectedRows().isEmpty())
        return;
    rowNotIn = true;
    BuildNotInList();
    AReload->trigger();
}

void Tfrvtbl::ASelClearRowsExecute()
{
    rowIn = rowNotIn = false;
    inList.clear();
    notInList.clear();
    AReload->trigger();
}

// ---- sort order -------------------------------------------------------------------------------

void Tfrvtbl::gridTitleBtnClick(int column)
{
    // The title's position on screen differs from the model's column once columns are moved; -1
    // means no such column.
    const int logical = grid->horizontalHeader()->logicalIndex(column);
    if (logical < 0)
        return;
    sortColumn = grid->DataModel()->FieldName(logical);
    // Repeated clicks on title 2 alternate the direction; going on to title 4 starts again with
    // kwAsc. lastTitleIndex may change only after this test.
    sortDirection = (column == lastTitleIndex && sortDirection == kwAsc) ? kwDesc : kwAsc;
    lastTitleIndex = column;
    ReloadGrid();
}
