// A plug-in library for tests: records every call as one line in the file named by
// STAVREL_TEST_PLUGIN_LOG ("<variant> <entry> <arguments>"). The list variant picks the
// record given in STAVREL_TEST_PLUGIN_PICK into the table's cache when the caller waits for
// a pick, through the table's own contract as a list window would.

#include "Ucldb_ado.h"

#include <QCoreApplication>
#include <QFile>
#include <QWidget>

class Tvclfredtrec;

namespace {

[[maybe_unused]] void Record(const QString &line)
{
    QFile log(qEnvironmentVariable("STAVREL_TEST_PLUGIN_LOG"));
    if (log.fileName().isEmpty() || !log.open(QIODevice::Append | QIODevice::Text))
        return;
    log.write((QStringLiteral(TP_NAME " ") + line + u'\n').toUtf8());
}

[[maybe_unused]] QString Pointer(const void *p) { return QString::number(quintptr(p), 16); }

#if defined(TP_LIST) || defined(TP_EDITOR)
// The library's window, made once and deleted when the library goes, while there is an
// application to delete it in.
QWidget *window = nullptr;

[[maybe_unused]] QWidget *Window()
{
    if (!window)
        window = new QWidget;
    return window;
}

[[gnu::destructor]] void DeleteWindow()
{
    if (QCoreApplication::instance())
        delete window;
}
#endif

} // namespace

extern "C" {

#if defined(TP_LIST) || defined(TP_EDITOR)
Q_DECL_EXPORT void _FreeForms()
{
    delete window;
    window = nullptr;
}
#endif

#if defined(TP_LIST)
#if !defined(TP_NO_CREATE)
Q_DECL_EXPORT QWidget *_CreateForm(Tdbtable *table, int mode, int kind)
{
    Record(QStringLiteral("_CreateForm table=%1 mode=%2 kind=%3").arg(Pointer(table)).arg(mode).arg(kind));
    return Window();
}
#endif
Q_DECL_EXPORT void _ShowForm(Tdbtable *table, int kind, bool flag)
{
    Record(QStringLiteral("_ShowForm table=%1 kind=%2 flag=%3 listMode=%4 controller=%5")
               .arg(Pointer(table))
               .arg(kind)
               .arg(int(flag))
               .arg(table->ListMode())
               .arg(table->ListController() ? 1 : 0));
    const QString pick = qEnvironmentVariable("STAVREL_TEST_PLUGIN_PICK");
    if (flag && !pick.isEmpty())
        table->CachedIndexOf(pick);
}
#endif

#if defined(TP_EDITOR)
Q_DECL_EXPORT QWidget *_CreateForm()
{
    Record(QStringLiteral("_CreateForm"));
    return Window();
}
#if !defined(TP_NO_SHOW)
Q_DECL_EXPORT void _ShowForm(Tvclfredtrec *controller, bool flag)
{
    Record(QStringLiteral("_ShowForm controller=%1 flag=%2").arg(Pointer(controller)).arg(int(flag)));
}
#endif
#endif

#if defined(TP_HOST)
// A host carries the database object first, then its query.
struct HostLayout {
    void *db;
    void *query;
};
#if !defined(TP_NO_MODAL)
Q_DECL_EXPORT void _ShowFormModal(HostLayout *host)
{
    Record(QStringLiteral("_ShowFormModal db=%1 query=%2").arg(Pointer(host->db), Pointer(host->query)));
}
#endif
Q_DECL_EXPORT void _ShowForm(HostLayout *host)
{
    Record(QStringLiteral("_ShowForm db=%1 query=%2").arg(Pointer(host->db), Pointer(host->query)));
}
#endif

#if defined(TP_BARE)
Q_DECL_EXPORT int _Nothing() { return 0; }
#endif

} // extern "C"
