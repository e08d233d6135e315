// The personnel window's controls: its actions, the five list pages with the filter bars
// above their lists, the status bar and the menus.
#include "Ustavrel.h"

#include "DateEdits.h"
#include "Ucawards.h"
#include "Ucbooks.h"
#include "Ucdolzhnosts.h"
#include "Ucei.h"
#include "Ucpredmets.h"
#include "Ucregions.h"
#include "Ucspacecurses.h"
#include "Ucspec.h"
#include "Uacademicyear.h"
#include "Umainparts.h"
#include "Upagebar.h"
#include "UstavrelInternal.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

using namespace mainparts;
using namespace Qt::StringLiterals;
using stavrelwindow::kDateFormat;

namespace {

// The order matters because WorkerRestriction and FollowCurrentWorker test the index, not the
// text: 0 takes the workers of the whole list, 1 its current row. A further choice can only go at
// the end, and until WorkerRestriction handles it, it puts no restriction on the worker.
const QStringList kWorkerChoice = {u"По списку работников"_s, u"Текущего работника"_s};

// setDefaultAction gives the button the action's text, tool tip and enabled state and keeps them
// in step. One action can therefore stand on several page bars and be switched on or off on all of
// them by a single setEnabled call.
QToolButton *ActionButton(QWidget *owner, QAction *action)
{
    auto *b = new QToolButton(owner);
    b->setDefaultAction(action);
    return b;
}

QLabel *Label(QWidget *owner, const QString &text)
{
    return new QLabel(text, owner);
}

// The current institution or worker: a line of its own under the page's controls, its whole
// text in a tool tip when the window is too narrow for it.
TCutLabel *RecordLabel(TFlowLayout *row, const QString &text, const char *name)
{
    auto *l = new TCutLabel(text, row->parentWidget());
    l->setObjectName(QString::fromLatin1(name));
    row->AddLine(l);
    return l;
}

// Callers connect to activated, which Qt emits for the user's choice only. Setting the index from
// code starts no reload, so code that changes it and wants the list to follow has to trigger the
// reload itself.
QComboBox *Combo(QWidget *owner, const char *name, const QStringList &items, int index)
{
    auto *c = new QComboBox(owner);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    // Has to follow addItems: in an empty combo index 1 does not exist, and adding the items
    // afterwards would select item 0.
    c->setCurrentIndex(index);
    return c;
}

// Without a stored date a picker starts at its end of the current academic year.
TDateEdit *DatePicker(QWidget *owner, const char *name, const QDate &start)
{
    auto *d = new TDateEdit(owner);
    d->setObjectName(QString::fromLatin1(name));
    d->setDisplayFormat(kDateFormat);
    d->setDate(start);
    // A period has both ends: an emptied end is told like a wrong date.
    d->SetEmptyAllowed(false);
    return d;
}

} // namespace

// ---- components ------------------------------------------------------------------------------

void Tfmain::BuildActions()
{
    BuildConnectionActions(u"&Отключиться от базы"_s);

    // Takes a pointer to the member, not the table itself: the tables are null while the actions
    // are built and belong to one connection. The member is read at each click, and OpenDirectory
    // ignores a null one. The parameter is auto because each directory has its own class,
    // converted to Tdbtable only in the call.
    const auto directory = [this](const char *name, const QString &text, const QString &hint, auto table, int kind) {
        QAction *a = NewAction(this, name, text, hint);
        connect(a, &QAction::triggered, this, [this, table, kind] { OpenDirectory(this->*table, kind); });
        return a;
    };
    AVRegions = directory("AVRegions", u"&Районы Dirozed"_s, u"Открыть справочник районов Dirozed"_s, &Tfmain::tbregions, 0);
    // The only directory of this group opened with kind 1; OpenDirectory hands the number on to
    // OpenListForm.
    AVEi = directory("AVEi", u"&ОУ Dirozed"_s, u"Открыть справочник образовательных учреждений Dirozed"_s, &Tfmain::tbei, 1);
    AVPredmets = directory("AVPredmets", u"&Предметы"_s, u"Открыть справочник учебных предметов"_s, &Tfmain::tbpredmets, 0);
    AVBooks = directory("AVBooks", u"&Учебники"_s, u"Открыть справочник учебников"_s, &Tfmain::tbbooks, 0);
    AVSpec = directory("AVSpec", u"&Специальности"_s, u"Открыть справочник специальностей работников"_s, &Tfmain::tbspec, 0);
    AVDolzh = directory("AVDolzh", u"&Должности"_s, u"Открыть справочник должностей"_s, &Tfmain::tbdolzhnosts, 0);
    AVAwards = directory("AVAwards", u"Поо&щрения"_s, u"Открыть справочник поощрений"_s, &Tfmain::tbawards, 0);
    AVSpc = directory("AVSpc", u"&Места прохождения курсов"_s, u"Открыть справочник мест прохождения курсов"_s,
                      &Tfmain::tbspacecurses, 0);

    AVSql = NewAction(this, "AVSql", u"&Произвольный запрос"_s, u"Открыть конструктор произвольного запроса"_s);
    AVStat = NewAction(this, "AVStat", u"&Статистика"_s, u"Открыть модуль статистики"_s);
    connect(AVSql, &QAction::triggered, this, &Tfmain::AVSqlExecute);
    connect(AVStat, &QAction::triggered, this, &Tfmain::AVStatExecute);
    AFormsxml = NewAction(this, "AFormsxml", u"Формы сбора информации"_s, u"Просмотр и заполнение форм сбора информации"_s);
    AShablonsxls = NewAction(this, "AShablonsxls", u"Шаблоны форм"_s,
                             u"Просмотр и загрузка шаблонов форм сбора информации"_s);
    connect(AFormsxml, &QAction::triggered, this, &Tfmain::AFormsxmlExecute);
    connect(AShablonsxls, &QAction::triggered, this, &Tfmain::AShablonsxlsExecute);

    BuildServiceActions();

    // Controls and filter methods start a reload by triggering these actions instead of calling
    // the Execute methods. Qt 6 ignores trigger() on an action that was explicitly disabled, so a
    // combo or check box used before there is a connection runs no select.
    AReload = NewAction(this, "AReload", u"Обновить"_s);
    AReloadVEi = NewAction(this, "AReloadVEi", u"Обновить"_s);
    AReloadWr = NewAction(this, "AReloadWr", u"Обновить"_s);
    AReloadCrs = NewAction(this, "AReloadCrs", u"Обновить"_s);
    AReloadAtt = NewAction(this, "AReloadAtt", u"Обновить"_s);
    AReloadAw = NewAction(this, "AReloadAw", u"Обновить"_s);
    AClearFlwkr = NewAction(this, "AClearFlwkr", u"Очистить фильтр"_s, u"Очистить фильтр"_s);
    APrevoisOU = NewAction(this, "APrevoisOU", u"Предыдущее ОУ"_s, u"Предыдущее ОУ"_s);
    ANextOU = NewAction(this, "ANextOU", u"Следующее ОУ"_s, u"Следующее ОУ"_s);
    APriorWr = NewAction(this, "APriorWr", u"Предыдущий"_s, u"Предыдущий"_s);
    ANextWr = NewAction(this, "ANextWr", u"Следующий"_s, u"Следующий"_s);
    connect(AReload, &QAction::triggered, this, &Tfmain::AReloadExecute);
    connect(AReloadVEi, &QAction::triggered, this, &Tfmain::AReloadVEiExecute);
    connect(AReloadWr, &QAction::triggered, this, &Tfmain::AReloadWrExecute);
    connect(AReloadCrs, &QAction::triggered, this, &Tfmain::AReloadCrsExecute);
    connect(AReloadAtt, &QAction::triggered, this, &Tfmain::AReloadAttExecute);
    connect(AReloadAw, &QAction::triggered, this, &Tfmain::AReloadAwExecute);
    connect(AClearFlwkr, &QAction::triggered, this, &Tfmain::AClearFlwkrExecute);
    connect(APrevoisOU, &QAction::triggered, this, &Tfmain::APrevoisOUExecute);
    connect(ANextOU, &QAction::triggered, this, &Tfmain::ANextOUExecute);
    connect(APriorWr, &QAction::triggered, this, &Tfmain::APriorWrExecute);
    connect(ANextWr, &QAction::triggered, this, &Tfmain::ANextWrExecute);

    ASendEmail = NewAction(this, "ASendEmail", u"Написать письмо"_s);
    ASendEmails = NewAction(this, "ASendEmails", u"Написать всем"_s);
    AOpenUrl = NewAction(this, "AOpenUrl", u"Открыть сайт ОУ"_s);
    AOpenUrls = NewAction(this, "AOpenUrls", u"Открыть сайты всех ОУ"_s);
    Arssdb = NewAction(this, "Arssdb", u"Рассылка от программы"_s);
    Arssdb->setVisible(false);
    connect(ASendEmail, &QAction::triggered, this, &Tfmain::ASendEmailExecute);
    connect(ASendEmails, &QAction::triggered, this, &Tfmain::ASendEmailsExecute);
    connect(AOpenUrl, &QAction::triggered, this, &Tfmain::AOpenUrlExecute);
    connect(AOpenUrls, &QAction::triggered, this, &Tfmain::AOpenUrlsExecute);
    connect(Arssdb, &QAction::triggered, this, &Tfmain::ArssdbExecute);
    addAction(Arssdb);

    ASetxlsAllei = NewAction(this, "ASetxlsAllei", u"Назначить форму ВСЕМ ОУ"_s);
    ASetxlsei = NewAction(this, "ASetxlsei", u"Назначить форму ОУ"_s);
    connect(ASetxlsAllei, &QAction::triggered, this, &Tfmain::ASetxlsAlleiExecute);
    connect(ASetxlsei, &QAction::triggered, this, &Tfmain::ASetxlseiExecute);
    AWokerToExcel = NewAction(this, "AWokerToExcel", u"Текущего работника"_s,
                              u"Передать в Excel сведения текущего работника"_s);
    AAllWokersToExcel = NewAction(this, "AAllWokersToExcel", u"Всех работников"_s,
                                  u"Передать в Excel сведения обо все работниках"_s);
    // The lambdas are needed because triggered carries a bool of its own, the checked state.
    // Connected directly, ExportWorkers would take that as `all`, and both commands would export
    // the current worker only.
    connect(AWokerToExcel, &QAction::triggered, this, [this] { ExportWorkers(false); });
    connect(AAllWokersToExcel, &QAction::triggered, this, [this] { ExportWorkers(true); });

    // Frame and view are pointers to members for the same reason as the directory tables: they are
    // null until a connection builds the model, so they are read at the click. OpenWorkerCard does
    // nothing while either is null.
    const auto card = [this](const char *name, const QString &text, Tfrvtbl *Tfmain::*frame, TVSQL *Tfmain::*view,
                             bool add) {
        // An adding action repeats its text as the hint; the others, captioned "Править", get
        // "Редактировать".
        QAction *a = NewAction(this, name, text, text == u"Добавить"_s ? text : u"Редактировать"_s);
        connect(a, &QAction::triggered, this, [this, frame, view, add] { OpenWorkerCard(this->*frame, this->*view, add); });
        return a;
    };
    AEditTchwr = card("AEditTchwr", u"Править"_s, &Tfmain::frvwr, &Tfmain::vsqlwr, false);
    AAddTchwr = card("AAddTchwr", u"Добавить"_s, &Tfmain::frvwr, &Tfmain::vsqlwr, true);
    // On a record page the card opens from that page's own list: OpenWorkerCard passes this
    // frame's rows and the first column of this view, not those of the workers list.
    AEditTchcrs = card("AEditTchcrs", u"Править"_s, &Tfmain::frvcrs, &Tfmain::vsqlcrs, false);
    AAddTchcrs = card("AAddTchcrs", u"Добавить"_s, &Tfmain::frvcrs, &Tfmain::vsqlcrs, true);
    AEditTchatt = card("AEditTchatt", u"Править"_s, &Tfmain::frvatt, &Tfmain::vsqlatt, false);
    AAddTchatt = card("AAddTchatt", u"Добавить"_s, &Tfmain::frvatt, &Tfmain::vsqlatt, true);
    AEditTchaw = card("AEditTchaw", u"Править"_s, &Tfmain::frvaw, &Tfmain::vsqlaw, false);
    AAddTchaw = card("AAddTchaw", u"Добавить"_s, &Tfmain::frvaw, &Tfmain::vsqlaw, true);

    // The actions that need a connection. An action added to the window but not here would stay
    // enabled without one, so its method must then check for itself, as the site and mail commands
    // do with m_connected and the query and statistics commands do with their null pointers.
    m_dataActions = {AReloadVEi, AReloadWr, AClearFlwkr, APrevoisOU, ANextOU, AReloadCrs, APriorWr,
                     ANextWr, AReloadAtt, AReloadAw, AReload, AVRegions, AVEi, AVPredmets,
                     AVBooks, AVSpec, AVDolzh, AVAwards, AVSpc, Arssdb, AEditTchwr, AAddTchwr,
                     AEditTchcrs, AAddTchcrs, AEditTchatt, AAddTchatt, AEditTchaw, AAddTchaw,
                     AFormsxml, AShablonsxls, ASetxlsAllei, ASetxlsei, AWokerToExcel, AAllWokersToExcel};
    // as_const keeps the loop from detaching a shared Qt container.
    for (QAction *a : std::as_const(m_dataActions))
        a->setEnabled(false);
}

// Needs BuildActions to have run: the buttons take their actions here, and the handlers below copy
// the action pointers, which would otherwise be null for good.
void Tfmain::BuildPages()
{
    BuildPageTabs(this);
    // Each page: a bar of filter controls above its list.
    const auto sheet = [this](QWidget *&field, const char *name, const QString &caption) {
        // The field is passed by reference so that the page reaches the window's member, which the
        // next line reads to put the bar on it. Zero spacing leaves no gap between the bar and the
        // list.
        AddPage(field, name, caption)->layout()->setSpacing(0);
        return AddPageBar(field);
    };

    TFlowLayout *row = sheet(tshuei, "tshuei", u"ОУ пользователя"_s);
    QWidget *bar = row->parentWidget();
    row->addWidget(Label(bar, u"  Показать со статусом:  "_s));
    cmbxfstei = Combo(bar, "cmbxfstei", {u"Все"_s}, 0);
    // activated also comes when the shown item is chosen again, so picking the same status once
    // more rereads the list.
    connect(cmbxfstei, &QComboBox::activated, this, [this] { AReloadVEi->trigger(); });
    row->addWidget(cmbxfstei);
    row->addWidget(DropDown(bar, "tbtnmail", ASendEmail, ASendEmails));
    row->addWidget(DropDown(bar, "tbtnurl", AOpenUrl, AOpenUrls));
    row->addWidget(DropDown(bar, "tbtnsetxls", ASetxlsAllei, ASetxlsei));

    row = sheet(tshwkrs, "tshwkrs", u"Работники"_s);
    bar = row->parentWidget();
    row->addWidget(Label(bar, u"   Учебные года:  "_s));
    edtfwrya = YearsEdit(bar, "edtfwrya", AReloadWr);
    edtfwrya->setPlaceholderText(kYearsHint);
    row->addWidget(edtfwrya);
    // The stepper works on the years' edit, so the edit has to exist first; udfwryear can go into
    // the row only after this call.
    BuildYearStepper(bar, edtfwrya);
    row->addWidget(udfwryear);
    row->addWidget(ActionButton(bar, AReloadWr));
    row->addWidget(ActionButton(bar, AClearFlwkr));
    // ApplyWorkersFilter relies on this order: 0 lists the workers of all institutions in the
    // institutions list, 1 those of its current row. The page starts at 1, which matches the
    // institution label being visible.
    cmbxfltwr = Combo(bar, "cmbxfltwr", {u"Из списка ОУ"_s, u"Из текущего ОУ"_s}, 1);
    // cmbxfltwrChange also enables the two institution steps for item 1 and disables them for item
    // 0. The record pages carry the same actions, so this choice switches their institution
    // buttons as well.
    connect(cmbxfltwr, &QComboBox::activated, this, &Tfmain::cmbxfltwrChange);
    row->addWidget(cmbxfltwr);
    row->addWidget(ActionButton(bar, APrevoisOU));
    row->addWidget(ActionButton(bar, ANextOU));
    tbtallexc = DropDown(bar, "tbtallexc", AWokerToExcel, AAllWokersToExcel);
    row->addWidget(tbtallexc);
    // The text is a placeholder until ApplyWorkersFilter writes the current institution's name.
    lounm = RecordLabel(row, u"Наименование ОУ"_s, "lounm");

    // The worker's label goes under the page's controls, once they are all in the bar.
    const auto recordBar = [this](TFlowLayout *r, QComboBox *&combo, const char *comboName, TCutLabel *&label,
                                  QAction *reload) {
        QWidget *b = r->parentWidget();
        combo = Combo(b, comboName, kWorkerChoice, 1);
        // The handler keeps the address of the window's label member, not its value: on the
        // courses page lfiocrs is still null here and is set only after recordBar and period have
        // returned. A copy of the pointer would stay null and fail at the first choice.
        connect(combo, &QComboBox::activated, this, [label = &label, reload](int index) {
            (*label)->setVisible(index == 1);
            reload->trigger();
        });
        r->addWidget(combo);
        // An institution step reloads the workers and then all three record lists, whichever page
        // it is pressed on; a worker step reloads the record lists only.
        r->addWidget(ActionButton(b, APrevoisOU));
        r->addWidget(ActionButton(b, ANextOU));
        r->addWidget(ActionButton(b, APriorWr));
        r->addWidget(ActionButton(b, ANextWr));
        r->addWidget(ActionButton(b, reload));
    };
    // The box starts unticked, so the list is not limited to a period at first. Nothing is
    // connected to the pickers here: a changed date counts from the next reload, and only while
    // the box is ticked.
    const auto period = [this](TFlowLayout *r, QCheckBox *&box, const char *boxName, TDateEdit *&from,
                               const char *fromName, TDateEdit *&to, const char *toName, QAction *reload) {
        QWidget *b = r->parentWidget();
        box = new QCheckBox(u"Показать за период"_s, b);
        box->setObjectName(QString::fromLatin1(boxName));
        connect(box, &QCheckBox::clicked, reload, &QAction::trigger);
        // Both pickers must be children of this one bar. The reload methods and PeriodsTaken hand
        // only the parent of the first picker to TakeDates to have the period checked.
        from = DatePicker(b, fromName, AcademicYearFirstDay());
        to = DatePicker(b, toName, AcademicYearLastDay());
        r->addWidget(box);
        r->addWidget(from);
        r->addWidget(to);
    };
    row = sheet(tshcrs, "tshcrs", u"Курсы повышения квалификации"_s);
    recordBar(row, cmbxfltcrs, "cmbxfltcrs", lfiocrs, AReloadCrs);
    period(row, chbxpdcrs, "chbxpdcrs", dtmbcrs, "dtmbcrs", dtmecrs, "dtmecrs", AReloadCrs);
    // Made last so that the label's line comes below the period controls too.
    lfiocrs = RecordLabel(row, u"ФИО"_s, "lfiocrs");
    row = sheet(tshatt, "tshatt", u"Аттестации"_s);
    recordBar(row, cmbxfltatt, "cmbxfltatt", lfioatt, AReloadAtt);
    period(row, chbxpdatt, "chbxpdatt", dtmbatt, "dtmbatt", dtmeatt, "dtmeatt", AReloadAtt);
    lfioatt = RecordLabel(row, u"ФИО"_s, "lfioatt");
    row = sheet(tshaw, "tshaw", u"Поощрения"_s);
    bar = row->parentWidget();
    recordBar(row, cmbxfltaw, "cmbxfltaw", lfioaw, AReloadAw);
    // Awards are limited by typed years instead of dates, so this page has no box or pickers, and
    // PeriodsTaken has nothing to check for it.
    row->addWidget(Label(bar, u"  Показать за период:  "_s));
    edtpdaw = YearsEdit(bar, "edtpdaw", AReloadAw);
    edtpdaw->setPlaceholderText(kYearsHint);
    row->addWidget(edtpdaw);
    lfioaw = RecordLabel(row, u"ФИО"_s, "lfioaw");

    // The starting page is chosen before the signal is connected, so this switch does not reach
    // FollowCurrentWorker. Later switches do: if the courses were last filtered for worker 15 and
    // the current one is now 16, showing that page reloads it; with 15 still current it does not.
    pctbls->setCurrentWidget(tshatt);
    connect(pctbls, &QTabWidget::currentChanged, this, &Tfmain::FollowCurrentWorker);
    setCentralWidget(pctbls);
    BuildStatusBar();
}

// The menus appear in the order of these calls. They hold the same actions as the page bars, so
// BuildActions must come first, and enabling an action covers its menu item too.
void Tfmain::BuildMenus()
{
    AddFileMenu();
    QMenu *dirs = menuBar()->addMenu(u"&Справочники"_s);
    dirs->addActions({AVRegions, AVEi});
    dirs->addSeparator();
    dirs->addActions({AVPredmets, AVBooks});
    dirs->addSeparator();
    dirs->addActions({AVSpec, AVDolzh, AVAwards, AVSpc});
    QMenu *data = menuBar()->addMenu(u"&Данные"_s);
    data->addActions({AVSql, AVStat});
    data->addSeparator();
    data->addActions({AFormsxml, AShablonsxls});
    AddServiceMenu(u"Се&рвис"_s);
    AddHelpMenu();
}
