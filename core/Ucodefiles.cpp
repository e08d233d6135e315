#include "Ucodefiles.h"

#include "CodeSignature.h"
#include "Ufolders.h"
#include "Umyutilites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

std::function<void(const QString &)> &CheckedHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

// Empty when the file passes, otherwise why it does not; `check` keeps the bytes read.
QString Verify(const QString &path, codesign::FileCheck *check)
{
    QString error;
    const QByteArray key = codesign::readKeyFile(codesign::trustedKeyPath(), codesign::kPublicKeySize, &error);
    if (key.isEmpty())
        return error;
    const QString keptPath = codesign::keptSignaturePath(path);
    if (!QFileInfo::exists(keptPath))
        return kNoKeptSignature;
    QByteArray kept;
    const codesign::FileRead keptRead = codesign::readRegularFile(keptPath, codesign::kMaxSmallFileSize, &kept);
    if (keptRead == codesign::FileRead::NotRegular)
        return kKeptSignatureNotRegular;
    QString version;
    QByteArray signature;
    if (keptRead != codesign::FileRead::Read || !codesign::readKeptSignature(kept, &version, &signature))
        return kBrokenKeptSignature;
    // The name it lies under, never one written down beside it.
    *check = codesign::checkFileOnDisk(path, QFileInfo(path).fileName(), version, signature, key);
    switch (check->read) {
    case codesign::FileRead::Read: break;
    case codesign::FileRead::Unreadable: return kCodeUnreadable;
    case codesign::FileRead::NotRegular: return kCodeNotRegular;
    case codesign::FileRead::TooLarge: return kCodeTooLarge.arg(codesign::kMaxCodeFileSize >> 20);
    }
    return check->passed ? QString() : kSignatureMismatch;
}

bool Passes(const QString &path, TCodeUse use, codesign::FileCheck *check)
{
    const QString reason = Verify(path, check);
    if (reason.isEmpty())
        return true;
    ShowError((use == TCodeUse::Load ? kCodeNotLoaded : kCodeNotStarted).arg(path, reason));
    return false;
}

// A folder where nobody else can put anything in place of what we make: a real folder of
// ours or root's that others cannot write to, or whose sticky bit keeps them from renaming
// our entries; on a file system that lets code run.
bool IsPrivateParent(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
        return false;
    struct statvfs fs {};
    return ::statvfs(path.constData(), &fs) == 0 && (fs.f_flag & ST_NOEXEC) == 0;
}

// A fresh folder of our own (0700) for one copy; empty with `error` set when none can be made.
QString MakePrivateFolder(QString *error)
{
    for (const QString &parent : {qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath()}) {
        if (!IsPrivateParent(parent))
            continue;
        QByteArray name = QFile::encodeName(parent + QStringLiteral("/stavrel-code-XXXXXX"));
        if (::mkdtemp(name.data()))
            return QFile::decodeName(name);
        *error = SystemError();
        return QString();
    }
    *error = kNoPrivateFolder;
    return QString();
}

// `bytes` as the new file `name` of `folder`, readable and executable by its owner only.
bool WriteCopy(const QString &folder, const QString &name, QByteArrayView bytes, QString *error)
{
    const int fd = ::open(QFile::encodeName(folder + u'/' + name).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) {
        *error = SystemError();
        return false;
    }
    if (!WriteAll(fd, bytes)) {
        *error = SystemError();
        ::close(fd);
        return false;
    }
    // Nothing writes to it again; a program cannot be started while it is open for writing.
    ::fchmod(fd, 0500);
    if (::close(fd) != 0) {
        *error = SystemError();
        return false;
    }
    return true;
}

void RemoveCopy(const QString &folder, const QString &path)
{
    if (folder.isEmpty())
        return;
    ::unlink(QFile::encodeName(path).constData());
    ::rmdir(QFile::encodeName(folder).constData());
}

// Copies of started programs, removed when the program ends.
class KeptCopies {
public:
    ~KeptCopies()
    {
        for (const auto &[folder, path] : m_copies)
            RemoveCopy(folder, path);
    }
    void Add(const QString &folder, const QString &path)
    {
        const QMutexLocker lock(&m_mutex);
        m_copies.append({folder, path});
    }

private:
    QMutex m_mutex;
    QList<std::pair<QString, QString>> m_copies;
};

KeptCopies &KeptUntilExit()
{
    static KeptCopies copies;
    return copies;
}

} // namespace

bool HasKeptSignature(const QString &path) { return QFileInfo::exists(codesign::keptSignaturePath(path)); }

bool CheckCodeFile(const QString &path, TCodeUse use)
{
    codesign::FileCheck check;
    return Passes(path, use, &check);
}

TCheckedCode::TCheckedCode(TCheckedCode &&other) noexcept
    : m_folder(std::exchange(other.m_folder, QString()))
    , m_path(std::exchange(other.m_path, QString()))
{
}

TCheckedCode &TCheckedCode::operator=(TCheckedCode &&other) noexcept
{
    if (this != &other) {
        Remove();
        m_folder = std::exchange(other.m_folder, QString());
        m_path = std::exchange(other.m_path, QString());
    }
    return *this;
}

TCheckedCode::~TCheckedCode() { Remove(); }

void TCheckedCode::Remove()
{
    RemoveCopy(m_folder, m_path);
    m_folder.clear();
    m_path.clear();
}

void TCheckedCode::TieTo(QObject *owner)
{
    QObject::connect(owner, &QObject::destroyed, [folder = m_folder, path = m_path] { RemoveCopy(folder, path); });
    m_folder.clear();
}

void TCheckedCode::KeepUntilExit()
{
    if (!m_folder.isEmpty())
        KeptUntilExit().Add(m_folder, m_path);
    m_folder.clear();
}

TCheckedCode CheckedCopy(const QString &path, TCodeUse use)
{
    codesign::FileCheck check;
    if (!Passes(path, use, &check))
        return {};
    if (CheckedHook())
        CheckedHook()(path);
    QString error;
    TCheckedCode code;
    code.m_folder = MakePrivateFolder(&error);
    const QString name = QFileInfo(path).fileName();
    if (!code.m_folder.isEmpty() && WriteCopy(code.m_folder, name, check.bytes(), &error)) {
        code.m_path = code.m_folder + u'/' + name;
        return code;
    }
    if (!code.m_folder.isEmpty())
        ::rmdir(QFile::encodeName(code.m_folder).constData());
    code.m_folder.clear();
    ShowError((use == TCodeUse::Load ? kCopyNotLoaded : kCopyNotStarted).arg(path, error));
    return {};
}

bool MayStartProgram(const QString &path)
{
    return QFileInfo(path).isExecutable() && CheckCodeFile(path, TCodeUse::Start);
}

bool StartCheckedProgram(QProcess &process, const QString &path)
{
    TCheckedCode code = CheckedCopy(path, TCodeUse::Start);
    if (!code)
        return false;
    process.setProgram(code.Path());
    const bool started = process.startDetached();
    code.KeepUntilExit();
    return started;
}

void RemoveCodeFile(const QString &path)
{
    QFile::remove(path);
    QFile::remove(codesign::keptSignaturePath(path));
}

void SetCodeCheckedHook(std::function<void(const QString &path)> hook) { CheckedHook() = std::move(hook); }
