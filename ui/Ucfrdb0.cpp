#include "Ucfrdb0.h"

#include "Ucldb_ado.h"
#include "Ucstavrel.h"
#include "Ufrdb0.h"

TCfrdb0::TCfrdb0(QWidget *owner, Tdbtable *boundTable)
    : Tvclfredtrec(boundTable && boundTable->Db() ? boundTable->Db()->Environment() : nullptr), table(boundTable),
      frame(new Tfrdb0(owner, boundTable ? boundTable->Db() : nullptr))
{
}

TCfrdb0::~TCfrdb0() = default;

// A frame its owner took away leaves the setters and operations without effect.

void TCfrdb0::SetTableName(const QString &name)
{
    if (frame)
        frame->SetTableName(name);
}

void TCfrdb0::SetKeyField(const QString &name)
{
    if (frame)
        frame->SetKeyField(name);
}

void TCfrdb0::SetListKeyField(const QString &name)
{
    if (frame)
        frame->SetListKeyField(name);
}

void TCfrdb0::SetNameField(const QString &name)
{
    if (frame)
        frame->SetNameField(name);
}

void TCfrdb0::SetFieldCaption(const QString &text)
{
    if (frame)
        frame->SetFieldCaption(text);
}

void TCfrdb0::SetDataSet(DataSet *data)
{
    if (frame)
        frame->SetDataSet(data);
}

void TCfrdb0::SetRefreshAction(QAction *action)
{
    if (frame)
        frame->SetRefreshAction(action);
}

void TCfrdb0::ClearFields()
{
    if (frame)
        frame->ClearFields();
}

int TCfrdb0::InsertData()
{
    return frame ? frame->InsertData() : 0;
}

int TCfrdb0::UpdateData()
{
    return frame ? frame->UpdateData() : 0;
}

void TCfrdb0::NextRecord()
{
    if (frame)
        frame->NextRecord();
}

void TCfrdb0::PriorRecord()
{
    if (frame)
        frame->PriorRecord();
}

QString TCfrdb0::GetTableName()
{
    return table ? table->TableInfo(3) : QString();
}

QWidget *TCfrdb0::GetFrame()
{
    return frame;
}

void TCfrdb0::LoadRecord()
{
    if (frame)
        frame->LoadRecord();
}

QWidget *TCfrdb0::GetOwnerForm()
{
    return frame ? frame->parentWidget() : nullptr;
}

namespace {

TOneFieldEditor MakeOneFieldEditor(QWidget *owner, Tdbtable *table, Tvclfredtrec *existing,
                                   const TOneFieldEditorSetup &setup)
{
    auto *c = dynamic_cast<TCfrdb0 *>(existing);
    if (!c) {
        if (existing)
            return {}; // a controller of another kind: not ours to reuse
        c = new TCfrdb0(owner, table);
        c->SetTableName(setup.tableName);
        c->SetKeyField(setup.keyField);
        c->SetNameField(setup.nameField);
        c->SetFieldCaption(setup.fieldCaption);
        c->SetCaption(setup.caption);
    }
    c->SetListKeyField(setup.listKeyField);
    c->SetDataSet(setup.list);
    c->SetRefreshAction(setup.reload);
    c->SetAddMode(setup.insert);
    return {c, [](Tvclfredtrec *p) { delete p; }};
}

} // namespace

void InstallOneFieldEditor() { SetOneFieldEditorHook(&MakeOneFieldEditor); }
