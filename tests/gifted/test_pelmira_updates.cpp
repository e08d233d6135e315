// The gifted-pupils program's update check at every connection: its four helper programs come
// from the file store only through the signed install, and a newer build of pelmira itself
// starts the updater with pelmira's name and caption, the password in its environment only.

#include "DemoDocuments.h"
#include "DialogsRecorder.h"
#include "IniFile.h"
#include "TestText.h"
#include "UpdateCheckFixture.h"
#include "Upelmira.h"

#include <QCoreApplication>
#include <QFile>

namespace {

using pelmira::Tfmain;

// Each test fills a file store with put(), constructs Tfmain, which connects and runs the update
// check while it is made, and then inspects the program folder, the settings file or the calls
// caught by the form's replaceable handlers. What the first connection should find must therefore
// be stored before the form exists. Later checks are driven by triggering the connect command
// again.
class PelmiraUpdates : public UpdateCheckTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first; the connection keys must be in the settings file before a
        // test constructs Tfmain, because the constructor already connects.
        UpdateCheckTest::SetUp();
        IniFile s(settings());
        s.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, testdb::host());
        s.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, testdb::port());
        s.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey, dbName);
    }
    QString settings() const { return inProgramFolder(QStringLiteral("pelmira.wf")); }
    QString version(const char *name) const
    {
        // The fallback text tells a missing version key from one stored with an empty value.
        return IniFile(settings()).readString(U(name), QStringLiteral("version"), QStringLiteral("<none>"));
    }
};

TEST_F(PelmiraUpdates, OnlySignedHelperProgramsAreInstalledVessikIncluded)
{
    put(QStringLiteral("quarnet"), "new quarnet", QStringLiteral("5.3.0"));
    put(QStringLiteral("vessik"), "new vessik", QStringLiteral("5.3.0"));
    // The signature covers the right name and version but other bytes, so only the contents of the
    // stored tarlum disagree with it.
    const QByteArray signedForOther =
        codesign::signFile(QStringLiteral("tarlum"), QStringLiteral("5.3.0"), "good tarlum", secretKey());
    put(QStringLiteral("tarlum"), "tampered tarlum", QStringLiteral("5.3.0"), signedForOther);
    put(QStringLiteral("bolvex"), "unsigned bolvex", QStringLiteral("5.3.0"), QByteArray());

    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors());
    const struct {
        const char *name;
        const char *bytes; // empty: not installed
        const char *version;
    } cases[] = {
        {"quarnet", "new quarnet", "5.3.0"},
        {"vessik", "new vessik", "5.3.0"},
        {"tarlum", "", "<none>"},
        {"bolvex", "", "<none>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A helper that was refused is expected to read as empty, so the existence check below is
        // needed to tell no file from an empty one.
        EXPECT_EQ(readFile(inProgramFolder(U(c.name))), QByteArray(c.bytes));
        EXPECT_EQ(QFile::exists(inProgramFolder(U(c.name))), *c.bytes != 0);
        EXPECT_EQ(version(c.name), U(c.version));
    }
    // The personnel program's settings are not touched.
    EXPECT_FALSE(IniFile(inProgramFolder(QStringLiteral("stavrel.wf"))).readString(U("quarnet"), U("version")).size());
}

TEST_F(PelmiraUpdates, ANewerPelmiraStartsTheUpdaterAndAStavrelRowDoesNot)
{
    put(QStringLiteral("tarlum"), "#!/bin/sh\n", QStringLiteral("1.0"));
    // 9.9.9 is above the running 5.2.12, so a check that looked at this row would start the
    // updater in the first case, where pelmira has no row.
    put(QStringLiteral("stavrel"), "other program", QStringLiteral("9.9.9"));
    const struct {
        const char *stored;
        // Order matters: nothing removes a stored pelmira row between cases, so the case without
        // one comes first, then the equal version, then the newer one.
        bool starts;
    } cases[] = {{nullptr, false}, {"5.2.12", false}, {"5.2.13", true}};
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors());
    QStringList started, environment;
    // Set after the constructor's own connection, so only the checks triggered in the loop are
    // recorded.
    form.startProgram = [&](const QString &program, const QStringList &arguments, const QStringList &env) {
        started << program + u'|' + arguments.join(u'|');
        environment = env;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        started.clear();
        if (c.stored)
            put(QStringLiteral("pelmira"), "build", U(c.stored));
        form.AConnected->trigger();
        ASSERT_TRUE(form.IsConnected());
        EXPECT_EQ(started.size(), c.starts ? 1 : 0);
    }
    // The list is cleared at the start of each case, so it now holds the single start of the
    // 5.2.13 case.
    EXPECT_EQ(started, QStringList{inProgramFolder(QStringLiteral("tarlum")) + u'|' + role()
                                   + U("|pelmira|Tfmain|База данных ОУ <Велисса>. Версия 5.2.12")});
    // An empty password would be contained in any text, failing the next check for the wrong
    // reason, and would make the environment comparison prove little.
    ASSERT_FALSE(form.env->CurrentPassword().isEmpty());
    EXPECT_FALSE(started.join(u' ').contains(form.env->CurrentPassword()));
    EXPECT_EQ(environment, QStringList{U("STAVREL_PASSWORD=") + form.env->CurrentPassword()});
    // The program's own build is never fetched by the check.
    EXPECT_FALSE(QFile::exists(inProgramFolder(QStringLiteral("pelmira"))));
}

TEST_F(PelmiraUpdates, ClearingTheSettingsDeletesTheFourHelpers)
{
    for (const char *name : {"quarnet", "bolvex", "tarlum", "vessik"})
        put(U(name), "helper", QStringLiteral("1.0"));
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors());
    // Shows that connecting installed the helper, so its absence after the clearing means it was
    // deleted.
    ASSERT_TRUE(QFile::exists(inProgramFolder(QStringLiteral("vessik"))));
    form.ini1->trigger();
    EXPECT_TRUE(boxes.questions().isEmpty());
    for (const char *name : {"quarnet", "bolvex", "tarlum", "vessik"})
        EXPECT_FALSE(QFile::exists(inProgramFolder(U(name)))) << name;
    EXPECT_EQ(version("vessik"), U("<none>"));
}

// The two commands of «Помощь» open the documents the demo's set-up stores, each of its own.
TEST_F(PelmiraUpdates, EveryHelpCommandOpensADocumentOfTheDemo)
{
    const QString documents = testdb::DemoDocumentsSql();
    ASSERT_FALSE(documents.isEmpty());
    // Existing documents are removed in the same batch, so what opens can come only from the
    // demo's rows.
    testdb::exec(dbName, QStringLiteral("delete from blobcontents where type='doc';") + documents);
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors());
    QStringList opened;
    form.openDocument = [&](const QString &path) { opened << path; };
    form.AReadme->trigger();
    form.AHistChange->trigger();
    // Stops the test before the indexing below if a command opened nothing.
    ASSERT_EQ(opened.size(), 2);
    // Contents are compared, not paths, so one document saved under two names would still fail.
    EXPECT_NE(readFile(opened[0]), readFile(opened[1]));
    for (const QString &path : opened)
        EXPECT_TRUE(readFile(path).startsWith("{\\rtf1")) << S(path);
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
}

} // namespace
