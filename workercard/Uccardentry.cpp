/*
 * Connects the programs to the worker card, which lives in a library loaded at run time. The
 * launcher loads the library, looks up the modal or non-modal entry by name and calls it; the
 * tables' hook turns its request into that call, and a separate step keeps the recorded version
 * current. The library handle belongs to the shared environment, so its loading state outlasts a
 * call.
 */
#include "Uccardentry.h"

#include "StavrelVersion.h"
#include "Ucblob.h"
#include "Ucedttch.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "Uplugins.h"
#include "Uversions.h"

void RecordWorkerCardVersion(TCstavrel *db)
{
    const QString file = db->Environment()->SettingsFile();
    if (file.isEmpty())
        return;
    IniFile settings(file);
    const QString version = QStringLiteral(STAVREL_VERSION);
    const QString recorded = settings.readString(kWorkerCardPluginFile, Tblob::kVersionKey, Tblob::kNoVersion);
    if (CompareVersions(recorded, version))
        return;
    // An equal version is not written again.
    if (recorded != version)
        settings.writeString(kWorkerCardPluginFile, Tblob::kVersionKey, version);
}

void ShowWorkerCard(TCstavrel *db, DataSet *list, const QString &keyField, int mode, bool modal, bool isNew)
{
    TPluginHandle &handle = db->Env()->WorkerCardPlugin();
    const TPluginLoad load = LoadPlugin(db, handle, kWorkerCardPluginFile);
    if (load == TPluginLoad::Failed)
        return;
    // Keeps the bytes alive while the entry uses the pointer.
    const QByteArray key = keyField.toUtf8();
    if (const auto entry = PluginEntryAs<TWorkerCardShow>(handle, modal ? kShowFormModalEntry : kShowFormEntry, true))
        entry(db, list, key.constData(), mode, isNew);
    // A library another caller loaded before stays for that caller.
    if (modal && load == TPluginLoad::Loaded)
        handle.Unload();
}

TMadeWorkerCard OpenWorkerCardThroughLibrary(TCstavrel *db, Tedttch *existing, const TWorkerCardRequest &request)
{
    // The deleter travels with the model.
    TMadeWorkerCard made{existing, [](Tedttch *model) { delete model; }};
    if (!made.model)
        made.model = new Tedttch(db);
    ShowWorkerCard(db, request.list, request.keyColumn, request.mode, request.modal, request.add);
    return made;
}
