#pragma once
// The constants table `consts`: named constants in groups ("statusei": the
// statuses of an institution, "xmlstate": the states of a filled data-collection form).
// Other windows read a group into their choice lists, look up a constant's id by its text
// with GetValue, and join the table into their views by the names the accessors give.

#include "Ucldb_ado.h"

class Tconsts : public TStandardTable {
    Q_GADGET
public:
    enum Column { Constname, Typeconst };
    Q_ENUM(Column)

    explicit Tconsts(TCstavrel *db);
    ~Tconsts() override;

    // Mode 0 only: the standard list of all columns.
    void PrepareView(qint16 mode) override;

    // 0 the column name, 1 its caption, 2 its current value, 3 "consts." + name; else "error".
    QString GetConstname(int what) const { return ColumnInfo(Constname, what); }
    QString GetTypeconst(int what) const { return ColumnInfo(Typeconst, what); }
    // The class has no Set accessors: constants change through the owner of the database.
    // (SetEdited of the base serves tests and tools.)

    static const TTableDescription &Description();
};
