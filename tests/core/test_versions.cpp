#include "QtPrinters.h"
#include "Ufolders.h"
#include "Uversions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(CompareVersions, ComparesDigitRunsAsNumbers)
{
    const struct {
        const char *a, *b;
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
    EXPECT_EQ(UrlsToOpen(QStringLiteral("school1.ru; http://school2.ru,https://school3.ru")),
              (QStringList{QStringLiteral("http://school1.ru"), QStringLiteral("http://school2.ru"),
                           QStringLiteral("https://school3.ru")}));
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
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    touch(folder + QStringLiteral("/a.txt"));
    touch(folder + QStringLiteral("/noextension"));
    touch(folder + QStringLiteral("/.hidden"));
    touch(folder + QStringLiteral("/sub/deeper/b.xml"));
    touch(outside + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/link")));

    DeleteFolderContents(folder, QStringLiteral("*.*"));

    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral(".hidden")});
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/keep.txt")));
    DeleteFolderContents(root.filePath(QStringLiteral("missing")), QStringLiteral("*.*")); // nothing to do
}

} // namespace
