#pragma once
// The edit controller of the textbook frame: what the editor host drives for the textbooks.
// The textbook table's ShowEditor makes it once, through the hook the programs install with
// InstallBookEditor, and hands it the list and the add flag on every call.

#include "Ueditcontroller.h"
#include "Ufrvbks.h"

#include <QString>

class DataSet;
class QAction;
class Tbooks;

class TCfrvbks : public TEditController<Tfrvbks> {
public:
    TCfrvbks(QWidget *owner, Tbooks *table);
    ~TCfrvbks() override;

    void SetListKeyField(const QString &name);
    void SetDataSet(DataSet *data);
    void SetRefreshAction(QAction *action);

    void ClearFields() override;
    int InsertData() override;
    int UpdateData() override;
    void NextRecord() override;
    void PriorRecord() override;
    void LoadRecord() override;
};

// Lets the textbook table edit its rows in the textbook frame: the programs call this once
// at start.
void InstallBookEditor();
