#pragma once
// Code files put into a program folder the way the file store installs them: the file, and
// beside it its kept signature for its name and a version, made with the test program's own
// key, whose public half becomes the trusted key. For tests that bring libraries or helper
// programs into a program folder themselves: a file without its signature is never loaded
// or started.

#include "CodeSignature.h"
#include "TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace signedcode {

struct Keys {
    QByteArray publicKey, secretKey;
    QString publicFile;
};

// One key pair per test program, its public half in a file of its own.
inline const Keys &keys()
{
    static QTemporaryDir dir;
    static const Keys made = [] {
        Keys k;
        QString error;
        if (codesign::generateKeyPair(&k.publicKey, &k.secretKey)) {
            k.publicFile = dir.filePath(QStringLiteral("trusted.pub"));
            codesign::writeKeyFile(k.publicFile, k.publicKey, false, &error);
        }
        return k;
    }();
    return made;
}

// The test program's key becomes the one code is checked with.
inline void trust() { codesign::setTrustedKeyPath(keys().publicFile); }

// The kept signature of the code file `path` for `bytes` under its own name and `version`.
inline bool keepSignature(const QString &path, const QByteArray &bytes, const QString &version)
{
    const QByteArray signature = codesign::signFile(QFileInfo(path).fileName(), version, bytes, keys().secretKey);
    QFile::remove(codesign::keptSignaturePath(path));
    return !signature.isEmpty()
        && writeBytes(codesign::keptSignaturePath(path), codesign::keptSignatureText(version, signature));
}

// `bytes` as the code file `path`, executable, with its kept signature; a new file, never the
// old one rewritten in place (a library may still be mapped).
inline bool install(const QString &path, const QByteArray &bytes, const QString &version = QStringLiteral("1.0"))
{
    trust();
    QFile::remove(path);
    if (bytes.isEmpty() || !writeBytes(path, bytes))
        return false;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return keepSignature(path, bytes, version);
}

// A built library or program copied to `path` as install() puts it.
inline bool copy(const QString &from, const QString &path, const QString &version = QStringLiteral("1.0"))
{
    return install(path, readBytes(from), version);
}

// As copy(), but a test program that puts the same built file at the same place again and again
// (a fixture's set-up) copies and signs it once: a built library under the sanitizers is tens of
// megabytes. It is copied anew whenever the source, the copy or its signature is not the very
// file this program left there (another inode, size or modification time), or the version
// differs.
inline bool copyKept(const QString &from, const QString &path, const QString &version = QStringLiteral("1.0"))
{
    const auto identity = [](const QString &file) {
        struct stat st {};
        if (::stat(QFile::encodeName(file).constData(), &st) != 0)
            return QByteArray();
        return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) + ':'
            + QByteArray::number(qint64(st.st_size)) + ':' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
            + QByteArray::number(qint64(st.st_mtim.tv_nsec));
    };
    const auto state = [&] {
        return from.toUtf8() + '|' + version.toUtf8() + '|' + identity(from) + '|' + identity(path) + '|'
            + identity(codesign::keptSignaturePath(path));
    };
    static QHash<QString, QByteArray> left;
    trust();
    const auto kept = left.constFind(path);
    if (kept != left.constEnd() && *kept == state())
        return true;
    left.remove(path);
    if (!copy(from, path, version))
        return false;
    left.insert(path, state());
    return true;
}

} // namespace signedcode
