/*
 * Shows results in a grid that is filled cell by cell, and copies or exports them. The free
 * functions map string-grid numbering, where row 0 and column 0 are fixed, onto the table's
 * headers and items; SetCell() uses them after growing the grid. Numbering the rows and fitting
 * the columns are costly, so a TFilling object puts both off until the outermost one ends. The fit
 * also waits for the event loop through a zero-interval timer, and showEvent() makes it for a
 * window filled while hidden.
 */
#include "Ufres.h"

#include "Ucenvironment.h"
#include "Uformplacement.h"
#include "Ugridexport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHeaderView>
#include <QTableWidget>
#include <QShowEvent>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The corner above the row header has no table item, so the text of cell (0, 0) is kept as a
// dynamic property under this name.
const char kCornerProperty[] = "fixedCornerText";

QTableWidgetItem *fixedItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

int GridRowCount(const QTableWidget *grid)
{
    return grid->rowCount() + 1;
}

int GridColCount(const QTableWidget *grid)
{
    return grid->columnCount() + 1;
}

// Numbers are one higher than the table's own: cell (3, 2) is item(2, 1), (0, 2) is horizontal
// header 1 and (3, 0) is vertical header 2. A cell out of range or never written reads as empty.
QString GridCell(const QTableWidget *grid, int row, int column)
{
    if (row < 0 || column < 0 || row >= GridRowCount(grid) || column >= GridColCount(grid))
        return QString();
    if (row == 0 && column == 0)
        return grid->property(kCornerProperty).toString();
    const QTableWidgetItem *item = row == 0      ? grid->horizontalHeaderItem(column - 1)
                                   : column == 0 ? grid->verticalHeaderItem(row - 1)
                                                 : grid->item(row - 1, column - 1);
    return item ? item->text() : QString();
}

void SetGridCell(QTableWidget *grid, int row, int column, const QString &text)
{
    if (row < 0 || column < 0 || row >= GridRowCount(grid) || column >= GridColCount(grid))
        return;
    if (row == 0 && column == 0) {
        grid->setProperty(kCornerProperty, text);
    } else if (row == 0) {
        grid->setHorizontalHeaderItem(column - 1, fixedItem(text));
    } else if (column == 0) {
        grid->setVerticalHeaderItem(row - 1, fixedItem(text));
    } else if (QTableWidgetItem *item = grid->item(row - 1, column - 1)) {
        // An existing item only gets new text and so keeps its alignment and other formatting.
        item->setText(text);
    } else {
        item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignCenter);
        grid->setItem(row - 1, column - 1, item);
    }
}

Tfres::Tfres(QWidget *owner, TCEnvironment *environment) : QWidget(owner, Qt::Window), Environment(environment)
{
    setObjectName(QStringLiteral("fres"));
    setWindowTitle(QStringLiteral("Результат"));
    QFont tahoma(QStringLiteral("Tahoma"));
    // pointSize() is -1 for a font sized in pixels; 9 is used then, which also gives the font
    // delta below a real size to add to.
    tahoma.setPointSize(font().pointSize() > 0 ? font().pointSize() : 9);
    setFont(tahoma);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    layout->addWidget(ToolBar1);
    sgrid = new QTableWidget(this);
    sgrid->setObjectName(QStringLiteral("sgrid"));
    sgrid->horizontalHeader()->setDefaultSectionSize(30);
    sgrid->verticalHeader()->setDefaultSectionSize(20);
    sgrid->horizontalHeader()->setSectionsMovable(true);
    sgrid->verticalHeader()->setSectionsMovable(true);
    sgrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sgrid->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sgrid->setTabKeyNavigation(true);
    layout->addWidget(sgrid);

    auto makeAction = [this](const char *name, const QString &text, const QString &hint) {
        auto *action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        action->setToolTip(hint);
        action->setStatusTip(hint);
        return action;
    };
    AExcel = makeAction("AExcel", QStringLiteral("Excel"), QStringLiteral("Передача в Excel"));
    AToCalc = makeAction("AToCalc", QStringLiteral("Calc"), QStringLiteral("Предать в Calc"));
    EditCopy1 = makeAction("EditCopy1", QStringLiteral("&Copy"), QStringLiteral("Скопировать в буфер обмена"));
    EditCopy1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    ASetColumnsWidth = makeAction("ASetColumnsWidth", QStringLiteral("↔"), QStringLiteral("Ширину столбцов на окно"));
    EditSelectAll1 = makeAction("EditSelectAll1", QStringLiteral("Select &All"), QString());
    EditSelectAll1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // The shortcuts belong to the window, so they work where the focus is: in the grid.
    for (QAction *action : {EditCopy1, EditSelectAll1}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // EditSelectAll1 has no toolbar button, so adding it to the window is what makes its
        // shortcut work.
        addAction(action);
    }
    ToolBar1->addAction(AExcel);
    ToolBar1->addSeparator();
    ToolBar1->addAction(AToCalc);
    ToolBar1->addSeparator();
    ToolBar1->addAction(EditCopy1);
    ToolBar1->addSeparator();
    ToolBar1->addAction(ASetColumnsWidth);
    connect(AExcel, &QAction::triggered, this, &Tfres::AExcelExecute);
    connect(AToCalc, &QAction::triggered, this, &Tfres::AToCalcExecute);
    connect(EditCopy1, &QAction::triggered, this, &Tfres::EditCopy1Execute);
    connect(ASetColumnsWidth, &QAction::triggered, this, &Tfres::ASetColumnsWidthExecute);
    connect(EditSelectAll1, &QAction::triggered, sgrid, &QTableWidget::selectAll);

    m_fitLater = new QTimer(this);
    m_fitLater->setSingleShot(true);
    // With interval 0 the timer fires once control is back in the event loop. Restarting it while
    // it is pending leaves one fit for a whole run of SetCell() calls.
    m_fitLater->setInterval(0);
    connect(m_fitLater, &QTimer::timeout, this, [this] {
        if (isVisible())
            ASetColumnsWidthExecute();
    });

    ResetGrid();
    resize(521, 293);
    if (Environment) {
        LoadFormPlacement(*Environment, this, QString());
        QFont grown = font();
        grown.setPointSize(grown.pointSize() + Environment->GetFontDelta());
        setFont(grown);
    }
}

void Tfres::ResetGrid()
{
    // Rows a filling left unnumbered are about to go, so their mark must not outlive them.
    m_unnumbered = 0;
    sgrid->clear();
    // clear() empties items and headers but knows nothing of this property.
    sgrid->setProperty(kCornerProperty, QString());
    sgrid->setRowCount(1);
    sgrid->setColumnCount(1);
    // Fixed cells are empty, not the header's own numbers.
    sgrid->setHorizontalHeaderItem(0, fixedItem(QString()));
    sgrid->setVerticalHeaderItem(0, fixedItem(QString()));
}

void Tfres::SetCell(int row, int column, const QString &text)
{
    if (row < 0 || column < 0)
        return;
    if (row >= GridRowCount(sgrid)) {
        // The rows numbered before keep their numbers; the first row gets its own with the
        // first growth (the fixed cell of an empty grid is blank).
        const int before = sgrid->rowCount();
        // The header row is not part of the table's count, so row + 1 grid rows are `row` table
        // rows. On a fresh grid, row 5 gives before = 1 and first = 1, so rows 1 to 5 are
        // numbered; row 6 then gives before = 5 and first = 6.
        sgrid->setRowCount(row);
        const int first = before <= 1 ? 1 : before + 1;
        // A number set after a row was added places every row again: a filling numbers its
        // rows once, at its end.
        if (m_filling > 0)
            m_unnumbered = m_unnumbered > 0 ? std::min(m_unnumbered, first) : first;
        else
            NumberRows(first);
    }
    if (column >= GridColCount(sgrid)) {
        const int before = sgrid->columnCount();
        sgrid->setColumnCount(column);
        // Without an item of its own a new column would show Qt's default number in its header.
        for (int c = before; c < column; ++c)
            sgrid->setHorizontalHeaderItem(c, fixedItem(QString()));
    }
    SetGridCell(sgrid, row, column, text);
    if (m_filling > 0)
        m_fitHeld = true;
    else
        m_fitLater->start();
}

void Tfres::NumberRows(int first)
{
    for (int r = first; r <= sgrid->rowCount(); ++r)
        sgrid->setVerticalHeaderItem(r - 1, fixedItem(QString::asprintf("%i", r)));
}

// Fillings may nest: the count rises here, and only the destructor that brings it back to 0 does
// the work put off.
Tfres::TFilling::TFilling(Tfres &window) : m_window(window) { ++m_window.m_filling; }

Tfres::TFilling::~TFilling()
{
    if (--m_window.m_filling > 0)
        return;
    // One pass from the lowest unnumbered row covers every growth: rows 5 and then 6 added to a
    // fresh grid leave min(1, 6) = 1.
    if (m_window.m_unnumbered > 0)
        m_window.NumberRows(m_window.m_unnumbered);
    m_window.m_unnumbered = 0;
    // Started only if a cell was written, so an empty filling causes no fit.
    if (m_window.m_fitHeld)
        m_window.m_fitLater->start();
    m_window.m_fitHeld = false;
}

void Tfres::ASetColumnsWidthExecute()
{
    // An even share of the width: a viewport of 450 with 4 table columns gives (450 - 50) / 5 =
    // 80. Columns whose contents need less are widened to 80, and wider ones stay. The divisor
    // counts the fixed column, so it is at least 1.
    const int least = (sgrid->viewport()->width() - 50) / GridColCount(sgrid);
    for (int c = 0; c < sgrid->columnCount(); ++c) {
        sgrid->resizeColumnToContents(c);
        if (sgrid->columnWidth(c) < least)
            sgrid->setColumnWidth(c, least);
    }
}

// Copies the whole grid without its fixed cells, whatever is selected. A tab follows every cell
// and a line feed every row, the last ones included.
void Tfres::EditCopy1Execute()
{
    QString text;
    for (int r = 1; r < GridRowCount(sgrid); ++r) {
        for (int c = 1; c < GridColCount(sgrid); ++c) {
            text += GridCell(sgrid, r, c);
            text += u'\t';
        }
        text += u'\n';
    }
    QApplication::clipboard()->setText(text);
}

void Tfres::AExcelExecute()
{
    ExportStringGrid(Environment, sgrid);
}

void Tfres::AToCalcExecute()
{
    StringGridToCalc(Environment, sgrid);
}

void Tfres::showEvent(QShowEvent *event)
{
    // Kept for the next results where the user left it.
    if (!event->spontaneous())
        KeepInsideScreen(this);
    QWidget::showEvent(event);
    // The timer skips a hidden window, so cells written before it was shown get their fit here.
    ASetColumnsWidthExecute();
}

void Tfres::closeEvent(QCloseEvent *event)
{
    if (Environment)
        SaveFormPlacement(*Environment, this, QString());
    QWidget::closeEvent(event); // only hides: the window is kept for the next results
}
