#pragma once
// A data set shown in a grid: a table model that reads each cell from the data set only when
// the view asks for it, and a table view whose current row and the data set's current row
// follow each other. Selection works as in the list grids of the system: a plain click or
// arrow key only moves the current row; Ctrl adds or removes a row, Shift selects a range.

#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>
#include <QVector>

class DataSet;

class TDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSetModel(DataSet *data, QObject *parent = nullptr);

    DataSet *Data() const { return m_data; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Column titles; after every open they are the field names.
    void SetTitle(int column, const QString &title);
    QString Title(int column) const { return m_titles.value(column); }
    QString FieldName(int column) const;

private:
    void AfterReset();

    DataSet *m_data;
    int m_rows = 0;
    int m_columns = 0;
    QStringList m_titles;
    QVector<Qt::Alignment> m_alignments;
};

class TDbGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDbGrid(QWidget *parent = nullptr);

    // Shows the data set through a model of its own (owned by the grid).
    void SetDataSet(DataSet *data);
    TDataSetModel *DataModel() const { return m_model; }
    DataSet *Data() const { return m_data; }

    // The selected rows in row order (empty when the user selected none).
    QList<int> SelectedRows() const;
    // Selects exactly these rows (the current row stays).
    void SelectRows(const QList<int> &rows);

    // Grid columns in display order: the model column shown at each position.
    QList<int> ColumnsInDisplayOrder() const;
    // The width that shows a column's caption and its first `rows` rows whole.
    int ContentWidth(int column, int rows);

signals:
    void keyReleased(int key);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void FollowDataSet(int row);

    DataSet *m_data = nullptr;
    TDataSetModel *m_model = nullptr;
    bool m_following = false;
};
