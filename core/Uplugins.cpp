#include "Uplugins.h"

#include "Ucblob.h"
#include "Ucenvironment.h"
#include "Ucodefiles.h"
#include "Ucstavrel.h"
#include "Umyutilites.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <cerrno>
#include <cstring>

QString PluginMissing(const QString &fileName, const QString &title)
{
    return QStringLiteral("Модуль «%1» не установлен (%2).").arg(title, fileName);
}

namespace {

// What the loader says of a library that is not there, said without asking the loader: a
// file that appeared meanwhile would be loaded unchecked.
QString NoLibrary(const QString &path)
{
    return QCoreApplication::translate("QLibrary", "Cannot load library %1: %2")
        .arg(path, u'(' + QString::fromLocal8Bit(std::strerror(ENOENT)) + u')');
}

} // namespace

TPluginLoad LoadPlugin(TCstavrel *db, TPluginHandle &handle, const QString &fileName, const QString &title)
{
    if (handle)
        return TPluginLoad::WasLoaded;
    const QString path = db->Environment()->ProgramFolder() + u'/' + fileName;
    // The checked copy is what is loaded, never the file by its path (Ucodefiles.h).
    TCheckedCode code;
    {
        Tblob store(db);
        // The store's error has been shown. The copy on disk serves until a newer one can be
        // installed, when it passes its check.
        if (!store.RefreshFile(fileName)) {
            if (!QFileInfo::exists(path) || !(code = CheckedCopy(path, TCodeUse::Load)))
                return TPluginLoad::Failed;
            ShowInfo(kOlderPluginInUse.arg(fileName));
        }
    }
    // A module the system does not ship, and the site has not provided: the loader's English
    // text about a missing file would tell the user nothing.
    if (!title.isEmpty() && !QFileInfo::exists(path)) {
        ShowError(PluginMissing(fileName, title));
        return TPluginLoad::Failed;
    }
    if (!code) {
        if (!QFileInfo::exists(path)) {
            ShowError(NoLibrary(path));
            return TPluginLoad::Failed;
        }
        code = CheckedCopy(path, TCodeUse::Load);
        if (!code)
            return TPluginLoad::Failed;
    }
    auto *library = new QLibrary(code.Path());
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer of Debian 12's compiler keeps what it noted of an unloaded library's
    // globals and reads it again when the next library is loaded, for its check of a definition
    // made twice: under it no library leaves memory (its windows still go as it is unloaded).
    library->setLoadHints(library->loadHints() | QLibrary::PreventUnloadHint);
#endif
    // The copy stays while the library is loaded from it.
    code.TieTo(library);
    if (!library->load()) {
        // Named as the user knows it, not by its copy.
        const QString error = library->errorString().replace(code.Path(), path);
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
