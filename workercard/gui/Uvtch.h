#pragma once
// The worker card's exported entry points (types in Uccardentry.h). The personnel program
// carries them, and korbel.so is built from them with the card window.

#include <QtGlobal>

class DataSet;
class TCstavrel;

extern "C" {
// A new card window, shown modally and destroyed afterwards.
Q_DECL_EXPORT void _ShowFormModal(TCstavrel *db, DataSet *list, const char *keyField, int mode, bool isNew);
// The one non-modal card window: made by the first call, pointed at the list and worker of
// every later one, and shown.
Q_DECL_EXPORT void _ShowForm(TCstavrel *db, DataSet *list, const char *keyField, int mode, bool isNew);
// True when the non-modal window exists and is hidden (the user closed it).
Q_DECL_EXPORT bool _YesClose();
}
