#pragma once
// Olympiad subjects (`od_predmet`). Row 0 stands for "no subject": the pick list of
// mode 1 leaves it out.

#include "Ucgifted.h"

class Tod_predmet : public TGiftedTable {
    Q_GADGET
public:
    enum Column { Name };
    Q_ENUM(Column)

    explicit Tod_predmet(TCstavrel *db);
    ~Tod_predmet() override;

    // Mode 0 lists every subject, mode 1 all but row 0.
    void PrepareView(qint16 mode) override;

    // 0 "name", 1 "Предмет", 2 its current value, 3 "od_predmet.name"; else "error".
    QString GetName(int what) const { return ColumnInfo(Name, what); }

    static const TEventDirectoryTexts &Texts();
    static const TTableDescription &Description();
    static const TGiftedHabits &Habits();
};
