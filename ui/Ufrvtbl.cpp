#include "Ufrvtbl.h"

#include "BusyCursor.h"
#include "DataSet.h"
#include "IniFile.h"
#include "Ucenvironment.h"
#include "Ucldb_ado.h"
#include "Ucolumnchoice.h"
#include "Ucstavrel.h"
#include "Ugridexport.h"
#include "Ukeywords.h"
#include "Umyutilites.h"
#include "Uselectcombo.h"
#include "Utvsql.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kSortColumnKey = QStringLiteral("name_order_first");
const QString kSortDirectionKey = QStringLiteral("direction_sort");
const QString kSearchFieldKey = QStringLiteral("filter_nm_fld");
const QString kLiveSearchKey = QStringLiteral("filter_key");
const QString kSearchTextKey = QStringLiteral("filter_value");
const QString kWidthSuffix = QStringLiteral("_width");
const QString kProcessing = QStringLiteral("ОБРАБОТКА ДАННЫХ");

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

// The context filter entry keeps its caption as built: the menu text may carry doubled "&".
TContextFilter EntryData(const QAction *entry)
{
    const QVariantList d = entry->data().toList();
    return {d.value(0).toString(), d.value(1).toBool()};
}

// The toolbar's icons, made once per program and shared by every list frame: each frame made its
// fifteen anew, loading and decoding each image again. They go with the application object.
QIcon ToolbarIcon(const QWidget *widget, QStyle::StandardPixmap which)
{
    struct Icons : QObject {
        QHash<QString, QIcon> made;
    };
    static QPointer<Icons> icons;
    if (!icons) {
        icons = new Icons;
        icons->setParent(QCoreApplication::instance());
    }
    QStyle *style = widget->style();
    const QString key = style->name() + u'/' + QString::number(int(which));
    auto it = icons->made.constFind(key);
    if (it == icons->made.constEnd())
        it = icons->made.insert(key, style->standardIcon(which));
    return *it;
}

QAction *NewAction(QObject *owner, const QString &name, const QString &caption, const QString &hint,
                   QStyle::StandardPixmap icon)
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(name);
    action->setToolTip(hint.isEmpty() ? caption : hint);
    action->setStatusTip(hint);
    action->setIcon(ToolbarIcon(qobject_cast<QWidget *>(owner), icon));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return action;
}

QWidget *Panel(const QString &name, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(name);
    return w;
}

} // namespace

Tfrvtbl::Tfrvtbl(QWidget *owner, TCstavrel *database) : QWidget(owner), db(database)
{
    setObjectName(QStringLiteral("frvtbl"));
    if (db && db->Environment())
        settingsPath = db->Environment()->SettingsFile();
    qtbl = db ? db->NewQuery() : new DataSet;
    if (!qtbl) // already reported by the database object
        qtbl = new DataSet;
    BuildActions();
    BuildControls();
}

Tfrvtbl::~Tfrvtbl()
{
    if (view) {
        RememberColumnWidths();
        SaveGridState();
        qtbl->close();
        SaveColumnState();
    }
    // The grid reads the data set while it lives.
    delete grid;
    grid = nullptr;
    delete qtbl;
    qtbl = nullptr;
}

// ---- construction ---------------------------------------------------------------------------

void Tfrvtbl::BuildActions()
{
    AEditRec = NewAction(this, QStringLiteral("AEditRec"), QStringLiteral("Править"),
                         QStringLiteral("Редактирование таблицы"), QStyle::SP_FileDialogDetailedView);
    ASelect = NewAction(this, QStringLiteral("ASelect"), QStringLiteral("Выбрать"),
                        QStringLiteral("Выбор текущей записи"), QStyle::SP_DialogOkButton);
    ADelete = NewAction(this, QStringLiteral("ADelete"), QStringLiteral("Удалить"),
                        QStringLiteral("Удалить выбранное"), QStyle::SP_TrashIcon);
    ADeleteAll = NewAction(this, QStringLiteral("ADeleteAll"), QStringLiteral("Удалить все"),
                           QStringLiteral("Удалить все записи в таблице"), QStyle::SP_DialogDiscardButton);
    AExcell = NewAction(this, QStringLiteral("AExcell"), QStringLiteral("В Excell"),
                        QStringLiteral("Передать таблицу в Excel"), QStyle::SP_DialogSaveButton);
    AReload = NewAction(this, QStringLiteral("AReload"), QStringLiteral("Обновить"),
                        QStringLiteral("Обновить данные из базы"), QStyle::SP_BrowserReload);
    AReload->setShortcut(QKeySequence(Qt::Key_F5));
    ASetColumnsWidthsGrid = NewAction(this, QStringLiteral("ASetColumnsWidthsGrid"), QStringLiteral("Столбцы"),
                                      QStringLiteral("Все столбцы на экран"),
                                      QStyle::SP_ToolBarHorizontalExtensionButton);
    AAddRec = NewAction(this, QStringLiteral("AAddRec"), QStringLiteral("Добавить"), QStringLiteral("Новая запись"),
                        QStyle::SP_FileIcon);
    AAddRec->setShortcut(QKeySequence(Qt::Key_Insert));
    AAddSelList = NewAction(this, QStringLiteral("AAddSelList"), QString(),
                            QStringLiteral("Добавить в список выбора"), QStyle::SP_ArrowLeft);
    AClearSelCol = NewAction(this, QStringLiteral("AClearSelCol"), QString(),
                             QStringLiteral("Установить поля по умолчанию"), QStyle::SP_DialogResetButton);
    ASelInRows = NewAction(this, QStringLiteral("ASelInRows"), QStringLiteral("Оставить отмеченное"),
                           QStringLiteral("Оставить отмеченное"), QStyle::SP_DialogApplyButton);
    ASelNotInRows = NewAction(this, QStringLiteral("ASelNotInRows"), QString(),
                              QStringLiteral("Исключить отмеченное"), QStyle::SP_DialogNoButton);
    ASelClearRows = NewAction(this, QStringLiteral("ASelClearRows"), QStringLiteral("Сбросить фильтр по строкам"),
                              QStringLiteral("Сбросить фильтр по строкам"), QStyle::SP_DialogCancelButton);
    AClearFilter = NewAction(this, QStringLiteral("AClearFilter"), QString(),
                             QStringLiteral("Удалить символы поиска"), QStyle::SP_LineEditClearButton);
    ACopyRows = NewAction(this, QStringLiteral("ACopyRows"), QStringLiteral("Копировать"),
                          QStringLiteral("Копировать выделенные строки"), QStyle::SP_FileDialogContentsView);
    for (QAction *a : {AEditRec, ASelect, ADelete, ADeleteAll, AExcell, AReload, ASetColumnsWidthsGrid, AAddRec,
                       AAddSelList, AClearSelCol, ASelInRows, ASelNotInRows, ASelClearRows, AClearFilter, ACopyRows})
        addAction(a);

    connect(AReload, &QAction::triggered, this, &Tfrvtbl::ReloadGrid);
    connect(ASetColumnsWidthsGrid, &QAction::triggered, this, &Tfrvtbl::FitColumnsToGrid);
    connect(AClearSelCol, &QAction::triggered, this, &Tfrvtbl::AClearSelColExecute);
    connect(ASelInRows, &QAction::triggered, this, &Tfrvtbl::ASelInRowsExecute);
    connect(ASelNotInRows, &QAction::triggered, this, &Tfrvtbl::ASelNotInRowsExecute);
    connect(ASelClearRows, &QAction::triggered, this, &Tfrvtbl::ASelClearRowsExecute);
    connect(AClearFilter, &QAction::triggered, this, &Tfrvtbl::AClearFilterExecute);
    // Owners may disconnect the edit and add handlers and connect their own.
    connect(AEditRec, &QAction::triggered, this, &Tfrvtbl::AEditRecExecute);
    connect(AAddRec, &QAction::triggered, this, &Tfrvtbl::AAddRecExecute);
    connect(ADelete, &QAction::triggered, this, &Tfrvtbl::ADeleteExecute);
    connect(ADeleteAll, &QAction::triggered, this, &Tfrvtbl::ADeleteAllExecute);
    connect(ASelect, &QAction::triggered, this, &Tfrvtbl::ASelectExecute);
    connect(AAddSelList, &QAction::triggered, this, &Tfrvtbl::AAddSelListExecute);
    connect(ACopyRows, &QAction::triggered, this, &Tfrvtbl::ACopyRowsExecute);
    connect(AExcell, &QAction::triggered, this, &Tfrvtbl::AExcellExecute);
}

QToolButton *Tfrvtbl::ToolButton(const QString &name, QAction *action)
{
    auto *b = new QToolButton(ToolBar1);
    b->setObjectName(name);
    b->setDefaultAction(action);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->layout()->addWidget(b);
    return b;
}

QFrame *Tfrvtbl::Separator(const QString &name)
{
    auto *s = new QFrame(ToolBar1);
    s->setObjectName(name);
    s->setFrameShape(QFrame::VLine);
    s->setFrameShadow(QFrame::Sunken);
    ToolBar1->layout()->addWidget(s);
    return s;
}

void Tfrvtbl::BuildControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Panel4 = Panel(QStringLiteral("Panel4"), this);
    Panel4->setAccessibleName(kProcessing);
    outer->addWidget(Panel4);
    auto *l4 = new QVBoxLayout(Panel4);
    l4->setContentsMargins(0, 0, 0, 0);
    Panel2 = Panel(QStringLiteral("Panel2"), Panel4);
    Panel2->setAccessibleName(kProcessing);
    l4->addWidget(Panel2);
    auto *main = new QVBoxLayout(Panel2);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(1);

    // Top: tool bar and search bar.
    psch = Panel(QStringLiteral("psch"), Panel2);
    main->addWidget(psch);
    auto *top = new QVBoxLayout(psch);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    ToolBar1 = new QFrame(psch);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    auto *bar = new QHBoxLayout(ToolBar1);
    bar->setContentsMargins(2, 1, 2, 1);
    bar->setSpacing(1);
    top->addWidget(ToolBar1);
    tbtndel = ToolButton(QStringLiteral("tbtndel"), ADelete);
    tbtndelall = ToolButton(QStringLiteral("tbtndelall"), ADeleteAll);
    tbtndelall->setToolTip(QStringLiteral("Удалить все записи"));
    ToolButton3 = Separator(QStringLiteral("ToolButton3"));
    tbtnaddrec = ToolButton(QStringLiteral("tbtnaddrec"), AAddRec);
    tbtnedt = ToolButton(QStringLiteral("tbtnedt"), AEditRec);
    ToolButton6 = Separator(QStringLiteral("ToolButton6"));
    tbncol = ToolButton(QStringLiteral("tbncol"), ASetColumnsWidthsGrid);
    tbtnexc = ToolButton(QStringLiteral("tbtnexc"), AExcell);
    tbtnreload = ToolButton(QStringLiteral("tbtnreload"), AReload);
    ToolButton1 = ToolButton(QStringLiteral("ToolButton1"), AClearSelCol);
    ToolButton2 = Separator(QStringLiteral("ToolButton2"));
    ToolButton4 = ToolButton(QStringLiteral("ToolButton4"), ASelInRows);
    ToolButton5 = ToolButton(QStringLiteral("ToolButton5"), ASelNotInRows);
    ToolButton7 = ToolButton(QStringLiteral("ToolButton7"), ASelClearRows);
    ToolButton8 = Separator(QStringLiteral("ToolButton8"));
    ToolButton9 = ToolButton(QStringLiteral("ToolButton9"), ACopyRows);
    ToolButton9->setToolTip(QStringLiteral("Копировать выделенные строки в память"));
    bar->addStretch();

    Panel1 = Panel(QStringLiteral("Panel1"), psch);
    top->addWidget(Panel1);
    auto *searchBar = new QHBoxLayout(Panel1);
    searchBar->setContentsMargins(0, 0, 0, 0);
    JvxSplitter2 = new QSplitter(Qt::Horizontal, Panel1);
    JvxSplitter2->setObjectName(QStringLiteral("JvxSplitter2"));
    JvxSplitter2->setChildrenCollapsible(false);
    searchBar->addWidget(JvxSplitter2);
    psmbfld = Panel(QStringLiteral("psmbfld"), JvxSplitter2);
    JvxSplitter2->addWidget(psmbfld);
    Panel6 = Panel(QStringLiteral("Panel6"), JvxSplitter2);
    JvxSplitter2->addWidget(Panel6);
    JvxSplitter2->setStretchFactor(1, 1);
    auto *left = new QHBoxLayout(psmbfld);
    left->setContentsMargins(0, 0, 0, 0);
    JvxSplitter1 = new QSplitter(Qt::Horizontal, psmbfld);
    JvxSplitter1->setObjectName(QStringLiteral("JvxSplitter1"));
    JvxSplitter1->setChildrenCollapsible(false);
    left->addWidget(JvxSplitter1);
    psymb = Panel(QStringLiteral("psymb"), JvxSplitter1);
    JvxSplitter1->addWidget(psymb);
    pflds = Panel(QStringLiteral("pflds"), JvxSplitter1);
    JvxSplitter1->addWidget(pflds);
    JvxSplitter1->setStretchFactor(1, 1);

    auto *sl = new QHBoxLayout(psymb);
    sl->setContentsMargins(0, 1, 0, 1);
    sl->setSpacing(1);
    lsymb = new QLabel(QStringLiteral("  Символы поиска:   "), psymb);
    lsymb->setObjectName(QStringLiteral("lsymb"));
    edtNameFilt = new QLineEdit(psymb);
    edtNameFilt->setObjectName(QStringLiteral("edtNameFilt"));
    sbtnclearfilt = new QToolButton(psymb);
    sbtnclearfilt->setObjectName(QStringLiteral("sbtnclearfilt"));
    sbtnclearfilt->setDefaultAction(AClearFilter);
    sbtnclearfilt->setAutoRaise(true);
    sbtnenter = new QToolButton(psymb);
    sbtnenter->setObjectName(QStringLiteral("sbtnenter"));
    sbtnenter->setCheckable(true);
    sbtnenter->setChecked(true);
    sbtnenter->setAutoRaise(true);
    sbtnenter->setIcon(ToolbarIcon(this, QStyle::SP_MediaSeekForward));
    sbtnenter->setToolTip(kEnterHint);
    sl->addWidget(lsymb);
    sl->addWidget(edtNameFilt, 1);
    sl->addWidget(sbtnclearfilt);
    sl->addWidget(sbtnenter);

    auto *fl = new QHBoxLayout(pflds);
    fl->setContentsMargins(0, 1, 0, 1);
    fl->setSpacing(1);
    lfield = new QLabel(QStringLiteral("   Содержатся в поле:  "), pflds);
    lfield->setObjectName(QStringLiteral("lfield"));
    cmbxFieldFilt = new QComboBox(pflds);
    cmbxFieldFilt->setObjectName(QStringLiteral("cmbxFieldFilt"));
    cmbxFieldFilt->setEditable(false);
    fl->addWidget(lfield);
    fl->addWidget(cmbxFieldFilt, 1);

    // Middle: the pick list beside the grid.
    spl1 = new QSplitter(Qt::Horizontal, Panel2);
    spl1->setObjectName(QStringLiteral("spl1"));
    main->addWidget(spl1, 1);
    plstsel = Panel(QStringLiteral("plstsel"), spl1);
    spl1->addWidget(plstsel);
    auto *pl = new QVBoxLayout(plstsel);
    pl->setContentsMargins(0, 0, 0, 0);
    auto *plButtons = new QHBoxLayout;
    JvXPButton1 = new QToolButton(plstsel);
    JvXPButton1->setObjectName(QStringLiteral("JvXPButton1"));
    JvXPButton1->setDefaultAction(AAddSelList);
    JvXPButton1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    JvXPButton1->setText(QStringLiteral("<<"));
    JvXPButton2 = new QToolButton(plstsel);
    JvXPButton2->setObjectName(QStringLiteral("JvXPButton2"));
    JvXPButton2->setText(QStringLiteral(">>"));
    JvXPButton2->setToolTip(QStringLiteral("Удалить из выбранного списка"));
    JvXPButton3 = new QToolButton(plstsel);
    JvXPButton3->setObjectName(QStringLiteral("JvXPButton3"));
    JvXPButton3->setText(QStringLiteral("<<>>"));
    JvXPButton3->setToolTip(QStringLiteral("Очистить список"));
    connect(JvXPButton2, &QToolButton::clicked, this, &Tfrvtbl::JvXPButton2Click);
    connect(JvXPButton3, &QToolButton::clicked, this, &Tfrvtbl::JvXPButton3Click);
    plButtons->addWidget(JvXPButton1);
    plButtons->addWidget(JvXPButton2);
    plButtons->addWidget(JvXPButton3);
    plButtons->addStretch();
    pl->addLayout(plButtons);
    lbxsel = new QListWidget(plstsel);
    lbxsel->setObjectName(QStringLiteral("lbxsel"));
    pl->addWidget(lbxsel);
    plstsel->hide();

    pdates = Panel(QStringLiteral("pdates"), spl1);
    spl1->addWidget(pdates);
    spl1->setStretchFactor(1, 1);
    auto *gl = new QVBoxLayout(pdates);
    gl->setContentsMargins(0, 0, 0, 0);
    grid = new TDbGrid(pdates);
    grid->setObjectName(QStringLiteral("grid"));
    grid->SetDataSet(qtbl);
    QPalette titles = grid->horizontalHeader()->palette();
    titles.setColor(QPalette::ButtonText, Qt::blue);
    titles.setColor(QPalette::WindowText, Qt::blue);
    grid->horizontalHeader()->setPalette(titles);
    gl->addWidget(grid);

    // Bottom: the count line and the pick button.
    sttCountRec = new QLabel(Panel2);
    sttCountRec->setObjectName(QStringLiteral("sttCountRec"));
    main->addWidget(sttCountRec);
    pbs = Panel(QStringLiteral("pbs"), Panel2);
    main->addWidget(pbs);
    auto *bl = new QHBoxLayout(pbs);
    bl->setContentsMargins(0, 0, 0, 0);
    pbselbtn = Panel(QStringLiteral("pbselbtn"), pbs);
    bl->addWidget(pbselbtn);
    auto *sb = new QHBoxLayout(pbselbtn);
    sb->setContentsMargins(8, 2, 2, 2); // the button sits 8 pixels from the left edge
    BitBtn3 = new QToolButton(pbselbtn);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setDefaultAction(ASelect);
    BitBtn3->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    sb->addWidget(BitBtn3);
    sb->addStretch();
    pbs->hide();

    // The grid's popup menu; binding puts "Фильтр" in front.
    pmngrid = new QMenu(this);
    pmngrid->setObjectName(QStringLiteral("pmngrid"));
    pmngrid->addSeparator();
    pmngrid->addAction(ACopyRows);
    pmngrid->addSeparator();
    pmngrid->addAction(AExcell);
    pmngrid->addAction(ASetColumnsWidthsGrid);
    pmngrid->addAction(AReload);
    pmngrid->addSeparator();
    pmngrid->addAction(AAddRec);
    pmngrid->addAction(AEditRec);
    pmngrid->addSeparator();
    pmngrid->addAction(ADelete);
    pmngrid->addAction(ADeleteAll);

    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        gridContextPopup();
        pmngrid->popup(grid->viewport()->mapToGlobal(pos));
    });
    connect(grid, &QAbstractItemView::doubleClicked, this, [this] { gridDblClick(); });
    connect(grid, &TDbGrid::keyReleased, this, &Tfrvtbl::gridKeyUp);
    QHeaderView *header = grid->horizontalHeader();
    connect(header, &QHeaderView::sectionClicked, this,
            [this, header](int logical) { gridTitleBtnClick(header->visualIndex(logical)); });
    connect(header, &QHeaderView::sectionMoved, this, [this] { gridColumnMoved(); });
    connect(header, &QHeaderView::sectionResized, this, [this](int logical) {
        if (applyingColumns) // only what the user drags
            return;
        KeepUserWidth(logical);
        gridColumnResized();
    });
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, [this] { gridSelectColumns(); });

    connect(cmbxFieldFilt, &QComboBox::currentIndexChanged, this, &Tfrvtbl::cmbxFieldFiltChange);
    connect(edtNameFilt, &QLineEdit::textEdited, this, &Tfrvtbl::edtNameFiltChange);
    edtNameFilt->installEventFilter(this);
    connect(sbtnenter, &QToolButton::clicked, this, &Tfrvtbl::sbtnenterClick);

    connect(JvxSplitter1, &QSplitter::splitterMoved, this, [this] {
        if (applyingPanels)
            return;
        const QList<int> sizes = JvxSplitter1->sizes();
        psymbWidth = sizes.value(0);
        pfldsWidth = sizes.value(1);
    });
    connect(JvxSplitter2, &QSplitter::splitterMoved, this, [this] {
        if (!applyingPanels)
            psmbfldWidth = JvxSplitter2->sizes().value(0);
    });
}

bool Tfrvtbl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtNameFilt && event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->isAutoRepeat())
            edtNameFiltKeyUp(key->key());
    }
    return QWidget::eventFilter(watched, event);
}

void Tfrvtbl::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ApplyPanelWidths();
}

void Tfrvtbl::ApplyPanelWidths()
{
    applyingPanels = true;
    JvxSplitter2->setSizes({psmbfldWidth, qMax(1, JvxSplitter2->width() - psmbfldWidth)});
    JvxSplitter1->setSizes({psymbWidth, pfldsWidth});
    applyingPanels = false;
}

void Tfrvtbl::AddFontDelta(QWidget *widget, int delta)
{
    QFont f = widget->font();
    if (f.pointSize() > 0)
        f.setPointSize(qMax(1, f.pointSize() + delta));
    else if (f.pixelSize() > 0)
        f.setPixelSize(qMax(1, f.pixelSize() + delta));
    widget->setFont(f);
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

// ---- select text and reload ------------------------------------------------------------------

TListColumns Tfrvtbl::Columns() const
{
    TListColumns c;
    if (!view)
        return c;
    for (int j = 0; j < view->ColumnCount(); ++j) {
        c.names << view->GetColumn(j, 0);
        c.captions << view->GetColumn(j, 1);
    }
    return c;
}

TFilterState Tfrvtbl::Filters() const
{
    TFilterState f;
    if (filterMenu)
        for (const QAction *entry : filterMenu->actions())
            if (entry->isChecked())
                f.ticked.append(EntryData(entry));
    f.searchText = edtNameFilt->text();
    f.searchFieldChosen = cmbxFieldFilt->currentIndex() >= 0;
    f.searchCaption = cmbxFieldFilt->currentText();
    f.rowIn = rowIn;
    f.rowNotIn = rowNotIn;
    f.rowKey = rowKey;
    f.inList = inList;
    f.notInList = notInList;
    return f;
}

QString Tfrvtbl::BuildFilterWhere()
{
    const TFilterWhere w = BuildFilterWhereText(Columns(), Filters());
    valueFilter = w.valueFilter;
    return w.text;
}

QString Tfrvtbl::BuildSelect(const QString &selectList)
{
    if (!view)
        return {};
    view->BuildSelectList();
    if (selectList.isEmpty() && trimHidden) {
        TDataSetModel *model = grid->DataModel();
        for (int c = 0; c < model->columnCount(); ++c) {
            const QString name = model->FieldName(c);
            if (grid->isColumnHidden(c) && !hiddenNames.contains(name))
                hiddenNames << name;
        }
    }
    TSelectInput in;
    in.columns = Columns();
    for (int p = 0; p < view->ColumnCount(); ++p)
        in.order << view->GetOrder(p);
    for (int e = 0; e < view->ExtraCount(); ++e)
        in.extras << view->GetExtra(e);
    in.selectList = view->GetSelectList();
    in.fromClause = view->GetFromClause();
    in.trimHidden = trimHidden;
    in.hiddenNames = hiddenNames;
    in.distinctList = selectList;
    const TSelectText r = BuildSelectText(in, Filters(), sortColumn, sortDirection);
    wherePresent = r.wherePresent;
    valueFilter = r.valueFilter;
    sortColumn = r.sortColumn;
    return r.sql;
}

void Tfrvtbl::ReloadGrid()
{
    if (!view)
        return;
    // Said before anything is closed: the rows shown stay, and so does the typed text.
    if (cmbxFieldFilt->currentIndex() >= 0) {
        const QString refusal = SearchTextRefusal(edtNameFilt->text());
        if (!refusal.isEmpty()) {
            ShowError(refusal);
            return;
        }
    }
    const QString text = BuildSelect(QString());
    QString remembered;
    if (qtbl->isOpen()) {
        RememberColumnWidths();
        remembered = qtbl->hasField(editKey) ? qtbl->fieldText(locateKey) : QStringLiteral("-1");
    } else if (table && table->Cache() && table->Cache()->Count() > 0) {
        remembered = table->Cache()->GetKey(0);
    }
    busy::Scope wait;
    applyingColumns = true;
    qtbl->close();
    const bool opened = db && db->OpenQuery(qtbl, text, kOpenFailed);
    if (opened)
        ApplyColumnTitles();
    applyingColumns = false;
    if (!opened)
        return;

    const int n = qtbl->rowCount();
    QPalette p = sttCountRec->palette();
    if (wherePresent) {
        QString words;
        if (valueFilter) {
            words = kValueFilterText;
            if (rowIn || rowNotIn)
                words += kwComma + kRowFilterText;
        } else if (rowIn || rowNotIn) {
            words = kRowFilterText;
        }
        p.setColor(QPalette::WindowText, Qt::red);
        sttCountRec->setText(kCountText + QString::number(n) + QStringLiteral(" (") + words + QStringLiteral(")"));
    } else {
        p.setColor(QPalette::WindowText, Qt::blue);
        sttCountRec->setText(kCountText + QString::number(n));
    }
    sttCountRec->setPalette(p);

    db->LocateRecord(qtbl, locateKey, remembered);

    const int sorted = qtbl->fieldIndex(sortColumn);
    grid->horizontalHeader()->setSortIndicator(sorted, sortDirection == kwDesc ? Qt::DescendingOrder
                                                                                : Qt::AscendingOrder);
}

// ---- filters --------------------------------------------------------------------------------

void Tfrvtbl::gridContextPopup()
{
    if (!filterMenu || !view || !qtbl->isOpen() || qtbl->rowCount() == 0)
        return;
    for (QAction *entry : filterMenu->actions()) {
        const QString caption = EntryData(entry).caption;
        bool hiddenColumn = false;
        for (const QString &name : hiddenNames) {
            const QString title = view->TranslateColumn(name);
            hiddenColumn = hiddenColumn || (!title.isEmpty() && caption.contains(title));
        }
        if (hiddenColumn || !entry->isChecked()) {
            filterMenu->removeAction(entry);
            delete entry;
        }
    }
    int count = 0;
    for (int c : grid->ColumnsInDisplayOrder()) {
        if (grid->isColumnHidden(c))
            continue;
        const QString value = qtbl->fieldText(c);
        if (value.isEmpty())
            continue;
        const QString caption = kwOpenBracket + view->TranslateColumn(qtbl->fieldName(c)) + kwCloseBracket + value;
        bool ticked = false;
        for (const QAction *entry : filterMenu->actions())
            ticked = ticked || (entry->isChecked() && EntryData(entry).caption == caption);
        if (!ticked) {
            QString shown = caption;
            auto *entry = new QAction(shown.replace(QLatin1Char('&'), QStringLiteral("&&")), filterMenu);
            entry->setCheckable(true);
            const FieldKind kind = qtbl->fieldKind(c);
            entry->setData(QVariantList{caption, kind == FieldKind::Number || kind == FieldKind::Integer});
            connect(entry, &QAction::triggered, this, [this] { AReload->trigger(); });
            filterMenu->insertAction(filterMenu->actions().value(count), entry);
        }
        ++count;
    }
}

void Tfrvtbl::ToggleFilterItem(QAction *entry)
{
    if (entry)
        entry->trigger(); // inverts the tick, then reloads
}

void Tfrvtbl::cmbxFieldFiltChange()
{
    if (!edtNameFilt->text().isEmpty())
        AReload->trigger();
}

void Tfrvtbl::WriteSearchKeys()
{
    if (settingsPath.isEmpty() || sectionName.isEmpty())
        return;
    IniFile ini(settingsPath);
    const IniFile::Batch batch(ini);
    ini.writeString(sectionName, kSearchTextKey, edtNameFilt->text());
    ini.writeString(sectionName, kSearchFieldKey, cmbxFieldFilt->currentText());
}

void Tfrvtbl::edtNameFiltChange()
{
    if (!sbtnenter->isChecked())
        return;
    AReload->trigger();
    edtNameFilt->setFocus();
    WriteSearchKeys();
}

void Tfrvtbl::edtNameFiltKeyUp(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    AReload->trigger();
    WriteSearchKeys();
}

void Tfrvtbl::sbtnenterClick()
{
    sbtnenter->setToolTip(sbtnenter->isChecked() ? kEnterHint : kAnyKeyHint);
}

void Tfrvtbl::AClearFilterExecute()
{
    edtNameFilt->clear();
    if (sbtnenter->isChecked()) {
        AReload->trigger();
        edtNameFilt->setFocus();
    }
}

void Tfrvtbl::BuildInList()
{
    inList.clear();
    const QList<int> rows = grid->SelectedRows();
    if (rows.isEmpty() || !qtbl->isOpen())
        return;
    rowKey = qtbl->hasField(editKey) ? editKey : qtbl->fieldName(0);
    const int column = qtbl->fieldIndex(rowKey);
    QStringList values;
    for (int r : rows)
        values << QuotedKeyValue(qtbl->text(r, column));
    inList = values.join(QLatin1Char(','));
}

void Tfrvtbl::BuildNotInList()
{
    const QList<int> rows = grid->SelectedRows();
    if (rows.isEmpty() || !qtbl->isOpen())
        return;
    const QString key = qtbl->hasField(editKey) ? editKey : qtbl->fieldName(0);
    if (key != rowKey)
        notInList.clear();
    rowKey = key;
    const int column = qtbl->fieldIndex(rowKey);
    for (int r : rows)
        AppendWithSeparator(notInList, QuotedKeyValue(qtbl->text(r, column)), QStringLiteral(","));
}

void Tfrvtbl::ASelInRowsExecute()
{
    if (grid->SelectedRows().isEmpty())
        return;
    rowIn = true;
    BuildInList();
    AReload->trigger();
}

void Tfrvtbl::ASelNotInRowsExecute()
{
    if (grid->SelectedRows().isEmpty())
        return;
    rowNotIn = true;
    BuildNotInList();
    AReload->trigger();
}

void Tfrvtbl::ASelClearRowsExecute()
{
    rowIn = rowNotIn = false;
    inList.clear();
    notInList.clear();
    AReload->trigger();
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

void Tfrvtbl::gridTitleBtnClick(int column)
{
    const int logical = grid->horizontalHeader()->logicalIndex(column);
    if (logical < 0)
        return;
    sortColumn = grid->DataModel()->FieldName(logical);
    sortDirection = (column == lastTitleIndex && sortDirection == kwAsc) ? kwDesc : kwAsc;
    lastTitleIndex = column;
    ReloadGrid();
}

// ---- column layout and stored settings -------------------------------------------------------

QList<int> Tfrvtbl::ListColumnsOfGrid() const
{
    QList<int> indexes;
    const QStringList names = Columns().names;
    TDataSetModel *model = grid->DataModel();
    for (int c = 0; c < model->columnCount(); ++c)
        indexes << names.indexOf(model->FieldName(c));
    return indexes;
}

void Tfrvtbl::LoadColumnState()
{
    if (!view)
        return;
    const TListColumns columns = Columns();
    const int n = int(columns.names.size());
    IniFile ini(settingsPath);
    QString sort = ini.readString(sectionName, kSortColumnKey);
    sort.remove(QLatin1Char(' '));
    if (sort.isEmpty() || !columns.HasName(sort))
        sort = columns.names.value(0);
    sortColumn = sort;
    QString direction = ini.readString(sectionName, kSortDirectionKey, kwAsc);
    direction.remove(QLatin1Char(' '));
    if (TextsEqual(direction, QStringLiteral("asc"), true))
        sortDirection = kwAsc;
    else if (TextsEqual(direction, QStringLiteral("desc"), true))
        sortDirection = kwDesc;
    else
        sortDirection = kwAsc;
    widths.assign(size_t(n), 100);
    fitWidths.assign(size_t(n), false);
    for (int j = 0; j < n; ++j) {
        const QString &name = columns.names.at(j);
        view->SetOrder(j, ini.readInteger(sectionName, kOrderPrefix + name, j));
        fitWidths[size_t(j)] = !ini.valueExists(sectionName, kWidthPrefix + name);
        int w = ini.readInteger(sectionName, kWidthPrefix + name, 100);
        if (w < 10)
            w = 10;
        else if (w > 3000)
            w = 200;
        widths[size_t(j)] = w;
    }
    std::vector<bool> shown(size_t(n), false);
    for (int p = 0; p < n; ++p) {
        const int column = view->GetOrder(p);
        if (column >= 0 && column < n)
            shown[size_t(column)] = true;
    }
    if (std::find(shown.begin(), shown.end(), false) != shown.end())
        for (int p = 0; p < n; ++p)
            view->SetOrder(p, p);
}

void Tfrvtbl::SaveColumnState()
{
    if (!view || settingsPath.isEmpty())
        return;
    const TListColumns columns = Columns();
    IniFile ini(settingsPath);
    const IniFile::Batch batch(ini);
    ini.writeString(sectionName, kSortDirectionKey, sortDirection);
    ini.writeString(sectionName, kSortColumnKey, sortColumn);
    for (int j = 0; j < columns.names.size(); ++j) {
        // A column that never showed a row keeps no width: the next frame fits it again.
        if (!(j < int(fitWidths.size()) && fitWidths[size_t(j)]))
            ini.writeInteger(sectionName, kWidthPrefix + columns.names.at(j), ColumnWidth(j));
        ini.writeInteger(sectionName, kOrderPrefix + columns.names.at(j), view->GetOrder(j));
    }
}

void Tfrvtbl::LoadGridState()
{
    if (!view)
        return;
    {
        const QSignalBlocker comboBlock(cmbxFieldFilt);
        const QSignalBlocker editBlock(edtNameFilt);
        cmbxFieldFilt->clear();
        cmbxFieldFilt->addItems(Columns().captions);
        if (!settingsPath.isEmpty()) {
            IniFile ini(settingsPath);
            SelectComboItem(cmbxFieldFilt, ini.readString(sectionName, kSearchFieldKey, QStringLiteral("0")));
            sbtnenter->setChecked(ini.readBool(sectionName, kLiveSearchKey, true));
            psymbWidth = ini.readInteger(sectionName, objectName() + QStringLiteral("_psymb") + kWidthSuffix, 280);
            pfldsWidth = ini.readInteger(sectionName, objectName() + QStringLiteral("_pflds") + kWidthSuffix, 280);
            psmbfldWidth = ini.readInteger(sectionName, objectName() + QStringLiteral("_psmbfld") + kWidthSuffix, 660);
            edtNameFilt->setText(ini.readString(sectionName, kSearchTextKey));
        }
        if (cmbxFieldFilt->currentIndex() < 0 && cmbxFieldFilt->count() > 0)
            cmbxFieldFilt->setCurrentIndex(0);
    }
    sbtnenter->setToolTip(sbtnenter->isChecked() ? kEnterHint : kAnyKeyHint);
    ApplyPanelWidths();
}

void Tfrvtbl::SaveGridState()
{
    if (settingsPath.isEmpty() || sectionName.isEmpty())
        return;
    IniFile ini(settingsPath);
    const IniFile::Batch batch(ini);
    ini.writeBool(sectionName, kLiveSearchKey, sbtnenter->isChecked());
    ini.writeInteger(sectionName, objectName() + QStringLiteral("_psymb") + kWidthSuffix, psymbWidth);
    ini.writeInteger(sectionName, objectName() + QStringLiteral("_pflds") + kWidthSuffix, pfldsWidth);
    ini.writeInteger(sectionName, objectName() + QStringLiteral("_psmbfld") + kWidthSuffix, psmbfldWidth);
    WriteSearchKeys();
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
    for (int c = 0; c < indexes.size(); ++c) {
        const int j = indexes.at(c);
        if (j < 0 || j >= int(widths.size()) || grid->isColumnHidden(c))
            continue;
        if (j < int(fitWidths.size()) && fitWidths[size_t(j)]) {
            widths[size_t(j)] = qMin(grid->ContentWidth(c, kFitRows), kFitWidthCap);
            fitWidths[size_t(j)] = qtbl->rowCount() == 0;
        }
        if (widths[size_t(j)] < 10)
            widths[size_t(j)] = 10;
        grid->setColumnWidth(c, widths[size_t(j)]);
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

// ---- what owners read -----------------------------------------------------------------------

void Tfrvtbl::CollectKeys(const QString &, QStringList *out)
{
    if (!out || !qtbl->isOpen())
        return;
    out->clear();
    if (qtbl->rowCount() == 0 || !db)
        return;
    db->DistinctColumnToList(qtbl, editKey, *out, 0);
}

void Tfrvtbl::CurrentSelect(const QString &selectList, QString &sql)
{
    sql = BuildSelect(selectList);
}

int Tfrvtbl::RecordCount() const
{
    if (!db || !db->IsConnected() || !qtbl->isOpen())
        return 0;
    return qtbl->rowCount();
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

// ---- record actions and pick list ---------------------------------------------------------------

QList<int> Tfrvtbl::ChosenRows() const
{
    QList<int> rows = grid->SelectedRows();
    if (rows.isEmpty() && qtbl->isOpen() && qtbl->currentRow() >= 0)
        rows << qtbl->currentRow();
    return rows;
}

void Tfrvtbl::AEditRecExecute()
{
    if (table)
        table->OpenEditorForm(qtbl, editKey, false, false, AReload);
}

void Tfrvtbl::AAddRecExecute()
{
    if (table)
        table->OpenEditorForm(qtbl, editKey, false, true, AReload);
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
            if (table->DeleteById(TdmbADO::SqlNumber(key, editKey), true).code == 1)
                ShowError(kDeleteFailed);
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
        if (table->DeleteById(TdmbADO::SqlNumber(qtbl->text(row, column), editKey), true).code == 1) {
            ShowError(kDeleteFailed);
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
        if (table->DeleteById(TdmbADO::SqlNumber(qtbl->fieldText(editKey), editKey), true).code == 1) {
            ShowError(kDeleteAllFailed);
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
