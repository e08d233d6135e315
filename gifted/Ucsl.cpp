/*
 * Describes pupils and prepares their list. PupilDescription builds the columns for a given table,
 * Tsl::Description adapts the result for od_students, and TPupilTable::PrepareView lists the
 * columns by their enum positions.
 */
#include "Ucsl.h"

// The columns must keep the order of TPupilTable::Column, from surname at 0 to address at 4. The
// birth date is written as a date literal whichever way cleanBirthDate chooses its cleaning. The
// address has no required message and is not used to identify a pupil.
TTableDescription PupilDescription(const QString &table, const QString &updateTable, bool cleanBirthDate)
{
    const QString readCaption = QStringLiteral("Не удалось прочитать запись из таблицы учеников");
    return {
        .table = table,
        .key = QStringLiteral("id"),
        .caption = QStringLiteral("Ученики"),
        .keyCaption = QStringLiteral("id"),
        .columns = {
            {.name = QStringLiteral("surname"), .caption = QStringLiteral("Фамилия"),
             .required = QStringLiteral("Пустое значение фамилии!")},
            {.name = QStringLiteral("name"), .caption = QStringLiteral("Имя"), .required = QStringLiteral("Пустое значение имени!")},
            {.name = QStringLiteral("fname"), .caption = QStringLiteral("Отчество"),
             .required = QStringLiteral("Пустое значение отчества")},
            {.name = QStringLiteral("borndate"), .caption = QStringLiteral("Дата рождения"),
             .clean = cleanBirthDate ? TClean::Text : TClean::None, .literal = TLiteral::Date},
            {.name = QStringLiteral("address"), .caption = QStringLiteral("Адрес")},
        },
        .identify = {QStringLiteral("surname"), QStringLiteral("name"), QStringLiteral("fname"), QStringLiteral("borndate")},
        .updateTable = updateTable,
        .labelPattern = QStringLiteral("{surname} {name} {fname}, д.р. {borndate}"),
        .readCaption = readCaption,
        .identifyCaption = readCaption + u'!',
    };
}

const TTableDescription &Tsl::Description()
{
    // The lambda lets the description be completed before it becomes const; an empty updateTable
    // means updates go to od_students itself.
    static const TTableDescription d = [] {
        TTableDescription pupils = PupilDescription(QStringLiteral("od_students"), QString(), false);
        pupils.extra = QStringLiteral("address");
        return pupils;
    }();
    return d;
}

const TGiftedHabits &Tsl::Habits()
{
    // The caption is what makes ShowEditor go on to the hook.
    static const TGiftedHabits h{.editorCaption = QStringLiteral("Редактирование ученика")};
    return h;
}

Tsl::Tsl(TCstavrel *db) : TPupilTable(db, Description(), Habits()) {}

Tsl::~Tsl() = default;

// Defined once for TPupilTable, so classes derived from it share the list unless they override it.
void TPupilTable::PrepareView(qint16 mode)
{
    if (EnterViewMode(mode) && mode == 0)
        DefineView(StandardView({Surname, Name, Fname, Borndate, Address}));
}
