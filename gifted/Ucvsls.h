#pragma once
// Pupils as the view `vod_students` gives them: read there, updated in `od_students`, never
// inserted.

#include "Ucsl.h"

class Tvsls : public TPupilTable {
public:
    explicit Tvsls(TCstavrel *db);
    ~Tvsls() override;

    // Code 1 at once: nothing is checked, shown or run.
    TRCmd InsertRecord(bool execute) override;

    static const TTableDescription &Description();
    static const TGiftedHabits &Habits();
    // The pupils' own: the view has none.
    static inline const QString kSequence = QStringLiteral("od_students_id_seq");
};
