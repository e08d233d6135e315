/*
 * Describes the `specialities` table to the generic directory table and defines its single list
 * view, with the column description derived from the texts.
 */
#include "Ucspec.h"

const TDirectoryTexts &Tspec::Texts()
{
    static const TDirectoryTexts t{
        .table = QStringLiteral("specialities"),
        .column = QStringLiteral("speciality"),
        .columnCaption = QStringLiteral("Специальность"),
        .caption = QStringLiteral("Справочник специальностей"),
        .readCaption = QStringLiteral("Не удалось прочитать запись из таблицы!"),
        .insertCaption = QStringLiteral("Не удалось вставить данные в базу данных!"),
        .emptyMessage = QStringLiteral("Пустое значение специальности!"),
        .editorCaption = QStringLiteral("Редактирование таблицы специальностей"),
        // The one directory whose message is spelt right.
        .editorNoMemory = QStringLiteral("Ошибка выделения памяти!"),
    };
    return t;
}

const TTableDescription &Tspec::Description()
{
    static const TTableDescription d = DirectoryDescription(Texts());
    return d;
}

Tspec::Tspec(TCstavrel *db) : TDirectoryTable(db, Description(), Texts()) {}

Tspec::~Tspec() = default;

void Tspec::PrepareView(qint16 mode)
{
    // EnterViewMode must stay on the left of the && : it then runs for every mode, while the view
    // is defined in mode 0 alone. Swapped, other modes would not be entered.
    if (EnterViewMode(mode) && mode == 0)
        DefineView(StandardView({Speciality}));
}
