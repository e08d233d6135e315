/*
 * Connects the generic editor host to the textbook frame. The controller forwards each call to its
 * frame, and the hook function creates the controller on the first call and sets it up again on
 * later ones.
 */
#include "Ucfrvbks.h"

#include "Ucbooks.h"
#include "Ucstavrel.h"

TCfrvbks::TCfrvbks(QWidget *owner, Tbooks *books)
    : TEditController(books, new Tfrvbks(owner, books))
{
}

TCfrvbks::~TCfrvbks() = default;

void TCfrvbks::SetListKeyField(const QString &name) { OnFrame([&](Tfrvbks &f) { f.SetListKeyField(name); }); }
void TCfrvbks::SetDataSet(DataSet *data) { OnFrame([&](Tfrvbks &f) { f.SetDataSet(data); }); }
void TCfrvbks::SetRefreshAction(QAction *action) { OnFrame([&](Tfrvbks &f) { f.SetRefreshAction(action); }); }

void TCfrvbks::ClearFields() { OnFrame([](Tfrvbks &f) { f.ClearFields(); }); }
// The frame answers 1 for a stored textbook and 0 otherwise; for an update, 0 also means that
// nothing had changed.
int TCfrvbks::InsertData() { return AnswerOfFrame([](Tfrvbks &f) { return f.InsertBook(); }); }
int TCfrvbks::UpdateData() { return AnswerOfFrame([](Tfrvbks &f) { return f.UpdateBook(); }); }
void TCfrvbks::NextRecord() { OnFrame([](Tfrvbks &f) { f.NextBook(); }); }
void TCfrvbks::PriorRecord() { OnFrame([](Tfrvbks &f) { f.PriorBook(); }); }
void TCfrvbks::LoadRecord() { OnFrame([](Tfrvbks &f) { f.LoadBook(); }); }

namespace {

TMadeEditor MakeBookEditor(QWidget *owner, Tdbtable *table, Tvclfredtrec *existing, const TEditorSetup &setup)
{
    // A null pointer casts to null, so a first call goes on to create the controller. An existing
    // controller of another type also gives null and is turned away below.
    auto *c = dynamic_cast<TCfrvbks *>(existing);
    if (!c) {
        auto *books = dynamic_cast<Tbooks *>(table);
        if (existing || !books)
            return {}; // not a controller or a table of ours
        c = new TCfrvbks(owner, books);
        c->SetCaption(setup.caption);
    }
    // Runs for new and reused controllers alike, so a reused one does not keep the previous call's
    // list or add flag.
    c->SetRefreshAction(setup.reload);
    c->SetListKeyField(setup.listKeyField);
    c->SetDataSet(setup.list);
    c->SetAddMode(setup.insert);
    return {c, [](Tvclfredtrec *p) { delete p; }};
}

} // namespace

void InstallBookEditor() { SetTableEditorHook(Tbooks::Description().table, &MakeBookEditor); }
