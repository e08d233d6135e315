#pragma once
// The teaching workload of a place of work (`nagruzka`; written through `vnagruzka`): a
// subject taught to a class or group, the textbooks in use as text, and the hours. A row is
// known by its place, subject, group and note, so saving a known row updates its textbooks
// and hours.

#include "Ucldb_ado.h"

class Tvnagruzka_ : public TStandardTable {
    Q_GADGET
public:
    enum Column { Workspaceid, Predmetid, Namegroup, Addinf, Booksinf, Hours };
    Q_ENUM(Column)

    explicit Tvnagruzka_(TCstavrel *db);
    ~Tvnagruzka_() override;

    // Cleans as described, then the hours rule on hours (with its message).
    void NormalizeValues() override;

    // The hours as stored: blanks removed; two decimals at most, ".00" dropped, a decimal
    // point. Empty or unreadable gives -1 and sets `failed`.
    static QString HoursText(const QString &typed, bool *failed);

    // 0 the column name, 1 its caption, 2 its current value, 3 "nagruzka." + name; else "error".
    QString GetWorkspaceid(int what) const { return ColumnInfo(Workspaceid, what); }
    QString GetPredmetid(int what) const { return ColumnInfo(Predmetid, what); }
    QString GetNamegroup(int what) const { return ColumnInfo(Namegroup, what); }
    QString GetAddinf(int what) const { return ColumnInfo(Addinf, what); }
    QString GetBooksinf(int what) const { return ColumnInfo(Booksinf, what); }
    QString GetHours(int what) const { return ColumnInfo(Hours, what); }
    void SetWorkspaceid(const QString &v) { SetEdited(Workspaceid, v); }
    void SetPredmetid(const QString &v) { SetEdited(Predmetid, v); }
    void SetNamegroup(const QString &v) { SetEdited(Namegroup, v); }
    void SetAddinf(const QString &v) { SetEdited(Addinf, v); }
    void SetBooksinf(const QString &v) { SetEdited(Booksinf, v); }
    void SetHours(const QString &v) { SetEdited(Hours, v); }

    static const TTableDescription &Description();
    static inline const QString kBadHours = QStringLiteral("Неправильное значение часов!");
};
