#pragma once
// An edit controller that does nothing: for tests of what hands controllers around.

#include "Uvclfredtrec.h"

class FakeEditController : public Tvclfredtrec {
public:
    using Tvclfredtrec::Tvclfredtrec;
    void ClearFields() override {}
    int InsertData() override { return 0; }
    int UpdateData() override { return 0; }
    void NextRecord() override {}
    void PriorRecord() override {}
    QString GetCaption() override { return QString(); }
    QString GetTableName() override { return QString(); }
    bool IsAddMode() override { return false; }
    QWidget *GetFrame() override { return nullptr; }
    void LoadRecord() override {}
    QWidget *GetOwnerForm() override { return nullptr; }
};
