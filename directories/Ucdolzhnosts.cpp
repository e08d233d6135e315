/*
 * Describes the directory of posts, which has a second column besides the name. That column is
 * declared but kept out of reading and writing; the rest follows TDirectoryTable.
 */
#include "Ucdolzhnosts.h"

using namespace Qt::StringLiterals;

const TDirectoryTexts &Tdolzhnosts::Texts()
{
    static const TDirectoryTexts t{
        .table = QStringLiteral("dolzhnosts"),
        .column = QStringLiteral("dolzhnost"),
        .columnCaption = QStringLiteral("Должность"),
        .caption = QStringLiteral("Справочник должностей"),
        .readCaption = QStringLiteral("Не удалось прочитать запись из таблицы должностей!"),
        .insertCaption = QStringLiteral("Не удалось вставить данные в базу данных!"),
        .emptyMessage = QStringLiteral("Пустое значение должности!"),
        .editorCaption = QStringLiteral("Редактирование таблицы должностей"),
        .editorNoMemory = QStringLiteral("Ошиюка выделения памяти!"),
    };
    return t;
}

const TTableDescription &Tdolzhnosts::Description()
{
    // The lambda lets the common description be extended before it becomes constant; it runs once,
    // on the first call.
    static const TTableDescription d = [] {
        TTableDescription t = DirectoryDescription(Texts());
        // Never read, compared or written: the database keeps it (default false).
        t.columns.append(UnwrittenColumn(u"blocked"_s, u"Блокировка использования"_s));
        // Limits reading to the name column, so the appended one is not fetched.
        t.readOrder = {Texts().column};
        return t;
    }();
    return d;
}

Tdolzhnosts::Tdolzhnosts(TCstavrel *db) : TDirectoryTable(db, Description(), Texts()) {}

Tdolzhnosts::~Tdolzhnosts() = default;

void Tdolzhnosts::PrepareView(qint16 mode)
{
    // Modes other than 0 are passed to EnterViewMode too but get no list here.
    if (EnterViewMode(mode) && mode == 0)
        DefineView(StandardView({Dolzhnost}));
}
