// The list frame's rows: the select text built from the list definition, the filters and the
// sort order, reading the rows into the grid with the count line, and what owners read of
// the result.
#include "Ufrvtbl.h"

#include "BusyCursor.h"
#include "DataSet.h"
#include "Ucldb_ado.h"
#include "Ucstavrel.h"
#include "Ukeywords.h"
#include "Umyutilites.h"
#include "Utvsql.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>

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
    if (!opened) {
        // The rows are gone: a count of them would tell of rows the grid no longer shows.
        sttCountRec->clear();
        return;
    }
    ShowCount();
    db->LocateRecord(qtbl, locateKey, remembered);

    const int sorted = qtbl->fieldIndex(sortColumn);
    grid->horizontalHeader()->setSortIndicator(sorted, sortDirection == kwDesc ? Qt::DescendingOrder
                                                                                : Qt::AscendingOrder);
}

// Another owner of the data set read it again (the worker card, to show a worker it added):
// the grid shows it under the columns' captions, with its count.
void Tfrvtbl::ShowReadElsewhere()
{
    if (applyingColumns || !view)
        return;
    if (!qtbl->isOpen()) {
        sttCountRec->clear();
        return;
    }
    ApplyColumnTitles();
    ShowCount();
}

void Tfrvtbl::ShowCount()
{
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
