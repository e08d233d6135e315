// What the forms tables write and read back: template workbooks byte for byte, a workbook
// picked for a template, the deadline, forms assigned through the view, the values document
// file of a form and its state; and what each login may read and change, asked through the
// program and with the login's own SQL.

#include "FormsFixture.h"
#include "Ucformsxml.h"
#include "Ucshablons.h"
#include "Ucstavrel.h"
#include "Ucvformsxml.h"
#include "Ucvshablons.h"
#include "Ucenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <pugixml.hpp>

namespace {

using namespace forms_test;

// Compared as the whole list of shown errors, so it has to match the program's message character
// for character.
const QString kDuplicate = U("При идентификации записи найдены две одинаковые!");

// The tests here share one set of rows (templates 801 to 803, forms 811 to 813) and change them in
// place, so a test ends with SQL that removes what it added or puts the old values back. An ASSERT
// that fails leaves the test at once and skips that SQL.
class FormsData : public FormsTest {
protected:
    QString tmp() const { return env->TmpFolder(); }
    // How a boolean reads depends on the query: selected alone it comes back as "True", inside
    // concat_ws as "t", and joined with || as "true". The expected texts below follow from that.
    QString stored(const QString &sql) { return scalar(sql); }
};

// ---- template workbooks -----------------------------------------------------------------------

TEST_F(FormsData, ATemplateWorkbookOfOverOneMebibyteRoundTripsByteForByte)
{
    // 1536 * 1024 is 1572864 bytes and 1200 * 1024 + 5 is 1228805, both over the 1048576 of one
    // mebibyte; the second is also no round number of kibibytes. The two differ in length, so a
    // leftover of the first workbook would show after the replacement.
    const QByteArray first = RandomBytes(1536 * 1024, 11);
    const QByteArray second = RandomBytes(1200 * 1024 + 5, 12);
    // Declared outside the block because the row is checked and deleted by plain SQL after the
    // table object is gone.
    QString id;
    {
        Tvshablons t(db.get());
        t.ResetRecord(0);
        t.SetNameshablon(U("Большой"));
        // The workbook has to be picked before the insert, which refuses a new template without
        // one. The pick also supplies the file name: nothing here calls SetFilename, yet the
        // record holds big.xlsx afterwards.
        ASSERT_TRUE(t.PrepareXls(workbook(U("big.xlsx"), first)));
        const TRCmd r = t.InsertRecord(true);
        ASSERT_EQ(r.code, 0) << S(boxes.errors());
        id = r.value;
        EXPECT_EQ(t.GetFilename(2), U("big.xlsx"));
        EXPECT_FALSE(t.IsChanged());
        EXPECT_EQ(storedWorkbook(id), first);
        const QString path = t.ExtractXls(id, QString(), true);
        EXPECT_EQ(path, tmp() + U("/big.xlsx"));
        EXPECT_EQ(readBytes(path), first);

        // Replaced at once, then written to a file of the user's choice.
        const TRCmd up = t.SaveXlsInDb(workbook(U("second.xlsx"), second));
        // SaveXlsInDb runs its own update straight away, with no SaveRecord after it. Only the
        // start and the end of the statement are compared, since the workbook's text of over a
        // megabyte stands between them.
        ASSERT_EQ(up.code, 0) << S(boxes.errors());
        EXPECT_TRUE(up.sql.startsWith(U(" update shablonsxls set filexls='")));
        EXPECT_TRUE(up.sql.endsWith(U("', filename='second.xlsx' where id=") + id + u';'));
        // With the last argument false the target is a file rather than a folder. It has no
        // extension, so it gets that of the stored name: second.xlsx turns "copy" into
        // "copy.xlsx".
        const QString copy = t.ExtractXls(id, files.path() + U("/copy"), false);
        EXPECT_EQ(copy, files.path() + U("/copy.xlsx"));
        EXPECT_EQ(readBytes(copy), second);
    }
    EXPECT_EQ(stored(U("select filename from shablonsxls where id=") + id), U("second.xlsx"));
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    testdb::exec(dbName, U("delete from shablonsxls where id=") + id);
}

// One stored workbook is extracted to different targets, then a stored name with a path in it is
// tried, then ids that give no file. The success cases compare the bytes as well as the returned
// path.
TEST_F(FormsData, ExtractedWorkbooksGoWhereTheCallerSays)
{
    const QByteArray bytes = RandomBytes(5000, 3);
    Tshablons t(db.get());
    // SaveXlsInDb takes no id and writes to the record the object holds, so 802 has to be read
    // first. ExtractXls is given its id and does not depend on that record.
    ASSERT_EQ(t.ReadRecord(U("802"), true).code, 0);
    ASSERT_EQ(t.SaveXlsInDb(workbook(U("form.xls"), bytes)).code, 0) << S(boxes.errors());
    const QString dir = files.path();
    // An empty target with toFolder means the tmp folder, and a folder target keeps the stored
    // name form.xls. A file target gains .xls when it lacks it, as 7_form does, and is left alone
    // when it has it, so copy.xls does not become copy.xls.xls.
    const struct {
        QString target;
        bool toFolder;
        QString path;
    } cases[] = {
        {QString(), true, tmp() + U("/form.xls")},
        {dir, true, dir + U("/form.xls")},
        {dir + U("/7_form"), false, dir + U("/7_form.xls")},
        {dir + U("/copy.xls"), false, dir + U("/copy.xls")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(S(c.target));
        // A file left from an earlier run or test would otherwise satisfy the checks without
        // anything being extracted.
        QFile::remove(c.path);
        EXPECT_EQ(t.ExtractXls(U("802"), c.target, c.toFolder), c.path);
        EXPECT_EQ(readBytes(c.path), bytes);
    }
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());

    // A stored name that leads out of the folder is not followed.
    testdb::exec(dbName, U("update shablonsxls set filexls=(select filexls from shablonsxls where id=802) where id=803"));
    // The stored name is dropped as a whole, not cut down to its last part: the result is
    // shablon.xlsx, not evil.xlsx. Row 803 got its workbook by copying that of 802 in SQL, which
    // is why the same bytes are expected.
    EXPECT_EQ(t.ExtractXls(U("803"), QString(), true), tmp() + U("/shablon.xlsx"));
    EXPECT_EQ(readBytes(tmp() + U("/shablon.xlsx")), bytes);
    EXPECT_FALSE(QFileInfo::exists(tmp() + U("/../../evil.xlsx")));

    // The message tells the three causes apart. An id that is no number is refused by its value;
    // 999 has no row, so the message falls back to the name shablon; 801 has a row without a
    // workbook, so its stored name kadry.xlsx appears.
    const struct {
        const char *id;
        QString message;
    } failures[] = {
        {"802;--", U("Значение «802;--» поля «id» не является числом!")},
        {"999", U("Не удалось распаковать файл shablon из базы данных!")},
        {"801", U("Не удалось распаковать файл kadry.xlsx из базы данных!")}, // no workbook stored
    };
    for (const auto &f : failures) {
        // Errors pile up in the recorder. Clearing it first lets the comparison with a one-element
        // list prove that exactly one message was shown.
        boxes.clear();
        EXPECT_EQ(t.ExtractXls(U(f.id), QString(), true), QString()) << f.id;
        EXPECT_EQ(boxes.errors(), QStringList{f.message});
    }
    testdb::exec(dbName, U("update shablonsxls set filexls=null, filename='plan.xls' where id=802;"
                           " update shablonsxls set filexls=null where id=803"));
}

// Picking a workbook is a change, and saving stores the workbook with its name: never the
// new name over the old workbook.
TEST_F(FormsData, APickedWorkbookIsStoredWithItsName)
{
    const QByteArray bytes = RandomBytes(4000, 5);
    {
        Tvshablons t(db.get());
        ASSERT_EQ(t.ReadRecord(U("801"), true).code, 0);
        EXPECT_FALSE(t.IsChanged());
        ASSERT_TRUE(t.PrepareXls(workbook(U("picked.xlsx"), bytes)));
        EXPECT_TRUE(t.IsChanged());
        ASSERT_EQ(t.SaveRecord(true).code, 0) << S(boxes.errors());
        EXPECT_FALSE(t.IsChanged());
        // With nothing left to save, the update builds no SQL at all. An empty statement here
        // shows that the save took in the workbook as well as the name.
        EXPECT_EQ(t.UpdateRecord(true).sql, QString());
        EXPECT_EQ(t.GetFilename(2), U("picked.xlsx"));
    }
    EXPECT_EQ(storedWorkbook(U("801")), bytes);
    EXPECT_EQ(stored(U("select filename from shablonsxls where id=801")), U("picked.xlsx"));
    testdb::exec(dbName, U("update shablonsxls set filexls=null, filename='kadry.xlsx' where id=801"));
}

// A cleared record forgets its picked workbook: a new template without one of its own is
// refused and stores nothing; so is one whose file cannot be read.
TEST_F(FormsData, AClearedRecordNeverStoresTheWorkbookPickedBefore)
{
    // This file exists and can be read; the one named on the next line is never created, so
    // picking it fails.
    const QString book = workbook(U("old.xlsx"), RandomBytes(2000, 9));
    const QString missing = files.path() + U("/missing.xlsx");
    const int before = count(U("shablonsxls"));
    // Both kinds of reset drop the pick, and so does a failed pick made after a good one. That
    // last case expects two messages in order: the read error from the pick itself, then the
    // refusal from the insert.
    const struct {
        const char *what;
        std::function<void(Tvshablons &)> prepare;
        QStringList errors;
    } cases[] = {
        {"reset", [&](Tvshablons &t) { t.PrepareXls(book); t.ResetRecord(0); }, {TShablonsBase::kNoWorkbook}},
        {"values cleared", [&](Tvshablons &t) { t.PrepareXls(book); t.ResetRecord(2); }, {TShablonsBase::kNoWorkbook}},
        {"an unreadable pick after a good one",
         [&](Tvshablons &t) { t.PrepareXls(book); t.PrepareXls(missing); },
         {U("Не удалось прочитать файл ") + missing, TShablonsBase::kNoWorkbook}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Tvshablons t(db.get());
        // Cleared before the preparation and not after it, because the unreadable pick reports its
        // error while preparing.
        boxes.clear();
        c.prepare(t);
        EXPECT_FALSE(t.HasPreparedXls());
        t.SetNameshablon(U("Новый шаблон"));
        // A name is set on purpose: a file name alone must not pass for a workbook.
        t.SetFilename(U("new.xlsx"));
        EXPECT_EQ(t.InsertRecord(true).code, 1);
        QStringList errors = boxes.errors();
        // The reader's own reason follows the file name on the next line.
        for (QString &e : errors)
            e = e.section(u'\n', 0, 0);
        EXPECT_EQ(S(errors), S(c.errors));
    }
    EXPECT_EQ(count(U("shablonsxls")), before);

    // The same unreadable file through the immediate save on an existing template: one message,
    // code 1, and the stored name is still plan.xls, so the new name did not reach the row ahead
    // of its workbook.
    Tvshablons t(db.get());
    ASSERT_EQ(t.ReadRecord(U("802"), true).code, 0);
    boxes.clear();
    EXPECT_EQ(t.SaveXlsInDb(missing).code, 1);
    EXPECT_EQ(boxes.errors().size(), 1);
    EXPECT_EQ(stored(U("select filename from shablonsxls where id=802")), U("plan.xls"));
}

// Uniqueness is checked twice, by a direct insert that the database rejects and by a rename
// through the program, which answers with its own message. The deadlines are then written to row
// 802 and read back as text.
TEST_F(FormsData, TemplateNamesAreUniqueAndDeadlinesStoredAsTimestamps)
{
    // In the database itself, whatever a program does.
    EXPECT_FALSE(testdb::run(DatabaseTest::db(), U("insert into shablonsxls (nameshablon, filename) values ('Кадры', 'x.xlsx')")).ok);

    Tvshablons t(db.get());
    ASSERT_EQ(t.ReadRecord(U("801"), true).code, 0);
    // This is the name template 802 already has, so the update of 801 has to fail.
    t.SetNameshablon(U("Без срока"));
    EXPECT_EQ(t.UpdateRecord(true).code, 1);
    EXPECT_EQ(boxes.errors(), QStringList{kDuplicate});

    // Input is day first: 07.04.2026 is 7 April and is stored as 2026-04-07, with seconds set to
    // 00. A date without a time becomes midnight, and an empty text becomes null, which coalesce
    // makes visible as "<null>". The empty case comes last and so leaves the row without a
    // deadline.
    const struct {
        const char *set;
        const char *stored; // as the database gives it back
    } cases[] = {
        {"07.04.2026 09:15", "2026-04-07 09:15:00"},
        {"08.04.2026", "2026-04-08 00:00:00"},
        {"", "<null>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set);
        boxes.clear();
        ASSERT_EQ(t.ReadRecord(U("802"), true).code, 0);
        t.SetDodate(U(c.set));
        const TRCmd r = t.UpdateRecord(true);
        EXPECT_EQ(r.code, 0) << S(boxes.errors());
        EXPECT_EQ(stored(U("select coalesce(dodate::text, '<null>') from shablonsxls where id=802")), U(c.stored));
        EXPECT_FALSE(t.IsChanged()); // read back in the form it is held in
    }
}

// ---- forms --------------------------------------------------------------------------------------

TEST_F(FormsData, AFormIsAssignedThroughTheView)
{
    // A new object for each call, with no id given. SaveRecord therefore has to find by template
    // and institution whether the form exists: the first call inserts, the second returns the same
    // id.
    const auto assign = [&](const char *templateId, const char *institution) {
        Tvformsxml v(db.get());
        v.ResetRecord(0);
        v.SetIdshablon(U(templateId));
        v.SetIdei(U(institution));
        v.SetIdstate(TFormsBase::kAssigned);
        return v.SaveRecord(true);
    };
    const TRCmd r = assign("802", "9001");
    // concat_ws skips nulls, so the doubled bar in "802|9001|12||t|t" proves that the note is an
    // empty string; a null note would give "802|9001|12|t|t". The last two fields say that there
    // is no values document and that a change time is set.
    ASSERT_EQ(r.code, 0) << S(boxes.errors());
    const QString row = U("select concat_ws('|', idshablon, idei, idstate, addinf, filexml is null, dtmchange is not null)"
                          " from formsxml where id=")
        + r.value;
    EXPECT_EQ(stored(row), U("802|9001|12||t|t"));

    // Assigned again: back to state 12 with an empty note; a loaded values document stays.
    testdb::exec(dbName, U("update formsxml set idstate=14, addinf='готово', filexml='\\x01' where id=") + r.value);
    const TRCmd again = assign("802", "9001");
    ASSERT_EQ(again.code, 0) << S(boxes.errors());
    EXPECT_EQ(again.value, r.value);
    // The statement names just the note and the state. The values document stays because filexml
    // is not in it, and the next check shows that as "f" for "filexml is null".
    EXPECT_EQ(again.sql, U(" update formsxml set addinf='', idstate=12 where id=") + r.value + u';');
    EXPECT_EQ(stored(row), U("802|9001|12||f|t"));

    // Through the view with its own SQL, an insert never carries a values document.
    ASSERT_TRUE(testdb::run(DatabaseTest::db(), U("insert into vformsxml (idshablon, filexml, idei, idstate, addinf)"
                                    " values (801, '\\x0102', 9002, 12, '')")).ok);
    EXPECT_EQ(stored(U("select filexml is null from formsxml where idshablon=801 and idei=9002")), U("True"));
    // One form per template and institution.
    EXPECT_FALSE(testdb::run(DatabaseTest::db(), U("insert into formsxml (idshablon, idei, idstate) values (801, 9002, 12)")).ok);
    testdb::exec(dbName, U("delete from formsxml where id=") + r.value + U(" or (idshablon=801 and idei=9002)"));
}

// Covers both sources of the file: a form without a stored document gets an empty skeleton, and a
// form with one gets its bytes back unchanged. The file name comes from the template's, without
// its extension and with "_.xml" added, so kadry.xlsx gives kadry_.xml.
TEST_F(FormsData, AFormsValuesDocumentFile)
{
    Tformsxml f(db.get());
    // None loaded: an empty document in the documents folder.
    const QString folder = env->DocumentsFolder().isEmpty() ? tmp() : env->DocumentsFolder();
    const QString path = f.GetFormXmlFile(U("811"), QString());
    EXPECT_EQ(path, folder + U("/kadry_.xml"));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(QFile::encodeName(path).constData()));
    // The skeleton is one chain, main, values, sheet, with no siblings and no rows. The sheet's
    // value is the literal text NULL, not a missing attribute.
    const pugi::xml_node root = doc.document_element();
    EXPECT_STREQ(root.name(), "main");
    EXPECT_STREQ(root.attribute("value").value(), "kadry_.xml");
    const pugi::xml_node values = root.first_child();
    EXPECT_STREQ(values.name(), "values");
    EXPECT_EQ(U(values.attribute("value").value()), U("Значения ячеек"));
    EXPECT_TRUE(values.next_sibling().empty());
    const pugi::xml_node sheet = values.first_child();
    EXPECT_STREQ(sheet.name(), "sheet");
    EXPECT_STREQ(sheet.attribute("value").value(), "NULL");
    EXPECT_TRUE(sheet.first_child().empty());
    EXPECT_TRUE(sheet.next_sibling().empty());

    // A stored one, inflated into the tmp folder as it was stored.
    const QByteArray document = "<?xml version=\"1.0\"?>\n<main value=\"plan.xls\"><values value=\"x\"/></main>\n";
    // SetFilexml reads the file into the object and writes nothing to the database. The literal it
    // prepares, quotes included, is put into the update by hand below, for form 813.
    ASSERT_TRUE(f.SetFilexml(workbook(U("values.xml"), document)));
    EXPECT_EQ(f.FilexmlLiteral(), u'\'' + StoredText(document) + u'\'');
    ASSERT_TRUE(db->ExecCommand(U(" update formsxml set filexml=") + f.FilexmlLiteral() + U(" where id=813;"), U("test")));
    const QString loaded = f.GetFormXmlFile(U("813"), QString());
    // Unlike the empty skeleton, a stored document goes to the tmp folder even when a documents
    // folder is set.
    EXPECT_EQ(loaded, tmp() + U("/plan_.xml"));
    EXPECT_EQ(readBytes(loaded), document);
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    testdb::exec(dbName, U("update formsxml set filexml=null where id=813"));

    // Each function returns true when the call was refused as it should be. In the second, f still
    // holds the document loaded above, so an empty literal shows that a failed read also discards
    // the earlier one.
    const struct {
        std::function<bool()> run;
        QString message;
    } failures[] = {
        {[&] { return f.GetFormXmlFile(U("811 or true"), QString()).isEmpty(); },
         U("Значение «811 or true» поля «id» не является числом!")},
        {[&] { return !f.SetFilexml(files.path() + U("/none.xml")) && f.FilexmlLiteral().isEmpty(); },
         U("Не удалось прочитать файл ") + files.path() + U("/none.xml")},
    };
    for (const auto &c : failures) {
        boxes.clear();
        EXPECT_TRUE(c.run());
        ASSERT_EQ(boxes.errors().size(), 1);
        EXPECT_EQ(boxes.errors()[0].section(u'\n', 0, 0), c.message);
    }
}

// SetFull moves a form to state 14 by its id, without a record being read first.
TEST_F(FormsData, MarkingAFormFull)
{
    Tformsxml f(db.get());
    EXPECT_TRUE(f.SetFull(U("811")));
    EXPECT_EQ(stored(U("select idstate from formsxml where id=811")), U("14"));
    // 999 is a valid number that matches no row, so the update runs and reports that nothing
    // changed. The other id is no number and is refused with a message that quotes it.
    const struct {
        const char *id;
        QString message;
    } failures[] = {
        {"999", Tdbtable::kNotChanged},
        {"811;delete from formsxml", U("Значение «811;delete from formsxml» поля «id» не является числом!")},
    };
    for (const auto &c : failures) {
        boxes.clear();
        EXPECT_FALSE(f.SetFull(U(c.id)));
        EXPECT_EQ(boxes.errors(), QStringList{c.message});
    }
    testdb::exec(dbName, U("update formsxml set idstate=12 where id=811"));
}

// ---- who reads and changes what ------------------------------------------------------------------

TEST_F(FormsData, TheFormsListShowsEachLoginItsOwnInstitutionsForms)
{
    const struct {
        const char *login;
        QStringList forms;
    } cases[] = {
        {"a", {U("811"), U("813")}},
        {"b", {U("812")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.login);
        ASSERT_TRUE(connectAsLogin(c.login));
        {
            // Table objects are built on the raw pointer from db, so the block ends their life
            // before db.reset() below closes the connection.
            Tvformsxml v(db.get());
            v.PrepareView(0);
            v.GetView()->BuildSelectList();
            // The list's SQL is put together from the view's select list and from clause, which
            // BuildSelectList has to fill first. The order is added here so that the ids can be
            // compared as a list.
            EXPECT_EQ(column(v.GetView()->GetSelectList() + v.GetView()->GetFromClause() + U(" order by id")), c.forms);
            // The plain table's list is held to the same rule by the database.
            Tformsxml f(db.get());
            f.PrepareView(0);
            f.GetView()->BuildSelectList();
            EXPECT_EQ(column(f.GetView()->GetSelectList() + f.GetView()->GetFromClause() + U(" order by id")), c.forms);
        }
        db.reset();
    }
}

// Form 812 belongs to login b's institution, 811 and 813 to those of login a. The direct SQL comes
// first, then the same attempts through the program, and at the end an administrator's look at all
// three rows.
TEST_F(FormsData, NoLoginChangesAnotherInstitutionsForm)
{
    // With its own SQL: nothing touched, nothing added.
    const struct {
        const char *login;
        const char *sql;
    } own[] = {
        {"b", "update formsxml set addinf='x', idstate=14 where id=811"},
        {"b", "delete from vformsxml where id=811"},
        {"b", "delete from formsxml where id=813"},
        {"a", "update formsxml set filexml='\\x01' where id=812"},
        {"a", "update formsxml set idei=9001 where id=812"},
    };
    for (const auto &c : own) {
        SCOPED_TRACE(c.sql);
        const testdb::Outcome o = testdb::run(as(c.login), U(c.sql));
        // Another institution's row is simply not matched: the statement succeeds and touches 0
        // rows. A refusal with an error comes below, where the login's own row, or a new one,
        // would end up in a foreign institution.
        EXPECT_TRUE(o.ok) << S(o.error);
        EXPECT_EQ(o.rows, 0);
    }
    // Moving its own form to another district's school, or assigning one there, is refused.
    EXPECT_FALSE(testdb::run(as("a"), U("update formsxml set idei=9101 where id=813")).ok);
    EXPECT_FALSE(testdb::run(as("a"), U("insert into vformsxml (idshablon, idei, idstate) values (802, 9101, 12)")).ok);
    // The counterpart to the refusals: login a may edit its own form. The note set here is
    // expected again in the final rows.
    EXPECT_EQ(testdb::run(as("a"), U("update formsxml set addinf='своя' where id=813")).rows, 1);

    // Through the program.
    ASSERT_TRUE(connectAsLogin("b"));
    {
        Tvformsxml v(db.get());
        EXPECT_EQ(v.ReadRecord(U("811"), true).code, 2);
        // The read above gave code 2 and no record, so the fields are filled by hand. That way the
        // update really is sent for 811 and it is the database that leaves the row alone.
        v.SetRecordId(U("811"));
        v.SetIdshablon(U("801"));
        v.SetIdei(U("9001"));
        v.SetIdstate(TFormsBase::kFull);
        boxes.clear();
        EXPECT_EQ(v.UpdateRecord(true).code, 1);
        EXPECT_EQ(boxes.errors(), QStringList{Tdbtable::kNotChanged});
        boxes.clear();
        EXPECT_FALSE(Tformsxml(db.get()).SetFull(U("811")));
        EXPECT_EQ(boxes.errors(), QStringList{Tdbtable::kNotChanged});
        boxes.clear();
        EXPECT_EQ(v.DeleteRecord(U("813"), true).code, 1);
        EXPECT_EQ(boxes.errors(), QStringList{Tdbtable::kNotDeleted});
        // Its own form it changes.
        ASSERT_EQ(v.ReadRecord(U("812"), true).code, 0);
        v.SetAddinf(U("заполнено"));
        EXPECT_EQ(v.UpdateRecord(true).code, 0) << S(boxes.errors());
    }
    db.reset();
    // A login sees just its own institutions' forms, so the final comparison needs the
    // administrator's connection.
    ASSERT_TRUE(connectAs(testdb::adminLogin(), testdb::adminPassword()));
    // 811 is as it was at the start, 812 carries only b's note, and 813 only a's. None of the
    // refused statements left a trace.
    EXPECT_EQ(column(U("select concat_ws('|', id, idshablon, idei, idstate, addinf, filexml is null) from formsxml order by id")),
              (QStringList{U("811|801|9001|12|прим|t"), U("812|801|9101|13|заполнено|t"), U("813|802|9002|14|своя|t")}));
    testdb::exec(dbName, U("update formsxml set addinf='' where id in (812, 813)"));
}

// Three ways of naming a creator are tried: an insert into the table, an insert through the view,
// and an update. Then the program's own insert, which leaves the column out.
TEST_F(FormsData, TheCreatorIsTheLoginWhateverIsSent)
{
    // With its own SQL, naming another creator, through the table and through the view.
    ASSERT_TRUE(testdb::run(as("a"), U("insert into shablonsxls (id, nameshablon, filename, username)"
                                       " values (851, 'Свой 1', 'x.xlsx', 'postgres')")).ok);
    ASSERT_TRUE(testdb::run(as("a"), U("insert into vshablonsxls (id, nameshablon, filename, username)"
                                       " values (852, 'Свой 2', 'x.xlsx', '%1')").arg(login("b"))).ok);
    // The update counts 1 row, so it is carried out and its note is stored, yet the creator named
    // in it is ignored. The next check still finds login a for 851.
    EXPECT_EQ(testdb::run(as("a"), U("update shablonsxls set username='postgres', addinf='и' where id=851")).rows, 1);
    EXPECT_EQ(column(U("select username from shablonsxls where id in (851, 852) order by id")),
              (QStringList{login("a"), login("a")}));

    // Through the program: the insert never names the creator; the view shows the login.
    ASSERT_TRUE(connectAsLogin("b"));
    QString id;
    {
        Tvshablons t(db.get());
        t.ResetRecord(0);
        t.SetNameshablon(U("Шаблон Б"));
        ASSERT_TRUE(t.PrepareXls(workbook(U("b.xlsx"), RandomBytes(100, 1))));
        const TRCmd r = t.InsertRecord(true);
        ASSERT_EQ(r.code, 0) << S(boxes.errors());
        EXPECT_FALSE(r.sql.contains(U("username")));
        id = r.value;
        // The object was never given a creator, so this value has to have come back from the
        // database after the insert.
        EXPECT_EQ(t.GetUsername(2), login("b"));
    }
    db.reset();
    ASSERT_TRUE(connectAs(testdb::adminLogin(), testdb::adminPassword()));
    EXPECT_EQ(stored(U("select username || '|' || (dtmchange is not null) from shablonsxls where id=") + id),
              login("b") + U("|true"));
    testdb::exec(dbName, U("delete from shablonsxls where id in (851, 852, ") + id + u')');
}

// Every login can read a template, so a refusal shows as 0 rows touched and not as an error. Both
// the table and the view over it are tried.
TEST_F(FormsData, ATemplateChangesOrGoesOnlyByItsCreatorOrAnAdmin)
{
    testdb::exec(dbName, U("insert into shablonsxls (id, nameshablon, filename, username) values (861, 'Лишний', 'l.xlsx', '%1')")
                             .arg(login("a")));
    // The order matters for 861: b's delete has to fail first, so that the row is still there for
    // the administrator's delete, which then counts 1.
    const struct {
        const char *login;
        const char *sql;
        int rows;
    } cases[] = {
        {"b", "update shablonsxls set addinf='чужой' where id=801", 0},
        {"b", "update vshablonsxls set addinf='чужой' where id=801", 0},
        {"b", "delete from vshablonsxls where id=861", 0},
        {"a", "update shablonsxls set addinf='свой' where id=801", 1},
        {"adm", "update shablonsxls set addinf='админ' where id=802", 1},
        {"adm", "delete from vshablonsxls where id=861", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.login) + ": " + c.sql);
        const testdb::Outcome o = testdb::run(as(c.login), U(c.sql));
        EXPECT_TRUE(o.ok) << S(o.error);
        EXPECT_EQ(o.rows, c.rows);
    }
    // 861 is asked for as well, so a result of two values confirms that it was deleted.
    EXPECT_EQ(column(U("select coalesce(addinf, '') from shablonsxls where id in (801, 802, 861) order by id")),
              (QStringList{U("свой"), U("админ")}));

    // Through the program, another login's template is read but not changed.
    ASSERT_TRUE(connectAsLogin("b"));
    {
        Tvshablons t(db.get());
        ASSERT_EQ(t.ReadRecord(U("801"), true).code, 0);
        t.SetAddinf(U("чужой"));
        boxes.clear();
        EXPECT_EQ(t.UpdateRecord(true).code, 1);
        EXPECT_EQ(boxes.errors(), QStringList{Tdbtable::kNotChanged});
        boxes.clear();
        // The immediate workbook save sends its own update, apart from UpdateRecord, so the rule
        // is checked on that path too. The last query finds kadry.xlsx and not b.xlsx.
        EXPECT_EQ(t.SaveXlsInDb(workbook(U("b.xlsx"), RandomBytes(10, 2))).code, 1);
        EXPECT_EQ(boxes.errors(), QStringList{Tdbtable::kNotChanged});
    }
    db.reset();
    ASSERT_TRUE(connectAs(testdb::adminLogin(), testdb::adminPassword()));
    EXPECT_EQ(stored(U("select addinf || '|' || filename from shablonsxls where id=801")), U("свой|kadry.xlsx"));
    testdb::exec(dbName, U("update shablonsxls set addinf='квартал' where id=801; update shablonsxls set addinf='' where id=802"));
}

} // namespace
