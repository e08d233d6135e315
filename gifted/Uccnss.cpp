/*
 * Supplies the events table with what the generic table code needs to read, check and identify its
 * rows. The constructor hands the base class two constant records, the description of the table
 * with its columns and the captions of its editing window. Both records are built on first use and
 * then stay until the program ends.
 */
#include "Uccnss.h"

// The columns stand in the order of the header's enum Column, whose values the getters and setters
// pass to the base class, so a column added or moved here has to be added or moved there too.
const TTableDescription &Tcnss::Description()
{
    // The directory ids are compared as numbers (" 3" is 3) and must be whole numbers; the
    // name and the date as texts.
    static const TTableDescription d{
        .table = QStringLiteral("od_concurses"),
        .key = QStringLiteral("id"),
        .caption = QStringLiteral("Мероприятия"),
        .keyCaption = QStringLiteral("id"),
        .columns = {
            {.name = QStringLiteral("name"), .caption = QStringLiteral("Наименования мероприятия"),
             .required = QStringLiteral("Пустое значение имени!")},
            {.name = QStringLiteral("level"), .caption = QStringLiteral("Уровень"),
             .required = QStringLiteral("Пустое значение уровня!"), .literal = TLiteral::Integer, .change = TChange::Int},
            {.name = QStringLiteral("type"), .caption = QStringLiteral("Тип"), .required = QStringLiteral("Пустое значение типа!"),
             .clean = TClean::None, .literal = TLiteral::Integer, .change = TChange::Int},
            {.name = QStringLiteral("date"), .caption = QStringLiteral("Дата начала"),
             .required = QStringLiteral("Пустое значение даты!"), .clean = TClean::None, .literal = TLiteral::Date},
            {.name = QStringLiteral("predmet"), .caption = QStringLiteral("Предмет"),
             .required = QStringLiteral("Пустое значение предмета!"), .clean = TClean::None, .literal = TLiteral::Integer,
             .change = TChange::Int},
        },
        // Two events differing in level alone are two events.
        .identify = {QStringLiteral("name"), QStringLiteral("type"), QStringLiteral("date"), QStringLiteral("level"),
                     QStringLiteral("predmet")},
        .labelPattern = QStringLiteral("{name}, {date}"),
        .readCaption = TGiftedTable::kReadCaption,
        .identifyCaption = TGiftedTable::kReadCaption,
    };
    return d;
}

const TGiftedHabits &Tcnss::Habits()
{
    static const TGiftedHabits h{.editorCaption = QStringLiteral("Редактирование таблицы мероприятий")};
    return h;
}

// Both functions are static and need no object, so they may be called here, before the base class
// is constructed.
Tcnss::Tcnss(TCstavrel *db) : TGiftedTable(db, Description(), Habits()) {}

Tcnss::~Tcnss() = default;
