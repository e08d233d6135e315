#pragma once
// The edit controller interface. The record-editor plug-in embeds the
// controller's frame in its window and calls these operations by their slot, so their order,
// arguments and results are fixed: never reorder them or declare anything between them.
// Every record-edit controller derives from it and wraps one frame of its table, which its
// constructor makes with the owner (the editor plug-in's window) it is given.
//
// Nothing here pulls widgets in: the frame and its owner are known by declaration only, and
// the table classes of the core own their controllers without seeing this header.

#include <QString>

class QWidget;
class TCEnvironment;

class Tvclfredtrec {
public:
    // The environment of the table's database object; only the host libraries read it.
    explicit Tvclfredtrec(TCEnvironment *environment) : env(environment) {}
    Tvclfredtrec(const Tvclfredtrec &) = delete;
    Tvclfredtrec &operator=(const Tvclfredtrec &) = delete;

    virtual void ClearFields() = 0;      // 0: empties the controls for a new record
    virtual int InsertData() = 0;        // 1: checks and inserts; answer for the host
    virtual int UpdateData() = 0;        // 2: writes the controls into the current row's record
    virtual void NextRecord() = 0;       // 3: next row of the list, loaded into the frame
    virtual void PriorRecord() = 0;      // 4: the same towards the previous row
    virtual QString GetCaption() = 0;    // 5: "Редактирование данных" unless the table set one
    virtual QString GetTableName() = 0;  // 6: Tdbtable::TableInfo (3)
    virtual bool IsAddMode() = 0;        // 7: opened to add a record (the last ShowEditor's flag)
    virtual QWidget *GetFrame() = 0;     // 8: the frame the host places in its window
    virtual void LoadRecord() = 0;       // 9: the current row's record into the controls
    virtual QWidget *GetOwnerForm() = 0; // 10: the frame's owner, the host's window
    // After the operations, so that it moves none of them; a table deletes its controller
    // through a base pointer.
    virtual ~Tvclfredtrec() = default;

    TCEnvironment *env;
};
