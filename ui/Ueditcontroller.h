#pragma once
// What every record-edit controller shares: the table it edits, the frame it wraps, its
// caption and add flag, and the operations that need nothing of the frame's own. A
// controller derives from TEditController<its frame> and forwards the record operations to
// its frame through OnFrame, which does nothing once the frame's owner has taken it away.
//
// Only Tvclfredtrec declares virtual operations: their slots stay where the plug-ins expect
// them.

#include "Ucldb_ado.h"
#include "Ucstavrel.h"
#include "Uvclfredtrec.h"

#include <QPointer>
#include <QString>
#include <QWidget>

template <class TFrame>
class TEditController : public Tvclfredtrec {
public:
    void SetCaption(const QString &text) { caption = text; }
    void SetAddMode(bool add) { addMode = add; }

    QString GetCaption() override { return caption; }
    QString GetTableName() override { return table ? table->TableInfo(3) : QString(); }
    bool IsAddMode() override { return addMode; }
    QWidget *GetFrame() override { return frame; }
    QWidget *GetOwnerForm() override { return frame ? frame->parentWidget() : nullptr; }

    TFrame *Frame() const { return frame; }

    static inline const QString kDefaultCaption = QStringLiteral("Редактирование данных");

protected:
    // The environment the host reads is the one of the table's database object.
    TEditController(Tdbtable *edited, TFrame *made)
        : Tvclfredtrec(edited && edited->Db() ? edited->Db()->Environment() : nullptr), table(edited), frame(made)
    {
    }
    ~TEditController() override
    {
        // The frame belongs to its owner, the host window; one that never got an owner is
        // nobody else's to delete.
        if (frame && !frame->parentWidget())
            delete frame.data();
    }

    template <class Operation>
    void OnFrame(Operation operation)
    {
        if (frame)
            operation(*frame);
    }
    // The frame's answer, 0 without a frame.
    template <class Operation>
    int AnswerOfFrame(Operation operation)
    {
        return frame ? operation(*frame) : 0;
    }

    Tdbtable *table;
    QPointer<TFrame> frame;
    QString caption = kDefaultCaption;
    bool addMode = false;
};

class DataSet;
class QAction;

// A controller whose frame has the record operations and the three setters of the list
// (SetListKeyField, SetDataSet, SetRefreshAction): everything is forwarded to the frame.
template <class TFrame>
class TFrameController : public TEditController<TFrame> {
public:
    void SetListKeyField(const QString &name) { this->OnFrame([&](TFrame &f) { f.SetListKeyField(name); }); }
    void SetDataSet(DataSet *data) { this->OnFrame([&](TFrame &f) { f.SetDataSet(data); }); }
    void SetRefreshAction(QAction *action) { this->OnFrame([&](TFrame &f) { f.SetRefreshAction(action); }); }

    void ClearFields() override { this->OnFrame([](TFrame &f) { f.ClearFields(); }); }
    int InsertData() override { return this->AnswerOfFrame([](TFrame &f) { return f.InsertData(); }); }
    int UpdateData() override { return this->AnswerOfFrame([](TFrame &f) { return f.UpdateData(); }); }
    void NextRecord() override { this->OnFrame([](TFrame &f) { f.NextRecord(); }); }
    void PriorRecord() override { this->OnFrame([](TFrame &f) { f.PriorRecord(); }); }
    void LoadRecord() override { this->OnFrame([](TFrame &f) { f.LoadRecord(); }); }

protected:
    using TEditController<TFrame>::TEditController;
};

// An editor hook (SetTableEditorHook) for controllers that take (owner, table) and the five
// setters: makes the controller on the first call, sets it up on every call. Null for a
// controller or a table that is not of these types.
template <class Controller, class Table>
TMadeEditor MakeHookedEditor(QWidget *owner, Tdbtable *table, Tvclfredtrec *existing, const TEditorSetup &setup)
{
    auto *c = dynamic_cast<Controller *>(existing);
    if (!c) {
        auto *own = dynamic_cast<Table *>(table);
        if (existing || !own)
            return {};
        c = new Controller(owner, own);
    }
    c->SetListKeyField(setup.listKeyField);
    c->SetDataSet(setup.list);
    c->SetCaption(setup.caption);
    c->SetRefreshAction(setup.reload);
    c->SetAddMode(setup.insert);
    return {c, [](Tvclfredtrec *p) { delete p; }};
}
