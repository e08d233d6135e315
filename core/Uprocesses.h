#pragma once
// Starting helper programs and waiting for them; base64 for mail headers.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Standard base64 of the bytes, broken into lines of 64 characters joined by CR LF (no line
// break after the last line). No bytes give an empty text.
QByteArray Base64Encode(const QByteArray &bytes);

// How long RunAndWait blocks before it lets the program's windows be served once.
constexpr int kRunAndWaitStepMs = 50000;

// Starts `program` with `arguments` (each one argument as given: no shell, no quoting) and
// waits until it has ended, serving pending events once between two steps of `stepMs`.
// The child gets `environment`, no standard input, and our standard output and error.
// Returns its exit code; -1 when it could not be started or did not end normally.
int RunAndWait(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
               int stepMs = kRunAndWaitStepMs);
