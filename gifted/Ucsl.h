#pragma once
// Pupils (`od_students`): surname, name, patronymic, birth date and address. A pupil is told by
// the first four; the address takes no part. Edited in the pupil frame, which the program
// installs for this table. The view of pupils (Ucvsls) has the same columns.

#include "Ucgifted.h"

// The pupils' columns over `table`; updates go to `updateTable` when it is not the table.
// `cleanBirthDate`: the edited birth date is cleaned like a text.
TTableDescription PupilDescription(const QString &table, const QString &updateTable, bool cleanBirthDate);

// What the table and the view of pupils share: columns, accessors and list.
class TPupilTable : public TGiftedTable {
    Q_GADGET
public:
    enum Column { Surname, Name, Fname, Borndate, Address };
    Q_ENUM(Column)

    using TGiftedTable::TGiftedTable;

    // Mode 0: the key and the five columns.
    void PrepareView(qint16 mode) override;

    // 0 the column name, 1 its caption, 2 its current value, 3 "<table>.<column>", 4 its
    // edited value, 5 its SQL literal; else "error". The address answers 0 to 3 only.
    QString GetSurname(int what) const { return ColumnInfoEdited(Surname, what); }
    QString GetName(int what) const { return ColumnInfoEdited(Name, what); }
    QString GetFname(int what) const { return ColumnInfoEdited(Fname, what); }
    QString GetBorndate(int what) const { return ColumnInfoEdited(Borndate, what); }
    QString GetAddress(int what) const { return ColumnInfo(Address, what); }

    void SetSurname(const QString &value) { SetEdited(Surname, value); }
    void SetName(const QString &value) { SetEdited(Name, value); }
    void SetFname(const QString &value) { SetEdited(Fname, value); }
    // Day first (dd.MM.yyyy), as the date editor gives it.
    void SetBorndate(const QString &value) { SetEdited(Borndate, value); }
    void SetAddress(const QString &value) { SetEdited(Address, value); }
};

class Tsl : public TPupilTable {
public:
    explicit Tsl(TCstavrel *db);
    ~Tsl() override;

    static const TTableDescription &Description();
    static const TGiftedHabits &Habits();
};
