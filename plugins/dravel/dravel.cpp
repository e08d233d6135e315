// The event-participants editor (dravel.so): its two entry points, with the argument types of
// TParticipantsShow (workercard/Uccardentry.h). The window works through the database object
// it is handed, on the event of the list's current row.

#include "Uccardentry.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "Ufdravel.h"
#include "Umyutilites.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLibrary>
#include <QPointer>
#include <exception>
#include <memory>

namespace {

// The non-modal window of this module: it goes with the module, so nothing is left running
// code that is gone.
struct TModuleWindow {
    QPointer<Tfdravel> window;
    ~TModuleWindow()
    {
        if (window && QCoreApplication::instance())
            delete window.data();
    }
};
TModuleWindow moduleWindow;

QString KeyText(const char *keyField) { return keyField ? QString::fromUtf8(keyField) : QString(); }

} // namespace

extern "C" {

Q_DECL_EXPORT void _FreeForms() { delete moduleWindow.window.data(); }

Q_DECL_EXPORT void _ShowFormModal(TCstavrel *db, DataSet *list, const char *keyField)
{
    if (!db)
        return;
    try {
        // Until the user closes it: the window goes as it closes, and the loop with it.
        auto *window = new Tfdravel(db);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowModality(Qt::ApplicationModal);
        QEventLoop loop;
        QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
        window->Retarget(list, KeyText(keyField));
        window->show();
        loop.exec();
    } catch (const std::exception &) {
        ShowError(QStringLiteral("Ошибка при создании формы!"));
    }
}

Q_DECL_EXPORT void _ShowForm(TCstavrel *db, DataSet *list, const char *keyField)
{
    if (!db)
        return;
    try {
        if (!moduleWindow.window) {
            moduleWindow.window = new Tfdravel(db);
            // The window goes when the library is unloaded (a disconnection, the end of the
            // program), even where the loader keeps the module's code mapped.
            if (QLibrary *library = db->Env()->EventParticipantsPlugin().get())
                QObject::connect(library, &QObject::destroyed, moduleWindow.window.data(),
                                 [] { delete moduleWindow.window.data(); });
        }
        moduleWindow.window->Retarget(list, KeyText(keyField));
        moduleWindow.window->show();
        moduleWindow.window->raise();
        moduleWindow.window->activateWindow();
    } catch (const std::exception &) {
        ShowError(QStringLiteral("Ошибка при вызове функции!"));
    }
}
}
