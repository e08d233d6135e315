#include "CodeSignature.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Keys {
    QByteArray pub, sec;
    Keys() { EXPECT_TRUE(codesign::generateKeyPair(&pub, &sec)); }
};

TEST(CodeSignature, OnlyTheSignedBytesWithTheMatchingKeyVerify)
{
    const Keys mine, other;
    QByteArray data(100000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    const QByteArray sig = codesign::sign(data, mine.sec);
    ASSERT_EQ(sig.size(), codesign::kSignatureSize);

    QByteArray tampered = data;
    tampered[50000] = char(tampered[50000] ^ 1);
    QByteArray badSig = sig;
    badSig[0] = char(badSig[0] ^ 0x80);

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
    EXPECT_TRUE(codesign::sign(data, QByteArray(10, 'k')).isEmpty());
}

TEST(CodeSignature, AFileSignatureBindsItsNameAndVersion)
{
    const Keys mine;
    const QByteArray bytes("library bytes");
    const QByteArray sig = codesign::signFile(QStringLiteral("tirvan.so"), QStringLiteral("1.0"), bytes, mine.sec);
    ASSERT_EQ(sig.size(), codesign::kSignatureSize);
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
    EXPECT_EQ(QFile::permissions(secPath) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    // A public key where a secret one is expected, garbage, a missing file: refused with a message.
    error.clear();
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
    codesign::setTrustedKeyPath(QString());
    EXPECT_NE(codesign::trustedKeyPath(), QStringLiteral("/tmp/x.pub"));
}

} // namespace
