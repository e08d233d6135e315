#pragma once
// Signatures of code kept in the file store: programs and plug-in libraries are signed with
// Ed25519 by whoever puts them into the store, and checked against the trusted public key
// installed beside the executables before they replace anything in the program folder.

#include <QByteArray>
#include <QByteArrayView>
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
// How reading a code file, its kept signature or a key file went. Only a regular file is read:
// a FIFO, a device (a link to /dev/zero), a folder is refused at once, without waiting on it or
// reading it, and so is a file over the bound its reader sets.
enum class FileRead { Read, Unreadable, NotRegular, TooLarge };
// A program or library of more than this is no code of the system's.
constexpr qint64 kMaxCodeFileSize = qint64(256) << 20;
// A kept signature or a key file is one or two short lines.
constexpr qint64 kMaxSmallFileSize = 4096;

// Reads the regular file at `path` whole, through one descriptor opened without blocking, and
// never more than `maxSize` bytes; a file that changes length while it is read is Unreadable.
FileRead readRegularFile(const QString &path, qint64 maxSize, QByteArray *bytes);

// The check of the code file at `path` under `fileName`, read once, straight into the signed
// message (a library of megabytes is copied once), and those bytes kept: what is then loaded or
// started is bytes(), never the file opened again.
struct FileCheck {
    FileRead read = FileRead::Unreadable;
    bool passed = false;
    QByteArray message; // the signed message: its head, then the file's bytes
    qsizetype head = 0;
    QByteArrayView bytes() const { return QByteArrayView(message).sliced(head); }
};
FileCheck checkFileOnDisk(const QString &path, const QString &fileName, const QString &version,
                          const QByteArray &signature, const QByteArray &publicKey);
// The same, answering only whether it passed; `readable` is false when the file could not be
// read whole as a regular file of at most kMaxCodeFileSize bytes.
bool verifyFileOnDisk(const QString &path, const QString &fileName, const QString &version,
                      const QByteArray &signature, const QByteArray &publicKey, bool *readable);

// An installed code file keeps its signature beside it, in `<file>.sig`: the version the
// signature covers and the signature, as two lines "version=..." and "signature=<base64>". The
// name is never taken from there: a file is checked for the name it is loaded under, so that a
// library copied over another with its kept signature does not pass.
inline const QString kKeptSignatureSuffix = QStringLiteral(".sig");
QString keptSignaturePath(const QString &file);
QByteArray keptSignatureText(const QString &version, const QByteArray &signature);
// False for a text that is not of that form or holds a signature of the wrong size.
bool readKeptSignature(const QByteArray &text, QString *version, QByteArray *signature);

// Key files hold the key in base64 on one line. A secret key file is readable by its owner only.
QByteArray readKeyFile(const QString &path, int expectedSize, QString *error);
bool writeKeyFile(const QString &path, const QByteArray &key, bool secret, QString *error);

} // namespace codesign
