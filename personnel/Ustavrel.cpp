#include "Ustavrel.h"

#include "DataSet.h"
#include "IniFile.h"
#include "Keyboard.h"
#include "Uacademicyear.h"
#include "Uformplacement.h"
#include "Ucawards.h"
#include "Ucblob.h"
#include "Ucbooks.h"
#include "Ucardreport.h"
#include "Ucdolzhnosts.h"
#include "Ucei.h"
#include "Ucenvironment.h"
#include "Ucfrdb0.h"
#include "Ucfrei.h"
#include "Ucfrvbks.h"
#include "Ucfreformxml.h"
#include "Ucfrvedinst.h"
#include "Ucfrvformsxml.h"
#include "Ucfrvvtch.h"
#include "Uclogconnections.h"
#include "Ucpredmets.h"
#include "Ucqualcategories.h"
#include "Ucregions.h"
#include "Ucspacecurses.h"
#include "Ucspec.h"
#include "Ucstavrel.h"
#include "Ucvedinst.h"
#include "Ucvformsxml.h"
#include "Ucvshablons.h"
#include "Ucvsql.h"
#include "Ucvstat.h"
#include "Ucvtatt.h"
#include "Ucvtawards.h"
#include "Ucvtcurses.h"
#include "Ucvworkers.h"
#include "Ucworkercard.h"
#include "Udatasetmodel.h"
#include "Ueimail.h"
#include "Uenvstavrel.h"
#include "Ufolders.h"
#include "Ufrvtbl.h"
#include "Ukeywords.h"
#include "Ulicence.h"
#include "Umainparts.h"
#include "Umainlists.h"
#include "Umyutilites.h"
#include "Utvsql.h"
#include "Uupdatecheck.h"
#include "Uversions.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace mainlists;
using namespace mainparts;
using namespace Qt::StringLiterals;

namespace {

const QDate kFormDate(2011, 6, 8);
const QString kDateFormat = u"dd.MM.yyyy"_s;
const QStringList kWorkerChoice = {u"По списку работников"_s, u"Текущего работника"_s};

QToolButton *ActionButton(QWidget *owner, QAction *action)
{
    auto *b = new QToolButton(owner);
    b->setDefaultAction(action);
    return b;
}

QLabel *Label(QWidget *owner, const QString &text, const char *name = nullptr)
{
    auto *l = new QLabel(text, owner);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    return l;
}

QComboBox *Combo(QWidget *owner, const char *name, const QStringList &items, int index)
{
    auto *c = new QComboBox(owner);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    c->setCurrentIndex(index);
    return c;
}

QDateEdit *DatePicker(QWidget *owner, const char *name)
{
    auto *d = new QDateEdit(kFormDate, owner);
    d->setObjectName(QString::fromLatin1(name));
    d->setDisplayFormat(kDateFormat);
    d->setCalendarPopup(true);
    return d;
}

} // namespace

const QStringList &Tfmain::UpdateTable()
{
    // This platform's builds of the helper programs; their settings sections are their names.
    static const QStringList table{u"quarnet"_s, u"bolvex"_s, u"tarlum"_s};
    return table;
}

Tfmain::Tfmain(QWidget *owner)
    : TProgramWindow(owner, {.name = kProgramName, .version = ProgramVersion, .helpers = UpdateTable(),
                             .readme = {u"rm_stavrel"_s, u"rm_stavrel.doc"_s},
                             .history = {u"hc_stavrel"_s, u"hc_stavrel.doc"_s}})
{
    setWindowTitle(u"База данных ОУ <Сорвель>. Версия "_s + ProgramVersion);
    resize(605, 469);

    BuildActions();
    BuildPages();
    BuildMenus();

    composeLetter = [this](TInstitutionLetter &letter) { return ComposeInstitutionLetter(db, letter); };
    sendLetter = [this](const QString &to, const TInstitutionLetter &letter) { SendInstitutionLetter(db, to, letter); };
    sendMailing = [this](const QStringList &to, const TInstitutionLetter &letter) {
        SendInstitutionMailing(db, to, letter);
    };
    openSites = [](const QString &sites) { OpenUrls(sites); };

    InstallOneFieldEditor();
    InstallBookEditor();
    InstallInstitutionEditors();
    InstallInstitutionList();
    InstallWorkerList();
    InstallFormsList();
    InstallFormsEditors();
    MakeEnvironment(QString());
    SetDataActionsEnabled(false);
    FormCreate();
}

Tfmain::~Tfmain()
{
    SaveControlState();
    FreeEnvironment();
}

// ---- components ------------------------------------------------------------------------------

void Tfmain::BuildActions()
{
    BuildConnectionActions(u"&Отключиться от базы"_s);

    const auto directory = [this](const char *name, const QString &text, const QString &hint, auto table, int kind) {
        QAction *a = NewAction(this, name, text, hint);
        connect(a, &QAction::triggered, this, [this, table, kind] { OpenDirectory(this->*table, kind); });
        return a;
    };
    AVRegions = directory("AVRegions", u"&Районы Dirozed"_s, u"Открыть справочник районов Dirozed"_s, &Tfmain::tbregions, 0);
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
    connect(AWokerToExcel, &QAction::triggered, this, [this] { ExportWorkers(false); });
    connect(AAllWokersToExcel, &QAction::triggered, this, [this] { ExportWorkers(true); });

    const auto card = [this](const char *name, const QString &text, Tfrvtbl *Tfmain::*frame, TVSQL *Tfmain::*view,
                             bool add) {
        QAction *a = NewAction(this, name, text, text == u"Добавить"_s ? text : u"Редактировать"_s);
        connect(a, &QAction::triggered, this, [this, frame, view, add] { OpenWorkerCard(this->*frame, this->*view, add); });
        return a;
    };
    AEditTchwr = card("AEditTchwr", u"Править"_s, &Tfmain::frvwr, &Tfmain::vsqlwr, false);
    AAddTchwr = card("AAddTchwr", u"Добавить"_s, &Tfmain::frvwr, &Tfmain::vsqlwr, true);
    AEditTchcrs = card("AEditTchcrs", u"Править"_s, &Tfmain::frvcrs, &Tfmain::vsqlcrs, false);
    AAddTchcrs = card("AAddTchcrs", u"Добавить"_s, &Tfmain::frvcrs, &Tfmain::vsqlcrs, true);
    AEditTchatt = card("AEditTchatt", u"Править"_s, &Tfmain::frvatt, &Tfmain::vsqlatt, false);
    AAddTchatt = card("AAddTchatt", u"Добавить"_s, &Tfmain::frvatt, &Tfmain::vsqlatt, true);
    AEditTchaw = card("AEditTchaw", u"Править"_s, &Tfmain::frvaw, &Tfmain::vsqlaw, false);
    AAddTchaw = card("AAddTchaw", u"Добавить"_s, &Tfmain::frvaw, &Tfmain::vsqlaw, true);

    m_dataActions = {AReloadVEi, AReloadWr, AClearFlwkr, APrevoisOU, ANextOU, AReloadCrs, APriorWr,
                     ANextWr, AReloadAtt, AReloadAw, AReload, AVRegions, AVEi, AVPredmets,
                     AVBooks, AVSpec, AVDolzh, AVAwards, AVSpc, Arssdb, AEditTchwr, AAddTchwr,
                     AEditTchcrs, AAddTchcrs, AEditTchatt, AAddTchatt, AEditTchaw, AAddTchaw,
                     AFormsxml, AShablonsxls, ASetxlsAllei, ASetxlsei, AWokerToExcel, AAllWokersToExcel};
    for (QAction *a : std::as_const(m_dataActions))
        a->setEnabled(false);
}

void Tfmain::BuildPages()
{
    BuildPageTabs(this);
    // Each page: a bar of filter controls above its list.
    const auto sheet = [this](QWidget *&field, const char *name, const QString &caption) {
        AddPage(field, name, caption)->layout()->setSpacing(0);
        return AddPageBar(field);
    };

    QHBoxLayout *row = sheet(tshuei, "tshuei", u"ОУ пользователя"_s);
    QWidget *bar = row->parentWidget();
    row->addWidget(Label(bar, u"  Показать со статусом:  "_s));
    cmbxfstei = Combo(bar, "cmbxfstei", {u"Все"_s}, 0);
    connect(cmbxfstei, &QComboBox::activated, this, [this] { AReloadVEi->trigger(); });
    row->addWidget(cmbxfstei);
    row->addWidget(DropDown(bar, "tbtnmail", ASendEmail, ASendEmails));
    row->addWidget(DropDown(bar, "tbtnurl", AOpenUrl, AOpenUrls));
    row->addWidget(DropDown(bar, "tbtnsetxls", ASetxlsAllei, ASetxlsei));
    row->addStretch(1);

    row = sheet(tshwkrs, "tshwkrs", u"Работники"_s);
    bar = row->parentWidget();
    row->addWidget(Label(bar, u"   Учебные года:  "_s));
    edtfwrya = YearsEdit(bar, "edtfwrya", AReloadWr);
    edtfwrya->setPlaceholderText(kYearsHint);
    row->addWidget(edtfwrya);
    BuildYearStepper(bar, edtfwrya);
    row->addWidget(udfwryear);
    row->addWidget(ActionButton(bar, AReloadWr));
    row->addWidget(ActionButton(bar, AClearFlwkr));
    cmbxfltwr = Combo(bar, "cmbxfltwr", {u"Из списка ОУ"_s, u"Из текущего ОУ"_s}, 1);
    connect(cmbxfltwr, &QComboBox::activated, this, &Tfmain::cmbxfltwrChange);
    row->addWidget(cmbxfltwr);
    row->addWidget(ActionButton(bar, APrevoisOU));
    row->addWidget(ActionButton(bar, ANextOU));
    lounm = Label(bar, u"Наименование ОУ"_s, "lounm");
    // A long name is cut rather than pushing the page's buttons out of sight.
    lounm->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(lounm, 1);
    tbtallexc = DropDown(bar, "tbtallexc", AWokerToExcel, AAllWokersToExcel);
    row->addWidget(tbtallexc);

    const auto recordBar = [this](QHBoxLayout *r, QComboBox *&combo, const char *comboName, QLabel *&label,
                                  const char *labelName, QAction *reload) {
        QWidget *b = r->parentWidget();
        combo = Combo(b, comboName, kWorkerChoice, 1);
        connect(combo, &QComboBox::activated, this, [label = &label, reload](int index) {
            (*label)->setVisible(index == 1);
            reload->trigger();
        });
        r->addWidget(combo);
        r->addWidget(ActionButton(b, APrevoisOU));
        r->addWidget(ActionButton(b, ANextOU));
        r->addWidget(ActionButton(b, APriorWr));
        r->addWidget(ActionButton(b, ANextWr));
        r->addWidget(ActionButton(b, reload));
        label = Label(b, u"ФИО"_s, labelName);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        r->addWidget(label, 1);
    };
    const auto period = [this](QHBoxLayout *r, QCheckBox *&box, const char *boxName, QDateEdit *&from,
                               const char *fromName, QDateEdit *&to, const char *toName, QAction *reload) {
        QWidget *b = r->parentWidget();
        box = new QCheckBox(u"Показать за период"_s, b);
        box->setObjectName(QString::fromLatin1(boxName));
        connect(box, &QCheckBox::clicked, reload, &QAction::trigger);
        from = DatePicker(b, fromName);
        to = DatePicker(b, toName);
        r->addWidget(box);
        r->addWidget(from);
        r->addWidget(to);
    };
    row = sheet(tshcrs, "tshcrs", u"Курсы повышения квалификации"_s);
    recordBar(row, cmbxfltcrs, "cmbxfltcrs", lfiocrs, "lfiocrs", AReloadCrs);
    period(row, chbxpdcrs, "chbxpdcrs", dtmbcrs, "dtmbcrs", dtmecrs, "dtmecrs", AReloadCrs);
    row = sheet(tshatt, "tshatt", u"Аттестации"_s);
    recordBar(row, cmbxfltatt, "cmbxfltatt", lfioatt, "lfioatt", AReloadAtt);
    period(row, chbxpdatt, "chbxpdatt", dtmbatt, "dtmbatt", dtmeatt, "dtmeatt", AReloadAtt);
    row = sheet(tshaw, "tshaw", u"Поощрения"_s);
    bar = row->parentWidget();
    recordBar(row, cmbxfltaw, "cmbxfltaw", lfioaw, "lfioaw", AReloadAw);
    row->addWidget(Label(bar, u"  Показать за период:  "_s));
    edtpdaw = YearsEdit(bar, "edtpdaw", AReloadAw);
    edtpdaw->setPlaceholderText(kYearsHint);
    row->addWidget(edtpdaw);

    pctbls->setCurrentWidget(tshatt);
    connect(pctbls, &QTabWidget::currentChanged, this, &Tfmain::FollowCurrentWorker);
    setCentralWidget(pctbls);
    BuildStatusBar();
}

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

// ---- connection ----------------------------------------------------------------------------

void Tfmain::SetDataActionsEnabled(bool enabled)
{
    TProgramWindow::SetDataActionsEnabled(enabled);
    Arssdb->setVisible(enabled);
    // Without lists the filter controls have nothing to work on.
    for (int i = 0; i < pctbls->count(); ++i)
        pctbls->widget(i)->setEnabled(enabled);
    for (QAction *a : {AVSql, AVStat, AReadme, AHistChange})
        a->setEnabled(enabled && cfvsql);
}

TVSQL *Tfmain::MakeList(int columns, const QString &name)
{
    auto *view = new TVSQL(columns, 0, env->SettingsFile());
    view->SetName(name);
    return view;
}

void Tfmain::BuildMainModel()
{
    tbvedinst = new Tvedinst(db);
    tbvworkers = new Tvworkers_(db);
    tbvtcurses = new Tvtcurses_(db);
    tbvtatt = new Tvtatt_(db);
    tbvtawards = new Tvtawards_(db);
    tbvformsxml = new Tvformsxml(db);
    tbvshablons = new Tvshablons(db);
    edttch = new TWorkerCardSlot;
    tbdolzhnosts = new Tdolzhnosts(db);
    tbpredmets = new Tpredmets(db);
    tbregions = new Tregions(db);
    tbei = new Tei(db);
    tbbooks = new Tbooks(db);
    tbspec = new Tspec(db);
    tbawards = new Tawards(db);
    tbspacecurses = new Tspacecurses(db);
    tbqualcategories = new Tqualcategories(db);
    cfvsql = new Tcfvsql(db);
    vfstat = new Tvfstat(db);
    for (QAction *a : {AVSql, AVStat, AReadme, AHistChange})
        a->setEnabled(true);

    // Every way a worker page's frame edits or adds a row opens the worker card.
    frvwr = MakeFrame(tshwkrs, "frvwr");
    Reroute(frvwr, AEditTchwr, AAddTchwr);
    // Queued: a reload chain (the global reload, the stepping commands) reloads the record
    // pages itself, in its own order, before the check runs and finds nothing to do.
    connect(frvwr->qtbl, &DataSet::currentRowChanged, this, &Tfmain::FollowCurrentWorker, Qt::QueuedConnection);
    frvuei = MakeFrame(tshuei, "frvuei");
    frvcrs = MakeFrame(tshcrs, "frvcrs");
    Reroute(frvcrs, AEditTchcrs, AAddTchcrs);
    frvatt = MakeFrame(tshatt, "frvatt");
    Reroute(frvatt, AEditTchatt, AAddTchatt);
    frvaw = MakeFrame(tshaw, "frvaw");
    Reroute(frvaw, AEditTchaw, AAddTchaw);

    vsqluei = new TVSQL(kUeiColumns, 0, env->SettingsFile());
    vsqluei->Define(InstitutionsList(), InstitutionsName(), kKey);
    vsqlwr = new TVSQL(kWrColumns, 0, env->SettingsFile());
    const QList<TViewItem> workers = WorkersColumns();
    for (int c = 0; c < workers.size(); ++c)
        vsqlwr->SetColumn(c, workers[c].alias, workers[c].caption);
    vsqlwr->SetKeys(kKey);
    SetWorkersSource(kBuildYearsFrom, kAllYearsTo);
    vsqlwr->SetName(WorkersName());
    vsqlwr->LoadColumnOrder();
    vsqlcrs = new TVSQL(kCrsColumns, 0, env->SettingsFile());
    vsqlcrs->Define(CoursesList(), CoursesName(), kKey);
    vsqlatt = new TVSQL(kAttColumns, 0, env->SettingsFile());
    vsqlatt->Define(AttestationsList(), AttestationsName(), kKey);
    vsqlaw = new TVSQL(kAwColumns, 0, env->SettingsFile());
    vsqlaw->Define(AwardsList(), AwardsName(), kKey);
}

void Tfmain::FreeMainModel()
{
    // The frames write their grid state into their lists' sections: they go first.
    Free(frvwr);
    m_pageWorker.clear();
    Free(frvuei);
    Free(frvcrs);
    Free(frvatt);
    Free(frvaw);
    for (QAction *a : {AVSql, AVStat, AReadme, AHistChange})
        a->setEnabled(false);
    Free(cfvsql);
    Free(vfstat);
    Free(vsqlwr);
    Free(vsqluei);
    Free(vsqlcrs);
    Free(vsqlatt);
    Free(vsqlaw);
    Free(tbvedinst);
    Free(tbvworkers);
    Free(tbvtcurses);
    Free(tbvtatt);
    Free(tbvtawards);
    Free(tbvformsxml);
    Free(tbvshablons);
    // The card model and the report go with the lists they were opened on.
    Free(edttch);
    Free(cardreport);
    Free(tbshablonspick);
    Free(tbdolzhnosts);
    Free(tbpredmets);
    Free(tbregions);
    Free(tbei);
    Free(tbbooks);
    Free(tbspec);
    Free(tbawards);
    Free(tbspacecurses);
    Free(tbqualcategories);
}

void Tfmain::StartMain()
{
    CheckUpdates();
    FillStatusCombo();
    frvwr->BindTable(tbvworkers, vsqlwr, modewr);
    frvuei->BindTable(tbvedinst, vsqluei, modeuei);
    frvcrs->BindTable(tbvtcurses, vsqlcrs, modecrs);
    frvatt->BindTable(tbvtatt, vsqlatt, modeatt);
    frvaw->BindTable(tbvtawards, vsqlaw, modeaw);
    // On these four lists the key is the worker's id, not the bound table's own: deleting by
    // it would hit other rows. Records are deleted in the worker card.
    for (Tfrvtbl *frame : {frvwr, frvcrs, frvatt, frvaw})
        WithholdDeletes(frame);
    SetDataActionsEnabled(true);
    LoadControlState();
    AReload->trigger();
    ActivateKeyboardLayout(u"00000419"_s);
}

void Tfmain::FillStatusCombo()
{
    const QSignalBlocker quiet(cmbxfstei);
    QStringList items;
    // The box keeps its items when the select fails.
    for (int i = 0; i < cmbxfstei->count(); ++i)
        items << cmbxfstei->itemText(i);
    db->LoadDistinctValues(kwSelect + u" * from consts where consts.typeconst = 'statusei' order by id"_s,
                           u"constname"_s, items, 1);
    if (!items.isEmpty())
        items[0] = u"Все"_s;
    const int index = cmbxfstei->currentIndex();
    cmbxfstei->clear();
    cmbxfstei->addItems(items);
    cmbxfstei->setCurrentIndex(index < items.size() ? index : 0);
}

void Tfmain::AReloadExecute()
{
    AReloadVEi->trigger();
    AReloadWr->trigger();
    AReloadCrs->trigger();
    AReloadAtt->trigger();
    AReloadAw->trigger();
}

void Tfmain::Reload(Tfrvtbl *frame)
{
    if (frame)
        frame->AReload->trigger();
}

// ---- filters ----------------------------------------------------------------------------------------

void Tfmain::ApplyStatusFilter()
{
    if (vsqluei)
        vsqluei->SetFilter(fltuei, StatusCondition(cmbxfstei->currentIndex(), cmbxfstei->currentText()));
}

void Tfmain::SetWorkersSource(const QString &firstYear, const QString &lastYear)
{
    if (vsqlwr)
        vsqlwr->SetSource(WorkersSource(firstYear, lastYear));
}

void Tfmain::ApplyWorkersFilter()
{
    if (!vsqlwr || !frvuei)
        return;
    const TYears years = YearRange(edtfwrya->text());
    SetWorkersSource(years.first, years.last);
    QString condition;
    if (cmbxfltwr->currentIndex() == 0) {
        TGoverningList list;
        list.rows = frvuei->RecordCount();
        if (list.rows >= kListThreshold)
            frvuei->CurrentSelect(kKey, list.idSelect);
        else
            frvuei->CollectKeys(kKey, &list.keys);
        condition = ListCondition(WorkersInstitutionColumn(), WorkersIdColumn(), list);
    } else if (cmbxfltwr->currentIndex() == 1) {
        // No current institution means no workers, not every worker the login may see.
        condition = CurrentCondition(WorkersInstitutionColumn(),
                                     frvuei->RecordCount() > 0 ? frvuei->qtbl->fieldText(kKey) : QString());
        if (frvuei->RecordCount() > 0)
            lounm->setText(frvuei->qtbl->fieldText(ColumnName(vsqluei, icuei_nameedinst)));
    }
    vsqlwr->SetFilter(fltwr, condition);
}

QString Tfmain::WorkerRestriction(int item, const QString &column, QLabel *label)
{
    if (item == 0) {
        TGoverningList list;
        list.rows = frvwr->RecordCount();
        if (list.rows >= kListThreshold)
            frvwr->CurrentSelect(kKey, list.idSelect);
        else
            frvwr->CollectKeys(kKey, &list.keys);
        return ListCondition(column, column, list);
    }
    if (item != 1)
        return QString();
    if (frvwr->RecordCount() == 0)
        return NothingCondition(column);
    const DataSet &row = *frvwr->qtbl;
    const auto field = [&](int position) { return row.fieldText(ColumnName(vsqlwr, position)); };
    label->setText(field(icwr_snm) + u' ' + field(icwr_nm) + u' ' + field(icwr_fnm) + u": "_s + field(icwr_zdolzh)
                   + u": "_s + field(icwr_prpredm));
    return CurrentCondition(column, row.fieldText(kKey));
}

void Tfmain::ApplyRecordFilter(TVSQL *view, int slot, QComboBox *combo, const QString &column, QLabel *label)
{
    if (!view || !frvwr)
        return;
    view->SetFilter(slot, WorkerRestriction(combo->currentIndex(), column, label));
    m_pageWorker.insert(combo, CurrentWorker());
}

QString Tfmain::CurrentWorker() const
{
    return frvwr && frvwr->RecordCount() > 0 ? frvwr->qtbl->fieldText(kKey) : QString();
}

void Tfmain::FollowCurrentWorker()
{
    if (!frvwr || !m_connected)
        return;
    const struct {
        QWidget *sheet;
        QComboBox *combo;
        QAction *reload;
    } pages[] = {{tshcrs, cmbxfltcrs, AReloadCrs}, {tshatt, cmbxfltatt, AReloadAtt}, {tshaw, cmbxfltaw, AReloadAw}};
    // Only the page in sight: a hidden one catches up when it is shown, so moving through
    // the workers list runs no selects for pages nobody looks at.
    for (const auto &page : pages)
        if (pctbls->currentWidget() == page.sheet && page.combo->currentIndex() == 1
            && m_pageWorker.value(page.combo) != CurrentWorker())
            page.reload->trigger();
}

void Tfmain::ApplyCoursesFilter()
{
    if (!vsqlcrs)
        return;
    const TRecordList list = CoursesColumns();
    ApplyRecordFilter(vsqlcrs, fltcrs_wr, cmbxfltcrs, list.workerColumn, lfiocrs);
    vsqlcrs->SetFilter(fltcrs_pd,
                       chbxpdcrs->isChecked() ? DatePeriodCondition(list, dtmbcrs->date(), dtmecrs->date()) : QString());
}

void Tfmain::ApplyAttestationsFilter()
{
    if (!vsqlatt)
        return;
    const TRecordList list = AttestationsColumns();
    ApplyRecordFilter(vsqlatt, fltatt_wr, cmbxfltatt, list.workerColumn, lfioatt);
    vsqlatt->SetFilter(fltatt_pd,
                       chbxpdatt->isChecked() ? DatePeriodCondition(list, dtmbatt->date(), dtmeatt->date()) : QString());
}

void Tfmain::ApplyAwardsFilter()
{
    if (!vsqlaw)
        return;
    ApplyRecordFilter(vsqlaw, fltaw_wr, cmbxfltaw, AwardsColumns().workerColumn, lfioaw);
    QString period;
    // A text without one or two years keeps the period last applied.
    if (edtpdaw->text().isEmpty() || !AwardPeriodCondition(edtpdaw->text(), &period))
        return;
    vsqlaw->SetFilter(fltaw_pd, period);
}

void Tfmain::AReloadVEiExecute()
{
    ApplyStatusFilter();
    Reload(frvuei);
}

void Tfmain::AReloadWrExecute()
{
    ApplyWorkersFilter();
    Reload(frvwr);
}

void Tfmain::AReloadCrsExecute()
{
    ApplyCoursesFilter();
    Reload(frvcrs);
}

void Tfmain::AReloadAttExecute()
{
    ApplyAttestationsFilter();
    Reload(frvatt);
}

void Tfmain::AReloadAwExecute()
{
    ApplyAwardsFilter();
    Reload(frvaw);
}

void Tfmain::cmbxfltwrChange()
{
    const int item = cmbxfltwr->currentIndex();
    if (item != 0 && item != 1)
        return;
    ANextOU->setEnabled(item == 1 && m_connected);
    APrevoisOU->setEnabled(item == 1 && m_connected);
    lounm->setVisible(item == 1);
    AReloadWr->trigger();
}

void Tfmain::StepRow(Tfrvtbl *frame, bool forward)
{
    if (!frame)
        return;
    if (forward)
        frame->qtbl->next();
    else
        frame->qtbl->prior();
}

void Tfmain::APrevoisOUExecute()
{
    StepRow(frvuei, false);
    for (QAction *a : {AReloadWr, AReloadCrs, AReloadAtt, AReloadAw})
        a->trigger();
}

void Tfmain::ANextOUExecute()
{
    StepRow(frvuei, true);
    for (QAction *a : {AReloadWr, AReloadCrs, AReloadAtt, AReloadAw})
        a->trigger();
}

void Tfmain::APriorWrExecute()
{
    StepRow(frvwr, false);
    for (QAction *a : {AReloadCrs, AReloadAtt, AReloadAw})
        a->trigger();
}

void Tfmain::ANextWrExecute()
{
    StepRow(frvwr, true);
    for (QAction *a : {AReloadCrs, AReloadAtt, AReloadAw})
        a->trigger();
}

void Tfmain::AClearFlwkrExecute()
{
    edtfwrya->clear();
    AReloadWr->trigger();
}

// ---- control state ------------------------------------------------------------------------------------

namespace {

QString StateKey(const QWidget *form, const QObject *control, const QString &suffix)
{
    return form->objectName() + u'_' + control->objectName() + suffix;
}

} // namespace

void Tfmain::SaveControlState()
{
    // Without lists the controls hold the form's defaults, not the user's choices.
    if (!env || !frvwr)
        return;
    IniFile ini(env->SettingsFile());
    const IniFile::Batch once(ini);
    const auto text = [&](QLineEdit *e) { ini.writeString(kPositions, StateKey(this, e, u"_text"_s), e->text()); };
    const auto index = [&](QComboBox *c) {
        ini.writeInteger(kPositions, StateKey(this, c, u"_itemindex"_s), c->currentIndex());
    };
    const auto ticked = [&](QCheckBox *c) { ini.writeBool(kPositions, StateKey(this, c, u"_bool"_s), c->isChecked()); };
    const auto date = [&](QDateEdit *d) {
        ini.writeString(kPositions, StateKey(this, d, u"_date"_s), d->date().toString(kDateFormat));
    };
    text(edtfwrya);
    index(cmbxfltwr);
    index(cmbxfstei);
    index(cmbxfltcrs);
    ticked(chbxpdcrs);
    date(dtmbcrs);
    date(dtmecrs);
    index(cmbxfltatt);
    ticked(chbxpdatt);
    date(dtmbatt);
    date(dtmeatt);
    index(cmbxfltaw);
    text(edtpdaw);
    ini.writeInteger(kPositions, StateKey(this, pctbls, u"_itemindex"_s), pctbls->currentIndex());
}

void Tfmain::LoadControlState()
{
    IniFile ini(env->SettingsFile());
    // Setting the controls runs none of their handlers: the reload that follows applies them.
    const QSignalBlocker quietTabs(pctbls);
    const auto text = [&](QLineEdit *e, const QString &def) {
        const QSignalBlocker quiet(e);
        e->setText(ini.readString(kPositions, StateKey(this, e, u"_text"_s), def));
    };
    const auto index = [&](QComboBox *c, int def) {
        const QSignalBlocker quiet(c);
        const int i = ini.readInteger(kPositions, StateKey(this, c, u"_itemindex"_s), def);
        c->setCurrentIndex(i >= 0 && i < c->count() ? i : -1);
    };
    const auto ticked = [&](QCheckBox *c, bool def) {
        const QSignalBlocker quiet(c);
        c->setChecked(ini.readBool(kPositions, StateKey(this, c, u"_bool"_s), def));
    };
    const auto date = [&](QDateEdit *d) {
        const QSignalBlocker quiet(d);
        const QDate read = QDate::fromString(ini.readString(kPositions, StateKey(this, d, u"_date"_s)), kDateFormat);
        if (read.isValid())
            d->setDate(read);
    };
    // Nothing stored, or an empty text, gives the current academic year.
    text(edtfwrya, CurrentAcademicYear());
    if (edtfwrya->text().isEmpty())
        edtfwrya->setText(CurrentAcademicYear());
    index(cmbxfltwr, 1);
    index(cmbxfstei, 0);
    index(cmbxfltcrs, 1);
    ticked(chbxpdcrs, false);
    date(dtmbcrs);
    date(dtmecrs);
    index(cmbxfltatt, 1);
    ticked(chbxpdatt, chbxpdatt->isChecked());
    date(dtmbatt);
    date(dtmeatt);
    index(cmbxfltaw, 1);
    text(edtpdaw, QString());
    const int page = ini.readInteger(kPositions, StateKey(this, pctbls, u"_itemindex"_s), 0);
    if (page >= 0 && page < pctbls->count())
        pctbls->setCurrentIndex(page);
}

// ---- sites and mail ---------------------------------------------------------------------------------

QStringList Tfmain::InstitutionColumn(bool selectedOnly, int position)
{
    if (!frvuei || !m_connected)
        return {};
    return FrameColumnTexts(frvuei, ColumnName(vsqluei, position), selectedOnly);
}

TListMail Tfmain::Mail() const { return {composeLetter, sendLetter, sendMailing, openSites}; }

void Tfmain::AOpenUrlExecute()
{
    if (m_connected)
        OpenListSites(frvuei, ColumnName(vsqluei, icuei_urlei), true, Mail());
}

void Tfmain::AOpenUrlsExecute()
{
    if (m_connected)
        OpenListSites(frvuei, ColumnName(vsqluei, icuei_urlei), false, Mail());
}

void Tfmain::ASendEmailExecute()
{
    if (m_connected)
        SendListLetter(frvuei, ColumnName(vsqluei, icuei_emails), Mail());
}

void Tfmain::ASendEmailsExecute()
{
    if (m_connected)
        SendListMailing(frvuei, ColumnName(vsqluei, icuei_emails), Mail());
}

void Tfmain::ArssdbExecute()
{
    if (!frvuei || !m_connected)
        return;
    TInstitutionLetter letter;
    if (!composeLetter(letter))
        return;
    QStringList recipients;
    for (const QString &mail : InstitutionColumn(false, icuei_emails))
        recipients << SplitToList(mail + u';', u" ;,"_s); // a separator closes the last address
    if (!recipients.isEmpty())
        sendMailing(recipients, letter);
}

// ---- menu commands --------------------------------------------------------------------------------

void Tfmain::OpenDirectory(Tdbtable *table, int kind)
{
    if (!table)
        return;
    table->PrepareView(0);
    table->OpenListForm(1, kind, false);
}

void Tfmain::AVSqlExecute()
{
    if (cfvsql)
        cfvsql->Show(false);
}

void Tfmain::AVStatExecute()
{
    if (vfstat)
        vfstat->Show(false);
}

void Tfmain::OpenWorkerCard(Tfrvtbl *frame, TVSQL *view, bool add)
{
    if (edttch && frame && view)
        edttch->Open(db, frame->qtbl, view->GetColumn(0, 0), add);
}

void Tfmain::AFormsxmlExecute()
{
    // The forms list frame comes through the forms list hook of "vformsxml".
    OpenDirectory(tbvformsxml, 1);
}

void Tfmain::AShablonsxlsExecute()
{
    OpenDirectory(tbvshablons, 0);
}

void Tfmain::ExportWorkers(bool all)
{
    if (!frvwr || !vsqlwr)
        return;
    if (!cardreport)
        cardreport = new TCardReport(db);
    cardreport->ExportWorkerCards(frvwr->qtbl, vsqlwr->GetColumn(0, 0), all);
}

// ---- form assignment ------------------------------------------------------------------------------

QString Tfmain::PickTemplate(Tvshablons *picker)
{
    picker->PrepareView(0);
    picker->Cache()->Clear();
    picker->OpenListForm(0, 0, true);
    // More than one key picked: the first is the template.
    return picker->Cache()->Count() > 0 ? picker->Cache()->GetKey(0) : QString();
}

Tfmain::TAssigned Tfmain::AssignForm(const QString &templateId, const QString &institutionId)
{
    tbvformsxml->ResetRecord(0);
    tbvformsxml->SetIdshablon(templateId);
    tbvformsxml->SetIdei(institutionId);
    tbvformsxml->SetIdstate(TFormsBase::kAssigned);
    const TRCmd found = tbvformsxml->IdentifyRecord(QString());
    if (found.code == 1)
        return TAssigned::Failed;
    if (found.code == 2)
        return tbvformsxml->InsertRecord(true).code == 1 ? TAssigned::Failed : TAssigned::New;
    // An assigned-again form keeps what was filled in and the filler's note: only its state
    // goes back to assigned.
    if (tbvformsxml->ReadRecord(found.value, true).code != 0)
        return TAssigned::Failed;
    tbvformsxml->SetIdstate(TFormsBase::kAssigned);
    return tbvformsxml->UpdateRecord(true).code == 1 ? TAssigned::Failed : TAssigned::Again;
}

QString Tfmain::AskAssignAll(int institutions)
{
    return u"Назначить выбранную форму всем ОУ текущего списка?\nКоличество ОУ: %1"_s.arg(institutions);
}

QString Tfmain::AssignedAll(int added, int again, int failed)
{
    QString text = u"Назначено новых форм: %1\nУже были у ОУ и назначены снова: %2"_s.arg(added).arg(again);
    if (failed > 0)
        text += u"\nНе удалось назначить: %1"_s.arg(failed);
    return text;
}

void Tfmain::ASetxlsAlleiExecute()
{
    if (!frvuei || !tbvformsxml)
        return;
    if (!tbshablonspick)
        tbshablonspick = new Tvshablons(db);
    const QString templateId = PickTemplate(tbshablonspick);
    DataSet *list = frvuei->qtbl;
    if (templateId.isEmpty() || list->rowCount() == 0)
        return;
    // The list may have been narrowed by status: the user sees how many get the form.
    if (!AskYesNo(AskAssignAll(list->rowCount())))
        return;
    const QString key = vsqluei->GetColumn(0, 0);
    int counts[3] = {0, 0, 0};
    list->first();
    // The row count is read again on every pass: the list may change under the loop.
    for (int i = 0; i < list->rowCount(); ++i) {
        const TAssigned done = AssignForm(templateId, list->fieldText(key));
        ++counts[int(done)];
        if (done == TAssigned::Failed && !AskYesNo(kAssignFailedGoOn))
            break;
        list->next();
    }
    ShowInfo(AssignedAll(counts[int(TAssigned::New)], counts[int(TAssigned::Again)], counts[int(TAssigned::Failed)]));
}

void Tfmain::ASetxlseiExecute()
{
    if (!frvuei || !tbvformsxml)
        return;
    auto picker = std::make_unique<Tvshablons>(db);
    const QString templateId = PickTemplate(picker.get());
    if (templateId.isEmpty() || frvuei->qtbl->rowCount() == 0)
        return;
    if (AssignForm(templateId, frvuei->qtbl->fieldText(vsqluei->GetColumn(0, 0))) == TAssigned::Failed)
        ShowError(kAssignFailed);
}
