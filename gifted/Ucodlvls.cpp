/*
 * Sets up the directory of event levels from its texts, with one required name column and one
 * list. Texts feeds Description, and the constructor passes that and the habits to the base class.
 */
#include "Ucodlvls.h"

#include "Ukeywords.h"

const TEventDirectoryTexts &Todlvls::Texts()
{
    static const TEventDirectoryTexts t{
        .table = QStringLiteral("od_concurs_levels"),
        .caption = QStringLiteral("Справочник уровней мероприятия"),
        .columnCaption = QStringLiteral("Уровень мероприятия"),
        .emptyMessage = QStringLiteral("Пустое значение уровня!"),
        .identifyExclusionEnd = kwSemicolon,
    };
    return t;
}

const TTableDescription &Todlvls::Description()
{
    static const TTableDescription d = EventDirectoryDescription(Texts());
    return d;
}

const TGiftedHabits &Todlvls::Habits()
{
    // An empty id gives code 2 without reaching the base class.
    static const TGiftedHabits h{.emptyIdReadsNothing = true};
    return h;
}

Todlvls::Todlvls(TCstavrel *db) : TGiftedTable(db, Description(), Habits()) {}

Todlvls::~Todlvls() = default;

void Todlvls::PrepareView(qint16 mode)
{
    // Other modes are still entered, but define no list.
    if (EnterViewMode(mode) && mode == 0)
        DefineView(StandardView({Name}));
}
