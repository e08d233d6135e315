#pragma once
// A worker's places of work (`workspaces`; written through `vwspaces`): one row per academic
// year and institution and position. The rate is typed freely and stored by the rate rule;
// the pay grade is read and held but never written.

#include "Ucldb_ado.h"

class Tvtws_ : public TStandardTable {
    Q_GADGET
public:
    enum Column { Scoollid, Dolzhnostid, Cvalcategid, Razryadid, Exedinst, Exdolzhn, Stavka, Idtacyear };
    Q_ENUM(Column)

    explicit Tvtws_(TCstavrel *db);
    ~Tvtws_() override;

    // Cleans as described, then the rate rule on stavka.
    void NormalizeValues() override;

    // The rate as stored: blanks removed; empty or unreadable is -1; above 5 it is hours,
    // divided by 18; two decimals (half-way away from zero), ".00" dropped, a decimal point.
    static QString RateText(const QString &typed);

    // 0 the column name, 1 its caption, 2 its current value, 3 "workspaces." + name; else "error".
    QString GetScoollid(int what) const { return ColumnInfo(Scoollid, what); }
    QString GetDolzhnostid(int what) const { return ColumnInfo(Dolzhnostid, what); }
    QString GetCvalcategid(int what) const { return ColumnInfo(Cvalcategid, what); }
    QString GetRazryadid(int what) const { return ColumnInfo(Razryadid, what); }
    QString GetExedinst(int what) const { return ColumnInfo(Exedinst, what); }
    QString GetExdolzhn(int what) const { return ColumnInfo(Exdolzhn, what); }
    QString GetStavka(int what) const { return ColumnInfo(Stavka, what); }
    QString GetIdtacyear(int what) const { return ColumnInfo(Idtacyear, what); }
    void SetScoollid(const QString &v) { SetEdited(Scoollid, v); }
    void SetDolzhnostid(const QString &v) { SetEdited(Dolzhnostid, v); }
    void SetCvalcategid(const QString &v) { SetEdited(Cvalcategid, v); }
    void SetRazryadid(const QString &v) { SetEdited(Razryadid, v); }
    void SetExedinst(const QString &v) { SetEdited(Exedinst, v); }
    void SetExdolzhn(const QString &v) { SetEdited(Exdolzhn, v); }
    void SetStavka(const QString &v) { SetEdited(Stavka, v); }
    void SetIdtacyear(const QString &v) { SetEdited(Idtacyear, v); }

    static const TTableDescription &Description();
};
