#pragma once
// The list frame: the one grid view of the programs. An owner creates it, binds it to a
// table object, a list definition and a mode, and executes AReload. The frame builds and runs
// its own select text with its filters and sort order, keeps its column layout and search
// state in the settings file under the list definition's name, and offers the record actions.
//
// Modes: 0 pick one with editing, 1 browse and edit, 2 read only, 3 pick one read only,
// 4 pick several with editing, 5 pick several read only, 6 browse and edit without adding.

#include "Udatasetmodel.h"
#include "Ufrvtblsql.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <vector>

class DataSet;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QSplitter;
class QToolButton;
class QVBoxLayout;
class TCstavrel;
class TVSQL;
class Tdbtable;

class Tfrvtbl : public QWidget {
    Q_OBJECT
public:
    // owner: the parent widget, or null for a frame placed by its container later. db: the
    // database object, not owned.
    Tfrvtbl(QWidget *owner, TCstavrel *db);
    ~Tfrvtbl() override;

    // Makes the icons every frame's commands show, once per program and style, ahead of the
    // first frame: decoding them is a good part of making the first frames.
    static void PrepareIcons(const QWidget *widget);

    void BindTable(Tdbtable *table, TVSQL *view, int mode);
    void ApplyMode();

    // ---- select text, filters, sorting ------------------------------------------------
    void ReloadGrid();
    QString BuildSelect(const QString &selectList);
    QString BuildFilterWhere();
    void BuildInList();
    void BuildNotInList();
    void ToggleFilterItem(QAction *entry);

    // ---- column layout and stored settings --------------------------------------------
    void LoadColumnState();
    void SaveColumnState();
    void LoadGridState();
    void SaveGridState();
    void RememberColumnWidths();
    void ApplyColumnTitles();
    void ApplyColumnWidths();
    void FitColumnsToGrid();

    // ---- what owners read -------------------------------------------------------------
    // The distinct edit-key values of the current result (the first argument is not used).
    void CollectKeys(const QString &unused, QStringList *out);
    void CurrentSelect(const QString &selectList, QString &sql);
    int RecordCount() const;
    void RefreshPickList();

    // ---- record actions and pick list ---------------------------------------------------
    void AEditRecExecute();
    void AAddRecExecute();
    void ADeleteExecute();
    void ADeleteAllExecute();
    void ASelectExecute();
    void AAddSelListExecute();
    void ACopyRowsExecute();
    void AExcellExecute();
    void JvXPButton2Click(); // ">>": one entry out of the pick list
    void JvXPButton3Click(); // "<<>>": the pick list emptied

    // ---- event handlers -----------------------------------------------------------------
    void gridDblClick();
    void gridKeyUp(int key);
    void gridTitleBtnClick(int column);
    void gridContextPopup();
    void cmbxFieldFiltChange();
    void edtNameFiltChange();
    void edtNameFiltKeyUp(int key);
    void sbtnenterClick();
    void AClearFilterExecute();
    void ASelInRowsExecute();
    void ASelNotInRowsExecute();
    void ASelClearRowsExecute();
    void gridSelectColumns();
    void AClearSelColExecute();
    void gridColumnMoved();
    void gridColumnResized();

    // ---- state ------------------------------------------------------------------------
    TCstavrel *Db() const { return db; }
    Tdbtable *Table() const { return table; }
    TVSQL *View() const { return view; }
    int Mode() const { return mode; }
    const QString &SectionName() const { return sectionName; }
    const QString &LocateKey() const { return locateKey; }
    const QString &EditKey() const { return editKey; }
    const QString &SortColumn() const { return sortColumn; }
    const QString &SortDirection() const { return sortDirection; }
    int LastTitleIndex() const { return lastTitleIndex; }
    const QString &RowKey() const { return rowKey; }
    const QString &InList() const { return inList; }
    const QString &NotInList() const { return notInList; }
    const QStringList &HiddenNames() const { return hiddenNames; }
    bool ValueFilterOn() const { return valueFilter; }
    bool WherePresent() const { return wherePresent; }
    bool TrimHidden() const { return trimHidden; }
    // Width kept for list-definition column j.
    int ColumnWidth(int j) const { return j >= 0 && j < int(widths.size()) ? widths[size_t(j)] : 0; }
    int SearchPanelWidth() const { return psymbWidth; }
    int FieldPanelWidth() const { return pfldsWidth; }
    int SearchBarWidth() const { return psmbfldWidth; }
    QMenu *FilterMenu() const { return filterMenu; }

    // ---- controls and actions (owners and tests reach them directly) --------------------
    DataSet *qtbl = nullptr;
    TDbGrid *grid = nullptr;
    QWidget *Panel4 = nullptr, *Panel2 = nullptr, *psch = nullptr, *Panel1 = nullptr;
    QFrame *ToolBar1 = nullptr;
    QToolButton *tbtndel = nullptr, *tbtndelall = nullptr, *tbtnaddrec = nullptr, *tbtnedt = nullptr,
                *tbncol = nullptr, *tbtnexc = nullptr, *tbtnreload = nullptr, *ToolButton1 = nullptr,
                *ToolButton4 = nullptr, *ToolButton5 = nullptr, *ToolButton7 = nullptr, *ToolButton9 = nullptr;
    QFrame *ToolButton3 = nullptr, *ToolButton6 = nullptr, *ToolButton2 = nullptr, *ToolButton8 = nullptr;
    QWidget *psmbfld = nullptr, *psymb = nullptr, *pflds = nullptr, *Panel6 = nullptr;
    QSplitter *JvxSplitter1 = nullptr, *JvxSplitter2 = nullptr;
    QLabel *lsymb = nullptr, *lfield = nullptr;
    QLineEdit *edtNameFilt = nullptr;
    QToolButton *sbtnclearfilt = nullptr, *sbtnenter = nullptr;
    QComboBox *cmbxFieldFilt = nullptr;
    QSplitter *spl1 = nullptr;
    QWidget *plstsel = nullptr, *pdates = nullptr;
    QListWidget *lbxsel = nullptr;
    QToolButton *JvXPButton1 = nullptr, *JvXPButton2 = nullptr, *JvXPButton3 = nullptr;
    QLabel *sttCountRec = nullptr;
    QWidget *pbs = nullptr, *pbselbtn = nullptr;
    QToolButton *BitBtn3 = nullptr;
    QMenu *pmngrid = nullptr;

    QAction *AEditRec = nullptr, *ASelect = nullptr, *ADelete = nullptr, *ADeleteAll = nullptr, *AExcell = nullptr,
            *AReload = nullptr, *ASetColumnsWidthsGrid = nullptr, *AAddRec = nullptr, *AAddSelList = nullptr,
            *AClearSelCol = nullptr, *ASelInRows = nullptr, *ASelNotInRows = nullptr, *ASelClearRows = nullptr,
            *AClearFilter = nullptr, *ACopyRows = nullptr;

    static inline const QString kCountText = QStringLiteral("Количество записей: ");
    static inline const QString kValueFilterText = QStringLiteral("фильтр по значению поля");
    static inline const QString kRowFilterText = QStringLiteral("фильтр по выделенным строкам");
    static inline const QString kOpenFailed = QStringLiteral("Невозможно открыть справочник!");
    static inline const QString kFilterMenu = QStringLiteral("Фильтр");
    static inline const QString kEnterHint = QStringLiteral("Поиск по нажатию клавиши Enter");
    static inline const QString kAnyKeyHint = QStringLiteral("Поиск по нажатию любой клавиши");
    static inline const QString kAskDeleteOne = QStringLiteral("Вы действительно хотите удалить запись?\nПродолжить?");
    static inline const QString kAskDeleteSelected =
        QStringLiteral("Вы действительно хотите удалить выбранные записи?\nПродолжить?");
    static inline const QString kAskDeleteAll = QStringLiteral("Вы действительно хотите удалить все записи?\nПродолжить?");
    static inline const QString kAskContinue = QStringLiteral("Продолжить?");
    static inline const QString kDeleteFailed =
        QStringLiteral("Не удалось удалить запись!\nВозможно на нее имеются ссылки в других таблицах или отсутствует "
                       "подключение к базе данных!");
    // The delete-all loop's own spelling.
    static inline const QString kDeleteAllFailed =
        QStringLiteral("Не удалось удалить запись!\nВозможно на нее имеются ссылки в других таблицах или отсутсвует "
                       "подключение к базе данных!");
    static inline const QString kWidthPrefix = QStringLiteral("gr_width_");
    // A column without a width of the user's is fitted to its caption and as many rows as a
    // screen holds. A value up to kFitWidthFloor wide (a full name, a position, an award) is
    // shown whole, the grid scrolling sideways when it lacks the room; a wider one is cut to
    // the room left, but not below that.
    static constexpr int kFitRows = 50;
    static constexpr int kFitWidthFloor = 450;
    static inline const QString kOrderPrefix = QStringLiteral("gr_order_");

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void ShowReadElsewhere();
    void ShowCount();
    // Deletes the bound table's row of `key`; false when nothing was deleted, after a message.
    bool DeleteKey(const QString &key, const QString &failure);
    void BuildControls();
    void BuildToolBar(QVBoxLayout *top);
    void BuildSearchBar(QVBoxLayout *top);
    void BuildGridArea(QVBoxLayout *main);
    void BuildCountLine(QVBoxLayout *main);
    void BuildGridMenu();
    // The signals of the grid, its titles, the search bar and the splitters.
    void ConnectControls();
    void BuildActions();
    QToolButton *ToolButton(const QString &name, QAction *action);
    QFrame *Separator(const QString &name);
    void WriteSearchKeys();
    void ApplyPanelWidths();
    void AddFontDelta(QWidget *widget, int delta);
    QList<int> ListColumnsOfGrid() const;
    // A width the user gave a grid column: the column is no longer fitted.
    void KeepUserWidth(int gridColumn);
    // Gives the fitted columns their measured widths, or shares the grid's free room among them.
    void SpreadFittedWidths();
    // The selected rows, or the current row when none is selected (none in an empty result).
    QList<int> ChosenRows() const; // list-definition index per grid column, -1 for others
    TListColumns Columns() const;
    TFilterState Filters() const;
    // Opens the record editor on this frame's rows (a new record when `insert`): it is told so,
    // and the frame's window does not close before it (the editor asks about unsaved changes first).
    void OpenEditor(bool insert);
    // False when the editor showing this frame's rows stayed open (a save it refused).
    bool EditorLets();
    // The frame goes: an editor still on its rows goes with it.
    void LeaveEditor();

    int lastTitleIndex = 0;
    TCstavrel *db;
    Tdbtable *table = nullptr;
    TVSQL *view = nullptr;
    QMenu *filterMenu = nullptr;
    int mode = 0;
    QString settingsPath;
    QString sectionName;
    QString locateKey;
    QString editKey = QStringLiteral("id");
    QString sortDirection;
    QString sortColumn = QStringLiteral("1");
    QString inList;
    QString notInList;
    QString rowKey = QStringLiteral("id");
    std::vector<int> widths;
    // Per list-definition column: no width of the user's is stored, so the column is sized to
    // its caption and first rows at every reload, until the user sets its width; only such
    // widths are stored.
    std::vector<bool> fitWidths;
    // Per list-definition column: the width its caption and rows asked for at the last fill.
    std::vector<int> naturalWidths;
    QStringList hiddenNames;
    bool valueFilter = false;
    bool trimHidden = false;
    bool rowIn = false;
    bool rowNotIn = false;
    bool wherePresent = false;
    int psymbWidth = 280;
    int pfldsWidth = 280;
    int psmbfldWidth = 660;
    bool applyingPanels = false;
    bool applyingColumns = false;
    // The editor last opened from this frame, and the window watched for its close.
    QPointer<QWidget> editorWindow;
    QPointer<QWidget> watchedWindow;
};
