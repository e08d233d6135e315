#pragma once
// Mentors of participations (`od_teachermanage`): a participation and the place of work of its
// mentor. A participation has one mentor link (the database keeps it unique).

#include "Ucgifted.h"

class Tod_tmanage : public TGiftedTable {
    Q_GADGET
public:
    enum Column { Diplom, Idtws };
    Q_ENUM(Column)

    explicit Tod_tmanage(TCstavrel *db);
    ~Tod_tmanage() override;

    // 0 "idtws", 1 " ид. места работы", 2 its current value, 3 "od_teachermanage.idtws"; else "error".
    QString GetIdtws(int what) const { return ColumnInfo(Idtws, what); }
    // The participation whose link IdentifyRecord looks for.
    void SetDiplom(const QString &value) { SetEdited(Diplom, value); }
    // The mentor's place of work (the participants editor).
    void SetIdtws(const QString &value) { SetEdited(Idtws, value); }

    static const TTableDescription &Description();
    static const TGiftedHabits &Habits();
};
