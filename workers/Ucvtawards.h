#pragma once
// A worker's awards (`teacherawards`; written through `vteacherawards`): the kind of award
// and its year. Statements name the kind before the year.

#include "Ucldb_ado.h"

class Tvtawards_ : public TStandardTable {
    Q_GADGET
public:
    enum Column { Teacherid, Yearaw, Awardid };
    Q_ENUM(Column)

    explicit Tvtawards_(TCstavrel *db);
    ~Tvtawards_() override;

    // 0 the column name, 1 its caption, 2 its current value, 3 "teacherawards." + name; else "error".
    QString GetTeacherid(int what) const { return ColumnInfo(Teacherid, what); }
    QString GetYearaw(int what) const { return ColumnInfo(Yearaw, what); }
    QString GetAwardid(int what) const { return ColumnInfo(Awardid, what); }
    void SetTeacherid(const QString &v) { SetEdited(Teacherid, v); }
    void SetYearaw(const QString &v) { SetEdited(Yearaw, v); }
    void SetAwardid(const QString &v) { SetEdited(Awardid, v); }

    static const TTableDescription &Description();
};
