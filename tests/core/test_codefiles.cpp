// The code files of the program folder as they are loaded and started: what runs is the bytes
// that passed their check, whatever lies under the file's name a moment later, and a file that
// is no regular file (a FIFO, a folder, a link to a device), in the code's place or in its
// signature's, is refused at once with the box of a failed check.
//
// A refusal that would block or eat memory without its fix runs in a child: this program run
// again on one case, within a bounded wait, so that a fault fails the case instead of hanging
// the suite.

#include "DialogsRecorder.h"
#include "QtPrinters.h"
#include "SignedCode.h"
#include "TestFiles.h"
#include "Ucodefiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string S(const QString &s) { return s.toStdString(); }

const char kCaseVariable[] = "STAVREL_TEST_CODE_CASE";
const char kPathVariable[] = "STAVREL_TEST_CODE_PATH";
const char kKeyVariable[] = "STAVREL_TEST_CODE_KEY";

// ---- special files -------------------------------------------------------------------------

struct SpecialCase {
    const char *what;
    const char *name; // the code file's name in the folder
    TCodeUse use;
    // Lays the code file and its signature at `path`; false when the machine cannot.
    bool (*lay)(const QString &path);
    QString reason; // why it is refused
};

bool signedLibrary(const QString &path) { return signedcode::install(path, QByteArray(4096, 'L')); }
bool signatureOnly(const QString &path)
{
    return signedcode::keepSignature(path, QByteArray(4096, 'L'), QStringLiteral("1.0"));
}
bool fifo(const QString &path, mode_t mode) { return ::mkfifo(QFile::encodeName(path).constData(), mode) == 0; }
bool linkTo(const QString &target, const QString &path)
{
    return ::symlink(target.toLocal8Bit().constData(), QFile::encodeName(path).constData()) == 0;
}

const SpecialCase kSpecialCases[] = {
    {"a signature that is a link to /dev/zero", "tirvan.so", TCodeUse::Load,
     [](const QString &p) {
         return signedLibrary(p) && QFile::remove(codesign::keptSignaturePath(p))
             && linkTo(QStringLiteral("/dev/zero"), codesign::keptSignaturePath(p));
     },
     kKeptSignatureNotRegular},
    {"a signature that is a FIFO", "tirvan.so", TCodeUse::Load,
     [](const QString &p) {
         return signedLibrary(p) && QFile::remove(codesign::keptSignaturePath(p))
             && fifo(codesign::keptSignaturePath(p), 0600);
     },
     kKeptSignatureNotRegular},
    {"a FIFO in a library's place", "tirvan.so", TCodeUse::Load,
     [](const QString &p) { return signatureOnly(p) && fifo(p, 0600); }, kCodeNotRegular},
    {"a FIFO in a helper program's place", "tarlum", TCodeUse::Start,
     [](const QString &p) { return signatureOnly(p) && fifo(p, 0700); }, kCodeNotRegular},
    {"a folder in a helper program's place", "bolvex", TCodeUse::Start,
     [](const QString &p) { return signatureOnly(p) && QDir().mkdir(p); }, kCodeNotRegular},
    {"a folder in a library's place", "holmed.so", TCodeUse::Load,
     [](const QString &p) { return signatureOnly(p) && QDir().mkdir(p); }, kCodeNotRegular},
    {"a link to /dev/zero in a library's place", "korbel.so", TCodeUse::Load,
     [](const QString &p) { return signatureOnly(p) && linkTo(QStringLiteral("/dev/zero"), p); }, kCodeNotRegular},
    {"a library larger than any of the system's", "dravel.so", TCodeUse::Load,
     [](const QString &p) {
         // Sparse: it takes no room on the disk.
         return signatureOnly(p) && writeBytes(p, "L")
             && ::truncate(QFile::encodeName(p).constData(), codesign::kMaxCodeFileSize + 1) == 0;
     },
     kCodeTooLarge.arg(256)},
};

// The refusals, each in a child given at most a bounded wait; the child prints the boxes.
TEST(CodeFiles, SpecialFilesAreRefusedAtOnceWithTheBoxOfAFailedCheck)
{
    signedcode::trust();
    for (size_t i = 0; i < std::size(kSpecialCases); ++i) {
        const SpecialCase &c = kSpecialCases[i];
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(c.lay(path));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kCaseVariable), QString::number(i));
        env.insert(QString::fromLatin1(kPathVariable), path);
        env.insert(QString::fromLatin1(kKeyVariable), signedcode::keys().publicFile);
        // A reader gone wild dies of it soon, rather than taking the machine's memory.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":hard_rss_limit_mb=1024:allocator_may_return_null=1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=CodeFilesChild.DISABLED_OneSpecialFile")});
        const bool finished = child.waitForFinished(30000);
        if (!finished) {
            child.kill();
            child.waitForFinished(10000);
        }
        const QString out = QString::fromUtf8(child.readAll());
        ASSERT_TRUE(finished) << "the check did not end within 30 s\n" << S(out);
        const QString expected =
            (c.use == TCodeUse::Load ? kCodeNotLoaded : kCodeNotStarted).arg(path, c.reason).replace(u'\n', u'|');
        EXPECT_TRUE(out.contains(QStringLiteral("box: ") + expected + u'\n')) << S(out);
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << S(out);
    }
}

// Run by the test above on one case.
TEST(CodeFilesChild, DISABLED_OneSpecialFile)
{
    const SpecialCase &c = kSpecialCases[qEnvironmentVariable(kCaseVariable).toUInt()];
    const QString path = qEnvironmentVariable(kPathVariable);
    codesign::setTrustedKeyPath(qEnvironmentVariable(kKeyVariable));
    dialogs::Recorder boxes;
    if (c.use == TCodeUse::Load) {
        EXPECT_FALSE(CheckedCopy(path, c.use));
    } else {
        EXPECT_FALSE(MayStartProgram(path));
        QProcess process;
        EXPECT_FALSE(StartCheckedProgram(process, path));
    }
    for (const QString &text : boxes.errors())
        std::printf("box: %s\n", QString(text).replace(u'\n', u'|').toUtf8().constData());
    std::fflush(stdout);
    // A helper is refused by the check before its start and again by the start itself.
    EXPECT_EQ(boxes.errors().size(), c.use == TCodeUse::Load ? 1 : 2);
    EXPECT_EQ(boxes.errors().removeDuplicates(), c.use == TCodeUse::Load ? 0 : 1);
}

// ---- what runs is what was checked -----------------------------------------------------------

class CheckedCode : public testing::Test {
protected:
    QTemporaryDir dir;
    // The copies go to a folder of the test's own: another test program starting a helper
    // meanwhile removes every copy it finds in the shared folders that no watcher holds, the
    // copy a test has just had its watcher killed for among them.
    QTemporaryDir copies;
    QByteArray savedRuntime;
    dialogs::Recorder boxes;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(copies.isValid());
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(copies.path()));
        signedcode::trust();
    }
    void TearDown() override
    {
        SetCodeCheckedHook(nullptr);
        if (savedRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }

    // A shell script that writes `word` into `marker`, as a helper program of the folder.
    static QByteArray script(const QString &marker, const char *word)
    {
        return "#!/bin/sh\necho " + QByteArray(word) + " > '" + QFile::encodeName(marker) + "'\n";
    }
    static QString waitFor(const QString &marker)
    {
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(marker) && waited.elapsed() < 15000)
            QThread::msleep(20);
        QThread::msleep(100);
        return QString::fromUtf8(readBytes(marker)).trimmed();
    }
};

// Another program renamed over the helper right after its check (the watcher's move) is not
// what starts: the checked bytes are.
TEST_F(CheckedCode, AHelperSwappedAfterItsCheckStartsAsChecked)
{
    const QString path = dir.filePath(QStringLiteral("tarlum"));
    const QString marker = dir.filePath(QStringLiteral("ran"));
    const QString foreign = dir.filePath(QStringLiteral("foreign"));
    ASSERT_TRUE(signedcode::install(path, script(marker, "checked")));
    ASSERT_TRUE(writeBytes(foreign, script(marker, "foreign")));
    ASSERT_TRUE(QFile::setPermissions(foreign, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    int swaps = 0;
    SetCodeCheckedHook([&](const QString &checked) {
        ++swaps;
        EXPECT_EQ(checked, path);
        ASSERT_EQ(::rename(QFile::encodeName(foreign).constData(), QFile::encodeName(path).constData()), 0);
    });

    ASSERT_TRUE(MayStartProgram(path));
    QProcess process;
    ASSERT_TRUE(StartCheckedProgram(process, path)) << S(boxes.errors().join(u'|'));
    EXPECT_EQ(waitFor(marker), QStringLiteral("checked"));
    EXPECT_EQ(swaps, 1);
    EXPECT_TRUE(readBytes(path).contains("foreign")); // the swap did happen
    // It started from a copy of its own, under its own name.
    EXPECT_NE(process.program(), path);
    EXPECT_EQ(QFileInfo(process.program()).fileName(), QStringLiteral("tarlum"));
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join(u'|'));

    // The next start checks what lies there now, and refuses it.
    QFile::remove(marker);
    SetCodeCheckedHook(nullptr);
    EXPECT_FALSE(StartCheckedProgram(process, path));
    EXPECT_EQ(boxes.errors(), QStringList{kCodeNotStarted.arg(path, kSignatureMismatch)});
    QThread::msleep(200);
    EXPECT_FALSE(QFile::exists(marker));
}

// A watcher killed while its helper runs cannot remove the copy: the next copy made removes it
// (and leaves alone the copy of a helper whose watcher lives).
TEST_F(CheckedCode, ACopyLeftByAKilledWatcherGoesWithTheNextStart)
{
    const QString killer = dir.filePath(QStringLiteral("velmor"));
    const QString sleeper = dir.filePath(QStringLiteral("dorsan"));
    const QString marker = dir.filePath(QStringLiteral("ran"));
    const QString slept = dir.filePath(QStringLiteral("slept"));
    // Tells where its copy is, then kills its watcher (its parent) and ends.
    ASSERT_TRUE(signedcode::install(killer, "#!/bin/sh\necho \"$0\" > \"$1.part\"; mv \"$1.part\" \"$1\"\n"
                                            "kill -9 $PPID\n"));
    ASSERT_TRUE(signedcode::install(sleeper, "#!/bin/sh\necho \"$0\" > \"$1.part\"; mv \"$1.part\" \"$1\"\nsleep 2\n"));
    QProcess first;
    first.setArguments({marker});
    ASSERT_TRUE(StartCheckedProgram(first, killer)) << S(boxes.errors().join(u'|'));
    const QString left = waitFor(marker);
    ASSERT_FALSE(left.isEmpty());
    QThread::msleep(300);
    ASSERT_TRUE(QFileInfo::exists(left)) << "the watcher removed the copy before it was killed";

    QProcess next;
    next.setArguments({slept});
    ASSERT_TRUE(StartCheckedProgram(next, sleeper)) << S(boxes.errors().join(u'|'));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(left).path())) << S(left);
    const QString running = waitFor(slept);
    ASSERT_FALSE(running.isEmpty());
    // A start meanwhile leaves the running helper's copy, which its watcher removes at its end.
    QFile::remove(marker);
    ASSERT_TRUE(StartCheckedProgram(first, sleeper));
    EXPECT_TRUE(QFileInfo::exists(running));
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo::exists(QFileInfo(running).path()) && waited.elapsed() < 15000)
        QThread::msleep(20);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(running).path()));
}

const char kMarkerVariable[] = "STAVREL_TEST_CODE_MARKER";

// A helper that is a script, started as the program ends (the error report's): the program is
// this test program run again, which starts it and ends at once. The script's interpreter takes
// half a second to start, and opens the script only then: it finds its file every time, and
// its copy goes when it has ended.
TEST_F(CheckedCode, AHelperStartedAsTheProgramEndsFindsItsFile)
{
    const QString path = dir.filePath(QStringLiteral("bolvex"));
    ASSERT_TRUE(signedcode::install(path, "#!/usr/bin/env -S sh -c 'sleep 0.5; exec sh \"$0\" \"$@\"'\n"
                                          "echo \"$0\" > \"$1\"\n"));
    constexpr int kTrials = 5;
    for (int trial = 0; trial < kTrials; ++trial) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kPathVariable), path);
        env.insert(QString::fromLatin1(kKeyVariable), signedcode::keys().publicFile);
        env.insert(QString::fromLatin1(kMarkerVariable), dir.filePath(QStringLiteral("ran%1").arg(trial)));
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_also_run_disabled_tests"),
                       QStringLiteral("--gtest_filter=CodeFilesChild.DISABLED_StartAHelperAndEnd")});
        ASSERT_TRUE(program.waitForFinished(30000));
        const QString out = QString::fromUtf8(program.readAll());
        ASSERT_EQ(program.exitCode(), 0) << S(out);
        ASSERT_TRUE(out.contains(QStringLiteral("[ RUN      ] CodeFilesChild.DISABLED_StartAHelperAndEnd"))) << S(out);
    }
    int ran = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        const QString copy = waitFor(dir.filePath(QStringLiteral("ran%1").arg(trial)));
        if (copy.isEmpty())
            continue;
        ++ran;
        EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("bolvex"));
        EXPECT_NE(copy, path) << "it ran from a copy";
        // The copy and its folder go once the helper has ended.
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo::exists(QFileInfo(copy).path()) && waited.elapsed() < 15000)
            QThread::msleep(20);
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).path())) << S(copy);
    }
    EXPECT_EQ(ran, kTrials);
}

// Run by the test above: starts the helper and ends at once, as the programs do at their end.
TEST(CodeFilesChild, DISABLED_StartAHelperAndEnd)
{
    codesign::setTrustedKeyPath(qEnvironmentVariable(kKeyVariable));
    dialogs::Recorder boxes;
    QProcess helper;
    helper.setArguments({qEnvironmentVariable(kMarkerVariable)});
    const bool started = StartCheckedProgram(helper, qEnvironmentVariable(kPathVariable));
    std::printf("%s\n", qPrintable(boxes.errors().join(u'|')));
    std::fflush(stdout);
    std::exit(started ? 0 : 1);
}

// The copy is one that only this user can reach, holding exactly the checked bytes, and it
// goes with its owner.
TEST_F(CheckedCode, TheCopyIsPrivateHoldsTheCheckedBytesAndGoesWithItsOwner)
{
    const QString path = dir.filePath(QStringLiteral("korbel.so"));
    const QByteArray bytes(100000, 'K');
    ASSERT_TRUE(signedcode::install(path, bytes));
    QString copied;
    {
        TCheckedCode code = CheckedCopy(path, TCodeUse::Load);
        ASSERT_TRUE(code) << S(boxes.errors().join(u'|'));
        copied = code.Path();
        EXPECT_EQ(QFileInfo(copied).fileName(), QStringLiteral("korbel.so"));
        EXPECT_EQ(readBytes(copied), bytes);
        struct stat folder {};
        ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(copied).path()).constData(), &folder), 0);
        EXPECT_TRUE(S_ISDIR(folder.st_mode));
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        EXPECT_EQ(folder.st_uid, ::geteuid());

        QObject owner;
        code.TieTo(&owner);
        EXPECT_TRUE(QFile::exists(copied));
    }
    EXPECT_FALSE(QFile::exists(copied));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copied).path()));
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join(u'|'));
}

} // namespace
