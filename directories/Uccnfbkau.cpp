#include "Uccnfbkau.h"

const TTableDescription &Tcnfbkau::Description()
{
    static const TTableDescription d = [] {
        TTableDescription t;
        t.table = QStringLiteral("confbooksauthors");
        t.key = QStringLiteral("id");
        t.caption = QStringLiteral("Таблица связи учебников и авторов!");
        t.keyCaption = QStringLiteral("id");
        TColumn author = NumberColumn(QStringLiteral("authorid"), QStringLiteral("ид. автора"),
                                      QStringLiteral("Пустое значение ид. автора!"));
        // The caption begins with a blank.
        TColumn book = NumberColumn(QStringLiteral("bookid"), QStringLiteral(" ид. учебника"),
                                    QStringLiteral("Пустое значение ид. учебника!"));
        author.change = book.change = TChange::Int;
        t.columns = {author, book};
        t.identify = {QStringLiteral("authorid"), QStringLiteral("bookid")};
        t.label = QStringLiteral("bookid");
        t.extra = QStringLiteral("authorid");
        t.readCaption = QStringLiteral("Не удалось прочитать запись из таблицы!");
        t.identifyCaption = QStringLiteral("Не удалось прочитать запись!");
        return t;
    }();
    return d;
}

// The standard form as it stands: PrepareView only stores the mode; no editor, no list.
Tcnfbkau::Tcnfbkau(TCstavrel *db) : TStandardTable(db, Description()) {}

Tcnfbkau::~Tcnfbkau() = default;
