#include "Upluginentries.h"

#include "Ucenvironment.h"
#include "Umyutilites.h"

#include <QLibrary>
#include <dlfcn.h>

QFunctionPointer PluginEntry(TPluginHandle &handle, const char *name, bool report)
{
    if (!handle)
        return nullptr;
    // QLibrary leaves its error text alone when a symbol is missing: the dynamic loader's own
    // text is the one to show.
    dlerror();
    const QFunctionPointer entry = handle->resolve(name);
    if (!entry && report) {
        const char *error = dlerror();
        ShowError(error ? QString::fromLocal8Bit(error)
                        : QStringLiteral("Cannot resolve symbol \"%1\" in %2").arg(QLatin1String(name), handle->fileName()));
    }
    return entry;
}
