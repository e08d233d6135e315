#include "Uclogconnections.h"

const TTableDescription &Tlogconnections::Description()
{
    static const TTableDescription d = [] {
        TTableDescription t;
        t.table = QStringLiteral("logconnections");
        t.key = QStringLiteral("id");
        t.caption = QStringLiteral("Журнал подключений");
        t.keyCaption = QStringLiteral("id");
        t.columns = {
            TextColumn(QStringLiteral("fkdbuser"), QStringLiteral("Пользователь")),
            // The database sets it on insert (default now()).
            FilledColumn(QStringLiteral("dateconnection"), QStringLiteral("Время подключения")),
            TextColumn(QStringLiteral("exefile"), QStringLiteral("Приложение")),
        };
        // The time of connection is read last.
        t.readOrder = {QStringLiteral("fkdbuser"), QStringLiteral("exefile"), QStringLiteral("dateconnection")};
        // Nothing calls it (the log is only inserted into); login and program identify.
        t.identify = {QStringLiteral("fkdbuser"), QStringLiteral("exefile")};
        t.label = QStringLiteral("fkdbuser");
        t.extra = QStringLiteral("dateconnection");
        t.readCaption = QStringLiteral("Не удалось прочитать запись из таблицы !");
        t.identifyCaption = QStringLiteral("Не удалось прочитать запись из таблицы !");
        return t;
    }();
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
