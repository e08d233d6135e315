/*
 * Sets up the directory of event types from its texts and passes the description and habits to the
 * base class; PrepareView is not overridden here.
 */
#include "Ucodtps.h"

#include "Ukeywords.h"

const TEventDirectoryTexts &Todtps::Texts()
{
    static const TEventDirectoryTexts t{
        .table = QStringLiteral("od_concurs_type"),
        .caption = QStringLiteral("Справочник типов мероприятия"),
        .columnCaption = QStringLiteral("Тип мероприятия"),
        .emptyMessage = QStringLiteral("Пустое значение имени типа!"),
        .identifyExclusionEnd = kwSemicolon,
    };
    return t;
}

const TTableDescription &Todtps::Description()
{
    // Built from Texts at the first call, then shared by every object of the class.
    static const TTableDescription d = EventDirectoryDescription(Texts());
    return d;
}

const TGiftedHabits &Todtps::Habits()
{
    // Reading an empty id leaves the record untouched and answers code 2.
    static const TGiftedHabits h{.emptyIdReadsNothing = true};
    return h;
}

Todtps::Todtps(TCstavrel *db) : TGiftedTable(db, Description(), Habits()) {}

Todtps::~Todtps() = default;
