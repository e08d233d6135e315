// Who sees and changes which institution is decided by the database: the view vedinst, the
// policies of edinstitutes and the guard of the school-module information. Each case runs as
// a login of its own through the data source, with statements of its own making.

#include "TestLogins.h"

#include <QFile>

namespace {

QString U(const char *utf8) { return QString::fromUtf8(utf8); }

// Two districts of the home region with their institutions; a third district nobody holds.
const char *kFixture = R"(
insert into regions (id, region, idregionrf) values (901, 'Район А', 13), (902, 'Район Б', 13), (903, 'Район В', 13);
insert into kindsedinsts (id, kindedinst) values (901, 'Школы'), (902, 'Сады');
insert into typesedinsts (id, typeedinst, groupname, addname) values (901, 'СОШ', 'Класс', 'Литера'), (902, 'Детсад', 'Группа', 'Возраст');
insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid, email, statusei, schmodule, urlei) values
  (9001, 'Школа А1', 901, 'Город', 901, 901, 'a1@x.ru', 'Работает', 'из модуля', 'a1.ru'),
  (9002, 'Школа А2', 901, 'Село', 901, 901, 'a2@x.ru', 'Работает', '', ''),
  (9003, 'Сад А3', 901, 'Село', 902, 902, '', 'Работает', '', ''),
  (9101, 'Школа Б1', 902, 'Город', 901, 901, 'b1@x.ru', 'Работает', '', ''),
  (9102, 'Сад Б2', 902, 'Город', 902, 902, '', 'Закрыто', '', ''),
  (9201, 'Школа В1', 903, 'Село', 901, 901, '', 'Работает', '', '');
)";

// The rows are loaded once for the whole suite and shared by its tests, so a test that adds or
// changes institutions, kinds or rights has to put them back at its end. Ids from 9301 up belong
// to single tests.
class InstitutionRights : public testdb::LoginsTest {
protected:
    // Login a holds district 901, b holds 902, and one holds no district but the single
    // institution 9002, which lies in a's district. District 903 with its institution 9201 is
    // granted to nobody.
    static void SetUpTestSuite()
    {
        // The login adm goes in a list of its own and gets no row in loginrights below. That it
        // still sees and changes every institution therefore comes from being an admin, not from a
        // grant.
        SetUpLogins(QStringLiteral("inst"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("one")},
                    {QStringLiteral("adm")});
        // The fixture goes first because the grants name its districts and institution 9002. The
        // call to arg binds to the insert alone, so the fixture text is not searched for
        // placeholders, and one call with three arguments fills all three in a single pass.
        testdb::exec(dbName, QString::fromUtf8(kFixture) +
                                 QStringLiteral("insert into loginrights (login, regionid, idei) values"
                                                " ('%1', 901, null), ('%2', 902, null), ('%3', null, 9002);")
                                     .arg(logins->login(QStringLiteral("a")), logins->login(QStringLiteral("b")),
                                          logins->login(QStringLiteral("one"))));
    }

    // The stored row, to compare before and after a refused write.
    QString stored(int id)
    {
        return owner(QStringLiteral("select concat_ws('|', nameedinst, regionid, cityvillage, kindid, typeid, addinformation,"
                                    " email, statusei, schmodule, urlei) from edinstitutes where id=%1")
                         .arg(id));
    }
};

// The filter on rights sits in the view: the same login that finds two or three rows in vedinst
// counts all six in edinstitutes. A change that also hid rows of the table itself would fail the
// count.
TEST_F(InstitutionRights, EachLoginSeesItsOwnInstitutionsInTheView)
{
    const struct {
        const char *login;
        // Written in ascending order, since the query sorts by id and the lists are compared item
        // by item.
        QStringList ids;
    } cases[] = {
        {"a", {U("9001"), U("9002"), U("9003")}},
        {"b", {U("9101"), U("9102")}},
        {"one", {U("9002")}},
        {"adm", {U("9001"), U("9002"), U("9003"), U("9101"), U("9102"), U("9201")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.login);
        // The whole list is compared, so a row too many fails just as a missing one does.
        EXPECT_EQ(testdb::rows(as(c.login), U("select id from vedinst where id between 9000 and 9999 order by id")), c.ids);
        // The directory itself is read by every login.
        EXPECT_EQ(testdb::value(as(c.login), U("select count(*) from edinstitutes where id between 9000 and 9999")), U("6"));
    }
    // Names in place of ids, the mail column under its own name.
    EXPECT_EQ(testdb::rows(as("a"), U("select concat_ws('|', id, nameedinst, region, cityvillage, kindedinst, typeedinst,"
                                      " emails, statusei, schmodule, urlei) from vedinst where id=9001")),
              QStringList{U("9001|Школа А1|Район А|Город|Школы|СОШ|a1@x.ru|Работает|из модуля|a1.ru")});
}

// Every statement here aims at rows outside the rights of its login, some directly at the table
// and some through the view, since the two paths are guarded separately.
TEST_F(InstitutionRights, NoLoginChangesWhatItDoesNotSeeEvenWithItsOwnStatements)
{
    const struct {
        const char *login;
        const char *sql;
        // The row to compare. Where a statement would touch several rows, this is one of them:
        // 9101 for the move of all of district 902, 9201 for the update of everything except 9002.
        int id;
    } cases[] = {
        {"a", "update edinstitutes set nameedinst='Чужая' where id=9101", 9101},
        {"a", "delete from edinstitutes where id=9101", 9101},
        {"a", "update vedinst set nameedinst='Чужая' where id=9101", 9101},
        {"a", "delete from vedinst where id=9102", 9102},
        {"a", "update edinstitutes set regionid=901 where regionid=902", 9101},
        {"b", "update edinstitutes set statusei='Закрыто' where regionid=901", 9001},
        {"b", "delete from edinstitutes where id in (9001, 9002, 9003, 9201)", 9002},
        {"one", "update edinstitutes set nameedinst='Соседняя' where id=9001", 9001},
        {"one", "delete from edinstitutes where id=9003", 9003},
        {"one", "update vedinst set urlei='x.ru' where id<>9002", 9201},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        const QString before = stored(c.id);
        const testdb::Outcome o = testdb::run(as(c.login), U(c.sql));
        // Both outcomes count as refusal. A row policy hides foreign rows from update and delete
        // without raising an error, so the statement succeeds with 0 rows, while other guards
        // raise an error.
        EXPECT_TRUE(!o.ok || o.rows == 0) << o.rows;
        // The row count is only what the statement reports, so the stored row is compared as well.
        EXPECT_EQ(stored(c.id), before);
    }
}

// Adding needs a district: the right to one institution gives no right to add its neighbours, and
// a district right covers that district only.
TEST_F(InstitutionRights, OnlyLoginsHoldingADistrictAddInstitutions)
{
    // Chained calls to arg fill the lowest placeholder left, so the id goes in first and the
    // district second.
    const QString insert = U("insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid)"
                             " values (%1, 'Новая', %2, 'Село', 901, 901)");
    // District 901 is the one where this login's own institution 9002 lies, so the refusal shows
    // that the grant does not widen to the district around it.
    const testdb::Outcome single = testdb::run(as("one"), insert.arg(9301).arg(901));
    EXPECT_FALSE(single.ok);
    // This is PostgreSQL's own message about a row-level security policy, in Russian. The check
    // holds only while the server sends its messages in that language.
    EXPECT_TRUE(single.error.contains(U("политику защиты на уровне строк"))) << single.error.toStdString();
    const testdb::Outcome viaView = testdb::run(
        as("one"), U("insert into vedinst (id, nameedinst, region, cityvillage, kindedinst, typeedinst)"
                     " values (9302, 'Новая', 'Район А', 'Село', 'Школы', 'СОШ')"));
    EXPECT_FALSE(viaView.ok);
    // Neither the direct insert nor the one through the view may leave a row behind.
    EXPECT_EQ(owner(U("select count(*) from edinstitutes where id in (9301, 9302)")), U("0"));

    // A district login adds; the new institution of its district is then its own.
    EXPECT_TRUE(testdb::run(as("a"), insert.arg(9303).arg(901)).ok);
    // No grant was written for 9303. It becomes visible through its regionid 901 alone, which is
    // how later additions come under a district login.
    EXPECT_EQ(testdb::value(as("a"), U("select nameedinst from vedinst where id=9303")), U("Новая"));
    // Not to a district it does not hold, neither directly nor through the view: it could
    // neither see, mend nor delete what it added there. An admin adds anywhere.
    const testdb::Outcome elsewhere = testdb::run(as("a"), insert.arg(9304).arg(903));
    EXPECT_FALSE(elsewhere.ok);
    EXPECT_TRUE(elsewhere.error.contains(U("политику защиты на уровне строк"))) << elsewhere.error.toStdString();
    EXPECT_FALSE(testdb::run(as("a"), U("insert into vedinst (id, nameedinst, region, cityvillage, kindedinst, typeedinst)"
                                        " values (9306, 'Новая', 'Район В', 'Село', 'Школы', 'СОШ')"))
                     .ok);
    EXPECT_EQ(owner(U("select count(*) from edinstitutes where id in (9304, 9306)")), U("0"));
    EXPECT_TRUE(testdb::run(as("adm"), insert.arg(9305).arg(903)).ok);
    // 9304 was refused, so the range removes 9303 and 9305.
    testdb::exec(dbName, U("delete from edinstitutes where id between 9303 and 9305"));
}

// An update is judged by the district the row is in before it, unlike an insert: login a may send
// its institution to 903, a district where it could not add one.
TEST_F(InstitutionRights, AChangedInstitutionMayLeaveTheLoginsSight)
{
    // The row is made for this test, so that no institution of the shared fixture changes its
    // district.
    testdb::exec(dbName, U("insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid)"
                           " values (9310, 'Переезжающая', 901, 'Село', 901, 901)"));
    const testdb::Outcome o = testdb::run(as("a"), U("update vedinst set region='Район В' where id=9310"));
    EXPECT_TRUE(o.ok) << o.error.toStdString();
    EXPECT_EQ(o.rows, 1);
    EXPECT_EQ(owner(U("select regionid from edinstitutes where id=9310")), U("903"));
    // Once in 903 the row is outside a's rights, so it is gone from the view and an update of the
    // table finds 0 rows to change.
    EXPECT_EQ(testdb::value(as("a"), U("select count(*) from vedinst where id=9310")), U("0"));
    // And it cannot be fetched back.
    EXPECT_EQ(testdb::run(as("a"), U("update edinstitutes set regionid=901 where id=9310")).rows, 0);
    testdb::exec(dbName, U("delete from edinstitutes where id=9310"));
}

// A login with a single institution may change its row but not the district in it, whereas a
// district login may move its institutions away.
TEST_F(InstitutionRights, ALoginWorkingWithOneInstitutionDoesNotMoveItToAnotherDistrict)
{
    // It would count as working in the district it moved it to.
    const char *moves[] = {
        "update edinstitutes set regionid=902 where id=9002",
        "update vedinst set region='Район Б' where id=9002",
    };
    for (const char *sql : moves) {
        SCOPED_TRACE(sql);
        const testdb::Outcome o = testdb::run(as("one"), U(sql));
        // An error is required here, not merely 0 rows: the login does have the right to update
        // 9002, so only a check of the new district can stop the move.
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.error.contains(U("может только район, в котором оно находится, или администратор региона")))
            << o.error.toStdString();
    }
    EXPECT_EQ(owner(U("select regionid from edinstitutes where id=9002")), U("901"));
    // Everything else of its institution it changes.
    const testdb::Outcome renamed = testdb::run(as("one"), U("update vedinst set cityvillage='Посёлок' where id=9002"));
    EXPECT_TRUE(renamed.ok) << renamed.error.toStdString();
    EXPECT_EQ(renamed.rows, 1);
    EXPECT_EQ(owner(U("select regionid || '|' || cityvillage from edinstitutes where id=9002")), U("901|Посёлок"));
    // Later tests compare against 9002, so its fixture value is put back.
    testdb::exec(dbName, U("update edinstitutes set cityvillage='Село' where id=9002"));
}

// The guard looks at whether the text changes, not at whether the column is named in the
// statement. Writing back the stored text passes, clearing it to null does not, and a new row may
// carry an empty text but not a filled one.
TEST_F(InstitutionRights, OnlyAdminsChangeTheSchoolModuleInformation)
{
    const struct {
        const char *login;
        const char *sql;
        bool allowed;
    } cases[] = {
        {"a", "update edinstitutes set schmodule='правка' where id=9001", false},
        {"a", "update vedinst set schmodule='правка' where id=9001", false},
        {"a", "update edinstitutes set schmodule=null where id=9001", false},
        {"one", "update vedinst set schmodule='правка' where id=9002", false},
        {"a", "insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid, schmodule)"
              " values (9320, 'С модулем', 901, 'Село', 901, 901, 'сведения')",
         false},
        // Other columns of the same row, and an insert with an empty text, stay the login's own.
        {"a", "update vedinst set schmodule='из модуля', urlei='new-a1.ru' where id=9001", true},
        {"a", "insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid, schmodule)"
              " values (9321, 'Без модуля', 901, 'Село', 901, 901, '')",
         true},
        {"adm", "update vedinst set schmodule='сведения админа' where id=9101", true},
        {"adm", "update edinstitutes set schmodule='' where id=9101", true},
    };
    // The order of the cases matters. The allowed update of 9001 writes "из модуля" again, which
    // is no change only because the three refused cases before it left that text in place. The two
    // admin cases fill 9101 and then empty it, which restores the fixture.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        const testdb::Outcome o = testdb::run(as(c.login), U(c.sql));
        EXPECT_EQ(o.ok, c.allowed) << o.error.toStdString();
        if (!c.allowed) {
            // The wording is checked so that a refusal for some other reason, such as a row
            // policy, does not pass for the guard.
            EXPECT_TRUE(o.error.contains(U("Информацию со школьного модуля изменяет только администратор")))
                << o.error.toStdString();
        }
    }
    // The text is the fixture's, while urlei has its new value, so the allowed update was carried
    // out in full.
    EXPECT_EQ(owner(U("select schmodule || '|' || urlei from edinstitutes where id=9001")), U("из модуля|new-a1.ru"));
    EXPECT_EQ(owner(U("select count(*) from edinstitutes where id=9320")), U("0"));
    testdb::exec(dbName, U("delete from edinstitutes where id=9321; update edinstitutes set urlei='a1.ru' where id=9001"));
}

// The view shows names where the table holds ids. This follows one institution through insert,
// update and delete by names and reads the ids from the table each time.
TEST_F(InstitutionRights, NamesWrittenThroughTheViewLandAsIds)
{
    const testdb::Outcome added = testdb::run(
        as("a"), U("insert into vedinst(id, nameedinst, region, cityvillage, kindedinst, typeedinst, addinformation,"
                   " emails, statusei, schmodule, urlei) values (9330, 'Сад А4', 'Район А', 'Село', 'Сады', 'Детсад',"
                   " 'прим.', 'a4@x.ru', 'Работает', '', 'a4.ru');"));
    // The update and the delete below work on this row, so the test stops here if it was not
    // added.
    ASSERT_TRUE(added.ok) << added.error.toStdString();
    // "Район А" became 901, and "Сады" and "Детсад" became 902 each, in different directories. The
    // empty place after the status is schmodule, given as an empty text.
    EXPECT_EQ(stored(9330), U("Сад А4|901|Село|902|902|прим.|a4@x.ru|Работает||a4.ru"));

    const testdb::Outcome changed = testdb::run(
        as("a"), U("update vedinst set kindedinst='Школы', typeedinst='СОШ', nameedinst='Школа А4', emails='s@x.ru' where id=9330;"));
    ASSERT_TRUE(changed.ok) << changed.error.toStdString();
    EXPECT_EQ(changed.rows, 1);
    // Kind and type went from 902 to 901, and emails landed in the column email. District,
    // settlement and note were not named in the update and kept their values.
    EXPECT_EQ(stored(9330), U("Школа А4|901|Село|901|901|прим.|s@x.ru|Работает||a4.ru"));

    // Without an id the insert takes the next one from the table's sequence.
    ASSERT_TRUE(testdb::run(as("a"), U("insert into vedinst(nameedinst, region, cityvillage, kindedinst, typeedinst)"
                                       " values ('Школа без номера', 'Район А', 'Город', 'Школы', 'СОШ')"))
                    .ok);
    // Found by name and district, since the id taken from the sequence is not known here.
    EXPECT_EQ(owner(U("select count(*) from edinstitutes where nameedinst='Школа без номера' and regionid=901")), U("1"));

    // Deleting through the view removes the institution.
    EXPECT_EQ(testdb::run(as("a"), U("delete  from vedinst where id=9330;")).rows, 1);
    EXPECT_EQ(owner(U("select count(*) from edinstitutes where id=9330")), U("0"));
    testdb::exec(dbName, U("delete from edinstitutes where nameedinst='Школа без номера'"));
}

// A name must match exactly one row of its directory. None or several is an error that names the
// directory and the value, so an institution is never tied to a guessed id.
TEST_F(InstitutionRights, ANameOfNoRowOrOfSeveralRowsIsRefused)
{
    // Two kinds with one name can be stored, so the lookup has to notice the ambiguity itself.
    testdb::exec(dbName, U("insert into kindsedinsts (id, kindedinst) values (903, 'Двойной'), (904, 'Двойной')"));
    // The placeholders are district, kind and type. Each insert case spoils one of them and keeps
    // the other two valid, so the message can only be about that one.
    const QString insert = U("insert into vedinst(id, nameedinst, region, cityvillage, kindedinst, typeedinst)"
                             " values (9340, 'Проба', '%1', 'Село', '%2', '%3')");
    // An empty name is looked up like any other and not taken as null, and letter case counts:
    // "район а" does not find "Район А".
    const struct {
        QString sql;
        const char *message;
    } cases[] = {
        {insert.arg(U("Нет такого района"), U("Школы"), U("СОШ")), "В таблице «Справочник районов» нет записи «Нет такого района»"},
        {insert.arg(U("Район А"), U("Двойной"), U("СОШ")), "В таблице «Справочник видов учреждений» несколько записей «Двойной»"},
        {insert.arg(U("Район А"), U("Школы"), U("")), "В таблице «Справочник типов учреждений» нет записи «»"},
        {insert.arg(U("район а"), U("Школы"), U("СОШ")), "В таблице «Справочник районов» нет записи «район а»"},
        {U("update vedinst set typeedinst='Нет типа' where id=9002"), "В таблице «Справочник типов учреждений» нет записи «Нет типа»"},
        {U("update vedinst set kindedinst='Двойной', nameedinst='Изменено' where id=9002"),
         "В таблице «Справочник видов учреждений» несколько записей «Двойной»"},
    };
    const QString before = stored(9002);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        const testdb::Outcome o = testdb::run(as("a"), c.sql);
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.error.contains(U(c.message))) << o.error.toStdString();
    }
    EXPECT_EQ(owner(U("select count(*) from edinstitutes where id=9340")), U("0"));
    // The last case also sets a valid new name for 9002. That the row is unchanged shows that a
    // failed lookup stops the whole update, not just its own column.
    EXPECT_EQ(stored(9002), before);
    // This delete relies on no institution having taken either kind, since the foreign key would
    // otherwise refuse it.
    testdb::exec(dbName, U("delete from kindsedinsts where id in (903, 904)"));
}

// Run as adm, so that the refusal comes from the foreign keys and not from missing rights. The
// fixture uses each of the three rows: kind 901 for the schools, type 902 for the kindergartens,
// district 902 for 9101 and 9102.
TEST_F(InstitutionRights, DirectoriesStillNamedCannotBeDeleted)
{
    for (const char *sql : {"delete from kindsedinsts where id=901", "delete from typesedinsts where id=902",
                            "delete from regions where id=902"}) {
        SCOPED_TRACE(sql);
        const testdb::Outcome o = testdb::run(as("adm"), U(sql));
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.error.contains(U("внешнего ключа"))) << o.error.toStdString();
    }
    EXPECT_EQ(owner(U("select count(*) from kindsedinsts where id=901")), U("1"));
}

TEST_F(InstitutionRights, RightsAreGrantedByAdminsAndReadByTheirLogin)
{
    // The table also holds the grants of b and one, so a single row shows that a login reads only
    // its own.
    EXPECT_EQ(testdb::rows(as("a"), U("select regionid from loginrights")), QStringList{U("901")});
    // Granting itself a district would open everything in it, so a login must not write here even
    // under its own name. The count below confirms that 9101 stayed out of sight.
    const testdb::Outcome own = testdb::run(
        as("a"), U("insert into loginrights (login, regionid) values (session_user, 902)"));
    EXPECT_FALSE(own.ok);
    EXPECT_EQ(testdb::value(as("a"), U("select count(*) from vedinst where id=9101")), U("0"));

    // An admin grants a single institution; the login then works with it at once.
    ASSERT_TRUE(testdb::run(as("adm"), U("insert into loginrights (login, idei) values ('%1', 9101)")
                                           .arg(logins->login(QStringLiteral("a"))))
                    .ok);
    // 9101 lies in district 902, which a does not hold. A grant for one institution adds to the
    // district grant, so one login can have both kinds.
    EXPECT_EQ(testdb::value(as("a"), U("select count(*) from vedinst where id=9101")), U("1"));
    EXPECT_EQ(testdb::run(as("a"), U("update edinstitutes set addinformation='своя' where id=9101")).rows, 1);
    // The note goes back to null and not to an empty text, because stored() tells the two apart.
    testdb::exec(dbName, U("delete from loginrights where idei=9101; update edinstitutes set addinformation=null where id=9101"));
}

// The demo region: two ordinary logins of different districts, types with their group names.
TEST_F(InstitutionRights, TheDemoGivesTwoLoginsTwoDistricts)
{
    // The demo script gets a database of its own, so its rows do not mix with the fixture and the
    // whole can be dropped at the end.
    const QString database = testdb::createDatabase(QStringLiteral("instdemo"));
    // The variable must point at the source directory. When it is unset the path becomes
    // /db/demo.sql.
    QFile demo(qEnvironmentVariable("STAVREL_SOURCE_DIR") + QStringLiteral("/db/demo.sql"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    testdb::exec(database, QString::fromUtf8(demo.readAll()));
    {
        QSqlDatabase d = testdb::open(QStringLiteral("instdemo"), database, testdb::adminLogin(), testdb::adminPassword());
        // A null idei marks a grant for a whole district, so grants for single institutions are
        // left out of this list.
        EXPECT_EQ(testdb::rows(d, U("select login || ':' || regionid from loginrights where idei is null order by login")),
                  (QStringList{U("demo:1"), U("demo2:2")}));
        // coalesce makes a null count as empty, so both kinds of missing name are found.
        EXPECT_EQ(testdb::value(d, U("select count(*) from typesedinsts where coalesce(groupname, '') = '' or coalesce(addname, '') = ''")),
                  U("0"));
        for (const char *district : {"1", "2"}) {
            SCOPED_TRACE(district);
            EXPECT_GE(testdb::value(d, U("select count(*) from edinstitutes where regionid=%1").arg(U(district))).toInt(), 5);
            EXPECT_GE(testdb::value(d, U("select count(distinct kindid) from edinstitutes where regionid=%1").arg(U(district))).toInt(), 3);
        }
        // A null address makes the condition null and is not counted, so institutions with no
        // address at all pass. An empty text is counted and would fail.
        EXPECT_EQ(testdb::value(d, U("select count(*) from edinstitutes where email not like '%@%.ru%'")), U("0"));
        // New rows go on after the demo's own ids.
        EXPECT_EQ(testdb::value(d, U("select nextval('edinstitutes_id_seq') > max(id) from edinstitutes")), U("1"));
        // The connection is closed and its handle leaves the block before removeDatabase, because
        // Qt warns about a connection still in use. The database is dropped last, since PostgreSQL
        // refuses that while a session is connected to it.
        d.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("instdemo"));
    testdb::dropDatabase(database);
}

// The connection log: each login reads its own connections, the admins every login's.
TEST_F(InstitutionRights, EachLoginReadsItsOwnConnectionsOnly)
{
    // Each insert claims the name "someone". The checks below find the real login names instead,
    // so the database sets the name itself.
    for (const char *login : {"a", "b", "adm"})
        EXPECT_TRUE(testdb::run(as(login), U("insert into logconnections (fkdbuser, exefile) values ('someone', 'stavrel')")).ok)
            << login;
    const QString whose = U("select string_agg(distinct fkdbuser, ',') from logconnections");
    // The distinct names are joined by commas, so a single foreign row would already make the text
    // differ.
    EXPECT_EQ(testdb::value(as("a"), whose), logins->login(U("a")));
    EXPECT_EQ(testdb::value(as("b"), whose), logins->login(U("b")));
    EXPECT_EQ(testdb::value(as("adm"), U("select count(distinct fkdbuser) from logconnections")), U("3"));
    // An error is expected, not a delete of 0 rows: the login sees its own rows and still may not
    // remove them.
    EXPECT_EQ(testdb::run(as("a"), U("delete from logconnections")).ok, false);
    // Nor does a login write a connection at another time, by the statement or by its session's
    // time zone.
    for (const char *sql : {"insert into logconnections (fkdbuser, dateconnection, exefile) values ('someone', '2001-01-01', 'stavrel')",
                            "set timezone='Etc/GMT+12'; insert into logconnections (exefile) values ('stavrel'); reset timezone;",
                            "set timezone='XXX-167'; insert into logconnections (exefile) values ('stavrel'); reset timezone;"}) {
        const testdb::Outcome o = testdb::run(as("a"), U(sql));
        // The inserts succeed, so a forged time is not refused but replaced. Resetting the time
        // zone keeps the setting from lasting beyond the statement on this connection.
        EXPECT_TRUE(o.ok) << sql << ": " << o.error.toStdString();
    }
    // An hour leaves room for a slow run and still catches all three attempts: a time taken from a
    // session 12 hours behind UTC is 43200 seconds off for a reader at UTC, and one 167 hours
    // ahead is off by far more. abs covers both directions.
    EXPECT_EQ(owner(U("select count(*) from logconnections where abs(extract(epoch from dateconnection - localtimestamp)) > 3600")),
              U("0"));
}

} // namespace
