/*
 * Loads the editor library, looks up the modal or the plain entry point and calls it with the list
 * and the key column.
 */
#include "Ucedtmng.h"

#include "Uccardentry.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "Uplugins.h"

void Tedtmng::Show(DataSet *list, const QString &keyField, bool modal)
{
    TPluginHandle &handle = db->Env()->EventParticipantsPlugin();
    const TPluginLoad load = LoadPlugin(db, handle, db->Env()->EventParticipantsPluginName());
    if (load == TPluginLoad::Failed)
        return;
    // Kept alive for the call: the library reads it, never keeps it.
    const QByteArray key = keyField.toUtf8();
    if (const auto entry = PluginEntryAs<TParticipantsShow>(handle, modal ? kShowFormModalEntry : kShowFormEntry, true))
        entry(db, list, key.constData());
    // A library found already loaded stays, since an earlier plain window may still be running its
    // code.
    if (modal && load == TPluginLoad::Loaded)
        handle.Unload();
}
