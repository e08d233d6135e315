#include "Ucvstat.h"

#include "DataSet.h"
#include "Uplugins.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"

Tvfstat::Tvfstat(TCstavrel *database) : db(database), query(database->NewQuery()) {}

Tvfstat::~Tvfstat() { delete query; }

void Tvfstat::Show(bool modal)
{
    TEnvstavrel *env = db->Env();
    ShowPluginHost(db, env->StatisticsPlugin(), env->StatisticsPluginName(), modal,
                   [this](QFunctionPointer entry) { reinterpret_cast<TStatisticsEntry>(entry)(this); });
}
