/*
 * Supplies the texts of the award directory and a one-column list, leaving the record work to
 * TDirectoryTable. Names get no special form here: nameForm keeps its null default.
 */
#include "Ucawards.h"

const TDirectoryTexts &Tawards::Texts()
{
    static const TDirectoryTexts t{
        .table = QStringLiteral("awards"),
        .column = QStringLiteral("award"),
        .columnCaption = QStringLiteral("Наименование поощрения"),
        .caption = QStringLiteral("Справочник поощрений"),
        .readCaption = QStringLiteral("Не удалось прочитать запись из таблицы!"),
        .insertCaption = QStringLiteral("Не удалось вставить данные в базу данных!"),
        .emptyMessage = QStringLiteral("Пустое значение поощрения!"),
        .editorCaption = QStringLiteral("Редактирование таблицы поощеренй"),
        .editorNoMemory = QStringLiteral("Ошиюка выделения памяти!"),
    };
    return t;
}

const TTableDescription &Tawards::Description()
{
    static const TTableDescription d = DirectoryDescription(Texts());
    return d;
}

Tawards::Tawards(TCstavrel *db) : TDirectoryTable(db, Description(), Texts()) {}

Tawards::~Tawards() = default;

void Tawards::PrepareView(qint16 mode)
{
    // EnterViewMode is called for every mode, but only mode 0 gets a view; for any other mode
    // nothing is defined here.
    if (EnterViewMode(mode) && mode == 0)
        DefineView(StandardView({Award}));
}
