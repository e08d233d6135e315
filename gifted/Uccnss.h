#pragma once
// Events (`od_concurses`): olympiads and contests with their level, type, start date and
// olympiad subject (ids of the event directories). Edited in the event frame, which the
// program installs for this table.

#include "Ucgifted.h"

class Tcnss : public TGiftedTable {
    Q_GADGET
public:
    enum Column { Name, Level, Type, Date, Predmet };
    Q_ENUM(Column)

    explicit Tcnss(TCstavrel *db);
    ~Tcnss() override;

    // 0 the column name, 1 its caption, 2 its current value, 3 "od_concurses.<column>";
    // else "error".
    QString GetName(int what) const { return ColumnInfo(Name, what); }
    QString GetLevel(int what) const { return ColumnInfo(Level, what); }
    QString GetType(int what) const { return ColumnInfo(Type, what); }
    QString GetDate(int what) const { return ColumnInfo(Date, what); }
    QString GetPredmet(int what) const { return ColumnInfo(Predmet, what); }

    void SetName(const QString &value) { SetEdited(Name, value); }
    void SetLevel(const QString &value) { SetEdited(Level, value); }
    void SetType(const QString &value) { SetEdited(Type, value); }
    // Day first (dd.MM.yyyy), as the date editor gives it.
    void SetDate(const QString &value) { SetEdited(Date, value); }
    void SetPredmet(const QString &value) { SetEdited(Predmet, value); }

    static const TTableDescription &Description();
    static const TGiftedHabits &Habits();
};
