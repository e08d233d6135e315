#include "Uplugins.h"

#include "Ucblob.h"
#include "Ucenvironment.h"
#include "Ucodefiles.h"
#include "Ucstavrel.h"
#include "Umyutilites.h"

#include <QFileInfo>
#include <QLibrary>

QString PluginMissing(const QString &fileName, const QString &title)
{
    return QStringLiteral("Модуль «%1» не установлен (%2).").arg(title, fileName);
}

TPluginLoad LoadPlugin(TCstavrel *db, TPluginHandle &handle, const QString &fileName, const QString &title)
{
    if (handle)
        return TPluginLoad::WasLoaded;
    const QString path = db->Environment()->ProgramFolder() + u'/' + fileName;
    bool checked = false;
    {
        Tblob store(db);
        // The store's error has been shown. The copy on disk serves until a newer one can be
        // installed, when it passes its check.
        if (!store.RefreshFile(fileName)) {
            if (!QFileInfo::exists(path) || !CheckCodeFile(path, TCodeUse::Load))
                return TPluginLoad::Failed;
            checked = true;
            ShowInfo(kOlderPluginInUse.arg(fileName));
        }
    }
    // A module the system does not ship, and the site has not provided: the loader's English
    // text about a missing file would tell the user nothing.
    if (!title.isEmpty() && !QFileInfo::exists(path)) {
        ShowError(PluginMissing(fileName, title));
        return TPluginLoad::Failed;
    }
    // A missing file is left to the loader, whose text names it.
    if (!checked && QFileInfo::exists(path) && !CheckCodeFile(path, TCodeUse::Load))
        return TPluginLoad::Failed;
    auto *library = new QLibrary(path);
    if (!library->load()) {
        const QString error = library->errorString();
        delete library;
        ShowError(error);
        return TPluginLoad::Failed;
    }
    handle.Set(library);
    return TPluginLoad::Loaded;
}

void InstallPluginLoader()
{
    SetPluginLoaderHook([](TCstavrel *db, TPluginHandle &handle, const QString &fileName) {
        return LoadPlugin(db, handle, fileName) != TPluginLoad::Failed;
    });
}

void ShowPluginHost(TCstavrel *db, TPluginHandle &handle, const QString &fileName, const QString &title,
                    bool modal, const std::function<void(QFunctionPointer)> &call)
{
    const TPluginLoad load = LoadPlugin(db, handle, fileName, title);
    if (load == TPluginLoad::Failed)
        return;
    if (modal) {
        if (const QFunctionPointer entry = PluginEntry(handle, kShowFormModalEntry, true))
            call(entry);
        // A library another caller loaded before stays for that caller.
        if (load == TPluginLoad::Loaded)
            handle.Unload();
    } else if (const QFunctionPointer entry = PluginEntry(handle, kShowFormEntry, false)) {
        call(entry);
    }
}
