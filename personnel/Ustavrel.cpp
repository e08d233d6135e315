// The personnel program's main window: making and freeing it, and the model of one
// connection (the tables and the five list pages' frames and lists). Its other jobs:
// UstavrelPages.cpp (actions, pages, menus), UstavrelFilters.cpp (the pages' filters and
// stepping), UstavrelState.cpp (the filter controls kept between runs), UstavrelCommands.cpp
// (sites, mail and the menu commands) and UstavrelForms.cpp (assigning forms to institutions).
#include "Ustavrel.h"

#include "DataSet.h"
#include "Keyboard.h"
#include "Ucawards.h"
#include "Ucardreport.h"
#include "Ucbooks.h"
#include "Ucdolzhnosts.h"
#include "Ucei.h"
#include "Ucfrdb0.h"
#include "Ucfrei.h"
#include "Ucfreformxml.h"
#include "Ucfrvbks.h"
#include "Ucfrvedinst.h"
#include "Ucfrvformsxml.h"
#include "Ucfrvvtch.h"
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
#include "Ueimail.h"
#include "Uenvstavrel.h"
#include "Ufrvtbl.h"
#include "Ukeywords.h"
#include "Umainlists.h"
#include "Umainparts.h"
#include "Utvsql.h"

#include <QAction>
#include <QComboBox>
#include <QSignalBlocker>
#include <QTabWidget>

using namespace mainlists;
using namespace mainparts;
using namespace Qt::StringLiterals;

const QStringList &Tfmain::UpdateTable()
{
    // This platform's builds of the helper programs; their settings sections are their names.
    static const QStringList table{u"quarnet"_s, u"bolvex"_s, u"tarlum"_s};
    return table;
}

Tfmain::Tfmain(QWidget *owner)
    : TProgramWindow(owner, {.name = kProgramName, .version = ProgramVersion, .helpers = UpdateTable(),
                             .readme = {u"rm_stavrel"_s, u"rm_stavrel.doc"_s},
                             .history = {u"hc_stavrel"_s, u"hc_stavrel.doc"_s}, .frames = 5})
{
    setWindowTitle(u"База данных ОУ <Сорвель>. Версия "_s + ProgramVersion);
    resize(605, 469);

    BuildActions();
    BuildPages();
    BuildMenus();

    UseInstitutionMail([this] { return db; });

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
    // A period that is no date stops the whole reload before any list moves, told once.
    if (!PeriodsTaken())
        return;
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
