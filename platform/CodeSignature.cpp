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

namespace {

// The message up to the file's bytes, with room for them reserved; `size` is their length.
QByteArray messageHead(const QString &fileName, const QString &version, qsizetype size)
{
    static constexpr char kHeader[] = "stavrel code file\n";
    const QByteArray name = fileName.toUtf8();
    const QByteArray ver = version.toUtf8();
    QByteArray out;
    out.reserve(qsizetype(sizeof kHeader - 1) + 3 * 8 + name.size() + ver.size() + size);
    out.append(kHeader, qsizetype(sizeof kHeader - 1));
    const auto length = [&out](qsizetype n) {
        for (int i = 0; i < 8; ++i)
            out.append(char((quint64(n) >> (8 * (7 - i))) & 0xff));
    };
    length(name.size());
    out.append(name);
    length(ver.size());
    out.append(ver);
    length(size);
    return out;
}

} // namespace

QByteArray signedMessage(const QString &fileName, const QString &version, const QByteArray &bytes)
{
    // Built in one buffer: a library of megabytes is copied once.
    return messageHead(fileName, version, bytes.size()).append(bytes);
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

bool verifyFileOnDisk(const QString &path, const QString &fileName, const QString &version,
                      const QByteArray &signature, const QByteArray &publicKey, bool *readable)
{
    *readable = false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    QByteArray message = messageHead(fileName, version, qsizetype(size));
    const qsizetype head = message.size();
    message.resize(head + qsizetype(size));
    qint64 done = 0;
    while (done < size) {
        const qint64 n = f.read(message.data() + head + done, size - done);
        if (n <= 0)
            return false;
        done += n;
    }
    // What grew meanwhile would be loaded unchecked.
    char more;
    if (f.read(&more, 1) != 0)
        return false;
    *readable = true;
    return verify(message, signature, publicKey);
}

QString keptSignaturePath(const QString &file) { return file + kKeptSignatureSuffix; }

QByteArray keptSignatureText(const QString &version, const QByteArray &signature)
{
    return "version=" + version.toUtf8() + "\nsignature=" + signature.toBase64() + '\n';
}

bool readKeptSignature(const QByteArray &text, QString *version, QByteArray *signature)
{
    const QList<QByteArray> lines = text.trimmed().split('\n');
    if (lines.size() != 2 || !lines[0].startsWith("version=") || !lines[1].startsWith("signature="))
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(lines[1].mid(qsizetype(sizeof "signature=" - 1)).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_BYTES)
        return false;
    *version = QString::fromUtf8(lines[0].mid(qsizetype(sizeof "version=" - 1)).trimmed());
    *signature = decoded.decoded;
    return true;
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
