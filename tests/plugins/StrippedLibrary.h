#pragma once
// A plug-in library of the build as the set-up stores it: stripped of its debug information,
// which would make every store and fetch of a test slow (under ASan a library is tens of MB).

#include "TestFiles.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

inline QByteArray StrippedLibrary(const QString &built)
{
    QTemporaryDir dir;
    const QString stripped = dir.filePath(QStringLiteral("stripped.so"));
    if (QProcess::execute(QStringLiteral("strip"), {QStringLiteral("--strip-unneeded"), QStringLiteral("-o"), stripped, built}) == 0)
        return readBytes(stripped);
    return readBytes(built);
}
