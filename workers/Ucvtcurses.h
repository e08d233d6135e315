#pragma once
// A worker's advanced-training courses (`teachercurses`; written through `vteachercurses`):
// where, on what topic, from which day to which. The topic, empty too, tells courses apart.

#include "Ucldb_ado.h"

class Tvtcurses_ : public TStandardTable {
    Q_GADGET
public:
    enum Column { Teacherid, Spacecurseid, Nmproblem, Dtbc, Dtec };
    Q_ENUM(Column)

    explicit Tvtcurses_(TCstavrel *db);
    ~Tvtcurses_() override;

    // 0 the column name, 1 its caption, 2 its current value, 3 "teachercurses." + name; else "error".
    QString GetTeacherid(int what) const { return ColumnInfo(Teacherid, what); }
    QString GetSpacecurseid(int what) const { return ColumnInfo(Spacecurseid, what); }
    QString GetNmproblem(int what) const { return ColumnInfo(Nmproblem, what); }
    QString GetDtbc(int what) const { return ColumnInfo(Dtbc, what); }
    QString GetDtec(int what) const { return ColumnInfo(Dtec, what); }
    void SetTeacherid(const QString &v) { SetEdited(Teacherid, v); }
    void SetSpacecurseid(const QString &v) { SetEdited(Spacecurseid, v); }
    void SetNmproblem(const QString &v) { SetEdited(Nmproblem, v); }
    void SetDtbc(const QString &v) { SetEdited(Dtbc, v); }
    void SetDtec(const QString &v) { SetEdited(Dtec, v); }

    static const TTableDescription &Description();
};
