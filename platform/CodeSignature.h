#pragma once
// Signatures of code kept in the file store: programs and plug-in libraries are signed with
// Ed25519 by whoever puts them into the store, and checked against the trusted public key
// installed beside the executables before they replace anything in the program folder.

#include <QByteArray>
#include <QString>

namespace codesign {

constexpr int kPublicKeySize = 32;
constexpr int kSecretKeySize = 64;
constexpr int kSignatureSize = 64;

// The file of the trusted key: beside the executables, unless a test points elsewhere.
QString trustedKeyPath();
void setTrustedKeyPath(const QString &path); // empty restores the default
inline const QString kTrustedKeyFileName = QStringLiteral("stavrel-code.pub");

bool generateKeyPair(QByteArray *publicKey, QByteArray *secretKey);
QByteArray sign(const QByteArray &data, const QByteArray &secretKey); // empty on failure
bool verify(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey);

// What a stored code file's signature covers: its file name, its version and its bytes, each
// field length-prefixed, so that a signed file cannot be stored under another name or another
// version (an old build under a higher version, one library's bytes over another file).
QByteArray signedMessage(const QString &fileName, const QString &version, const QByteArray &bytes);
QByteArray signFile(const QString &fileName, const QString &version, const QByteArray &bytes,
                    const QByteArray &secretKey);
bool verifyFile(const QString &fileName, const QString &version, const QByteArray &bytes,
                const QByteArray &signature, const QByteArray &publicKey);

// Key files hold the key in base64 on one line. A secret key file is readable by its owner only.
QByteArray readKeyFile(const QString &path, int expectedSize, QString *error);
bool writeKeyFile(const QString &path, const QByteArray &key, bool secret, QString *error);

} // namespace codesign
