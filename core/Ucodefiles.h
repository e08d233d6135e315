#pragma once
// The code files of the program folder: the plug-in libraries and helper programs that the
// file store installs, each with its signature kept beside it (`<file>.sig`, CodeSignature.h).
// Every load of a library and every start of a program checks the file on disk against that
// signature, for the name the file has there, with the trusted key beside the executables:
// the store may by then hold another version, or none. A file changed since its install,
// another file copied over it, or one without a kept signature is neither loaded nor started.
//
// A file is read once, and what is loaded or started is a private copy of the bytes that
// passed, never the file opened again by its path: whoever can write the program folder could
// otherwise put other code there between the check and the load. Only a regular file of a
// sane size is read (CodeSignature.h); a FIFO or a device in its place, or in the place of its
// signature, is refused at once like a file that does not pass.

#include <QByteArray>
#include <QString>
#include <functional>

class QObject;
class QProcess;

enum class TCodeUse { Load, Start };

// Whether a signature is kept beside the code file `path`.
bool HasKeptSignature(const QString &path);

// The version and signature kept beside the code file `path` when the file passes its check
// against them: the version installed there. False for a file without a kept signature, or one
// changed since (another file, a link put in its place).
bool ReadInstalledSignature(const QString &path, QString *version, QByteArray *signature);

// Checks the code file `path` against its kept signature; false after telling the user, who
// learns that the file was not loaded (or not started) and why.
bool CheckCodeFile(const QString &path, TCodeUse use);

// The bytes of a code file that passed its check, in a copy of their own: the file's own name
// in a fresh folder that only this user can reach (0700, in $XDG_RUNTIME_DIR or the temporary
// folder, whichever nobody else can write to and code may run from). Empty when the file did
// not pass or could not be copied. The copy and its folder go with this object unless handed on.
class TCheckedCode {
public:
    TCheckedCode() = default;
    TCheckedCode(TCheckedCode &&other) noexcept;
    TCheckedCode &operator=(TCheckedCode &&other) noexcept;
    TCheckedCode(const TCheckedCode &) = delete;
    TCheckedCode &operator=(const TCheckedCode &) = delete;
    ~TCheckedCode();

    explicit operator bool() const { return !m_path.isEmpty(); }
    const QString &Path() const { return m_path; }

    // The copy then goes when `owner` is destroyed: a library after it is unloaded.
    void TieTo(QObject *owner);
    // Starts the copy as a program of its own (`process` gives its arguments, environment and
    // working folder), in a session of its own, with no standard input. The copy goes when that
    // program ends, however soon this one ends: a script's interpreter opens it only after the
    // start, and a helper is often started as the program ends. False when it did not start.
    bool StartDetached(const QProcess &process);

private:
    friend TCheckedCode CheckedCopy(const QString &path, TCodeUse use);
    void Remove();
    QString m_folder;
    QString m_path;
    // The folder held (flock) for as long as the copy is needed, by this object and then by
    // whoever it hands the copy on to: a folder nobody holds that still holds a copy was left by
    // a process that ended before it could remove it, and the next copy made removes it.
    int m_hold = -1;
};

// Reads the code file `path` once, checks those bytes and copies them (TCheckedCode); empty
// after telling the user why the file is not loaded (or not started). Copies left behind by a
// process that ended without removing them (a killed watcher, a program that crashed) go first.
TCheckedCode CheckedCopy(const QString &path, TCodeUse use);

// A helper program of the program folder that may be started now: it is there, executable, and
// passes its check. A program that is missing is passed over without a word, as before; one
// that does not pass is reported.
bool MayStartProgram(const QString &path);

// Starts `process` (its arguments and environment set) detached on the helper program `path`,
// that is on the checked copy of it (CheckedCopy). False when it does not pass (the user has
// been told) or does not start.
bool StartCheckedProgram(QProcess &process, const QString &path);

// Deletes a code file and the signature kept beside it.
void RemoveCodeFile(const QString &path);

// Called with the file's path after its bytes passed their check and before they are copied;
// nullptr for none. For tests that change the file at that moment.
void SetCodeCheckedHook(std::function<void(const QString &path)> hook);

inline const QString kCodeNotLoaded = QStringLiteral("Файл %1 не прошёл проверку подписи и не загружен.\n%2\n"
                                                     "Обратитесь к администратору.");
inline const QString kCodeNotStarted = QStringLiteral("Файл %1 не прошёл проверку подписи и не запущен.\n%2\n"
                                                      "Обратитесь к администратору.");
// Why a file did not pass.
inline const QString kSignatureMismatch = QStringLiteral("Подпись не совпадает с именем, версией или содержимым файла.");
inline const QString kNoKeptSignature = QStringLiteral("Подпись файла не найдена.");
inline const QString kBrokenKeptSignature = QStringLiteral("Подпись файла повреждена.");
inline const QString kKeptSignatureNotRegular = QStringLiteral("Подпись файла не является обычным файлом.");
inline const QString kCodeUnreadable = QStringLiteral("Не удалось прочитать файл.");
inline const QString kCodeNotRegular = QStringLiteral("Файл не является обычным файлом.");
inline const QString kCodeTooLarge = QStringLiteral("Файл больше %1 МБ.");
// A file that passed but could not be copied for its load or start.
inline const QString kCopyNotLoaded = QStringLiteral("Файл %1 не загружен: не удалось сделать его копию для загрузки.\n%2\n"
                                                     "Обратитесь к администратору.");
inline const QString kCopyNotStarted = QStringLiteral("Файл %1 не запущен: не удалось сделать его копию для запуска.\n%2\n"
                                                      "Обратитесь к администратору.");
inline const QString kNoPrivateFolder =
    QStringLiteral("Нет папки, закрытой для других пользователей и допускающей запуск программ "
                   "(XDG_RUNTIME_DIR, временная папка).");
