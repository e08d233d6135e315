#include "Ucvsql.h"

#include "DataSet.h"
#include "Uplugins.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"

Tcfvsql::Tcfvsql(TCstavrel *database) : db(database), query(database->NewQuery())
{
    // The user's own select: it may return any number of rows.
    query->setLargeResult(true);
}

Tcfvsql::~Tcfvsql() { delete query; }

void Tcfvsql::Show(bool modal)
{
    TEnvstavrel *env = db->Env();
    // Named by its menu item when it is not installed.
    ShowPluginHost(db, env->QueryBuilderPlugin(), env->QueryBuilderPluginName(), QStringLiteral("Произвольный запрос"),
                   modal, [this](QFunctionPointer entry) { reinterpret_cast<TQueryBuilderEntry>(entry)(this); });
}
