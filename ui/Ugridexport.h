#pragma once
// Sending grids to a workbook or to the result window.
//
// Data grids (a list's model, with its selection model when the list has one) belong to the
// database object's export: the user picks the target in "Форма выгрузки", Excel falls back
// to Calc and Calc to the result window. String grids (the result window's) belong to the
// environment's export: Excel, else Calc, else the plain text window. An Excel workbook that
// the desktop's viewer cannot open goes to LibreOffice; when that fails too, the message names
// the saved file and the grid goes to the result (text) window. The database object and
// the environment hold no widgets, so these are free functions that take them. The target
// dialog and the result window are kept here and go with the database object that made them;
// the workbook handles of an export in progress stay in the objects.
//
// The first column of an exported data grid is "№ п/п", the row number from 1. One export
// runs at a time; while it runs the windows repaint but take no input.

#include <QString>

class QAbstractItemModel;
class QItemSelectionModel;
class QTableWidget;
class QWidget;
class TCEnvironment;
class TdmbADO;

// Data grids. After an export the grid's current row is its last row.
void ExportGrid(TdmbADO *db, QAbstractItemModel *grid, QItemSelectionModel *selection = nullptr);
// Whether a workbook can be made: the documents folder exists or can be made.
bool ProbeExcel(TdmbADO *db);
void GridToExcel(TdmbADO *db, QAbstractItemModel *grid, QItemSelectionModel *selection = nullptr);
// False when the workbook could not be made or shown (the reason has been shown).
bool GridToCalc(TdmbADO *db, QAbstractItemModel *grid, QItemSelectionModel *selection = nullptr);
void GridToResultWindow(TdmbADO *db, QAbstractItemModel *grid, QItemSelectionModel *selection = nullptr);
// The program's one result window, once an export has made it.
QWidget *ResultWindow();

// String grids (Ufres.h: the fixed row and column are included).
void ExportStringGrid(TCEnvironment *env, QTableWidget *grid);
bool ProbeExcel(TCEnvironment *env);
// A new workbook whose first sheet takes SetSheetCell's writes, kept in the environment.
bool OpenWorkbook(TCEnvironment *env);
// Errors are ignored, a missing workbook included.
void SetSheetCell(TCEnvironment *env, int row, int column, const QString &text);
bool StringGridToCalc(TCEnvironment *env, QTableWidget *grid);
void StringGridToText(TCEnvironment *env, QTableWidget *grid);

// The folder exported workbooks are saved in: the environment's documents folder.
QString ExportFolder(const TCEnvironment *env);
