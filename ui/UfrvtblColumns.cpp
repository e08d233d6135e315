// The list frame's column layout: titles, widths (kept, fitted or spread over the grid),
// the order the user dragged the columns into, and the choice of shown columns.
#include "Ufrvtbl.h"

#include "DataSet.h"
#include "Ucolumnchoice.h"
#include "Utvsql.h"

#include <QHeaderView>

#include <algorithm>

// ---- widths and order ---------------------------------------------------------------------------

QList<int> Tfrvtbl::ListColumnsOfGrid() const
{
    QList<int> indexes;
    const QStringList names = Columns().names;
    TDataSetModel *model = grid->DataModel();
    for (int c = 0; c < model->columnCount(); ++c)
        indexes << names.indexOf(model->FieldName(c));
    return indexes;
}

void Tfrvtbl::RememberColumnWidths()
{
    if (!view)
        return;
    const QList<int> indexes = ListColumnsOfGrid();
    for (int c = 0; c < indexes.size(); ++c) {
        const int j = indexes.at(c);
        if (j >= 0 && j < int(widths.size()) && !grid->isColumnHidden(c))
            widths[size_t(j)] = grid->columnWidth(c);
    }
}

void Tfrvtbl::ApplyColumnTitles()
{
    if (!view)
        return;
    TDataSetModel *model = grid->DataModel();
    const bool applying = applyingColumns;
    applyingColumns = true;
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString title = view->TranslateColumn(model->FieldName(c));
        if (title.isEmpty()) {
            grid->setColumnHidden(c, true);
        } else {
            grid->setColumnHidden(c, false);
            model->SetTitle(c, title);
        }
    }
    ApplyColumnWidths();
    applyingColumns = applying;
}

void Tfrvtbl::ApplyColumnWidths()
{
    const QList<int> indexes = ListColumnsOfGrid();
    const bool applying = applyingColumns;
    applyingColumns = true;
    if (naturalWidths.size() != widths.size())
        naturalWidths.assign(widths.size(), 0);
    for (int c = 0; c < indexes.size(); ++c) {
        const int j = indexes.at(c);
        if (j < 0 || j >= int(widths.size()) || grid->isColumnHidden(c))
            continue;
        // Measured at every fill: the rows of another worker or another login need other widths.
        if (j < int(fitWidths.size()) && fitWidths[size_t(j)]) {
            naturalWidths[size_t(j)] = grid->ContentWidth(c, kFitRows);
            continue;
        }
        if (widths[size_t(j)] < 10)
            widths[size_t(j)] = 10;
        grid->setColumnWidth(c, widths[size_t(j)]);
    }
    SpreadFittedWidths();
    applyingColumns = applying;
}

void Tfrvtbl::SpreadFittedWidths()
{
    if (!view || naturalWidths.size() != widths.size())
        return;
    const QList<int> indexes = ListColumnsOfGrid();
    QList<int> fitted; // grid columns
    int room = grid->viewport()->width();
    for (int c = 0; c < indexes.size(); ++c) {
        const int j = indexes.at(c);
        if (j < 0 || j >= int(widths.size()) || grid->isColumnHidden(c))
            continue;
        if (j < int(fitWidths.size()) && fitWidths[size_t(j)] && naturalWidths[size_t(j)] > 0)
            fitted << c;
        else
            room -= grid->columnWidth(c);
    }
    if (fitted.isEmpty())
        return;
    // Whole when the grid has room for every fitted column; otherwise the widest ones give way
    // alike, down to the width of a typical value, and their cells are cut with an ellipsis.
    QList<int> natural;
    for (int c : fitted)
        natural << naturalWidths[size_t(indexes.at(c))];
    QList<int> ascending = natural;
    std::sort(ascending.begin(), ascending.end());
    int cap = ascending.last();
    int left = room;
    for (int k = 0; k < ascending.size(); ++k) {
        const int others = int(ascending.size()) - k;
        if (ascending.at(k) * others > left) {
            cap = left / others;
            break;
        }
        left -= ascending.at(k);
    }
    cap = qMax(cap, kFitWidthFloor);
    const bool applying = applyingColumns;
    applyingColumns = true;
    for (int i = 0; i < fitted.size(); ++i) {
        const int w = qMin(natural.at(i), cap);
        widths[size_t(indexes.at(fitted.at(i)))] = w;
        grid->setColumnWidth(fitted.at(i), w);
    }
    applyingColumns = applying;
}

void Tfrvtbl::FitColumnsToGrid()
{
    TDataSetModel *model = grid->DataModel();
    qint64 sum = 0;
    for (int c = 0; c < model->columnCount(); ++c)
        if (!grid->isColumnHidden(c))
            sum += grid->columnWidth(c);
    if (sum == 0)
        return;
    // The widths reach the width array at the next RememberColumnWidths; they are the user's.
    std::fill(fitWidths.begin(), fitWidths.end(), false);
    const qint64 room = grid->width() - 50;
    applyingColumns = true;
    for (int c = 0; c < model->columnCount(); ++c)
        if (!grid->isColumnHidden(c))
            grid->setColumnWidth(c, int(qint64(grid->columnWidth(c)) * room / sum));
    applyingColumns = false;
}

void Tfrvtbl::gridColumnMoved()
{
    if (!view)
        return;
    // The shown columns in their new order, then the columns the grid does not hold (left
    // out of the select) in their previous order: the order stays a permutation.
    const QStringList names = Columns().names;
    const int n = int(names.size());
    TDataSetModel *model = grid->DataModel();
    QList<int> order;
    for (int c : grid->ColumnsInDisplayOrder()) {
        const int j = names.indexOf(model->FieldName(c));
        if (j >= 0 && !order.contains(j))
            order << j;
    }
    for (int p = 0; p < n; ++p) {
        const int j = view->GetOrder(p);
        if (j >= 0 && j < n && !order.contains(j))
            order << j;
    }
    for (int j = 0; j < n; ++j)
        if (!order.contains(j))
            order << j;
    for (int p = 0; p < n; ++p)
        view->SetOrder(p, order.at(p));
    RememberColumnWidths();
}

void Tfrvtbl::KeepUserWidth(int gridColumn)
{
    const int j = ListColumnsOfGrid().value(gridColumn, -1);
    if (j >= 0 && j < int(fitWidths.size()))
        fitWidths[size_t(j)] = false;
}

void Tfrvtbl::gridColumnResized()
{
    RememberColumnWidths();
}

void Tfrvtbl::gridSelectColumns()
{
    trimHidden = true;
    TDataSetModel *model = grid->DataModel();
    QList<int> columns;
    QStringList titles;
    QList<bool> shown;
    for (int c : grid->ColumnsInDisplayOrder()) {
        // Columns without a caption are the definition's extras: never shown.
        if (!view || view->TranslateColumn(model->FieldName(c)).isEmpty())
            continue;
        columns << c;
        titles << model->Title(c);
        shown << !grid->isColumnHidden(c);
    }
    TColumnChoice choice(titles, shown, this);
    if (choice.exec() != QDialog::Accepted)
        return;
    const QList<bool> chosen = choice.Shown();
    for (int i = 0; i < columns.size(); ++i)
        grid->setColumnHidden(columns.at(i), !chosen.at(i));
}

void Tfrvtbl::AClearSelColExecute()
{
    trimHidden = false;
    hiddenNames.clear();
    AReload->trigger();
}
