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
    if (!EnterViewMode(mode))
        return;
    if (mode == 0) {
        DefineStandardView({Predmet});
    } else if (mode == 1) {
        // No duplicate removal: a subject with three textbooks in use is listed three times.
        const Tbooks books(db);
        DefineStandardView({Predmet}, kwComma + books.TableInfo(3) + kwWhere + books.GetPredmetid(3) + kwEquals
                                          + KeyInfo(3) + kwAnd + books.GetBlocked(3) + kwEquals
                                          + QStringLiteral("FALSE"));
    }
}
