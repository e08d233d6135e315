#pragma once
// Specialities of workers (`teacherspecialnosts`) as the gifted-pupils program names them: a
// worker and a speciality, a link told by both.

#include "Ucgifted.h"

class Ttspecs : public TGiftedTable {
    Q_GADGET
public:
    enum Column { Teacherid, Specialnostid };
    Q_ENUM(Column)

    explicit Ttspecs(TCstavrel *db);
    ~Ttspecs() override;

    // 0 the column name, 1 its caption, 2 its current value, 3 "teacherspecialnosts.<column>";
    // else "error".
    QString GetTeacherid(int what) const { return ColumnInfo(Teacherid, what); }
    QString GetSpecialnostid(int what) const { return ColumnInfo(Specialnostid, what); }

    static const TTableDescription &Description();
    static const TGiftedHabits &Habits();
};
