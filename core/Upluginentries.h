#pragma once
// The entry points of the plug-in libraries and looking them up in a loaded library. Loading a
// library (refreshed from the file store first) is Uplugins.h.

#include <QFunctionPointer>

class QWidget;
class TPluginHandle;
class Tcfvsql;
class Tdbtable;
class Tvclfredtrec;
class Tvfstat;

// The entry points, as the libraries export them (extern "C", looked up by name). Objects
// pass by pointer; integers are 32-bit, flags one byte.
extern "C" {
// List library (tirvan): the list window for a table, its list host for kind 1.
typedef QWidget *(*TListCreateForm)(Tdbtable *table, int mode, int kind);
typedef void (*TListShowForm)(Tdbtable *table, int kind, bool flag);
// Editor library (holmed): its window, then a table's edit controller shown in it.
typedef QWidget *(*TEditorCreateForm)();
typedef void (*TEditorShowForm)(Tvclfredtrec *controller, bool flag);
// Query builder (salvik) and statistics (mernot): the host object is all they get.
typedef void (*TQueryBuilderEntry)(Tcfvsql *host);
typedef void (*TStatisticsEntry)(Tvfstat *host);
}

inline constexpr char kCreateFormEntry[] = "_CreateForm";
inline constexpr char kShowFormEntry[] = "_ShowForm";
inline constexpr char kShowFormModalEntry[] = "_ShowFormModal";

// The entry point `name` of a loaded library; nullptr when it has none, after showing the
// loader's error text when `report` is set.
QFunctionPointer PluginEntry(TPluginHandle &handle, const char *name, bool report);

template <class Entry>
Entry PluginEntryAs(TPluginHandle &handle, const char *name, bool report)
{
    return reinterpret_cast<Entry>(PluginEntry(handle, name, report));
}
