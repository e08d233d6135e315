/*
 * Opens each address that UrlsToOpen finds in a text through the desktop.
 */
#include "Uversions.h"

#include <QDesktopServices>
#include <QUrl>

void OpenUrls(const QString &text)
{
    for (const QString &address : UrlsToOpen(text))
        QDesktopServices::openUrl(QUrl(address));
}
