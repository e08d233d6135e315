/*
 * Builds the actions, pages and menus once, then tables, lists and frames anew for each
 * connection. BuildMainModel makes four frames and their TVSQL lists, StartMain binds them,
 * restores the year range and starts the first reading, and FreeMainModel takes them down, frames
 * before lists before tables. A reload turns the text of edtfya into a condition on three of the
 * lists and then has the four frames read again. While expsls is busy it walks the rows of frvuei
 * on the shared connection, so closing, connecting, disconnecting and reloading are refused until
 * it ends.
 */
#include "Upelmira.h"

#include "DataSet.h"
#include "IniFile.h"
#include "Uacademicyear.h"
#include "Uformplacement.h"
#include "Uccnss.h"
#include "Uccardentry.h"
#include "Ucdolzhnosts.h"
#include "Ucedtmng.h"
#include "Ucei.h"
#include "Uceducations.h"
#include "Ucenvironment.h"
#include "Ucinstworkers.h"
#include "Ucfremp.h"
#include "Uckedinst.h"
#include "Ucod_dmanage.h"
#include "Ucod_predmet.h"
#include "Ucod_tdiplom.h"
#include "Ucod_tmanage.h"
#include "Ucodlvls.h"
#include "Ucodtps.h"
#include "Ucqualcategories.h"
#include "Ucregions.h"
#include "Ucsl.h"
#include "Ucspec.h"
#include "Ucstavrel.h"
#include "Uctspecs.h"
#include "Ucvedinst.h"
#include "Ucvsls.h"
#include "Ucvtacyear.h"
#include "Ucvteachers.h"
#include "Ucvws.h"
#include "Ueimail.h"
#include "Uenvstavrel.h"
#include "Uexportcmd.h"
#include "Ufrvtbl.h"
#include "Umainparts.h"
#include "Umyutilites.h"
#include "Upagebar.h"
#include "Upelmiralists.h"
#include "Utvsql.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QProcess>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace mainparts;
using namespace pelmiralists;
using namespace Qt::StringLiterals;

namespace pelmira {

namespace {

// One list definition: columns in number order, keys after column 0 unless `keys` is empty.
TVSQL *MakeList(const TViewDeclaration &declaration, const QList<int> &selectOrder, int extras, const QString &keys,
                const QString &settings)
{
    const int columns = int(declaration.items.size());
    auto *view = new TVSQL(columns, extras, settings);
    // selectOrder[k] is the column number of the k-th selected item: with 3 at k = 1, the second
    // item of the declaration becomes column 3. A non-empty order has to name every column once,
    // or one item would be lost and another shown twice. An empty order keeps the declaration's
    // own numbering.
    QList<TViewItem> byNumber = declaration.items;
    for (int k = 0; k < selectOrder.size(); ++k)
        byNumber[selectOrder[k]] = declaration.items[k];
    for (int c = 0; c < columns; ++c) {
        view->SetColumn(c, byNumber[c].alias, byNumber[c].caption);
        if (c == 0 && !keys.isEmpty())
            view->SetKeys(keys);
    }
    // The query keeps the declaration's order; only the column numbers were rearranged. A caller
    // may put its own text in place of this one with a later SetSource.
    view->SetSource(declaration.SelectText());
    return view;
}

} // namespace

// The base is initialized before the members of this class exist, so UpdateTable can be called
// here only because it is static and touches no member.
Tfmain::Tfmain(QWidget *owner)
    : TProgramWindow(owner, {.name = kProgramName, .version = ProgramVersion, .helpers = UpdateTable(),
                             .readme = {u"rm_pelmiro"_s, u"rm_pelmira.doc"_s},
                             .history = {u"hc_pelmira"_s, u"hc_pelmira.doc"_s}, .frames = 4})
{
    setWindowTitle(u"База данных ОУ <Велисса>. Версия "_s + ProgramVersion);
    resize(535, 552);

    // The pages put these actions into their buttons and the year box, so the actions have to
    // exist before BuildPages runs.
    BuildActions();
    BuildPages();
    BuildMenus();

    // The lambda reads db at each call, so mail works with the database object of that moment and
    // not with the value db has during construction.
    UseInstitutionMail([this] { return db; });
    // The participants editor is the plug-in dravel.so; its handle lives in the environment.
    openParticipants = [this](DataSet *data, const QString &keyColumn) { Tedtmng(db).Show(data, keyColumn, false); };
    expsls = new TExportCommand(this);
    // The panels were filled by BuildPages above. A panel number outside the list is dropped, so
    // progress text cannot index past its end.
    expsls->onProgress = [this](int panel, const QString &text) {
        if (panel >= 0 && panel < m_statusPanels.size())
            m_statusPanels[panel]->setText(text);
    };
    connect(expsls, &TExportCommand::busyChanged, this, &Tfmain::ExportBusyChanged);

    InstallGiftedEditors();
    // The workers of an institution open the worker card through its library.
    SetWorkerCardHook(&OpenWorkerCardThroughLibrary);
    MakeEnvironment(kSettingsFileName);
    // Switched off before FormCreate: if a connection made there reaches StartMain, which switches
    // them on, the opposite order would turn them off again on a connected window.
    SetDataActionsEnabled(false);
    FormCreate();
}

Tfmain::~Tfmain()
{
    // Before the first connection the box holds nothing of the user's: the stored range stays.
    if (env && m_yearsShown)
        IniFile(env->SettingsFile()).writeString(kYearSection, kYearKey, edtfya->text());
    if (env)
        SaveFormPlacement(*env, this, QString());
    // Last, because the year range and the window placement above are both written through env.
    FreeEnvironment();
}

// ---- components ------------------------------------------------------------------------------

void Tfmain::BuildActions()
{
    BuildConnectionActions(u"Отключиться от базы"_s);
    BuildServiceActions();

    AReload = NewAction(this, "AReload", u"Обновить"_s, u"Обновить данные"_s);
    AReloadfya = NewAction(this, "AReloadfya", u"Обновить"_s, u"Обновить данные"_s);
    connect(AReload, &QAction::triggered, this, &Tfmain::AReloadExecute);
    connect(AReloadfya, &QAction::triggered, this, &Tfmain::AReloadfyaExecute);
    AEdtodmng = NewAction(this, "AEdtodmng", u"Редактрование участников"_s, u"редактирование участников мероприятия"_s);
    connect(AEdtodmng, &QAction::triggered, this, &Tfmain::AEdtodmngExecute);
    // Both work on the current row of the user's institutions: on while that list has rows.
    AExpsls = NewAction(this, "AExpsls", u"Выгрузить данные"_s, u"Выгрузить данные ОУ в формат *.sls"_s);
    AViewTchsEi = NewAction(this, "AViewTchsEi", u"Работники ОУ"_s);
    connect(AExpsls, &QAction::triggered, this, &Tfmain::AExpslsExecute);
    connect(AViewTchsEi, &QAction::triggered, this, &Tfmain::AViewTchsEiExecute);

    // Makes an action whose one text serves as both text arguments of NewAction, and ties it to a
    // member without parameters. Used for the site and mail commands, which differ only in name,
    // text and handler.
    const auto command = [this](const char *name, const QString &text, void (Tfmain::*handler)()) {
        QAction *a = NewAction(this, name, text, text);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    AOpenUrls = command("AOpenUrls", u"Открыть сайты всех ОУ"_s, &Tfmain::AOpenUrlsExecute);
    AOpenUrl = command("AOpenUrl", u"Открыть сайт ОУ"_s, &Tfmain::AOpenUrlExecute);
    ASendEmail = command("ASendEmail", u"Написать письмо"_s, &Tfmain::ASendEmailExecute);
    ASendEmails = command("ASendEmails", u"Написать всем"_s, &Tfmain::ASendEmailsExecute);
    AOpenUrlsUser = command("AOpenUrlsUser", u"Открыть сайты всех ОУ"_s, &Tfmain::AOpenUrlsUserExecute);
    AOpenUrlUser = command("AOpenUrlUser", u"Открыть сайт ОУ"_s, &Tfmain::AOpenUrlUserExecute);
    ASendEmailUser = command("ASendEmailUser", u"Написать письмо"_s, &Tfmain::ASendEmailUserExecute);
    ASendEmailsUser = command("ASendEmailsUser", u"Написать всем"_s, &Tfmain::ASendEmailsUserExecute);

    // AExpsls and AViewTchsEi stay out of this group: being connected is not enough for them, and
    // UpdateInstitutionActions decides their state from the rows of frvuei as well.
    m_dataActions = {AReload, AReloadfya, AEdtodmng, AOpenUrls, AOpenUrl, ASendEmail, ASendEmails,
                     AOpenUrlsUser, AOpenUrlUser, ASendEmailUser, ASendEmailsUser};
    for (QAction *a : {AExpsls, AViewTchsEi})
        a->setEnabled(false);
}

void Tfmain::BuildPages()
{
    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);

    auto *gbxfiltr = new QGroupBox(u"Фильтрация"_s, central);
    gbxfiltr->setObjectName(u"gbxfiltr"_s);
    auto *filter = new QHBoxLayout(gbxfiltr);
    filter->setContentsMargins(2, 2, 2, 2);
    filter->addWidget(new QLabel(u"   Учебные года:  "_s, gbxfiltr));
    edtfya = YearsEdit(gbxfiltr, "edtfya", AReloadfya);
    edtfya->setAlignment(Qt::AlignCenter);
    filter->addWidget(edtfya);
    // Has to come before the next line, which puts the stepper udfwryear into the same row as the
    // box it steps.
    BuildYearStepper(gbxfiltr, edtfya);
    filter->addWidget(udfwryear);
    auto *reload = new QToolButton(gbxfiltr);
    reload->setDefaultAction(AReloadfya);
    reload->setAutoRaise(true);
    filter->addWidget(reload);
    filter->addStretch(1);
    column->addWidget(gbxfiltr);

    BuildPageTabs(central);
    AddPage(tshou, "tshou", u"ОУ имеющие записи"_s);
    TFlowLayout *row = AddPageBar(tshou);
    row->addWidget(DropDown(tshou, "tbtnmail", ASendEmail, ASendEmails));
    row->addWidget(DropDown(tshou, "tbtnurl", AOpenUrl, AOpenUrls));
    AddPage(tshsl, "tshsl", u"Победители и призеры"_s);
    AddPage(tshmp, "tshmp", u"Мероприятия"_s);
    AddPage(tshuei, "tshuei", u"ОУ пользователя"_s);
    row = AddPageBar(tshuei);
    QToolButton *workers = DropDown(tshuei, "tbtnworkers", AViewTchsEi, nullptr);
    workers->setVisible(false);
    row->addWidget(workers);
    auto *exportButton = new QToolButton(tshuei);
    exportButton->setDefaultAction(AExpsls);
    row->addWidget(exportButton);
    row->addWidget(DropDown(tshuei, "tbtnmailuser", ASendEmailUser, ASendEmailsUser));
    row->addWidget(DropDown(tshuei, "tbtnurluser", AOpenUrlUser, AOpenUrlsUser));
    // The window opens on the user's institutions although that page was added last.
    pctbls->setCurrentWidget(tshuei);
    column->addWidget(pctbls, 1);
    setCentralWidget(central);
    // Kept because the export reports its progress by panel number into this list.
    m_statusPanels = BuildStatusBar();
}

void Tfmain::BuildMenus()
{
    AddFileMenu();
    AddServiceMenu(u"&Сервис"_s);
    AddHelpMenu();
}

// ---- connection ----------------------------------------------------------------------------

void Tfmain::closeEvent(QCloseEvent *event)
{
    // The export walks the list of the user's institutions on the connection: both stay.
    if (Exporting()) {
        // An ignored close event leaves the window open; the user can close it once the export has
        // ended.
        event->ignore();
        return;
    }
    TProgramWindow::closeEvent(event);
}

void Tfmain::AConnectedExecute()
{
    if (!Exporting())
        TProgramWindow::AConnectedExecute();
}

void Tfmain::ADisconnectedExecute()
{
    // The export walks a list of this model on this connection.
    if (Exporting())
        return;
    TProgramWindow::ADisconnectedExecute();
    // Runs after the base has disconnected, so that it sees the new state of m_connected and
    // frvuei and switches both institution commands off.
    UpdateInstitutionActions();
}

void Tfmain::BuildMainModel()
{
    // These five are kept in members because StartMain and AViewTchsEiExecute need them by name.
    // The list tables below owns them together with the rest, so they must not be freed through
    // the members.
    tbcnss = new Tcnss(db);
    tbei = new Tei(db);
    tbsl = new Tsl(db);
    tbvedinst = new Tvedinst(db);
    tbvteachers = new Tvteachers(db);
    tables = {new Todlvls(db), new Todtps(db), new Tod_predmet(db), tbcnss, new Tregions(db), tbei,
              new Tkedinst(db), new Ttedinst(db), new Tod_dmanage(db), tbsl, new Tod_predmet(db),
              new Tod_tdiplom(db), tbvedinst, tbvteachers, new Tvsls(db), new Tvtws_(db), new Tvtacyear(db),
              new Tod_tmanage(db), new Tqualcategories(db), new Tdolzhnosts(db), new Ttspecs(db), new Tspec(db),
              new Teducations(db)};
    instworkers = new TInstitutionWorkers(db);

    frvmp = MakeFrame(tshmp, "frvmp");
    frvei = MakeFrame(tshou, "frvei");
    frvsl = MakeFrame(tshsl, "frvsl");
    // Every way the winners frame edits or adds a row opens the participants of its event.
    Reroute(frvsl, AEdtodmng, AEdtodmng);
    frvuei = MakeFrame(tshuei, "frvuei");
    // Each reset of the data set may bring rows or leave none, so the two commands that need a
    // current institution are judged again every time.
    connect(frvuei->qtbl, &DataSet::reset, this, &Tfmain::UpdateInstitutionActions);

    const QString settings = env->SettingsFile();
    vsqlmp = MakeList(EventsList(), kMpSelectOrder, 0, kKey, settings);
    // The list already has its columns and now its name when LoadColumnOrder runs; the three lists
    // below keep the same sequence.
    vsqlmp->SetName(EventsName());
    vsqlmp->LoadColumnOrder();
    vsqlei = MakeList(RecordInstitutionsList(), {}, 0, kKey, settings);
    // Replaces the plain query that MakeList has just set with the distinct one; the columns and
    // keys stay as they are.
    vsqlei->SetSource(RecordInstitutionsSource());
    vsqlei->SetName(RecordInstitutionsName());
    vsqlei->LoadColumnOrder();
    vsqlsl = MakeList(WinnersColumns(), {}, kSlExtras, kKey, settings);
    // The event's key travels as an extra beside the numbered columns, because column 0 holds the
    // pupil's key. AEdtodmngExecute asks for it with GetExtra(0). The query set next replaces the
    // one from MakeList, since WinnersColumns declares columns without tables.
    vsqlsl->SetExtra(0, kEventKey);
    vsqlsl->SetSource(WinnersSource());
    vsqlsl->SetName(WinnersName());
    vsqlsl->LoadColumnOrder();
    vsqluei = MakeList(UserInstitutionsList(), {}, 0, QString(), settings);
    vsqluei->SetName(UserInstitutionsName());
    vsqluei->LoadColumnOrder();
}

void Tfmain::FreeMainModel()
{
    // The frames write their grid state into their lists' sections: they go first.
    Free(frvmp);
    Free(frvei);
    Free(frvsl);
    Free(frvuei);
    Free(vsqlmp);
    Free(vsqlei);
    Free(vsqlsl);
    Free(vsqluei);
    // Deletes the five named tables too, which is why the members are only cleared afterwards and
    // not freed one by one.
    qDeleteAll(tables);
    tables.clear();
    tbcnss = tbei = tbsl = tbvedinst = tbvteachers = nullptr;
    // After the worker table object, whose card stops using the list as it goes.
    Free(instworkers);
}

void Tfmain::StartMain()
{
    CheckUpdates();
    frvmp->BindTable(tbcnss, vsqlmp, modemp);
    frvei->BindTable(tbei, vsqlei, modeei);
    frvsl->BindTable(tbsl, vsqlsl, modesl);
    frvuei->BindTable(tbvedinst, vsqluei, modeuei);
    // The winners' rows are keyed by the pupil: a delete there would remove pupils, not
    // participations. Participations are deleted in the participants editor.
    WithholdDeletes(frvsl);
    // Nothing stored gives the current academic year; an empty range stored stays (every year).
    edtfya->setText(IniFile(env->SettingsFile()).readString(kYearSection, kYearKey, CurrentAcademicYear()));
    m_yearsShown = true;
    // Comes before the trigger because a disabled QAction ignores trigger(), and the first reading
    // of the lists would then not happen.
    SetDataActionsEnabled(true);
    AReload->trigger();
}

void Tfmain::AReloadExecute()
{
    if (!m_connected || !frvmp || Exporting())
        return;
    // The condition has to be in the lists before the frames read. When the text of the box is
    // refused, the frames still read again, with the condition set before.
    ApplyYearFilter();
    for (Tfrvtbl *frame : {frvei, frvsl, frvmp, frvuei})
        frame->AReload->trigger();
}

// ---- year filter --------------------------------------------------------------------------------

void Tfmain::ApplyYearFilter()
{
    QString condition, problem;
    if (!vsqlmp)
        return;
    // A piece that is no year is told once, before any list reads, and never sent to the
    // server; a text that is no range changes nothing, silently.
    if (!YearCondition(edtfya->text(), &condition, &problem)) {
        if (!problem.isEmpty())
            ShowError(problem);
        return;
    }
    // These three queries include the events table, whose date the condition tests. The user's
    // institutions come from a single relation without events, so vsqluei gets no year condition.
    // An empty box gives an empty condition, which lifts the limit.
    vsqlmp->SetFilter(fltyear, condition);
    vsqlei->SetFilter(fltyear, condition);
    vsqlsl->SetFilter(fltyear, condition);
}

// Goes through the common reload, so the user's institutions are read again too although the years
// do not affect them.
void Tfmain::AReloadfyaExecute() { AReload->trigger(); }

// ---- workers of an institution and the export ---------------------------------------------------

bool Tfmain::Exporting() const { return expsls && expsls->Busy(); }

void Tfmain::UpdateInstitutionActions()
{
    // The order of the tests matters: frvuei is null while there is no model, and the data set is
    // asked for rows only once it is open. With a connection and an open but empty list both
    // commands stay off.
    const bool rows = m_connected && !Exporting() && frvuei && frvuei->qtbl->isOpen() && !frvuei->qtbl->isEmpty();
    AExpsls->setEnabled(rows);
    AViewTchsEi->setEnabled(rows);
}

void Tfmain::ExportBusyChanged(bool busy)
{
    // Nothing may reload or free the list the export walks, nor the connection it uses.
    for (QAction *a : {AConnected, ADisconnected, AClose, ARestartConnect})
        a->setEnabled(!busy);
    // The end of an export switches the actions on only if the connection is still there: busy
    // false with m_connected false leaves them off. The institution commands are judged separately
    // below, by their rows.
    SetDataActionsEnabled(!busy && m_connected);
    UpdateInstitutionActions();
}

void Tfmain::AViewTchsEiExecute()
{
    if (!m_connected || !frvuei || !instworkers || Exporting())
        return;
    DataSet *list = frvuei->qtbl;
    const QString column = ColumnName(vsqluei, icuei_id);
    // An empty list has no current row to read, so an empty id is passed instead of a field's
    // text.
    instworkers->Show(tbvteachers, list->isEmpty() ? QString() : list->fieldText(column));
}

void Tfmain::AExpslsExecute()
{
    if (!m_connected || !frvuei || Exporting())
        return;
    // The whole frame goes out of use, not the grid alone: its own reload and filters would
    // replace the rows under the export.
    expsls->Execute(env, db,
                    {frvuei->qtbl, ColumnName(vsqluei, icuei_id), ColumnName(vsqluei, icuei_nameedinst),
                     ColumnName(vsqluei, icuei_region)},
                    frvuei);
}

// ---- participants editor --------------------------------------------------------------------------

void Tfmain::AEdtodmngExecute()
{
    if (!m_connected || !frvsl || !vsqlsl)
        return;
    // Passes the column name of the event's key and not column 0: the editor works on the
    // participants of an event, while the rows of this list are keyed by pupil.
    openParticipants(frvsl->qtbl, vsqlsl->GetExtra(0));
}

// ---- sites and mail ---------------------------------------------------------------------------------

void Tfmain::OpenSites(Tfrvtbl *frame, TVSQL *view, int position, bool selectedOnly)
{
    // The connection is tested before ColumnName, since frame and view are null while there is no
    // model. SendOne and SendAll keep the same order.
    if (m_connected)
        OpenListSites(frame, ColumnName(view, position), selectedOnly, Mail());
}

void Tfmain::SendOne(Tfrvtbl *frame, TVSQL *view, int position)
{
    if (m_connected)
        SendListLetter(frame, ColumnName(view, position), Mail());
}

void Tfmain::SendAll(Tfrvtbl *frame, TVSQL *view, int position)
{
    if (m_connected)
        SendListMailing(frame, ColumnName(view, position), Mail());
}

// Each handler has to pair a frame with its own list and that list's positions: icei_ numbers
// belong to vsqlei and icuei_ numbers to vsqluei, and a mixed pair would look up the wrong column.
// The last argument of OpenSites is true for the current institution and false for the whole list.
void Tfmain::AOpenUrlExecute() { OpenSites(frvei, vsqlei, icei_urlei, true); }
void Tfmain::AOpenUrlsExecute() { OpenSites(frvei, vsqlei, icei_urlei, false); }
void Tfmain::ASendEmailExecute() { SendOne(frvei, vsqlei, icei_email); }
void Tfmain::ASendEmailsExecute() { SendAll(frvei, vsqlei, icei_email); }
void Tfmain::AOpenUrlUserExecute() { OpenSites(frvuei, vsqluei, icuei_urls, true); }
void Tfmain::AOpenUrlsUserExecute() { OpenSites(frvuei, vsqluei, icuei_urls, false); }
void Tfmain::ASendEmailUserExecute() { SendOne(frvuei, vsqluei, icuei_emails); }
void Tfmain::ASendEmailsUserExecute() { SendAll(frvuei, vsqluei, icuei_emails); }

// ---- update check ---------------------------------------------------------------------------------

const QStringList &Tfmain::UpdateTable()
{
    // This platform's builds of the helper programs; their settings sections are their names.
    static const QStringList table{u"quarnet"_s, u"bolvex"_s, u"tarlum"_s, u"vessik"_s};
    // The table is a function-local static, so the returned reference stays valid for the rest of
    // the run.
    return table;
}

} // namespace pelmira
