#include "Ufolders.h"

#include "Umyutilites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <unistd.h>

void DeleteFolderContents(const QString &folder, const QString &mask)
{
    QDir dir(folder);
    if (!dir.exists())
        return;
    const QString pattern = (mask == QLatin1String("*.*")) ? QStringLiteral("*") : mask;
    const QFileInfoList entries = dir.entryInfoList(
        {pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().startsWith(u'.'))
            continue;
        if (entry.isSymLink() || !entry.isDir()) {
            QFile::remove(entry.absoluteFilePath());
            continue;
        }
        DeleteFolderContents(entry.absoluteFilePath(), mask);
        if (::rmdir(QFile::encodeName(entry.absoluteFilePath()).constData()) != 0)
            ShowError(QString::fromLocal8Bit(std::strerror(errno)));
    }
}
