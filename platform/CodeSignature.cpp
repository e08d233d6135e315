#include "CodeSignature.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <sodium.h>

namespace codesign {

namespace {

QString &overridePath()
{
    static QString path;
    return path;
}

bool ready() { return sodium_init() >= 0; }

} // namespace

QString trustedKeyPath()
{
    if (!overridePath().isEmpty())
        return overridePath();
    return QCoreApplication::applicationDirPath() + u'/' + kTrustedKeyFileName;
}

void setTrustedKeyPath(const QString &path) { overridePath() = path; }

bool generateKeyPair(QByteArray *publicKey, QByteArray *secretKey)
{
    if (!ready())
        return false;
    publicKey->resize(crypto_sign_PUBLICKEYBYTES);
    secretKey->resize(crypto_sign_SECRETKEYBYTES);
    return crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey->data()),
                               reinterpret_cast<unsigned char *>(secretKey->data()))
        == 0;
}

QByteArray sign(const QByteArray &data, const QByteArray &secretKey)
{
    if (!ready() || secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return {};
    QByteArray signature(crypto_sign_BYTES, '\0');
    if (crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()),
                             reinterpret_cast<const unsigned char *>(secretKey.constData()))
        != 0)
        return {};
    return signature;
}

bool verify(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey)
{
    if (!ready() || signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(data.constData()),
                                       size_t(data.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData()))
        == 0;
}

QByteArray signedMessage(const QString &fileName, const QString &version, const QByteArray &bytes)
{
    const auto field = [](const QByteArray &value) {
        const quint64 n = quint64(value.size());
        QByteArray out(8, '\0');
        for (int i = 0; i < 8; ++i)
            out[i] = char((n >> (8 * (7 - i))) & 0xff);
        return out + value;
    };
    return QByteArray("stavrel code file\n") + field(fileName.toUtf8()) + field(version.toUtf8()) + field(bytes);
}

QByteArray signFile(const QString &fileName, const QString &version, const QByteArray &bytes,
                    const QByteArray &secretKey)
{
    return sign(signedMessage(fileName, version, bytes), secretKey);
}

bool verifyFile(const QString &fileName, const QString &version, const QByteArray &bytes,
                const QByteArray &signature, const QByteArray &publicKey)
{
    return verify(signedMessage(fileName, version, bytes), signature, publicKey);
}

QByteArray readKeyFile(const QString &path, int expectedSize, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Не удалось открыть файл ключа %1").arg(path);
        return {};
    }
    const QByteArray key = QByteArray::fromBase64(f.readAll().trimmed());
    if (key.size() != expectedSize) {
        *error = QStringLiteral("Файл ключа %1 повреждён").arg(path);
        return {};
    }
    return key;
}

bool writeKeyFile(const QString &path, const QByteArray &key, bool secret, QString *error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Не удалось записать файл ключа %1").arg(path);
        return false;
    }
    if (secret)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(key.toBase64() + '\n');
    if (!f.commit()) {
        *error = QStringLiteral("Не удалось записать файл ключа %1").arg(path);
        return false;
    }
    return true;
}

} // namespace codesign
