#pragma once
// "Результат": a string grid that code fills cell by cell, with its own copy and export.
//
// A string grid here is a QTableWidget whose header row and header column are the grid's
// fixed row 0 and fixed column 0 (so the user sizes and moves rows and columns by them);
// row and column numbers count the fixed ones, and cell (0, 0) is kept with the widget.

#include <QString>
#include <QWidget>

class QAction;
class QTableWidget;
class QTimer;
class QToolBar;
class TCEnvironment;

// Rows and columns of a string grid, the fixed ones included.
int GridRowCount(const QTableWidget *grid);
int GridColCount(const QTableWidget *grid);
QString GridCell(const QTableWidget *grid, int row, int column);
// Writes into an existing cell; out of range does nothing.
void SetGridCell(QTableWidget *grid, int row, int column, const QString &text);

class Tfres : public QWidget {
    Q_OBJECT
public:
    Tfres(QWidget *owner, TCEnvironment *environment);

    // Clears every cell, then 2 columns and 2 rows, one of each fixed.
    void ResetGrid();
    // Writes the text, first growing the grid to row + 1 rows (numbering the fixed column of
    // rows 1 and on) and column + 1 columns as needed.
    void SetCell(int row, int column, const QString &text);

    // While one lives, the cells written leave the fit of the columns and the numbers of the
    // rows added until it ends: a fit measures up to a thousand rows of every column, and a long
    // report that lets the windows repaint as it goes fitted them again and again.
    class TFilling {
    public:
        explicit TFilling(Tfres &window);
        ~TFilling();
        TFilling(const TFilling &) = delete;
        TFilling &operator=(const TFilling &) = delete;

    private:
        Tfres &m_window;
    };

    void AExcelExecute();
    void AToCalcExecute();
    void EditCopy1Execute();
    void ASetColumnsWidthExecute();

    TCEnvironment *Environment;
    QToolBar *ToolBar1;
    QTableWidget *sgrid;
    QAction *AExcel;
    QAction *AToCalc;
    QAction *EditCopy1;
    QAction *ASetColumnsWidth;
    QAction *EditSelectAll1;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Filled cell by cell while it is shown: the columns are fitted once the filling is over.
    QTimer *m_fitLater;
    // Numbers the fixed column of rows `first` and on.
    void NumberRows(int first);
    int m_filling = 0;
    bool m_fitHeld = false;
    int m_unnumbered = 0; // the first row a filling added unnumbered (0: none)
};
