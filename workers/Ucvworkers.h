#pragma once
// The workers by place of work (`vworkers`, read only): one row for every place of work of a
// worker in an academic year, with the worker's name, birth date and age, the year, the
// institution and its district. Its writes refuse; editing opens the worker card.

#include "Ucldb_ado.h"
#include "Ucworkercard.h"
#include "Ucworkerlist.h"

class Tvworkers_ : public TStandardTable {
    Q_GADGET
public:
    enum Column { Surname, Name, Fname, Dtb, Teacherage, Acyear, Acyb, Acye, Nameedinst, Region, Idei, Idtacy, Id };
    Q_ENUM(Column)

    explicit Tvworkers_(TCstavrel *db);
    ~Tvworkers_() override;

    bool IsChanged() const override { return false; }
    // Refused: code 1, nothing runs and nothing is shown.
    TRCmd InsertRecord(bool execute) override;
    TRCmd UpdateRecord(bool execute) override;
    bool CheckValues() override { return false; }
    // Mode 0 every row of the view; mode 1 each worker's places of work in his latest
    // academic year, with the position. Other modes build nothing.
    void PrepareView(qint16 mode) override;
    // Opens the worker card on the list (a new worker when `insert`); reload is not used.
    void ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload) override;
    // The worker list frame, through the worker list hook, titled "Список работников".
    void ShowList() override;
    // The card model every object of the class shares: made by the first ShowEditor of any,
    // deleted with the first object destroyed (none until then, and none after).
    static Tedttch *WorkerCard();

    // 0 the column name, 1 its caption, 2 its current value, 3 "vworkers." + name; else "error".
    QString GetSurname(int what) const { return ColumnInfo(Surname, what); }
    QString GetName(int what) const { return ColumnInfo(Name, what); }
    QString GetFname(int what) const { return ColumnInfo(Fname, what); }
    QString GetDtb(int what) const { return ColumnInfo(Dtb, what); }
    QString GetTeacherage(int what) const { return ColumnInfo(Teacherage, what); }
    QString GetAcyear(int what) const { return ColumnInfo(Acyear, what); }
    QString GetAcyb(int what) const { return ColumnInfo(Acyb, what); }
    QString GetAcye(int what) const { return ColumnInfo(Acye, what); }
    QString GetNameedinst(int what) const { return ColumnInfo(Nameedinst, what); }
    QString GetRegion(int what) const { return ColumnInfo(Region, what); }
    QString GetIdei(int what) const { return ColumnInfo(Idei, what); }
    QString GetIdtacy(int what) const { return ColumnInfo(Idtacy, what); }
    QString GetId(int what) const { return ColumnInfo(Id, what); }

    static const TTableDescription &Description();
    // The list's name of the worker id, its edit key.
    static inline const QString kWorkerKey = QStringLiteral("idt");
};
