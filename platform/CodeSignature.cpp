/*
 * Signs and checks code files with libsodium's detached signatures, and reads and writes the key
 * and signature texts that go with them. Signing and checking build the same message from name,
 * version and bytes, so both sides must keep one layout. Files to be checked or parsed come in
 * through RegularFile, which opens once, judges the open descriptor and reads from it.
 * checkFileOnDisk joins the two halves: it reads straight into the message, verifies that buffer
 * and hands it back to the caller.
 */
#include "CodeSignature.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace codesign {

namespace {

QString &overridePath()
{
    static QString path;
    return path;
}

// sodium_init returns 0 the first time, 1 when already initialised and -1 on failure, so it can be
// called before each operation.
bool ready() { return sodium_init() >= 0; }

} // namespace

QString trustedKeyPath()
{
    if (!overridePath().isEmpty())
        return overridePath();
    return QCoreApplication::applicationDirPath() + u'/' + kTrustedKeyFileName;
}

void setTrustedKeyPath(const QString &path) { overridePath() = path; }

// Both pointers must be valid. The arrays are resized before the library writes into them, so
// after a false result they have their full length but hold no usable pair.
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
    // The library takes a bare pointer and reads a fixed number of key bytes, so a shorter array
    // would be read past its end.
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
    // The signature and key lengths are checked first for the same reason; a wrong length counts
    // as a failed check.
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
    // The 3 * 8 is the room for three length fields of eight bytes each.
    out.reserve(qsizetype(sizeof kHeader - 1) + 3 * 8 + name.size() + ver.size() + size);
    out.append(kHeader, qsizetype(sizeof kHeader - 1));
    // Lengths go out high byte first, whatever the machine's own order: 4 becomes seven zero bytes
    // and then 4. They keep name "ab" with version "c" distinct from name "a" with version "bc".
    const auto length = [&out](qsizetype n) {
        for (int i = 0; i < 8; ++i)
            out.append(char((quint64(n) >> (8 * (7 - i))) & 0xff));
    };
    length(name.size());
    out.append(name);
    length(ver.size());
    out.append(ver);
    // The length is promised here before the bytes exist; the caller must append exactly that
    // many, or the message will not match the one signed.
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

namespace {

// A file opened for reading that is known to be a regular one of a bounded size. The open
// does not block: a FIFO with no writer would otherwise hold the program for good.
class RegularFile {
public:
    RegularFile() = default;
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;
    ~RegularFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    FileRead open(const QString &path, qint64 maxSize)
    {
        // The checks below use the descriptor, not the path, so the file examined is the file read
        // even if the path is replaced meanwhile. Call this once per object: a second call would
        // overwrite m_fd without closing it.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat st {};
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
            return FileRead::Unreadable;
        // What the descriptor reached, after any link: a link to /dev/zero is a device here.
        if (!S_ISREG(st.st_mode))
            return FileRead::NotRegular;
        if (st.st_size > maxSize)
            return FileRead::TooLarge;
        m_size = st.st_size;
        return FileRead::Read;
    }
    qint64 size() const { return m_size; }

    // Reads the size() bytes into `to`; false when the file is shorter or longer by now: what
    // grew meanwhile would be loaded unchecked.
    bool readAll(char *to)
    {
        qint64 done = 0;
        while (done < m_size) {
            // A read may return fewer bytes than asked for, so the loop goes on from `done`; an
            // interrupted call is repeated. Zero before m_size is reached means the file has
            // shrunk.
            const ssize_t n = ::read(m_fd, to + done, size_t(m_size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        // One more byte is asked for: only a result of 0, the end of the file, proves that the
        // length still matches.
        char more;
        ssize_t n;
        do
            n = ::read(m_fd, &more, 1);
        while (n < 0 && errno == EINTR);
        return n == 0;
    }

private:
    int m_fd = -1;
    qint64 m_size = 0;
};

} // namespace

FileRead readRegularFile(const QString &path, qint64 maxSize, QByteArray *bytes)
{
    bytes->clear();
    RegularFile f;
    const FileRead opened = f.open(path, maxSize);
    if (opened != FileRead::Read)
        return opened;
    // The bytes are read into a local array, so a failure halfway leaves the caller's array empty
    // rather than partly filled.
    QByteArray read(qsizetype(f.size()), Qt::Uninitialized);
    if (!f.readAll(read.data()))
        return FileRead::Unreadable;
    *bytes = std::move(read);
    return FileRead::Read;
}

FileCheck checkFileOnDisk(const QString &path, const QString &fileName, const QString &version,
                          const QByteArray &signature, const QByteArray &publicKey)
{
    FileCheck check;
    RegularFile f;
    check.read = f.open(path, kMaxCodeFileSize);
    if (check.read != FileRead::Read)
        return check;
    const qint64 size = f.size();
    // The head is 18 bytes of header, 24 of lengths, then name and version. With an 8-byte name
    // and a 3-byte version it is 53 bytes, so a 1000-byte file fills positions 53 to 1052 of the
    // message. The head already reserved that room.
    check.message = messageHead(fileName, version, qsizetype(size));
    check.head = check.message.size();
    check.message.resize(check.head + qsizetype(size));
    if (!f.readAll(check.message.data() + check.head)) {
        // The head goes back to 0 along with the cleared message, because bytes() slices at it and
        // must stay within the array.
        check.read = FileRead::Unreadable;
        check.message.clear();
        check.head = 0;
        return check;
    }
    // A failed check still leaves the bytes in the result, so callers must look at `passed` before
    // using them.
    check.passed = verify(check.message, signature, publicKey);
    return check;
}

bool verifyFileOnDisk(const QString &path, const QString &fileName, const QString &version,
                      const QByteArray &signature, const QByteArray &publicKey, bool *readable)
{
    const FileCheck check = checkFileOnDisk(path, fileName, version, signature, publicKey);
    *readable = check.read == FileRead::Read;
    return check.passed;
}

QString keptSignaturePath(const QString &file) { return file + kKeptSignatureSuffix; }

// readKeptSignature must accept this text. A version containing a line break would give three
// lines and be refused there.
QByteArray keptSignatureText(const QString &version, const QByteArray &signature)
{
    return "version=" + version.toUtf8() + "\nsignature=" + signature.toBase64() + '\n';
}

bool readKeptSignature(const QByteArray &text, QString *version, QByteArray *signature)
{
    // Trimming drops the final line break, which would otherwise split off an empty third line.
    const QList<QByteArray> lines = text.trimmed().split('\n');
    if (lines.size() != 2 || !lines[0].startsWith("version=") || !lines[1].startsWith("signature="))
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(lines[1].mid(qsizetype(sizeof "signature=" - 1)).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Both outputs are assigned after the last test, so a false result leaves them untouched.
    if (!decoded || decoded.decoded.size() != crypto_sign_BYTES)
        return false;
    *version = QString::fromUtf8(lines[0].mid(qsizetype(sizeof "version=" - 1)).trimmed());
    *signature = decoded.decoded;
    return true;
}

QByteArray readKeyFile(const QString &path, int expectedSize, QString *error)
{
    QByteArray text;
    switch (readRegularFile(path, kMaxSmallFileSize, &text)) {
    case FileRead::Read: break;
    case FileRead::Unreadable:
        *error = QStringLiteral("Не удалось открыть файл ключа %1").arg(path);
        return {};
    case FileRead::NotRegular:
    case FileRead::TooLarge:
        *error = QStringLiteral("Файл ключа %1 повреждён").arg(path);
        return {};
    }
    const QByteArray key = QByteArray::fromBase64(text.trimmed());
    // The caller's expected size tells a public key from a secret one, and also catches an empty
    // or cut file.
    if (key.size() != expectedSize) {
        *error = QStringLiteral("Файл ключа %1 повреждён").arg(path);
        return {};
    }
    return key;
}

bool writeKeyFile(const QString &path, const QByteArray &key, bool secret, QString *error)
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so an existing key
    // survives a failed write.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Не удалось записать файл ключа %1").arg(path);
        return false;
    }
    // Permissions are narrowed before the key is written, so its content is not put into a file
    // that others can read.
    if (secret)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(key.toBase64() + '\n');
    // A failed write also makes commit return false, which is why the result of write is not
    // tested separately.
    if (!f.commit()) {
        *error = QStringLiteral("Не удалось записать файл ключа %1").arg(path);
        return false;
    }
    return true;
}

} // namespace codesign
