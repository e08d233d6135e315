// The four table classes of the institutions against the local cluster: each one's
// statements, codes and messages from tables of cases, their lists, and a round trip
// through the view as an ordinary login.

#include "InstitutionsFixture.h"
#include "Ucei.h"
#include "Uckedinst.h"
#include "Ucregions.h"
#include "Ucvedinst.h"
#include "Utvsql.h"

#include <functional>

namespace {

using institutions::InstitutionsTest;

// These names, in this order, are spliced into the expected select and insert texts, so the order
// must match the one the classes use. District, kind and type stand here as ids.
const QString kEiColumns = U("nameedinst, regionid, cityvillage, kindid, typeid, addinformation, email, statusei, schmodule, urlei");
// Position by position the same ten columns as above, but the view gives names where the table
// holds ids: region for regionid, kindedinst for kindid, typeedinst for typeid. The mail column is
// called emails here.
const QString kViewColumns = U("nameedinst, region, cityvillage, kindedinst, typeedinst, addinformation, emails, statusei, schmodule, urlei");

// Adds nothing to the shared fixture; it gives the tests below their suite name and lets them use
// db, dbName, boxes and env directly.
class Institutions : public InstitutionsTest {};

// ---- Tei -----------------------------------------------------------------------------------

TEST_F(Institutions, TeiReadsIdentifiesAndInserts)
{
    Tei t(db.get());
    TRCmd r = t.ReadRecord(U("9001"), true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.sql, U(" select id, ") + kEiColumns + U(" from edinstitutes where id=9001;"));
    EXPECT_EQ(r.value, U("9001"));
    // The argument picks what an accessor returns: 0 the column name, 1 the caption, 2 the value
    // of the record, 3 the name with its table in front.
    EXPECT_EQ(t.GetRegionid(2), U("901"));
    EXPECT_EQ(t.GetSchmodule(2), U("из модуля"));
    EXPECT_EQ(t.KeyInfo(2), U("9001"));
    EXPECT_FALSE(t.IsChanged());

    // The same name in the same district is the one institution; elsewhere it is new.
    r = t.IdentifyRecord(QString());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.value, U("9001"));
    EXPECT_EQ(r.sql, QString());
    // An id given here is left out of the search. With 9001 itself excluded no other row has this
    // name and district, so the answer is code 2, not found.
    r = t.IdentifyRecord(U("9001"));
    EXPECT_EQ(r.code, 2);
    // The search goes by the edited values in the object, not by the stored row, so a district
    // changed only in memory already makes the institution a new one. It is set back because the
    // insert text below expects 901.
    t.SetRegionid(U("902"));
    EXPECT_EQ(t.IdentifyRecord(QString()).code, 2);
    t.SetRegionid(U("901"));

    // Without execute: a fresh id and the whole statement, nothing stored.
    const int rows = count(U("edinstitutes"));
    r = t.InsertRecord(false);
    EXPECT_EQ(r.code, 0);
    // Even without execute the id comes from the sequence, so each such call uses up a number
    // although no row appears.
    EXPECT_EQ(r.value, lastValue(U("edinstitutes_id_seq")));
    EXPECT_EQ(r.sql, U(" insert into edinstitutes(id, ") + kEiColumns + U(") values (") + r.value
                         + U(", 'Школа А1', 901, 'Город', 901, 901, 'прим.', 'a1@x.ru', 'Работает', 'из модуля', 'a1.ru');"));
    EXPECT_EQ(count(U("edinstitutes")), rows);

    // An apostrophe and blanks in the name; stored and read back.
    t.SetNameedinst(U("  Школа   'Новая'  "));
    t.SetCityvillage(U("Го'род"));
    t.SetSchmodule(QString());
    r = t.InsertRecord(true);
    ASSERT_EQ(r.code, 0) << S(boxes.errors());
    EXPECT_EQ(stored(r.value), U("Школа \"Новая\"|901|Го\"род|901|901|прим.|a1@x.ru|Работает||a1.ru"));
    // After an executed insert the object holds the row as read back, cleaned name included, and
    // so counts as unchanged.
    EXPECT_EQ(t.GetNameedinst(2), U("Школа \"Новая\""));
    EXPECT_FALSE(t.IsChanged());
    // The row is removed so that later lists and counts find the table as it was.
    testdb::exec(dbName, U("delete from edinstitutes where id=") + r.value);

    // No id of that number: code 2, the statement, the record emptied.
    r = t.ReadRecord(U("123456"), true);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.value, QString());
    EXPECT_EQ(r.sql, U(" select id, ") + kEiColumns + U(" from edinstitutes where id=123456;"));
    EXPECT_EQ(t.GetNameedinst(2), QString());
    EXPECT_EQ(t.KeyInfo(2), QString());
}

// Each case starts from the complete record 9002 and empties one required column, so only that
// column can cause the refusal. The unchanged last value of the sequence shows that the check runs
// before an id is taken.
TEST_F(Institutions, TeiRefusesAnInsertWithoutARequiredValueBeforeTakingAnId)
{
    const struct {
        Tei::Column column;
        const char *message;
    } cases[] = {
        {Tei::Nameedinst, "Пустое значение наименования ОУ!"},
        {Tei::Regionid, "Пустое значение ид. района!"},
        {Tei::Cityvillage, "Пустое значение поля 'Город/Село'!"},
        {Tei::Kindid, "Пустое значение ид. вида ОУ!"},
        {Tei::Typeid, "Пустое значение  ид. типа ОУ!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        Tei t(db.get());
        t.ReadRecord(U("9002"), true);
        // The name is set before the column under test is emptied. In the reverse order the case
        // for the name would be filled again and the insert would not be refused.
        t.SetNameedinst(U("Новая школа"));
        t.SetEdited(c.column, QString());
        const QString sequence = lastValue(U("edinstitutes_id_seq"));
        boxes.clear();
        const TRCmd r = t.InsertRecord(true);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.sql, QString());
        // Messages are compared exactly, down to the two blanks in the text for the type id.
        EXPECT_EQ(boxes.errors(), QStringList{U(c.message)});
        EXPECT_EQ(lastValue(U("edinstitutes_id_seq")), sequence);
    }
}

// What counts as a change depends on the column: the status ignores letter case, mail and place do
// not, the district ignores outer blanks, and the name is cleaned before it is compared. A column
// that passes as unchanged stays out of the statement, and with none left the statement is empty
// and the code still 0.
TEST_F(Institutions, TeiUpdatesOnlyWhatChangedByEachColumnsTest)
{
    struct Case {
        const char *what;
        std::function<void(Tei &)> edit;
        int code;
        const char *sql;
        // May stay empty in a failing case. The loop then asks for exactly one message of any
        // wording, which suits a value whose refusal text is not fixed here.
        QStringList errors = {};
    };
    const Case cases[] = {
        {"nothing", [](Tei &) {}, 0, ""},
        {"the status only in letter case", [](Tei &t) { t.SetStatusei(U("работает")); }, 0, ""},
        {"the status", [](Tei &t) { t.SetStatusei(U("Закрыто")); }, 0, " update edinstitutes set statusei='Закрыто' where id=9001;"},
        {"the mail in letter case", [](Tei &t) { t.SetEmail(U("A1@x.ru")); }, 0, " update edinstitutes set email='A1@x.ru' where id=9001;"},
        {"the place in letter case", [](Tei &t) { t.SetCityvillage(U("город")); }, 0,
         " update edinstitutes set cityvillage='город' where id=9001;"},
        {"the district with a trailing blank", [](Tei &t) { t.SetRegionid(U("901 ")); }, 0, ""},
        {"the district", [](Tei &t) { t.SetRegionid(U("902")); }, 0, " update edinstitutes set regionid=902 where id=9001;"},
        {"kind and type, in column order", [](Tei &t) { t.SetTypeid(U("902")); t.SetKindid(U("902")); }, 0,
         " update edinstitutes set kindid=902, typeid=902 where id=9001;"},
        {"the name, cleaned", [](Tei &t) { t.SetNameedinst(U(" Школа  'А1' ")); }, 0,
         " update edinstitutes set nameedinst='Школа \"А1\"' where id=9001;"},
        {"several, in column order", [](Tei &t) { t.SetUrlei(U("new.ru")); t.SetEmail(U("n@x.ru")); t.SetStatusei(U("РАБОТАЕТ")); }, 0,
         " update edinstitutes set email='n@x.ru', urlei='new.ru' where id=9001;"},
        // A required value emptied: the message, and nothing is written.
        {"the district emptied", [](Tei &t) { t.SetRegionid(QString()); }, 1, "", {U("Пустое значение ид. района!")}},
        {"the name emptied", [](Tei &t) { t.SetNameedinst(QString()); }, 1, "", {U("Пустое значение наименования ОУ!")}},
        {"a district that is no number", [](Tei &t) { t.SetRegionid(U("901 or true")); }, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, so that edits of one case cannot leak into the next one's
        // statement.
        Tei t(db.get());
        ASSERT_EQ(t.ReadRecord(U("9001"), true).code, 0);
        c.edit(t);
        boxes.clear();
        const TRCmd r = t.UpdateRecord(false);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.sql, U(c.sql));
        // The id is returned whatever the outcome: for a built statement, for nothing to change
        // and for a refusal.
        EXPECT_EQ(r.value, U("9001"));
        // With code 0 the expected list is empty, so this branch also proves that a good update
        // raises no message.
        if (c.code == 0 || !c.errors.isEmpty()) {
            EXPECT_EQ(boxes.errors(), c.errors);
        } else {
            EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
        }
    }

    // Run: what fails its check is not written; what is written is read back.
    const QString before = stored(U("9001"));
    Tei t(db.get());
    t.ReadRecord(U("9001"), true);
    t.SetRegionid(QString());
    t.SetUrlei(U("other.ru"));
    EXPECT_EQ(t.UpdateRecord(true).code, 1);
    EXPECT_EQ(stored(U("9001")), before);
    // The same object goes on after the refusal. Its edited address is still pending, so filling
    // in the district is enough for both columns to be written, giving 902|other.ru.
    t.SetRegionid(U("902"));
    EXPECT_EQ(t.UpdateRecord(true).code, 0);
    EXPECT_EQ(scalar(U("select regionid || '|' || urlei from edinstitutes where id=9001")), U("902|other.ru"));
    EXPECT_FALSE(t.IsChanged());
    // Puts back the values that the other tests expect of institution 9001.
    testdb::exec(dbName, U("update edinstitutes set regionid=901, urlei='a1.ru' where id=9001"));
}

TEST_F(Institutions, TeiAccessorsAndCache)
{
    Tei t(db.get());
    EXPECT_EQ(t.GetStatusei(0), U("statusei"));
    EXPECT_EQ(t.GetStatusei(1), U("Статус ОУ"));
    EXPECT_EQ(t.GetRegionid(3), U("edinstitutes.regionid"));
    EXPECT_EQ(t.GetTypeid(1), U("ид. типа ОУ"));
    // This class knows the arguments 0 to 3; one beyond either end gives the text "error" instead
    // of failing.
    EXPECT_EQ(t.GetEmail(4), U("error"));
    EXPECT_EQ(t.GetUrlei(-1), U("error"));
    EXPECT_EQ(t.KeyInfo(3), U("edinstitutes.id"));
    EXPECT_EQ(t.TableInfo(1), U("Образовательные учреждения"));
    EXPECT_EQ(t.SequenceName(), U("edinstitutes_id_seq"));

    // The answer is a position in the cache. The first id asked for is loaded at 0 and the next
    // new one at 1, and a loaded id keeps its place. The value is the name and the extra is the
    // additional information.
    EXPECT_EQ(t.CachedIndexOf(U("9001")), 0);
    EXPECT_EQ(t.Cache()->GetValue(0), U("Школа А1"));
    EXPECT_EQ(t.Cache()->GetExtra(0), U("прим."));
    EXPECT_EQ(t.CachedIndexOf(U("9002")), 1);
    // Puts another institution into the object. The lookup of 9001 that follows is answered from
    // the cache, so the record must still be 9101; a fresh read would have replaced it with Школа
    // А1.
    t.ReadRecord(U("9101"), false);
    EXPECT_EQ(t.CachedIndexOf(U("9001")), 0);
    EXPECT_EQ(t.GetNameedinst(2), U("Школа Б1")); // a hit reads nothing
}

TEST_F(Institutions, TeiListsTheHomeRegionWithNames)
{
    // The placeholder takes the number of the home region: the list joins each institution with
    // its names and keeps the districts of that region only.
    const QString source =
        U(" select edinstitutes.id as id, edinstitutes.nameedinst as nameedinst, regions.region as region,"
          " typesedinsts.typeedinst as typeedinst, kindsedinsts.kindedinst as kindedinst,"
          " edinstitutes.cityvillage as cityvillage, edinstitutes.email as email, edinstitutes.statusei as statusei,"
          " edinstitutes.addinformation as addinformation, edinstitutes.urlei as urlei"
          " from edinstitutes, regions, typesedinsts, kindsedinsts"
          " where edinstitutes.regionid=regions.id and edinstitutes.typeid=typesedinsts.id"
          " and edinstitutes.kindid=kindsedinsts.id and regions.idregionrf= %1 ");
    Tei t(db.get());
    // Mode 1 is prepared first so that the step to mode 0 is a real change: the definition must go
    // from one column to ten.
    t.PrepareView(1);
    EXPECT_EQ(t.ViewMode(), 1);
    ASSERT_NE(t.GetView(), nullptr);
    EXPECT_EQ(t.GetView()->ColumnCount(), 1);
    t.PrepareView(0);
    TVSQL *v = t.GetView();
    EXPECT_EQ(v->GetSource(), source.arg(13));
    EXPECT_EQ(v->GetName(), U("vsql_edinstitutes"));
    ASSERT_EQ(v->ColumnCount(), 10);
    EXPECT_EQ(v->GetColumn(2, 1), U("Район"));
    EXPECT_EQ(v->GetColumn(3, 1), U("Тип учреждения"));
    EXPECT_EQ(v->GetColumn(4, 1), U("Вид учреждения"));
    EXPECT_EQ(v->GetColumn(6, 0), U("email"));
    EXPECT_EQ(v->GetColumn(9, 0), U("urlei"));
    // The select list has to be built before GetSelectList is used in the query. The id range
    // keeps the result to the test's own institutions.
    v->BuildSelectList();
    EXPECT_EQ(column(v->GetSelectList() + v->GetFromClause() + U(" where id between 9000 and 9999 order by id")),
              (QStringList{U("9001"), U("9002"), U("9003"), U("9101"), U("9201")}));

    // A renamed definition is named back only when it is built again.
    v->SetName(U("fvedinst_edinstitutes"));
    t.PrepareView(0);
    EXPECT_EQ(v->GetName(), U("fvedinst_edinstitutes"));
    env->Settings().writeString(TRegionSettings::kSection, TRegionSettings::kHomeRegionKey, U("14"));
    t.PrepareView(2);
    t.PrepareView(0);
    // The pointer taken earlier is still used here: changing the mode refills the same definition
    // object instead of replacing it.
    EXPECT_EQ(v->GetName(), U("vsql_edinstitutes"));
    EXPECT_EQ(v->GetSource(), source.arg(14));
    // Removes the home region written above, so that 14 does not stay in the settings.
    env->Settings().eraseSection(TRegionSettings::kSection);
}

// ---- Tvedinst ------------------------------------------------------------------------------

TEST_F(Institutions, TvedinstReadsIdentifiesAndInsertsByNames)
{
    // The same steps as for the table, but through the view vedinst: district, kind and type are
    // read and written by name.
    Tvedinst t(db.get());
    TRCmd r = t.ReadRecord(U("9001"), true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.sql, U(" select id, ") + kViewColumns + U(" from vedinst where id=9001;"));
    EXPECT_EQ(t.GetRegion(2), U("Район А"));
    EXPECT_EQ(t.GetKindedinst(2), U("Школы"));
    EXPECT_EQ(t.GetTypeedinst(2), U("СОШ"));
    EXPECT_EQ(t.GetEmails(2), U("a1@x.ru"));

    r = t.IdentifyRecord(QString());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.value, U("9001"));
    r = t.IdentifyRecord(U("9001"));
    EXPECT_EQ(r.code, 2);

    r = t.InsertRecord(false);
    EXPECT_EQ(r.code, 0);
    // A record inserted through the view still takes its id from the sequence of the table
    // edinstitutes.
    EXPECT_EQ(r.value, lastValue(U("edinstitutes_id_seq")));
    EXPECT_EQ(r.sql, U(" insert into vedinst(id, ") + kViewColumns + U(") values (") + r.value
                         + U(", 'Школа А1', 'Район А', 'Город', 'Школы', 'СОШ', 'прим.', 'a1@x.ru', 'Работает', 'из модуля', 'a1.ru');"));

    const QString sequence = lastValue(U("edinstitutes_id_seq"));
    t.SetEdited(Tvedinst::Nameedinst, QString());
    boxes.clear();
    r = t.InsertRecord(true);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.sql, QString());
    EXPECT_EQ(boxes.errors(), QStringList{U("Пустое значение наименования ОУ!")});
    EXPECT_EQ(lastValue(U("edinstitutes_id_seq")), sequence);
}

// Unlike Tei, this class compares exactly: "работает" against "Работает" is a change and is
// written. Values are cleaned first, as the mail case shows with its folded blanks.
TEST_F(Institutions, TvedinstUpdatesChangedNamesExactly)
{
    struct Case {
        const char *what;
        std::function<void(Tvedinst &)> edit;
        const char *sql;
    };
    const Case cases[] = {
        {"nothing", [](Tvedinst &) {}, ""},
        {"district, kind and type names", [](Tvedinst &t) {
             // Edited in the order type, district, kind; the statement must still list them in
             // column order.
             t.SetEdited(Tvedinst::Typeedinst, U("Детсад"));
             t.SetEdited(Tvedinst::Region, U("Район Б"));
             t.SetEdited(Tvedinst::Kindedinst, U("Сады"));
         }, " update vedinst set region='Район Б', kindedinst='Сады', typeedinst='Детсад' where id=9001;"},
        {"the status in letter case", [](Tvedinst &t) { t.SetEdited(Tvedinst::Statusei, U("работает")); },
         " update vedinst set statusei='работает' where id=9001;"},
        {"a name with an apostrophe", [](Tvedinst &t) { t.SetEdited(Tvedinst::Region, U("Район 'А'")); },
         " update vedinst set region='Район \"А\"' where id=9001;"},
        {"the mail, cleaned", [](Tvedinst &t) { t.SetEdited(Tvedinst::Emails, U(" a@x.ru   b@x.ru ")); },
         " update vedinst set emails='a@x.ru b@x.ru' where id=9001;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Tvedinst t(db.get());
        ASSERT_EQ(t.ReadRecord(U("9001"), true).code, 0);
        c.edit(t);
        // Nothing is run, so the names are not checked against the database: a district such as
        // Район "А" still gives code 0 and a statement.
        const TRCmd r = t.UpdateRecord(false);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.sql, U(c.sql));
        EXPECT_EQ(r.value, U("9001"));
    }
    // No case clears the messages, so this one check after the loop covers them all.
    EXPECT_EQ(boxes.errors(), QStringList());
}

TEST_F(Institutions, TvedinstAccessorsCacheAndLists)
{
    Tvedinst t(db.get());
    EXPECT_EQ(t.KeyInfo(3), U("vedinst.id"));
    EXPECT_EQ(t.TableInfo(3), U("vedinst"));
    EXPECT_EQ(t.SequenceName(), U("edinstitutes_id_seq"));
    EXPECT_EQ(t.GetEmails(1), U("Электронные адреса"));
    EXPECT_EQ(t.GetKindedinst(1), U("Вид ОУ"));
    EXPECT_EQ(t.GetSchmodule(3), U("vedinst.schmodule"));
    // As with Tei, the arguments end at 3, and anything outside gives "error".
    EXPECT_EQ(t.GetRegion(4), U("error"));
    EXPECT_EQ(t.GetRegion(-1), U("error"));

    EXPECT_EQ(t.CachedIndexOf(U("9001")), 0);
    EXPECT_EQ(t.Cache()->GetValue(0), U("Школа А1"));
    // The extra text joins the additional information and the mail with a comma and a blank. For
    // 9003 both are empty, and the separator remains alone.
    EXPECT_EQ(t.Cache()->GetExtra(0), U("прим., a1@x.ru"));
    EXPECT_EQ(t.CachedIndexOf(U("9003")), 1);
    EXPECT_EQ(t.Cache()->GetExtra(1), U(", "));

    // The unfiltered list. Mode 1 adds a condition on the status, so 9003 drops out of it; modes 0
    // and 2 give this text as it stands.
    const QString all = U(" select vedinst.id as id, vedinst.nameedinst as nameedinst, vedinst.region as region,"
                          " vedinst.kindedinst as kindedinst, typeedinst as typeedinst, cityvillage as cityvillage,"
                          " emails as emails, statusei as statusei, addinformation as addinformation, urlei as urlei"
                          " from vedinst");
    t.PrepareView(1);
    TVSQL *v = t.GetView();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->ColumnCount(), 10);
    EXPECT_EQ(v->GetName(), U("vsql_vedinst"));
    EXPECT_EQ(v->GetSource(), all + U(" where statusei='Работает'"));
    v->BuildSelectList();
    EXPECT_EQ(column(v->GetSelectList() + v->GetFromClause() + U(" where id between 9000 and 9099 order by id")),
              (QStringList{U("9001"), U("9002")}));
    // The modes are switched back and forth on one definition, to show that the condition of mode
    // 1 goes away and returns and is not appended twice.
    t.PrepareView(0);
    EXPECT_EQ(v->GetSource(), all);
    t.PrepareView(2);
    EXPECT_EQ(v->GetSource(), all);
    EXPECT_EQ(t.ViewMode(), 2);
    t.PrepareView(1);
    EXPECT_EQ(v->GetSource(), all + U(" where statusei='Работает'"));
}

// What an ordinary login does through the view: sees its district only, and writes names
// that land as ids; a name the database does not know is refused with its message.
TEST_F(Institutions, TvedinstRoundTripAsAnOrdinaryLogin)
{
    // The login belongs to district 901. It is declared outside the block and so outlives the
    // connection, which is reset before the test ends.
    institutions::OrdinaryLogin login(dbName, U("insttab"), 901);
    ASSERT_TRUE(connectAs(login.name, login.password));
    {
        Tvedinst t(db.get());
        t.PrepareView(0);
        TVSQL *v = t.GetView();
        v->BuildSelectList();
        EXPECT_EQ(column(v->GetSelectList() + v->GetFromClause() + U(" where id between 9000 and 9999 order by id")),
                  (QStringList{U("9001"), U("9002"), U("9003")}));
        // An institution of another district is answered like an id that does not exist: code 2.
        EXPECT_EQ(t.ReadRecord(U("9101"), true).code, 2);

        ASSERT_EQ(t.ReadRecord(U("9002"), true).code, 0);
        t.SetEdited(Tvedinst::Kindedinst, U("Сады"));
        t.SetEdited(Tvedinst::Typeedinst, U("Детсад"));
        TRCmd r = t.UpdateRecord(true);
        EXPECT_EQ(r.code, 0) << S(boxes.errors());
        EXPECT_EQ(t.GetKindedinst(2), U("Сады"));

        // The insert takes the record now in the object, with the kind and type just changed,
        // under a new name. Afterwards the object holds the new row, so the next update is aimed
        // at that one and no longer at 9002.
        t.SetEdited(Tvedinst::Nameedinst, U("Сад А5"));
        r = t.InsertRecord(true);
        ASSERT_EQ(r.code, 0) << S(boxes.errors());
        EXPECT_EQ(t.GetNameedinst(2), U("Сад А5"));

        // No type of this name exists, which comes out only when the statement runs. The message
        // opens with the general line about the failed change and must also contain the unknown
        // name.
        t.SetEdited(Tvedinst::Typeedinst, U("Лицей"));
        boxes.clear();
        r = t.UpdateRecord(true);
        EXPECT_EQ(r.code, 1);
        ASSERT_EQ(boxes.errors().size(), 1);
        EXPECT_TRUE(boxes.errors()[0].startsWith(U("Не удалось изменить запись в таблице\n")));
        EXPECT_TRUE(boxes.errors()[0].contains(U("Лицей"))) << S(boxes.errors());

        db.reset();
        ASSERT_TRUE(connectAs(testdb::adminLogin(), testdb::adminPassword()));
        // The value comes from the refused update, which still returns the id of the inserted row.
        // The names have landed as ids: Сады as kind 902, Детсад as type 902.
        EXPECT_EQ(stored(r.value), U("Сад А5|901|Село|902|902||a2@x.ru|Работает||"));
        EXPECT_EQ(scalar(U("select kindid || '|' || typeid from edinstitutes where id=9002")), U("902|902"));
        // Deletes the new institution and gives 9002 its old kind and type again.
        testdb::exec(dbName, U("delete from edinstitutes where id=") + r.value
                                 + U("; update edinstitutes set kindid=901, typeid=901 where id=9002"));
    }
    db.reset();
}

// An ordinary login's update or delete of another district's institution touches no row: it
// hears so and the row stays; an admin's update of the same row goes through.
TEST_F(Institutions, ChangesOfAnInstitutionOutOfSightFailWithAMessage)
{
    institutions::OrdinaryLogin login(dbName, U("instout"), 901);
    // Read before the login is switched, as the state that must still hold after the four refused
    // changes.
    const QString before = stored(U("9101"));
    ASSERT_TRUE(connectAs(login.name, login.password));
    {
        // The directory is read by every login, so the form holds the stored row.
        Tei ei(db.get());
        ASSERT_EQ(ei.ReadRecord(U("9101"), true).code, 0);
        ei.SetEdited(Tei::Nameedinst, U("Чужая"));
        Tvedinst view(db.get());
        // This login cannot read 9101 through the view, so the form is filled by hand and then
        // given the id. The five columns match those that Tei requires, so that the update gets as
        // far as the database.
        for (const auto &[column, value] : {std::pair{Tvedinst::Nameedinst, "Чужая"}, {Tvedinst::Region, "Район Б"},
                                            {Tvedinst::Cityvillage, "Город"}, {Tvedinst::Kindedinst, "Школы"},
                                            {Tvedinst::Typeedinst, "СОШ"}})
            view.SetEdited(column, U(value));
        view.SetRecordId(U("9101"));
        // The calls share the two forms and run in this order. The server reports no error for a
        // statement that touches no row, so the refusal has to come from the class: code 1, no
        // statement and the message for a change or a deletion.
        const struct {
            const char *what;
            std::function<TRCmd()> run;
            QString message;
        } cases[] = {
            {"Tei update", [&] { return ei.UpdateRecord(true); }, Tdbtable::kNotChanged},
            {"Tei delete", [&] { return ei.DeleteRecord(U("9101"), true); }, Tdbtable::kNotDeleted},
            {"Tvedinst update", [&] { return view.UpdateRecord(true); }, Tdbtable::kNotChanged},
            {"Tvedinst delete", [&] { return view.DeleteRecord(U("9101"), true); }, Tdbtable::kNotDeleted},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            boxes.clear();
            const TRCmd r = c.run();
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.sql, QString());
            EXPECT_EQ(boxes.errors(), QStringList{c.message});
        }
    }
    // The block above has ended, so the forms that hold this connection are gone before it is
    // closed.
    db.reset();
    ASSERT_TRUE(connectAs(testdb::adminLogin(), testdb::adminPassword()));
    EXPECT_EQ(stored(U("9101")), before);
    {
        Tei ei(db.get());
        // Cleared once for both updates below, so that the final check covers the change and the
        // change back.
        boxes.clear();
        ASSERT_EQ(ei.ReadRecord(U("9101"), true).code, 0);
        ei.SetEdited(Tei::Nameedinst, U("Школа Б1 новая"));
        EXPECT_EQ(ei.UpdateRecord(true).code, 0);
        EXPECT_EQ(scalar(U("select nameedinst from edinstitutes where id=9101")), U("Школа Б1 новая"));
        // The old name is put back through the class itself, so that the row equals its first
        // state again.
        ei.SetEdited(Tei::Nameedinst, U("Школа Б1"));
        EXPECT_EQ(ei.UpdateRecord(true).code, 0);
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    }
    EXPECT_EQ(stored(U("9101")), before);
}

// ---- Tkedinst, Ttedinst --------------------------------------------------------------------

TEST_F(Institutions, KindsAndTypesTranslateBetweenIdsAndNames)
{
    // Both lookups are driven through their common base class; only table, column, caption and
    // sample name differ, and the expected statements are put together from these.
    const struct {
        const char *cls;
        std::function<std::unique_ptr<TInstitutionLookup>(TCstavrel *)> make;
        const char *table;
        const char *column;
        const char *caption;
        const char *id;
        const char *name;
    } cases[] = {
        {"Tkedinst", [](TCstavrel *d) { return std::make_unique<Tkedinst>(d); }, "kindsedinsts", "kindedinst",
         "Справочник видов учреждений", "902", "Сады"},
        {"Ttedinst", [](TCstavrel *d) { return std::make_unique<Ttedinst>(d); }, "typesedinsts", "typeedinst",
         "Справочник типов учреждений", "902", "Детсад"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cls);
        const QString table = U(c.table), column = U(c.column);
        auto t = c.make(db.get());
        EXPECT_EQ(t->TableInfo(1), U(c.caption));
        EXPECT_EQ(t->SequenceName(), table + U("_id_seq"));

        // An empty id gives code 2 without a statement, while an unknown number further down gives
        // code 2 with the statement that was run.
        TRCmd r = t->ReadRecord(QString(), true);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.sql, QString());
        r = t->ReadRecord(U(c.id), true);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.sql, U(" select id, ") + column + U(" from ") + table + U(" where id=") + U(c.id) + U(";"));
        EXPECT_EQ(t->ColumnInfo(0, 2), U(c.name));

        // Works as for institutions: the name finds its id, and excluding that id leaves nothing
        // to find.
        r = t->IdentifyRecord(QString());
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.value, U(c.id));
        r = t->IdentifyRecord(U(c.id));
        EXPECT_EQ(r.code, 2);

        EXPECT_EQ(t->UpdateRecord(false).sql, QString());
        t->SetEdited(0, U("Новое 'имя'"));
        r = t->UpdateRecord(false);
        EXPECT_EQ(r.sql, U(" update ") + table + U(" set ") + column + U("='Новое \"имя\"' where id=") + U(c.id) + U(";"));
        r = t->InsertRecord(false);
        EXPECT_EQ(r.sql, U(" insert into ") + table + U("(id, ") + column + U(") values (") + r.value + U(", 'Новое \"имя\"');"));
        t->SetEdited(0, QString());
        boxes.clear();
        EXPECT_EQ(t->InsertRecord(false).code, 1);
        // Both classes use this one text, so an empty kind is also reported as an empty type.
        EXPECT_EQ(boxes.errors(), QStringList{U("Пустое значение типа!")});

        r = t->ReadRecord(U("123456"), true);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.sql, U(" select id, ") + column + U(" from ") + table + U(" where id=123456;"));
        EXPECT_EQ(t->ColumnInfo(0, 2), QString());

        EXPECT_EQ(t->CachedIndexOf(U("901")), 0);
        // The row is renamed behind the cache. A second lookup that read the table again would
        // pick up the new name; the last check shows that the old one is still held.
        testdb::exec(dbName, U("update ") + table + U(" set ") + column + U("='другое' where id=901"));
        EXPECT_EQ(t->CachedIndexOf(U("901")), 0);
        // The second letter of the class name tells the cases apart: k for Tkedinst restores
        // Школы, otherwise СОШ.
        testdb::exec(dbName, U("update ") + table + U(" set ") + column + U("=") + (c.cls[1] == 'k' ? U("'Школы'") : U("'СОШ'"))
                                 + U(" where id=901"));
        EXPECT_NE(t->Cache()->GetValue(0), U("другое"));

        // The lookups have no list of their own: preparing one is allowed, but leaves no
        // definition and the mode at 0.
        t->PrepareView(0);
        EXPECT_EQ(t->GetView(), nullptr);
        EXPECT_EQ(t->ViewMode(), 0);
    }
}

TEST_F(Institutions, LookupAccessorsGiveEditedAndSqlValues)
{
    Tkedinst k(db.get());
    EXPECT_EQ(k.GetKindedinst(0), U("kindedinst"));
    EXPECT_EQ(k.GetKindedinst(1), U("Вид учреждения"));
    EXPECT_EQ(k.GetKindedinst(3), U("kindsedinsts.kindedinst"));
    k.SetEdited(Tkedinst::Kindedinst, U(" Сады "));
    // The order matters: cleaning turns " Сады " into Сады, and the SQL value is then made from
    // the cleaned text, giving 'Сады' in quotes.
    k.NormalizeValues();
    k.MakeSqlValues();
    EXPECT_EQ(k.GetKindedinst(4), U("Сады"));
    EXPECT_EQ(k.GetKindedinst(5), U("'Сады'"));
    // The lookups also accept 4, the edited value, and 5, its SQL form, so "error" begins at 6
    // here and not at 4 as in the institution classes.
    EXPECT_EQ(k.GetKindedinst(6), U("error"));
    EXPECT_EQ(k.GetKindedinst(-1), U("error"));

    // Groups and additions are named only: a read leaves them empty.
    Ttedinst t(db.get());
    ASSERT_EQ(t.ReadRecord(U("901"), true).code, 0);
    EXPECT_EQ(t.GetTypeedinst(2), U("СОШ"));
    EXPECT_EQ(t.GetGroupname(0), U("groupname"));
    EXPECT_EQ(t.GetGroupname(1), U("КлассКурсГруппа"));
    EXPECT_EQ(t.GetAddname(0), U("addname"));
    EXPECT_EQ(t.GetAddname(1), U("Дополнительно"));
    EXPECT_EQ(t.GetGroupname(2), QString());
    EXPECT_EQ(t.GetAddname(4), QString());
    EXPECT_EQ(t.GetAddname(5), QString());
    EXPECT_EQ(t.GetTypeedinst(1), U("Тип учреждения"));
    // The card reads the group naming through GetValue.
    const TRCmd g = t.GetValue(t.GetTypeedinst(0), TdmbADO::SqlText(U("СОШ")), t.GetGroupname(0));
    EXPECT_EQ(g.value, U("Класс"));
}

} // namespace
