#pragma once
// The local set-up that scripts/db-setup.sh writes to .local/env of the checkout (KEY=VALUE
// lines), read into the environment when the test command has not set it already. Shared by
// the tests and the benchmarks, which are run by hand as often as not; the includer defines
// STAVREL_SOURCE_DIR.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace testdb {

inline void readLocalEnvFile()
{
    if (qEnvironmentVariableIsSet("STAVREL_PGPORT"))
        return;
    QFile f(QStringLiteral(STAVREL_SOURCE_DIR "/.local/env"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // What the caller set stays (another template database, say).
        if (eq > 0 && !qEnvironmentVariableIsSet(line.left(eq).constData()))
            qputenv(line.left(eq).constData(), line.mid(eq + 1));
    }
}

} // namespace testdb
