/*
 * Sets up the directory of olympiad subjects: the texts become a one-column description, which the
 * constructor hands to the base class together with the habits. PrepareView then builds the list
 * for modes 0 and 1.
 */
#include "Ucod_predmet.h"

#include "Ukeywords.h"

const TEventDirectoryTexts &Tod_predmet::Texts()
{
    static const TEventDirectoryTexts t{
        .table = QStringLiteral("od_predmet"),
        .caption = QStringLiteral("Справочник предметов"),
        .columnCaption = QStringLiteral("Предмет"),
        .insertCaption = QStringLiteral("Не удалось вставить данные!"),
        .emptyMessage = QStringLiteral("Пустое значение предмета!"),
        .identifyExclusionEnd = kwSemicolon,
    };
    return t;
}

const TTableDescription &Tod_predmet::Description()
{
    // Kept static because the table goes on using the description after construction.
    static const TTableDescription d = EventDirectoryDescription(Texts());
    return d;
}

const TGiftedHabits &Tod_predmet::Habits()
{
    static const TGiftedHabits h{.emptyIdReadsNothing = true};
    return h;
}

Tod_predmet::Tod_predmet(TCstavrel *db) : TGiftedTable(db, Description(), Habits()) {}

Tod_predmet::~Tod_predmet() = default;

void Tod_predmet::PrepareView(qint16 mode)
{
    // EnterViewMode runs first for every mode; a mode such as 2 then leaves without defining a
    // list.
    if (!EnterViewMode(mode) || (mode != 0 && mode != 1))
        return;
    TViewDeclaration list = StandardView({Name});
    // The condition has to be added before DefineView receives the declaration.
    if (mode == 1)
        list.conditions.append(Description().QualifiedKey() + kwNotEquals + QStringLiteral("0"));
    DefineView(list);
}
