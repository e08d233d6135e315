// The list frame's controls: the actions with their icons, the tool bar, the search bar, the
// pick list beside the grid, the count line, the grid's popup menu, and the signals that tie
// them to the frame's handlers.
#include "Ufrvtbl.h"

#include "Ukeyreleases.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Panel4 and Panel2 carry this text as their accessible name only, so it is not painted in the
// window.
const QString kProcessing = QStringLiteral("ОБРАБОТКА ДАННЫХ");

// The toolbar's icons, made once per program and shared by every list frame: each frame made its
// fifteen anew, loading and decoding each image again. They go with the application object.
QIcon ToolbarIcon(const QWidget *widget, QStyle::StandardPixmap which)
{
    // The holder is a QObject so that it can hang on the application object and be deleted along
    // with it, icons included.
    struct Icons : QObject {
        QHash<QString, QIcon> made;
    };
    // The QPointer turns null when the application object deletes the holder. A call under a later
    // application object then makes a new holder instead of using the deleted one.
    static QPointer<Icons> icons;
    if (!icons) {
        icons = new Icons;
        icons->setParent(QCoreApplication::instance());
    }
    // The icon comes from the style of `widget`, which must not be null.
    QStyle *style = widget->style();
    // The key joins the style's name with the icon's enum number, so "fusion/" and a number is one
    // entry. Under another style the same icon gets its own entry, and a change of style does not
    // bring back the old look.
    const QString key = style->name() + u'/' + QString::number(int(which));
    // constFind leaves the shared hash undetached. On a miss the iterator is replaced by the one
    // insert returns, so it is valid at the return either way.
    auto it = icons->made.constFind(key);
    if (it == icons->made.constEnd())
        it = icons->made.insert(key, style->standardIcon(which));
    // The QIcon is returned by value; its image data is implicitly shared, so the copy costs next
    // to nothing.
    return *it;
}

// The icons of a frame's commands and buttons (BuildActions, BuildSearchBar).
constexpr QStyle::StandardPixmap kFrameIcons[] = {
    QStyle::SP_FileDialogDetailedView, QStyle::SP_DialogOkButton,       QStyle::SP_TrashIcon,
    QStyle::SP_DialogDiscardButton,    QStyle::SP_DialogSaveButton,     QStyle::SP_BrowserReload,
    QStyle::SP_ArrowLeft,              QStyle::SP_DialogApplyButton,    QStyle::SP_DialogCancelButton,
    QStyle::SP_DialogNoButton,         QStyle::SP_DialogResetButton,    QStyle::SP_FileDialogContentsView,
    QStyle::SP_FileIcon,               QStyle::SP_LineEditClearButton,  QStyle::SP_MediaSeekForward,
    QStyle::SP_ToolBarHorizontalExtensionButton};

// Makes an action owned by `owner`, which must be a widget: the icon is looked up in that widget's
// style, and the cast gives null for other objects. Connecting the action and adding it to the
// frame is left to BuildActions.
QAction *NewAction(QObject *owner, const QString &name, const QString &caption, const QString &hint,
                   QStyle::StandardPixmap icon)
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(name);
    // Without a hint the caption serves as the tool tip, while the status tip below takes the hint
    // as it is and then stays empty.
    action->setToolTip(hint.isEmpty() ? caption : hint);
    action->setStatusTip(hint);
    action->setIcon(ToolbarIcon(qobject_cast<QWidget *>(owner), icon));
    // The keys work while the focus is in the frame or one of its children, so two list frames in
    // one window do not compete for F5 or Insert.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return action;
}

// The object name lets a panel be found by name. A panel made with a splitter as parent is also
// added to it by the caller, and the order of those addWidget calls fixes its index there.
QWidget *Panel(const QString &name, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(name);
    return w;
}

} // namespace

// ---- construction ---------------------------------------------------------------------------

void Tfrvtbl::PrepareIcons(const QWidget *widget)
{
    // Only the filling of the cache matters here; the returned icons are dropped. An icon that the
    // builders use but kFrameIcons lacks would still work, but would be loaded while the first
    // frame is being made.
    for (QStyle::StandardPixmap icon : kFrameIcons)
        ToolbarIcon(widget, icon);
}

// Must run before BuildControls, since the tool buttons, the pick button and the popup menu are
// all built around these action objects. ApplyMode later enables or disables some of them by mode.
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
    // As a shortcut F5 reloads from anywhere in the frame, the search line included, whereas
    // gridKeyUp hears only the keys that the grid reports.
    AReload->setShortcut(QKeySequence(Qt::Key_F5));
    ASetColumnsWidthsGrid = NewAction(this, QStringLiteral("ASetColumnsWidthsGrid"), QStringLiteral("Столбцы"),
                                      QStringLiteral("Все столбцы на экран"),
                                      QStyle::SP_ToolBarHorizontalExtensionButton);
    AAddRec = NewAction(this, QStringLiteral("AAddRec"), QStringLiteral("Добавить"), QStringLiteral("Новая запись"),
                        QStyle::SP_FileIcon);
    // ApplyMode disables this action in modes 2, 3, 5 and 6, and a disabled action does not answer
    // its shortcut.
    AAddRec->setShortcut(QKeySequence(Qt::Key_Insert));
    // The caption is empty because the action's button writes its own "<<"; the hint still
    // supplies the tool tip.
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
    // Adding the actions to the frame itself is what gives their shortcuts the whole frame as
    // range. Tied only to a tool button, F5 would not be heard while the focus is in the grid.
    for (QAction *a : {AEditRec, ASelect, ADelete, ADeleteAll, AExcell, AReload, ASetColumnsWidthsGrid, AAddRec,
                       AAddSelList, AClearSelCol, ASelInRows, ASelNotInRows, ASelClearRows, AClearFilter, ACopyRows})
        addAction(a);

    // Other code asks for a reload through AReload->trigger(), as AClearSelColExecute does, so
    // that whatever an owner has connected to the action runs too. A direct call of ReloadGrid
    // would pass it by.
    connect(AReload, &QAction::triggered, this, &Tfrvtbl::ReloadGrid);
    // Scales the shown columns to the grid's width less 50. With a grid 850 wide and columns of
    // 300 and 100, the room is 800 and the sum 400, so they become 600 and 200.
    connect(ASetColumnsWidthsGrid, &QAction::triggered, this, &Tfrvtbl::FitColumnsToGrid);
    // Forgets the hidden columns and then triggers AReload, so the rows are read again.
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
    // The pick button, a double click and Enter in modes 0 and 3 all go through this action, so
    // disabling it stops all three.
    connect(ASelect, &QAction::triggered, this, &Tfrvtbl::ASelectExecute);
    // Besides the "<<" button, a double click in modes 4 and 5 triggers this action.
    connect(AAddSelList, &QAction::triggered, this, &Tfrvtbl::AAddSelListExecute);
    connect(ACopyRows, &QAction::triggered, this, &Tfrvtbl::ACopyRowsExecute);
    connect(AExcell, &QAction::triggered, this, &Tfrvtbl::AExcellExecute);
}

// ToolBar1 and its layout must already exist. Each button is appended to that layout, so the order
// of the calls is the order on the bar from left to right.
QToolButton *Tfrvtbl::ToolButton(const QString &name, QAction *action)
{
    auto *b = new QToolButton(ToolBar1);
    b->setObjectName(name);
    // The button takes its icon, tips and enabled state from the action and follows it afterwards;
    // ApplyMode therefore enables the action and not the button.
    b->setDefaultAction(action);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->layout()->addWidget(b);
    return b;
}

// Appends like ToolButton does, so it has to be called between the buttons it parts. The frame is
// returned because ApplyMode hides two of the separators, ToolButton3 and ToolButton6, in some
// modes.
QFrame *Tfrvtbl::Separator(const QString &name)
{
    auto *s = new QFrame(ToolBar1);
    s->setObjectName(name);
    s->setFrameShape(QFrame::VLine);
    s->setFrameShadow(QFrame::Sunken);
    ToolBar1->layout()->addWidget(s);
    return s;
}

// Needs the actions and qtbl, both made earlier in the constructor. The nesting is frame, Panel4,
// Panel2, and inside Panel2 from top to bottom the bars, the grid area, the count line and the
// pick button.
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
    // `main` stacks its widgets in the order they are added, so psch has to go in before
    // BuildGridArea and BuildCountLine add theirs.
    main->addWidget(psch);
    auto *top = new QVBoxLayout(psch);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    BuildToolBar(top);
    BuildSearchBar(top);
    BuildGridArea(main);
    BuildCountLine(main);
    BuildGridMenu();
    // Comes last because it reaches into the grid, its header, the search line and both splitters.
    // Nothing done while building can call a handler of a half-made frame through these
    // connections.
    ConnectControls();
}

// The bar and its layout are set up first, since ToolButton and Separator append to them.
void Tfrvtbl::BuildToolBar(QVBoxLayout *top)
{
    ToolBar1 = new QFrame(psch);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    auto *bar = new QHBoxLayout(ToolBar1);
    bar->setContentsMargins(2, 1, 2, 1);
    bar->setSpacing(1);
    top->addWidget(ToolBar1);
    // ApplyMode shows or hides the two delete buttons and the add and edit buttons together. In
    // mode 6 all four are visible, but adding stays greyed because its action is disabled.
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
    // The stretch at the end takes the spare width and keeps the buttons together at the left.
    bar->addStretch();
}

// Two splitters are nested: JvxSplitter2 parts psmbfld from the empty Panel6, and JvxSplitter1
// inside psmbfld parts the search text from the field choice. Panel6 only takes up the remaining
// width, so the search controls need not span the window.
void Tfrvtbl::BuildSearchBar(QVBoxLayout *top)
{
    Panel1 = Panel(QStringLiteral("Panel1"), psch);
    top->addWidget(Panel1);
    auto *searchBar = new QHBoxLayout(Panel1);
    searchBar->setContentsMargins(0, 0, 0, 0);
    JvxSplitter2 = new QSplitter(Qt::Horizontal, Panel1);
    JvxSplitter2->setObjectName(QStringLiteral("JvxSplitter2"));
    // A panel cannot be dragged shut, so its width is not remembered as 0 and the panel cannot get
    // lost that way.
    JvxSplitter2->setChildrenCollapsible(false);
    searchBar->addWidget(JvxSplitter2);
    psmbfld = Panel(QStringLiteral("psmbfld"), JvxSplitter2);
    JvxSplitter2->addWidget(psmbfld);
    Panel6 = Panel(QStringLiteral("Panel6"), JvxSplitter2);
    JvxSplitter2->addWidget(Panel6);
    // Index 1 is Panel6: a wider window widens the empty part, and the search controls keep their
    // width.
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
    // Index 1 is pflds, so the field choice takes the growth when psmbfld is widened.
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
    // The button starts pressed, and kEnterHint below is the tip that goes with that state.
    // setChecked does not emit clicked, so sbtnenterClick is not run by it and the tip has to be
    // set here by hand.
    sbtnenter->setChecked(true);
    sbtnenter->setAutoRaise(true);
    // This button has no action to bring an icon, so it asks the shared cache directly.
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
}

// Middle: the pick list beside the grid.
void Tfrvtbl::BuildGridArea(QVBoxLayout *main)
{
    spl1 = new QSplitter(Qt::Horizontal, Panel2);
    spl1->setObjectName(QStringLiteral("spl1"));
    // The grid area is the only entry of the column with a stretch factor, so spare height goes to
    // it and not to the bars or the count line.
    main->addWidget(spl1, 1);
    // The pick list is added before the grid's panel and so has index 0; the stretch factor set
    // further down for index 1 relies on this.
    plstsel = Panel(QStringLiteral("plstsel"), spl1);
    spl1->addWidget(plstsel);
    auto *pl = new QVBoxLayout(plstsel);
    pl->setContentsMargins(0, 0, 0, 0);
    auto *plButtons = new QHBoxLayout;
    JvXPButton1 = new QToolButton(plstsel);
    JvXPButton1->setObjectName(QStringLiteral("JvXPButton1"));
    JvXPButton1->setDefaultAction(AAddSelList);
    // The action has an icon, which the text-only style keeps off the button.
    JvXPButton1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Has to follow setDefaultAction, which puts the action's own empty text on the button.
    JvXPButton1->setText(QStringLiteral("<<"));
    JvXPButton2 = new QToolButton(plstsel);
    JvXPButton2->setObjectName(QStringLiteral("JvXPButton2"));
    JvXPButton2->setText(QStringLiteral(">>"));
    JvXPButton2->setToolTip(QStringLiteral("Удалить из выбранного списка"));
    JvXPButton3 = new QToolButton(plstsel);
    JvXPButton3->setObjectName(QStringLiteral("JvXPButton3"));
    JvXPButton3->setText(QStringLiteral("<<>>"));
    JvXPButton3->setToolTip(QStringLiteral("Очистить список"));
    // These two buttons have no action behind them, so their clicks go straight to the handlers.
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
    // Stays hidden until ApplyMode shows it in modes 4 and 5; a frame that is not yet bound shows
    // the grid alone.
    plstsel->hide();

    pdates = Panel(QStringLiteral("pdates"), spl1);
    spl1->addWidget(pdates);
    spl1->setStretchFactor(1, 1);
    auto *gl = new QVBoxLayout(pdates);
    gl->setContentsMargins(0, 0, 0, 0);
    grid = new TDbGrid(pdates);
    grid->setObjectName(QStringLiteral("grid"));
    // The grid reads qtbl but does not own it here: the frame's destructor deletes the grid first
    // and the data set after it.
    grid->SetDataSet(qtbl);
    // Both colour roles are set because styles differ in which one they use for the text of
    // titles.
    QPalette titles = grid->horizontalHeader()->palette();
    titles.setColor(QPalette::ButtonText, Qt::blue);
    titles.setColor(QPalette::WindowText, Qt::blue);
    grid->horizontalHeader()->setPalette(titles);
    gl->addWidget(grid);
}

// Bottom: the count line and the pick button.
void Tfrvtbl::BuildCountLine(QVBoxLayout *main)
{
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
    // Tied to ASelect, the button greys with it. In kModes `bottom` and `select` are equal in each
    // row, so where ApplyMode shows the button it is also enabled.
    BitBtn3->setDefaultAction(ASelect);
    BitBtn3->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    sb->addWidget(BitBtn3);
    sb->addStretch();
    // ApplyMode shows this strip in modes 0, 3, 4 and 5, those in which a record can be picked.
    pbs->hide();
}

// The grid's popup menu; binding puts "Фильтр" in front.
void Tfrvtbl::BuildGridMenu()
{
    pmngrid = new QMenu(this);
    pmngrid->setObjectName(QStringLiteral("pmngrid"));
    // BindTable inserts the filter submenu before the menu's first entry, which is this separator;
    // it then divides the submenu from the copy entry.
    pmngrid->addSeparator();
    pmngrid->addAction(ACopyRows);
    pmngrid->addSeparator();
    pmngrid->addAction(AExcell);
    pmngrid->addAction(ASetColumnsWidthsGrid);
    pmngrid->addAction(AReload);
    pmngrid->addSeparator();
    // The menu shares its actions with the tool bar. In a mode without editing these entries are
    // greyed, while the matching tool buttons may be hidden altogether.
    pmngrid->addAction(AAddRec);
    pmngrid->addAction(AEditRec);
    pmngrid->addSeparator();
    pmngrid->addAction(ADelete);
    pmngrid->addAction(ADeleteAll);
}

void Tfrvtbl::ConnectControls()
{
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // gridContextPopup runs before the menu opens, so anything it changes in the menu is already
    // there when the user sees it.
    connect(grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        gridContextPopup();
        // The grid is a scroll area and reports the position relative to its viewport. Mapping it
        // from the grid itself would shift the menu by the height of the titles.
        pmngrid->popup(grid->viewport()->mapToGlobal(pos));
    });
    connect(grid, &QAbstractItemView::doubleClicked, this, [this] { gridDblClick(); });
    connect(grid, &TDbGrid::keyReleased, this, &Tfrvtbl::gridKeyUp);
    new TStrayKeyReleases(grid);
    QHeaderView *header = grid->horizontalHeader();
    // The signal carries the logical index, but the handler is given the place on screen. If
    // column 3 has been dragged to the front, a click on its title passes 0.
    connect(header, &QHeaderView::sectionClicked, this,
            [this, header](int logical) { gridTitleBtnClick(header->visualIndex(logical)); });
    // Writes the new order into the list definition. applyingColumns is not looked at here, so a
    // move made by code counts like one made by the user.
    connect(header, &QHeaderView::sectionMoved, this, [this] { gridColumnMoved(); });
    connect(header, &QHeaderView::sectionResized, this, [this](int logical) {
        // The layout methods set this flag around their own width changes. Without the test each
        // automatic fit would count as the user's choice, and the columns would stop being fitted.
        if (applyingColumns) // only what the user drags
            return;
        // Marks just the dragged column as having a width of the user's; the next call then copies
        // the widths of the shown columns into the width array.
        KeepUserWidth(logical);
        gridColumnResized();
    });
    // The fitted columns share the grid's room anew when it changes.
    grid->viewport()->installEventFilter(this);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right click on the titles opens the choice of columns at once, without a menu between.
    connect(header, &QWidget::customContextMenuRequested, this, [this] { gridSelectColumns(); });

    // This signal also comes when code changes the current entry, for instance while the list is
    // being filled, so the handler must cope with that.
    connect(cmbxFieldFilt, &QComboBox::currentIndexChanged, this, &Tfrvtbl::cmbxFieldFiltChange);
    // textEdited reports only the user's typing. Code that calls setText on the search line does
    // not start a search through this connection.
    connect(edtNameFilt, &QLineEdit::textEdited, this, &Tfrvtbl::edtNameFiltChange);
    // Qt calls the filter installed last first, so the order of this line and the next decides
    // which of them gets a key before the other.
    edtNameFilt->installEventFilter(this);
    new TStrayKeyReleases(edtNameFilt); // after the frame's own filter: it sees the keys first
    connect(sbtnenter, &QToolButton::clicked, this, &Tfrvtbl::sbtnenterClick);

    // Keeps the two widths as the user left them. A mere resize of the window does not emit this
    // signal, so the remembered widths stay those last dragged or loaded.
    connect(JvxSplitter1, &QSplitter::splitterMoved, this, [this] {
        if (applyingPanels)
            return;
        const QList<int> sizes = JvxSplitter1->sizes();
        psymbWidth = sizes.value(0);
        pfldsWidth = sizes.value(1);
    });
    connect(JvxSplitter2, &QSplitter::splitterMoved, this, [this] {
        // Only the left width is kept; ApplyPanelWidths works out that of Panel6 from the room
        // there is.
        if (!applyingPanels)
            psmbfldWidth = JvxSplitter2->sizes().value(0);
    });
}

// The widths are applied at each show because the splitter's own width enters the sum, and before
// the frame is laid out that width means nothing.
void Tfrvtbl::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ApplyPanelWidths();
}

void Tfrvtbl::ApplyPanelWidths()
{
    applyingPanels = true;
    // With a splitter 1000 wide and 660 kept, the sizes are 660 and 340. At 600 the difference
    // would be -60, so 1 is passed, and the splitter fits both sizes to its real width.
    JvxSplitter2->setSizes({psmbfldWidth, qMax(1, JvxSplitter2->width() - psmbfldWidth)});
    // Follows the outer splitter because the inner one lies in psmbfld, whose width has just been
    // set. If the two widths do not add up to the room, QSplitter shares out the difference.
    JvxSplitter1->setSizes({psymbWidth, pfldsWidth});
    applyingPanels = false;
}

// Works from the font the widget has at the call; BindTable passes the delta from the environment,
// which may be 0.
void Tfrvtbl::AddFontDelta(QWidget *widget, int delta)
{
    QFont f = widget->font();
    // A QFont is sized in points or in pixels, and the unit not in use reads -1, so the delta goes
    // to the one that is set. The floor of 1 keeps the size legal: 9 points with a delta of -10
    // gives 1, not -1.
    if (f.pointSize() > 0)
        f.setPointSize(qMax(1, f.pointSize() + delta));
    else if (f.pixelSize() > 0)
        f.setPixelSize(qMax(1, f.pixelSize() + delta));
    // Child widgets without a font of their own inherit this one, so a panel passes the new size
    // on to the controls inside it.
    widget->setFont(f);
}
