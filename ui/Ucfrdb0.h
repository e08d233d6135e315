#pragma once
// The edit controller of the one-field editor: what the editor host drives for every table
// whose rows hold one name. The table's ShowEditor makes it once, with the editor host as
// owner, and configures it on every call.

#include "Ufrdb0.h"
#include "Uvclfredtrec.h"

#include <QPointer>
#include <QString>

class DataSet;
class QAction;
class Tdbtable;

class TCfrdb0 : public Tvclfredtrec {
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
    void SetCaption(const QString &text) { caption = text; }
    void SetAddMode(bool add) { addMode = add; }

    void ClearFields() override;
    int InsertData() override;
    int UpdateData() override;
    void NextRecord() override;
    void PriorRecord() override;
    QString GetCaption() override { return caption; }
    QString GetTableName() override;
    bool IsAddMode() override { return addMode; }
    QWidget *GetFrame() override;
    void LoadRecord() override;
    QWidget *GetOwnerForm() override;

    Tfrdb0 *Frame() const { return frame; }

    static inline const QString kDefaultCaption = QStringLiteral("Редактирование данных");

private:
    Tdbtable *table;
    // Belongs to its owner, the host window, which may go first.
    QPointer<Tfrdb0> frame;
    QString caption = kDefaultCaption;
    bool addMode = false;
};

// Lets tables without widgets of their own (the directories) edit their name in the one-field
// editor: the programs call this once at start.
void InstallOneFieldEditor();
