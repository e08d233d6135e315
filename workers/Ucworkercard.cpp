/*
 * Keeps the installed card hook and lets a slot open the card through it, taking ownership of a
 * model the hook has newly made.
 */
#include "Ucworkercard.h"

#include "Umyutilites.h"

namespace {
TWorkerCardHook workerCardHook = nullptr;
}

void SetWorkerCardHook(TWorkerCardHook hook) { workerCardHook = hook; }

TWorkerCardHook WorkerCardHook() { return workerCardHook; }

bool TWorkerCardSlot::Open(TCstavrel *db, DataSet *list, const QString &keyColumn, bool add)
{
    const TWorkerCardRequest request{.list = list, .keyColumn = keyColumn, .mode = 1, .modal = false, .add = add};
    const TMadeWorkerCard made = workerCardHook ? workerCardHook(db, m_model.get(), request) : TMadeWorkerCard();
    if (!made.model) {
        ShowError(Tdbtable::kNoMemory);
        return false;
    }
    // A reused model comes back as the same pointer and is already owned, so only a different one
    // is adopted.
    if (made.model != m_model.get())
        m_model.AdoptWith(made.model, made.destroy);
    return true;
}
