// Connects as a program does (its own settings file in STAVREL_HOME, the data source dbspg, the
// password typed scrambled) and tells what the login sees:
//   readme_connect <program> <login>   (stavrel or pelmira; the password on standard input)
// prints "<login>: <n> institutions, privileged yes|no", or the boxes the program would show and
// exits 1. Privileged: named in the settings and a member of stavrel_admins, as the programs
// need both.

#include "DataSet.h"
#include "DialogsRecorder.h"
#include "ServerTrust.h"
#include "Ucregions.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

QString scalar(TCstavrel &db, const QString &sql)
{
    DataSet q;
    return db.OpenQuery(&q, sql, QStringLiteral("readme")) ? q.fieldText(0) : QString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: readme_connect <program> <login> (password on standard input)\n", stderr);
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    const QString program = QString::fromLocal8Bit(argv[1]);
    const QString login = QString::fromLocal8Bit(argv[2]);

    // The region's root where the install puts it, beside the programs: here the test's region's.
    servertrust::setDefaultRootPath(qEnvironmentVariable("STAVREL_ROOT_BESIDE"));
    dialogs::Recorder boxes;
    // As the program windows make it: the environment, then the program's own settings file.
    TEnvstavrel env(true);
    env.SetSettingsFile(env.ProgramFolder() + u'/' + program + QStringLiteral(".wf"));
    int status = 1;
    {
        TCstavrel db(QString(), QString(), QString(), &env);
        if (db.Connect(login, QString::fromStdString(password), false)) {
            const QString institutions = scalar(db, QStringLiteral("select count(*) from edinstitutes"));
            const bool member = scalar(db, QStringLiteral("select pg_has_role(session_user, 'stavrel_admins', 'member')::int"))
                == QStringLiteral("1");
            const bool named = TRegionSettings::Read(env.Settings()).IsPrivileged(login);
            if (!institutions.isEmpty()) {
                std::printf("%s: %s institutions, privileged %s\n", qPrintable(login), qPrintable(institutions),
                            member && named ? "yes" : "no");
                status = 0;
            }
        }
    }
    for (const dialogs::Shown &box : boxes.shown())
        std::fprintf(stderr, "%s\n", box.text.toUtf8().constData());
    return status;
}
