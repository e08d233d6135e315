/*
 * Sets up the pupil table base for a view and answers every insert with a default result.
 */
#include "Ucvsls.h"

const TTableDescription &Tvsls::Description()
{
    static const TTableDescription d = PupilDescription(QStringLiteral("vod_students"), QStringLiteral("od_students"), true);
    return d;
}

const TGiftedHabits &Tvsls::Habits()
{
    static const TGiftedHabits h{.editorCaption = QStringLiteral("Редактирование ученика")};
    return h;
}

// The sequence name is an inherited member, so it is set in the body, after the base is built.
Tvsls::Tvsls(TCstavrel *db) : TPupilTable(db, Description(), Habits()) { sequenceName = kSequence; }

Tvsls::~Tvsls() = default;

TRCmd Tvsls::InsertRecord(bool) { return TRCmd(); }

