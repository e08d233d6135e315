#pragma once
// The worker card's entry points, as the personnel program and the card library korbel.so
// export them (extern "C", looked up by name), and the launcher that opens the card through
// the library. The argument types are fixed here once: the programs and the library include
// this header. The key column (or the id list) crosses as a UTF-8, NUL-terminated text.

#include "Ucworkercard.h"

#include <QString>

class DataSet;
class TCstavrel;
class Tedttch;

extern "C" {
// (database object, worker list or null for an id list, key column or id list, mode 1 edit
// or 2 view, open cleared for a new worker)
typedef void (*TWorkerCardShow)(TCstavrel *db, DataSet *list, const char *keyField, int mode, bool isNew);
// True when the non-modal card window exists and the user has closed it.
typedef bool (*TWorkerCardClosed)();
// The event-participants editor dravel.so, "_ShowForm" and "_ShowFormModal": (database object,
// the winners list, its column holding the event id of the current row).
typedef void (*TParticipantsShow)(TCstavrel *db, DataSet *list, const char *keyField);
}

inline constexpr char kYesCloseEntry[] = "_YesClose";

// Records the card library's version in the settings file (section korbel.so, key
// "version") as the system's version, unless a newer one is recorded there already (by a
// refresh from the file store), which would otherwise be fetched again on every run.
void RecordWorkerCardVersion(TCstavrel *db);

// Refreshes korbel.so from the file store, loads it once and opens the card: modally (a
// library this call loaded is unloaded afterwards) or in the one non-modal window (the
// library stays loaded). A missing library or entry point is reported.
void ShowWorkerCard(TCstavrel *db, DataSet *list, const QString &keyField, int mode, bool modal, bool isNew);

// The worker tables' hook (SetWorkerCardHook): makes the card model when there is none and
// opens the card through the launcher.
TMadeWorkerCard OpenWorkerCardThroughLibrary(TCstavrel *db, Tedttch *existing, const TWorkerCardRequest &request);
