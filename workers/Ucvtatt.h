#pragma once
// A worker's attestations (`teacherattestations`; written through `vteacherattestations`): the
// category granted and the day. The pay grade is read and held, but stored NULL by every
// insert and never updated.

#include "Ucldb_ado.h"

class Tvtatt_ : public TStandardTable {
    Q_GADGET
public:
    enum Column { Teacherid, Categid, Razryadid, Dtatt };
    Q_ENUM(Column)

    explicit Tvtatt_(TCstavrel *db);
    ~Tvtatt_() override;

    // 0 the column name, 1 its caption, 2 its current value, 3 "teacherattestations." + name; else "error".
    QString GetTeacherid(int what) const { return ColumnInfo(Teacherid, what); }
    QString GetCategid(int what) const { return ColumnInfo(Categid, what); }
    QString GetRazryadid(int what) const { return ColumnInfo(Razryadid, what); }
    QString GetDtatt(int what) const { return ColumnInfo(Dtatt, what); }
    void SetTeacherid(const QString &v) { SetEdited(Teacherid, v); }
    void SetCategid(const QString &v) { SetEdited(Categid, v); }
    void SetRazryadid(const QString &v) { SetEdited(Razryadid, v); }
    void SetDtatt(const QString &v) { SetEdited(Dtatt, v); }

    static const TTableDescription &Description();
};
