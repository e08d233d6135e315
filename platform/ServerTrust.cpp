#include "ServerTrust.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace servertrust {

namespace {

QString &overridePath()
{
    static QString path;
    return path;
}

bool containsAny(const QString &message, std::initializer_list<const char16_t *> parts)
{
    for (const char16_t *part : parts)
        if (message.contains(QString::fromUtf16(part), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

QString defaultRootPath()
{
    if (!overridePath().isEmpty())
        return overridePath();
    return QCoreApplication::applicationDirPath() + u'/' + kRootFileName;
}

void setDefaultRootPath(const QString &path) { overridePath() = path; }

QString rootPath(const QString &setting, const QString &programFolder)
{
    const QString path = setting.trimmed();
    if (path.isEmpty())
        return defaultRootPath();
    return QDir::cleanPath(QDir(programFolder).absoluteFilePath(path));
}

QString rootRefusal(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("файла нет или его нельзя прочитать");
    // A certificate in PEM form, as libpq reads it; a few kilobytes, a chain of a few more.
    if (!file.read(1 << 20).contains("-----BEGIN CERTIFICATE-----"))
        return QStringLiteral("в файле нет сертификата (ожидается текст «-----BEGIN CERTIFICATE-----»)");
    return {};
}

QString quotedOption(const QString &value)
{
    QString v = value;
    v.replace(u'\\', QStringLiteral("\\\\"));
    v.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + v + u'\'';
}

QString driverOption(const QString &value)
{
    // The driver takes %xx (and '+') off pqopt before libpq reads it: every byte but the
    // unreserved ones goes as %xx, so that what libpq reads is the quoted value, byte for byte,
    // and nothing of it can end the value, the option or the attribute list.
    return QString::fromLatin1(quotedOption(value).toUtf8().toPercentEncoding());
}

Refusal refusal(const QString &sqlState, const QString &message)
{
    if (!sqlState.isEmpty() && !sqlState.startsWith(QLatin1String("08")))
        return Refusal::None;
    // libpq's texts, in English and as its Russian catalogue has them.
    if (containsAny(message, {u"server does not support SSL", u"сервер не поддерживает SSL",
                              u"invalid response to SSL negotiation", u"неверный ответ при согласовании SSL"}))
        return Refusal::NoTls;
    if (containsAny(message, {u"does not match host name", u"не соответствует имени сервера",
                              u"host name from server certificate", u"имя сервера из серверного сертификата"}))
        return Refusal::WrongName;
    if (containsAny(message, {u"root certificate file", u"файл корневых сертификатов",
                              u"файла корневых сертификатов"}))
        return Refusal::BadRoot;
    // OpenSSL's reason: never translated. Other TLS errors say nothing of the server's proof (a
    // server that went away after it had proved itself ends the connection the same way).
    if (containsAny(message, {u"certificate verify failed"}))
        return Refusal::NotSigned;
    return Refusal::None;
}

} // namespace servertrust
