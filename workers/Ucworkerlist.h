#pragma once
// The worker list frame is widget code (workers/gui); both worker tables hand the list window
// its controller, made through a hook that the programs install at start (InstallWorkerList).

#include "Ucldb_ado.h"

class QWidget;

// Made when `existing` is null; given the caption every time. A new controller comes with the
// function that deletes it; a null controller when there is none to be had.
struct TMadeWorkerList {
    Tvclfrviewsp *controller = nullptr;
    void (*destroy)(Tvclfrviewsp *) = nullptr;
};
using TWorkerListHook = TMadeWorkerList (*)(QWidget *owner, Tdbtable *table, Tvclfrviewsp *existing,
                                            const QString &caption);
// nullptr removes the hook.
void SetWorkerListHook(TWorkerListHook hook);
TWorkerListHook WorkerListHook();

// ShowList of a worker table: the controller is made once, with the list host as owner, and
// becomes the table's; its caption is kWorkerListCaption after every call. No hook or no
// controller: Tdbtable::kListNoMemory is shown and the table keeps what it had.
void ShowWorkerList(Tdbtable *table, QWidget *listHost, TOwnedController<Tvclfrviewsp> &controller);

inline const QString kWorkerListCaption = QStringLiteral("Список работников");
