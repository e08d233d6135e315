/*
 * Supplies the generic directory table with the texts and column description of `educations`, and
 * fills a caller's string list with its values. The description is derived from the texts and both
 * go to the base constructor, so the table and column names are spelt in one place here.
 */
#include "Uceducations.h"

#include "Ucstavrel.h"
#include "Ukeywords.h"

const TDirectoryTexts &Teducations::Texts()
{
    static const TDirectoryTexts t{
        .table = QStringLiteral("educations"),
        .column = QStringLiteral("education"),
        .columnCaption = QStringLiteral("Образование"),
        .caption = QStringLiteral("Справочник образований"),
        .readCaption = QStringLiteral("Не удалось прочитать запись из таблицы!"),
        .insertCaption = QStringLiteral("Не удалось вставить данные в базу данных!"),
        .emptyMessage = QStringLiteral("Пустое значение образования!"),
        .editorCaption = QStringLiteral("Редактирование таблицы наименований образования"),
        .editorNoMemory = QStringLiteral("Ошиюка выделения памяти!"),
    };
    return t;
}

const TTableDescription &Teducations::Description()
{
    static const TTableDescription d = DirectoryDescription(Texts());
    return d;
}

// No view in any mode: PrepareView of the standard form only stores the mode.
Teducations::Teducations(TCstavrel *db) : TDirectoryTable(db, Description(), Texts()) {}

Teducations::~Teducations() = default;

QString Teducations::NamesStatement()
{
    // One bare name serves as selected field and sort key, and LoadEducations passes it again to
    // ColumnToList; the selected column and the column read must stay the same.
    const QString column = GetEducation(0);
    return kwSelect + column + kwFrom + TableInfo(3) + kwOrderBy + column;
}

void Teducations::LoadEducations(QStringList &list, int blanks)
{
    if (db->OpenQuery(query.get(), NamesStatement(), QStringLiteral("Ошибка загрузки значений!")))
        db->ColumnToList(query.get(), GetEducation(0), list, blanks);
}
