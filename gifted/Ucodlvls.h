#pragma once
// Levels of event (`od_concurs_levels`): school, district, regional and so on.

#include "Ucgifted.h"

class Todlvls : public TGiftedTable {
    Q_GADGET
public:
    enum Column { Name };
    Q_ENUM(Column)

    explicit Todlvls(TCstavrel *db);
    ~Todlvls() override;

    void PrepareView(qint16 mode) override; // mode 0 only

    // 0 "name", 1 "Уровень мероприятия", 2 its current value, 3 "od_concurs_levels.name"; else "error".
    QString GetName(int what) const { return ColumnInfo(Name, what); }

    static const TEventDirectoryTexts &Texts();
    static const TTableDescription &Description();
    static const TGiftedHabits &Habits();
};
