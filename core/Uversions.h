#pragma once
// Dotted versions of fetched files and programs, and the web addresses of institutions.

#include <QString>
#include <QStringList>

// True when version `a` is newer than `b`: their runs of digits compared one by one as whole
// numbers (a missing run counts as 0). Runs of any length compare correctly.
bool CompareVersions(const QString &a, const QString &b);

// The addresses of a text as they are opened: pieces between blanks, commas and semicolons;
// "http://" put in front of a piece without a scheme ("name://"); a piece with another scheme
// than http or https, or that is no valid web address, is left out.
QStringList UrlsToOpen(const QString &text);

// Opens UrlsToOpen(text) with the desktop's browser.
void OpenUrls(const QString &text);
