/*
 * Describes the links between participations and the mentors' places of work. A link is looked up
 * by its participation: SetDiplom gives the edited value that identification compares, and
 * GetIdtws reads the place of work from the current record.
 */
#include "Ucod_tmanage.h"

const TTableDescription &Tod_tmanage::Description()
{
    // The two columns follow enum Column, diplom at 0 and idtws at 1. Since idtws is not in the
    // identification, a link is found whatever place of work it names. Participation 15 with place
    // 7 is labelled "15#7".
    static const TTableDescription d{
        .table = QStringLiteral("od_teachermanage"),
        .key = QStringLiteral("id"),
        .caption = QStringLiteral("Таблица связей учеников с наставниками"),
        .keyCaption = QStringLiteral("id"),
        .columns = {
            {.name = QStringLiteral("diplom"), .caption = QStringLiteral("ид. dmanage"),
             .required = QStringLiteral("Пустое значение ид. участия!"), .literal = TLiteral::Integer,
             .change = TChange::Int},
            {.name = QStringLiteral("idtws"), .caption = QStringLiteral(" ид. места работы"),
             .required = QStringLiteral("Пустое значение ид. места работы!"), .literal = TLiteral::Integer,
             .change = TChange::Int},
        },
        // By the participation alone.
        .identify = {QStringLiteral("diplom")},
        .labelPattern = QStringLiteral("{diplom}#{idtws}"),
        .readCaption = TGiftedTable::kReadCaption,
        .identifyCaption = TGiftedTable::kReadCaption,
    };
    return d;
}

const TGiftedHabits &Tod_tmanage::Habits()
{
    // No caption, so there is no edit frame; an empty id goes on to the base class.
    static const TGiftedHabits h{};
    return h;
}

Tod_tmanage::Tod_tmanage(TCstavrel *db) : TGiftedTable(db, Description(), Habits()) {}

Tod_tmanage::~Tod_tmanage() = default;
