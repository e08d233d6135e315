#include "Ucvsql.h"

#include "DataSet.h"
#include "Uplugins.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"

Tcfvsql::Tcfvsql(TCstavrel *database) : db(database), query(database->NewQuery()) {}

Tcfvsql::~Tcfvsql() { delete query; }

void Tcfvsql::Show(bool modal)
{
    TEnvstavrel *env = db->Env();
    ShowPluginHost(db, env->QueryBuilderPlugin(), env->QueryBuilderPluginName(), modal,
                   [this](QFunctionPointer entry) { reinterpret_cast<TQueryBuilderEntry>(entry)(this); });
}
