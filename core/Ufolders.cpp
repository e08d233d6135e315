/*
 * Empties folders and writes or reads files, using POSIX calls where a symbolic link has to be
 * seen as a link. DeleteFolderContents hands a linked folder to MakeRealFolder and otherwise
 * recurses through the tree; WriteNewFile sends its bytes through WriteAll. Failures of system
 * calls travel in errno, so systemError has to run before another call can overwrite it.
 */
#include "Ufolders.h"

#include "Umyutilites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// lstat describes the link itself, where stat would describe its target. A path that cannot be
// examined counts as no link.
bool isLink(const QByteArray &path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

bool MakeRealFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        // A link (or a file) where the folder belongs: the link goes, its target stays.
        if (::unlink(path.constData()) != 0)
            return false;
    }
    // EEXIST means that something took the name after the lstat above; it counts as success. A
    // missing parent gives false.
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST;
}

void DeleteFolderContents(const QString &folder, const QString &mask)
{
    if (isLink(QFile::encodeName(folder))) {
        MakeRealFolder(folder);
        return;
    }
    QDir dir(folder);
    if (!dir.exists())
        return;
    // As a wildcard "*.*" asks for a dot in the name, so a file called README would stay.
    const QString pattern = (mask == QLatin1String("*.*")) ? QStringLiteral("*") : mask;
    const QFileInfoList entries = dir.entryInfoList(
        {pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().startsWith(u'.'))
            continue;
        // The link test is needed because isDir() follows links: a link to a folder would
        // otherwise be walked into.
        if (entry.isSymLink() || !entry.isDir()) {
            QFile::remove(entry.absoluteFilePath());
            continue;
        }
        // The contents go first, since rmdir takes only an empty folder.
        DeleteFolderContents(entry.absoluteFilePath(), mask);
        if (::rmdir(QFile::encodeName(entry.absoluteFilePath()).constData()) != 0)
            ShowError(systemError());
    }
}

bool WriteAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // A write of zero bytes sets no errno and would keep the loop turning; EIO gives the
        // caller a reason to show.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

QString WriteNewFile(const QString &folder, const QByteArray &bytes, QString *error)
{
    // Creation and clean-up both go through this descriptor, so they reach the same folder even if
    // its path is renamed meanwhile.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        *error = systemError();
        return QString();
    }
    int fd = -1;
    QString name;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        name = QStringLiteral("fetched-%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        fd = ::openat(dir, QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        // Only a name already taken is worth another draw; other errors would come back.
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *error = systemError();
        ::close(dir);
        return QString();
    }
    QString problem;
    if (!WriteAll(fd, bytes))
        problem = systemError();
    // close can report a write error that was delayed; an earlier problem keeps precedence.
    if (::close(fd) != 0 && problem.isEmpty())
        problem = systemError();
    if (!problem.isEmpty()) {
        *error = problem;
        ::unlinkat(dir, QFile::encodeName(name).constData(), 0);
        ::close(dir);
        return QString();
    }
    ::close(dir);
    return folder + u'/' + name;
}

bool ReadOwnFile(const QString &path, QByteArray *bytes, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError();
        return false;
    }
    QFile file;
    // AutoCloseHandle makes the QFile close the descriptor when it goes out of scope.
    const bool ok = file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (!ok) {
        ::close(fd);
        *error = file.errorString();
        return false;
    }
    *bytes = file.readAll();
    // readAll gives an empty array for an empty file as well, so only error() tells a failure.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    return true;
}
