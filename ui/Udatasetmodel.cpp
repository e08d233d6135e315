/*
 * Puts a data set on screen through a read-only table model and keeps the grid's current row and
 * the data set's current row equal in both directions. The model caches only the shape, titles and
 * alignments, which it takes afresh at every reset; cell text is fetched on demand. A move made in
 * the data set arrives through FollowDataSet, one made in the grid through currentChanged, and a
 * shared flag stops either from echoing back. The current row and the selection are separate
 * things here, so the delegate paints the current row as highlighted even when it is not selected.
 */
#include "Udatasetmodel.h"

#include "DataSet.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

TDataSetModel::TDataSetModel(DataSet *data, QObject *parent) : QAbstractTableModel(parent), m_data(data)
{
    // The two signals bracket the model's reset: attached views are told before the rows change,
    // and the shape is reread before endResetModel lets them ask for it. Rereading later would
    // show them the old counts.
    connect(data, &DataSet::aboutToReset, this, [this] { beginResetModel(); });
    connect(data, &DataSet::reset, this, [this] {
        AfterReset();
        endResetModel();
    });
    AfterReset();
}

// A closed data set counts as 0 rows by 0 columns. Titles given through SetTitle are replaced by
// field names here, so they have to be set again after each reset.
void TDataSetModel::AfterReset()
{
    // Only the shape is read here; cells are converted when the view paints them.
    m_rows = m_data->isOpen() ? m_data->rowCount() : 0;
    m_columns = m_data->isOpen() ? m_data->fieldCount() : 0;
    m_titles.clear();
    m_alignments.clear();
    for (int c = 0; c < m_columns; ++c) {
        m_titles << m_data->fieldName(c);
        const FieldKind kind = m_data->fieldKind(c);
        m_alignments << ((kind == FieldKind::Integer || kind == FieldKind::Number) ? Qt::AlignRight | Qt::AlignVCenter
                                                                                    : Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// The table is flat: a valid parent is a cell, and cells have no children.
int TDataSetModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

int TDataSetModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_columns; }

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: // the cell hints of the grid
        return m_data->text(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_alignments.value(index.column(), Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_titles.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TDataSetModel::SetTitle(int column, const QString &title)
{
    if (column < 0 || column >= m_titles.size() || m_titles.at(column) == title)
        return;
    m_titles[column] = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

QString TDataSetModel::FieldName(int column) const
{
    // Asks the data set and not m_titles, so the answer stays the field name after SetTitle has
    // changed the caption.
    return column >= 0 && column < m_columns ? m_data->fieldName(column) : QString();
}

namespace {

// The current row is drawn as the grid's highlight, the selected rows in the inactive tone,
// as the list grids of the system did.
class TRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The delegate's parent must be the view, as TDbGrid makes it; otherwise the current row gets
    // no highlight. The focus state is removed so that no single cell stands out in the row.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const auto *view = qobject_cast<const QAbstractItemView *>(parent());
        if (view && view->currentIndex().row() == index.row())
            option->state |= QStyle::State_Selected;
        option->state &= ~QStyle::State_HasFocus;
    }
};

} // namespace

TDbGrid::TDbGrid(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setItemDelegate(new TRowDelegate(this));
    verticalHeader()->hide();
    // Fixed row heights: a 100,000-row list must not be measured row by row.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(16);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setFixedHeight(17 + 4);
    horizontalHeader()->setDefaultSectionSize(100);
    horizontalHeader()->setMinimumSectionSize(10);
}

int TDbGrid::ContentWidth(int column, int rows)
{
    // The view measures at most this many rows, from the first one in sight.
    verticalHeader()->setResizeContentsPrecision(qMax(1, rows));
    // The wider of caption and cells wins: a caption needing 60 pixels over cells needing 85 gives
    // 85.
    return qMax(horizontalHeader()->sectionSizeHint(column), sizeHintForColumn(column));
}

void TDbGrid::SetDataSet(DataSet *data)
{
    m_data = data;
    auto *old = m_model;
    // The view is switched to the new model before the old one is deleted, so it never points at a
    // destroyed model.
    m_model = new TDataSetModel(data, this);
    setModel(m_model);
    delete old;
    connect(data, &DataSet::currentRowChanged, this, &TDbGrid::FollowDataSet);
    // Connected after setModel, so the view's own reset handling, which drops the current index,
    // runs first; the data set's row is then made current again.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { FollowDataSet(m_data->currentRow()); });
    FollowDataSet(data->currentRow());
}

void TDbGrid::FollowDataSet(int row)
{
    if (m_following || !m_model || row < 0 || row >= m_model->rowCount())
        return;
    if (currentIndex().row() == row)
        return;
    // The cursor stays in its column, or starts in model column 0 when there is no current cell.
    // The first displayed column is used only if the header lacks that column.
    int column = currentIndex().isValid() ? currentIndex().column() : 0;
    const QList<int> shown = ColumnsInDisplayOrder();
    if (!shown.contains(column) && !shown.isEmpty())
        column = shown.first();
    m_following = true;
    // Code that moves the data set keeps the user's selection.
    selectionModel()->setCurrentIndex(m_model->index(row, column), QItemSelectionModel::NoUpdate);
    scrollTo(m_model->index(row, column));
    m_following = false;
}

void TDbGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // The highlight spans the whole row, so both the old and the new row need painting, not just
    // the two cells.
    if (current.row() != previous.row())
        viewport()->update();
    // Past this test the move came from the user. The flag is raised around setCurrentRow because
    // the data set's answering signal leads back to FollowDataSet.
    if (m_following || !m_data || !current.isValid() || current.row() == m_data->currentRow())
        return;
    m_following = true;
    m_data->setCurrentRow(current.row());
    m_following = false;
}

QItemSelectionModel::SelectionFlags TDbGrid::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    // Without an event the move comes from code, such as setCurrentIndex, and the selection is
    // left alone.
    if (!event)
        return QItemSelectionModel::NoUpdate;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::MouseButtonDblClick:
        modifiers = static_cast<const QMouseEvent *>(event)->modifiers();
        break;
    case QEvent::KeyPress:
        modifiers = static_cast<const QKeyEvent *>(event)->modifiers();
        break;
    default:
        return QTableView::selectionCommand(index, event);
    }
    if (!(modifiers & (Qt::ControlModifier | Qt::ShiftModifier))) {
        // A plain click or arrow key moves the current row and drops the selection; Ctrl+A
        // and the like come through the keyboard's own path.
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease)
            return QItemSelectionModel::NoUpdate;
        return QItemSelectionModel::Clear;
    }
    if ((modifiers & Qt::ControlModifier) && event->type() == QEvent::KeyPress)
        return QItemSelectionModel::NoUpdate; // Ctrl+arrow moves without touching the selection
    // Left to the base class are Ctrl or Shift with the mouse, and Shift without Ctrl on a key.
    return QTableView::selectionCommand(index, event);
}

void TDbGrid::keyReleaseEvent(QKeyEvent *event)
{
    QTableView::keyReleaseEvent(event);
    if (!event->isAutoRepeat())
        emit keyReleased(event->key());
}

QList<int> TDbGrid::SelectedRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    // Ranges come in no set order and may share rows: 5–6 and 2–5 give 5, 6, 2, 3, 4, 5, which
    // sorting and removing repeats turn into 2, 3, 4, 5, 6.
    for (const QItemSelectionRange &range : selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows << r;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void TDbGrid::SelectRows(const QList<int> &rows)
{
    if (!m_model)
        return;
    // The rows are gathered first and applied in one call, replacing the old selection. Rows
    // outside the model are skipped, and an empty list clears the selection.
    QItemSelection selection;
    const int last = m_model->columnCount() - 1;
    for (int r : rows)
        if (r >= 0 && r < m_model->rowCount() && last >= 0)
            selection.select(m_model->index(r, 0), m_model->index(r, last));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// Hidden columns are included, since the header counts them too. With three columns and the last
// dragged to the front the result is 2, 0, 1.
QList<int> TDbGrid::ColumnsInDisplayOrder() const
{
    QList<int> columns;
    const QHeaderView *header = horizontalHeader();
    for (int v = 0; v < header->count(); ++v)
        columns << header->logicalIndex(v);
    return columns;
}
