#include "Ucconsts.h"

const TTableDescription &Tconsts::Description()
{
    static const TTableDescription d = [] {
        TTableDescription t;
        t.table = QStringLiteral("consts");
        t.key = QStringLiteral("id");
        t.caption = QStringLiteral("Таблица констант");
        t.keyCaption = QStringLiteral("Код константы");
        t.columns = {
            TextColumn(QStringLiteral("constname"), QStringLiteral("Значение константы"),
                       QStringLiteral("Пустое значение наименования константы!")),
            TextColumn(QStringLiteral("typeconst"), QStringLiteral("Группа"),
                       QStringLiteral("Пустое значение типа константы!")),
        };
        // The text alone identifies a constant, whatever its group: the same text in two
        // groups is reported as a duplicate.
        t.identify = {QStringLiteral("constname")};
        t.label = QStringLiteral("constname");
        t.extra = QStringLiteral("typeconst");
        t.readCaption = QStringLiteral("Не удалось прочитать запись из таблицы !");
        t.identifyCaption = QStringLiteral("Не удалось прочитать запись из таблицы !");
        return t;
    }();
    return d;
}

Tconsts::Tconsts(TCstavrel *db) : TStandardTable(db, Description()) {}

Tconsts::~Tconsts() = default;

void Tconsts::PrepareView(qint16 mode)
{
    if (EnterViewMode(mode) && mode == 0)
        DefineStandardView({Constname, Typeconst});
}
