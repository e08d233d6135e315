#include "DialogsRecorder.h"
#include "IniFile.h"
#include "IniFile_p.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class IniFileTest : public testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("stavrel.wf")); }

    QByteArray fileBytes() const { return readBytes(path()); }
    void writeFile(const QByteArray &bytes) const
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

TEST_F(IniFileTest, ValuesSurviveAsWrittenInUtf8)
{
    struct Case {
        const char *key;
        QString value;
    };
    const Case cases[] = {
        {"cyrillic", QStringLiteral("Ёлки-палки, Пётр Ильич")},
        {"commas", QStringLiteral("1,2,3, 4")},
        {"equals", QStringLiteral("a=b;c=d")},
        {"connection", QStringLiteral("DSN=dbspg;PWD={x}};y}")},
        {"empty", QString()},
        {"inner blanks", QStringLiteral("select  id from consts;")},
    };
    {
        IniFile ini(path());
        for (const Case &c : cases)
            EXPECT_TRUE(ini.writeString(QStringLiteral("main"), QString::fromLatin1(c.key), c.value));
    }
    IniFile again(path());
    for (const Case &c : cases)
        EXPECT_EQ(again.readString(QStringLiteral("main"), QString::fromLatin1(c.key), QStringLiteral("?")), c.value)
            << c.key;
    EXPECT_TRUE(fileBytes().contains(QStringLiteral("cyrillic=Ёлки-палки, Пётр Ильич").toUtf8()));
}

TEST_F(IniFileTest, SectionsAndKeysIgnoreLetterCase)
{
    IniFile ini(path());
    ini.writeString(QStringLiteral("Positions"), QStringLiteral("Fmain_Top"), QStringLiteral("10"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("POSITIONS"), QStringLiteral("fmain_top"), -1), 10);
    ini.writeString(QStringLiteral("positions"), QStringLiteral("FMAIN_TOP"), QStringLiteral("20"));
    // One key, not two; the spelling first written stays.
    EXPECT_EQ(ini.keys(QStringLiteral("Positions")), QStringList{QStringLiteral("FMAIN_TOP")});
    EXPECT_EQ(ini.sections(), QStringList{QStringLiteral("Positions")});
    EXPECT_EQ(ini.readInteger(QStringLiteral("positions"), QStringLiteral("fmain_top"), -1), 20);
}

TEST_F(IniFileTest, AWriteIsSeenAtOnceByAnotherObjectAndOnDisk)
{
    IniFile writer(path());
    IniFile reader(path());
    EXPECT_EQ(reader.readString(QStringLiteral("errors"), QStringLiteral("last_error_cmd_msg"), QStringLiteral("none")),
              QStringLiteral("none"));
    writer.writeString(QStringLiteral("errors"), QStringLiteral("last_error_cmd_msg"), QStringLiteral("нет связи"));
    EXPECT_EQ(reader.readString(QStringLiteral("errors"), QStringLiteral("last_error_cmd_msg")), QStringLiteral("нет связи"));
    EXPECT_TRUE(fileBytes().contains("last_error_cmd_msg="));
}

TEST_F(IniFileTest, WritesInABatchReachTheDiskOnceWhenItEnds)
{
    IniFile ini(path());
    ini.writeString(QStringLiteral("s"), QStringLiteral("before"), QStringLiteral("1"));
    {
        const IniFile::Batch batch(ini);
        IniFile other(path());
        const IniFile::Batch inner(other);
        EXPECT_TRUE(ini.writeString(QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("2")));
        EXPECT_TRUE(other.writeInteger(QStringLiteral("t"), QStringLiteral("b"), 3));
        EXPECT_TRUE(ini.deleteKey(QStringLiteral("s"), QStringLiteral("before")));
        // Seen at once through every object, on disk not yet.
        EXPECT_EQ(other.readString(QStringLiteral("s"), QStringLiteral("a")), QStringLiteral("2"));
        EXPECT_EQ(ini.readInteger(QStringLiteral("t"), QStringLiteral("b"), 0), 3);
        EXPECT_EQ(fileBytes(), QByteArray("[s]\nbefore=1\n"));
    }
    EXPECT_EQ(fileBytes(), QByteArray("[s]\na=2\n\n[t]\nb=3\n"));
    ini.writeString(QStringLiteral("s"), QStringLiteral("c"), QStringLiteral("4"));
    EXPECT_TRUE(fileBytes().contains("c=4")) << "outside a batch a write goes to disk at once";
}

TEST_F(IniFileTest, AChangeByAnotherProgramIsPickedUp)
{
    IniFile ini(path());
    ini.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("1"));
    EXPECT_EQ(ini.readString(QStringLiteral("s"), QStringLiteral("k")), QStringLiteral("1"));
    writeFile("[s]\nk=changed elsewhere\n");
    EXPECT_EQ(ini.readString(QStringLiteral("s"), QStringLiteral("k")), QStringLiteral("changed elsewhere"));
}

TEST_F(IniFileTest, KeepsOtherLinesAndAddsToTheRightSection)
{
    writeFile("; comment\r\n[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n");
    IniFile ini(path());
    ini.writeString(QStringLiteral("A"), QStringLiteral("z"), QStringLiteral("3"));
    EXPECT_EQ(fileBytes(), QByteArray("; comment\n[a]\nx=1\nz=3\n\n[b]\ny=2\n"));
    EXPECT_TRUE(ini.deleteKey(QStringLiteral("a"), QStringLiteral("X")));
    EXPECT_TRUE(ini.eraseSection(QStringLiteral("B")));
    EXPECT_EQ(fileBytes(), QByteArray("; comment\n[a]\nz=3\n\n"));
}

TEST_F(IniFileTest, BadNumbersAndMissingFilesGiveTheDefault)
{
    IniFile ini(path());
    EXPECT_EQ(ini.readInteger(QStringLiteral("s"), QStringLiteral("n"), 7), 7);
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("s")));
    ini.writeString(QStringLiteral("s"), QStringLiteral("n"), QStringLiteral("12abc"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("s"), QStringLiteral("n"), 7), 7);
    ini.writeString(QStringLiteral("s"), QStringLiteral("b"), QStringLiteral("0"));
    EXPECT_FALSE(ini.readBool(QStringLiteral("s"), QStringLiteral("b"), true));
}

TEST_F(IniFileTest, ALineBreakInAValueCannotMakeANewKey)
{
    IniFile ini(path());
    ini.writeString(QStringLiteral("s"), QStringLiteral("msg"), QStringLiteral("line1\n[x]\nk=v"));
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("x")));
    EXPECT_EQ(ini.readString(QStringLiteral("s"), QStringLiteral("msg")), QStringLiteral("line1 [x] k=v"));
}

TEST_F(IniFileTest, AnOldWindows1251FileIsReadAndWrittenBackAsUtf8LosingNothing)
{
    // "[Позиции]", a value in Cyrillic with every letter of the code page, and a comment.
    QByteArray old("; \xed\xe0\xf1\xf2\xf0\xee\xe9\xea\xe8\r\n[\xcf\xee\xe7\xe8\xf6\xe8\xe8]\r\nname=");
    QString letters;
    for (int c = 0xC0; c <= 0xFF; ++c)
        old.append(char(c));
    old += "\xa8\xb8\r\nwidth=725\r\n";
    for (ushort u = 0x0410; u <= 0x044F; ++u)
        letters += QChar(u);
    letters += QStringLiteral("Ёё");
    writeFile(old);
    {
        IniFile ini(path());
        EXPECT_EQ(ini.readString(QStringLiteral("позиции"), QStringLiteral("name")), letters);
        EXPECT_EQ(ini.readInteger(QStringLiteral("Позиции"), QStringLiteral("width"), 0), 725);
        EXPECT_TRUE(ini.writeString(QStringLiteral("Позиции"), QStringLiteral("height"), QStringLiteral("Высота")));
    }
    const QByteArray now = fileBytes();
    EXPECT_EQ(QString::fromUtf8(now).toUtf8(), now) << "not UTF-8";
    EXPECT_EQ(QString::fromUtf8(now), QStringLiteral("; настройки\n[Позиции]\nname=") + letters
                                          + QStringLiteral("\nwidth=725\nheight=Высота\n"));
    // A UTF-8 file is never taken for windows-1251.
    IniFile again(path());
    EXPECT_EQ(again.readString(QStringLiteral("Позиции"), QStringLiteral("name")), letters);
}

TEST_F(IniFileTest, FilesWrittenByHandOrElsewhereReadAsTheirWriterMeantAndAWriteKeepsThat)
{
    const QByteArray kazan1251("\xca\xe0\xe7\xe0\xed\xfc");
    // A capital before "ё" and before "»" pair up as UTF-8 by chance.
    const QByteArray school1251("\xd1\xb8\xec\xe8\xed \xab\xcb\xc8\xd6\xc5\xc9\xbb");
    const struct {
        const char *what;
        QByteArray file;
        const char *section, *key;
        QString value;
    } cases[] = {
        {"blanks around the equals sign", "[database]\nserver = 127.0.0.1\n", "database", "server", u"127.0.0.1"_s},
        {"tabs and blanks at both ends", "[database]\r\n\tport\t=  5432 \t\r\n", "database", "port", u"5432"_s},
        {"blanks inside stay", "[s]\n  a b = c  d \n", "s", "a b", u"c  d"_s},
        {"blanks around the name asked for", "[s]\nk=v\n", " s ", " k ", u"v"_s},
        {"a section written twice, later key", "[db]\nserver=a\nport=1\n[x]\nserver=c\n[DB]\nserver=b\n", "db",
         "server", u"b"_s},
        {"a section written twice, earlier key", "[db]\nserver=a\nport=1\n[x]\nserver=c\n[DB]\nserver=b\n", "Db",
         "port", u"1"_s},
        {"a key written twice", "[s]\nk=1\nK=2\n", "s", "k", u"2"_s},
        {"windows-1251", "[s]\ncity=" + kazan1251 + "\n", "s", "city", u"Казань"_s},
        {"windows-1251 pairing up as UTF-8 here and there", "[s]\nname=" + school1251 + "\n", "s", "name",
         u"Сёмин «ЛИЦЕЙ»"_s},
        {"windows-1251, one letter", "[s]\nname=\xe9\n", "s", "name", u"й"_s},
        {"windows-1251 after digits", "[s]\nclass=10\xe0\n", "s", "class", u"10а"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString section = QString::fromUtf8(c.section), key = QString::fromUtf8(c.key);
        writeFile(c.file);
        {
            IniFile ini(path());
            EXPECT_EQ(ini.readString(section, key, u"<none>"_s), c.value);
            EXPECT_TRUE(ini.writeString(u"other"_s, u"k"_s, u"Значение"_s));
        }
        // The write stored what was read, as UTF-8.
        const QByteArray now = fileBytes();
        EXPECT_EQ(QString::fromUtf8(now).toUtf8(), now) << "not UTF-8";
        EXPECT_EQ(IniFile(path()).readString(section, key, u"<none>"_s), c.value);
    }
}

TEST_F(IniFileTest, ASectionWrittenTwiceIsChangedAsOne)
{
    writeFile("[db]\nserver = a\nport=1\n\n[x]\ny = 2\n\n[DB]\nserver=b\n\n");
    IniFile ini(path());
    EXPECT_EQ(ini.sections(), (QStringList{u"db"_s, u"x"_s}));
    EXPECT_EQ(ini.keys(u"db"_s), (QStringList{u"server"_s, u"port"_s}));
    // The line that holds the value changes; a new key goes to the last of them.
    EXPECT_TRUE(ini.writeString(u"db"_s, u"server"_s, u"c"_s));
    EXPECT_TRUE(ini.writeString(u"db"_s, u"database"_s, u"stavrel"_s));
    EXPECT_EQ(fileBytes(), QByteArray("[db]\nserver = a\nport=1\n\n[x]\ny = 2\n\n[DB]\nserver=c\ndatabase=stavrel\n\n"));
    // A value written again as it stands leaves its line as the user wrote it.
    EXPECT_TRUE(ini.writeString(u"x"_s, u"y"_s, u" 2 "_s));
    EXPECT_TRUE(fileBytes().contains("\ny = 2\n"));
    // A deleted key is gone from every part, not shown again from an earlier one.
    EXPECT_TRUE(ini.deleteKey(u"db"_s, u"server"_s));
    EXPECT_EQ(ini.readString(u"db"_s, u"server"_s, u"<none>"_s), u"<none>"_s);
    EXPECT_TRUE(ini.eraseSection(u"DB"_s));
    EXPECT_FALSE(ini.sectionExists(u"db"_s));
    EXPECT_EQ(fileBytes(), QByteArray("[x]\ny = 2\n\n"));
}

TEST_F(IniFileTest, NamesThatCannotBeReadBackAreRefused)
{
    writeFile("[s]\nk=v\n");
    const QString bad[] = {QStringLiteral("a\nb"), QStringLiteral("a\r"), QStringLiteral("[x]"), QStringLiteral(" [x"),
                           QStringLiteral(";x"), QStringLiteral("#x")};
    IniFile ini(path());
    for (const QString &name : bad) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(ini.writeString(name, QStringLiteral("k"), QStringLiteral("v")));
        EXPECT_FALSE(ini.writeString(QStringLiteral("s"), name, QStringLiteral("v")));
        EXPECT_FALSE(ini.deleteKey(QStringLiteral("s"), name));
        EXPECT_FALSE(ini.eraseSection(name));
    }
    EXPECT_EQ(fileBytes(), QByteArray("[s]\nk=v\n"));
    // Brackets, semicolons and hashes inside a name are fine.
    EXPECT_TRUE(ini.writeString(QStringLiteral("tirvan.so"), QStringLiteral("a;b#c[d]"), QStringLiteral("1")));
    EXPECT_EQ(ini.readString(QStringLiteral("tirvan.so"), QStringLiteral("a;b#c[d]")), QStringLiteral("1"));
}

TEST_F(IniFileTest, AnUnwritableFileReportsFailure)
{
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/stavrel.wf"))); // a folder in the file's place
    IniFile ini(blocked + QStringLiteral("/stavrel.wf"));
    EXPECT_FALSE(ini.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v")));
}

// A settings file as the programs leave it: the connection, a window's place, a list's filter
// and its columns.
QByteArray programSettings()
{
    QByteArray s = "[database]\nserver=db.example\nport=5432\ndatabase=stavrel\nsslmode=require\n\n"
                   "[Fstavrel]\nwidth=1024\nheight=700\nleft=10\ntop=20\n\n"
                   "[frvtbl_workers]\nfilter_value=физ\nfilter_nm_fld=Наименование\n";
    for (int i = 0; i < 60; ++i)
        s += "gr_width_column" + QByteArray::number(i) + '=' + QByteArray::number(60 + i) + '\n';
    return s;
}

// Puts the system calls back as they were when it ends.
struct SystemCallsSwap {
    IniFileSystemCalls before = iniFileSystemCalls();
    ~SystemCallsSwap() { iniFileSystemCalls() = before; }
};

// Steps of a save failing as on a full disk or a broken device.
int writesSoFar = 0;
ssize_t diskFull(int, const void *, size_t)
{
    errno = ENOSPC;
    return -1;
}
ssize_t halfThenDiskFull(int fd, const void *data, size_t size)
{
    if (writesSoFar++ == 0)
        return ::write(fd, data, size / 2);
    errno = ENOSPC;
    return -1;
}
ssize_t halfSaidWhole(int fd, const void *data, size_t size)
{
    const ssize_t n = ::write(fd, data, size / 2);
    return n < 0 ? n : ssize_t(size);
}
int flushFails(int)
{
    errno = EIO;
    return -1;
}
int closeFails(int fd)
{
    ::close(fd);
    errno = EDQUOT;
    return -1;
}
int renameFails(const char *, const char *)
{
    errno = EXDEV;
    return -1;
}
ssize_t readFails(int, void *, size_t)
{
    errno = EIO;
    return -1;
}

// The settings file of one case, alone in a folder of its own (a run keeps what it learnt of
// each file).
QString caseFile(const QTemporaryDir &dir, int index)
{
    const QString folder = dir.filePath(QStringLiteral("case%1").arg(index));
    QDir().mkpath(folder);
    return folder + QStringLiteral("/stavrel.wf");
}

QStringList filesBeside(const QString &path)
{
    return QFileInfo(path).dir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST_F(IniFileTest, AFailedWriteLeavesTheOldFileWholeAndIsToldOnce)
{
    const QByteArray original = programSettings();
    // The file as the first write would have made it.
    const qsizetype firstSize = original.size() + QByteArray("\n[test]\nvalue=1\n").size();
    const struct {
        const char *what;
        void (*fail)(IniFileSystemCalls &);
        QString reason;
    } cases[] = {
        {"the disk is full", [](IniFileSystemCalls &c) { c.write = diskFull; }, qt_error_string(ENOSPC)},
        {"a short write, then a full disk", [](IniFileSystemCalls &c) { c.write = halfThenDiskFull; },
         qt_error_string(ENOSPC)},
        {"a write that says it wrote more than it did", [](IniFileSystemCalls &c) { c.write = halfSaidWhole; },
         IniFile::kShortFile.arg(firstSize / 2).arg(firstSize)},
        {"the flush to the disk fails", [](IniFileSystemCalls &c) { c.fsync = flushFails; }, qt_error_string(EIO)},
        {"the close fails", [](IniFileSystemCalls &c) { c.close = closeFails; }, qt_error_string(EDQUOT)},
        {"the rename fails", [](IniFileSystemCalls &c) { c.rename = renameFails; }, qt_error_string(EXDEV)},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = caseFile(dir, index++);
        ASSERT_TRUE(writeBytes(file, original));
        dialogs::Recorder boxes;
        IniFile ini(file);
        ASSERT_EQ(ini.readString(u"database"_s, u"server"_s), u"db.example"_s);
        {
            SystemCallsSwap swap;
            c.fail(iniFileSystemCalls());
            writesSoFar = 0;
            EXPECT_FALSE(ini.writeString(u"test"_s, u"value"_s, u"1"_s));
            EXPECT_FALSE(ini.writeString(u"test"_s, u"value"_s, u"2"_s));
            {
                const IniFile::Batch batch(ini);
                ini.writeString(u"test"_s, u"batch"_s, u"3"_s);
            }
            EXPECT_EQ(readBytes(file), original);
            EXPECT_EQ(filesBeside(file), QStringList{u"stavrel.wf"_s}) << "the new file stays behind";
            // Once a run, though every write failed.
            EXPECT_EQ(boxes.errors(), QStringList{IniFile::kNotWritten.arg(QDir::toNativeSeparators(file), c.reason)});
            EXPECT_EQ(ini.readString(u"test"_s, u"value"_s), u"2"_s) << "kept for the run";
        }
        // With the disk back, the next write stores all of it.
        EXPECT_TRUE(ini.writeString(u"test"_s, u"other"_s, u"4"_s));
        EXPECT_EQ(readBytes(file), original + "\n[test]\nvalue=2\nbatch=3\nother=4\n");
        EXPECT_EQ(boxes.errors().size(), 1);
    }
}

// Another program's hold of the settings' folder (another open of it, whose flock keeps this
// one's out as another process's would), the tries of the writes to take it and their clock,
// which moves 250 ms on at each reading: a wait of the whole bound is a dozen tries, and the
// test waits for no clock.
class FolderHold {
public:
    explicit FolderHold(const QString &folder)
    {
        s_hung = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(s_hung, 0);
        EXPECT_EQ(::flock(s_hung, LOCK_EX), 0);
        s_tries = 0;
        s_letGoAt = -1;
        s_writesUntil = -1;
        iniFileSystemCalls().flock = [](int fd, int operation) {
            if (operation & LOCK_EX && ++s_tries == s_letGoAt)
                letGo();
            else if (operation & LOCK_EX && s_hung >= 0 && s_tries < s_writesUntil)
                writeAKey();
            return ::flock(fd, operation);
        };
        iniFileSystemCalls().clock_gettime = [](clockid_t, timespec *now) {
            s_nowMs += 250;
            now->tv_sec = time_t(s_nowMs / 1000);
            now->tv_nsec = long(s_nowMs % 1000) * 1000000;
            return 0;
        };
    }
    ~FolderHold() { letGo(); }
    FolderHold(const FolderHold &) = delete;
    FolderHold &operator=(const FolderHold &) = delete;

    // The tries the write made to take the folder.
    int triesOf(const std::function<void()> &write)
    {
        s_tries = 0;
        write();
        return s_tries;
    }
    // The hold ends at the writes' try number `tries` from now (the program has woken up).
    void letGoAtTry(int tries)
    {
        s_tries = 0;
        s_letGoAt = tries;
    }
    static void letGo()
    {
        if (s_hung >= 0)
            ::close(s_hung);
        s_hung = -1;
    }
    static void moveClock(qint64 ms) { s_nowMs += ms; }
    // Until the writes' try number `tries` from now, the holder writes a key of its own into the
    // file `file` before each try (a program alive, writing key after key), then lets go.
    void writesUntilTry(int tries, const QString &file)
    {
        s_file = file;
        s_written = 0;
        s_writesUntil = tries;
        letGoAtTry(tries);
    }
    static int keysWritten() { return s_written; }

private:
    static void writeAKey()
    {
        QFile f(s_file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray("\n[held").append(QByteArray::number(++s_written)).append("]\nk=1\n"));
    }

    SystemCallsSwap m_swap;
    static inline int s_hung = -1;
    static inline int s_writesUntil = -1;
    static inline int s_written = 0;
    static inline QString s_file;
    static inline int s_tries = 0;
    static inline int s_letGoAt = -1;
    static inline qint64 s_nowMs = 1000000;
};

// A program that holds the settings' folder and does not let go (stopped, hung): the write
// waits for it the bound, tells once and leaves the file as it was; for a while later writes
// only try once, their changes kept (with no object on the file left, too), then one waits
// the bound again; the first one that finds the folder free stores them all.
TEST_F(IniFileTest, AFolderHeldByAHungProgramIsWaitedForABoundedTimeThenTriedAgainAndToldOnce)
{
    const QByteArray original = programSettings();
    writeFile(original);
    dialogs::Recorder boxes;
    FolderHold hold(dir.path());
    IniFile ini(path());
    ASSERT_EQ(ini.readString(u"database"_s, u"server"_s), u"db.example"_s);
    const auto write = [&](const QString &key, const QString &value, bool expected) {
        return hold.triesOf([&] {
            IniFile other(path());
            EXPECT_EQ(other.writeString(u"test"_s, key, value), expected) << key.toStdString();
        });
    };
    EXPECT_GT(write(u"value"_s, u"1"_s, false), 5) << "the bound is waited";
    EXPECT_EQ(write(u"value"_s, u"2"_s, false), 1) << "every write waits the whole bound again";
    EXPECT_EQ(write(u"more"_s, u"x"_s, false), 1);
    EXPECT_EQ(fileBytes(), original);
    EXPECT_EQ(ini.readString(u"test"_s, u"value"_s), u"2"_s) << "kept for the run";
    // After a while the folder is waited for again, in vain as long as the other program hangs.
    FolderHold::moveClock(kFolderRetryMs);
    EXPECT_GT(write(u"value"_s, u"3"_s, false), 5) << "a hung program made the run give up waiting";
    EXPECT_EQ(write(u"value"_s, u"4"_s, false), 1);
    EXPECT_EQ(fileBytes(), original);
    EXPECT_EQ(boxes.errors(), QStringList{IniFile::kNotWritten.arg(QDir::toNativeSeparators(path()),
                                                                   IniFile::kFolderBusy.arg(IniFile::kFolderWaitMs / 1000))});
    FolderHold::letGo();
    EXPECT_EQ(write(u"other"_s, u"5"_s, true), 1);
    EXPECT_EQ(fileBytes(), original + "\n[test]\nvalue=4\nmore=x\nother=5\n");
    // The folder free again, the next wait in vain waits the whole bound.
    EXPECT_EQ(boxes.errors().size(), 1);
}

// A program that holds the folder again and again, writing a key each time, for longer than the
// bound (two programs writing key after key on a loaded machine): it is not hung, and the write
// waits for its turn, which comes, rather than giving up after the bound.
TEST_F(IniFileTest, AFolderHeldByAProgramThatKeepsWritingIsWaitedForUntilItsTurnComes)
{
    writeFile(programSettings());
    dialogs::Recorder boxes;
    FolderHold hold(dir.path());
    const int tries = 3 * (IniFile::kFolderWaitMs / 250); // the bound three times over on the test's clock
    IniFile ini(path());
    hold.writesUntilTry(tries, path());
    EXPECT_TRUE(ini.writeString(u"test"_s, u"value"_s, u"1"_s));
    EXPECT_EQ(FolderHold::keysWritten(), tries - 1);
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
    const QByteArray bytes = fileBytes();
    EXPECT_TRUE(bytes.endsWith("\n[test]\nvalue=1\n")) << bytes.constData();
    EXPECT_TRUE(bytes.contains(QByteArray("[held").append(QByteArray::number(tries - 1)).append("]\nk=1\n")))
        << "the other program's keys stay";
}

// The write at the end of the run (a window's placement as it closes) while the folder is
// held, shortly after a wait in vain: the change is kept, and writeKeptSettings waits the whole bound
// for the folder again, which the other program lets go meanwhile; the process's end does the
// same when nothing called it.
TEST_F(IniFileTest, ChangesKeptForAHeldFolderAreWrittenAtTheEndWaitingForIt)
{
    const QByteArray original = programSettings();
    for (const bool byProcessEnd : {false, true}) {
        SCOPED_TRACE(byProcessEnd);
        writeFile(original);
        const auto endOfRun = [&] {
            dialogs::Recorder boxes;
            FolderHold hold(dir.path());
            EXPECT_FALSE(IniFile(path()).writeString(u"test"_s, u"value"_s, u"1"_s));
            EXPECT_EQ(hold.triesOf([&] { EXPECT_FALSE(IniFile(path()).writeString(u"fmain"_s, u"left"_s, u"40"_s)); }),
                      1);
            hold.letGoAtTry(4);
            if (!byProcessEnd) {
                EXPECT_EQ(hold.triesOf([] { writeKeptSettings(); }), 4);
                return;
            }
            std::fflush(nullptr);
            std::exit(0);
        };
        if (!byProcessEnd) {
            endOfRun();
        } else {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0)
                endOfRun();
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
        }
        const QByteArray written = fileBytes();
        EXPECT_TRUE(written.contains("[test]\nvalue=1\n")) << written.toStdString();
        EXPECT_TRUE(written.contains("left=40\n")) << written.toStdString();
    }
}

// In a process whose files may not grow past `limit` bytes, writes a value longer than that
// and ends: 0 when the write failed and the user was told why, once.
[[noreturn]] void writeBeyondFileSizeLimit(const QString &file, qint64 limit)
{
    std::signal(SIGXFSZ, SIG_IGN);
    dialogs::Recorder boxes;
    IniFile ini(file);
    ini.readString(u"database"_s, u"server"_s);
    rlimit bound{};
    bound.rlim_cur = bound.rlim_max = rlim_t(limit);
    setrlimit(RLIMIT_FSIZE, &bound);
    const bool written = ini.writeString(u"test"_s, u"value"_s, QString(int(limit) * 2, u'x'));
    const QStringList told{IniFile::kNotWritten.arg(QDir::toNativeSeparators(file), qt_error_string(EFBIG))};
    std::fprintf(stderr, "%s\n", qPrintable(boxes.errors().join(u'\n')));
    _exit(written ? 1 : boxes.errors() == told ? 0 : 2);
}

// The write of a real file stopped by the system: a short write and then "File too large",
// as on a full disk.
TEST_F(IniFileTest, AWriteStoppedByTheSystemLeavesTheOldFileWhole)
{
    const QByteArray original = programSettings();
    ASSERT_TRUE(writeBytes(path(), original));
    EXPECT_EXIT(writeBeyondFileSizeLimit(path(), original.size() / 2), testing::ExitedWithCode(0), "");
    EXPECT_EQ(fileBytes(), original);
    EXPECT_EQ(filesBeside(path()), QStringList{u"stavrel.wf"_s});
}

TEST_F(IniFileTest, ASettingsFileThatCannotBeReadIsNeverWrittenInThatRun)
{
    const QByteArray original = programSettings();
    const struct {
        const char *what;
        bool asRoot; // whether root is kept from reading it too
        void (*make)(const QString &file, const QByteArray &bytes, IniFileSystemCalls &calls);
        void (*mend)(const QString &file, IniFileSystemCalls &calls);
        int error;
    } cases[] = {
        {"no right to read it", false,
         [](const QString &file, const QByteArray &bytes, IniFileSystemCalls &) {
             writeBytes(file, bytes);
             QFile::setPermissions(file, QFile::WriteOwner);
         },
         [](const QString &file, IniFileSystemCalls &) {
             QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
         },
         EACCES},
        {"a folder in its place", true,
         [](const QString &file, const QByteArray &, IniFileSystemCalls &) { QDir().mkpath(file); },
         [](const QString &, IniFileSystemCalls &) {}, EISDIR},
        {"a read that fails", true,
         [](const QString &file, const QByteArray &bytes, IniFileSystemCalls &calls) {
             writeBytes(file, bytes);
             calls.read = readFails;
         },
         [](const QString &, IniFileSystemCalls &calls) { calls.read = ::read; }, EIO},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = caseFile(dir, index++);
        if (!c.asRoot && geteuid() == 0)
            continue; // permissions do not keep root from reading
        SystemCallsSwap swap;
        c.make(file, original, iniFileSystemCalls());
        dialogs::Recorder boxes;
        {
            IniFile ini(file);
            EXPECT_EQ(ini.readString(u"database"_s, u"server"_s, u"<default>"_s), u"<default>"_s);
            EXPECT_FALSE(ini.writeString(u"database"_s, u"server"_s, u"localhost"_s));
            {
                const IniFile::Batch batch(ini);
                ini.writeString(u"Fstavrel"_s, u"width"_s, u"800"_s);
            }
            EXPECT_EQ(ini.readString(u"database"_s, u"server"_s), u"localhost"_s) << "kept for the run";
        }
        // Readable again, it is still not written in this run; the user was told once.
        c.mend(file, iniFileSystemCalls());
        EXPECT_FALSE(IniFile(file).writeString(u"database"_s, u"port"_s, u"1498"_s));
        EXPECT_EQ(boxes.errors(),
                  QStringList{IniFile::kNotRead.arg(QDir::toNativeSeparators(file), qt_error_string(c.error))});
        if (QFileInfo(file).isDir()) {
            EXPECT_TRUE(QDir(file).isEmpty());
        } else {
            EXPECT_EQ(readBytes(file), original);
        }
        EXPECT_EQ(filesBeside(file), QStringList{u"stavrel.wf"_s});
    }
}

TEST_F(IniFileTest, AFileNeitherUtf8NorWindows1251IsReadWithReplacementsButNeverWrittenInThatRun)
{
    // Bytes of every value, the NUL among them, as in a file of another program.
    QByteArray binary("[database]\nserver=db.example\n");
    for (int i = 0; i < 20000; ++i)
        binary += char((i * 7919) % 256);
    const struct {
        const char *what;
        QByteArray file;
        const char *section, *key;
        QString value;
        int line; // of the first stray byte
    } cases[] = {
        {"a binary file", binary, "database", "server", u"db.example"_s, 3},
        {"a stray byte inside a Latin word", "[database]\nserver=db.exa\xffmple\n", "database", "server",
         u"db.exa\ufffdmple"_s, 2},
        {"a Latin-1 letter in an ASCII file", "; Ren\xe9" "e\n[s]\nk=v\n", "s", "k", u"v"_s, 1},
        {"UTF-8 with a stray byte in the value", "[s]\ncity=Казань\xff\n", "s", "city", u"Казань\ufffd"_s, 2},
        {"UTF-8 with a stray byte elsewhere", "; caf\xe9\n[s]\ncity=Казань\n", "s", "city", u"Казань"_s, 1},
        {"a byte windows-1251 lacks", "[s]\nname=\x98\n", "s", "name", u"\ufffd"_s, 2},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = caseFile(dir, index++);
        ASSERT_TRUE(writeBytes(file, c.file));
        dialogs::Recorder boxes;
        IniFile ini(file);
        EXPECT_EQ(ini.readString(QString::fromUtf8(c.section), QString::fromUtf8(c.key)), c.value);
        EXPECT_FALSE(ini.writeString(u"Fstavrel"_s, u"width"_s, u"800"_s));
        EXPECT_FALSE(ini.writeString(u"Fstavrel"_s, u"height"_s, u"600"_s));
        EXPECT_EQ(readBytes(file), c.file);
        EXPECT_EQ(boxes.errors(), QStringList{IniFile::kNotText.arg(QDir::toNativeSeparators(file),
                                                                    QString::number(c.line))});
    }
}

// ---- a file shared: links, owners, other programs ---------------------------------------

// A settings file reached through a chain of links is written where the chain ends, and every
// link stays a link.
TEST_F(IniFileTest, AFileReachedThroughLinksIsWrittenWhereTheyLead)
{
    const QString real = dir.filePath(u"real/stavrel.wf"_s);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"real"_s)));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"middle"_s)));
    ASSERT_TRUE(writeBytes(real, "[s]\na=1\n"));
    // The first link absolute, the second relative to its own folder.
    const QString middle = dir.filePath(u"middle/link.wf"_s);
    ASSERT_EQ(::symlink("../real/stavrel.wf", QFile::encodeName(middle).constData()), 0);
    ASSERT_TRUE(QFile::link(middle, path()));

    IniFile ini(path());
    EXPECT_EQ(ini.readString(u"s"_s, u"a"_s), u"1"_s);
    EXPECT_TRUE(ini.writeString(u"s"_s, u"b"_s, u"2"_s));
    {
        const IniFile::Batch batch(ini);
        EXPECT_TRUE(ini.writeString(u"s"_s, u"c"_s, u"3"_s));
    }
    EXPECT_EQ(readBytes(real), QByteArray("[s]\na=1\nb=2\nc=3\n"));
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_TRUE(QFileInfo(middle).isSymLink()) << "the middle link was replaced by a file";
    EXPECT_EQ(filesBeside(real), QStringList{u"stavrel.wf"_s});

    // A link to a file not there yet makes it there.
    const QString fresh = dir.filePath(u"real/pelmira.wf"_s);
    const QString freshLink = dir.filePath(u"pelmira.wf"_s);
    ASSERT_TRUE(QFile::link(fresh, freshLink));
    EXPECT_TRUE(IniFile(freshLink).writeString(u"s"_s, u"k"_s, u"v"_s));
    EXPECT_TRUE(QFileInfo(freshLink).isSymLink());
    EXPECT_EQ(readBytes(fresh), QByteArray("[s]\nk=v\n"));

    // A loop of links is no file: the write fails and is told, nothing is made.
    dialogs::Recorder boxes;
    const QString loop = dir.filePath(u"loop.wf"_s);
    ASSERT_TRUE(QFile::link(loop, loop));
    EXPECT_FALSE(IniFile(loop).writeString(u"s"_s, u"k"_s, u"v"_s));
    EXPECT_EQ(boxes.errors().size(), 1);
}

// What a file's owner and group were, and its mode.
struct Ownership {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    ino_t inode;
};
Ownership ownership(const QString &file)
{
    struct stat st {};
    ::stat(QFile::encodeName(file).constData(), &st);
    return {st.st_uid, st.st_gid, st.st_mode & 07777, st.st_ino};
}

int chownRefused(int, uid_t, gid_t)
{
    errno = EPERM;
    return -1;
}
ssize_t diskFullAfterHalf(int fd, const void *data, size_t size)
{
    return writesSoFar++ == 0 ? ::write(fd, data, size / 2) : diskFull(fd, data, size);
}

// A file written by another user (a program run with sudo) keeps its owner, its group and its
// mode: at 0600 its user could read it no longer. Where the owner cannot be given back, the file
// is written in place, and a failed write there puts the old bytes back.
TEST_F(IniFileTest, AWriteKeepsTheFilesOwnerAndMode)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root writes a file of another user";
    const uid_t user = 65534;
    const gid_t group = 65534;
    const QByteArray original = programSettings();
    const struct {
        const char *what;
        int (*fchown)(int, uid_t, gid_t);
        ssize_t (*write)(int, const void *, size_t);
        bool written;
        bool sameInode; // written in place
    } cases[] = {
        {"replaced by a new file", ::fchown, ::write, true, false},
        {"the owner cannot be given back: written in place", chownRefused, ::write, true, true},
        {"in place on a full disk: the old bytes back", chownRefused, diskFullAfterHalf, false, true},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = caseFile(dir, index++);
        ASSERT_TRUE(writeBytes(file, original));
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), user, group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
        const Ownership before = ownership(file);
        dialogs::Recorder boxes;
        IniFile ini(file);
        ASSERT_EQ(ini.readString(u"database"_s, u"server"_s), u"db.example"_s);
        {
            SystemCallsSwap swap;
            iniFileSystemCalls().fchown = c.fchown;
            iniFileSystemCalls().write = c.write;
            writesSoFar = 0;
            EXPECT_EQ(ini.writeString(u"Fstavrel"_s, u"width"_s, u"1280"_s), c.written);
        }
        const Ownership after = ownership(file);
        EXPECT_EQ(after.uid, user);
        EXPECT_EQ(after.gid, group);
        EXPECT_EQ(after.mode, 0600);
        EXPECT_EQ(after.inode == before.inode, c.sameInode);
        QByteArray expected = original;
        if (c.written)
            expected.replace("width=1024", "width=1280");
        EXPECT_EQ(readBytes(file), expected);
        EXPECT_EQ(filesBeside(file), QStringList{u"stavrel.wf"_s});
        EXPECT_EQ(boxes.errors().size(), c.written ? 0 : 1);
    }
}

// Another program changes the file while this one holds a batch of its own changes: each
// program's changes reach the file, and neither writes back what the other changed.
TEST_F(IniFileTest, AWriteStoresOnlyItsOwnChangesOverWhatIsOnDisk)
{
    writeFile("[s]\na=1\nb=1\ngone=1\n");
    IniFile ini(path());
    ASSERT_EQ(ini.readString(u"s"_s, u"a"_s), u"1"_s);
    {
        const IniFile::Batch batch(ini);
        EXPECT_TRUE(ini.writeString(u"s"_s, u"a"_s, u"mine"_s));
        EXPECT_TRUE(ini.writeString(u"mine"_s, u"k"_s, u"1"_s));
        EXPECT_TRUE(ini.deleteKey(u"s"_s, u"gone"_s));
        // The other program: another value of b, a section of its own; the key this one
        // deletes it still has.
        writeFile("[s]\na=1\nb=theirs\ngone=1\n\n[theirs]\nk=2\n");
        EXPECT_EQ(ini.readString(u"s"_s, u"b"_s), u"theirs"_s) << "read at once";
        EXPECT_EQ(ini.readString(u"s"_s, u"a"_s), u"mine"_s) << "this program's own change stays";
    }
    EXPECT_EQ(fileBytes(), QByteArray("[s]\na=mine\nb=theirs\n\n[theirs]\nk=2\n\n[mine]\nk=1\n"));

    // Outside a batch too: a value read before the other program wrote is not written back.
    EXPECT_EQ(ini.readString(u"theirs"_s, u"k"_s), u"2"_s);
    writeFile("[s]\na=mine\nb=again\n\n[theirs]\nk=3\n");
    EXPECT_TRUE(ini.writeString(u"mine"_s, u"k"_s, u"2"_s));
    EXPECT_EQ(fileBytes(), QByteArray("[s]\na=mine\nb=again\n\n[theirs]\nk=3\n\n[mine]\nk=2\n"));
}

// Two programs writing one file at the same time, key after key: every key of both is there.
TEST_F(IniFileTest, TwoProgramsWritingOneFileLoseNoneOfEachOthersKeys)
{
    constexpr int kKeys = 200;
    writeFile(programSettings());
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    pid_t programs[2];
    for (int p = 0; p < 2; ++p) {
        programs[p] = ::fork();
        ASSERT_GE(programs[p], 0);
        if (programs[p] == 0) {
            ::close(start[1]);
            char go = 0;
            [[maybe_unused]] const ssize_t n = ::read(start[0], &go, 1);
            IniFile ini(path());
            bool all = true;
            for (int k = 0; k < kKeys; ++k)
                all = ini.writeString(u"program%1"_s.arg(p), u"key%1"_s.arg(k), QString::number(k)) && all;
            _exit(all ? 0 : 1);
        }
    }
    ::close(start[0]);
    ::close(start[1]); // both start at once
    for (pid_t program : programs) {
        int status = 0;
        ASSERT_EQ(::waitpid(program, &status, 0), program);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    IniFile ini(path());
    int missing = 0;
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < kKeys; ++k)
            missing += ini.readString(u"program%1"_s.arg(p), u"key%1"_s.arg(k)) != QString::number(k);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(ini.readString(u"database"_s, u"server"_s), u"db.example"_s);
    EXPECT_EQ(filesBeside(path()), QStringList{u"stavrel.wf"_s});
}

// Held boxes (a database transaction is open) include what a settings file has to tell.
TEST_F(IniFileTest, WhatIsToldWaitsUntilTheLastHoldEnds)
{
    writeFile(programSettings());
    dialogs::Recorder boxes;
    IniFile ini(path());
    SystemCallsSwap swap;
    iniFileSystemCalls().write = diskFull;
    dialogs::hold();
    dialogs::hold();
    EXPECT_FALSE(ini.writeString(u"s"_s, u"k"_s, u"v"_s));
    dialogs::release();
    EXPECT_TRUE(boxes.errors().isEmpty());
    dialogs::release();
    EXPECT_EQ(boxes.errors(),
              QStringList{IniFile::kNotWritten.arg(QDir::toNativeSeparators(path()), qt_error_string(ENOSPC))});
}

} // namespace
