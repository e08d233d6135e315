// The list and editor loaders and the query-builder and statistics hosts, with test
// libraries that write down every call they get: what is loaded when, from where, what each
// entry point is handed, and what the user is told when a library or an entry is missing.

#include "StoreFixture.h"
#include "TestText.h"
#include "Ucblob.h"
#include "Ucconsts.h"
#include "Ucodefiles.h"
#include "Uplugins.h"
#include "Ucvsql.h"
#include "Ucvstat.h"
#include "FakeEditController.h"
#include "Uvclfredtrec.h"
#include "Uvclfrviewsp.h"

#include <QFileInfo>
#include <QLibrary>
#include <cstdio>
#include <functional>

namespace {

// Gives the address as lowercase hex with no 0x prefix; null gives "0". The log lines are compared
// as whole strings, so a test library has to print its pointers in this same form.
QString Ptr(const void *p) { return QString::number(quintptr(p), 16); }

// The tests compare both texts whole. The editor path shows kNoMemory when the table ends up with
// neither a controller nor an editor of its own, and both paths show it when no loader is
// installed. kListNoMemory belongs to a kind 1 list whose table made no list controller.
const QString kNoMemory = U("Ошибка выделения памяти!");
const QString kListNoMemory = U("Ошиюка выделения памяти!");

// Its answers are all empty because the tests only need a list controller to exist: the loader
// looks for one before it shows a kind 1 list, and the library logs whether it got one as
// controller=1 or controller=0.
class FakeListController : public Tvclfrviewsp {
public:
    using Tvclfrviewsp::Tvclfrviewsp;
    QString GetCaption() override { return QString(); }
    QString GetFrameName() override { return QString(); }
    QWidget *GetFrame() override { return nullptr; }
    void Refresh() override {}
};

// The constants table with a list controller and an editor of the test's choosing.
class PluginTable : public Tconsts {
public:
    // What ShowEditor leaves behind: None nothing at all, Controller an edit controller for the
    // library's _ShowForm, Own just the flag that the table shows an editor itself.
    enum class Editor { None, Controller, Own };
    using Tconsts::Tconsts;
    // When false, ShowList still counts the call but leaves listController empty, which is how the
    // tests reach the loader's kListNoMemory answer.
    bool makesList = true;
    Editor editor = Editor::Controller;
    // Both counters go up on each call, even when a controller is already there, so they tell how
    // often the loader asked the table, not how many controllers were made.
    int showListCalls = 0;
    int showEditorCalls = 0;

    // A controller already held is kept, so a repeated call does not replace the object that a
    // window may be using. Once the libraries are unloaded the field is empty again and the next
    // call makes a new one.
    void ShowList() override
    {
        ++showListCalls;
        if (makesList && !listController)
            listController.Adopt(new FakeListController(db->Environment()));
    }
    // The arguments are ignored; the editor field alone decides the outcome. With Own no
    // controller is made, and showsOwnEditor is what lets the loader tell this case from a
    // failure: it then shows no error and skips _ShowForm.
    void ShowEditor(DataSet *, const QString &, bool, QAction *) override
    {
        ++showEditorCalls;
        if (editor == Editor::Controller && !editController)
            editController.Adopt(new FakeEditController(db->Environment()));
        if (editor == Editor::Own)
            showsOwnEditor = true;
    }
};

// Joins the tests to the test libraries through two environment variables: one names the file
// where the libraries log their calls, the other makes the list library pick a row. calls() reads
// that log back.
class Loaders : public StoreFixture {
protected:
    QString logFile;

    // The log path has to be in the environment before a test loads its first library. The pick
    // variable is cleared so that a list library picks a row only in the test that sets it.
    void SetUp() override
    {
        StoreFixture::SetUp();
        logFile = root.filePath(QStringLiteral("calls.log"));
        qputenv("STAVREL_TEST_PLUGIN_LOG", logFile.toUtf8());
        qunsetenv("STAVREL_TEST_PLUGIN_PICK");
    }
    void TearDown() override
    {
        // Cleared here as well as in the test that sets it: that hook holds references to the
        // test's local variables and must not outlive them.
        SetCodeCheckedHook(nullptr);
        // The libraries go before the folder they were loaded from.
        if (env)
            env->UnloadPlugins();
        // The environment belongs to the whole process, so these values would otherwise reach the
        // tests that run afterwards.
        qunsetenv("STAVREL_TEST_PLUGIN_LOG");
        qunsetenv("STAVREL_TEST_PLUGIN_PICK");
        StoreFixture::TearDown();
    }

    // The variant is the file's base name and also the first word of each line that library logs,
    // so "testlist" code is recognised in the log by lines starting with "testlist _".
    static QByteArray built(const char *variant)
    {
        return readFile(QStringLiteral(STAVREL_TEST_PLUGINS "/") + QLatin1String(variant) + QStringLiteral(".so"));
    }
    // A test library in the program folder under a real library's name, as the store installs
    // it (a new file, never the old one rewritten in place: it may still be mapped).
    void install(const char *variant, const QString &as)
    {
        const QByteArray code = built(variant);
        // Stops an unreadable test library from being installed as an empty file. A fatal
        // assertion in a helper leaves only the helper: the calling test is marked failed but runs
        // on.
        ASSERT_FALSE(code.isEmpty()) << variant;
        installSigned(as, code);
    }
    // Reads the whole log each time, so the result grows through a test until the file is removed.
    // The final line break would give an empty last element ("a\nb\n" splits into a, b and an
    // empty string), hence the removal. With no log file the list is empty.
    QStringList calls() const
    {
        QStringList lines = QString::fromUtf8(readFile(logFile)).split(u'\n');
        lines.removeAll(QString());
        return lines;
    }
    QString errors() const { return boxes.errors().join(u'|'); }
};

// ---- the list loader ---------------------------------------------------------------------

TEST_F(Loaders, ListIsRefreshedFirstThenLoadedOnceFromTheProgramFolder)
{
    // The library is put only into the store, with nothing in the program folder, so a successful
    // load shows that the refresh came before it.
    put(kListPluginFile, built("testlist"), QStringLiteral("1.0"));
    PluginTable t(db.get());
    t.OpenListForm(1, 0, false);
    ASSERT_TRUE(env->ListPlugin()) << errors().toStdString();
    // Loaded by absolute path from the private copy of the bytes that passed their check, which
    // keeps the library's own name.
    const QFileInfo loadedFrom(env->ListPlugin()->fileName());
    EXPECT_TRUE(loadedFrom.isAbsolute());
    EXPECT_EQ(loadedFrom.fileName(), kListPluginFile);
    EXPECT_NE(loadedFrom.absoluteFilePath(), inProgramFolder(kListPluginFile));
    EXPECT_EQ(readFile(loadedFrom.absoluteFilePath()), readFile(inProgramFolder(kListPluginFile)));
    EXPECT_EQ(recordedVersion(kListPluginFile), QStringLiteral("1.0"));
    // Kept for comparing identity only: the same QLibrary object after the second call means that
    // nothing was unloaded and loaded again. It must not be used once the environment unloads the
    // plugins.
    QLibrary *loaded = env->ListPlugin().get();

    // A newer version stored now is not looked at while the library is loaded.
    put(kListPluginFile, built("testlist_nocreate"), QStringLiteral("2.0"));
    t.OpenListForm(2, 0, false);
    EXPECT_EQ(env->ListPlugin().get(), loaded);
    EXPECT_EQ(recordedVersion(kListPluginFile), QStringLiteral("1.0"));
    EXPECT_EQ(readFile(inProgramFolder(kListPluginFile)), built("testlist"));

    const QString table = Ptr(&t);
    // With kind 0 both entry points run on each call, so two calls give four lines. With kind 1,
    // tested further down, _CreateForm runs only while the table has no host.
    EXPECT_EQ(calls(), (QStringList{
                           U("testlist _CreateForm table=%1 mode=1 kind=0").arg(table),
                           U("testlist _ShowForm table=%1 kind=0 flag=0 listMode=1 controller=0").arg(table),
                           U("testlist _CreateForm table=%1 mode=2 kind=0").arg(table),
                           U("testlist _ShowForm table=%1 kind=0 flag=0 listMode=2 controller=0").arg(table),
                       }));
    EXPECT_EQ(t.ListHost(), nullptr); // kind 0 keeps no host
    EXPECT_EQ(t.showListCalls, 0);
    EXPECT_TRUE(boxes.errors().isEmpty()) << errors().toStdString();

    // After the environment let it go, the next call refreshes again.
    env->UnloadPlugins();
    t.OpenListForm(1, 0, false);
    // Version 2.0 has been in the store since before the second call, but it is installed only
    // now. Its code has no _CreateForm, so the log's last line starts with the other variant's
    // name.
    EXPECT_EQ(recordedVersion(kListPluginFile), QStringLiteral("2.0"));
    EXPECT_TRUE(calls().last().startsWith(U("testlist_nocreate _ShowForm")));
}

TEST_F(Loaders, APickIsInTheCacheWhenTheCallReturns)
{
    install("testlist", kListPluginFile);
    // The variable has to be set before the call, because the library makes its pick while
    // _ShowForm runs. The key and its text must be in the table's cache by the time OpenListForm
    // returns.
    qputenv("STAVREL_TEST_PLUGIN_PICK", "1");
    PluginTable t(db.get());
    t.OpenListForm(0, 0, true);
    ASSERT_EQ(t.Cache()->Count(), 1) << errors().toStdString();
    EXPECT_EQ(t.Cache()->GetKey(0), QStringLiteral("1"));
    EXPECT_EQ(t.Cache()->GetValue(0), U("Закрыто"));
    EXPECT_EQ(t.ListMode(), 0);
}

TEST_F(Loaders, KindOneMakesTheHostAndTheListOnce)
{
    install("testlist", kListPluginFile);
    PluginTable t(db.get());
    t.OpenListForm(1, 1, false);
    // The second call finds the host and the list controller of the first, so it logs only
    // _ShowForm, with the new mode 6, and ShowList is not asked again.
    t.OpenListForm(6, 1, false);
    const QString table = Ptr(&t);
    EXPECT_EQ(calls(), (QStringList{
                           U("testlist _CreateForm table=%1 mode=1 kind=1").arg(table),
                           U("testlist _ShowForm table=%1 kind=1 flag=0 listMode=1 controller=1").arg(table),
                           U("testlist _ShowForm table=%1 kind=1 flag=0 listMode=6 controller=1").arg(table),
                       }));
    EXPECT_NE(t.ListHost(), nullptr);
    EXPECT_EQ(t.showListCalls, 1);
    EXPECT_TRUE(boxes.errors().isEmpty()) << errors().toStdString();
}

TEST_F(Loaders, HostsAndTheirControllersGoWithTheLibraries)
{
    install("testlist", kListPluginFile);
    install("testeditor", kEditorPluginFile);
    PluginTable t(db.get());
    t.OpenListForm(1, 1, false);
    t.OpenEditorForm(nullptr, U("id"), false, false, nullptr);
    ASSERT_NE(t.ListHost(), nullptr) << errors().toStdString();
    ASSERT_NE(t.EditorHost(), nullptr) << errors().toStdString();

    // The windows went with the libraries.
    env->UnloadPlugins();
    // The table outlives the windows, so its host pointers must turn null when the libraries go; a
    // stale one would make the next call skip _CreateForm and use a destroyed window.
    EXPECT_EQ(t.ListHost(), nullptr);
    EXPECT_EQ(t.EditorHost(), nullptr);

    // Loaded again, the libraries make new windows, and the table a new list and editor in them.
    t.OpenListForm(1, 1, false);
    t.OpenEditorForm(nullptr, U("id"), false, false, nullptr);
    EXPECT_NE(t.ListHost(), nullptr);
    EXPECT_NE(t.EditorHost(), nullptr);
    // Two ShowList calls show that the list controller went together with its host: had it
    // survived the unloading, the loader would have had no reason to ask the table again.
    EXPECT_EQ(t.showListCalls, 2);
    // Filtered to the creation calls, the log shows one per library before the unloading and one
    // per library after it, in the order the forms were opened.
    EXPECT_EQ(calls().filter(U("_CreateForm")),
              (QStringList{U("testlist _CreateForm table=%1 mode=1 kind=1").arg(Ptr(&t)), U("testeditor _CreateForm"),
                           U("testlist _CreateForm table=%1 mode=1 kind=1").arg(Ptr(&t)), U("testeditor _CreateForm")}));
    EXPECT_TRUE(boxes.errors().isEmpty()) << errors().toStdString();
}

TEST_F(Loaders, KindOneWithoutAListShowsNothing)
{
    install("testlist", kListPluginFile);
    PluginTable t(db.get());
    t.makesList = false;
    t.OpenListForm(1, 1, false);
    EXPECT_EQ(boxes.errors(), QStringList{kListNoMemory});
    EXPECT_NE(t.ListHost(), nullptr); // the host made by this call stays with the table
    // Later calls never hand the library a kind 1 table without its list either.
    t.OpenListForm(1, 1, false);
    EXPECT_EQ(boxes.errors(), (QStringList{kListNoMemory, kListNoMemory}));
    // The only line comes from the first call's _CreateForm. The second call finds the host
    // already there and stops at the missing list, so _ShowForm is not reached either time.
    EXPECT_EQ(calls().size(), 1);
    EXPECT_TRUE(calls().first().contains(U("_CreateForm")));
}

TEST_F(Loaders, MissingListEntryPoints)
{
    {
        SCOPED_TRACE("no _CreateForm, kind 0: shown without a word");
        install("testlist_nocreate", kListPluginFile);
        PluginTable t(db.get());
        t.OpenListForm(1, 0, false);
        EXPECT_TRUE(boxes.errors().isEmpty()) << errors().toStdString();
        ASSERT_EQ(calls().size(), 1);
        EXPECT_TRUE(calls().first().startsWith(U("testlist_nocreate _ShowForm")));
    }
    {
        SCOPED_TRACE("no _CreateForm, kind 1: reported, the list is still made and shown");
        boxes.clear();
        // The library loaded in the block above is still in use here; only the table is new, so it
        // starts with no host and no list controller. The log also carries on, which is why the
        // last line is checked.
        PluginTable t(db.get());
        t.OpenListForm(1, 1, false);
        ASSERT_EQ(boxes.errors().size(), 1);
        EXPECT_TRUE(boxes.errors().first().contains(U("_CreateForm"))) << errors().toStdString();
        EXPECT_EQ(t.showListCalls, 1);
        EXPECT_TRUE(calls().last().contains(U("kind=1")));
        EXPECT_EQ(t.ListHost(), nullptr);
    }
    {
        SCOPED_TRACE("no _ShowForm: reported, nothing shown");
        // Needed before the other variant is installed: while a library is loaded the loader does
        // not look at the file, and testlist_nocreate would go on answering.
        env->UnloadPlugins();
        install("testbare", kListPluginFile);
        boxes.clear();
        PluginTable t(db.get());
        // testbare has neither entry point. Kind 0 passes over a missing _CreateForm in silence,
        // so the one error expected is about _ShowForm.
        t.OpenListForm(1, 0, false);
        ASSERT_EQ(boxes.errors().size(), 1);
        EXPECT_TRUE(boxes.errors().first().contains(U("_ShowForm"))) << errors().toStdString();
    }
}

TEST_F(Loaders, AMissingLibraryIsReportedOnEveryCall)
{
    PluginTable t(db.get());
    t.OpenListForm(3, 0, true);
    t.OpenListForm(3, 0, true);
    ASSERT_EQ(boxes.errors().size(), 2);
    for (const QString &e : boxes.errors())
        EXPECT_TRUE(e.contains(inProgramFolder(kListPluginFile))) << e.toStdString();
    EXPECT_FALSE(env->ListPlugin());
    EXPECT_TRUE(calls().isEmpty());

    // A library whose stored copy is refused is not there to load either; once a good copy
    // is stored, the next call takes it.
    boxes.clear();
    // The signature comes from the right key but covers other text, so the stored copy is refused.
    // Nothing is installed in its place, and the call ends with two errors: the refused signature
    // first, then the library that is not there.
    put(kListPluginFile, built("testlist"), QStringLiteral("1.0"), codesign::sign("something else", secretKey()));
    t.OpenListForm(3, 0, true);
    ASSERT_EQ(boxes.errors().size(), 2) << errors().toStdString();
    EXPECT_TRUE(boxes.errors()[0].contains(U("проверку подписи")));
    EXPECT_FALSE(env->ListPlugin());
    put(kListPluginFile, built("testlist"), QStringLiteral("1.0"));
    t.OpenListForm(3, 0, true);
    EXPECT_TRUE(env->ListPlugin());
    // Two lines, one _CreateForm and one _ShowForm, both from the last call: the three before it
    // loaded nothing and so logged nothing.
    EXPECT_EQ(calls().size(), 2);
}

TEST_F(Loaders, ATamperedNewerVersionLeavesTheOldLibraryInUse)
{
    install("testlist", kListPluginFile);
    // The recorded 1.0 is what makes the store's 2.0 count as newer; the refusal must leave this
    // record as it is, or the next refresh would take the old code for the new version.
    IniFile(env->SettingsFile()).writeString(kListPluginFile, QStringLiteral("version"), QStringLiteral("1.0"));
    QByteArray tampered = built("testlist_nocreate");
    // XOR with a value other than zero is certain to change the byte, and the length stays the
    // same. The signature below is made for the right name, version and original bytes, so the
    // content is the only thing that does not match.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x55);
    put(kListPluginFile, tampered, QStringLiteral("2.0"), codesign::signFile(kListPluginFile, QStringLiteral("2.0"), built("testlist_nocreate"), secretKey()));
    PluginTable t(db.get());
    t.OpenListForm(1, 0, false);
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors().first().contains(U("проверку подписи")));
    EXPECT_EQ(recordedVersion(kListPluginFile), QStringLiteral("1.0"));
    EXPECT_EQ(calls().size(), 2);
    // The space after the name matters: "testlist _" does not match lines of testlist_nocreate, so
    // this tells the old library from the refused one.
    EXPECT_TRUE(calls().first().startsWith(U("testlist _CreateForm")));
}

// ---- the check of the library on disk ------------------------------------------------------

// Whatever lies in the program folder under the library's name is checked against the
// signature kept beside it before it is loaded, whichever way the loader came to it: a file
// that does not pass is not loaded, the user is told why, and nothing else changes.
TEST_F(Loaders, ALibraryOnDiskLoadsOnlyWhenItPassesItsCheckWhicheverWayItWasFound)
{
    const QString path = inProgramFolder(kListPluginFile);
    // The signature lives in a file of its own next to the library, so a case can damage or remove
    // either without touching the other.
    const QString kept = codesign::keptSignaturePath(path);
    const QByteArray good = built("testlist");
    const auto append = [](const QString &file, const QByteArray &bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(bytes);
    };
    const struct {
        const char *what;
        std::function<void()> lay; // what lies in the program folder
        QString reason;            // why it is refused; empty when it passes
    } files[] = {
        {"as installed", [&] { installSigned(kListPluginFile, good); }, QString()},
        {"bytes appended",
         [&] {
             // Signed first, extended afterwards: the kept signature still describes the shorter
             // file, so the check fails even though the original bytes are all there.
             installSigned(kListPluginFile, good);
             append(path, QByteArray(16, '\x90'));
         },
         kSignatureMismatch},
        {"another library copied over it with its signature",
         [&] {
             // The copied library and signature fit each other, but the signature also covers the
             // file name, so the pair fails under the list library's name.
             installSigned(kEditorPluginFile, built("testeditor"));
             // QFile::copy does not overwrite an existing file, so whatever an earlier round left
             // under these two names has to go first.
             QFile::remove(path);
             QFile::remove(kept);
             ASSERT_TRUE(QFile::copy(inProgramFolder(kEditorPluginFile), path));
             ASSERT_TRUE(QFile::copy(codesign::keptSignaturePath(inProgramFolder(kEditorPluginFile)), kept));
         },
         kSignatureMismatch},
        {"no signature kept",
         [&] {
             installSigned(kListPluginFile, good);
             QFile::remove(kept);
         },
         kNoKeptSignature},
        {"a signature that is no signature",
         [&] {
             installSigned(kListPluginFile, good);
             // The file is there and has its two keyed lines, but the value is not a usable
             // signature. That gives a reason of its own, apart from a missing file and from a
             // signature that does not match.
             ASSERT_TRUE(writeFile(kept, "version=1.0\nsignature=c2lnbmF0dXJl\n"));
         },
         kBrokenKeptSignature},
    };
    // This text and the row inserted below spell the file name out, so both have to follow any
    // change of kListPluginFile.
    const QString unpacked = U("Не удалось распаковать файл tirvan.so из базы данных!");
    const struct {
        const char *what;
        std::function<void()> store; // what the file store holds
        QStringList storeErrors;     // what the refresh says
        bool installs;               // a good copy replaces what lies there
    } ways[] = {
        {"the file already there, the store without a copy", [&] {}, {}, false},
        {"the store's newer copy cannot be unpacked: the file there is the fallback",
         [&] {
             // The row is offered as version 2.0 against the recorded 1.0, so the refresh tries
             // it, but its content cannot be unpacked. The refresh then reports the failure and
             // leaves the file in the folder alone.
             testdb::exec(dbName, U("insert into blobcontents (content, fname, rem, type, signature)"
                                    " values ('not zlib', 'tirvan.so', '2.0', 'upd_dll', NULL);"));
         },
         {unpacked}, false},
        {"a fresh install of the store's newer copy", [&] { put(kListPluginFile, good, U("2.0")); }, {}, true},
    };
    // Three ways times five files make fifteen rounds. Each starts from the same state, so that
    // its outcome depends on its own pair alone.
    for (const auto &way : ways) {
        for (const auto &file : files) {
            SCOPED_TRACE(std::string(way.what) + ": " + file.what);
            // Unloading comes first, since a loaded library would keep the loader from looking at
            // the folder. The store is emptied and the record set back to 1.0 because a round that
            // installs leaves version 2.0 in both.
            env->UnloadPlugins();
            boxes.clear();
            QFile::remove(logFile);
            testdb::exec(dbName, U("delete from blobcontents;"));
            IniFile(env->SettingsFile()).writeString(kListPluginFile, U("version"), U("1.0"));
            file.lay();
            way.store();
            // Taken after both preparations and before the call, so that a refusal can be shown to
            // leave the library and its signature byte for byte as they were.
            const QByteArray before = readFile(path), keptBefore = readFile(kept);

            PluginTable t(db.get());
            t.OpenListForm(1, 0, false);
            // A good copy from the store replaces any of the five files, so that way loads five
            // times. The other two ways load only the file left as installed, once each: seven
            // rounds load and eight are refused.
            const bool loads = way.installs || file.reason.isEmpty();
            if (loads) {
                EXPECT_TRUE(env->ListPlugin());
                EXPECT_EQ(boxes.errors(), way.storeErrors);
                EXPECT_EQ(calls().size(), 2);
                // The notice that an older library is in use appears only when the store's copy
                // failed and the file on disk then passed its check. In a refused round no library
                // is in use, so there is no notice.
                EXPECT_EQ(boxes.infos(), way.storeErrors.isEmpty() ? QStringList()
                                                                   : QStringList{kOlderPluginInUse.arg(kListPluginFile)});
                EXPECT_EQ(recordedVersion(kListPluginFile), way.installs ? U("2.0") : U("1.0"));
            } else {
                EXPECT_FALSE(env->ListPlugin());
                // The order counts: the refresh speaks first about the store's copy, then the
                // check explains why the file on disk was not loaded either.
                EXPECT_EQ(boxes.errors(), way.storeErrors + QStringList{kCodeNotLoaded.arg(path, file.reason)});
                EXPECT_TRUE(boxes.infos().isEmpty()) << S(boxes.infos());
                EXPECT_TRUE(calls().isEmpty()) << S(calls());
                EXPECT_EQ(readFile(path), before);
                EXPECT_EQ(readFile(kept), keptBefore);
                EXPECT_EQ(recordedVersion(kListPluginFile), U("1.0"));
            }
        }
    }
    // The message as the user reads it.
    EXPECT_EQ(S(kCodeNotLoaded.arg(U("/home/u/tirvan.so"), kSignatureMismatch)),
              "Файл /home/u/tirvan.so не прошёл проверку подписи и не загружен.\n"
              "Подпись не совпадает с именем, версией или содержимым файла.\nОбратитесь к администратору.");
}

// Another library renamed over the one just checked (a watcher's move right after the check)
// is never what loads: the checked bytes are, and the next load checks what lies there then.
TEST_F(Loaders, ALibrarySwappedRightAfterItsCheckLoadsAsChecked)
{
    install("testlist", kListPluginFile);
    const QString path = inProgramFolder(kListPluginFile);
    const QString foreign = root.filePath(QStringLiteral("foreign.so"));
    ASSERT_TRUE(writeFile(foreign, built("testlist_nocreate")));
    int swaps = 0;
    // The hook runs between the check and the load. std::rename is used because it replaces an
    // existing file in one step, while QFile::rename refuses to when the target exists.
    SetCodeCheckedHook([&](const QString &checked) {
        ++swaps;
        EXPECT_EQ(checked, path);
        EXPECT_EQ(std::rename(QFile::encodeName(foreign).constData(), QFile::encodeName(path).constData()), 0);
    });
    PluginTable t(db.get());
    t.OpenListForm(1, 0, false);
    // Removed before the second load below: foreign.so has been moved away by then, so another run
    // of the hook would fail on its rename.
    SetCodeCheckedHook(nullptr);
    ASSERT_TRUE(env->ListPlugin()) << errors().toStdString();
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(readFile(path), built("testlist_nocreate")); // the swap did happen
    const QString table = Ptr(&t);
    EXPECT_EQ(calls(), (QStringList{
                           U("testlist _CreateForm table=%1 mode=1 kind=0").arg(table),
                           U("testlist _ShowForm table=%1 kind=0 flag=0 listMode=1 controller=0").arg(table),
                       }));
    EXPECT_TRUE(boxes.errors().isEmpty()) << errors().toStdString();

    env->UnloadPlugins();
    // The folder now holds the foreign bytes beside the signature kept for testlist, so this load
    // is refused and the log stays at its two lines.
    t.OpenListForm(1, 0, false);
    EXPECT_FALSE(env->ListPlugin());
    EXPECT_EQ(boxes.errors(), QStringList{kCodeNotLoaded.arg(path, kSignatureMismatch)});
    EXPECT_EQ(calls().size(), 2);
}

// A library that an earlier build installed has no signature kept beside it: the store's
// signed copy takes its place; without one it is refused.
TEST_F(Loaders, ALibraryInstalledWithoutAKeptSignatureIsTakenAgainFromTheStore)
{
    const QString path = inProgramFolder(kListPluginFile);
    ASSERT_TRUE(QDir().mkpath(programFolder));
    // Written directly instead of through install(), which would also leave a signature beside the
    // file.
    ASSERT_TRUE(writeFile(path, built("testlist")));
    IniFile(env->SettingsFile()).writeString(kListPluginFile, U("version"), U("1.0"));
    put(kListPluginFile, built("testlist"), U("1.0"), QByteArray()); // stored without a signature
    PluginTable t(db.get());
    t.OpenListForm(1, 0, false);
    EXPECT_FALSE(env->ListPlugin());
    EXPECT_EQ(boxes.errors(), QStringList{kCodeNotLoaded.arg(path, kNoKeptSignature)});

    boxes.clear();
    // The version is the same 1.0 that is already recorded, so it is the missing kept signature,
    // not a newer version, that makes the refresh take this copy.
    put(kListPluginFile, built("testlist"), U("1.0"));
    t.OpenListForm(1, 0, false);
    EXPECT_TRUE(env->ListPlugin()) << S(boxes.errors());
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    EXPECT_TRUE(QFile::exists(codesign::keptSignaturePath(path)));
    EXPECT_EQ(calls().size(), 2);
}

// The table contract reaches the libraries only through the loader the program installs.
TEST_F(Loaders, WithoutTheLoaderNoLibraryIsLoaded)
{
    install("testlist", kListPluginFile);
    install("testeditor", kEditorPluginFile);
    SetPluginLoaderHook(nullptr);
    PluginTable t(db.get());
    t.OpenListForm(1, 0, false);
    t.OpenEditorForm(nullptr, U("id"), false, false, nullptr);
    // Put back before the checks: the hook is shared by the whole process, and later tests would
    // find no loader if a fatal assertion ended this one first.
    InstallPluginLoader();
    // Without a loader the list call shows the general text too; kListNoMemory comes only from the
    // loader's own kind 1 path.
    EXPECT_EQ(boxes.errors(), (QStringList{kNoMemory, kNoMemory}));
    EXPECT_FALSE(env->ListPlugin());
    EXPECT_FALSE(env->EditorPlugin());
    EXPECT_TRUE(calls().isEmpty());
}

// ---- the editor loader -------------------------------------------------------------------

TEST_F(Loaders, EditorGetsTheControllerTheTableMade)
{
    install("testeditor", kEditorPluginFile);
    PluginTable t(db.get());
    t.OpenEditorForm(nullptr, U("id"), false, false, nullptr);
    ASSERT_NE(t.EditController(), nullptr) << errors().toStdString();
    QWidget *host = t.EditorHost();
    EXPECT_NE(host, nullptr);
    // The second call reuses the window, so _CreateForm is not logged again. Unlike the list, the
    // table is asked through ShowEditor on each call, hence the count of 2, but it keeps the
    // controller it has and both log lines carry the same address.
    t.OpenEditorForm(nullptr, U("id"), true, true, nullptr);
    EXPECT_EQ(t.EditorHost(), host);
    const QString controller = Ptr(t.EditController());
    EXPECT_EQ(calls(), (QStringList{
                           U("testeditor _CreateForm"),
                           U("testeditor _ShowForm controller=%1 flag=0").arg(controller),
                           U("testeditor _ShowForm controller=%1 flag=1").arg(controller),
                       }));
    EXPECT_EQ(t.showEditorCalls, 2);
    EXPECT_TRUE(boxes.errors().isEmpty()) << errors().toStdString();
}

TEST_F(Loaders, EditorCases)
{
    struct Case {
        const char *what;
        const char *variant;
        PluginTable::Editor editor;
        QStringList calls;       // entries called, in order
        QString error;           // the one error shown (a part of it), empty for none
        // Tells how far the call got. The order is load, _CreateForm, ShowEditor, _ShowForm: a
        // failure in the first two steps gives 0, and a later one gives 1.
        int showEditorCalls;
    } cases[] = {
        {"the table has no editor", "testeditor", PluginTable::Editor::None, {U("_CreateForm")}, kNoMemory, 1},
        {"the table shows its own", "testeditor", PluginTable::Editor::Own, {U("_CreateForm")}, QString(), 1},
        {"no _ShowForm", "testeditor_noshow", PluginTable::Editor::Controller, {U("_CreateForm")}, U("_ShowForm"), 1},
        {"no _CreateForm", "testbare", PluginTable::Editor::Controller, {}, U("_CreateForm"), 0},
        {"no library", nullptr, PluginTable::Editor::Controller, {}, kEditorPluginFile, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        env->UnloadPlugins();
        boxes.clear();
        QFile::remove(logFile);
        // Without this the last case, which installs nothing, would find the library left by the
        // case before it.
        QFile::remove(inProgramFolder(kEditorPluginFile));
        if (c.variant)
            install(c.variant, kEditorPluginFile);
        PluginTable t(db.get());
        t.editor = c.editor;
        t.OpenEditorForm(nullptr, U("id"), false, true, nullptr);
        QStringList entries;
        for (const QString &line : calls())
            entries << line.section(u' ', 1, 1);
        EXPECT_EQ(entries, c.calls);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(boxes.errors().isEmpty()) << errors().toStdString();
        } else {
            ASSERT_EQ(boxes.errors().size(), 1) << errors().toStdString();
            EXPECT_TRUE(boxes.errors().first().contains(c.error)) << errors().toStdString();
        }
        EXPECT_EQ(t.showEditorCalls, c.showEditorCalls);
    }
}

// ---- the query-builder and statistics hosts -------------------------------------------------

struct HostKind {
    const char *name;
    QString file;
    // Returns a reference to the environment's own handle, so a test sees its state at that
    // moment, loaded or freed, rather than a copy taken earlier.
    std::function<TPluginHandle &(TEnvstavrel &)> handle;
    // Builds a host and returns the function that shows it, taking true for modal. The host's
    // lifetime and the address of its query come back through the other two parameters.
    std::function<std::function<void(bool)>(TCstavrel *, std::shared_ptr<void> &, const void *&)> make;
};

// Lets one test body drive host classes of different types: Host needs a constructor taking the
// database, a query pointer and Show(bool). The shared_ptr<void> still destroys the object as a
// Host, and the returned function holds a share of it too.
template <class Host>
std::function<void(bool)> MakeHost(TCstavrel *db, std::shared_ptr<void> &keep, const void *&queryOut)
{
    auto host = std::make_shared<Host>(db);
    keep = host;
    queryOut = host->query;
    return [host](bool modal) { host->Show(modal); };
}

// The lambdas name their return type because a deduced one would drop the reference and return the
// handle by value.
const HostKind kHosts[] = {
    {"query builder", kQueryBuilderPluginFile, [](TEnvstavrel &e) -> TPluginHandle & { return e.QueryBuilderPlugin(); },
     MakeHost<Tcfvsql>},
    {"statistics", kStatisticsPluginFile, [](TEnvstavrel &e) -> TPluginHandle & { return e.StatisticsPlugin(); },
     MakeHost<Tvfstat>},
};

TEST_F(Loaders, HostsLoadOnceAndAModalCallFreesOnlyWhatItLoaded)
{
    for (const HostKind &k : kHosts) {
        SCOPED_TRACE(k.name);
        env->UnloadPlugins();
        QFile::remove(logFile);
        boxes.clear();
        put(k.file, built("testhost"), QStringLiteral("1.0"));
        std::shared_ptr<void> keep;
        const void *query = nullptr;
        const auto show = k.make(db.get(), keep, query);
        const QString args = U("db=%1 query=%2").arg(Ptr(db.get()), Ptr(query));

        // Two non-modal calls: one refresh and load; the library stays.
        show(false);
        ASSERT_TRUE(k.handle(*env)) << errors().toStdString();
        QLibrary *loaded = k.handle(*env).get();
        // The newer copy has no _ShowFormModal. If a later call refreshed while the library is
        // loaded, the modal call below would report a missing entry instead of logging one.
        put(k.file, built("testhost_nomodal"), QStringLiteral("2.0"));
        show(false);
        EXPECT_EQ(k.handle(*env).get(), loaded);
        EXPECT_EQ(recordedVersion(k.file), QStringLiteral("1.0"));
        // Modal on a library loaded before: it stays loaded.
        show(true);
        EXPECT_EQ(k.handle(*env).get(), loaded);
        EXPECT_EQ(calls(), (QStringList{U("testhost _ShowForm ") + args, U("testhost _ShowForm ") + args,
                                        U("testhost _ShowFormModal ") + args}));
        EXPECT_TRUE(boxes.errors().isEmpty()) << errors().toStdString();

        // Modal on an unloaded library: refreshed, loaded, called, freed; and the same again.
        env->UnloadPlugins();
        put(k.file, built("testhost"), QStringLiteral("3.0"));
        show(true);
        EXPECT_FALSE(k.handle(*env));
        EXPECT_EQ(recordedVersion(k.file), QStringLiteral("3.0"));
        // The first modal call freed the library, so this one has to load it again; if the handle
        // kept anything of the freed library, it would show here.
        show(true);
        EXPECT_FALSE(k.handle(*env));
        // The first three lines belong to the calls made before the unloading. These two come from
        // the modal calls that each loaded the library for themselves.
        EXPECT_EQ(calls().mid(3), (QStringList{U("testhost _ShowFormModal ") + args, U("testhost _ShowFormModal ") + args}));
        EXPECT_TRUE(boxes.errors().isEmpty()) << errors().toStdString();
    }
}

TEST_F(Loaders, HostsReportMissingLibrariesAndModalEntries)
{
    for (const HostKind &k : kHosts) {
        SCOPED_TRACE(k.name);
        env->UnloadPlugins();
        QFile::remove(logFile);
        // An installed file would be loaded even with nothing in the store, so it is removed to
        // make the first call below fail.
        QFile::remove(inProgramFolder(k.file));
        boxes.clear();
        std::shared_ptr<void> keep;
        const void *query = nullptr;
        const auto show = k.make(db.get(), keep, query);

        show(false); // no library anywhere
        ASSERT_EQ(boxes.errors().size(), 1);
        EXPECT_TRUE(boxes.errors().first().contains(k.file)) << errors().toStdString();
        EXPECT_FALSE(k.handle(*env));

        install("testhost_nomodal", k.file);
        boxes.clear();
        show(true); // no _ShowFormModal: reported, and the library loaded for it is freed
        ASSERT_EQ(boxes.errors().size(), 1);
        EXPECT_TRUE(boxes.errors().first().contains(U("_ShowFormModal"))) << errors().toStdString();
        // The library is freed on the failing path as well: a modal call that loaded it does not
        // leave it behind when the entry is missing.
        EXPECT_FALSE(k.handle(*env));

        env->UnloadPlugins();
        install("testbare", k.file);
        boxes.clear();
        show(false); // no _ShowForm: passed over without a word
        EXPECT_TRUE(boxes.errors().isEmpty()) << errors().toStdString();
        // A call that is not modal keeps the library loaded even though it found nothing to call
        // in it, unlike the modal call above.
        EXPECT_TRUE(k.handle(*env));
        EXPECT_TRUE(calls().isEmpty());
    }
}

} // namespace
