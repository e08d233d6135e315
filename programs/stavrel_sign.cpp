// Signs programs and plug-in libraries and puts them into the file store.
//
//   stavrel-sign keygen <public key file> <secret key file>
//   stavrel-sign store <secret key file> <file> <version> <login>
//
// "store" connects like the programs do (server, port and database from stavrel.wf in the
// program folder, data source dbspg) as <login>, with the password taken from the
// environment variable STAVREL_PASSWORD, never from the command line. The file goes in
// compressed, under its base name, as type "upd_dll" with the version in "rem", replacing an
// earlier row of that name in one transaction. The signature covers the base name, the
// version and the bytes together.

#include "CodeSignature.h"
#include "Dialogs.h"
#include "OdbcQuirks.h"
#include "SqlCommand.h"
#include "Udmb_ado.h"
#include "Ucenvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

int fail(const QString &text)
{
    err() << text << Qt::endl;
    return 1;
}

int keygen(const QString &publicPath, const QString &secretPath)
{
    QByteArray pub, sec;
    QString error;
    if (!codesign::generateKeyPair(&pub, &sec))
        return fail(QStringLiteral("Не удалось создать ключи."));
    if (!codesign::writeKeyFile(secretPath, sec, true, &error) || !codesign::writeKeyFile(publicPath, pub, false, &error))
        return fail(error);
    return 0;
}

int store(const QString &secretPath, const QString &filePath, const QString &version, const QString &login)
{
    QString error;
    const QByteArray secret = codesign::readKeyFile(secretPath, codesign::kSecretKeySize, &error);
    if (secret.isEmpty())
        return fail(error);
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Не удалось открыть файл %1").arg(filePath));
    const QByteArray bytes = file.readAll();
    const QString name = QFileInfo(filePath).fileName();
    const QByteArray signature = codesign::signFile(name, version, bytes, secret);
    const QByteArray content = TdmbADO::Compress(bytes);
    if (signature.isEmpty() || content.isEmpty())
        return fail(QStringLiteral("Не удалось подписать файл %1").arg(filePath));

    if (!TCEnvironment::SettleProgramFolder(&error))
        return fail(error);
    TCEnvironment env(false);
    env.SetSettingsFile(env.ProgramFolder() + QStringLiteral("/stavrel.wf"));
    TdmbADO db(&env);
    if (!db.Connect(login, qEnvironmentVariable("STAVREL_PASSWORD"), false))
        return 1; // the driver's message has been shown
    // The old row goes only together with the new one's arrival: a failed insert keeps it.
    SqlCommand command(db.Connection());
    const bool stored = command.execute(QStringLiteral("begin;") + OdbcQuirks::transactionIdleBound())
        && command.execute(QStringLiteral("delete from blobcontents where fname = ? and type = 'upd_dll'"), {name})
        && command.execute(QStringLiteral("insert into blobcontents(content, fname, rem, type, signature) "
                                          "values (?, ?, ?, 'upd_dll', ?)"),
                           {content, name, version, signature})
        && command.execute(QStringLiteral("commit"));
    if (!stored) {
        const QString reason = command.lastError().text;
        command.execute(QStringLiteral("rollback"));
        return fail(reason);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == QLatin1String("keygen"))
        return keygen(args[1], args[2]);
    if (args.size() == 5 && args[0] == QLatin1String("store"))
        return store(args[1], args[2], args[3], args[4]);
    return fail(QStringLiteral("usage: stavrel-sign keygen <public key> <secret key>\n"
                               "       stavrel-sign store <secret key> <file> <version> <login>"));
}
