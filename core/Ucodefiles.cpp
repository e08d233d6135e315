#include "Ucodefiles.h"

#include "CodeSignature.h"
#include "Ufolders.h"
#include "Umyutilites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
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

// The copies' folders: the prefix, then what mkdtemp draws.
constexpr char kCopyFolderPrefix[] = "stavrel-code-";

// A fresh folder of our own (0700) for one copy; empty with `error` set when none can be made.
QString MakePrivateFolder(QString *error)
{
    for (const QString &parent : {qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath()}) {
        if (!IsPrivateParent(parent))
            continue;
        QByteArray name = QFile::encodeName(parent + u'/' + QString::fromLatin1(kCopyFolderPrefix) + QStringLiteral("XXXXXX"));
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

void CloseHold(int hold)
{
    if (hold >= 0)
        ::close(hold);
}

// The fresh folder held (see TCheckedCode::m_hold); -1 when it cannot be. A sweep of another
// process that looks at it this moment lets go at once: it finds it empty.
int HoldFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// The folders of copies that nobody holds any more but that still hold a copy: left by a watcher
// killed before its helper ended, or by a program that ended without removing its copies. A
// folder just made, not yet held, is empty: it stays.
void RemoveLeftCopies()
{
    for (const QString &parent : {qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath()}) {
        if (!IsPrivateParent(parent))
            continue;
        const QStringList folders = QDir(parent).entryList({QString::fromLatin1(kCopyFolderPrefix) + u'*'},
                                                           QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString &name : folders) {
            const QByteArray folder = QFile::encodeName(parent + u'/' + name);
            const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat st {};
            if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                const QStringList inside =
                    QDir(QFile::decodeName(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
                for (const QString &entry : inside)
                    ::unlinkat(fd, QFile::encodeName(entry).constData(), 0);
                if (!inside.isEmpty())
                    ::rmdir(folder.constData());
            }
            ::close(fd);
        }
    }
}

// What the program started from a copy is given, made before the fork: between the fork and
// the exec only calls that are safe there run.
struct ProgramStart {
    QByteArray program;
    QByteArray workingFolder;
    std::vector<QByteArray> texts; // the arguments and the environment
    std::vector<char *> argv;
    std::vector<char *> envp; // empty: this program's own

    explicit ProgramStart(const QProcess &process)
        : program(QFile::encodeName(process.program()))
        , workingFolder(QFile::encodeName(process.workingDirectory()))
    {
        texts.push_back(program);
        for (const QString &argument : process.arguments())
            texts.push_back(QFile::encodeName(argument));
        const qsizetype arguments = qsizetype(texts.size());
        const QProcessEnvironment environment = process.processEnvironment();
        if (!environment.isEmpty())
            for (const QString &entry : environment.toStringList())
                texts.push_back(QFile::encodeName(entry));
        for (qsizetype i = 0; i < qsizetype(texts.size()); ++i)
            (i < arguments ? argv : envp).push_back(texts[size_t(i)].data());
        argv.push_back(nullptr);
        if (!envp.empty())
            envp.push_back(nullptr);
    }
};

// Closes every descriptor from `from` on but `keep` and `alsoKeep` (-1: none).
void CloseFrom(int from, int keep, int alsoKeep = -1)
{
    const int low = alsoKeep >= from ? std::min(keep, alsoKeep) : keep;
    const int high = alsoKeep >= from ? std::max(keep, alsoKeep) : keep;
    bool closed = ::close_range(unsigned(from), unsigned(low - 1), 0) == 0 && ::close_range(unsigned(high + 1), ~0U, 0) == 0;
    if (closed && high - low > 1)
        closed = ::close_range(unsigned(low + 1), unsigned(high - 1), 0) == 0;
    if (!closed)
        for (int fd = from; fd < 4096; ++fd)
            if (fd != keep && fd != alsoKeep)
                ::close(fd);
}

// The helper program: what it starts with, and nothing of this program's but its standard
// output and error. Its failure to start goes back through `report`.
[[noreturn]] void ExecHelper(const ProgramStart &start, int report)
{
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &standard, nullptr);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null > 0) {
        ::dup2(null, 0);
        ::close(null);
    }
    if (start.workingFolder.isEmpty() || ::chdir(start.workingFolder.constData()) == 0)
        ::execve(start.program.constData(), start.argv.data(), start.envp.empty() ? environ : start.envp.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t n = ::write(report, &error, sizeof error);
    ::_exit(127);
}

// Starts the program and has its copy removed when it ends, by a watcher of its own: a child
// in a new session (so that the helper outlives this program and its terminal) forks the
// watcher and ends; the watcher, holding nothing of this program's open but the copy's folder
// (`hold`, which the helper does not get), forks the helper, waits for it and removes the copy.
// Errno of a failed start, 0 when it started.
int StartWatched(const ProgramStart &start, const QByteArray &copy, const QByteArray &folder, int hold)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    const pid_t first = ::fork();
    if (first == 0) {
        ::setsid();
        const pid_t watcher = ::fork();
        if (watcher != 0) {
            const int error = errno;
            if (watcher < 0) {
                [[maybe_unused]] const ssize_t n = ::write(report[1], &error, sizeof error);
            }
            ::_exit(0);
        }
        CloseFrom(3, report[1], hold);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        ::sigaction(SIGCHLD, &standard, nullptr);
        const pid_t helper = ::fork();
        if (helper == 0)
            ExecHelper(start, report[1]);
        if (helper < 0) {
            const int error = errno;
            [[maybe_unused]] const ssize_t n = ::write(report[1], &error, sizeof error);
        }
        ::close(report[1]);
        while (helper > 0 && ::waitpid(helper, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::unlink(copy.constData());
        ::rmdir(folder.constData());
        ::_exit(0);
    }
    const int forkError = first < 0 ? errno : 0;
    ::close(report[1]);
    while (first > 0 && ::waitpid(first, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The report's end closes when the helper runs (close-on-exec) and the watcher let go of it.
    int error = forkError;
    ssize_t n;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    return forkError != 0 ? forkError : n == ssize_t(sizeof error) ? error : 0;
}

} // namespace

bool HasKeptSignature(const QString &path) { return QFileInfo::exists(codesign::keptSignaturePath(path)); }

bool ReadInstalledSignature(const QString &path, QString *version, QByteArray *signature)
{
    QByteArray kept;
    QString error;
    const QByteArray key = codesign::readKeyFile(codesign::trustedKeyPath(), codesign::kPublicKeySize, &error);
    bool readable = false;
    return !key.isEmpty()
        && codesign::readRegularFile(codesign::keptSignaturePath(path), codesign::kMaxSmallFileSize, &kept)
               == codesign::FileRead::Read
        && codesign::readKeptSignature(kept, version, signature)
        && codesign::verifyFileOnDisk(path, QFileInfo(path).fileName(), *version, *signature, key, &readable);
}

bool CheckCodeFile(const QString &path, TCodeUse use)
{
    codesign::FileCheck check;
    return Passes(path, use, &check);
}

TCheckedCode::TCheckedCode(TCheckedCode &&other) noexcept
    : m_folder(std::exchange(other.m_folder, QString()))
    , m_path(std::exchange(other.m_path, QString()))
    , m_hold(std::exchange(other.m_hold, -1))
{
}

TCheckedCode &TCheckedCode::operator=(TCheckedCode &&other) noexcept
{
    if (this != &other) {
        Remove();
        m_folder = std::exchange(other.m_folder, QString());
        m_path = std::exchange(other.m_path, QString());
        m_hold = std::exchange(other.m_hold, -1);
    }
    return *this;
}

TCheckedCode::~TCheckedCode() { Remove(); }

void TCheckedCode::Remove()
{
    RemoveCopy(m_folder, m_path);
    CloseHold(std::exchange(m_hold, -1));
    m_folder.clear();
    m_path.clear();
}

void TCheckedCode::TieTo(QObject *owner)
{
    QObject::connect(owner, &QObject::destroyed, [folder = m_folder, path = m_path, hold = m_hold] {
        RemoveCopy(folder, path);
        CloseHold(hold);
    });
    m_folder.clear();
    m_hold = -1;
}

bool TCheckedCode::StartDetached(const QProcess &process)
{
    if (m_path.isEmpty())
        return false;
    const ProgramStart start(process);
    const int error = StartWatched(start, QFile::encodeName(m_path), QFile::encodeName(m_folder), m_hold);
    // The watcher removes the copy either way, and holds its folder meanwhile.
    m_folder.clear();
    CloseHold(std::exchange(m_hold, -1));
    return error == 0;
}

TCheckedCode CheckedCopy(const QString &path, TCodeUse use)
{
    codesign::FileCheck check;
    if (!Passes(path, use, &check))
        return {};
    if (CheckedHook())
        CheckedHook()(path);
    RemoveLeftCopies();
    QString error;
    TCheckedCode code;
    code.m_folder = MakePrivateFolder(&error);
    if (!code.m_folder.isEmpty())
        code.m_hold = HoldFolder(code.m_folder);
    const QString name = QFileInfo(path).fileName();
    if (!code.m_folder.isEmpty() && WriteCopy(code.m_folder, name, check.bytes(), &error)) {
        code.m_path = code.m_folder + u'/' + name;
        return code;
    }
    if (!code.m_folder.isEmpty())
        ::rmdir(QFile::encodeName(code.m_folder).constData());
    code.m_folder.clear();
    CloseHold(std::exchange(code.m_hold, -1));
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
    return code.StartDetached(process);
}

void RemoveCodeFile(const QString &path)
{
    QFile::remove(path);
    QFile::remove(codesign::keptSignaturePath(path));
}

void SetCodeCheckedHook(std::function<void(const QString &path)> hook) { CheckedHook() = std::move(hook); }
