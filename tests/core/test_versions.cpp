/*
 * Checks version comparison, the choice of web addresses to open, and the helpers that empty
 * folders and write or read files. The file tests work on real files and links below a
 * QTemporaryDir, which removes them when it goes out of scope. They share one rule: a link
 * standing where a folder or file is expected is not followed, and what it points to stays intact.
 */
#include "QtPrinters.h"
#include "Ufolders.h"
#include "Uversions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(CompareVersions, ComparesDigitRunsAsNumbers)
{
    // Missing groups count as zero, so "5.2" and "5.2.0" are equal, and so are "abc" and "0.0".
    // Groups compare as numbers: 10 beats 9 in "5.10", and the long zero-padded group is just 1,
    // equal to the 1 of "1.1".
    const struct {
        const char *a, *b;
        // False covers both older and equal, so some pairs appear in both orders to pin down the
        // direction.
        bool newer;
    } cases[] = {
        {"5.2.12", "5.2.9", true},   {"5.2.9", "5.2.12", false}, {"5.2", "5.2.0", false},
        {"5.10", "5.9", true},       {"5.2.12", "5.2.12", false}, {"0.0", "0", false},
        {"1", "0.9", true},          {"", "", false},            {"1.10", "1.9", true},
        {"1.9", "1.10", false},      {"2.0", "0.0", true},       {"abc", "0.0", false},
        // Long runs that no 32-bit integer holds still compare.
        {"1.99999999999999999999", "1.99999999999999999998", true},
        {"1.00000000000000000001", "1.1", false},
        {"1.0000000000000000000", "1", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.newer) << c.a << " vs " << c.b;
}

TEST(UrlsToOpen, OnlyWebAddressesWithASchemeAddedWhereMissing)
{
    // Blanks, commas and semicolons all separate addresses, and the order is kept.
    EXPECT_EQ(UrlsToOpen(QStringLiteral("school1.ru; http://school2.ru,https://school3.ru")),
              (QStringList{QStringLiteral("http://school1.ru"), QStringLiteral("http://school2.ru"),
                           QStringLiteral("https://school3.ru")}));
    // The colon before the port must not be taken for the end of a scheme.
    EXPECT_EQ(UrlsToOpen(QStringLiteral("www.site.ru:8080/page")), QStringList{QStringLiteral("http://www.site.ru:8080/page")});
    EXPECT_TRUE(UrlsToOpen(QStringLiteral("file:///etc/passwd javascript:alert(1) ftp://x.ru")).isEmpty());
    EXPECT_TRUE(UrlsToOpen(QStringLiteral(" ;, ")).isEmpty());
}

TEST(DeleteFolderContents, EmptiesTheFolderButNeverFollowsALink)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("tmp"));
    const QString outside = root.filePath(QStringLiteral("outside"));
    QDir().mkpath(folder + QStringLiteral("/sub/deeper"));
    QDir().mkpath(outside);
    auto touch = [](const QString &path) {
        QFile f(path);
        // ASSERT returns only from this lambda, so a failure here is recorded but does not stop
        // the test.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    touch(folder + QStringLiteral("/a.txt"));
    // "*.*" has to match names without a dot as well.
    touch(folder + QStringLiteral("/noextension"));
    touch(folder + QStringLiteral("/.hidden"));
    touch(folder + QStringLiteral("/sub/deeper/b.xml"));
    touch(outside + QStringLiteral("/keep.txt"));
    // The first argument is the target, the second the link's own path.
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/link")));

    DeleteFolderContents(folder, QStringLiteral("*.*"));

    // Hidden entries must be asked for, otherwise the surviving .hidden would not be listed.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral(".hidden")});
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/keep.txt")));
    DeleteFolderContents(root.filePath(QStringLiteral("missing")), QStringLiteral("*.*")); // nothing to do
}

TEST(DeleteFolderContents, AFolderThatIsALinkIsReplacedByARealOneAndItsTargetStays)
{
    // tmp at every start, mail at the mail fall-back: both pointing somewhere else.
    for (const char *name : {"tmp", "mail"}) {
        SCOPED_TRACE(name);
        QTemporaryDir root;
        const QString folder = root.filePath(QString::fromLatin1(name));
        const QString target = root.filePath(QStringLiteral("precious"));
        QDir().mkpath(target + QStringLiteral("/sub"));
        QFile keep(target + QStringLiteral("/sub/keep.txt"));
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.close();
        // The folder was never created, so its name is free for the link.
        ASSERT_TRUE(QFile::link(target, folder));

        DeleteFolderContents(folder, QStringLiteral("*.*"));

        // Built after the call, since QFileInfo caches what it reads. isDir follows links, so only
        // together with isSymLink does it prove a real folder.
        const QFileInfo now(folder);
        EXPECT_FALSE(now.isSymLink());
        EXPECT_TRUE(now.isDir());
        EXPECT_TRUE(QDir(folder).isEmpty());
        EXPECT_TRUE(QFile::exists(target + QStringLiteral("/sub/keep.txt")));
    }
}

TEST(WriteNewFile, WritesOnlyAFreshFileOfItsOwn)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QString error;
    // The function picks the file name and returns the path; an empty path means failure.
    const QString a = WriteNewFile(folder, "first", &error);
    const QString b = WriteNewFile(folder, "second", &error);
    ASSERT_FALSE(a.isEmpty()) << error.toStdString();
    ASSERT_FALSE(b.isEmpty()) << error.toStdString();
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(folder + u'/'));
    QByteArray bytes;
    ASSERT_TRUE(ReadOwnFile(a, &bytes, &error));
    EXPECT_EQ(bytes, QByteArray("first"));
    // Masks out three permission bits and expects none set: others may neither read nor write, and
    // the group may not read.
    EXPECT_EQ(QFileInfo(a).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    // A linked folder is made a real one; a link is not read through.
    const QString outside = root.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    const QString linked = root.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(outside, linked));
    ASSERT_TRUE(MakeRealFolder(linked));
    EXPECT_FALSE(QFileInfo(linked).isSymLink());
    EXPECT_TRUE(QFileInfo(linked).isDir());
    EXPECT_TRUE(QDir(outside).exists());
    const QString link = root.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(a, link));
    // The same file was read by its own path above, so only the link can make this fail.
    EXPECT_FALSE(ReadOwnFile(link, &bytes, &error));
}

} // namespace
