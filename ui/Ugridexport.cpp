#include "Ugridexport.h"

#include "OdbcQuirks.h"
#include "Ucenvironment.h"
#include "Udmb_ado.h"
#include "Ufres.h"
#include "Ufrprogress.h"
#include "Umyutilites.h"
#include "Uformout.h"
#include "Uqwout.h"
#include "Uwexcell.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableWidget>

#include <map>
#include <memory>

Q_DECLARE_METATYPE(TExcelApp)
Q_DECLARE_METATYPE(TExcelSheet)

namespace {

// Slots of the automation values: the workbook's application and its sheet, for Excel and
// for Calc.
enum { kExcelApp = 0, kExcelSheet = 1, kCalcDocument = 4, kCalcSheet = 6 };

const QString kHeaderNumber = QStringLiteral("№ п/п");

bool g_exporting = false;

// The one result window of the program, and each database object's export-target dialog.
// Both are made on first use; a database object that made either deletes its dialog and the
// result window when it goes.
Tfres *g_resultWindow = nullptr;
std::map<const TdmbADO *, Tfqwout *> g_exportDialogs;

void tieToDatabase(TdmbADO *db)
{
    if (g_exportDialogs.contains(db))
        return;
    g_exportDialogs[db] = nullptr;
    db->OnDestroy([db] {
        delete g_exportDialogs[db];
        g_exportDialogs.erase(db);
        delete g_resultWindow;
        g_resultWindow = nullptr;
    });
}

Tfqwout *exportDialogOf(TdmbADO *db)
{
    tieToDatabase(db);
    Tfqwout *&dialog = g_exportDialogs[db];
    if (!dialog)
        dialog = new Tfqwout(nullptr, db->Environment());
    return dialog;
}

// One export at a time: a second request while one runs is ignored.
class ExportGuard {
public:
    ExportGuard() : m_acquired(!g_exporting) { g_exporting = true; }
    ~ExportGuard()
    {
        if (m_acquired)
            g_exporting = false;
    }
    explicit operator bool() const { return m_acquired; }

private:
    bool m_acquired;
};

void processMessages()
{
    // Repaint, but take no input: the grid and its data stay as they are while exporting.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

std::unique_ptr<Tfprgrs> makeProgress(int minimum, int maximum)
{
    auto progress = std::make_unique<Tfprgrs>(QApplication::activeWindow());
    progress->prb->setRange(minimum, std::max(minimum, maximum));
    progress->prb->setValue(minimum);
    return progress;
}

QString valueText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return OdbcQuirks::numberText(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    default:
        return value.toString();
    }
}

// The columns and rows of a data grid; a model that fetches in steps is fetched whole.
struct GridShape {
    int columns = 0;
    int rows = 0;
};

GridShape shapeOf(QAbstractItemModel *grid)
{
    while (grid->canFetchMore(QModelIndex()))
        grid->fetchMore(QModelIndex());
    return GridShape{grid->columnCount(), grid->rowCount()};
}

QString title(const QAbstractItemModel *grid, int column)
{
    return valueText(grid->headerData(column, Qt::Horizontal, Qt::DisplayRole));
}

QString fieldText(const QAbstractItemModel *grid, int row, int column)
{
    return valueText(grid->data(grid->index(row, column), Qt::DisplayRole));
}

void leaveAtLastRow(QAbstractItemModel *grid, QItemSelectionModel *selection, int rows)
{
    if (selection && rows > 0)
        selection->setCurrentIndex(grid->index(rows - 1, std::max(0, selection->currentIndex().column())),
                                   QItemSelectionModel::NoUpdate);
}

bool probeFolder(const TCEnvironment *env)
{
    const QString folder = ExportFolder(env);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    return QFileInfo(folder).isWritable();
}

// The Calc target needs LibreOffice; without it the user is told, and the caller falls back.
bool calcReachable()
{
    if (TWExcell::CalcInstalled())
        return true;
    ShowError(QStringLiteral("Невозможно открыть Open Office!\nВозможно Open Office не установлен на компьютере."));
    return false;
}

// Where a new workbook is saved. Calc opens a new document that the user saves where he
// likes, so its file only has to exist: without a documents folder it goes to `tmp`.
QString saveFolderFor(TCEnvironment *env, TSpreadsheetTarget target)
{
    if (target == TSpreadsheetTarget::Calc && !probeFolder(env) && env)
        return env->TmpFolder();
    return ExportFolder(env);
}

// Writes a data grid into a new workbook and shows it. False (with the reason shown) when
// the workbook could not be made or shown.
bool gridToWorkbook(TdmbADO *db, QAbstractItemModel *grid, QItemSelectionModel *selection,
                    TSpreadsheetTarget target)
{
    if (target == TSpreadsheetTarget::Calc && !calcReachable())
        return false;
    auto &values = db->AutomationValues();
    const int appSlot = target == TSpreadsheetTarget::Excel ? kExcelApp : kCalcDocument;
    const int sheetSlot = target == TSpreadsheetTarget::Excel ? kExcelSheet : kCalcSheet;
    // Calc took every value as a string; Excel made numbers of the texts that are numbers.
    const xlsx::CellKind kind = target == TSpreadsheetTarget::Excel ? xlsx::CellKind::Value : xlsx::CellKind::Text;
    bool ok = true;
    TWExcell excel;
    excel.QuitExcel();
    TExcelApp app = excel.GetExcel(target);
    app->saveFolder = saveFolderFor(db->Environment(), target);
    values[appSlot] = QVariant::fromValue(app);
    std::unique_ptr<Tfprgrs> progress;
    try {
        const TExcelSheet sheet = excel.OpenBook(QString(), app);
        values[sheetSlot] = QVariant::fromValue(sheet);
        const GridShape shape = shapeOf(grid);
        progress = makeProgress(1, shape.rows);
        excel.SetCellAs(1, 1, kHeaderNumber, sheet, kind);
        for (int k = 0; k < shape.columns; ++k)
            excel.SetCellAs(1, k + 2, title(grid, k), sheet, kind);
        progress->show();
        processMessages();
        for (int r = 1; r <= shape.rows; ++r) {
            excel.SetCellAs(r + 1, 1, QString::number(r), sheet, kind);
            for (int k = 0; k < shape.columns; ++k)
                excel.SetCellAs(r + 1, k + 2, fieldText(grid, r - 1, k), sheet, kind);
            excel.FinishRows(r + 1, sheet);
            progress->Step(r);
        }
        progress->Finish(shape.rows);
        leaveAtLastRow(grid, selection, shape.rows);
        progress->hide();
        excel.SetVisible(true, app);
    } catch (const TExcelError &e) {
        if (progress)
            progress->hide();
        ShowError(e.Message());
        ok = false;
    }
    values[appSlot] = QVariant();
    values[sheetSlot] = QVariant();
    return ok;
}

void gridToResultWindow(TdmbADO *db, QAbstractItemModel *grid, QItemSelectionModel *selection)
{
    tieToDatabase(db);
    if (!g_resultWindow)
        g_resultWindow = new Tfres(nullptr, db->Environment());
    Tfres *result = g_resultWindow;
    result->ResetGrid();
    const GridShape shape = shapeOf(grid);
    // The grid takes its whole size at once: growing it row by row numbers every row again.
    result->SetCell(shape.rows + 1, shape.columns + 1, QString());
    auto progress = makeProgress(1, shape.rows);
    progress->show();
    result->show();
    result->SetCell(1, 1, kHeaderNumber);
    for (int k = 0; k < shape.columns; ++k)
        result->SetCell(1, k + 2, title(grid, k));
    for (int r = 1; r <= shape.rows; ++r) {
        result->SetCell(r + 1, 1, QString::number(r));
        for (int k = 0; k < shape.columns; ++k)
            result->SetCell(r + 1, k + 2, fieldText(grid, r - 1, k));
        progress->Step(r);
    }
    progress->Finish(shape.rows);
    leaveAtLastRow(grid, selection, shape.rows);
    result->show();
    result->raise();
}

TExcelSheet environmentSheet(TCEnvironment *env, int slot)
{
    return env->AutomationValues()[slot].value<TExcelSheet>();
}

void releaseValues(TCEnvironment *env, std::initializer_list<int> indexes)
{
    for (int slot : indexes)
        env->AutomationValues()[slot] = QVariant();
}

// A string grid's cells into the sheet from row and column `first` on, each of the given kind,
// the progress bar following the rows and hidden at the end.
void putStringGrid(TWExcell &excel, const TExcelSheet &sheet, QTableWidget *grid, int first, xlsx::CellKind kind,
                   Tfprgrs &progress)
{
    const int rows = GridRowCount(grid);
    const int columns = GridColCount(grid);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            excel.SetCellAs(r + first, c + first, GridCell(grid, r, c), sheet, kind);
        progress.Step(r + 1);
    }
    progress.Finish(rows);
    progress.hide();
}

bool stringGridToCalc(TCEnvironment *env, QTableWidget *grid)
{
    if (!calcReachable())
        return false;
    auto &values = env->AutomationValues();
    TWExcell excel;
    TExcelApp app = excel.GetExcel(TSpreadsheetTarget::Calc);
    app->saveFolder = saveFolderFor(env, TSpreadsheetTarget::Calc);
    values[kCalcDocument] = QVariant::fromValue(app);
    bool ok = true;
    std::unique_ptr<Tfprgrs> progress;
    try {
        const TExcelSheet sheet = excel.OpenBook(QString(), app);
        values[kCalcSheet] = QVariant::fromValue(sheet);
        progress = makeProgress(1, GridRowCount(grid));
        progress->show();
        // The sheet starts at B2, as it always has in Calc.
        putStringGrid(excel, sheet, grid, 2, xlsx::CellKind::Text, *progress);
        excel.SetVisible(true, app);
    } catch (const TExcelError &e) {
        if (progress)
            progress->hide();
        ShowError(e.Message());
        ok = false;
    }
    releaseValues(env, {kCalcDocument, kCalcSheet});
    return ok;
}

// False when the workbook could not be made or shown (the reason has been shown).
bool stringGridToExcel(TCEnvironment *env, QTableWidget *grid)
{
    TWExcell excel;
    bool ok = true;
    std::unique_ptr<Tfprgrs> progress;
    try {
        OpenWorkbook(env);
        const TExcelSheet sheet = environmentSheet(env, kExcelSheet);
        progress = makeProgress(1, GridRowCount(grid));
        progress->show();
        processMessages();
        // Every cell formatted as centred text, so the grid's texts stay texts.
        putStringGrid(excel, sheet, grid, 1, xlsx::CellKind::CentredText, *progress);
        const TExcelApp app = env->AutomationValues()[kExcelApp].value<TExcelApp>();
        if (app)
            excel.SetVisible(true, app);
    } catch (const TExcelError &e) {
        if (progress)
            progress->hide();
        ShowError(e.Message());
        ok = false;
    }
    releaseValues(env, {kExcelApp, kExcelSheet});
    return ok;
}

void stringGridToText(TCEnvironment *env, QTableWidget *grid)
{
    auto out = std::make_unique<Tfout>(nullptr, env);
    const int rows = GridRowCount(grid);
    const int columns = GridColCount(grid);
    auto progress = makeProgress(1, rows);
    progress->show();
    for (int r = 0; r < rows; ++r) {
        QString line = QString::number(r + 1);
        for (int c = 0; c < columns; ++c) {
            line += u'\t';
            line += GridCell(grid, r, c);
        }
        out->redtout->appendPlainText(line);
        progress->Step(r + 1);
    }
    progress->Finish(rows);
    progress->hide();
    out->exec();
}

} // namespace

QString ExportFolder(const TCEnvironment *env)
{
    return env ? env->DocumentsFolder() : QString();
}

// ---- data grids --------------------------------------------------------------------------

void ExportGrid(TdmbADO *db, QAbstractItemModel *grid, QItemSelectionModel *selection)
{
    ExportGuard guard;
    if (!guard || !db || !grid)
        return;
    Tfqwout *dialog = exportDialogOf(db);
    dialog->exec();
    switch (dialog->Choice) {
    case -1:
        return;
    case 2:
        gridToResultWindow(db, grid, selection);
        return;
    case 1:
        if (!gridToWorkbook(db, grid, selection, TSpreadsheetTarget::Calc))
            gridToResultWindow(db, grid, selection);
        return;
    default:
        // A workbook that neither the viewer nor LibreOffice opened has been named to the user;
        // the grid still reaches the result window.
        if (probeFolder(db->Environment())) {
            if (!gridToWorkbook(db, grid, selection, TSpreadsheetTarget::Excel))
                gridToResultWindow(db, grid, selection);
        } else if (!gridToWorkbook(db, grid, selection, TSpreadsheetTarget::Calc)) {
            gridToResultWindow(db, grid, selection);
        }
    }
}

QWidget *ResultWindow()
{
    return g_resultWindow;
}

bool ProbeExcel(TdmbADO *db)
{
    return db && probeFolder(db->Environment());
}

void GridToExcel(TdmbADO *db, QAbstractItemModel *grid, QItemSelectionModel *selection)
{
    ExportGuard guard;
    if (guard && db && grid)
        gridToWorkbook(db, grid, selection, TSpreadsheetTarget::Excel);
}

bool GridToCalc(TdmbADO *db, QAbstractItemModel *grid, QItemSelectionModel *selection)
{
    ExportGuard guard;
    if (!guard || !db || !grid)
        return false;
    return gridToWorkbook(db, grid, selection, TSpreadsheetTarget::Calc);
}

void GridToResultWindow(TdmbADO *db, QAbstractItemModel *grid, QItemSelectionModel *selection)
{
    ExportGuard guard;
    if (guard && db && grid)
        gridToResultWindow(db, grid, selection);
}

// ---- string grids ------------------------------------------------------------------------

bool ProbeExcel(TCEnvironment *env)
{
    return probeFolder(env);
}

bool OpenWorkbook(TCEnvironment *env)
{
    if (!env)
        return false;
    TWExcell excel;
    TExcelApp app = excel.GetExcel(TSpreadsheetTarget::Excel);
    app->saveFolder = ExportFolder(env);
    env->AutomationValues()[kExcelApp] = QVariant::fromValue(app);
    env->AutomationValues()[kExcelSheet] = QVariant::fromValue(excel.OpenBook(QString(), app));
    return true;
}

void SetSheetCell(TCEnvironment *env, int row, int column, const QString &text)
{
    if (env)
        TWExcell().SetCell(row, column, text, environmentSheet(env, kExcelSheet));
}

void ExportStringGrid(TCEnvironment *env, QTableWidget *grid)
{
    ExportGuard guard;
    if (!guard || !env || !grid)
        return;
    // A workbook that neither the viewer nor LibreOffice opened has been named to the user;
    // the grid still reaches the text window.
    const bool shown = ProbeExcel(env) ? stringGridToExcel(env, grid) : stringGridToCalc(env, grid);
    if (!shown)
        stringGridToText(env, grid);
}

bool StringGridToCalc(TCEnvironment *env, QTableWidget *grid)
{
    ExportGuard guard;
    if (!guard || !env || !grid)
        return false;
    return stringGridToCalc(env, grid);
}

void StringGridToText(TCEnvironment *env, QTableWidget *grid)
{
    ExportGuard guard;
    if (guard && env && grid)
        stringGridToText(env, grid);
}
