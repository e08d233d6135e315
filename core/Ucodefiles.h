#pragma once
// The code files of the program folder: the plug-in libraries and helper programs that the
// file store installs, each with its signature kept beside it (`<file>.sig`, CodeSignature.h).
// Every load of a library and every start of a program checks the file on disk against that
// signature, for the name the file has there, with the trusted key beside the executables:
// the store may by then hold another version, or none. A file changed since its install,
// another file copied over it, or one without a kept signature is neither loaded nor started.

#include <QString>

enum class TCodeUse { Load, Start };

// Whether a signature is kept beside the code file `path`.
bool HasKeptSignature(const QString &path);

// Checks the code file `path` against its kept signature; false after telling the user, who
// learns that the file was not loaded (or not started) and why.
bool CheckCodeFile(const QString &path, TCodeUse use);

// A helper program of the program folder that may be started now: it is there, executable, and
// passes its check. A program that is missing is passed over without a word, as before; one
// that does not pass is reported.
bool MayStartProgram(const QString &path);

// Deletes a code file and the signature kept beside it.
void RemoveCodeFile(const QString &path);

inline const QString kCodeNotLoaded = QStringLiteral("Файл %1 не прошёл проверку подписи и не загружен.\n%2\n"
                                                     "Обратитесь к администратору.");
inline const QString kCodeNotStarted = QStringLiteral("Файл %1 не прошёл проверку подписи и не запущен.\n%2\n"
                                                      "Обратитесь к администратору.");
// Why a file did not pass.
inline const QString kSignatureMismatch = QStringLiteral("Подпись не совпадает с именем, версией или содержимым файла.");
inline const QString kNoKeptSignature = QStringLiteral("Подпись файла не найдена.");
inline const QString kBrokenKeptSignature = QStringLiteral("Подпись файла повреждена.");
inline const QString kCodeUnreadable = QStringLiteral("Не удалось прочитать файл.");
