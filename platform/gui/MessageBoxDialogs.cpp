/*
 * Shows errors, notices and yes/no questions as modal QMessageBox windows over the application
 * window that is active at the call.
 */
#include "MessageBoxDialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace dialogs {

static QWidget *parentWindow() { return QApplication::activeWindow(); }

void MessageBoxBackend::error(const QString &text)
{
    QMessageBox::critical(parentWindow(), QStringLiteral("Ошибка"), text);
}

void MessageBoxBackend::info(const QString &text)
{
    QMessageBox::information(parentWindow(), QStringLiteral("Информация"), text);
}

bool MessageBoxBackend::askYesNo(const QString &text)
{
    // No is the default button, and Escape or closing the box also counts as No.
    return QMessageBox::question(parentWindow(), QStringLiteral("Подтверждение"), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

} // namespace dialogs
