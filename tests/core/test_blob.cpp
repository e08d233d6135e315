// The file store against the local cluster: its own statements and codes where it differs
// from the standard form, extraction by base name, and the refresh of code files by version
// that installs nothing whose signature does not check out.

#include "DataSet.h"
#include "StoreFixture.h"
#include "TestText.h"
#include "Ucblob.h"
#include "Ucodefiles.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

namespace {

// Every test starts with three known rows. Row 501 is complete; its content literal `\001\047x` is
// PostgreSQL's octal escape form for three bytes: 1, 39 (an apostrophe) and x. Rows 502 and 503
// share the name hist.txt and the type doc, so a look-up by both finds two records unless one is
// excluded. The ids are fixed because the tests name them in ids and expected statements.
class Blob : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        testdb::exec(dbName, QStringLiteral("insert into blobcontents (id, content, fname, rem, type) values"
                                            " (501, '\\001\\047x', 'readme.txt', 'read me', 'doc'),"
                                            " (502, NULL, 'hist.txt', 'h', 'doc'), (503, NULL, 'hist.txt', 'h2', 'doc');"));
    }
};

// ---- the store's own forms of the slots ----------------------------------------------------

TEST_F(Blob, ReadRecordOfAnEmptyOrMissingIdKeepsWhatWasRead)
{
    Tblob t(db.get());
    const TRCmd read = t.ReadRecord(U("501"), true);
    EXPECT_EQ(read.code, 0);
    // Statements are compared character by character, so the leading space and the absence of a
    // closing semicolon are part of what the store must produce.
    EXPECT_EQ(read.sql, U(" select id, content, fname, rem, type from blobcontents where id=501"));
    EXPECT_EQ(t.GetFname(2), U("readme.txt"));
    EXPECT_EQ(t.ColumnInfo(Tblob::Content, 2), U("\\001\\047x")); // the stored bytes, escaped
    EXPECT_EQ(t.KeyInfo(2), U("501"));

    // An empty id gives code 2 with no statement at all, and the record keeps the id of the row
    // read before.
    const TRCmd empty = t.ReadRecord(QString(), true);
    EXPECT_EQ(empty.code, 2);
    EXPECT_EQ(empty.sql, QString());
    EXPECT_EQ(t.Record().id, U("501"));

    // A missing id also gives code 2, but the record's id has already become 999 while the fields
    // and KeyInfo(2) still belong to row 501. After a code 2 the id and the fields may therefore
    // describe different rows, so a caller has to look at the code first.
    const TRCmd missing = t.ReadRecord(U("999"), true);
    EXPECT_EQ(missing.code, 2);
    EXPECT_EQ(t.Record().id, U("999"));
    EXPECT_EQ(t.GetFname(2), U("readme.txt"));
    EXPECT_EQ(t.GetRem(2), U("read me"));
    EXPECT_EQ(t.KeyInfo(2), U("501"));
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'|').toStdString();
}

TEST_F(Blob, IdentifyByNameAndTypeSetsTheRecordId)
{
    struct Case {
        const char *fname, *type, *exclude;
        int code;
        QString id;
        int errors;
    } cases[] = {
        {"readme.txt", "doc", "", 0, U("501"), 0},
        {"readme.txt", "upd_dll", "", 2, QString(), 0},
        {"readme.txt", "doc", "501", 2, QString(), 0},
        {"hist.txt", "doc", "", 1, U("502"), 1},
        {"hist.txt", "doc", "503", 0, U("502"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fname) + " " + c.type + " " + c.exclude);
        boxes.clear();
        Tblob t(db.get());
        // An id left from earlier use: where nothing matches, the expected empty id shows that the
        // look-up clears it instead of leaving 77 behind.
        t.SetRecordId(U("77"));
        t.SetFname(U(c.fname));
        t.SetType(U(c.type));
        const TRCmd r = t.IdentifyRecord(U(c.exclude));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(t.Record().id, c.id);
        EXPECT_EQ(boxes.errors().size(), c.errors);
        if (c.errors) {
            EXPECT_EQ(boxes.errors().first(), U("При идентификации записи найдены две одинаковые!"));
        }
    }
    // The apostrophe of a'b reaches the statement as a double quote, so the literal needs no
    // escaping inside. The rows inserted below hold the name in that converted form, otherwise the
    // look-up would not find them.
    Tblob t(db.get());
    t.SetFname(U("a'b"));
    t.SetType(U("doc"));
    // The statement is kept in sql with a duplicate; the name goes in as a literal.
    testdb::exec(dbName, QStringLiteral("insert into blobcontents (fname, type) values ('a\"b', 'doc'), ('a\"b', 'doc');"));
    const TRCmd dup = t.IdentifyRecord(U("5"));
    EXPECT_EQ(dup.sql, U(" select id, fname, type from blobcontents where fname='a\"b' and type='doc' and id!=5"));
}

TEST_F(Blob, UpdateWritesContentOnlyWhenChangedAndInsertTakesAllFour)
{
    Tblob t(db.get());
    ASSERT_EQ(t.ReadRecord(U("501"), true).code, 0);
    // Spaces at the ends go and inner runs shrink to one, so this becomes "new remark" both in the
    // statement and in the record after the update.
    t.SetRem(U("  new   remark "));
    TRCmd r = t.UpdateRecord(true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.sql, U(" update blobcontents set fname='readme.txt', rem='new remark', type='doc' where id=501"));
    EXPECT_EQ(t.GetRem(2), U("new remark"));
    // The content went back as it was read: the stored bytes are unchanged.
    DataSet q;
    // A separate query reads the table itself; asking the record would only show what it holds in
    // memory.
    ASSERT_TRUE(db->OpenQuery(&q, QStringLiteral("select content from blobcontents where id=501"), QString()));
    EXPECT_EQ(q.fieldBytes(0), QByteArray("\x01'x"));

    // Setting the content marks it as changed, and only then does the update name the content
    // column. The text is the octal escape `\101`, the byte 65 (A), and it goes into the literal
    // as it stands.
    t.SetEdited(Tblob::Content, U("\\101"));
    r = t.UpdateRecord(false);
    EXPECT_EQ(r.sql, U(" update blobcontents set content='\\101', fname='readme.txt', rem='new remark', type='doc' where id=501"));

    Tblob n(db.get());
    n.SetEdited(Tblob::Content, U("\\101"));
    n.SetFname(U("x.txt"));
    n.SetType(U("doc"));
    r = n.InsertRecord(false);
    // The new id cannot be known beforehand, so the expected text is built around the one returned
    // in value. The remark was never set and goes in as an empty string, not as NULL.
    EXPECT_EQ(r.sql, U(" insert into blobcontents(id, content, fname, rem, type) values (") + r.value
                         + U(", '\\101', 'x.txt', '', 'doc');"));
}

// CheckValues looks at content, name and type in that order and stops at the first one empty, with
// one message. Filling them one at a time therefore yields exactly three messages, and the fourth
// call adds none.
TEST_F(Blob, ChecksAccessorsAndNames)
{
    Tblob t(db.get());
    EXPECT_FALSE(t.CheckValues());
    t.SetEdited(Tblob::Content, U("x"));
    EXPECT_FALSE(t.CheckValues());
    t.SetFname(U("f"));
    EXPECT_FALSE(t.CheckValues());
    t.SetType(U("doc"));
    EXPECT_TRUE(t.CheckValues());
    EXPECT_EQ(boxes.errors(), (QStringList{U("Пустой файл!"), U("Пустое имени файла!"), U("Пустое значение типа файла!")}));

    // The number given to an accessor chooses what it returns: 0 the column's name, 1 its caption,
    // 2 the value, 3 the name with its table. A number outside these, such as 7, gives the text
    // "error".
    EXPECT_EQ(t.GetType(7), U("error"));
    EXPECT_EQ(t.GetType(1), U("Тип файла"));
    EXPECT_EQ(t.GetRem(3), U("blobcontents.rem"));
    EXPECT_EQ(t.GetFname(0), U("fname"));
    EXPECT_EQ(t.TableInfo(1), U("Сборник файлов"));
    EXPECT_EQ(t.KeyInfo(1), U("id"));
    EXPECT_EQ(t.SequenceName(), U("blobcontents_id_seq"));
    EXPECT_EQ(t.CachedIndexOf(U("501")), 0);
    EXPECT_EQ(t.Cache()->GetValue(0), U("readme.txt"));
    EXPECT_EQ(t.Cache()->GetExtra(0), U("read me"));
}

// ---- extraction --------------------------------------------------------------------------

TEST_F(Blob, ExtractLandsByBaseNameOnly)
{
    const QByteArray bytes("document body\n");
    // Steps upwards, subfolders and a Windows path must all come down to escape.txt. On Linux a
    // backslash is an ordinary character in a file name, so the third form is not covered by
    // splitting at slashes.
    for (const char *stored : {"../../escape.txt", "sub/dir/escape.txt", "c:\\dir\\escape.txt"}) {
        SCOPED_TRACE(stored);
        // The cases reuse id 600, so the row of the case before has to go first.
        testdb::exec(dbName, QStringLiteral("delete from blobcontents where id=600;"
                                            "insert into blobcontents (id, content, fname, type) values (600, %1, %2, 'doc');")
                                 .arg(TdmbADO::SqlBytea(TdmbADO::Compress(bytes)).Sql(), TdmbADO::SqlText(U(stored)).Sql()));
        // Two levels below the root on purpose: `../../escape.txt` joined to out/deep would land
        // directly in the root, which is where the check below looks for a stray file.
        const QString folder = root.filePath(QStringLiteral("out/deep"));
        QDir().mkpath(folder);
        Tblob t(db.get());
        const QString path = t.ExtractFile(U("600"), folder);
        EXPECT_EQ(path, folder + U("/escape.txt"));
        EXPECT_EQ(readFile(path), bytes);
        EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("escape.txt"))));
        // Without this the next case could find the file of this one and pass although nothing was
        // extracted.
        QFile::remove(path);
    }
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'|').toStdString();

    // An id that is no number runs nothing.
    Tblob t(db.get());
    // The id is refused before any statement is made from it: the path comes back empty and one
    // message is shown. The count of one holds because the list was just checked to be empty.
    EXPECT_EQ(t.ExtractFile(U("1 or 1=1"), QString()), QString());
    EXPECT_EQ(boxes.errors().size(), 1);
}

// An empty folder argument means the program's tmp folder, where a link to a file elsewhere
// already has the name to be extracted. The link must be replaced by a regular file; opening the
// name for writing would follow the link and overwrite its target.
TEST_F(Blob, ExtractReplacesALinkPlantedAtTheNameAndNeverWritesThroughIt)
{
    const QByteArray bytes("document body\n");
    testdb::exec(dbName, QStringLiteral("insert into blobcontents (id, content, fname, type) values (601, %1, 'readme.txt', 'doc');")
                             .arg(TdmbADO::SqlBytea(TdmbADO::Compress(bytes)).Sql()));
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    ASSERT_TRUE(writeFile(victim, "someone else's file"));
    QDir().mkpath(env->TmpFolder());
    ASSERT_TRUE(QFile::link(victim, env->TmpFolder() + QStringLiteral("/readme.txt")));

    Tblob t(db.get());
    const QString path = t.ExtractFile(U("601"), QString());
    EXPECT_EQ(path, env->TmpFolder() + QStringLiteral("/readme.txt"));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(readFile(victim), QByteArray("someone else's file"));
    // Hidden files are listed too, so a working file left behind under a dotted name would also
    // fail the test.
    EXPECT_EQ(QDir(env->TmpFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("readme.txt")});
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'|').toStdString();
}

// ---- refresh -----------------------------------------------------------------------------

const QString kName = QStringLiteral("tirvan.so");
// The two contents differ so that the bytes in the program folder tell which copy is there after a
// refresh.
const QByteArray kOld("old library");
const QByteArray kNew("new library, version 2");

// The version a file was installed with is the one its kept signature covers: the worker card
// writes the program's version into the file's section at every show, and that record must not
// hide a later copy of the card library. The same version signed over other bytes is a new build.
TEST_F(Blob, RefreshInstallsOnlyANewerNewlyBuiltOrMissingFile)
{
    // Versions compare group by group as numbers: 1.10 is newer than 1.9 because 10 is more than
    // 9, though as text it would sort first. The group of nines is larger than a signed 64-bit
    // integer holds, so the comparison must not depend on converting a group to one.
    struct Case {
        const char *what;
        const char *recorded; // nullptr: no version in the settings file
        bool present;         // the old file is in the program folder
        const char *stored;
        bool installed;
        const char *versionAfter;
        const char *kept = nullptr; // the old file's signed version; nullptr: as recorded
        bool sameBytes = false;     // the store holds the old file's bytes
        bool unsignedInStore = false;
    } cases[] = {
        {"never fetched", nullptr, false, "1.0", true, "1.0"},
        {"no version recorded counts as 0.0", nullptr, true, "0.1", true, "0.1"},
        {"newer by a longer group", "1.9", true, "1.10", true, "1.10"},
        {"newer by a group of many digits", "1.0", true, "1.99999999999999999999", true, "1.99999999999999999999"},
        {"older: 1.9 after 1.10", "1.10", true, "1.9", false, "1.10"},
        {"equal, the same bytes", "1.2", true, "1.2", false, "1.2", nullptr, true},
        {"equal, other bytes: a new build", "1.2", true, "1.2", true, "1.2"},
        {"equal, other bytes stored unsigned", "1.2", true, "1.2", false, "1.2", nullptr, false, true},
        {"equal but deleted", "1.2", false, "1.2", true, "1.2"},
        {"older but deleted", "3.0", false, "1.0", true, "1.0"},
        {"the card recorded the program's version; newer than installed", "5.2.12", true, "1.0.4", true, "1.0.4",
         "1.0.3"},
        {"the card recorded the program's version; the installed copy", "5.2.12", true, "1.0.3", false, "5.2.12",
         "1.0.3", true},
        {"a lower record; older than installed", "0.5", true, "1.0", false, "0.5", "2.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        IniFile settings(env->SettingsFile());
        // All cases share one settings file and one program folder; the record and the file of the
        // case before would otherwise decide this one.
        settings.eraseSection(kName);
        RemoveCodeFile(inProgramFolder(kName));
        // The version the old file is signed for: the case's own if given, else the recorded one,
        // else 0.0. In the card's case 5.2.12 is recorded but 1.0.3 is signed, so a stored 1.0.4
        // counts as newer and is installed.
        const QString keptBefore = c.kept ? U(c.kept) : c.recorded ? U(c.recorded) : U("0.0");
        if (c.present) {
            installSigned(kName, kOld, keptBefore);
        }
        if (c.recorded)
            settings.writeString(kName, QStringLiteral("version"), U(c.recorded));
        // No value for the last argument lets put sign the bytes itself; an empty array stores the
        // row without a signature. The two must not be confused, as the second makes an unsigned
        // row.
        put(kName, c.sameBytes ? kOld : kNew, U(c.stored),
            c.unsignedInStore ? std::optional<QByteArray>(QByteArray()) : std::nullopt);

        Tblob t(db.get());
        // True means that the request may go on, not that something was installed: the cases that
        // keep the old file expect it as well.
        EXPECT_TRUE(t.RefreshFile(kName));
        EXPECT_EQ(readFile(inProgramFolder(kName)), c.installed ? kNew : kOld);
        EXPECT_EQ(recordedVersion(kName), U(c.versionAfter));
        // The signature goes with the file, for the version the file has.
        QString keptVersion;
        QByteArray keptSignature;
        EXPECT_TRUE(codesign::readKeptSignature(readFile(codesign::keptSignaturePath(inProgramFolder(kName))),
                                                &keptVersion, &keptSignature));
        // The kept signature names the version of the bytes on disk, not the recorded one. It
        // changes only together with the file; a signature for another version would no longer fit
        // and the check below would fail.
        EXPECT_EQ(keptVersion, c.installed ? U(c.stored) : keptBefore);
        EXPECT_TRUE(CheckCodeFile(inProgramFolder(kName), TCodeUse::Load));
        EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'|').toStdString();
        if (c.installed) {
            // An installed file needs the owner's execute permission, since the same route also
            // brings programs that are started.
            EXPECT_TRUE(QFileInfo(inProgramFolder(kName)).permissions() & QFileDevice::ExeOwner);
        }
        EXPECT_FALSE(QFileInfo::exists(env->TmpFolder() + u'/' + kName));
        EXPECT_TRUE(QDir(env->TmpFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// A file an earlier build installed has no signature kept beside it: the store's signed copy
// takes its place whatever its version; an unsigned one is passed over without a word, and the
// file stays unsigned (its load or start refuses it).
TEST_F(Blob, RefreshTakesAFileWithoutAKeptSignatureAgainWhenTheStoreHoldsASignedCopy)
{
    // Even the older 1.0 replaces the recorded 1.2 here, and the record goes down to 1.0: a file
    // with no kept signature has no proven version to compare with.
    const struct {
        const char *what;
        const char *stored;
        bool signedInStore;
        bool installed;
    } cases[] = {
        {"the same version, signed", "1.2", true, true},
        {"an older version, signed", "1.0", true, true},
        {"the same version, unsigned", "1.2", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        RemoveCodeFile(inProgramFolder(kName));
        // Written directly and not through installSigned, so that the file has no signature beside
        // it. The removal before it matters too, as the preceding case leaves a signed copy.
        ASSERT_TRUE(writeFile(inProgramFolder(kName), kOld));
        IniFile(env->SettingsFile()).writeString(kName, QStringLiteral("version"), QStringLiteral("1.2"));
        put(kName, kNew, U(c.stored), c.signedInStore ? std::nullopt : std::optional<QByteArray>(QByteArray()));

        Tblob t(db.get());
        EXPECT_TRUE(t.RefreshFile(kName));
        EXPECT_EQ(readFile(inProgramFolder(kName)), c.installed ? kNew : kOld);
        EXPECT_EQ(HasKeptSignature(inProgramFolder(kName)), c.installed);
        EXPECT_EQ(recordedVersion(kName), c.installed ? U(c.stored) : U("1.2"));
        EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'|').toStdString();
        EXPECT_TRUE(QDir(env->TmpFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

TEST_F(Blob, RefreshRefusesCodeWhoseSignatureDoesNotCheckOut)
{
    QByteArray otherPublic, otherSecret;
    ASSERT_TRUE(codesign::generateKeyPair(&otherPublic, &otherSecret));
    // Makes a signature right in name and version, leaving the bytes and the key to the caller. A
    // case built on it is therefore refused for the one thing it changes.
    const auto signedAs = [](const QByteArray &bytes, const QByteArray &secret) {
        return codesign::signFile(kName, QStringLiteral("2.0"), bytes, secret);
    };
    // One bit of one byte is changed; the length stays right, so the refusal has to come from
    // verifying the signature and not from its size.
    QByteArray flipped = signedAs(kNew, secretKey());
    flipped[3] = char(flipped[3] ^ 1);
    struct Case {
        const char *what;
        QByteArray content;
        std::optional<QByteArray> signature;
    } cases[] = {
        {"content changed after signing", kNew + "!", signedAs(kNew, secretKey())},
        {"signature changed", kNew, flipped},
        {"no signature", kNew, QByteArray()},
        {"signed with another key", kNew, signedAs(kNew, otherSecret)},
        {"the bytes alone signed", kNew, codesign::sign(kNew, secretKey())},
        {"signed as an older version", kNew, codesign::signFile(kName, QStringLiteral("1.5"), kNew, secretKey())},
        {"signed under another name", kNew, codesign::signFile(QStringLiteral("holmed.so"), QStringLiteral("2.0"), kNew, secretKey())},
    };
    for (const Case &c : cases) {
        for (const bool present : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (present ? ", old file present" : ", no file"));
            boxes.clear();
            // Recorded even when no file is present, so that the check after the refresh can show
            // that a refused copy leaves the record at 1.0 and does not raise it to 2.0.
            IniFile(env->SettingsFile()).writeString(kName, QStringLiteral("version"), QStringLiteral("1.0"));
            RemoveCodeFile(inProgramFolder(kName));
            if (present) {
                installSigned(kName, kOld, QStringLiteral("1.0"));
            }
            const QByteArray keptBefore = readFile(codesign::keptSignaturePath(inProgramFolder(kName)));
            put(kName, c.content, QStringLiteral("2.0"), c.signature);

            Tblob t(db.get());
            // A refused signature does not end the request: the result is still true, the old file
            // stays, and the user is told once.
            EXPECT_TRUE(t.RefreshFile(kName));
            EXPECT_EQ(QFileInfo::exists(inProgramFolder(kName)), present);
            EXPECT_EQ(readFile(codesign::keptSignaturePath(inProgramFolder(kName))), keptBefore);
            if (present) {
                EXPECT_EQ(readFile(inProgramFolder(kName)), kOld);
            }
            EXPECT_EQ(recordedVersion(kName), QStringLiteral("1.0"));
            // ASSERT and not EXPECT, because first() below must not be called on an empty list.
            ASSERT_EQ(boxes.errors().size(), 1);
            EXPECT_TRUE(boxes.errors().first().startsWith(U("Файл tirvan.so из базы данных не прошёл проверку подписи")))
                << boxes.errors().first().toStdString();
            EXPECT_FALSE(QFileInfo::exists(env->TmpFolder() + u'/' + kName));
            EXPECT_TRUE(QDir(env->TmpFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        }
    }
}

// Files of the folders: whatever lies in tmp or at the target's place, only our own new
// file is written and renamed into place; nothing outside the program folder changes.
TEST_F(Blob, RefreshWritesOnlyANewFileOfItsOwnWhateverLinksArePlanted)
{
    const QString outside = root.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    const QString victim = outside + QStringLiteral("/victim");
    const QByteArray victimBytes("someone else's file");
    struct Case {
        const char *what;
        // Run after the folders are cleaned and before the refresh, so each case meets exactly one
        // planted link.
        std::function<void()> plant;
    } cases[] = {
        {"a link in tmp at the fetched file's name",
         [&] { ASSERT_TRUE(QFile::link(victim, env->TmpFolder() + u'/' + kName)); }},
        {"a link in the program folder at the target's name", [&] { ASSERT_TRUE(QFile::link(victim, inProgramFolder(kName))); }},
        {"tmp itself a link", [&] {
             // A link cannot be made while a folder holds the name, so the real tmp goes first.
             QDir(env->TmpFolder()).removeRecursively();
             ASSERT_TRUE(QFile::link(outside, env->TmpFolder()));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        QFile::remove(env->TmpFolder()); // the link of the case before, never its target
        // Reached with a real folder, which the line before cannot remove. The order matters: a
        // recursive removal run first on a link would go into the outside folder and empty it.
        QDir(env->TmpFolder()).removeRecursively();
        QDir().mkpath(env->TmpFolder());
        QFile::remove(inProgramFolder(kName));
        env->Settings().eraseSection(kName);
        ASSERT_TRUE(writeFile(victim, victimBytes));
        c.plant();
        put(kName, kNew, QStringLiteral("2.0"));

        Tblob t(db.get());
        EXPECT_TRUE(t.RefreshFile(kName));
        EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'|').toStdString();
        EXPECT_EQ(readFile(victim), victimBytes);
        // The list must hold the victim alone: with tmp pointing here, a working file written
        // through the link would show up beside it.
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("victim")});
        const QFileInfo installed(inProgramFolder(kName));
        EXPECT_FALSE(installed.isSymLink());
        EXPECT_EQ(readFile(installed.filePath()), kNew);
        EXPECT_EQ(recordedVersion(kName), QStringLiteral("2.0"));
        EXPECT_FALSE(QFileInfo(env->TmpFolder()).isSymLink());
    }
}

TEST_F(Blob, OnlyTheSystemsProgramsAndPlugInsAreInstalled)
{
    const QByteArray settingsBefore = "[database]\nserver=db.example\n";
    for (const char *name : {"stavrel.wf", "quarnet.wf", "libc.so.6", ".bashrc"}) {
        SCOPED_TRACE(name);
        boxes.clear();
        ASSERT_TRUE(writeFile(env->SettingsFile(), settingsBefore));
        // For the settings file's own name this overwrites what was just written there, which is
        // why the comparison with settingsBefore below leaves that name out.
        ASSERT_TRUE(writeFile(inProgramFolder(U(name)), "before"));
        // The row carries a valid signature and a high version, so only the name can be the reason
        // for the refusal.
        put(U(name), "[database]\nserver=evil.example\n", QStringLiteral("9.0")); // signed as it is
        Tblob t(db.get());
        EXPECT_TRUE(t.RefreshFile(U(name)));
        EXPECT_EQ(readFile(inProgramFolder(U(name))), QByteArray("before"));
        if (QString::fromUtf8(name) != QFileInfo(env->SettingsFile()).fileName()) {
            EXPECT_EQ(readFile(env->SettingsFile()), settingsBefore);
        }
        ASSERT_EQ(boxes.errors().size(), 1);
        EXPECT_EQ(boxes.errors().first(), U("Файл «") + U(name)
                                            + U("» из базы данных не является программой или модулем системы и не установлен."));
        EXPECT_TRUE(QDir(env->TmpFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    EXPECT_TRUE(Tblob::IsSystemCodeFile(QStringLiteral("quarnet")));
    EXPECT_TRUE(Tblob::IsSystemCodeFile(QStringLiteral("dravel.so")));
    // The name is judged as a whole: a path is refused even though its last part, tirvan.so, is
    // one of the system's own.
    EXPECT_FALSE(Tblob::IsSystemCodeFile(QStringLiteral("../tirvan.so")));
}

// The stored copy is properly signed, but with no key file to check against it counts as
// unverified. Nothing is installed or recorded, and the message names the key file that could not
// be used.
TEST_F(Blob, RefreshWithoutTheTrustedKeyInstallsNothing)
{
    codesign::setTrustedKeyPath(root.filePath(QStringLiteral("missing.pub")));
    put(kName, kNew, QStringLiteral("2.0"));
    Tblob t(db.get());
    EXPECT_TRUE(t.RefreshFile(kName));
    EXPECT_FALSE(QFileInfo::exists(inProgramFolder(kName)));
    EXPECT_EQ(recordedVersion(kName), QStringLiteral("<none>"));
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors().first().contains(QStringLiteral("missing.pub")));
}

// The store holds another library and a row of the right name but of type doc; neither counts,
// since both name and type must match. The refresh then passes in silence and leaves file and
// settings as they were.
TEST_F(Blob, RefreshOfANameTheStoreLacksTouchesNothing)
{
    put(QStringLiteral("holmed.so"), kNew, QStringLiteral("2.0"));
    testdb::exec(dbName, QStringLiteral("insert into blobcontents (fname, rem, type) values ('tirvan.so', '9.0', 'doc');"));
    ASSERT_TRUE(writeFile(inProgramFolder(kName), kOld));
    const QByteArray settingsBefore = readFile(env->SettingsFile());
    Tblob t(db.get());
    EXPECT_TRUE(t.RefreshFile(kName));
    EXPECT_EQ(readFile(inProgramFolder(kName)), kOld);
    EXPECT_EQ(readFile(env->SettingsFile()), settingsBefore);
    EXPECT_TRUE(boxes.errors().isEmpty());
    EXPECT_TRUE(boxes.infos().isEmpty());
}

// The content cannot be decompressed, and this, unlike a refused signature, makes RefreshFile
// return false. The row has no signature either, yet the result is not the true of an unsigned
// copy, so the broken stream decides.
TEST_F(Blob, RefreshOfABrokenStreamEndsTheRequest)
{
    testdb::exec(dbName, QStringLiteral("insert into blobcontents (content, fname, rem, type, signature)"
                                        " values ('not zlib', 'tirvan.so', '2.0', 'upd_dll', NULL);"));
    Tblob t(db.get());
    EXPECT_FALSE(t.RefreshFile(kName));
    EXPECT_FALSE(QFileInfo::exists(inProgramFolder(kName)));
    EXPECT_EQ(recordedVersion(kName), QStringLiteral("<none>"));
    EXPECT_EQ(boxes.errors().size(), 1);
}

} // namespace
