// The common list window. Kind 0 shows a table through its list definition in a list frame
// of its own; kind 1 shows the frame of the table's list controller. With the pick flag the
// window is modal and the call returns when it has closed, the pick in the table's cache.
//
// The library links the ui library, but the programs that load it export their symbols, so
// its calls into the ui, core and platform code bind to the program's copy: one set of
// message boxes, one login prompt, one of everything the program keeps.

#include "IniFile.h"
#include "Ucenvironment.h"
#include "Ucldb_ado.h"
#include "Ucstavrel.h"
#include "Uformplacement.h"
#include "Ufrvtbl.h"
#include "Utvsql.h"
#include "Uvclfrviewsp.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QVBoxLayout>
#include <utility>

namespace {

const QString kLeftKey = QStringLiteral("left");
const QString kTopKey = QStringLiteral("top");
const QString kWidthKey = QStringLiteral("width");
const QString kHeightKey = QStringLiteral("height");

class TListWindow : public QDialog {
public:
    TListWindow(Tdbtable *table, int mode, int kind) : m_table(table), m_kind(kind)
    {
        // Kept apart from the table: a window may be closed after its table has gone.
        if (TCstavrel *db = table->Db(); db && db->Environment())
            m_settingsFile = db->Environment()->SettingsFile();
        setObjectName(QStringLiteral("frmlist"));
        setSizeGripEnabled(true);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        if (kind == 0) {
            m_frame = new Tfrvtbl(this, table->Db());
            layout->addWidget(m_frame);
            m_frame->BindTable(table, table->GetView(), mode);
            setWindowTitle(table->TableInfo(1));
        }
    }
    ~TListWindow() override { SavePlacement(); }

    int Kind() const { return m_kind; }
    Tfrvtbl *Frame() const { return m_frame; }

    // Puts the list controller's frame in the window (kind 1), once.
    void Embed(Tvclfrviewsp *controller)
    {
        QWidget *frame = controller->GetFrame();
        if (frame && frame->parentWidget() != this) {
            frame->setParent(this);
            layout()->addWidget(frame);
        } else if (frame && layout()->indexOf(frame) < 0) {
            layout()->addWidget(frame);
        }
        if (frame)
            frame->show();
        setWindowTitle(controller->GetCaption());
        m_section = QStringLiteral("tirvan_") + controller->GetFrameName();
    }

    void Start()
    {
        if (m_kind == 0) {
            m_section = QStringLiteral("tirvan_") + (m_table->GetView() ? m_table->GetView()->GetName()
                                                                          : m_table->TableInfo(0));
            m_frame->AReload->trigger();
        }
        RestorePlacement();
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        SavePlacement();
        QDialog::closeEvent(event);
    }

private:
    void RestorePlacement()
    {
        const QString &file = m_settingsFile;
        if (file.isEmpty() || m_section.isEmpty())
            return;
        IniFile ini(file);
        const int w = ini.readInteger(m_section, kWidthKey, 0);
        const int h = ini.readInteger(m_section, kHeightKey, 0);
        if (w > 0 && h > 0)
            resize(w, h);
        else
            resize(800, 600);
        if (ini.readString(m_section, kLeftKey).isEmpty())
            return;
        move(ini.readInteger(m_section, kLeftKey, 0), ini.readInteger(m_section, kTopKey, 0));
        KeepInsideScreen(this);
    }
    void SavePlacement()
    {
        const QString &file = m_settingsFile;
        if (file.isEmpty() || m_section.isEmpty() || !m_placed)
            return;
        IniFile ini(file);
        const IniFile::Batch batch(ini);
        ini.writeInteger(m_section, kLeftKey, x());
        ini.writeInteger(m_section, kTopKey, y());
        ini.writeInteger(m_section, kWidthKey, width());
        ini.writeInteger(m_section, kHeightKey, height());
    }
    void showEvent(QShowEvent *event) override
    {
        QDialog::showEvent(event);
        m_placed = true;
    }

    Tdbtable *m_table;
    int m_kind;
    Tfrvtbl *m_frame = nullptr;
    QString m_settingsFile;
    QString m_section;
    bool m_placed = false;
};

// Every window the library made: none may outlive the library's code.
struct TWindows {
    QList<QPointer<TListWindow>> all;
    // Kind 0: the window the last _CreateForm made for a table, waiting for _ShowForm.
    QHash<Tdbtable *, QPointer<TListWindow>> pending;

    TListWindow *Make(Tdbtable *table, int mode, int kind)
    {
        auto *w = new TListWindow(table, mode, kind);
        all << w;
        return w;
    }
    void DeleteAll()
    {
        pending.clear();
        for (const QPointer<TListWindow> &w : std::exchange(all, {}))
            delete w.data();
    }
    ~TWindows()
    {
        if (QCoreApplication::instance()) // else no widget may be touched any more
            DeleteAll();
    }
};
TWindows windows;

// A kind 0 window goes when it closes; a kind 1 window is the table's list host and stays.
void Show(TListWindow *window, bool modal)
{
    const bool own = window->Kind() == 0;
    if (modal) {
        window->exec();
        if (own)
            delete window;
    } else {
        window->setAttribute(Qt::WA_DeleteOnClose, own);
        window->show();
        window->raise();
        window->activateWindow();
    }
}

} // namespace

extern "C" {

Q_DECL_EXPORT void _FreeForms() { windows.DeleteAll(); }

Q_DECL_EXPORT QWidget *_CreateForm(Tdbtable *table, int mode, int kind)
{
    if (!table)
        return nullptr;
    TListWindow *window = windows.Make(table, mode, kind);
    if (kind == 0) {
        if (TListWindow *old = windows.pending.take(table))
            delete old;
        windows.pending.insert(table, window);
    }
    return window;
}

Q_DECL_EXPORT void _ShowForm(Tdbtable *table, int kind, bool flag)
{
    if (!table)
        return;
    if (kind == 0) {
        TListWindow *window = windows.pending.take(table);
        if (!window)
            window = windows.Make(table, table->ListMode(), 0);
        window->Start();
        Show(window, flag);
        return;
    }
    Tvclfrviewsp *controller = table->ListController();
    auto *window = dynamic_cast<TListWindow *>(table->ListHost());
    if (!controller || !window)
        return;
    window->Embed(controller);
    window->Start();
    controller->Refresh();
    Show(window, flag);
}

} // extern "C"
