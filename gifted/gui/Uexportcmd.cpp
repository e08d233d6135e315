/*
 * Runs one export at a time. The dialog gives the year and folder, then the writer goes through
 * the source list with the grid disabled. Each progress text goes to onProgress and is followed by
 * event processing, so slots can run in the middle of Execute.
 */
#include "Uexportcmd.h"

#include "Ucexportsls.h"
#include "Uexportsls.h"
#include "Umyutilites.h"

#include <QCoreApplication>
#include <QWidget>
#include <memory>
#include <new>

TExportCommand::TExportCommand(QObject *parent) : QObject(parent)
{
    showDialog = [](Tfexpsls &dialog) { dialog.exec(); };
}

TExportCommand::~TExportCommand() = default;

bool TExportCommand::Execute(TEnvstavrel *env, TCstavrel *db, const Source &source, QWidget *grid)
{
    // Events are processed during the export, so a second call can arrive before the first
    // returns; m_busy turns it away.
    if (m_busy || !db || !source.institutions)
        return false;
    QString year;
    QString folder;
    {
        std::unique_ptr<Tfexpsls> dialog(new (std::nothrow) Tfexpsls(nullptr, env));
        if (!dialog) {
            ShowError(kFormError);
            return false;
        }
        showDialog(*dialog);
        if (!dialog->accepted)
            return false;
        // Copied out because the dialog is destroyed at the end of this block, before the writer
        // needs them.
        year = dialog->expyear;
        folder = dialog->expdir;
    }

    // Set before the signal, so a slot that asks Busy() gets the new state.
    m_busy = true;
    emit busyChanged(true);
    if (grid)
        grid->setEnabled(false);
    bool done = false;
    {
        TExportSls writer(db);
        writer.onProgress = [this](int panel, const QString &text) {
            if (onProgress)
                onProgress(panel, text);
            // Lets the window repaint during a long export; the grid stays disabled.
            QCoreApplication::processEvents();
        };
        done = writer.ExportSls(source.institutions, source.idColumn, source.nameColumn, source.regionColumn,
                                year, folder);
    }
    if (grid)
        grid->setEnabled(true);
    m_busy = false;
    emit busyChanged(false);
    return done;
}
