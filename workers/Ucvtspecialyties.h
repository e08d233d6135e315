#pragma once
// A worker's specialities (`teacherspecialnosts`; written through `vteacherspecialnosts`): one
// row per speciality of the directory.

#include "Ucldb_ado.h"

class Tvtspecyalyties_ : public TStandardTable {
    Q_GADGET
public:
    enum Column { Teacherid, Specialnostid };
    Q_ENUM(Column)

    explicit Tvtspecyalyties_(TCstavrel *db);
    ~Tvtspecyalyties_() override;

    // 0 the column name, 1 its caption, 2 its current value, 3 "teacherspecialnosts." + name; else "error".
    QString GetTeacherid(int what) const { return ColumnInfo(Teacherid, what); }
    QString GetSpecialnostid(int what) const { return ColumnInfo(Specialnostid, what); }
    void SetTeacherid(const QString &v) { SetEdited(Teacherid, v); }
    void SetSpecialnostid(const QString &v) { SetEdited(Specialnostid, v); }

    static const TTableDescription &Description();
};
