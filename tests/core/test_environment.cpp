/*
 * Checks how an environment object settles its paths, folders, login, academic year and plug-in
 * handles. TCEnvironment is the shared base and TEnvstavrel adds the program's own file names,
 * folders and plug-ins, so several tests build both to show where the border lies. Paths come from
 * environment variables read during construction, which is why each test sets the variables and
 * folders first and makes the object afterwards. The academic year is computed from a date by a
 * static function and needs no fixture. The plug-in tests load a real library into the handles and
 * follow who releases it.
 */
#include "EnvironmentFixture.h"
#include "QtPrinters.h"
#include "Uacademicyear.h"
#include "Uenvstavrel.h"

#include <QDate>
#include <QFileInfo>
#include <QLibrary>

namespace {

using Environment = EnvironmentFixture;

bool isDir(const QString &path) { return QFileInfo(path).isDir(); }

TEST_F(Environment, PathsOfTheProgramsAreBuiltInTheProgramFolderNotTheCurrentOne)
{
    // Has to exist before the constructor runs, which makes only the last level of the documents
    // path.
    ASSERT_TRUE(QDir().mkdir(home + QStringLiteral("/Documents")));
    TEnvstavrel env(true);

    struct Case {
        const char *what;
        QString actual;
        QString expected;
    };
    const Case cases[] = {
        {"program folder", env.ProgramFolder(), programFolder},
        {"settings file", env.SettingsFile(), programFolder + QStringLiteral("/stavrel.wf")},
        {"second settings file", env.SecondSettingsFile(), programFolder + QStringLiteral("/repl.ini")},
        {"tmp", env.TmpFolder(), programFolder + QStringLiteral("/tmp")},
        {"bin", env.BinFolder(), programFolder + QStringLiteral("/bin")},
        {"mail", env.MailFolder(), programFolder + QStringLiteral("/mail")},
        {"sibling program", env.SiblingProgram(), programFolder + QStringLiteral("/vessik")},
        {"documents", env.DocumentsFolder(), home + QStringLiteral("/Documents/Сорвель_документы")},
        {"list plug-in", env.ListPluginName(), QStringLiteral("tirvan.so")},
        {"editor plug-in", env.EditorPluginName(), QStringLiteral("holmed.so")},
        {"worker card", env.WorkerCardPluginName(), QStringLiteral("korbel.so")},
        {"query builder", env.QueryBuilderPluginName(), QStringLiteral("salvik.so")},
        {"statistics", env.StatisticsPluginName(), QStringLiteral("mernot.so")},
        {"event participants", env.EventParticipantsPluginName(), QStringLiteral("dravel.so")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;

    EXPECT_TRUE(isDir(programFolder));
    EXPECT_TRUE(isDir(env.MailFolder()));
    EXPECT_TRUE(isDir(env.DocumentsFolder()));
    // Hidden entries are counted too, so a stray dot file written here would also fail the test.
    EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(Environment, StartsWithThePlaceholderLoginAndNoPassword)
{
    // Both values of the constructor's argument are tried, since it may change only
    // ScramblesPassword() and none of the other starting values.
    for (bool scramble : {true, false}) {
        TEnvstavrel env(scramble);
        EXPECT_EQ(env.ScramblesPassword(), scramble);
        EXPECT_EQ(env.CurrentLogin(), QStringLiteral("login"));
        EXPECT_TRUE(env.CurrentPassword().isEmpty());
        EXPECT_EQ(env.GetFontDelta(), 0);
        // One filled handle makes the whole expression true, so this single check covers all six.
        EXPECT_FALSE(env.ListPlugin() || env.EditorPlugin() || env.WorkerCardPlugin() || env.QueryBuilderPlugin()
                     || env.StatisticsPlugin() || env.EventParticipantsPlugin());
        EXPECT_FALSE(env.MailMessage() || env.SmtpClient());
        for (const QVariant &v : env.AutomationValues())
            EXPECT_FALSE(v.isValid());
    }
}

TEST_F(Environment, TheSharedPartAloneHasItsOwnSettingsFileAndMakesNoFolderButTheProgramFolder)
{
    // Built directly as the base type, so nothing from TEnvstavrel's constructor runs: the
    // settings file is inifile.wf instead of stavrel.wf, and neither the mail folder nor the
    // documents folder is made.
    TCEnvironment env(true);
    EXPECT_EQ(env.SettingsFile(), programFolder + QStringLiteral("/inifile.wf"));
    EXPECT_EQ(env.DocumentsFolder(), home + QStringLiteral("/Documents"));
    EXPECT_TRUE(isDir(programFolder));
    EXPECT_FALSE(isDir(programFolder + QStringLiteral("/mail")));
    EXPECT_FALSE(isDir(home + QStringLiteral("/Documents")));
}

TEST_F(Environment, ADocumentsSubfolderThatCannotBeMadeIsNotReportedAndKeepsItsPath)
{
    // No Documents folder in this home: one level is made, not two.
    TEnvstavrel env(true);
    // The path is still the full one although its parent is missing; callers cannot take a
    // returned path as proof that the folder exists.
    EXPECT_EQ(env.DocumentsFolder(), home + QStringLiteral("/Documents/Сорвель_документы"));
    EXPECT_FALSE(isDir(env.DocumentsFolder()));
}

TEST_F(Environment, WithoutStavrelHomeTheProgramFolderIsInTheUsersDataFolder)
{
    const QString data = root.filePath(QStringLiteral("data"));
    // An empty STAVREL_HOME must count as unset; taken literally it would give an empty program
    // folder.
    for (const char *stavrelHome : {static_cast<const char *>(""), static_cast<const char *>(nullptr)}) {
        if (stavrelHome)
            qputenv("STAVREL_HOME", stavrelHome);
        else
            qunsetenv("STAVREL_HOME");
        // XDG_DATA_HOME comes first, with the program's subfolder added to it; once it is unset,
        // the second check falls back to .local/share under the home.
        qputenv("XDG_DATA_HOME", data.toUtf8());
        EXPECT_EQ(TCEnvironment(true).ProgramFolder(), data + QStringLiteral("/stavrel"));
        qunsetenv("XDG_DATA_HOME");
        EXPECT_EQ(TCEnvironment(true).ProgramFolder(), home + QStringLiteral("/.local/share/stavrel"));
    }
    // The objects above were temporaries and are gone, yet the folder their constructor made
    // stays.
    EXPECT_TRUE(isDir(data + QStringLiteral("/stavrel")));
}

TEST(AcademicYear, StartsOnTheFirstOfSeptember)
{
    struct Case {
        QDate today;
        int start;
        const char *text;
    };
    // The rows sit on both sides of the two borders. 31 August 2009 still belongs to the year
    // begun in 2008, and 1 September starts 2009-2010. The turn of the calendar year changes
    // nothing: 1 January 2010 keeps 2009 as its start.
    const Case cases[] = {
        {QDate(2009, 8, 31), 2008, "2008-2009"},
        {QDate(2009, 9, 1), 2009, "2009-2010"},
        {QDate(2009, 12, 31), 2009, "2009-2010"},
        {QDate(2010, 1, 1), 2009, "2009-2010"},
        {QDate(2000, 2, 29), 1999, "1999-2000"},
    };
    for (const Case &c : cases) {
        const TAcademicYear year = TEnvstavrel::AcademicYearOf(c.today);
        EXPECT_EQ(year.start, c.start) << c.text;
        EXPECT_EQ(year.end, c.start + 1) << c.text;
        EXPECT_EQ(year.text, QString::fromLatin1(c.text));
    }
}

TEST_F(Environment, TheEnvironmentKnowsTodaysAcademicYear)
{
    const TAcademicYear expected = TEnvstavrel::AcademicYearOf(QDate::currentDate());
    TEnvstavrel env(true);
    EXPECT_EQ(env.AcademicYear(), expected.text);
    EXPECT_EQ(env.AcademicYearStart(), expected.start);
    EXPECT_EQ(env.AcademicYearEnd(), expected.end);
    // The programs' today, when fixed, is the environment's too.
    const TFixedToday today(QDate(2030, 9, 1));
    EXPECT_EQ(TEnvstavrel(true).AcademicYear(), QStringLiteral("2030-2031"));
}

// Any shared library the machine surely has stands in for a plug-in.
QLibrary *loadedStandIn()
{
    // Each call allocates a separate QLibrary, even though all of them name the same file, so
    // handles can be told apart by pointer. The caller passes it to a handle, which then owns and
    // deletes it.
    auto *library = new QLibrary(QStringLiteral("libz.so.1"));
    EXPECT_TRUE(library->load()) << library->errorString().toStdString();
    return library;
}

TEST_F(Environment, UnloadingEmptiesEveryHandleAndTwiceIsHarmless)
{
    TEnvstavrel env(true);
    // The addresses can be taken because the accessors return references to the stored handles, so
    // Set() here changes the environment itself.
    TPluginHandle *handles[] = {&env.ListPlugin(), &env.EditorPlugin(), &env.WorkerCardPlugin(),
                                &env.QueryBuilderPlugin(), &env.StatisticsPlugin(), &env.EventParticipantsPlugin()};
    for (TPluginHandle *h : handles)
        h->Set(loadedStandIn());

    env.UnloadPlugins();
    for (TPluginHandle *h : handles)
        EXPECT_FALSE(*h);
    // The handles are already empty now, so the second call must accept null ones.
    env.UnloadPlugins();

    // Loaded again after a disconnection; the destructor unloads what is left.
    env.ListPlugin().Set(loadedStandIn());
    // Left loaded on purpose, so that the destructor has something to release at the end of the
    // test.
    env.StatisticsPlugin().Set(loadedStandIn());
    EXPECT_TRUE(env.ListPlugin()->isLoaded());
}

TEST_F(Environment, TheSharedPartUnloadsOnlyItsOwnLibraries)
{
    TEnvstavrel env(true);
    env.EditorPlugin().Set(loadedStandIn());
    env.WorkerCardPlugin().Set(loadedStandIn());
    // The qualified name switches off virtual dispatch, so only the base version runs: it releases
    // the editor plug-in it owns and leaves the worker card, which belongs to TEnvstavrel.
    env.TCEnvironment::UnloadPlugins();
    EXPECT_FALSE(env.EditorPlugin());
    EXPECT_TRUE(env.WorkerCardPlugin());
    // Through the shared part, as the database object calls it: everything.
    static_cast<TCEnvironment &>(env).UnloadPlugins();
    // The unqualified call through a base reference is dispatched to the derived override, which
    // releases this one as well.
    EXPECT_FALSE(env.WorkerCardPlugin());
}

TEST(PluginHandle, SettingAnotherLibraryReleasesTheOneHeld)
{
    TPluginHandle handle;
    handle.Set(loadedStandIn());
    QLibrary *second = loadedStandIn();
    handle.Set(second); // the first is unloaded and deleted (the sanitizer sees a leak otherwise)
    EXPECT_EQ(handle.get(), second);
    // Setting the library already held must keep it: releasing the old one first would delete the
    // very object being stored.
    handle.Set(second);
    EXPECT_EQ(handle.get(), second);
}

} // namespace
