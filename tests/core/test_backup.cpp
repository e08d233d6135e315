// The backup of the README, as scripts/backup.sh and scripts/restore.sh take and restore it: a
// database with the demo region and its workers is dumped (its logins with pg_dumpall
// --roles-only, the database with pg_dump -Fc) and restored into a new database, which holds
// the same rows and the database's own settings, and which a login reads through the data source
// as the programs do.

#include "ProgramDatabase.h"
#include "QtPrinters.h"
#include "TestDatabase.h"
#include "TestLogins.h"
#include "TestText.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class Backup : public testdb::LoginsTest {
protected:
    static void SetUpTestSuite() { SetUpLogins(QStringLiteral("bk"), {QStringLiteral("a")}, {}); }
    static void TearDownTestSuite() { LoginsTest::TearDownTestSuite(); }

    // Runs a script of scripts/ to its end; its output goes to the test's, and to `output`.
    static int Script(const QString &name, const QStringList &arguments, const QString &rootCertificate = QString(),
                      QString *output = nullptr)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (!rootCertificate.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("STAVREL_PGROOTCERT"), rootCertificate);
            p.setProcessEnvironment(environment);
        }
        p.start(QStringLiteral("bash"),
                QStringList{qEnvironmentVariable("STAVREL_SOURCE_DIR") + QStringLiteral("/scripts/") + name} + arguments);
        const bool finished = p.waitForFinished(300000);
        const QByteArray text = p.readAll();
        std::printf("%s", text.constData());
        if (output)
            *output = QString::fromUtf8(text);
        return finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
};

TEST_F(Backup, RestoresTheRowsAndTheLoginsReadThroughTheDataSource)
{
    QString sql;
    for (const char *file : {"/db/demo.sql", "/db/workers.sql"}) {
        QFile f(qEnvironmentVariable("STAVREL_SOURCE_DIR") + QString::fromUtf8(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file;
        sql += QString::fromUtf8(f.readAll());
    }
    testdb::exec(dbName, sql + QStringLiteral("; select pg_temp.stavrel_make_workers(60, 0);"
                                              " insert into loginrights (login, regionid) values ('%1', 1);")
                                   .arg(logins->login(QStringLiteral("a"))));
    // The database's own settings, which a region gives it (the server's language) and its logins
    // in it.
    testdb::exec(dbName, QStringLiteral("alter database %1 set lc_messages = 'ru_RU.UTF-8';"
                                        "alter role %2 in database %1 set work_mem = '7MB'")
                             .arg(dbName, logins->login(QStringLiteral("a"))));
    const QString settings = QStringLiteral(
        "select string_agg(coalesce(r.rolname, '-') || ' ' || array_to_string(s.setconfig, ','), '; ' order by 1)"
        " from pg_db_role_setting s join pg_database d on d.oid = s.setdatabase left join pg_roles r on r.oid = s.setrole"
        " where d.datname = '%1'");

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_EQ(Script(QStringLiteral("backup.sh"), {folder.path(), dbName}), 0);
    // The logins are the cluster's: with their passwords' hashes, in a file only its owner reads.
    QFile roles(folder.filePath(QStringLiteral("roles.sql")));
    ASSERT_TRUE(roles.open(QIODevice::ReadOnly));
    const QString rolesText = QString::fromUtf8(roles.readAll());
    const QString login = logins->login(QStringLiteral("a"));
    EXPECT_TRUE(rolesText.contains(QStringLiteral("CREATE ROLE %1;").arg(login)));
    EXPECT_TRUE(rolesText.contains(QStringLiteral("ALTER ROLE %1 WITH").arg(login)));
    EXPECT_TRUE(rolesText.contains(QStringLiteral("CREATE ROLE stavrel_admins;")));
    EXPECT_EQ(roles.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_TRUE(QFile::exists(folder.filePath(dbName + QStringLiteral(".dump"))));

    // Named as the tests' databases are, so that one left behind is dropped with them.
    const QString restored = testdb::createDatabase(QStringLiteral("restored"));
    testdb::dropDatabase(restored);
    // The logins are in this cluster already: restoring them would bring back those of other
    // test programs that ended meanwhile. The restored database is read through the driver with
    // the root named by a path of quotes, escapes and what the driver decodes: that path is the
    // file, and the check still verifies the server.
    const QString odd = folder.filePath(QStringLiteral("r%27 sslmode=disable%3B+'\\ x"));
    ASSERT_TRUE(QDir().mkpath(odd));
    const QString root = odd + QStringLiteral("/root.crt");
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("STAVREL_PGROOTCERT"), root));
    QString told;
    ASSERT_EQ(Script(QStringLiteral("restore.sh"), {QStringLiteral("--skip-roles"), folder.path(), restored}, root, &told),
              0);
    EXPECT_TRUE(told.contains(QStringLiteral(" workers of %1 through the driver").arg(restored))) << S(told);
    const QString restoredSettings = testdb::value(db(), settings.arg(restored));
    EXPECT_EQ(S(restoredSettings), S(testdb::value(db(), settings.arg(dbName))));
    EXPECT_TRUE(restoredSettings.contains(QStringLiteral("lc_messages=ru_RU.UTF-8"))) << S(restoredSettings);
    EXPECT_TRUE(restoredSettings.contains(logins->login(QStringLiteral("a")) + QStringLiteral(" work_mem=7MB")))
        << S(restoredSettings);
    // Never over an existing database.
    EXPECT_NE(Script(QStringLiteral("restore.sh"), {QStringLiteral("--skip-roles"), folder.path(), restored}), 0);

    {
        QSqlDatabase copy = testdb::open(QStringLiteral("restored"), restored, testdb::adminLogin(),
                                         testdb::adminPassword());
        const QString counts = QStringLiteral(
            "select (select count(*) from regions) || ' ' || (select count(*) from edinstitutes) || ' ' ||"
            " (select count(*) from teachers) || ' ' || (select count(*) from tacyear) || ' ' ||"
            " (select count(*) from workspaces) || ' ' || (select count(*) from nagruzka) || ' ' ||"
            " (select count(*) from teachercurses) || ' ' || (select count(*) from teacherattestations) || ' ' ||"
            " (select count(*) from teacherawards) || ' ' || (select count(*) from loginrights) || ' ' ||"
            " (select count(*) from blobcontents)");
        const QString original = testdb::value(db(), counts);
        EXPECT_GE(original.section(u' ', 2, 2).toInt(), 60) << S(original); // the workers are there
        EXPECT_EQ(testdb::value(copy, counts), original);
        // A new worker takes the next number, not one of the restored ones.
        EXPECT_EQ(testdb::value(copy, QStringLiteral("select nextval('teachers_id_seq') > max(id) from teachers")),
                  QStringLiteral("1"));
        copy.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("restored"));

    // The login through the program's own connection, as after a restore at a region.
    const QString seen = testdb::value(as("a"), QStringLiteral("select count(*) from vteachers"));
    EXPECT_GT(seen.toInt(), 0);
    std::unique_ptr<TEnvstavrel> env;
    std::unique_ptr<TCstavrel> program;
    dialogs::Recorder boxes;
    testdb::makeProgramObjects(restored, env, program);
    ASSERT_TRUE(program->Connect(login, logins->password(), false)) << S(boxes.errors());
    EXPECT_EQ(testdb::scalar(*program, QStringLiteral("select count(*) from vteachers;")), seen);
    program.reset();
    env.reset();
    testdb::dropDatabase(restored);
}

} // namespace
