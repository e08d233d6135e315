/*
 * Supplies the table description and the default habits from which a Ttspecs sets up its
 * TGiftedTable base; both come from static functions, so the constructor can pass them before the
 * object itself exists.
 */
#include "Uctspecs.h"

const TTableDescription &Ttspecs::Description()
{
    // Built on the first call and shared by reference afterwards. The columns stand in the order
    // of the enum Column, Teacherid 0 and Specialnostid 1, so a change to one order needs the same
    // change to the other.
    static const TTableDescription d{
        .table = QStringLiteral("teacherspecialnosts"),
        .key = QStringLiteral("id"),
        .caption = QStringLiteral("Справочник специальностей работников"),
        .keyCaption = QStringLiteral("id"),
        .columns = {
            {.name = QStringLiteral("teacherid"), .caption = QStringLiteral("ид. работника"),
             .required = QStringLiteral("Пустое значение ид. работника!"), .clean = TClean::Number,
             .literal = TLiteral::Integer, .change = TChange::Int},
            {.name = QStringLiteral("specialnostid"), .caption = QStringLiteral(" ид. специальности"),
             .required = QStringLiteral("Пустое значение ид. специальности!"), .clean = TClean::Number,
             .literal = TLiteral::Integer, .change = TChange::Int},
        },
        .identify = {QStringLiteral("teacherid"), QStringLiteral("specialnostid")},
        .label = QStringLiteral("teacherid"),
        .extra = QStringLiteral("specialnostid"),
        .readCaption = TGiftedTable::kReadCaption,
        .identifyCaption = TGiftedTable::kReadCaption,
    };
    return d;
}

const TGiftedHabits &Ttspecs::Habits()
{
    static const TGiftedHabits h{};
    return h;
}

Ttspecs::Ttspecs(TCstavrel *db) : TGiftedTable(db, Description(), Habits()) {}

Ttspecs::~Ttspecs() = default;
