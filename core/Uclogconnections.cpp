#include "Uclogconnections.h"

using namespace Qt::StringLiterals;

const TTableDescription &Tlogconnections::Description()
{
    static const TTableDescription d{
        .table = u"logconnections"_s,
        .key = u"id"_s,
        .caption = u"Журнал подключений"_s,
        .keyCaption = u"id"_s,
        .columns = {
            {.name = u"fkdbuser"_s, .caption = u"Пользователь"_s},
            // The database sets it on insert (default now()).
            UnwrittenColumn(u"dateconnection"_s, u"Время подключения"_s),
            {.name = u"exefile"_s, .caption = u"Приложение"_s},
        },
        // The time of connection is read last.
        .readOrder = {u"fkdbuser"_s, u"exefile"_s, u"dateconnection"_s},
        // Nothing calls it (the log is only inserted into); login and program identify.
        .identify = {u"fkdbuser"_s, u"exefile"_s},
        .label = u"fkdbuser"_s,
        .extra = u"dateconnection"_s,
        .readCaption = u"Не удалось прочитать запись из таблицы !"_s,
        .identifyCaption = u"Не удалось прочитать запись из таблицы !"_s,
    };
    return d;
}

// No list of its own (PrepareView only stores the mode), no editor, no list window: the
// standard form as it stands.
Tlogconnections::Tlogconnections(TCstavrel *db) : TStandardTable(db, Description()) {}

Tlogconnections::~Tlogconnections() = default;

void LogConnection(TCstavrel *db, const QString &login, const QString &program)
{
    Tlogconnections log(db);
    log.SetFkdbuser(login);
    log.SetExefile(program);
    log.InsertRecord(true);
}
