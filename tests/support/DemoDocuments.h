#pragma once
// The documents the demo's set-up puts into the file store (db/demo-forms.py): the statements
// that store them, for a test database.

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

namespace testdb {

// The set-up's inserts of its documents (type "doc"), or an empty text when the script failed.
inline QString DemoDocumentsSql()
{
    QTemporaryDir folder;
    QProcess script;
    script.start(QStringLiteral("python3"),
                 {qEnvironmentVariable("STAVREL_SOURCE_DIR") + QStringLiteral("/db/demo-forms.py"), folder.path()});
    if (!script.waitForFinished(60000) || script.exitCode() != 0)
        return {};
    const QString sql = QString::fromUtf8(script.readAllStandardOutput());
    QString inserts;
    static const QRegularExpression insert(QStringLiteral("INSERT INTO blobcontents[^;]*;"));
    for (const QRegularExpressionMatch &m : insert.globalMatch(sql))
        inserts += m.captured(0) + u'\n';
    return inserts;
}

} // namespace testdb
