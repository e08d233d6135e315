#include "Ucspacecurses.h"

#include "Ukeywords.h"

const TDirectoryTexts &Tspacecurses::Texts()
{
    static const TDirectoryTexts t{
        .table = QStringLiteral("spacecurses"),
        .column = QStringLiteral("spacecurse"),
        .columnCaption = QStringLiteral("Место прохождения курсов"),
        .caption = QStringLiteral("Справочник мест прохождения курсов"),
        .readCaption = QStringLiteral("Не удалось прочитать запись из таблицы!"),
        .insertCaption = QStringLiteral("Не удалось вставить данные в базу данных!"),
        .emptyMessage = QStringLiteral("Пустое значение места прохождения!"),
        .editorCaption = QStringLiteral("Редактирование таблицы мест прохождения курсов"),
        .editorNoMemory = QStringLiteral("Ошиюка выделения памяти!"),
    };
    return t;
}

const TTableDescription &Tspacecurses::Description()
{
    static const TTableDescription d = DirectoryDescription(Texts());
    return d;
}

Tspacecurses::Tspacecurses(TCstavrel *db) : TDirectoryTable(db, Description(), Texts()) {}

Tspacecurses::~Tspacecurses() = default;

void Tspacecurses::PrepareView(qint16 mode)
{
    if (!EnterViewMode(mode))
        return;
    if (mode == 0)
        DefineStandardView({Spacecurse});
    else if (mode == 1)
        DefineStandardView({Spacecurse}, kwWhere + KeyInfo(0) + kwNotEquals + QStringLiteral("1"));
}
