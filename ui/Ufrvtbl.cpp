// The list frame's core: making and freeing the frame, binding it to a table and a list
// definition, the modes and the grid's own keys. The other jobs of the frame live beside it:
// UfrvtblControls.cpp (controls, tool bar, actions), UfrvtblReload.cpp (select text and
// reading the rows), UfrvtblFilter.cpp (filters, search, sorting), UfrvtblColumns.cpp (column
// layout), UfrvtblSettings.cpp (what is kept per list in the settings file) and
// UfrvtblRecords.cpp (record actions, pick list, copy and export).
#include "Ufrvtbl.h"

#include "DataSet.h"
#include "Ucenvironment.h"
#include "Ucstavrel.h"
#include "Utvsql.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QToolButton>

namespace {

// What each mode shows and allows.
struct TModeRow {
    bool pickList;
    bool bottom;
    bool select;
    bool edit;
    bool add;
    bool remove;
    bool editButtons;
    bool separators;
};
constexpr TModeRow kModes[7] = {
    {false, true, true, true, true, true, true, false},     // 0 pick one, editing allowed
    {false, false, false, true, true, true, true, true},    // 1 browse and edit
    {false, false, false, false, false, false, false, false}, // 2 read only
    {false, true, true, false, false, false, false, false}, // 3 pick one, read only
    {true, true, true, true, true, true, true, true},       // 4 pick several, editing allowed
    {true, true, true, false, false, false, false, false},  // 5 pick several, read only
    {false, false, false, true, false, true, true, true},   // 6 browse and edit without adding
};

} // namespace

Tfrvtbl::Tfrvtbl(QWidget *owner, TCstavrel *database) : QWidget(owner), db(database)
{
    setObjectName(QStringLiteral("frvtbl"));
    if (db && db->Environment())
        settingsPath = db->Environment()->SettingsFile();
    qtbl = db ? db->NewQuery() : new DataSet;
    if (!qtbl) // already reported by the database object
        qtbl = new DataSet;
    // A list may hold every worker of the region: read through the driver's cursor.
    qtbl->setLargeResult(true);
    BuildActions();
    BuildControls();
    connect(qtbl, &DataSet::reset, this, &Tfrvtbl::ShowReadElsewhere);
}

Tfrvtbl::~Tfrvtbl()
{
    LeaveEditor();
    qtbl->disconnect(this);
    if (view) {
        RememberColumnWidths();
        SaveGridState();
        qtbl->close();
        SaveColumnState();
    }
    // The grid reads the data set while it lives; its parts, going, are no longer watched.
    grid->viewport()->removeEventFilter(this);
    delete grid;
    grid = nullptr;
    delete qtbl;
    qtbl = nullptr;
}

// ---- binding and modes -----------------------------------------------------------------------

void Tfrvtbl::BindTable(Tdbtable *boundTable, TVSQL *boundView, int boundMode)
{
    table = boundTable;
    view = boundView;
    mode = boundMode;
    if (!view)
        return;
    sectionName = view->GetName();
    locateKey = view->GetLocateKey();
    editKey = view->GetEditKey();
    widths.assign(size_t(qMax(0, view->ColumnCount())), 100);
    fitWidths.assign(widths.size(), false);
    LoadColumnState();
    LoadGridState();
    const int delta = db && db->Environment() ? db->Environment()->GetFontDelta() : 0;
    // The titles have a font of their own: taken before the grid's change reaches them.
    QFont titleFont = grid->horizontalHeader()->font();
    if (titleFont.pointSize() > 0)
        titleFont.setPointSize(qMax(1, titleFont.pointSize() + delta));
    else
        titleFont.setPixelSize(qMax(1, titleFont.pixelSize() + delta));
    AddFontDelta(psch, delta);
    AddFontDelta(Panel1, delta);
    AddFontDelta(grid, delta);
    grid->horizontalHeader()->setFont(titleFont);
    ApplyMode();
    if (!filterMenu) {
        filterMenu = new QMenu(kFilterMenu, pmngrid);
        filterMenu->setObjectName(QStringLiteral("FilterMenu"));
        pmngrid->insertMenu(pmngrid->actions().value(0), filterMenu);
    } else {
        filterMenu->clear(); // deletes the entries it owns
    }
}

void Tfrvtbl::ApplyMode()
{
    if (mode < 0 || mode > 6)
        return;
    const TModeRow &m = kModes[mode];
    plstsel->setVisible(m.pickList);
    pbs->setVisible(m.bottom);
    pbselbtn->setVisible(m.bottom);
    ASelect->setEnabled(m.select);
    AEditRec->setEnabled(m.edit);
    AAddRec->setEnabled(m.add);
    ADelete->setEnabled(m.remove);
    ADeleteAll->setEnabled(m.remove);
    for (QWidget *w : {tbtndel, tbtndelall, tbtnaddrec, tbtnedt})
        w->setVisible(m.editButtons);
    ToolButton3->setVisible(m.separators);
    ToolButton6->setVisible(m.separators);
    if (m.pickList)
        RefreshPickList();
}

void Tfrvtbl::gridDblClick()
{
    switch (mode) {
    case 0:
    case 3:
        ASelect->trigger();
        break;
    case 1:
        AEditRec->trigger();
        break;
    case 4:
    case 5:
        AAddSelList->trigger();
        break;
    default:
        break;
    }
}

void Tfrvtbl::gridKeyUp(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mode == 0 || mode == 3)
            ASelect->trigger();
        else if (mode == 1)
            AEditRec->trigger();
        break;
    case Qt::Key_Insert: // the add action took the key press
        AEditRec->trigger();
        break;
    case Qt::Key_Delete:
        ADelete->trigger();
        break;
    case Qt::Key_F5:
        AReload->trigger();
        break;
    default:
        break;
    }
}
