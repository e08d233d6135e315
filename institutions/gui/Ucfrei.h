#pragma once
// The edit controllers of the two institution frames, which the editor host drives: TCfrei
// for the institutions table, TCfrvei for the institutions the login works with. Each table's
// ShowEditor makes its controller once, through the hooks InstallInstitutionEditors installs
// by table name, and hands it the list, the caption and the add flag on every call.

#include "Ueditcontroller.h"
#include "Ufrei.h"
#include "Ufrvei.h"

#include <QString>

class DataSet;
class QAction;
class Tei;
class Tvedinst;

// The operations both controllers forward to their frame.
template <class TFrame>
class TInstitutionController : public TEditController<TFrame> {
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

class TCfrei : public TInstitutionController<Tfrei> {
public:
    TCfrei(QWidget *owner, Tei *table);
    ~TCfrei() override;
};

class TCfrvei : public TInstitutionController<Tfrvei> {
public:
    TCfrvei(QWidget *owner, Tvedinst *view);
    ~TCfrvei() override;
};

// Lets the institutions table and the view of the login's institutions edit their rows in
// their frames: the programs call this once at start.
void InstallInstitutionEditors();
