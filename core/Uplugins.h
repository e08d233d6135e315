#pragma once
// Loading the plug-in libraries of the program folder and their entry points.
//
// A library is brought up to date from the file store first (Tblob::RefreshFile), read once and
// checked against the signature kept beside it (Ucodefiles.h), then loaded by absolute path from
// the private copy of the bytes that passed, never by a bare name that the loader would look up
// elsewhere, nor by its path in the program folder, which may hold other bytes by then. It stays
// loaded in its environment handle until the environment unloads its plug-ins, so each
// library is loaded once per run.

#include "Upluginentries.h"

#include <QString>
#include <functional>

class TCstavrel;

enum class TPluginLoad {
    WasLoaded, // the handle held it already
    Loaded,    // refreshed and loaded by this call
    Failed,    // not loaded; the user has been told
};

// Makes sure `handle` holds the library `fileName` of the program folder: when it is empty,
// refreshes the file from the store, checks it and loads it. A file that does not pass its
// check is not loaded (the user is told). A newer version that cannot be installed leaves the
// copy already in the program folder in use when that copy passes, and the user is told
// (kOlderPluginInUse). A library that cannot be loaded shows the loader's error text, except a
// module the system does not ship (`title`, its name for the user, given): when neither the
// folder nor the store holds it, PluginMissing is shown. The handle then stays empty, so the
// next call tries again.
TPluginLoad LoadPlugin(TCstavrel *db, TPluginHandle &handle, const QString &fileName, const QString &title = {});
inline const QString kOlderPluginInUse =
    QStringLiteral("Новую версию модуля %1 установить не удалось: используется версия, установленная ранее.");
// The message for a module that is not installed: by its name for the user, with the file a
// site would put into the store, and no folder.
QString PluginMissing(const QString &fileName, const QString &title);

// Lets the table contract load the list and editor libraries through LoadPlugin (the
// contract's loader hook): the programs install it at start.
void InstallPluginLoader();

// Show of the query-builder and statistics hosts (modules the system does not ship, named by
// `title` when missing): loads the library when needed, then calls
// `_ShowFormModal` (modal; a missing entry is reported, and a library loaded by this call is
// unloaded afterwards) or `_ShowForm` (a missing entry is passed over; the library stays
// loaded). `call` passes the host to the entry found.
void ShowPluginHost(TCstavrel *db, TPluginHandle &handle, const QString &fileName, const QString &title,
                    bool modal, const std::function<void(QFunctionPointer)> &call);
