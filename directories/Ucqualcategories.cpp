/*
 * Binds the generic directory table to `qualcategories`: it holds the table's texts, derives the
 * column description from them and hands both to the base constructor.
 */
#include "Ucqualcategories.h"

const TDirectoryTexts &Tqualcategories::Texts()
{
    static const TDirectoryTexts t{
        .table = QStringLiteral("qualcategories"),
        .column = QStringLiteral("qualcategory"),
        .columnCaption = QStringLiteral("Квалиф. категория"),
        .caption = QStringLiteral("Справочник квалификационных категорий"),
        .readCaption = QStringLiteral("Не удалось прочитать запись из таблицы!"),
        .insertCaption = QStringLiteral("Не удалось вставить данные в базу данных!"),
        .emptyMessage = QStringLiteral("Пустое значение квалиф. категории!"),
        .editorCaption = QStringLiteral("Редактирование таблицы квалификационных категорий"),
        .editorNoMemory = QStringLiteral("Ошиюка выделения памяти!"),
    };
    return t;
}

const TTableDescription &Tqualcategories::Description()
{
    // Built on the first call and kept until the program ends, so the reference stays valid.
    // Calling Texts() here, rather than reading a global, guarantees that the texts exist first,
    // whichever function is used first.
    static const TTableDescription d = DirectoryDescription(Texts());
    return d;
}

// No view in any mode: PrepareView of the standard form only stores the mode.
Tqualcategories::Tqualcategories(TCstavrel *db) : TDirectoryTable(db, Description(), Texts()) {}

Tqualcategories::~Tqualcategories() = default;
