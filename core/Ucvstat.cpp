#include "Ucvstat.h"

#include "DataSet.h"
#include "Uplugins.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"

Tvfstat::Tvfstat(TCstavrel *database) : db(database), query(database->NewQuery())
{
    // Statistics read whole lists.
    query->setLargeResult(true);
}

Tvfstat::~Tvfstat() { delete query; }

void Tvfstat::Show(bool modal)
{
    TEnvstavrel *env = db->Env();
    // Named by its menu item when it is not installed.
    ShowPluginHost(db, env->StatisticsPlugin(), env->StatisticsPluginName(), QStringLiteral("Статистика"),
                   modal, [this](QFunctionPointer entry) { reinterpret_cast<TStatisticsEntry>(entry)(this); });
}
