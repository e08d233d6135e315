/*
 * Exercises the codesign functions from key generation to the check of a file on disk: bare
 * signatures, signatures that bind a name and a version, the bytes those are made over, the text
 * kept beside an installed file, and key files. Tests that verify real signatures make fresh key
 * pairs through Keys, and files are written into temporary folders. The tables of cases set good
 * input beside variants of it, so a failing row names the property that was lost. The trusted key
 * path outlives a single call, so the test that changes it clears it again at its end.
 */
#include "CodeSignature.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A fresh key pair for one test. The constructor checks with EXPECT because a fatal ASSERT cannot
// be used in a constructor; if no pair can be made, the test is marked failed but still runs on.
struct Keys {
    QByteArray pub, sec;
    Keys() { EXPECT_TRUE(codesign::generateKeyPair(&pub, &sec)); }
};

TEST(CodeSignature, OnlyTheSignedBytesWithTheMatchingKeyVerify)
{
    const Keys mine, other;
    QByteArray data(100000, '\0');
    // 7 shares no factor with 256, so the bytes run through all 256 values before they repeat; at
    // i = 37 the product 259 wraps to 3.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    const QByteArray sig = codesign::sign(data, mine.sec);
    // Fatal on purpose: with an empty signature the change to badSig[0] below would reach outside
    // the array.
    ASSERT_EQ(sig.size(), codesign::kSignatureSize);

    QByteArray tampered = data;
    // Byte 50000 holds 350000 mod 256 = 48, and the flip of its lowest bit makes it 49: the
    // smallest change possible, far from either end of the data.
    tampered[50000] = char(tampered[50000] ^ 1);
    QByteArray badSig = sig;
    badSig[0] = char(badSig[0] ^ 0x80);

    // Each refused row differs from the signed one in one argument. The empty signature and the
    // 31-byte key must give a plain false, just as a wrong value of the right length does.
    const struct {
        const char *what;
        QByteArray data, sig, key;
        bool ok;
    } cases[] = {
        {"signed", data, sig, mine.pub, true},
        {"one bit changed", tampered, sig, mine.pub, false},
        {"signature changed", data, badSig, mine.pub, false},
        {"another key", data, sig, other.pub, false},
        {"no signature", data, QByteArray(), mine.pub, false},
        {"short key", data, sig, mine.pub.left(31), false},
        {"appended", data + "x", sig, mine.pub, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(codesign::verify(c.data, c.sig, c.key), c.ok) << c.what;
    // A secret key of the wrong length gives an empty result and no other sign of failure, so
    // callers have to test for emptiness.
    EXPECT_TRUE(codesign::sign(data, QByteArray(10, 'k')).isEmpty());
}

TEST(CodeSignature, AFileSignatureBindsItsNameAndVersion)
{
    const Keys mine;
    const QByteArray bytes("library bytes");
    const QByteArray sig = codesign::signFile(QStringLiteral("tirvan.so"), QStringLiteral("1.0"), bytes, mine.sec);
    ASSERT_EQ(sig.size(), codesign::kSignatureSize);
    // Two rows keep the joined text the same and move only the borders: "tirvan.so1" with ".0"
    // joins to the signed "tirvan.so1.0", and version "1.0l" takes the first letter of the bytes.
    // They fail only because each part's length is signed as well.
    const struct {
        const char *what, *name, *version;
        QByteArray bytes;
        bool ok;
    } cases[] = {
        {"as signed", "tirvan.so", "1.0", bytes, true},
        {"another name", "holmed.so", "1.0", bytes, false},
        {"stored under a settings file", "stavrel.wf", "1.0", bytes, false},
        {"a higher version", "tirvan.so", "2.0", bytes, false},
        {"name and version run together", "tirvan.so1", ".0", bytes, false},
        {"bytes moved into the version", "tirvan.so", "1.0l", bytes.mid(1), false},
        {"other bytes", "tirvan.so", "1.0", bytes + "x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(codesign::verifyFile(QString::fromUtf8(c.name), QString::fromUtf8(c.version), c.bytes, sig, mine.pub),
                  c.ok)
            << c.what;
    // The bare bytes' signature is no file signature.
    EXPECT_FALSE(codesign::verifyFile(QStringLiteral("tirvan.so"), QStringLiteral("1.0"), bytes,
                                      codesign::sign(bytes, mine.sec), mine.pub));
}

// Signatures already in file stores were made over exactly these bytes.
TEST(CodeSignature, TheSignedMessageKeepsItsForm)
{
    // After the heading line each part follows its length, written as 8 bytes with the highest
    // first: 9 for the name, 3 for the version, and 01 00 for 256 bytes of content. The last pair
    // is given its size of 2 explicitly, since a plain literal would end at its zero byte.
    const QByteArray expected = QByteArray("stavrel code file\n") + QByteArray(7, '\0') + "\x09" + "tirvan.so"
        + QByteArray(7, '\0') + "\x03" + "1.0" + QByteArray(6, '\0') + QByteArray("\x01\x00", 2) + QByteArray(256, 'b');
    EXPECT_EQ(codesign::signedMessage(QStringLiteral("tirvan.so"), QStringLiteral("1.0"), QByteArray(256, 'b')),
              expected);
}

// The signature kept beside an installed file: the version it covers and the signature.
TEST(CodeSignature, AKeptSignatureReadsBackAndAnythingElseIsRefused)
{
    const Keys mine;
    const QByteArray sig = codesign::signFile(QStringLiteral("dravel.so"), QStringLiteral("5.2.12"), "bytes", mine.sec);
    EXPECT_EQ(codesign::keptSignaturePath(QStringLiteral("/p/dravel.so")), QStringLiteral("/p/dravel.so.sig"));
    const QByteArray text = codesign::keptSignatureText(QStringLiteral("5.2.12"), sig);
    EXPECT_EQ(text, "version=5.2.12\nsignature=" + sig.toBase64() + "\n");
    QString version;
    QByteArray read;
    // The checks below use version and read, so nothing after this point makes sense if the text
    // was not understood.
    ASSERT_TRUE(codesign::readKeptSignature(text, &version, &read));
    EXPECT_EQ(version, QStringLiteral("5.2.12"));
    EXPECT_EQ(read, sig);
    EXPECT_TRUE(codesign::verifyFile(QStringLiteral("dravel.so"), version, "bytes", read, mine.pub));

    // 64 signature bytes make 88 base64 characters, so the row of 88 asterisks has the right
    // length and fails by its alphabet alone, while 63 bytes encode properly and fail by their
    // size.
    const struct {
        const char *what;
        QByteArray text;
    } refused[] = {
        {"empty", QByteArray()},
        {"no version", "signature=" + sig.toBase64() + "\n"},
        {"lines the other way round", "signature=" + sig.toBase64() + "\nversion=1.0\n"},
        {"a short signature", "version=1.0\nsignature=" + sig.left(63).toBase64() + "\n"},
        {"not base64", "version=1.0\nsignature=" + QByteArray(88, '*') + "\n"},
        {"a third line", text + "extra=1\n"},
    };
    for (const auto &c : refused)
        EXPECT_FALSE(codesign::readKeptSignature(c.text, &version, &read)) << c.what;
}

// A file on disk is checked as its bytes would be, read whole and under the name given.
TEST(CodeSignature, AFileOnDiskVerifiesAsItsBytesWould)
{
    const Keys mine;
    QTemporaryDir dir;
    const QByteArray bytes(300000, 'l');
    const QByteArray sig = codesign::signFile(QStringLiteral("korbel.so"), QStringLiteral("2.0"), bytes, mine.sec);
    const QString path = dir.filePath(QStringLiteral("korbel.so"));
    // Truncate removes the previous row's content, and the file is closed when the lambda returns,
    // so the bytes are on disk before they are verified. The ASSERT leaves only the lambda, not
    // the test.
    const auto write = [&](const QByteArray &content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    };
    const struct {
        const char *what;
        QByteArray content;
        const char *name;
        bool readable, ok;
    } cases[] = {
        {"as signed", bytes, "korbel.so", true, true},
        {"bytes appended", bytes + "x", "korbel.so", true, false},
        {"one byte changed", QByteArray(bytes).replace(1000, 1, "m"), "korbel.so", true, false},
        {"under another name", bytes, "dravel.so", true, false},
        {"empty", QByteArray(), "korbel.so", true, false},
    };
    // Tells a file that could not be read from one that was read and did not match; both give
    // false as the result.
    bool readable = false;
    for (const auto &c : cases) {
        write(c.content);
        EXPECT_EQ(codesign::verifyFileOnDisk(path, QString::fromUtf8(c.name), QStringLiteral("2.0"), sig, mine.pub, &readable),
                  c.ok)
            << c.what;
        EXPECT_EQ(readable, c.readable) << c.what;
    }
    // The last row left readable true, so the check after this call shows that a missing file
    // really sets it to false.
    EXPECT_FALSE(codesign::verifyFileOnDisk(dir.filePath(QStringLiteral("missing.so")), QStringLiteral("missing.so"),
                                            QStringLiteral("2.0"), sig, mine.pub, &readable));
    EXPECT_FALSE(readable);
}

// Only a regular file is read, and never past its bound: a FIFO, a folder, a link to a device
// are refused at once without a byte read, and a FIFO with no writer never holds the reader.
TEST(CodeSignature, OnlyRegularFilesOfABoundedSizeAreRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto at = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    // The reads below allow 10 bytes: this file has exactly 10 and must pass, while "large" has 11
    // and must be refused.
    ASSERT_TRUE(write(at("small"), "0123456789"));
    ASSERT_TRUE(write(at("empty"), QByteArray()));
    ASSERT_TRUE(write(at("large"), "0123456789A"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(at("folder")));
    // Reading this device never reaches an end. Together with "linked" it shows that a link is
    // judged by its target: one leads to a regular file and is read, the other is refused.
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(at("zero")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(at("small")).constData(), QFile::encodeName(at("linked")).constData()), 0);

    using codesign::FileRead;
    const struct {
        const char *name;
        FileRead read;
        QByteArray bytes;
    } cases[] = {
        {"small", FileRead::Read, "0123456789"},  {"empty", FileRead::Read, ""},
        {"linked", FileRead::Read, "0123456789"}, {"large", FileRead::TooLarge, ""},
        {"fifo", FileRead::NotRegular, ""},       {"folder", FileRead::NotRegular, ""},
        {"zero", FileRead::NotRegular, ""},       {"missing", FileRead::Unreadable, ""},
    };
    // Off this thread: were a read to block, the FIFO is opened for writing to let it go, and
    // the case fails instead of hanging the suite.
    auto reads = std::async(std::launch::async, [&] {
        // Results are only collected here and compared after the thread has ended.
        std::vector<std::pair<FileRead, QByteArray>> got;
        for (const auto &c : cases) {
            // Filled beforehand, so that the empty bytes expected for each refusal prove that the
            // call clears its output.
            QByteArray bytes("left over");
            got.emplace_back(codesign::readRegularFile(at(c.name), 10, &bytes), bytes);
        }
        bool readable = true;
        QString error;
        const bool passed = codesign::verifyFileOnDisk(at("fifo"), QStringLiteral("fifo"), QStringLiteral("1.0"),
                                                       QByteArray(64, 's'), QByteArray(32, 'k'), &readable);
        // The two further calls are turned into the same result type: NotRegular stands for a
        // proper refusal, Read for anything else.
        got.emplace_back(readable || passed ? FileRead::Read : FileRead::NotRegular, QByteArray());
        const QByteArray key = codesign::readKeyFile(at("fifo"), codesign::kPublicKeySize, &error);
        got.emplace_back(key.isEmpty() && !error.isEmpty() ? FileRead::NotRegular : FileRead::Read, QByteArray());
        return got;
    });
    const bool ended = reads.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Each blocked open is let go by a writer that comes and goes at once.
    for (int i = 0; !ended && i < 100 && reads.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready;
         ++i) {
        // With O_NONBLOCK this open fails at once when nobody has the FIFO open for reading, so
        // the helper cannot block itself.
        const int writer = ::open(QFile::encodeName(at("fifo")).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    // Must come before the fatal checks: the future's destructor waits for the thread anyway, and
    // the results are needed below.
    const auto got = reads.get();
    ASSERT_TRUE(ended) << "a read waited on the FIFO";
    ASSERT_EQ(got.size(), std::size(cases) + 2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(got[i].first, cases[i].read) << cases[i].name;
        EXPECT_EQ(got[i].second, cases[i].bytes) << cases[i].name;
    }
    EXPECT_EQ(got[std::size(cases)].first, FileRead::NotRegular) << "a FIFO in a code file's place";
    EXPECT_EQ(got[std::size(cases) + 1].first, FileRead::NotRegular) << "a FIFO in a key file's place";
}

TEST(CodeSignature, KeyFilesRoundTripAndSecretsStayPrivate)
{
    QTemporaryDir dir;
    const Keys k;
    QString error;
    const QString pubPath = dir.filePath(QStringLiteral("code.pub"));
    const QString secPath = dir.filePath(QStringLiteral("code.key"));
    ASSERT_TRUE(codesign::writeKeyFile(pubPath, k.pub, false, &error));
    ASSERT_TRUE(codesign::writeKeyFile(secPath, k.sec, true, &error));
    EXPECT_EQ(codesign::readKeyFile(pubPath, codesign::kPublicKeySize, &error), k.pub);
    EXPECT_EQ(codesign::readKeyFile(secPath, codesign::kSecretKeySize, &error), k.sec);
    // The secret file must give neither read nor write permission to group or others; the owner's
    // bits are masked out and not checked.
    EXPECT_EQ(QFile::permissions(secPath) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    // A public key where a secret one is expected, garbage, a missing file: refused with a message.
    error.clear();
    // The file is a valid key file, so only the expected size can tell that it is the wrong kind
    // of key.
    EXPECT_TRUE(codesign::readKeyFile(pubPath, codesign::kSecretKeySize, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    QFile junk(dir.filePath(QStringLiteral("junk")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a key at all\n");
    junk.close();
    error.clear();
    EXPECT_TRUE(codesign::readKeyFile(junk.fileName(), codesign::kPublicKeySize, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_TRUE(codesign::readKeyFile(dir.filePath(QStringLiteral("missing")), codesign::kPublicKeySize, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(CodeSignature, TheTrustedKeyLiesBesideTheProgramUnlessATestSaysOtherwise)
{
    EXPECT_TRUE(codesign::trustedKeyPath().endsWith(QStringLiteral("/stavrel-code.pub")));
    codesign::setTrustedKeyPath(QStringLiteral("/tmp/x.pub"));
    EXPECT_EQ(codesign::trustedKeyPath(), QStringLiteral("/tmp/x.pub"));
    // Clearing the override keeps the path set above from reaching tests that run later in the
    // same process.
    codesign::setTrustedKeyPath(QString());
    EXPECT_NE(codesign::trustedKeyPath(), QStringLiteral("/tmp/x.pub"));
}

} // namespace
