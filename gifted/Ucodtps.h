#pragma once
// Types of event (`od_concurs_type`): olympiad, contest and the like. No list of its own.

#include "Ucgifted.h"

class Todtps : public TGiftedTable {
    Q_GADGET
public:
    enum Column { Name };
    Q_ENUM(Column)

    explicit Todtps(TCstavrel *db);
    ~Todtps() override;

    // 0 "name", 1 "Тип мероприятия", 2 its current value, 3 "od_concurs_type.name"; else "error".
    QString GetName(int what) const { return ColumnInfo(Name, what); }

    static const TEventDirectoryTexts &Texts();
    static const TTableDescription &Description();
    static const TGiftedHabits &Habits();
};
