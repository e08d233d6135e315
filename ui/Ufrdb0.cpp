/*
 * Edits the single name field of one table row, building its SQL from the table and field names
 * set by the host. A write reads and cleans the edit box, refuses an empty or duplicate name, runs
 * the statement and then triggers the list's refresh. Moving to another row steps the list first
 * and then reads the name from the table by the list's current key. One query object serves every
 * lookup, so a result has to be read before the next lookup opens.
 */
#include "Ufrdb0.h"

#include "DataSet.h"
#include "Ucstavrel.h"
#include "Ueditframe.h"
#include "Ukeywords.h"
#include "Umyutilites.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// The table, key and name fields start empty and must be set before any method that builds a
// statement is called.
Tfrdb0::Tfrdb0(QWidget *owner, TCstavrel *database) : QWidget(owner), db(database)
{
    pedt = MakeEditFrameShell(this, QStringLiteral("frdb0"), QSize(320, 57));
    auto *inner = new QVBoxLayout(pedt);
    inner->setContentsMargins(0, 0, 0, 0);
    Panel7 = new QFrame(pedt);
    Panel7->setObjectName(QStringLiteral("Panel7"));
    Panel7->setFrameShape(QFrame::Panel);
    Panel7->setFrameShadow(QFrame::Raised);
    inner->addWidget(Panel7);
    auto *fields = new QVBoxLayout(Panel7);
    fields->setContentsMargins(1, 1, 1, 1);
    fields->setSpacing(0);
    lnmfldru = new QLabel(QStringLiteral("Наименование"), Panel7);
    lnmfldru->setObjectName(QStringLiteral("lnmfldru"));
    lnmfldru->setAlignment(Qt::AlignCenter);
    lnmfldru->setFixedHeight(24);
    fields->addWidget(lnmfldru);
    edtvalfld = new QLineEdit(Panel7);
    edtvalfld->setObjectName(QStringLiteral("edtvalfld"));
    fields->addWidget(edtvalfld, 1);

    // The frame is still built without a query; the methods that use it test for null.
    query = db ? db->NewQuery() : nullptr;
    if (!query)
        ShowError(kNoQuery); // after the database object's own message
}

Tfrdb0::~Tfrdb0()
{
    // The query belongs to this frame, unlike db, list and refresh, which are only borrowed.
    delete query;
}

void Tfrdb0::SetFieldCaption(const QString &caption)
{
    fieldCaption = caption;
    lnmfldru->setText(caption);
}

// Must run before Refused() and before a statement is built, since both use the stored value and
// not the text of the edit box.
void Tfrdb0::ReadValue()
{
    value = edtvalfld->text();
    TdmbADO::CleanText(value);
    // The name the table's own writes would store, so that a duplicate is found as one.
    if (nameForm)
        value = nameForm(value);
}

bool Tfrdb0::Duplicated()
{
    if (!query)
        return false;
    const QString sql = kwSelect + keyField + kwFrom + tableName + kwWhere + nameField + kwEquals
        + TdmbADO::SqlText(value).Sql();
    if (!db->OpenQuery(query, sql, kIdentifyCaption) || query->rowCount() == 0)
        return false;
    ShowInfo(kDuplicate);
    return true;
}

// The empty test comes first, so a blank name costs no query and gives one message only.
bool Tfrdb0::Refused()
{
    // A row without its name is of no use to any list that shows it.
    if (value.isEmpty()) {
        ShowInfo(QStringLiteral("Пустое значение поля '%1'!").arg(fieldCaption));
        return true;
    }
    return Duplicated();
}

bool Tfrdb0::CurrentKey(QString &key)
{
    key = list ? list->fieldText(listKeyField) : QString();
    if (key.isEmpty())
        return true;
    // The key goes into statements without quotes, so it has to pass as a number first.
    const TSqlValue id = TdmbADO::SqlNumber(key, listKeyField);
    if (id.IsRefused()) {
        ShowError(id.Refusal());
        return false;
    }
    key = id.Sql();
    return true;
}

void Tfrdb0::ClearFields()
{
    edtvalfld->clear();
}

int Tfrdb0::InsertData()
{
    ReadValue();
    if (!db || Refused())
        return 0;
    // The same literal serves the insert and the search for the new key below. That search can go
    // by name because Refused() has already looked for another row with it.
    const QString literal = TdmbADO::SqlText(value).Sql();
    if (!db->ExecCommand(kwInsertInto + tableName + kwOpenParen + nameField + kwCloseParen + kwValues
                             + kwOpenParen + literal + kwCloseParen + kwSemicolon,
                         kInsertCaption))
        return 0;
    // The list reloads before LocateRecord is called, as the new row has to be in it to be found.
    if (refresh)
        refresh->trigger();
    ShowInfo(kInserted);
    // The new row by its whole key: 12 must not land on 120.
    if (query && list
        && db->OpenQuery(query, kwSelect + keyField + kwAs + listKeyField + kwFrom + tableName + kwWhere + nameField
                                    + kwEquals + literal,
                         kNewIdCaption))
        db->LocateRecord(list, listKeyField, query->fieldText(listKeyField));
    // The row is written by now, so the result is 1 even when its key could not be read or
    // located.
    return 1;
}

int Tfrdb0::UpdateData()
{
    ReadValue();
    if (!db || Refused())
        return 0;
    QString id;
    if (!CurrentKey(id))
        return 0;
    if (!db->ExecCommand(kwUpdate + tableName + kwSet + nameField + kwEquals + TdmbADO::SqlText(value).Sql() + kwWhere
                             + keyField + kwEquals + id + kwSemicolon,
                         kUpdateCaption))
        return 0;
    if (refresh)
        refresh->trigger();
    ShowInfo(kUpdated);
    return 1;
}

void Tfrdb0::NextRecord()
{
    if (list)
        list->next();
    LoadRecord();
}

void Tfrdb0::PriorRecord()
{
    if (list)
        list->prior();
    LoadRecord();
}

void Tfrdb0::LoadRecord()
{
    QString id;
    const bool usable = CurrentKey(id);
    // Cleared before anything can fail, so the box does not go on showing the previous row's name
    // beside a new current row.
    edtvalfld->clear();
    if (!usable || !db || !query)
        return;
    if (!db->OpenQuery(query, kwSelect + nameField + kwFrom + tableName + kwWhere + keyField + kwEquals + id,
                       kReadCaption))
        return;
    if (query->rowCount() > 0) {
        edtvalfld->setText(query->fieldText(nameField));
    } else {
        ShowInfo(kNoRecord);
    }
}
