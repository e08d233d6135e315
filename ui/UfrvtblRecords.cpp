// The list frame's record actions: edit, add, delete, pick one or several rows into the pick
// list, copy the rows to the clipboard and export the grid to a workbook.
#include "Ufrvtbl.h"

#include "DataSet.h"
#include "Ucldb_ado.h"
#include "Ucstavrel.h"
#include "Ugridexport.h"
#include "Umyutilites.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QVariant>

// ---- record actions and pick list ---------------------------------------------------------------

QList<int> Tfrvtbl::ChosenRows() const
{
    QList<int> rows = grid->SelectedRows();
    if (rows.isEmpty() && qtbl->isOpen() && qtbl->currentRow() >= 0)
        rows << qtbl->currentRow();
    return rows;
}

void Tfrvtbl::RefreshPickList()
{
    lbxsel->clear();
    if (!table || !table->Cache())
        return;
    TSelectRecords *cache = table->Cache();
    for (int i = 0; i < cache->Count(); ++i)
        lbxsel->addItem(cache->GetValue(i));
}

// The editor host's property naming the rows it goes through: the data set of the list frame
// that opened it last.
static const char kEditedRows[] = "editedRows";

// The editor is open on these rows (not on another frame's since).
static bool EditsRows(const QWidget *editor, const QObject *rows)
{
    return editor && editor->property(kEditedRows).value<QObject *>() == rows;
}

void Tfrvtbl::AEditRecExecute() { OpenEditor(false); }

void Tfrvtbl::AAddRecExecute() { OpenEditor(true); }

// An editor opened beside its list (not over it) could otherwise outlive the list window,
// which frees these rows when it closes, and go on moving through them.
void Tfrvtbl::OpenEditor(bool insert)
{
    if (!table)
        return;
    table->OpenEditorForm(qtbl, editKey, false, insert, AReload);
    QWidget *host = table ? table->EditorHost() : nullptr;
    if (!host || !host->isVisible())
        return;
    host->setProperty(kEditedRows, QVariant::fromValue<QObject *>(qtbl));
    editorWindow = host;
    if (QWidget *own = window(); own != this && own != watchedWindow) {
        if (watchedWindow)
            watchedWindow->removeEventFilter(this);
        watchedWindow = own;
        own->installEventFilter(this);
    }
}

bool Tfrvtbl::EditorLets()
{
    if (!EditsRows(editorWindow, qtbl) || !editorWindow->isVisible())
        return true;
    editorWindow->close();
    return !editorWindow || !editorWindow->isVisible();
}

void Tfrvtbl::LeaveEditor()
{
    if (!EditsRows(editorWindow, qtbl))
        return;
    editorWindow->setProperty(kEditedRows, QVariant());
    // Going without its window's close (the program ending): the rows go, so does the editor.
    editorWindow->hide();
}

bool Tfrvtbl::DeleteKey(const QString &key, const QString &failure)
{
    if (table->DeleteById(TdmbADO::SqlNumber(key, editKey), true).code != 1)
        return true;
    // A delete that ran and found no row has said why itself, and so has one refused for the
    // records that refer to the row; the text about references is for another failure.
    if (db->LastRowsAffected() != 0 && !db->LastCommandRefusedReferenced())
        ShowError(failure);
    return false;
}

void Tfrvtbl::ADeleteExecute()
{
    if (!table || editKey.isEmpty()) {
        ReloadGrid();
        return;
    }
    const QList<int> rows = grid->SelectedRows();
    if (rows.isEmpty()) {
        if (AskYesNo(kAskDeleteOne)) {
            const QString key = qtbl->fieldText(editKey);
            // The reload comes back to the row before the deleted one.
            qtbl->prior();
            db->LocateRecord(qtbl, editKey, qtbl->fieldText(editKey));
            DeleteKey(key, kDeleteFailed);
        }
        ReloadGrid();
        return;
    }
    if (!AskYesNo(kAskDeleteSelected))
        return;
    const int column = qtbl->fieldIndex(editKey);
    QString remembered;
    for (int row : rows) {
        // Back from the current row until a row with a key, or the first row.
        while (remembered.isEmpty()) {
            const int before = qtbl->currentRow();
            qtbl->prior();
            remembered = qtbl->fieldText(editKey);
            if (qtbl->currentRow() == before)
                break;
        }
        qtbl->setCurrentRow(row);
        if (!DeleteKey(qtbl->text(row, column), kDeleteFailed)) {
            if (!AskYesNo(kAskContinue))
                break;
        }
    }
    db->LocateRecord(qtbl, editKey, remembered);
    ReloadGrid();
}

void Tfrvtbl::ADeleteAllExecute()
{
    if (!table || editKey.isEmpty())
        return;
    if (!AskYesNo(kAskDeleteAll))
        return;
    // The rows shown, not the whole table: a search or a filter limits what goes.
    const int n = qtbl->isOpen() ? qtbl->rowCount() : 0;
    grid->setEnabled(false);
    qtbl->first();
    for (int i = 0; i < n; ++i) {
        if (!DeleteKey(qtbl->fieldText(editKey), kDeleteAllFailed)) {
            if (!AskYesNo(kAskContinue))
                break;
        }
        qtbl->next();
    }
    ReloadGrid();
    grid->setEnabled(true);
    grid->repaint();
}

void Tfrvtbl::ASelectExecute()
{
    TSelectRecords *cache = table ? table->Cache() : nullptr;
    if (cache && (mode == 0 || mode == 3)) {
        cache->Clear();
        if (qtbl->isOpen() && qtbl->currentRow() >= 0)
            table->CachedIndexOf(qtbl->fieldText(locateKey));
    } else if (cache && (mode == 4 || mode == 5) && cache->Count() == 0) {
        AAddSelListExecute();
    }
    // The pick window; a frame placed nowhere closes nothing.
    if (QWidget *owner = window(); owner != this)
        owner->close();
}

void Tfrvtbl::AAddSelListExecute()
{
    TSelectRecords *cache = table ? table->Cache() : nullptr;
    if (!cache)
        return;
    const int column = qtbl->fieldIndex(locateKey);
    for (int row : ChosenRows()) {
        const QString key = qtbl->text(row, column);
        if (cache->IndexOf(key) < 0)
            table->CachedIndexOf(key);
    }
    RefreshPickList();
}

void Tfrvtbl::JvXPButton2Click()
{
    TSelectRecords *cache = table ? table->Cache() : nullptr;
    if (!cache || cache->Count() == 0)
        return;
    const int chosen = lbxsel->currentRow();
    cache->Delete(chosen >= 0 ? chosen : cache->Count() - 1);
    RefreshPickList();
    lbxsel->setCurrentRow(0);
}

void Tfrvtbl::JvXPButton3Click()
{
    if (table && table->Cache())
        table->Cache()->Clear();
    RefreshPickList();
}

void Tfrvtbl::ACopyRowsExecute()
{
    QString text;
    const QList<int> columns = grid->ColumnsInDisplayOrder();
    const QList<int> rows = ChosenRows();
    // Read by row number: moving the current row through every row would drag the grid along.
    for (int row : rows) {
        for (int c : columns)
            if (!grid->isColumnHidden(c))
                text += QLatin1Char('\t') + qtbl->text(row, c);
        text += QLatin1Char('\n');
    }
    // The last row copied is left current, as the copy always did.
    if (!rows.isEmpty())
        qtbl->setCurrentRow(rows.last());
    QGuiApplication::clipboard()->setText(text);
}

void Tfrvtbl::AExcellExecute()
{
    grid->setEnabled(false);
    ExportGrid(db, grid->model(), grid->selectionModel());
    grid->setEnabled(true);
    grid->repaint();
}
