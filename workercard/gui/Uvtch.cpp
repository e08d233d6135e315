#include "Uvtch.h"

#include "DataSet.h"
#include "Uccardentry.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "Umyutilites.h"
#include "Uvteacher.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLibrary>
#include <QPointer>
#include <exception>
#include <memory>

namespace {

// The non-modal window of this module. It goes with the module: a library being unloaded
// takes its window along first, so nothing is left running code that is gone.
struct TModuleWindow {
    QPointer<Tfvteach> window;
    ~TModuleWindow()
    {
        if (window && QCoreApplication::instance())
            delete window.data();
    }
};
TModuleWindow moduleWindow;
bool closeFlag = false;

// Ends the modal loop when the window is hidden.
class THideWatch : public QObject {
public:
    explicit THideWatch(QEventLoop *loop) : m_loop(loop) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            m_loop->quit();
        return false;
    }

private:
    QEventLoop *m_loop;
};

QString KeyText(const char *keyField) { return keyField ? QString::fromUtf8(keyField) : QString(); }

} // namespace

extern "C" {

Q_DECL_EXPORT void _FreeForms() { delete moduleWindow.window.data(); }

void _ShowFormModal(TCstavrel *db, DataSet *list, const char *keyField, int mode, bool isNew)
{
    RecordWorkerCardVersion(db);
    std::unique_ptr<Tfvteach> window;
    try {
        window = std::make_unique<Tfvteach>(db, list, KeyText(keyField), mode, isNew);
        closeFlag = false;
        window->setWindowModality(Qt::ApplicationModal);
        // A card that could not be read has been told of; an empty window is no card.
        if (!window->OpenCard())
            return;
        window->show();
        // Until the user closes it.
        QEventLoop loop;
        THideWatch watch(&loop);
        window->installEventFilter(&watch);
        if (window->isVisible())
            loop.exec();
        window->removeEventFilter(&watch);
    } catch (const std::exception &) {
        ShowError(QStringLiteral("Ошибка при создании формы!"));
    }
}

void _ShowForm(TCstavrel *db, DataSet *list, const char *keyField, int mode, bool isNew)
{
    try {
        bool read;
        if (!moduleWindow.window) {
            moduleWindow.window = new Tfvteach(db, list, KeyText(keyField), mode, isNew);
            // The window goes when the card library is unloaded (a disconnection, the end of
            // the program), even where the loader keeps the module's code mapped.
            TPluginHandle &handle = db->Env()->WorkerCardPlugin();
            if (QLibrary *library = handle.get()) {
                QObject::connect(library, &QObject::destroyed, moduleWindow.window.data(),
                                 [] { delete moduleWindow.window.data(); });
                // Unsaved edits are asked about before the window goes with the library, and
                // keep it when they could not be saved.
                handle.SetUnloadGuard(
                    [] { return !moduleWindow.window || moduleWindow.window->AskToSaveBeforeLeaving(); });
            }
            read = moduleWindow.window->OpenCard();
        } else {
            read = moduleWindow.window->Retarget(list, KeyText(keyField), mode, isNew);
        }
        closeFlag = false;
        RecordWorkerCardVersion(db);
        // The card asked for could not be read, and has been told of: a hidden window stays
        // hidden rather than show an empty card, or another worker's, as that one.
        if (!read && !moduleWindow.window->isVisible())
            return;
        moduleWindow.window->show();
        moduleWindow.window->raise();
        moduleWindow.window->activateWindow();
    } catch (const std::exception &) {
        ShowError(QStringLiteral("Ошибка при вызове функции!"));
    }
}

bool _YesClose()
{
    if (moduleWindow.window)
        closeFlag = !moduleWindow.window->isVisible();
    return closeFlag;
}
}
