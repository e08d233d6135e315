/*
 * Describes the `predmets` table to the generic directory table and declares its two list views.
 * Texts feeds Description, and the constructor passes both to the base. PrepareView starts from
 * the plain list and, for mode 1, widens it with the textbooks table before defining it.
 */
#include "Ucpredmets.h"

#include "Ucbooks.h"
#include "Ukeywords.h"

const TDirectoryTexts &Tpredmets::Texts()
{
    static const TDirectoryTexts t{
        .table = QStringLiteral("predmets"),
        .column = QStringLiteral("predmet"),
        .columnCaption = QStringLiteral("Предмет"),
        .caption = QStringLiteral("Справочник предметов"),
        .readCaption = QStringLiteral("Не удалось прочитать запись из таблицы!"),
        .insertCaption = QStringLiteral("Не удалось вставить данные!"),
        .emptyMessage = QStringLiteral("Пустое значение поля 'Предмет'!"),
        .editorCaption = QStringLiteral("Редактирование таблицы предметов"),
        .editorNoMemory = QStringLiteral("Ошиюка выделения памяти!"),
    };
    return t;
}

const TTableDescription &Tpredmets::Description()
{
    static const TTableDescription d = DirectoryDescription(Texts());
    return d;
}

Tpredmets::Tpredmets(TCstavrel *db) : TDirectoryTable(db, Description(), Texts()) {}

Tpredmets::~Tpredmets() = default;

void Tpredmets::PrepareView(qint16 mode)
{
    // EnterViewMode stands first so that it also runs for modes without a view; those then leave
    // before anything is defined.
    if (!EnterViewMode(mode) || (mode != 0 && mode != 1))
        return;
    TViewDeclaration list = StandardView({Predmet});
    if (mode == 1) {
        // The subjects of the textbooks in use. No duplicate removal: a subject with three
        // textbooks in use is listed three times.
        const TTableDescription &books = Tbooks::Description();
        list.relations.append(books.table);
        list.joins = {{books.Qualified(Tbooks::Predmetid), Description().QualifiedKey()}};
        // In SQL a comparison with NULL is not true, so a textbook whose flag is NULL does not
        // bring its subject into the list.
        list.conditions = {books.Qualified(Tbooks::Blocked) + kwEquals + QStringLiteral("FALSE")};
    }
    DefineView(list);
}
