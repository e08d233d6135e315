#include "Ucodefiles.h"

#include "CodeSignature.h"
#include "Umyutilites.h"

#include <QFile>
#include <QFileInfo>

namespace {

QByteArray ReadWhole(const QString &path, bool *ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    if (!*ok)
        return {};
    QByteArray bytes = f.readAll();
    *ok = f.error() == QFileDevice::NoError;
    return bytes;
}

// Empty when the file passes, otherwise why it does not.
QString Verify(const QString &path)
{
    QString error;
    const QByteArray key = codesign::readKeyFile(codesign::trustedKeyPath(), codesign::kPublicKeySize, &error);
    if (key.isEmpty())
        return error;
    const QString keptPath = codesign::keptSignaturePath(path);
    if (!QFileInfo::exists(keptPath))
        return kNoKeptSignature;
    bool ok = false;
    const QByteArray kept = ReadWhole(keptPath, &ok);
    QString version;
    QByteArray signature;
    if (!ok || !codesign::readKeptSignature(kept, &version, &signature))
        return kBrokenKeptSignature;
    // The name it lies under, never one written down beside it.
    const bool passed = codesign::verifyFileOnDisk(path, QFileInfo(path).fileName(), version, signature, key, &ok);
    if (!ok)
        return kCodeUnreadable;
    return passed ? QString() : kSignatureMismatch;
}

} // namespace

bool HasKeptSignature(const QString &path) { return QFileInfo::exists(codesign::keptSignaturePath(path)); }

bool CheckCodeFile(const QString &path, TCodeUse use)
{
    const QString reason = Verify(path);
    if (reason.isEmpty())
        return true;
    ShowError((use == TCodeUse::Load ? kCodeNotLoaded : kCodeNotStarted).arg(path, reason));
    return false;
}

bool MayStartProgram(const QString &path)
{
    return QFileInfo(path).isExecutable() && CheckCodeFile(path, TCodeUse::Start);
}

void RemoveCodeFile(const QString &path)
{
    QFile::remove(path);
    QFile::remove(codesign::keptSignaturePath(path));
}
