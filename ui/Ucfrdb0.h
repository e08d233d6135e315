#pragma once
// The edit controller of the one-field editor: what the editor host drives for every table
// whose rows hold one name. The table's ShowEditor makes it once, with the editor host as
// owner, and configures it on every call.

#include "Ueditcontroller.h"
#include "Ufrdb0.h"

#include <QString>

class DataSet;
class QAction;
class Tdbtable;

class TCfrdb0 : public TEditController<Tfrdb0> {
public:
    TCfrdb0(QWidget *owner, Tdbtable *table);
    ~TCfrdb0() override;

    void SetTableName(const QString &name);
    void SetKeyField(const QString &name);
    void SetListKeyField(const QString &name);
    void SetNameField(const QString &name);
    void SetFieldCaption(const QString &caption);
    void SetDataSet(DataSet *data);
    void SetRefreshAction(QAction *action);
    void SetNameForm(TNameForm form);

    void ClearFields() override;
    int InsertData() override;
    int UpdateData() override;
    void NextRecord() override;
    void PriorRecord() override;
    void LoadRecord() override;
};

// Lets tables without widgets of their own (the directories) edit their name in the one-field
// editor: the programs call this once at start.
void InstallOneFieldEditor();
