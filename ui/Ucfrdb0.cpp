/*
 * Controls the editor for tables with a single name field by passing each call on to a Tfrdb0
 * frame, and offers a factory for such editors. Setters and record moves go through OnFrame, while
 * inserting and updating use AnswerOfFrame to bring back the frame's int result.
 * InstallOneFieldEditor has to run before the hook can supply these editors.
 */
#include "Ucfrdb0.h"

#include "Ucldb_ado.h"
#include "Ucstavrel.h"
#include "Ufrdb0.h"

// Without a bound table the frame is still built, with a null database.
TCfrdb0::TCfrdb0(QWidget *owner, Tdbtable *boundTable)
    : TEditController(boundTable, new Tfrdb0(owner, boundTable ? boundTable->Db() : nullptr))
{
}

TCfrdb0::~TCfrdb0() = default;

void TCfrdb0::SetTableName(const QString &name) { OnFrame([&](Tfrdb0 &f) { f.SetTableName(name); }); }
void TCfrdb0::SetKeyField(const QString &name) { OnFrame([&](Tfrdb0 &f) { f.SetKeyField(name); }); }
void TCfrdb0::SetListKeyField(const QString &name) { OnFrame([&](Tfrdb0 &f) { f.SetListKeyField(name); }); }
void TCfrdb0::SetNameField(const QString &name) { OnFrame([&](Tfrdb0 &f) { f.SetNameField(name); }); }
void TCfrdb0::SetFieldCaption(const QString &text) { OnFrame([&](Tfrdb0 &f) { f.SetFieldCaption(text); }); }
void TCfrdb0::SetDataSet(DataSet *data) { OnFrame([&](Tfrdb0 &f) { f.SetDataSet(data); }); }
void TCfrdb0::SetRefreshAction(QAction *action) { OnFrame([&](Tfrdb0 &f) { f.SetRefreshAction(action); }); }
void TCfrdb0::SetNameForm(TNameForm form) { OnFrame([&](Tfrdb0 &f) { f.SetNameForm(form); }); }

void TCfrdb0::ClearFields() { OnFrame([](Tfrdb0 &f) { f.ClearFields(); }); }
int TCfrdb0::InsertData() { return AnswerOfFrame([](Tfrdb0 &f) { return f.InsertData(); }); }
int TCfrdb0::UpdateData() { return AnswerOfFrame([](Tfrdb0 &f) { return f.UpdateData(); }); }
void TCfrdb0::NextRecord() { OnFrame([](Tfrdb0 &f) { f.NextRecord(); }); }
void TCfrdb0::PriorRecord() { OnFrame([](Tfrdb0 &f) { f.PriorRecord(); }); }
void TCfrdb0::LoadRecord() { OnFrame([](Tfrdb0 &f) { f.LoadRecord(); }); }

namespace {

// Reuses the existing controller when it is a TCfrdb0 and otherwise builds one. An existing
// controller of another kind yields an empty result and stays untouched.
TMadeEditor MakeOneFieldEditor(QWidget *owner, Tdbtable *table, Tvclfredtrec *existing, const TEditorSetup &setup)
{
    auto *c = dynamic_cast<TCfrdb0 *>(existing);
    if (!c) {
        if (existing)
            return {}; // a controller of another kind: not ours to reuse
        c = new TCfrdb0(owner, table);
        // Table, fields and captions are set only at creation, so a reused editor keeps those of
        // its first setup.
        c->SetTableName(setup.tableName);
        c->SetKeyField(setup.keyField);
        c->SetNameField(setup.nameField);
        c->SetFieldCaption(setup.fieldCaption);
        c->SetNameForm(setup.nameForm);
        c->SetCaption(setup.caption);
    }
    // These depend on the list that opened the editor, so they are renewed on each call, also for
    // a reused one.
    c->SetListKeyField(setup.listKeyField);
    c->SetDataSet(setup.list);
    c->SetRefreshAction(setup.reload);
    c->SetAddMode(setup.insert);
    // The deleter travels with the pointer, so the caller can dispose of the controller without
    // knowing its type.
    return {c, [](Tvclfredtrec *p) { delete p; }};
}

} // namespace

void InstallOneFieldEditor() { SetOneFieldEditorHook(&MakeOneFieldEditor); }
