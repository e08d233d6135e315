/*
 * Keeps the installed list hook and uses it to give a worker table its list controller.
 */
#include "Ucworkerlist.h"

#include "Umyutilites.h"

namespace {
TWorkerListHook workerListHook = nullptr;
}

void SetWorkerListHook(TWorkerListHook hook) { workerListHook = hook; }

TWorkerListHook WorkerListHook() { return workerListHook; }

void ShowWorkerList(Tdbtable *table, QWidget *listHost, TOwnedController<Tvclfrviewsp> &controller)
{
    const TMadeWorkerList made =
        workerListHook ? workerListHook(listHost, table, controller.get(), kWorkerListCaption) : TMadeWorkerList();
    if (!made.controller) {
        ShowError(Tdbtable::kListNoMemory);
        return;
    }
    // On later calls the hook returns the controller it was passed; that one is already owned and
    // isn't adopted again.
    if (made.controller != controller.get())
        controller.AdoptWith(made.controller, made.destroy);
}
