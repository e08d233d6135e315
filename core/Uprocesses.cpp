/*
 * Encodes bytes as line-broken base64, and runs a helper program to its end while the caller's
 * events get a turn between waits; the two functions share nothing.
 */
#include "Uprocesses.h"

#include <QCoreApplication>
#include <QProcess>

QByteArray Base64Encode(const QByteArray &bytes)
{
    constexpr qsizetype kLine = 64;
    const QByteArray flat = bytes.toBase64();
    QByteArray out;
    // Counts the breaks too: 136 characters make three lines, and 136 / 64 * 2 reserves the 4
    // characters of their two breaks.
    out.reserve(flat.size() + flat.size() / kLine * 2);
    for (qsizetype i = 0; i < flat.size(); i += kLine) {
        if (i > 0)
            out.append("\r\n");
        out.append(flat.mid(i, kLine));
    }
    return out;
}

int RunAndWait(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
               int stepMs)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    // A helper that asks a question must not wait for an answer nobody can give.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted())
        return -1;
    while (!process.waitForFinished(stepMs)) {
        // The wait also gives false for a process that has already ended, not just on a timeout;
        // without this check the loop would not stop.
        if (process.state() == QProcess::NotRunning)
            break;
        QCoreApplication::processEvents();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.error() == QProcess::Crashed)
        return -1;
    return process.exitCode();
}
