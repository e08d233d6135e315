#pragma once
// The worker card is widget code of the card editor; the worker tables open it through a hook
// that the program installs at start, as the edit frames are reached (SetTableEditorHook).

#include "Ucldb_ado.h"

class DataSet;
class TCstavrel;
class Tedttch;

// What the card is opened on: the list's current row (or a new worker when `add`).
struct TWorkerCardRequest {
    DataSet *list = nullptr;
    QString keyColumn{};
    int mode = 1;
    bool modal = false;
    bool add = false;
};

// A new card model comes with the function that deletes it.
struct TMadeWorkerCard {
    Tedttch *model = nullptr;
    void (*destroy)(Tedttch *) = nullptr;
};

// Makes the card model on `db` when `existing` is null, opens the card as asked and returns
// the model; a null model when there is no card to be had.
using TWorkerCardHook = TMadeWorkerCard (*)(TCstavrel *db, Tedttch *existing, const TWorkerCardRequest &request);
// nullptr removes the hook.
void SetWorkerCardHook(TWorkerCardHook hook);
TWorkerCardHook WorkerCardHook();

// A worker-card model held for a table: made by the first Open, reused by later ones, deleted
// with its holder or by Reset.
class TWorkerCardSlot {
public:
    // Opens the non-modal card in mode 1 on the list; false (and the no-memory box shown)
    // when no hook is installed or it gave no model.
    bool Open(TCstavrel *db, DataSet *list, const QString &keyColumn, bool add);
    Tedttch *Model() const { return m_model.get(); }
    void Reset() { m_model.Reset(); }

private:
    TOwnedController<Tedttch> m_model;
};
