/*
 * Describes the link row between a textbook and an author and leaves its behaviour to
 * TStandardTable.
 */
#include "Uccnfbkau.h"

using namespace Qt::StringLiterals;

const TTableDescription &Tcnfbkau::Description()
{
    // The pair of ids identifies a link: author 3 with book 7 and author 3 with book 8 are
    // different rows. The extra is the author id, which fits Tbooks::AuthorsChanged, where stored
    // links give their author through GetExtra.
    static const TTableDescription d{
        .table = u"confbooksauthors"_s,
        .key = u"id"_s,
        .caption = u"Таблица связи учебников и авторов!"_s,
        .keyCaption = u"id"_s,
        .columns = {
            {.name = u"authorid"_s, .caption = u"ид. автора"_s, .required = u"Пустое значение ид. автора!"_s,
             .clean = TClean::Number, .literal = TLiteral::Number, .change = TChange::Int},
            // The caption begins with a blank.
            {.name = u"bookid"_s, .caption = u" ид. учебника"_s, .required = u"Пустое значение ид. учебника!"_s,
             .clean = TClean::Number, .literal = TLiteral::Number, .change = TChange::Int},
        },
        .identify = {u"authorid"_s, u"bookid"_s},
        .label = u"bookid"_s,
        .extra = u"authorid"_s,
        .readCaption = u"Не удалось прочитать запись из таблицы!"_s,
        .identifyCaption = u"Не удалось прочитать запись!"_s,
    };
    return d;
}

// The standard form as it stands: PrepareView only stores the mode; no editor, no list.
Tcnfbkau::Tcnfbkau(TCstavrel *db) : TStandardTable(db, Description()) {}

Tcnfbkau::~Tcnfbkau() = default;
