#pragma once
// The textbooks of a workload row (`confngrbks`; written through `vconfngrbks`): one row per
// pair of workload row and textbook, so saving a known pair changes nothing.

#include "Ucldb_ado.h"

class Tvcnfngbk_ : public TStandardTable {
    Q_GADGET
public:
    enum Column { Ngrid, Bookid };
    Q_ENUM(Column)

    explicit Tvcnfngbk_(TCstavrel *db);
    ~Tvcnfngbk_() override;

    // 0 the column name, 1 its caption, 2 its current value, 3 "confngrbks." + name; else "error".
    QString GetNgrid(int what) const { return ColumnInfo(Ngrid, what); }
    QString GetBookid(int what) const { return ColumnInfo(Bookid, what); }
    void SetNgrid(const QString &v) { SetEdited(Ngrid, v); }
    void SetBookid(const QString &v) { SetEdited(Bookid, v); }

    static const TTableDescription &Description();
};
