/*
 * Describes the `spacecurses` table to the generic directory table and defines its list in two
 * modes. Both modes share one declaration, to which mode 1 adds a condition on the key.
 */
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
    // The mode is entered before it is tested, so another mode is still passed to EnterViewMode
    // but gets no view.
    if (!EnterViewMode(mode) || (mode != 0 && mode != 1))
        return;
    TViewDeclaration list = StandardView({Spacecurse});
    // The row is recognised by its key, not by its text: renaming it keeps it out of the list, but
    // storing it under another key would let it in.
    if (mode == 1)
        list.conditions = {KeyInfo(0) + kwNotEquals + QStringLiteral("1")};
    DefineView(list);
}
