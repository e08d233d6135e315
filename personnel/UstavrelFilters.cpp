// The personnel window's filters: what each page's list shows, taken from the controls above
// it and from the lists it follows (institutions, then workers), and stepping through them.
#include "Ustavrel.h"

#include "DataSet.h"
#include "Ufrvtbl.h"
#include "Umainlists.h"
#include "Umyutilites.h"
#include "Upagebar.h"
#include "Utvsql.h"
#include "Uyearrange.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include "DateEdits.h"
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

using namespace mainlists;
using namespace Qt::StringLiterals;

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
    // Two years: their range. A text short of two years lists every year, but a range with a
    // piece that is no year ("2012-г") is told, and the list keeps the years it had: every year
    // listed would look like the year asked for.
    const TYears years = YearRange(edtfwrya->text());
    QString problem;
    yearrange::TYearRange typed;
    if (years.every && !yearrange::ReadYearRange(edtfwrya->text(), &typed, &problem) && !problem.isEmpty())
        ShowError(problem);
    else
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
    } else if (cmbxfltwr->currentIndex() == 1 && frvuei->RecordCount() > 0) {
        // An empty institutions list restricts nothing: every worker of the years is listed.
        condition = CurrentCondition(WorkersInstitutionColumn(), frvuei->qtbl->fieldText(kKey));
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

// A period typed that is no date is told, and the list keeps the period it shows.
void Tfmain::AReloadCrsExecute()
{
    if (chbxpdcrs->isChecked() && !TakeDates(dtmbcrs->parentWidget()))
        return;
    ApplyCoursesFilter();
    Reload(frvcrs);
}

void Tfmain::AReloadAttExecute()
{
    if (chbxpdatt->isChecked() && !TakeDates(dtmbatt->parentWidget()))
        return;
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

bool Tfmain::PeriodsTaken()
{
    return (!chbxpdcrs->isChecked() || TakeDates(dtmbcrs->parentWidget()))
        && (!chbxpdatt->isChecked() || TakeDates(dtmbatt->parentWidget()));
}

// A period that is no date stops the step: the lists stay on the row they show, told once.
void Tfmain::StepAndReload(Tfrvtbl *frame, bool forward, std::initializer_list<QAction *> reloads)
{
    if (!PeriodsTaken())
        return;
    StepRow(frame, forward);
    for (QAction *a : reloads)
        a->trigger();
}

void Tfmain::APrevoisOUExecute() { StepAndReload(frvuei, false, {AReloadWr, AReloadCrs, AReloadAtt, AReloadAw}); }

void Tfmain::ANextOUExecute() { StepAndReload(frvuei, true, {AReloadWr, AReloadCrs, AReloadAtt, AReloadAw}); }

void Tfmain::APriorWrExecute() { StepAndReload(frvwr, false, {AReloadCrs, AReloadAtt, AReloadAw}); }

void Tfmain::ANextWrExecute() { StepAndReload(frvwr, true, {AReloadCrs, AReloadAtt, AReloadAw}); }

void Tfmain::AClearFlwkrExecute()
{
    edtfwrya->clear();
    AReloadWr->trigger();
}
