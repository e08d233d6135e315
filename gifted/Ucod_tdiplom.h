#pragma once
// Kinds of diploma won (`od_diplomtype`). Unlike the other event directories an empty id is
// refused rather than read as nothing, and an identification that excludes a record has no
// closing ";".

#include "Ucgifted.h"

class Tod_tdiplom : public TGiftedTable {
    Q_GADGET
public:
    enum Column { Name };
    Q_ENUM(Column)

    explicit Tod_tdiplom(TCstavrel *db);
    ~Tod_tdiplom() override;

    void PrepareView(qint16 mode) override; // mode 0 only

    // 0 "name", 1 "Диплом", 2 its current value, 3 "od_diplomtype.name"; else "error".
    QString GetName(int what) const { return ColumnInfo(Name, what); }

    static const TEventDirectoryTexts &Texts();
    static const TTableDescription &Description();
    static const TGiftedHabits &Habits();
};
