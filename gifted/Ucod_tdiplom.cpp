/*
 * Sets up the directory of diploma kinds from its texts and defines its single list, which shows
 * the name column.
 */
#include "Ucod_tdiplom.h"


const TEventDirectoryTexts &Tod_tdiplom::Texts()
{
    // Two texts are left out on purpose of the defaults: insertCaption stays
    // Tdbtable::kInsertCaption and identifyExclusionEnd stays empty.
    static const TEventDirectoryTexts t{
        .table = QStringLiteral("od_diplomtype"),
        .caption = QStringLiteral("Таблица наименований дипломов"),
        .columnCaption = QStringLiteral("Диплом"),
        .emptyMessage = QStringLiteral("Пустое значение типа диплома!"),
    };
    return t;
}

const TTableDescription &Tod_tdiplom::Description()
{
    static const TTableDescription d = EventDirectoryDescription(Texts());
    return d;
}

const TGiftedHabits &Tod_tdiplom::Habits()
{
    static const TGiftedHabits h{};
    return h;
}

Tod_tdiplom::Tod_tdiplom(TCstavrel *db) : TGiftedTable(db, Description(), Habits()) {}

Tod_tdiplom::~Tod_tdiplom() = default;

void Tod_tdiplom::PrepareView(qint16 mode)
{
    // EnterViewMode stands on the left of the test so that it runs for every mode, even those that
    // define no list.
    if (EnterViewMode(mode) && mode == 0)
        DefineView(StandardView({Name}));
}
