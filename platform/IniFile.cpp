#include "IniFile.h"
#include "IniFile_p.h"

#include "Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <iconv.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

IniFileSystemCalls &iniFileSystemCalls()
{
    static IniFileSystemCalls calls{::read, ::write, ::fsync, ::close, ::rename, ::fchown, ::flock, ::clock_gettime};
    return calls;
}

namespace {

// Milliseconds of the system's monotonic clock.
qint64 monotonicMs()
{
    timespec now {};
    iniFileSystemCalls().clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The programs' earlier settings files are windows-1251. Every byte of it but 0x98 is a
// character; that one, should it occur, becomes U+FFFD.
QString fromWindows1251(const QByteArray &data)
{
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1251");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(data);
    QByteArray out(data.size() * 3 + 3, '\0');
    char *in = const_cast<char *>(data.constData());
    std::size_t inLeft = std::size_t(data.size());
    char *to = out.data();
    std::size_t toLeft = std::size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &to, &toLeft) != std::size_t(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        for (const char c : {'\xEF', '\xBF', '\xBD'})
            *to++ = c;
        toLeft -= 3;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    out.truncate(to - out.data());
    return QString::fromUtf8(out);
}

// What the bytes hold when read as UTF-8: whole characters of more than one byte, and bytes
// that belong to no character.
struct Utf8Census {
    qsizetype characters = 0;
    qsizetype stray = 0;
    qsizetype firstStray = -1;
};

Utf8Census countUtf8(const QByteArray &data)
{
    Utf8Census census;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    const qsizetype size = data.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The length the lead byte announces, and the range of the byte after it (which
        // rules out overlong forms, surrogates and code points past U+10FFFF).
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        bool whole = length > 0 && i + length <= size;
        for (int k = 1; whole && k < length; ++k) {
            const unsigned char next = bytes[i + k];
            whole = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
        }
        if (whole) {
            ++census.characters;
            i += length;
        } else {
            if (census.stray++ == 0)
                census.firstStray = i;
            ++i;
        }
    }
    return census;
}

bool isLatinLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Read as windows-1251, the bytes are text: no control characters but tabs and line ends, no
// byte that is no character of it (0x98), and no Cyrillic letter inside a Latin word, where
// a stray byte stands when it is not windows-1251 at all ("serv\xFFer" is not "servяer").
bool readsAsText(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QChar::ReplacementCharacter || c == u'\x7f')
            return false;
        if (c < u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
        if (c.unicode() >= 0x80 && c.isLetter()
            && ((i > 0 && isLatinLetter(text[i - 1])) || (i + 1 < text.size() && isLatinLetter(text[i + 1]))))
            return false;
    }
    return true;
}

// The text of the file, and the line (from 1) of the first byte that is no character of it;
// 0 when every byte is.
struct Decoded {
    QString text;
    qsizetype strayLine = 0;
};

// UTF-8 when the bytes are UTF-8. Windows-1251 when they are mostly not and read as text in
// it: its letters pair up as UTF-8 only by chance (a capital before "ё" or "»"), while most
// of them are stray bytes. Anything else (a stray byte or two in a file of UTF-8 letters, a
// binary file) is read as UTF-8 with U+FFFD, and the line of its first stray byte is told.
Decoded decodeSettings(const QByteArray &data)
{
    const Utf8Census census = countUtf8(data);
    if (census.stray > 0 && census.characters <= census.stray) {
        QString text = fromWindows1251(data);
        if (readsAsText(text))
            return {std::move(text), 0};
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    Decoded decoded{utf8.decode(data), 0};
    if (census.stray > 0)
        decoded.strayLine = data.left(census.firstStray).count('\n') + 1;
    return decoded;
}

// A name that would break the file's lines or read as a section, a comment or nothing.
bool validName(const QString &name)
{
    const QString t = name.trimmed();
    return !name.contains(u'\n') && !name.contains(u'\r')
        && !(t.startsWith(u'[') || t.startsWith(u';') || t.startsWith(u'#'));
}

// What tells one state of a file on disk from another: a file replaced by a rename is another
// file, a file written in place has another time or size.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modified = 0; // ns

    static FileStamp of(const struct stat &st)
    {
        return {true, st.st_dev, st.st_ino, st.st_size, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    static FileStamp of(const QString &path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? of(st) : FileStamp();
    }
    bool operator==(const FileStamp &) const = default;
};

enum class ReadResult { Read, Missing, Failed };

// The whole file, or the system's reason why it could not be read. A missing file is a new
// one, not a failure.
ReadResult readWholeFile(const QString &path, QByteArray *data, QString *reason, FileStamp *stamp)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return ReadResult::Missing;
        *reason = qt_error_string(errno);
        return ReadResult::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        *stamp = FileStamp::of(st);
    char buffer[16384];
    for (;;) {
        const ssize_t n = iniFileSystemCalls().read(fd, buffer, sizeof buffer);
        if (n > 0) {
            data->append(buffer, n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            *reason = qt_error_string(errno);
            ::close(fd);
            return ReadResult::Failed;
        }
    }
    ::close(fd);
    return ReadResult::Read;
}

// A settings file as it stands on disk: its lines, or what keeps them from being read (the
// text the user is told).
struct OnDisk {
    QStringList lines;
    QByteArray bytes;
    FileStamp stamp;
    QString problem;
};

OnDisk readOnDisk(const QString &path)
{
    OnDisk disk;
    QString reason;
    switch (readWholeFile(path, &disk.bytes, &reason, &disk.stamp)) {
    case ReadResult::Missing:
        break;
    case ReadResult::Failed:
        disk.problem = IniFile::kNotRead.arg(QDir::toNativeSeparators(path), reason);
        break;
    case ReadResult::Read: {
        QByteArray data = disk.bytes;
        if (data.startsWith("\xEF\xBB\xBF"))
            data.remove(0, 3);
        const Decoded decoded = decodeSettings(data);
        if (decoded.strayLine > 0)
            disk.problem = IniFile::kNotText.arg(QDir::toNativeSeparators(path), QString::number(decoded.strayLine));
        disk.lines = decoded.text.split(u'\n');
        for (QString &l : disk.lines)
            if (l.endsWith(u'\r'))
                l.chop(1);
        if (!disk.lines.isEmpty() && disk.lines.last().isEmpty())
            disk.lines.removeLast();
        break;
    }
    }
    return disk;
}

// The file a chain of symbolic links from `path` leads to (the path itself when it is no
// link, or names nothing yet): the one a write replaces, so that every link stays a link. A
// link's relative target is taken from the link's own folder. Empty, with the reason, for a
// loop of links.
QByteArray linkTarget(const QString &path, QString *reason)
{
    QByteArray at = QFile::encodeName(path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        QByteArray next(PATH_MAX, '\0');
        const ssize_t n = ::readlink(at.constData(), next.data(), size_t(next.size()));
        if (n <= 0)
            return at;
        next.truncate(n);
        if (!next.startsWith('/'))
            next = at.left(at.lastIndexOf('/') + 1) + next;
        at = next;
    }
    *reason = qt_error_string(ELOOP);
    return {};
}

// Programs of one user write a settings file in turns: each reads what the file holds and writes
// its own changes over it while it holds the file's folder. The folder itself is held (flock),
// so that no lock file is left beside the settings and every program finds the same one; a
// folder that cannot be opened is written without. A program that holds the folder and does not
// let go (stopped, hung) must not stop the others' user interface: the turn is waited for up to
// `waitMs` in which the file does not change, and not taken when it does not come. A program that
// writes one key after another takes the folder again and again, and on a loaded machine may do so
// for longer than that: its writes show that it is not hung, so each of them starts the wait anew.
class FolderTurn {
public:
    FolderTurn(const QByteArray &file, int waitMs)
    {
        const qsizetype slash = file.lastIndexOf('/');
        const QByteArray folder = slash > 0 ? file.left(slash) : QByteArray("/");
        m_fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        const QString path = QFile::decodeName(file);
        FileStamp seen = FileStamp::of(path);
        qint64 start = monotonicMs();
        for (int pause = 1;; pause = std::min(pause * 2, 50)) {
            if (iniFileSystemCalls().flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return; // a folder that cannot be held (some network file systems) is written without
            if (const FileStamp now = FileStamp::of(path); !(now == seen)) {
                seen = now;
                start = monotonicMs();
                pause = 1;
            }
            const qint64 waited = monotonicMs() - start;
            if (waited >= waitMs)
                break;
            QThread::msleep(unsigned(std::min<qint64>(pause, std::max<qint64>(1, waitMs - waited))));
        }
        ::close(m_fd);
        m_fd = -1;
        m_taken = false;
    }
    ~FolderTurn()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderTurn(const FolderTurn &) = delete;
    FolderTurn &operator=(const FolderTurn &) = delete;

    // False when another program held the folder all the time waited.
    bool taken() const { return m_taken; }

private:
    int m_fd = -1;
    bool m_taken = true;
};

// Writes the bytes from the file's start, flushes them to the disk and checks the file's size;
// false with the reason.
bool writeWhole(int fd, const QByteArray &bytes, QString *reason, FileStamp *written)
{
    const IniFileSystemCalls &calls = iniFileSystemCalls();
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = calls.write(fd, at, std::size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing written with bytes left is a full disk by another name.
        if (n <= 0) {
            *reason = qt_error_string(n < 0 ? errno : ENOSPC);
            return false;
        }
        at += n;
        left -= n;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > bytes.size() && ::ftruncate(fd, bytes.size()) != 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    if (calls.fsync(fd) != 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    if (::fstat(fd, &st) != 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    if (st.st_size != bytes.size()) {
        *reason = IniFile::kShortFile.arg(qint64(st.st_size)).arg(bytes.size());
        return false;
    }
    *written = FileStamp::of(st);
    return true;
}

// The file rewritten where it stands, for a file whose owner a new file cannot be given (the
// file of another user, written by a user who may write it). Room for the new bytes is taken
// first, so that a full disk stops the write before anything changes; a write that fails all
// the same puts the old bytes back over their own blocks.
bool writeInPlace(const QByteArray &file, const QByteArray &bytes, const QByteArray &oldBytes, QString *reason,
                  FileStamp *written)
{
    const int fd = ::open(file.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    if (bytes.size() > oldBytes.size() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, bytes.size()) != 0
        && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
        *reason = qt_error_string(errno);
        ::close(fd);
        return false;
    }
    if (!writeWhole(fd, bytes, reason, written)) {
        const int back = ::ftruncate(fd, oldBytes.size());
        for (qsizetype at = 0; back == 0 && at < oldBytes.size();) {
            const ssize_t n = ::pwrite(fd, oldBytes.constData() + at, std::size_t(oldBytes.size() - at), at);
            if (n <= 0 && errno != EINTR)
                break;
            at += std::max<ssize_t>(n, 0);
        }
        ::fsync(fd);
        ::close(fd);
        return false;
    }
    if (iniFileSystemCalls().close(fd) != 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    return true;
}

// A new file beside the old one, written, flushed to the disk and checked for its size, takes
// the old one's place by a rename; any failure before that leaves the old file as it was and
// removes the new one. The new file gets the old one's owner, group and mode: the settings
// stay their user's, and keep who may read them, when another user (root, through sudo)
// writes them. `file` is no link (linkTarget); `oldBytes` what it holds.
bool replaceFile(const QByteArray &file, const QByteArray &bytes, const QByteArray &oldBytes, QString *reason,
                 FileStamp *written)
{
    struct stat old {};
    const bool existed = ::stat(file.constData(), &old) == 0;

    const IniFileSystemCalls &calls = iniFileSystemCalls();
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temp = file + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    const auto fail = [&] {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.constData());
        return false;
    };
    if (existed) {
        struct stat made {};
        ::fstat(fd, &made);
        if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid)
            && calls.fchown(fd, old.st_uid, old.st_gid) != 0) {
            fail();
            return writeInPlace(file, bytes, oldBytes, reason, written);
        }
        // After the owner: a change of owner clears the set-id bits.
        ::fchmod(fd, old.st_mode & 07777);
    }
    if (!writeWhole(fd, bytes, reason, written))
        return fail();
    const int closed = calls.close(fd);
    fd = -1;
    if (closed != 0) {
        *reason = qt_error_string(errno);
        return fail();
    }
    if (calls.rename(temp.constData(), file.constData()) != 0) {
        *reason = qt_error_string(errno);
        return fail();
    }
    // The rename itself reaches the disk with its folder.
    const int folder = ::open(file.left(file.lastIndexOf('/') + 1).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

// What this run knows of each settings file besides its lines: whether the user has been told
// of a problem with it, and whether it is kept from being written (it could not be read as
// it stands, and a write would destroy what it holds).
struct FileRun {
    bool told = false;
    // When another program last held the folder all the bound waited (monotonic ms); -1: never
    // or it has let go since.
    qint64 waitedInVain = -1;
    bool keptOff = false;
};

std::mutex runMutex;

QHash<QString, FileRun> &fileRuns()
{
    static QHash<QString, FileRun> runs;
    return runs;
}

// Set once the process is ending, when no box may be shown any more.
bool quiet = false;

// The first problem of a file in this run reaches the user (once any database transaction
// open has ended: dialogs hold their boxes meanwhile).
void tellOnce(const QString &path, const QString &text)
{
    {
        std::lock_guard lock(runMutex);
        FileRun &run = fileRuns()[path];
        if (run.told || quiet)
            return;
        run.told = true;
    }
    dialogs::error(text);
}

void keepOff(const QString &path)
{
    std::lock_guard lock(runMutex);
    fileRuns()[path].keptOff = true;
}

bool keptOff(const QString &path)
{
    std::lock_guard lock(runMutex);
    const auto run = fileRuns().constFind(path);
    return run != fileRuns().cend() && run->keptOff;
}

// How long a write waits for the folder: the whole bound, but only one try for kFolderRetryMs
// after a wait in vain (each write of the run would otherwise stop the program again while the
// other one hangs). A change of those writes is kept and goes with a later one.
int folderWaitMs(const QString &path)
{
    std::lock_guard lock(runMutex);
    const auto run = fileRuns().constFind(path);
    const bool recently = run != fileRuns().cend() && run->waitedInVain >= 0
                          && monotonicMs() - run->waitedInVain < kFolderRetryMs;
    return recently ? 0 : IniFile::kFolderWaitMs;
}

void folderTurnTaken(const QString &path, bool taken, int waitedMs)
{
    std::lock_guard lock(runMutex);
    FileRun &run = fileRuns()[path];
    if (taken)
        run.waitedInVain = -1;
    else if (waitedMs > 0)
        run.waitedInVain = monotonicMs();
}

} // namespace

namespace {

// The lines of a settings file and the operations on them. A file is kept as its lines, so
// comments, blank lines and the order of keys survive a write; lookups fold letter case.
namespace lines {

bool isSection(const QString &line, QString *name)
{
    const QString t = line.trimmed();
    if (t.size() < 2 || !t.startsWith(u'[') || !t.endsWith(u']'))
        return false;
    if (name)
        *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

// The key is what stands before the first "=", the value what follows it; blanks around
// either are no part of it ("server = 127.0.0.1", as such files are written by hand).
bool isEntry(const QString &line, QString *key, QString *value)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#') || t.startsWith(u'['))
        return false;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0 || line.left(eq).trimmed().isEmpty())
        return false;
    if (key)
        *key = line.left(eq).trimmed();
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

// Index ranges [begin, end) of the bodies of every section of that name, in file order: a
// section written twice is one section.
QList<std::pair<int, int>> sectionRanges(const QStringList &lines, const QString &section)
{
    QList<std::pair<int, int>> ranges;
    int begin = -1;
    for (int i = 0; i < lines.size(); ++i) {
        QString name;
        if (!isSection(lines[i], &name))
            continue;
        if (begin >= 0)
            ranges.append({begin, i});
        begin = name.compare(section, Qt::CaseInsensitive) == 0 ? i + 1 : -1;
    }
    if (begin >= 0)
        ranges.append({begin, int(lines.size())});
    return ranges;
}

// Every line of the key in the sections of that name, in file order; the last one holds its
// value (later keys win).
QList<int> entryLines(const QStringList &lines, const QString &section, const QString &key)
{
    QList<int> found;
    for (const auto &[begin, end] : sectionRanges(lines, section)) {
        for (int i = begin; i < end; ++i) {
            QString k;
            if (isEntry(lines[i], &k, nullptr) && k.compare(key, Qt::CaseInsensitive) == 0)
                found.append(i);
        }
    }
    return found;
}

int entryLine(const QStringList &lines, const QString &section, const QString &key)
{
    const QList<int> found = entryLines(lines, section, key);
    return found.isEmpty() ? -1 : found.last();
}

// One change a program makes to a settings file. The file is written as it stands on disk at
// that moment with the changes of this run not yet written made over it: a program writes only
// what it changed, never again what it once read. Each answers whether the lines changed.
struct Change {
    enum Kind { Write, DeleteKey, EraseSection } kind;
    QString section;
    QString key;
    QString value; // Write: with no line break

    bool applyTo(QStringList &lines) const;
};

bool Change::applyTo(QStringList &lines) const
{
    switch (kind) {
    case Write: {
        const QString line = key + u'=' + value;
        const int i = entryLine(lines, section, key);
        if (i >= 0) {
            // The line as it stands stays when a read of it gives the value already.
            QString stored;
            isEntry(lines[i], nullptr, &stored);
            if (stored == value.trimmed())
                return false;
            lines[i] = line;
            return true;
        }
        const auto ranges = sectionRanges(lines, section);
        if (!ranges.isEmpty()) {
            const auto [begin, end] = ranges.last();
            int at = end;
            while (at > begin && lines[at - 1].trimmed().isEmpty())
                --at;
            lines.insert(at, line);
            return true;
        }
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(u'[' + section + u']');
        lines.append(line);
        return true;
    }
    case DeleteKey: {
        // Every line of it: an earlier one would otherwise hold the value again.
        const QList<int> found = entryLines(lines, section, key);
        for (auto i = found.rbegin(); i != found.rend(); ++i)
            lines.removeAt(*i);
        return !found.isEmpty();
    }
    case EraseSection: {
        const auto ranges = sectionRanges(lines, section);
        // From the last, so that the earlier ranges stay where they are.
        for (auto r = ranges.rbegin(); r != ranges.rend(); ++r)
            lines.remove(r->first - 1, r->second - r->first + 1);
        return !ranges.isEmpty();
    }
    }
    return false;
}

} // namespace lines
} // namespace

struct IniFile::Document : std::enable_shared_from_this<IniFile::Document> {
    QString path;
    QStringList lines; // as on disk when last read, with the changes not yet written
    FileStamp stamp;   // of the file as last read or written
    bool loaded = false;
    int batches = 0; // open IniFile::Batch objects
    QList<lines::Change> unwritten;

    // Picks up a change of the file by another program.
    void refresh()
    {
        if (loaded && FileStamp::of(path) == stamp)
            return;
        OnDisk disk = readOnDisk(path);
        lines = std::move(disk.lines);
        for (const lines::Change &change : std::as_const(unwritten))
            change.applyTo(lines);
        stamp = disk.stamp;
        loaded = true;
        // What could not be read is not written over with the little this run knows of it.
        if (!disk.problem.isEmpty()) {
            keepOff(path);
            tellOnce(path, disk.problem);
        }
    }

    // A change of this run (refresh() first): on disk now, or when the open batches end.
    bool change(lines::Change change)
    {
        if (!change.applyTo(lines))
            return true;
        unwritten.append(std::move(change));
        return batches > 0 || save();
    }

    // The file as it stands now, with this run's changes over it, written while no other
    // program of this user writes it. `waitMs`: how long the folder is waited for (-1: as
    // folderWaitMs says).
    bool save(int waitMs = -1)
    {
        if (keptOff(path))
            return false;
        // Whatever happens below, only a wait for the folder in vain keeps the changes for later.
        keep(false);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QString reason;
        const QByteArray file = linkTarget(path, &reason);
        if (file.isEmpty()) {
            tellOnce(path, IniFile::kNotWritten.arg(QDir::toNativeSeparators(path), reason));
            return false;
        }
        if (waitMs < 0)
            waitMs = folderWaitMs(path);
        const FolderTurn turn(file, waitMs);
        folderTurnTaken(path, turn.taken(), waitMs);
        if (!turn.taken()) {
            // The change stays in this run's copy, even once every object on the file has gone,
            // and goes with the next write that gets a turn or at the end of the run.
            keep(true);
            tellOnce(path, IniFile::kNotWritten.arg(QDir::toNativeSeparators(path),
                                                    IniFile::kFolderBusy.arg(IniFile::kFolderWaitMs / 1000)));
            return false;
        }
        OnDisk disk = readOnDisk(QFile::decodeName(file));
        if (!disk.problem.isEmpty()) {
            keepOff(path);
            tellOnce(path, disk.problem);
            return false;
        }
        lines = disk.lines;
        for (const lines::Change &change : std::as_const(unwritten))
            change.applyTo(lines);
        stamp = disk.stamp;
        if (lines == disk.lines) {
            unwritten.clear();
            return true;
        }
        QByteArray out;
        for (const QString &l : std::as_const(lines)) {
            out += l.toUtf8();
            out += '\n';
        }
        if (!replaceFile(file, out, disk.bytes, &reason, &stamp)) {
            tellOnce(path, IniFile::kNotWritten.arg(QDir::toNativeSeparators(path), reason));
            return false;
        }
        unwritten.clear();
        return true;
    }

    // Keeps this copy alive with its changes until they are written, or lets it go.
    void keep(bool kept);
};

namespace {
std::mutex registryMutex;
QHash<QString, std::weak_ptr<IniFile::Document>> &registry()
{
    static QHash<QString, std::weak_ptr<IniFile::Document>> r;
    return r;
}

// The copies whose changes wait for a folder another program held. What is left of them when the
// process ends (a window's placement written as it closed) is written then, with the whole wait.
void writeKept(const QList<std::shared_ptr<IniFile::Document>> &documents);

struct KeptDocuments {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<IniFile::Document>> documents;
    ~KeptDocuments()
    {
        // No box can be shown now, and nothing is kept any more.
        quiet = true;
        writeKept(documents.values());
    }
};

KeptDocuments &keptDocuments()
{
    static KeptDocuments kept;
    return kept;
}
} // namespace

void IniFile::Document::keep(bool kept)
{
    if (quiet)
        return;
    KeptDocuments &all = keptDocuments();
    std::lock_guard lock(all.mutex);
    if (kept)
        all.documents.insert(path, shared_from_this());
    else if (all.documents.value(path).get() == this)
        all.documents.remove(path);
}

namespace {
// Each with the whole wait for its folder: a write at the end is the last chance of its changes.
void writeKept(const QList<std::shared_ptr<IniFile::Document>> &documents)
{
    for (const std::shared_ptr<IniFile::Document> &document : documents)
        if (document->batches == 0 && !document->unwritten.isEmpty())
            document->save(IniFile::kFolderWaitMs);
}
} // namespace

void writeKeptSettings()
{
    KeptDocuments &all = keptDocuments();
    QList<std::shared_ptr<IniFile::Document>> documents;
    {
        std::lock_guard lock(all.mutex);
        documents = all.documents.values();
    }
    writeKept(documents);
}

IniFile::IniFile(const QString &path) : m_path(QFileInfo(path).absoluteFilePath())
{
    std::lock_guard lock(registryMutex);
    auto &reg = registry();
    m_doc = reg.value(m_path).lock();
    if (!m_doc) {
        m_doc = std::make_shared<Document>();
        m_doc->path = m_path;
        reg.insert(m_path, m_doc);
    }
}

IniFile::~IniFile()
{
    std::lock_guard lock(registryMutex);
    if (m_doc.use_count() == 1)
        registry().remove(m_path);
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    m_doc->refresh();
    const int i = lines::entryLine(m_doc->lines, section.trimmed(), key.trimmed());
    if (i < 0)
        return def;
    QString value;
    lines::isEntry(m_doc->lines[i], nullptr, &value);
    return value;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    bool ok = false;
    const QString s = readString(section, key);
    const int v = s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? s.mid(2).toInt(&ok, 16)
                                                                       : s.toInt(&ok);
    return ok ? v : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    if (!validName(section) || !validName(key))
        return false;
    m_doc->refresh();
    // A line break inside a value would start a new line of the file. Blanks around it are
    // written as given (" asc "), though a read does not return them.
    QString v = value;
    v.replace(u'\r', u' ').replace(u'\n', u' ');
    return m_doc->change({lines::Change::Write, section.trimmed(), key.trimmed(), v});
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::sectionExists(const QString &section) const
{
    m_doc->refresh();
    return !lines::sectionRanges(m_doc->lines, section.trimmed()).isEmpty();
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    m_doc->refresh();
    return lines::entryLine(m_doc->lines, section.trimmed(), key.trimmed()) >= 0;
}

namespace {
// Appends the name unless the list holds it already in any letter case.
void appendOnce(QStringList &names, const QString &name)
{
    if (!names.contains(name, Qt::CaseInsensitive))
        names.append(name);
}
} // namespace

QStringList IniFile::sections() const
{
    m_doc->refresh();
    QStringList out;
    for (const QString &l : m_doc->lines) {
        QString name;
        if (lines::isSection(l, &name))
            appendOnce(out, name);
    }
    return out;
}

QStringList IniFile::keys(const QString &section) const
{
    m_doc->refresh();
    QStringList out;
    for (const auto &[begin, end] : lines::sectionRanges(m_doc->lines, section.trimmed())) {
        for (int i = begin; i < end; ++i) {
            QString k;
            if (lines::isEntry(m_doc->lines[i], &k, nullptr))
                appendOnce(out, k);
        }
    }
    return out;
}

bool IniFile::deleteKey(const QString &section, const QString &key)
{
    if (!validName(section) || !validName(key))
        return false;
    m_doc->refresh();
    return m_doc->change({lines::Change::DeleteKey, section.trimmed(), key.trimmed(), {}});
}

bool IniFile::eraseSection(const QString &section)
{
    if (!validName(section))
        return false;
    m_doc->refresh();
    return m_doc->change({lines::Change::EraseSection, section.trimmed(), {}, {}});
}

IniFile::Batch::Batch(const IniFile &file) : m_doc(file.m_doc)
{
    ++m_doc->batches;
}

IniFile::Batch::~Batch()
{
    if (--m_doc->batches == 0 && !m_doc->unwritten.isEmpty())
        m_doc->save();
}
