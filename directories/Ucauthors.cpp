#include "Ucauthors.h"

const TDirectoryTexts &Tauthors::Texts()
{
    static const TDirectoryTexts t{
        .table = QStringLiteral("authors"),
        .column = QStringLiteral("author"),
        .columnCaption = QStringLiteral("Авторы учебников"),
        .caption = QStringLiteral("Справочник авторов учебников"),
        .readCaption = QStringLiteral("Не удалось прочитать запись из таблицы авторов!"),
        .insertCaption = QStringLiteral("Не удалось вставить данные в базу данных!"),
        .emptyMessage = QStringLiteral("Пустое значение автора!"),
        .editorCaption = QStringLiteral("Редактирование таблицы авторов"),
        .editorNoMemory = QStringLiteral("Ошиюка выделения памяти!"),
    };
    return t;
}

const TTableDescription &Tauthors::Description()
{
    static const TTableDescription d = DirectoryDescription(Texts());
    return d;
}

Tauthors::Tauthors(TCstavrel *db) : TDirectoryTable(db, Description(), Texts()) {}

Tauthors::~Tauthors() = default;

void Tauthors::PrepareView(qint16 mode)
{
    if (EnterViewMode(mode) && mode == 0)
        DefineView(StandardView({Author}, TNaming::Bare));
}
