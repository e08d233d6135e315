// The set-up program run as a separate process against ODBC files of its own: the system
// folder (ODBCSYSINI) holds a copy of the machine's driver list, the user file (ODBCINI) and
// the program folder (STAVREL_HOME) are temporary.

#include "IniFile.h"
#include "Quarnet.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Readable failure output for line lists.
std::string text(const QStringList &lines)
{
    return lines.join(u'\n').toStdString();
}

// The exit code stays -1 when the program did not finish, so a check for 0 cannot pass by
// accident.
struct ProgramRun {
    int exitCode = -1;
    QString output;
    QString errors;
};

// The sections of an ODBC ini file in file order, each with its "key=value" lines.
struct Section {
    QString name;
    QStringList lines;
};

// Gathers lines under the latest "[name]" header; lines before the first header are dropped. A
// file that cannot be opened gives an empty list, so "no such section" also holds for a user file
// that was never made.
QList<Section> readSections(const QString &path)
{
    QList<Section> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']'))
            out.append({line.mid(1, line.size() - 2), {}});
        else if (!line.isEmpty() && !out.isEmpty()) {
            // "key = value" and "key=value" are the same entry to the installer.
            const qsizetype eq = line.indexOf(u'=');
            // The cut is at the first "=", so a value may hold more of them. A line without one is
            // kept whole.
            out.last().lines << (eq < 0 ? line : line.left(eq).trimmed() + u'=' + line.mid(eq + 1).trimmed());
        }
    }
    return out;
}

// Returns the repeats too, whatever their letter case, so that a size of 1 proves that a second
// run added no duplicate section.
QList<Section> sectionsNamed(const QString &path, const QString &name)
{
    QList<Section> out;
    for (const Section &s : readSections(path))
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            out << s;
    return out;
}

// The order counts: the tests join the lines and compare them as one text, so a new entry must
// have its keys in this order.
const QStringList kExpectedEntry = {QStringLiteral("Driver=PostgreSQL Unicode"),
                                    QStringLiteral("ByteaAsLongVarBinary=1"),
                                    QStringLiteral("CommLog=0"), QStringLiteral("Debug=0"),
                                    QStringLiteral("SSLmode=verify-full")};

// Gives a test its own tree of "sys", "user" and "home" folders. GoogleTest builds a new fixture
// object for each test, so nothing registered by one test is seen by the next.
class DsnSetupTest : public testdb::DatabaseTest {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test works on a
        // half-made tree.
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("sys")));
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("user")));
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("home")));
        ASSERT_TRUE(QFile::copy(QStringLiteral("/etc/odbcinst.ini"), driversFile()));
        // Opening for writing creates the file empty. The usage test relies on this when it
        // expects its size to be still 0.
        QFile sys(systemFile());
        ASSERT_TRUE(sys.open(QIODevice::WriteOnly));
    }

    QString systemFolder() const { return root.path() + QStringLiteral("/sys"); }
    QString driversFile() const { return systemFolder() + QStringLiteral("/odbcinst.ini"); }
    QString systemFile() const { return systemFolder() + QStringLiteral("/odbc.ini"); }
    QString userFile() const { return root.path() + QStringLiteral("/user/odbc.ini"); }
    QString home() const { return root.path() + QStringLiteral("/home"); }
    QString settingsFile() const { return home() + QStringLiteral("/quarnet.wf"); }

    // Runs the program to its end and collects its exit code and both output streams. The
    // variables go into the child's environment only, so this process keeps its own.
    ProgramRun runQuarnet(const QString &sysFolder, const QString &userIni, const QStringList &arguments = {}) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ODBCSYSINI"), sysFolder);
        env.insert(QStringLiteral("ODBCINI"), userIni);
        env.insert(QStringLiteral("STAVREL_HOME"), home());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QUARNET_PROGRAM), arguments);
        ProgramRun run;
        // The wait is up to 60 seconds and also fails when the program could not be started; a
        // crash is caught by the exit status. The failure is recorded here because a test that
        // expects a non-zero code would accept the -1.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) {
            ADD_FAILURE() << "quarnet did not finish: " << p.errorString().toStdString();
            return run;
        }
        run.exitCode = p.exitCode();
        run.output = QString::fromUtf8(p.readAllStandardOutput());
        run.errors = QString::fromUtf8(p.readAllStandardError());
        return run;
    }
    ProgramRun runQuarnet() const { return runQuarnet(systemFolder(), userFile()); }

    void expectVersionRecorded() const
    {
        // Under the name the file store keeps the program by; the one version of the system.
        EXPECT_EQ(IniFile(settingsFile()).readString(QStringLiteral("quarnet"), QStringLiteral("version")),
                  QStringLiteral(STAVREL_VERSION));
        EXPECT_FALSE(IniFile(settingsFile()).sectionExists(QStringLiteral("quarnet.exe")));
    }

    // Removed with its contents when the fixture object is destroyed.
    QTemporaryDir root;
};

TEST_F(DsnSetupTest, RegistersSystemDataSourceOnceOverTwoRuns)
{
    // The second pass meets the entry made by the first and must report the same success without
    // adding another.
    for (int i = 0; i < 2; ++i) {
        const ProgramRun run = runQuarnet();
        EXPECT_EQ(run.exitCode, 0) << "run " << i;
        EXPECT_TRUE(run.errors.isEmpty()) << run.errors.toStdString();
        // It says for whom and in which file.
        EXPECT_EQ(run.output, quarnet::registered(quarnet::Scope::System, systemFile()) + u'\n');
        // The literal is checked besides the program's own function, since a changed wording would
        // change both sides of the check above.
        EXPECT_EQ(run.output, QStringLiteral("Источник данных ODBC dbspg зарегистрирован для всех пользователей в файле ")
                                  + systemFile() + u'\n');
    }
    const QList<Section> entries = sectionsNamed(systemFile(), QStringLiteral("dbspg"));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(text(entries.first().lines), text(kExpectedEntry));
    // The user file is the fallback and gets no entry while the system file can be written.
    EXPECT_TRUE(sectionsNamed(userFile(), QStringLiteral("dbspg")).isEmpty());
    expectVersionRecorded();
    // Made as the other programs make it: the error files there are the login's own.
    const QFileInfo tmp(home() + QStringLiteral("/tmp"));
    EXPECT_TRUE(tmp.isDir());
    // Masks out the owner's bits and expects nothing to be left: group and others may not read,
    // write or enter the folder.
    EXPECT_EQ(tmp.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeGroup
                                   | QFileDevice::ExeOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

TEST_F(DsnSetupTest, UpdatesAnOldEntryInPlaceKeepingTheAdministratorsKeysAndOtherDataSources)
{
    QFile sys(systemFile());
    ASSERT_TRUE(sys.open(QIODevice::WriteOnly));
    sys.write("[other]\nDriver=PostgreSQL ANSI\nDatabase=x\n\n"
              "[dbspg]\nDriver=PostgreSQL ANSI\nServername=old.example\nCommLog=1\nSSLmode=prefer\nSSLrootcert=/etc/ssl/site.pem\n");
    // Closing writes the buffered text out, so the program started below reads the whole file.
    sys.close();

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(runQuarnet().exitCode, 0) << "run " << i;

    const QList<Section> entries = sectionsNamed(systemFile(), QStringLiteral("dbspg"));
    ASSERT_EQ(entries.size(), 1);
    QStringList lines = entries.first().lines;
    EXPECT_EQ(lines.first(), QStringLiteral("Driver=PostgreSQL Unicode")); // where it was
    // Only the place of the driver line matters here, so the rest is sorted before the comparison.
    // Capitals sort before small letters, which puts the "SSL" keys ahead of "Servername".
    lines.sort();
    // CommLog goes from 1 to 0 and SSLmode from prefer to verify-full, the two absent keys are
    // added, and Servername and SSLrootcert survive because the program does not set them.
    EXPECT_EQ(text(lines), "ByteaAsLongVarBinary=1\nCommLog=0\nDebug=0\nDriver=PostgreSQL Unicode\n"
                           "SSLmode=verify-full\nSSLrootcert=/etc/ssl/site.pem\nServername=old.example");
    const QList<Section> others = sectionsNamed(systemFile(), QStringLiteral("other"));
    ASSERT_EQ(others.size(), 1);
    EXPECT_EQ(text(others.first().lines), "Driver=PostgreSQL ANSI\nDatabase=x");
}

// The driver's section of the driver list decides its logs whenever no connection is open (at
// every exit): the distribution's list turns the communication log on. Only the keys that are on
// change, in place; another driver's section stays as it is.
TEST_F(DsnSetupTest, TurnsTheDriversOwnLogsOffInItsSectionOnly)
{
    QFile drivers(driversFile());
    // Replaces the copy of the machine's list with fixed text, so the result does not depend on
    // the drivers installed there.
    ASSERT_TRUE(drivers.open(QIODevice::WriteOnly | QIODevice::Truncate));
    drivers.write("[PostgreSQL ANSI]\nDriver=psqlodbca.so\nDebug=1\nCommLog=1\n\n"
                  "[PostgreSQL Unicode]\nDescription=PostgreSQL ODBC driver (Unicode version)\nDriver=psqlodbcw.so\n"
                  "Debug=2\nCommLog=1\nUsageCount=1\n");
    drivers.close();

    for (int i = 0; i < 2; ++i) {
        const ProgramRun run = runQuarnet();
        EXPECT_EQ(run.exitCode, 0) << "run " << i;
        EXPECT_TRUE(run.errors.isEmpty()) << run.errors.toStdString();
    }
    const QList<Section> unicode = sectionsNamed(driversFile(), QStringLiteral("PostgreSQL Unicode"));
    ASSERT_EQ(unicode.size(), 1);
    // Debug=2 becomes 0 as well, so a value above 1 also counts as on. The lines are not sorted
    // here, which proves that the keys kept their places.
    EXPECT_EQ(text(unicode.first().lines), "Description=PostgreSQL ODBC driver (Unicode version)\nDriver=psqlodbcw.so\n"
                                           "Debug=0\nCommLog=0\nUsageCount=1");
    const QList<Section> ansi = sectionsNamed(driversFile(), QStringLiteral("PostgreSQL ANSI"));
    ASSERT_EQ(ansi.size(), 1);
    EXPECT_EQ(text(ansi.first().lines), "Driver=psqlodbca.so\nDebug=1\nCommLog=1");
}

TEST_F(DsnSetupTest, AnyArgumentGivesTheUsageAndChangesNothing)
{
    // The last case begins with an empty argument, which must count as an argument like the
    // others.
    for (const QStringList &arguments : {QStringList{QStringLiteral("--help")}, QStringList{QStringLiteral("-h")},
                                          QStringList{QStringLiteral("--bogus")}, QStringList{QStringLiteral("dbspg")},
                                          QStringList{QString(), QStringLiteral("x")}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const ProgramRun run = runQuarnet(systemFolder(), userFile(), arguments);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(run.errors.trimmed(), quarnet::usage());
        EXPECT_TRUE(run.output.isEmpty()) << run.output.toStdString();
        EXPECT_TRUE(run.errors.startsWith(QStringLiteral("Использование: quarnet"))) << run.errors.toStdString();
        // The system file is still the empty one from SetUp, the user file was never created, and
        // the home folder has neither settings nor "tmp": the arguments are refused before
        // anything is written.
        EXPECT_EQ(QFileInfo(systemFile()).size(), 0);
        EXPECT_FALSE(QFileInfo::exists(userFile()));
        EXPECT_EQ(QDir(home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
}

TEST_F(DsnSetupTest, ConnectsThroughTheRegisteredDataSource)
{
    ASSERT_EQ(runQuarnet().exitCode, 0);

    // The driver manager reads these at every connection: only the files of this test are seen.
    const QByteArray oldSys = qgetenv("ODBCSYSINI");
    const QByteArray oldUser = qgetenv("ODBCINI");
    qputenv("ODBCSYSINI", systemFolder().toUtf8());
    qputenv("ODBCINI", userFile().toUtf8());
    // Errors are collected here instead of asserted on the spot, because a failed ASSERT would
    // leave the function before the variables are put back and the connection is removed.
    QString failure;
    {
        // The inner block ends the life of the connection object and its query before
        // removeDatabase, which Qt requires; otherwise it warns that the connection is still in
        // use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("quarnet_dsn"));
        db.setDatabaseName(testdb::connectionString(dbName, testdb::adminLogin(), testdb::adminPassword()));
        db.setConnectOptions(QStringLiteral("SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3"));
        if (!db.open()) {
            failure = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("select current_database()")) || !q.next())
                failure = q.lastError().text();
            else if (q.value(0).toString() != dbName)
                failure = QStringLiteral("connected to ") + q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("quarnet_dsn"));
    qputenv("ODBCSYSINI", oldSys);
    qputenv("ODBCINI", oldUser);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
}

TEST_F(DsnSetupTest, FallsBackToTheUserDataSourceWhenSystemFilesAreClosed)
{
    // A folder in place of the system file: not writable even for root.
    const QString closed = root.path() + QStringLiteral("/closed");
    // This makes a folder that is itself called odbc.ini, so opening it as a file fails.
    ASSERT_TRUE(QDir().mkpath(closed + QStringLiteral("/odbc.ini")));
    // The driver list must be here too, since the driver is looked up in this system folder;
    // without it the run would end in a refusal, not in the fallback.
    ASSERT_TRUE(QFile::copy(driversFile(), closed + QStringLiteral("/odbcinst.ini")));

    for (int i = 0; i < 2; ++i) {
        const ProgramRun run = runQuarnet(closed, userFile());
        EXPECT_EQ(run.exitCode, 0) << "run " << i;
        // The fallback is a success with a notice: the exit code is 0, the notice goes to the
        // error stream and the result to the normal output.
        EXPECT_TRUE(run.errors.contains(QStringLiteral("источник данных зарегистрирован для текущего пользователя")))
            << run.errors.toStdString();
        EXPECT_EQ(run.output, QStringLiteral("Источник данных ODBC dbspg зарегистрирован для текущего пользователя в файле ")
                                  + userFile() + u'\n');
    }
    const QList<Section> entries = sectionsNamed(userFile(), QStringLiteral("dbspg"));
    // The second run finds the entry in the user file and leaves it single.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(text(entries.first().lines), text(kExpectedEntry));
    expectVersionRecorded();
}

struct Refusal {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    const char *driverSetting; // nullptr: the default driver
    // True points both the system folder and the user file into a folder that does not exist.
    bool missingFolders;
    const char *installerText; // part of the installer's message
};

// Adds the parameter to the fixture, so the refusal cases use the same folders and helpers.
class DsnSetupRefusalTest : public DsnSetupTest, public testing::WithParamInterface<Refusal> {};

TEST_P(DsnSetupRefusalTest, ExitsWithTheInstallersMessage)
{
    const Refusal &c = GetParam();
    if (c.driverSetting) {
        // The program takes the driver's name from its settings in the home folder, so this must
        // be written before the run.
        ASSERT_TRUE(IniFile(settingsFile()).writeString(QStringLiteral("odbc"), QStringLiteral("driver"),
                                                        QString::fromUtf8(c.driverSetting)));
    }
    const QString missing = root.path() + QStringLiteral("/missing");
    const ProgramRun run = c.missingFolders ? runQuarnet(missing, missing + QStringLiteral("/odbc.ini")) : runQuarnet();

    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.errors.startsWith(QStringLiteral("Источник данных ODBC dbspg не зарегистрирован: ")))
        << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.installerText))) << run.errors.toStdString();
    // With the unknown driver both places could be written, yet neither gets an entry: a missing
    // driver does not lead to a half-made registration or to the fallback.
    EXPECT_TRUE(sectionsNamed(systemFile(), QStringLiteral("dbspg")).isEmpty());
    EXPECT_TRUE(sectionsNamed(userFile(), QStringLiteral("dbspg")).isEmpty());
    // The program must not create the folders it was pointed to.
    EXPECT_FALSE(QFileInfo::exists(missing));
    // Recorded before the registration was tried.
    expectVersionRecorded();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DsnSetupRefusalTest,
    testing::Values(Refusal{"UnknownDriver", "No Such Driver", false, "Driver 'No Such Driver' is not installed"},
                    Refusal{"MissingOdbcFolders", nullptr, true, "is not installed"}),
    [](const testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

} // namespace
