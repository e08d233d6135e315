#pragma once
// The links between textbooks and their authors (`confbooksauthors`): one row per author of
// each textbook. Only the textbook frame uses it: it reads a textbook's links, and writes
// new ones and deletes old ones in the textbook's own script (InsertRecord and DeleteById
// without executing). No list, no editor.

#include "Ucldb_ado.h"

class Tcnfbkau : public TStandardTable {
    Q_GADGET
public:
    enum Column { Authorid, Bookid };
    Q_ENUM(Column)

    explicit Tcnfbkau(TCstavrel *db);
    ~Tcnfbkau() override;

    // 0 the column name, 1 its caption, 2 its current value, 3 "confbooksauthors." + name;
    // else "error".
    QString GetAuthorid(int what) const { return ColumnInfo(Authorid, what); }
    QString GetBookid(int what) const { return ColumnInfo(Bookid, what); }
    void SetAuthorid(const QString &v) { SetEdited(Authorid, v); }
    void SetBookid(const QString &v) { SetEdited(Bookid, v); }

    static const TTableDescription &Description();
};
