// The personnel window's commands on its lists: the institutions' sites and mail, the
// directories, the query and statistics windows, the worker card, the forms and the export
// of workers.
#include "Ustavrel.h"

#include "DataSet.h"
#include "Ucardreport.h"
#include "Ucldb_ado.h"
#include "Ucvformsxml.h"
#include "Ucvshablons.h"
#include "Ucvsql.h"
#include "Ucvstat.h"
#include "Ucworkercard.h"
#include "Ueimail.h"
#include "Ufrvtbl.h"
#include "Umainlists.h"
#include "Umyutilites.h"
#include "Utvsql.h"

using namespace mainlists;
using namespace Qt::StringLiterals;

// ---- sites and mail ---------------------------------------------------------------------------------

QStringList Tfmain::InstitutionColumn(bool selectedOnly, int position)
{
    if (!frvuei || !m_connected)
        return {};
    return FrameColumnTexts(frvuei, ColumnName(vsqluei, position), selectedOnly);
}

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
