// The eight tables of a worker's records through the program's own connection: the exact
// statements, codes and messages of each class, its own rules (the academic-year split, the
// rate and the hours), and the writes themselves as an admin and as an ordinary login.

#include "ProgramDatabase.h"
#include "TableCases.h"
#include "TestLogins.h"
#include "Ucvcnfngbk.h"
#include "Ucvnagruzka.h"
#include "Ucvtacyear.h"
#include "Ucvtatt.h"
#include "Ucvtawards.h"
#include "Ucvtcurses.h"
#include "Ucvteachers.h"
#include "Ucvtspecialyties.h"
#include "Ucvworkers.h"
#include "Ucvws.h"
#include "Ucworkercard.h"
#include "WorkersFixture.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Worker 900 has one record of every kind (a place at school 9001 of district A); worker 920
// has every record twice, so that identifying one finds two, but his academic years, of which
// the database keeps one a year; worker 910 works at school 9101 of district B.
const char *kRecords = R"(
insert into teachers (id, surname, name, fname, sex, dtb, educationid) values
  (900, 'Петрова', 'Анна', 'Ивановна', 'жен.', '1980-03-02', 901),
  (910, 'Сидоров', 'Иван', 'Петрович', 'муж.', '1975-01-01', 901),
  (920, 'Кузнецова', 'Мария', 'Олеговна', 'жен.', '1985-06-07', 901);
insert into tacyear (id, idteacher, acyear, acyb, acye, exped, retstazh, retage) values
  (900, 900, '2022-2023', 2022, 2023, 10, false, true), (910, 910, '2022-2023', 2022, 2023, 3, false, false),
  (920, 920, '2020-2021', 2020, 2021, 1, false, false), (921, 920, '2019 - 2020', 2019, 2020, 1, false, false);
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, razryadid, exedinst, exdolzhn, stavka) values
  (900, 900, 9001, 901, 901, 3, 5, 4, 1.5), (910, 910, 9101, 901, 901, 3, 1, 1, 1),
  (920, 920, 9001, 901, 901, 3, 1, 1, 1), (921, 920, 9001, 901, 901, 3, 1, 1, 1);
insert into nagruzka (id, workspaceid, predmetid, namegroup, addinf, booksinf, hours) values
  (900, 900, 901, '5а', 'осн', 'Алгебра', 18), (920, 920, 901, '6б', '', '', 1), (921, 920, 901, '6б', '', '', 2);
insert into confngrbks (id, ngrid, bookid) values (900, 900, 901), (920, 920, 901), (921, 920, 901);
insert into teacherspecialnosts (id, teacherid, specialnostid) values (900, 900, 901), (920, 920, 901), (921, 920, 901);
insert into teachercurses (id, teacherid, spacecurseid, nmproblem, dtbc, dtec) values
  (900, 900, 901, 'Тема', '2021-01-11', '2021-01-22'),
  (920, 920, 901, '', '2019-02-01', '2019-02-10'), (921, 920, 901, '', '2019-02-01', '2019-02-10');
insert into teacherattestations (id, teacherid, categid, razryadid, dtatt) values
  (900, 900, 901, 7, '2020-05-05'), (920, 920, 901, null, '2018-03-03'), (921, 920, 901, null, '2018-03-03');
insert into teacherawards (id, teacherid, awardid, yearaw) values
  (900, 900, 901, 2019), (920, 920, 901, 2017), (921, 920, 901, 2017);
insert into books (id, namebook, predmetid) values (902, 'Физика', 902);
insert into specialities (id, speciality) values (902, 'учитель физики');
insert into teachers (id, surname, name, fname, sex, dtb, educationid) values
  (930, 'Новикова', 'Ольга', 'Петровна', 'жен.', '1990-01-01', 901),
  (931, 'Новиков', 'Олег', 'Петрович', 'муж.', '1991-01-01', 901),
  (932, 'Орлова', 'Вера', 'Павловна', 'жен.', '1970-07-07', 901);
insert into tacyear (id, idteacher, acyear, acyb, acye, exped) values (932, 932, '2023-2024', 2023, 2024, 20);
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst, exdolzhn, stavka) values
  (932, 932, 9001, 901, 901, 1, 1, 1);
)";

// Comes with code 1 when identification finds more than one row. Worker 920's doubled records are
// there to cause it. In the cases that expect it the result also keeps the select that found the
// rows, while a successful identification expects an empty statement.
const QString kDuplicate = U("При идентификации записи найдены две одинаковые!");
// The ordinary logins' password, set by the suite.
const QString kLoginPassword = QStringLiteral("Tables1x");

using namespace tablecases;

// Builds the action of a delete case. The false passed to DeleteRecord means the statement is
// built and returned but not executed, so the cases can name rows that later tests still need.
std::function<TRCmd(TStandardTable &)> Delete(const char *id)
{
    // The lambda captures the pointer, not the text, so the argument has to outlive the case list.
    // The string literals passed here do.
    return [id](TStandardTable &t) { return t.DeleteRecord(U(id), false); };
}

// Fixture for the statement cases, and base of WorkerLists and WorkerWrites. googletest runs the
// suite set-up once per suite, so each of the three gets its logins and records from a run of its
// own, and rows written in one suite are not counted on in another.
class WorkerTables : public testdb::ProgramDatabaseTest {
protected:
    // Owned by the suite: made in SetUpTestSuite, shared by its tests and deleted in
    // TearDownTestSuite. It is static because the suite functions have no fixture object.
    static inline testdb::TestLogins *logins = nullptr;

    static void SetUpTestSuite()
    {
        // The base set-up runs first and the base tear-down last, so the logins exist only between
        // the two. Hiding the base function by name means that it has to be called explicitly
        // here.
        DatabaseTest::SetUpTestSuite();
        // Makes the districts' logins under the prefix wtb and hands over the records script. The
        // update that follows needs both: it takes the full name of login a and changes row 931 of
        // that script.
        logins = MakeDistrictLogins(QStringLiteral("wtb"), kLoginPassword, dbName, QString::fromUtf8(kRecords));
        // 931, without a place of work yet, was entered by district A.
        testdb::exec(dbName, QStringLiteral("update teachers set creator='%1' where id=931").arg(logins->login(QStringLiteral("a"))));
    }
    static void TearDownTestSuite()
    {
        // The logins go before the base tears down. The pointer is then cleared because it is
        // static and outlives the suite; the next derived suite's set-up assigns it again.
        delete logins;
        logins = nullptr;
        DatabaseTest::TearDownTestSuite();
    }

    // Takes the short name ("a" or "b"), looks up the full login name and reconnects with the
    // shared password. Tests call it before making their table objects, because those are
    // constructed from db.get(). Callers assert the result: going on after a failed connect would
    // check the wrong login's rights.
    bool connectAsLogin(const char *name)
    {
        return connectAs(logins->login(QString::fromUtf8(name)), kLoginPassword);
    }

    // Each case on a table object of its own; nothing may be added to the database.
    void runCases(const QList<Case> &cases) { tablecases::runCases(db.get(), boxes, cases); }
};

// ---- statements, codes and messages of the eight classes -----------------------------------

TEST_F(WorkerTables, AcademicYearStatements)
{
    // A factory rather than an object, so that values set or read by one case cannot leak into the
    // next. The insert case shows the clean-up of typed values: " 900 " becomes 900, "10,5"
    // becomes 10.5, "0" becomes 'false', and " 2023-2024 " gives the text '2023-2024' with the
    // years 2023 and 2024.
    const Make m = Made<Tvtacyear>;
    using T = Tvtacyear;
    // A case is a name, a factory, a preparation and an action, then the expected code, statement,
    // value and messages. Code 0 is success, 1 a refusal or failure, 2 nothing found or no id
    // given, which shows no message. {id} stands in both statement and value, so the id returned
    // must be the one written. Years are matched as numbers: "2019-2020" finds row 921, stored as
    // '2019 - 2020'. Likewise "010" equals the stored 10 and "1" equals True, so that update
    // writes nothing.
    runCases({
        {"read", m, kNone, Read("900"), 0,
         U(" select id, idteacher, acyear, acyb, retstazh, retage, acye, exped from tacyear where id=900;"), U("900"), {}},
        {"read a refused id", m, kNone, Read("900;drop table tacyear"), 1, QString(), QString(),
         {U("Значение «900;drop table tacyear» поля «id» не является числом!")}},
        {"identify by the years alone", m,
         Set({{T::Idteacher, "900"}, {T::Acyear, "2022 - 2023"}, {T::Exped, "1"}, {T::Retstazh, "False"}, {T::Retage, "False"}}),
         Identify(), 0, QString(), U("900"), {}},
        {"identify without the row itself", m, Set({{T::Idteacher, "900"}, {T::Acyear, "2022-2023"}}), Identify("900"), 2,
         QString(), QString(), {}},
        {"identify one of his years", m, Set({{T::Idteacher, "920"}, {T::Acyear, "2019-2020"}}), Identify(), 0,
         QString(), U("921"), {}},
        {"identify a year that is no number", m, Set({{T::Idteacher, "920"}, {T::Acyear, "2020-дцать"}}), Identify(), 1,
         QString(), QString(), {U("Значение «дцать» поля «Конец учебного года» не является числом!")}},
        {"insert", m,
         Set({{T::Idteacher, " 900 "}, {T::Acyear, " 2023-2024 "}, {T::Exped, "10,5"}, {T::Retstazh, "True"}, {T::Retage, "0"}}),
         kInsert, 0,
         U(" insert into vtacyear(id, idteacher, acyear, acyb, acye, exped, retstazh, retage) values ({id}, 900, '2023-2024', 2023, 2024, 10.5, 'true', 'false');"),
         U("{id}"), {}},
        {"insert: the pension before the year", m, Set({{T::Idteacher, "900"}, {T::Retage, "False"}}), kInsert, 1,
         QString(), QString(), {U("Пустое значение по льготе")}},
        {"insert without service", m,
         Set({{T::Idteacher, "900"}, {T::Acyear, "2023-2024"}, {T::Retstazh, "False"}, {T::Retage, "False"}}), kInsert, 1,
         QString(), QString(), {U("Пустое значение педагогического стажа")}},
        {"insert service that is no number", m,
         Set({{T::Idteacher, "900"}, {T::Acyear, "2023-2024"}, {T::Exped, "10 лет"}, {T::Retstazh, "False"}, {T::Retage, "False"}}),
         kInsert, 1, QString(), QString(), {U("Значение «10лет» поля «Пед. стаж» не является числом!")}},
        {"insert a pension that is no truth value", m,
         Set({{T::Idteacher, "900"}, {T::Acyear, "2023-2024"}, {T::Exped, "1"}, {T::Retstazh, "да"}, {T::Retage, "False"}}),
         kInsert, 1, QString(), QString(), {U("Значение «да» поля «Пенс. по льготам» не является логическим!")}},
        {"update: blanks in the year change the text, not the years", m,
         ReadThenSet("900", {{T::Acyear, "2022 -2023"}, {T::Retage, "false"}}), kUpdate, 0,
         U(" update tacyear set acyear='2022 -2023', retage='false' where id=900;"), U("900"), {}},
        {"update nothing", m, ReadThenSet("900", {{T::Retage, "1"}, {T::Exped, "010"}}), kUpdate, 0, QString(), U("900"), {}},
        {"update with an emptied year writes nothing", m, ReadThenSet("900", {{T::Acyear, ""}, {T::Exped, "11"}}), kUpdate,
         1, QString(), U("900"), {U("Пустое значение учебного года")}},
        {"delete through the relation", m, kNone, Delete("900"), 0, U(" delete  from vtacyear where id=900;"), U("900"), {}},
        {"delete an empty id", m, kNone, Delete(""), 2, QString(), QString(), {}},
        {"delete a refused id", m, kNone, Delete("900 or true"), 1, QString(), QString(),
         {U("Значение «900 or true» поля «id» не является числом!")}},
        {"the pensions of a year", m, kNone,
         [](TStandardTable &t) { return static_cast<Tvtacyear &>(t).QueryRetireFromTacy(U("900")); }, 0,
         U(" select \"GetRetireFromTacy\"(900) as fret;"), U("пенсия по возрасту"), {}},
        {"the pensions of no year", m, kNone,
         [](TStandardTable &t) { return static_cast<Tvtacyear &>(t).QueryRetireFromTacy(QString()); }, 2, QString(),
         QString(), {}},
        {"the pensions of a refused id", m, kNone,
         [](TStandardTable &t) { return static_cast<Tvtacyear &>(t).QueryRetireFromTacy(U("1)")); }, 1, QString(),
         QString(), {U("Значение «1)» поля «id» не является числом!")}},
    });
}

// Inserts and deletes go through the relation vwspaces, while reads and updates use the table
// workspaces. The pay grade is read but never written: the insert leaves the column out although
// "5" was set, and changing it alone produces no update. Keep that when changing the column list,
// since the expected statements are compared as whole texts.
TEST_F(WorkerTables, PlaceOfWorkStatements)
{
    // Column numbers are taken from the class itself through the alias, so the cases name columns
    // and do not depend on their order in the form.
    const Make m = Made<Tvtws_>;
    using T = Tvtws_;
    // The order of the checks shows in the messages: school, position, category, and the year
    // last. An id of -1 counts as empty for position and category. A rate of 27 is taken as hours
    // and stored as 27 / 18 = 1.50, and an empty rate becomes -1 without a message. In the numeric
    // update "09001" equals 9001 and "1,5" equals 1.50, so only exdolzhn, going from 4 to 6,
    // reaches the statement.
    runCases({
        {"read", m, kNone, Read("900"), 0,
         U(" select id, scoollid, dolzhnostid, exedinst, cvalcategid, razryadid, exdolzhn, stavka, idtacyear from workspaces where id=900;"),
         U("900"), {}},
        {"identify", m, Set({{T::Idtacyear, "900"}, {T::Scoollid, "9001"}, {T::Dolzhnostid, "901"}}), Identify(), 0,
         QString(), U("900"), {}},
        {"identify two", m, Set({{T::Idtacyear, "920"}, {T::Scoollid, "9001"}, {T::Dolzhnostid, "901"}}), Identify(), 1,
         U(" select id from workspaces where idtacyear=920 and scoollid=9001 and dolzhnostid=901"), QString(), {kDuplicate}},
        {"identify two but one", m, Set({{T::Idtacyear, "920"}, {T::Scoollid, "9001"}, {T::Dolzhnostid, "901"}}),
         Identify("920"), 0, QString(), U("921"), {}},
        {"insert: no pay grade, hours as a rate", m,
         Set({{T::Scoollid, "9001"}, {T::Dolzhnostid, "902"}, {T::Cvalcategid, "901"}, {T::Razryadid, "5"},
              {T::Exedinst, "7,5"}, {T::Exdolzhn, "3"}, {T::Stavka, "27"}, {T::Idtacyear, "900"}}),
         kInsert, 0,
         U(" insert into vwspaces(id, scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear) values ({id}, 9001, 902, 7.5, 901, 3, 1.50, 900);"),
         U("{id}"), {}},
        {"insert an empty rate", m,
         Set({{T::Scoollid, "9001"}, {T::Dolzhnostid, "902"}, {T::Cvalcategid, "901"}, {T::Exedinst, "1"},
              {T::Exdolzhn, "1"}, {T::Idtacyear, "900"}}),
         kInsert, 0,
         U(" insert into vwspaces(id, scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear) values ({id}, 9001, 902, 1, 901, 1, -1, 900);"),
         U("{id}"), {}},
        {"insert without a position", m,
         Set({{T::Scoollid, "9001"}, {T::Dolzhnostid, "-1"}, {T::Cvalcategid, "901"}, {T::Exedinst, "1"}, {T::Exdolzhn, "1"}}),
         kInsert, 1, QString(), QString(), {U("Пустое значение ид. должности")}},
        {"insert without a category", m,
         Set({{T::Scoollid, "9001"}, {T::Dolzhnostid, "902"}, {T::Cvalcategid, "-1"}, {T::Exedinst, "1"}, {T::Exdolzhn, "1"}}),
         kInsert, 1, QString(), QString(), {U("Пустое значение ид. квалиф. категории")}},
        {"insert without a school", m, Set({{T::Dolzhnostid, "902"}}), kInsert, 1, QString(), QString(),
         {U("Пустое значение ид. ОУ!")}},
        {"insert without the year", m,
         Set({{T::Scoollid, "9001"}, {T::Dolzhnostid, "902"}, {T::Cvalcategid, "901"}, {T::Exedinst, "1"}, {T::Exdolzhn, "1"}}),
         kInsert, 1, QString(), QString(), {U("Пустое значение поля «ид. учебного года» вместо числа!")}},
        {"insert a position that is no number", m,
         Set({{T::Scoollid, "9001"}, {T::Dolzhnostid, "902--"}, {T::Cvalcategid, "901"}, {T::Exedinst, "1"},
              {T::Exdolzhn, "1"}, {T::Idtacyear, "900"}}),
         kInsert, 1, QString(), QString(), {U("Значение «902--» поля «ид. должности» не является числом!")}},
        {"update what differs as a number", m,
         ReadThenSet("900", {{T::Scoollid, "09001"}, {T::Stavka, "1,5"}, {T::Exdolzhn, "6"}, {T::Razryadid, "8"}}), kUpdate,
         0, U(" update workspaces set exdolzhn=6 where id=900;"), U("900"), {}},
        {"update the pay grade alone: nothing", m, ReadThenSet("900", {{T::Razryadid, "8"}}), kUpdate, 0, QString(),
         U("900"), {}},
        {"update under a refused record id", m,
         [](TStandardTable &t) {
             // Reading comes first because it loads the values that the update compares with, and
             // it sets the record id. The id is then replaced by a text that is no number while
             // exdolzhn really differs, so the update has something to write and must stop at the
             // id. The refused id is still returned as the value, with no statement.
             t.ReadRecord(U("900"), true);
             t.SetRecordId(U("900 or 1=1"));
             t.SetEdited(T::Exdolzhn, U("6"));
         },
         kUpdate, 1, QString(), U("900 or 1=1"), {U("Значение «900 or 1=1» поля «id» не является числом!")}},
        {"delete", m, kNone, Delete("900"), 0, U(" delete  from vwspaces where id=900;"), U("900"), {}},
    });
}

// Identification uses the place, the subject, the group and addinf. A field that was not filled in
// takes part as an empty string, so the expected select for worker 920 contains addinf=''. Hours
// and textbooks are left out: hours "2" still finds row 900, which has 18.
TEST_F(WorkerTables, WorkloadStatements)
{
    // The two rows of worker 920 differ only in hours (1 and 2), which is exactly what
    // identification ignores; asking with hours "1" therefore still finds both.
    const Make m = Made<Tvnagruzka_>;
    using T = Tvnagruzka_;
    // Missing hours are not a failure of the insert: the case expects code 0 and a statement with
    // -1, and yet one message. A missing subject or group does stop it, with the subject checked
    // first. In the update "18.0" is the same number as 18, so only booksinf is written.
    runCases({
        {"read", m, kNone, Read("900"), 0,
         U(" select id, workspaceid, predmetid, booksinf, namegroup, addinf, hours from nagruzka where id=900;"), U("900"), {}},
        {"identify: textbooks and hours take no part", m,
         Set({{T::Workspaceid, "900"}, {T::Predmetid, "901"}, {T::Namegroup, "5а"}, {T::Addinf, "осн"}, {T::Hours, "2"}}),
         Identify(), 0, QString(), U("900"), {}},
        {"identify two", m, Set({{T::Workspaceid, "920"}, {T::Predmetid, "901"}, {T::Namegroup, "6б"}, {T::Hours, "1"}}),
         Identify(), 1, U(" select id from nagruzka where workspaceid=920 and predmetid=901 and namegroup='6б' and addinf=''"),
         QString(), {kDuplicate}},
        {"insert", m,
         Set({{T::Workspaceid, "900"}, {T::Predmetid, "902"}, {T::Namegroup, "7в"}, {T::Booksinf, "Физика 7"}, {T::Hours, "12,5"}}),
         kInsert, 0,
         U(" insert into vnagruzka(id, workspaceid, predmetid, booksinf, namegroup, addinf, hours) values ({id}, 900, 902, 'Физика 7', '7в', '', 12.5);"),
         U("{id}"), {}},
        {"insert without hours: -1", m, Set({{T::Workspaceid, "900"}, {T::Predmetid, "902"}, {T::Namegroup, "7в"}}), kInsert,
         0,
         U(" insert into vnagruzka(id, workspaceid, predmetid, booksinf, namegroup, addinf, hours) values ({id}, 900, 902, '', '7в', '', -1);"),
         U("{id}"), {U("Неправильное значение часов!")}},
        {"insert without a subject", m,
         Set({{T::Workspaceid, "900"}, {T::Predmetid, "-1"}, {T::Namegroup, "7в"}, {T::Hours, "2"}}), kInsert, 1, QString(),
         QString(), {U("Пустое значение ид. предмета!")}},
        {"insert without a group", m, Set({{T::Workspaceid, "900"}, {T::Predmetid, "902"}, {T::Hours, "2"}}), kInsert, 1,
         QString(), QString(), {U("Пустое значение класса/группы!")}},
        {"update: hours that are the same number", m, ReadThenSet("900", {{T::Hours, "18.0"}, {T::Booksinf, "Алгебра 7"}}),
         kUpdate, 0, U(" update nagruzka set booksinf='Алгебра 7' where id=900;"), U("900"), {}},
        {"delete", m, kNone, Delete("900"), 0, U(" delete  from vnagruzka where id=900;"), U("900"), {}},
    });
}

// A link consists of two ids, and both identify it. Excluding the row's own id, as Identify("900")
// does, leaves nothing to find and gives code 2, which is how a record is checked against others
// than itself.
TEST_F(WorkerTables, TextbookLinkStatements)
{
    const Make m = Made<Tvcnfngbk_>;
    using T = Tvcnfngbk_;
    // Blanks inside a typed id are removed before use, so " 9 00 " is 900. With both ids missing,
    // only the first check, that of the workload id, is reported; a second message would fail the
    // case.
    runCases({
        {"read", m, kNone, Read("900"), 0, U(" select id, ngrid, bookid from confngrbks where id=900;"), U("900"), {}},
        {"identify cleaned ids", m, Set({{T::Ngrid, " 9 00 "}, {T::Bookid, "901"}}), Identify(), 0, QString(), U("900"), {}},
        {"identify without the row itself", m, Set({{T::Ngrid, "900"}, {T::Bookid, "901"}}), Identify("900"), 2, QString(),
         QString(), {}},
        {"identify two", m, Set({{T::Ngrid, "920"}, {T::Bookid, "901"}}), Identify(), 1,
         U(" select id from confngrbks where ngrid=920 and bookid=901"), QString(), {kDuplicate}},
        {"insert", m, Set({{T::Ngrid, "900"}, {T::Bookid, "902"}}), kInsert, 0,
         U(" insert into vconfngrbks(id, ngrid, bookid) values ({id}, 900, 902);"), U("{id}"), {}},
        {"insert without both", m, kNone, kInsert, 1, QString(), QString(), {U("Пустое значение ид. нагрузки!")}},
        {"update", m, ReadThenSet("900", {{T::Bookid, "902"}}), kUpdate, 0, U(" update confngrbks set bookid=902 where id=900;"),
         U("900"), {}},
        {"delete", m, kNone, Delete("900"), 0, U(" delete  from vconfngrbks where id=900;"), U("900"), {}},
    });
}

// Worker 920 has the same speciality twice, in rows 920 and 921. Without an exclusion this is a
// duplicate; excluding 920 leaves one row, and 921 is returned with code 0.
TEST_F(WorkerTables, SpecialityStatements)
{
    const Make m = Made<Tvtspecyalyties_>;
    using T = Tvtspecyalyties_;
    // The message quotes a column's value after clean-up: "9 00x" is reported as «900x». A record
    // id given to read or delete is quoted as it came, blanks included. In the update "0900" is
    // the same number as the stored worker id, so the speciality alone is written.
    runCases({
        {"read", m, kNone, Read("900"), 0,
         U(" select id, teacherid, specialnostid from teacherspecialnosts where id=900;"), U("900"), {}},
        {"identify two", m, Set({{T::Teacherid, "920"}, {T::Specialnostid, "901"}}), Identify(), 1,
         U(" select id from teacherspecialnosts where teacherid=920 and specialnostid=901"), QString(), {kDuplicate}},
        {"identify two but one", m, Set({{T::Teacherid, "920"}, {T::Specialnostid, "901"}}), Identify("920"), 0, QString(),
         U("921"), {}},
        {"identify a worker that is no number", m, Set({{T::Teacherid, "9 00x"}, {T::Specialnostid, "901"}}), Identify(), 1,
         QString(), QString(), {U("Значение «900x» поля «ид. работника» не является числом!")}},
        {"insert", m, Set({{T::Teacherid, "900"}, {T::Specialnostid, "902"}}), kInsert, 0,
         U(" insert into vteacherspecialnosts(id, teacherid, specialnostid) values ({id}, 900, 902);"), U("{id}"), {}},
        {"insert without a speciality", m, Set({{T::Teacherid, "900"}}), kInsert, 1, QString(), QString(),
         {U("Пустое значение ид. специальности!")}},
        {"update the speciality alone", m, ReadThenSet("900", {{T::Teacherid, "0900"}, {T::Specialnostid, "902"}}), kUpdate,
         0, U(" update teacherspecialnosts set specialnostid=902 where id=900;"), U("900"), {}},
        {"delete", m, kNone, Delete("900"), 0, U(" delete  from vteacherspecialnosts where id=900;"), U("900"), {}},
    });
}

// Dates may be typed as 11.01.2022 or 2022-01-20; both reach the statements in year-month-day
// form, and the duplicate case mixes the two forms on purpose. The place of the course is checked
// before the last day.
TEST_F(WorkerTables, CourseStatements)
{
    const Make m = Made<Tvtcurses_>;
    using T = Tvtcurses_;
    // Text clean-up can be traced in the insert: " Новая  'тема' " loses its outer blanks, the
    // double blank becomes one and the apostrophes become double quotes. A topic that was not
    // given is compared as nmproblem='', which matches rows 920 and 921. Emptying the last day
    // stops the update with code 1 and leaves the statement empty, but the record id is still
    // returned.
    runCases({
        {"read", m, kNone, Read("900"), 0,
         U(" select id, teacherid, spacecurseid, nmproblem, dtbc, dtec from teachercurses where id=900;"), U("900"), {}},
        {"identify with the read dates", m,
         Set({{T::Teacherid, "900"}, {T::Spacecurseid, "901"}, {T::Nmproblem, "Тема"}, {T::Dtbc, "11.01.2021"}, {T::Dtec, "22.01.2021"}}),
         Identify(), 0, QString(), U("900"), {}},
        {"identify two with no topic", m,
         Set({{T::Teacherid, "920"}, {T::Spacecurseid, "901"}, {T::Dtbc, "01.02.2019"}, {T::Dtec, "2019-02-10"}}), Identify(),
         1,
         U(" select id from teachercurses where teacherid=920 and spacecurseid=901 and nmproblem='' and dtbc='2019-02-01' and dtec='2019-02-10'"),
         QString(), {kDuplicate}},
        {"insert", m,
         Set({{T::Teacherid, "900"}, {T::Spacecurseid, "901"}, {T::Nmproblem, " Новая  'тема' "}, {T::Dtbc, "11.01.2022"},
              {T::Dtec, "2022-01-20"}}),
         kInsert, 0,
         U(" insert into vteachercurses(id, teacherid, spacecurseid, nmproblem, dtbc, dtec) values ({id}, 900, 901, 'Новая \"тема\"', '2022-01-11', '2022-01-20');"),
         U("{id}"), {}},
        {"insert without a place", m, Set({{T::Teacherid, "900"}, {T::Dtbc, "11.01.2022"}}), kInsert, 1, QString(), QString(),
         {U("Пустое значение ид. места прохождения курсов")}},
        {"insert without the last day", m, Set({{T::Teacherid, "900"}, {T::Spacecurseid, "901"}, {T::Dtbc, "11.01.2022"}}),
         kInsert, 1, QString(), QString(), {U("Пустое значение даты окончания курсов")}},
        {"update the last day", m, ReadThenSet("900", {{T::Dtec, "23.01.2021"}}), kUpdate, 0,
         U(" update teachercurses set dtec='2021-01-23' where id=900;"), U("900"), {}},
        {"update with an emptied last day writes nothing", m, ReadThenSet("900", {{T::Dtec, ""}}), kUpdate, 1, QString(),
         U("900"), {U("Пустое значение даты окончания курсов")}},
        {"delete", m, kNone, Delete("900"), 0, U(" delete  from vteachercurses where id=900;"), U("900"), {}},
    });
}

// Here the pay grade is named in the insert but always as NULL in these cases, even when "5" is
// set, unlike the place of work, which leaves the column out. It takes no part in identification,
// and changing it alone writes nothing.
TEST_F(WorkerTables, AttestationStatements)
{
    const Make m = Made<Tvtatt_>;
    using T = Tvtatt_;
    // The worker is checked before the category: with only a category set, the missing worker is
    // the single message. The duplicate case sets pay grade "4" while rows 920 and 921 hold null
    // there, and both are still found.
    runCases({
        {"read", m, kNone, Read("900"), 0,
         U(" select id, teacherid, categid, razryadid, dtatt from teacherattestations where id=900;"), U("900"), {}},
        {"identify two: the pay grade takes no part", m,
         Set({{T::Teacherid, "920"}, {T::Categid, "901"}, {T::Razryadid, "4"}, {T::Dtatt, "03.03.2018"}}), Identify(), 1,
         U(" select id from teacherattestations where teacherid=920 and categid=901 and dtatt='2018-03-03'"), QString(),
         {kDuplicate}},
        {"insert: the pay grade NULL", m,
         Set({{T::Teacherid, "900"}, {T::Categid, "901"}, {T::Razryadid, "5"}, {T::Dtatt, "04.04.2022"}}), kInsert, 0,
         U(" insert into vteacherattestations(id, teacherid, categid, razryadid, dtatt) values ({id}, 900, 901, NULL, '2022-04-04');"),
         U("{id}"), {}},
        {"insert without a category", m, Set({{T::Teacherid, "900"}, {T::Dtatt, "04.04.2022"}}), kInsert, 1, QString(),
         QString(), {U("Пустое значение ид. квалиф. категории")}},
        {"insert without a worker", m, Set({{T::Categid, "901"}}), kInsert, 1, QString(), QString(),
         {U("Пустое значение ид. работника!")}},
        {"update the pay grade alone: nothing", m, ReadThenSet("900", {{T::Razryadid, "1"}}), kUpdate, 0, QString(), U("900"),
         {}},
        {"update the day", m, ReadThenSet("900", {{T::Dtatt, "06.05.2020"}}), kUpdate, 0,
         U(" update teacherattestations set dtatt='2020-05-06' where id=900;"), U("900"), {}},
        {"delete", m, kNone, Delete("900"), 0, U(" delete  from vteacherattestations where id=900;"), U("900"), {}},
    });
}

// The statements put the kind before the year whatever order the form sets them in. The update
// case sets the year first and still expects awardid=902, yearaw=2020. The checks follow the same
// order, so with both missing the kind is reported.
TEST_F(WorkerTables, AwardStatements)
{
    const Make m = Made<Tvtawards_>;
    using T = Tvtawards_;
    // A year is compared as a number but written as typed: "02019" equals the stored 2019 and
    // changes nothing, while an inserted "0000" goes into the statement unchanged. "2019г" is no
    // number and is refused before a statement is built.
    runCases({
        {"read: the kind before the year", m, kNone, Read("900"), 0,
         U(" select id, teacherid, awardid, yearaw from teacherawards where id=900;"), U("900"), {}},
        {"identify two", m, Set({{T::Teacherid, "920"}, {T::Yearaw, "2017"}, {T::Awardid, "901"}}), Identify(), 1,
         U(" select id from teacherawards where teacherid=920 and awardid=901 and yearaw=2017"), QString(), {kDuplicate}},
        {"insert a year of zeros", m, Set({{T::Teacherid, "900"}, {T::Yearaw, "0000"}, {T::Awardid, "901"}}), kInsert, 0,
         U(" insert into vteacherawards(id, teacherid, awardid, yearaw) values ({id}, 900, 901, 0000);"), U("{id}"), {}},
        {"insert without both: the kind first", m, Set({{T::Teacherid, "900"}}), kInsert, 1, QString(), QString(),
         {U("Пустое значение ид. поощрения!")}},
        {"insert a year that is no number", m, Set({{T::Teacherid, "900"}, {T::Yearaw, "2019г"}, {T::Awardid, "901"}}),
         kInsert, 1, QString(), QString(), {U("Значение «2019г» поля «Год награждения» не является числом!")}},
        {"update a year with leading zeros: nothing", m, ReadThenSet("900", {{T::Yearaw, "02019"}}), kUpdate, 0, QString(),
         U("900"), {}},
        {"update in statement order", m, ReadThenSet("900", {{T::Yearaw, "2020"}, {T::Awardid, "902"}}), kUpdate, 0,
         U(" update teacherawards set awardid=902, yearaw=2020 where id=900;"), U("900"), {}},
        {"delete", m, kNone, Delete("900"), 0, U(" delete  from vteacherawards where id=900;"), U("900"), {}},
    });
}

// The person class works on three routes: reads and inserts use vteachers, updates go to the table
// teachers, and identification calls the database function GetIdTeacher. An insert first looks for
// a stored person and, on finding one, returns his id with code 0 and an empty statement.
TEST_F(WorkerTables, PersonStatements)
{
    const Make m = Made<Tvteachers>;
    using T = Tvteachers;
    // Name and patronymic are fixed, so the surname and birth date decide whether worker 900 is
    // found. Arguments given as "" are still set, which exercises empty values and not unset ones.
    const auto person = [](const char *surname, const char *dtb, const char *sex, const char *education) {
        return Set({{T::Surname, surname}, {T::Name, "Анна"}, {T::Fname, "Ивановна"}, {T::Dtb, dtb}, {T::Sex, sex},
                    {T::Educationid, education}});
    };
    // The birth date is checked before the sex, and the sex before the education. An empty sex
    // passes: the case with the education "901 or 1=1" has none and reports only the education.
    // "Муж." with a capital does not pass. Birth dates go out as held, '05.04.1990', not turned
    // into year-month-day form as the course dates are.
    runCases({
        {"read in the walk order", m, kNone, Read("900"), 0,
         U(" select id, surname, name, fname, phone, sex, teacherage, primechanie, educationid, dtb, adress from vteachers where id=900;"),
         U("900"), {}},
        {"read nobody", m, kNone, Read("999999"), 2,
         U(" select id, surname, name, fname, phone, sex, teacherage, primechanie, educationid, dtb, adress from vteachers where id=999999;"),
         QString(), {}},
        {"identify through the function, typed with blanks", m, person(" Петрова  ", "02.03.1980", "", ""), Identify("900"),
         0, QString(), U("900"), {}},
        {"identify nobody", m, person("Петрова", "03.03.1980", "", ""), Identify(), 2, QString(), QString(), {}},
        {"a stored person is not inserted again", m, person("Петрова", "02.03.1980", "жен.", "901"), kInsert, 0, QString(),
         U("900"), {}},
        {"insert in the walk order: the age 0, the apostrophe, the birth date as held", m,
         [](TStandardTable &t) {
             // Set returns a function, which is applied to the table at once. The patronymic is
             // set to "" and the remark is not set at all; both are written as ''. The age is not
             // set either and is written as '0'. In the phone " 12 34 " only the outer blanks go.
             Set({{T::Surname, "Д'Арк  Ивановна"}, {T::Name, "Жанна"}, {T::Fname, ""}, {T::Dtb, "04.05.1990"},
                  {T::Sex, "жен."}, {T::Educationid, "901"}, {T::Phone, " 12 34 "}, {T::Adress, "Город"}})(t);
         },
         kInsert, 0,
         U(" insert into vteachers(id, surname, name, fname, phone, sex, teacherage, primechanie, educationid, dtb, adress) values ({id}, 'Д\"Арк Ивановна', 'Жанна', '', '12 34', 'жен.', '0', '', 901, '04.05.1990', 'Город');"),
         U("{id}"), {}},
        {"insert without a birth date", m, person("Петрова", "", "жен.", "901"), kInsert, 1, QString(), QString(),
         {Tvteachers::kNoBirthDate}},
        {"insert a sex with a capital", m, person("Петрова", "01.01.2000", "Муж.", "901"), kInsert, 1, QString(), QString(),
         {Tvteachers::kWrongSex}},
        {"insert without education", m, person("Петрова", "01.01.2000", "муж.", ""), kInsert, 1, QString(), QString(),
         {Tvteachers::kNoEducation}},
        {"the birth date before the sex", m, person("Петрова", "", "м", ""), kInsert, 1, QString(), QString(),
         {Tvteachers::kNoBirthDate}},
        {"insert an education that is no number", m, person("Петрова", "01.01.2000", "", "901 or 1=1"), kInsert, 1,
         QString(), QString(), {U("Значение «901 or 1=1» поля «ид. образования» не является числом!")}},
        {"update goes to the table", m, ReadThenSet("900", {{T::Phone, "55-55"}, {T::Sex, "жен."}}), kUpdate, 0,
         U(" update teachers set phone='55-55' where id=900;"), U("900"), {}},
        {"update nothing", m, ReadThenSet("900", {}), kUpdate, 0, QString(), U("900"), {}},
        {"update with an emptied birth date writes nothing", m, ReadThenSet("900", {{T::Dtb, ""}, {T::Phone, "1"}}), kUpdate,
         1, QString(), U("900"), {Tvteachers::kNoBirthDate}},
        {"update a birth date", m, ReadThenSet("900", {{T::Dtb, " 05.04.1990 "}}), kUpdate, 0,
         U(" update teachers set dtb='05.04.1990' where id=900;"), U("900"), {}},
    });
}

// A birth-date text goes to the database as a cleaned text: its apostrophe becomes a double
// quote and never closes the literal, so the database refuses it as a date and nothing else
// runs.
TEST_F(WorkerTables, AnApostropheInABirthDateNeverClosesItsLiteral)
{
    // Taken before the update so that the count at the end can show that no row disappeared.
    const int before = count(QStringLiteral("teachers"));
    Tvteachers t(db.get());
    tablecases::ReadThenSet("900", {{Tvteachers::Dtb, "05.04.1990'); delete from teachers where ('1'='1"}})(t);
    // Cleared after the preparation, so that the single message expected below can only come from
    // the update.
    boxes.clear();
    // Executed for real, unlike the statement cases: the refusal has to come from the database,
    // since the class does not check that a birth date is a date.
    const TRCmd r = t.UpdateRecord(true);
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
    // The database's message quotes the literal it received. All four apostrophes of the typed
    // text stand there as double quotes and the rest of the text is intact, which shows that the
    // whole of it arrived as one value.
    EXPECT_TRUE(boxes.errors()[0].contains(U("05.04.1990\"); delete from teachers where (\"1\"=\"1"))) << S(boxes.errors()[0]);
    EXPECT_EQ(count(QStringLiteral("teachers")), before);
    // The refused update left the date that the suite stored for worker 900.
    EXPECT_EQ(column(U("select dtb::text from teachers where id=900")), QStringList{U("1980-03-02")});
}

// An identical person inserted with execute gets the stored id, and no row is added.
TEST_F(WorkerTables, AStoredPersonIsNeverStoredTwice)
{
    const int before = count(QStringLiteral("teachers"));
    // The row count alone would not show an id that was taken and then dropped. A PostgreSQL
    // sequence does not go back, so its last value tells whether the insert path got as far as
    // asking for an id.
    const QString last = lastValue(QStringLiteral("teachers_id_seq"));
    Tvteachers t(db.get());
    // The sex is left unset on purpose: surname, name, patronymic and birth date are enough to
    // find worker 910, and an empty sex is accepted.
    Set({{Tvteachers::Surname, "Сидоров"}, {Tvteachers::Name, "Иван"}, {Tvteachers::Fname, "Петрович"},
         {Tvteachers::Dtb, "01.01.1975"}, {Tvteachers::Educationid, "901"}})(t);
    // Run with execute on, so a missed match would really add a second person and the checks below
    // would see it.
    const TRCmd r = t.InsertRecord(true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.value, U("910"));
    // An empty statement tells the caller that nothing was written, although the code is 0 and the
    // value holds a usable id.
    EXPECT_TRUE(r.sql.isEmpty());
    EXPECT_EQ(count(QStringLiteral("teachers")), before);
    EXPECT_EQ(lastValue(QStringLiteral("teachers_id_seq")), last);
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
}

// When the check for a stored person fails, nobody is inserted: he may be stored already. The
// call fails on a birth date the database refuses, and when it cannot be called at all (an
// identical person is stored: going on would store him twice). No sequence value is spent.
TEST_F(WorkerTables, APersonIsNotInsertedWhenTheCheckForHimFails)
{
    // breakIt and mendIt belong together: the first is run before the insert and the second after
    // it. Both are empty where the failure comes from the data alone.
    struct Failure {
        const char *what;
        const char *dtb;
        QString breakIt, mendIt;
    };
    // PostgreSQL allows functions of the same name with different arguments, so the argument types
    // are part of what ALTER FUNCTION is told. Renaming back uses the new name with the same
    // types.
    const QString function = U("\"GetIdTeacher\"(text, text, text, date)");
    // The first case fails inside the database because 31.02.2000 is no calendar day. The second
    // uses a valid date and makes the function itself unreachable under its name.
    const QList<Failure> failures = {
        {"a birth date the database refuses", "31.02.2000", QString(), QString()},
        {"the function cannot be called", "02.03.1980",
         U("alter function %1 rename to \"GetIdTeacherOff\"").arg(function),
         U("alter function \"GetIdTeacherOff\"(text, text, text, date) rename to \"GetIdTeacher\"")},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.what);
        // Count and sequence are read anew for each case, so a row or an id used up in one case is
        // not blamed on the next.
        const int before = count(QStringLiteral("teachers"));
        const QString last = lastValue(QStringLiteral("teachers_id_seq"));
        if (!f.breakIt.isEmpty())
            testdb::exec(dbName, f.breakIt);
        Tvteachers t(db.get());
        Set({{Tvteachers::Surname, "Петрова"}, {Tvteachers::Name, "Анна"}, {Tvteachers::Fname, "Ивановна"},
             {Tvteachers::Dtb, f.dtb}, {Tvteachers::Sex, "жен."}, {Tvteachers::Educationid, "901"}})(t);
        // Only the messages of the insert itself are to be counted below.
        boxes.clear();
        const TRCmd r = t.InsertRecord(true);
        // Mended straight after the call and before the first check. The ASSERT further down
        // leaves the test when it fails, and a function still renamed would then break every later
        // test that identifies a person.
        if (!f.mendIt.isEmpty())
            testdb::exec(dbName, f.mendIt);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.sql.isEmpty()) << S(r.sql);
        EXPECT_TRUE(r.value.isEmpty()) << S(r.value);
        const QStringList errors = boxes.errors();
        // Two messages are expected: the failed read with the database's text after the first
        // line, then the class's own statement that the person was not identified. It is an ASSERT
        // because both entries are indexed next.
        ASSERT_EQ(errors.size(), 2) << S(errors);
        EXPECT_TRUE(errors[0].startsWith(U("Не удалось прочитать запись из таблицы работников!\n"))) << S(errors[0]);
        EXPECT_EQ(errors[1], Tvteachers::kNotIdentified);
        EXPECT_EQ(count(QStringLiteral("teachers")), before);
        EXPECT_EQ(lastValue(QStringLiteral("teachers_id_seq")), last);
    }
    // Checked after both cases: worker 900 is still the only person with this surname, so neither
    // attempt stored her again.
    EXPECT_EQ(column(U("select id from teachers where surname='Петрова' order by id")), QStringList{U("900")});
}

// The card is opened through the installed hook, made once and then reused: a person table's for
// that object, the workers lists' one for every object of the class, gone with the first of them
// destroyed. The record editor is told that the table showed its own.
struct CardCalls {
    // One entry per opening: the model that was shown and the request as text. The members are
    // static because the hook is a plain function pointer and has no object to keep them in. The
    // test resets them before use.
    static inline QList<std::pair<Tedttch *, QString>> calls;
    static inline int made = 0;
    static inline int destroyed = 0;
    // Follows the hook's contract as the tables use it: an existing model is handed back in and
    // must be reused, a null one asks for a new model. The result carries the model together with
    // the function that destroys it.
    static TMadeWorkerCard Open(TCstavrel *, Tedttch *existing, const TWorkerCardRequest &r)
    {
        Tedttch *model = existing;
        if (!model) {
            ++made;
            // The model is only an identity here and is never used as a Tedttch. It is a heap int
            // holding the running number, cast to the pointer type. Calling a member through it
            // would be undefined behaviour, so the tests compare the pointers and nothing more.
            model = reinterpret_cast<Tedttch *>(new int(made));
        }
        // The text is key column, mode, modal and add, with the flags as 0 or 1: "id 1 0 1" means
        // key id, mode 1, not modal, adding.
        calls.append({model, QStringLiteral("%1 %2 %3 %4").arg(r.keyColumn).arg(r.mode).arg(int(r.modal)).arg(int(r.add))});
        // The deleter casts back to int before deleting, to match how the memory was allocated,
        // and counts the call. Thus made and destroyed can be compared once the tables are gone.
        return {model, [](Tedttch *p) {
                    ++destroyed;
                    delete reinterpret_cast<int *>(p);
                }};
    }
};

TEST_F(WorkerTables, TheWorkerCardOpensThroughItsHook)
{
    CardCalls::calls.clear();
    CardCalls::made = CardCalls::destroyed = 0;
    // The hook is global, not a property of one table, so it has to be taken out again at the end
    // of the test.
    SetWorkerCardHook(&CardCalls::Open);
    {
        // The inner block ends the life of t and w1 before the final count of destroyed models is
        // checked.
        Tvteachers t(db.get());
        Tvworkers_ w1(db.get());
        EXPECT_FALSE(t.ShowsOwnEditor());
        t.ShowEditor(nullptr, U("id"), true, nullptr);
        // The second opening on the same object must bring the first model back to the hook. The
        // request recorded for it is "id 1 0 0": the 7 given here does not appear in it, and add
        // is 0 because of the false.
        t.OpenWorkerCard(nullptr, U("id"), 7, false, nullptr);
        w1.ShowEditor(nullptr, U("idt"), false, nullptr);
        {
            // A second list in a block of its own, so that it is destroyed while w1 still lives.
            Tvworkers_ w2(db.get());
            w2.ShowEditor(nullptr, U("idt"), true, nullptr);
            EXPECT_TRUE(t.ShowsOwnEditor());
            EXPECT_TRUE(w1.ShowsOwnEditor());
            // Four openings so far: two by t, one by w1 and one by w2. An ASSERT, since the
            // entries are indexed below.
            ASSERT_EQ(CardCalls::calls.size(), 4);
            EXPECT_EQ(CardCalls::calls[0].first, t.WorkerCard());
            EXPECT_EQ(CardCalls::calls[1].first, t.WorkerCard());
            EXPECT_EQ(S(CardCalls::calls[0].second), "id 1 0 1");
            EXPECT_EQ(S(CardCalls::calls[1].second), "id 1 0 0");
            EXPECT_EQ(S(CardCalls::calls[3].second), "idt 1 0 1");
            // The workers lists share one model, the person table has its own.
            EXPECT_EQ(CardCalls::calls[2].first, CardCalls::calls[3].first);
            EXPECT_EQ(Tvworkers_::WorkerCard(), CardCalls::calls[2].first);
            EXPECT_NE(Tvworkers_::WorkerCard(), t.WorkerCard());
            // Two models for three tables: one belongs to t, the other is shared by w1 and w2.
            EXPECT_EQ(CardCalls::made, 2);
        }
        // The first workers list destroyed takes the shared model; the next card makes another.
        EXPECT_EQ(CardCalls::destroyed, 1);
        EXPECT_EQ(Tvworkers_::WorkerCard(), nullptr);
        // The surviving list w1 opens a card again after the shared model has gone. It must ask
        // for a new model, the third, and not show the destroyed one.
        w1.ShowEditor(nullptr, U("idt"), false, nullptr);
        EXPECT_EQ(CardCalls::made, 3);
    }
    // All three models made are accounted for: one went with w2, and the remaining two went with
    // w1 and t at the end of the block.
    EXPECT_EQ(CardCalls::destroyed, 3);
    // With the hook removed, opening a card shows the kNoMemory message and leaves the table
    // without a model. It also keeps later tests from calling into CardCalls.
    SetWorkerCardHook(nullptr);
    Tvteachers t(db.get());
    t.ShowEditor(nullptr, U("id"), false, nullptr);
    EXPECT_EQ(boxes.errors(), QStringList{Tdbtable::kNoMemory});
    EXPECT_EQ(t.WorkerCard(), nullptr);
}

TEST_F(WorkerTables, PersonRulesAndList)
{
    Tvteachers t(db.get());
    EXPECT_EQ(t.SequenceName(), U("teachers_id_seq"));
    // The number selects what an accessor returns: 3 gives the column qualified by its relation,
    // and a number it does not know, such as 4, gives the text "error".
    EXPECT_EQ(t.GetDtb(3), U("vteachers.dtb"));
    EXPECT_EQ(t.GetPrimechanie(4), U("error"));
    // An empty age read is written as 0 even when nothing else changed.
    t.ReadRecord(U("900"), true);
    // An emptied age is normalised to 0, and the statement is only built, not run, so row 900
    // stays as it was.
    t.SetEdited(Tvteachers::Teacherage, QString());
    EXPECT_EQ(S(t.UpdateRecord(false).sql), S(U(" update teachers set teacherage='0' where id=900;")));
    // Drops the read and edited values, so the checks that follow start from a table without
    // changes.
    t.ClearValues();
    EXPECT_FALSE(t.IsChanged());

    // The day, month, year and second birth-date columns are declared in their places, by name
    // and caption only: a value put into them is never compared, read or written.
    QStringList declared;
    // Mode 0 of ColumnInfo is the name and mode 1 the caption. The joined text pins the order of
    // declaration, which is not the order of the statements: there the phone comes before the sex
    // and the birth date near the end.
    for (int c = 0; c < t.ColumnCount(); ++c)
        declared << t.ColumnInfo(c, 0) + u'=' + t.ColumnInfo(c, 1);
    EXPECT_EQ(S(declared.join(u", ")),
              S(U("surname=Фамилия, name=Имя, fname=Отчество, dd=День, mm=Месяц, yy=Год, sex=Пол, "
                  "datebirth=Дата рождения, dtb=Дата рождения, educationid=ид. образования, teacherage=Возраст, "
                  "adress=Адрес, phone=Телефон, primechanie=Примечание")));
    t.ReadRecord(U("900"), true);
    // All four are set after a read, when any compared column would differ from its stored value.
    // Since nothing counts as changed, the update yields an empty statement.
    for (int c : {Tvteachers::Dd, Tvteachers::Mm, Tvteachers::Yy, Tvteachers::Datebirth})
        t.SetEdited(c, U("1"));
    EXPECT_FALSE(t.IsChanged());
    EXPECT_EQ(S(t.UpdateRecord(false).sql), std::string());
    t.ClearValues();

    // CachedIndexOf reads the row on demand and returns its place in the cache. The label is the
    // full name, the extra value the birth date in day.month.year form.
    const int i = t.CachedIndexOf(U("900"));
    EXPECT_EQ(t.Cache()->GetValue(i), U("Петрова Анна Ивановна"));
    EXPECT_EQ(t.Cache()->GetExtra(i), U("02.03.1980"));
    const int j = t.CachedIndexOf(U("999999"));
    // An id that is not found is cached as well, directly after the previous entry. Its label is
    // two blanks: the separators between three empty name parts. Callers therefore get a valid
    // index even for a missing row.
    EXPECT_EQ(j, i + 1);
    EXPECT_EQ(t.Cache()->GetValue(j), U("  "));

    t.PrepareView(0);
    ASSERT_NE(t.GetView(), nullptr);
    EXPECT_EQ(S(t.GetView()->GetSource()),
              S(U(" select vteachers.id as id, vteachers.surname as surname, vteachers.name as name, vteachers.fname as fname, vteachers.sex as sex, vteachers.dtb as dtb from vteachers")));
    EXPECT_EQ(t.GetView()->GetName(), U("vsql_vteachers"));
    // Mode 1 adds nothing for persons: the view still has the six columns selected in mode 0.
    t.PrepareView(1);
    EXPECT_EQ(t.GetView()->ColumnCount(), 6);
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
}

// The workers list reads the view vworkers, whose rows are places of work and whose key is idws.
// One person can therefore occur several times: worker 920 is found as 920 and as 921.
TEST_F(WorkerTables, WorkerListStatements)
{
    const Make m = Made<Tvworkers_>;
    using T = Tvworkers_;
    // The birth date 07.06.1985 is compared as '1985-06-07' here. Insert and update are called
    // with execute on and still return code 1 without a statement or a message, since the list is
    // not a table to write to.
    runCases({
        {"read", m, kNone, Read("900"), 0,
         U(" select idws, surname, name, fname, dtb, teacherage, acyear, acyb, acye, nameedinst, region, idei, idtacy, id from vworkers where idws=900;"),
         U("900"), {}},
        {"identify two places", m,
         Set({{T::Surname, "Кузнецова"}, {T::Name, "Мария"}, {T::Fname, "Олеговна"}, {T::Dtb, "07.06.1985"}}), Identify(), 1,
         U(" select idws from vworkers where surname='Кузнецова' and name='Мария' and fname='Олеговна' and dtb='1985-06-07'"),
         QString(), {kDuplicate}},
        {"identify without the one", m,
         Set({{T::Surname, "Кузнецова"}, {T::Name, "Мария"}, {T::Fname, "Олеговна"}, {T::Dtb, "07.06.1985"}}),
         Identify("920"), 0, QString(), U("921"), {}},
        {"insert refuses", m, Set({{T::Surname, "Новая"}}), [](TStandardTable &t) { return t.InsertRecord(true); }, 1,
         QString(), QString(), {}},
        {"update refuses", m, ReadThenSet("900", {{T::Surname, "Новая"}}),
         [](TStandardTable &t) { return t.UpdateRecord(true); }, 1, QString(), U("900"), {}},
    });
    Tvworkers_ w(db.get());
    const int i = w.CachedIndexOf(U("900"));
    EXPECT_EQ(w.Cache()->GetValue(i), U("Петрова Анна Ивановна"));
    // The extra value is a pair of numbers joined by #, both 900 for this worker. Code that takes
    // it apart relies on that separator.
    EXPECT_EQ(w.Cache()->GetExtra(i), U("900#900"));
    EXPECT_EQ(w.GetRegion(3), U("vworkers.region"));
    EXPECT_EQ(w.GetId(-1), U("error"));
    // No sequence, in line with the insert that is refused: the list never needs a new id.
    EXPECT_TRUE(w.SequenceName().isEmpty());
}

// The sources are compared as whole texts, so the leading blank and each comma count. Mode 0 has
// no condition: a worker with places in two years gives a row for each.
const char *kListMode0 =
    " select vworkers.id as idt, vworkers.surname as surname, vworkers.name as name, vworkers.fname as fname,"
    " vworkers.dtb as dtb, vworkers.teacherage as teacherage, vworkers.acyear as acyear,"
    " vworkers.nameedinst as nameedinst, vworkers.region as region from vworkers";
// Mode 1 joins the place of work to reach the position, and vlatestyears to keep the rows of each
// worker's latest year. Later tests also run this text directly as a query and replace part of it,
// so a change here reaches them too.
const char *kListMode1 =
    " select vworkers.id as idt, vworkers.surname as surname, vworkers.name as name, vworkers.fname as fname,"
    " vworkers.dtb as dtb, vworkers.teacherage as teacherage, vworkers.acyear as acyear,"
    " vworkers.nameedinst as nameedinst, vworkers.region as region, dolzhnosts.dolzhnost as dolzhnost,"
    " vworkers.idtacy as idtacy, vworkers.idws as idws from vworkers, vlatestyears, workspaces, dolzhnosts"
    " where vworkers.idws=workspaces.id and workspaces.dolzhnostid=dolzhnosts.id"
    " and vworkers.id=vlatestyears.idteacher and vworkers.acyb=vlatestyears.acyb";

TEST_F(WorkerTables, WorkerListSources)
{
    Tvworkers_ w(db.get());
    w.PrepareView(0);
    // The same view object is used through the whole test: PrepareView rebuilds its contents in
    // place, so the pointer remains valid between the modes.
    TVSQL *v = w.GetView();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(S(v->GetSource()), kListMode0);
    EXPECT_EQ(v->ColumnCount(), 9);
    EXPECT_EQ(v->GetColumn(0, 1), U("ид. работника"));
    EXPECT_EQ(v->GetEditKey(), U("idt"));
    EXPECT_EQ(v->GetLocateKey(), U("idt"));
    EXPECT_EQ(v->GetName(), U("vsql_vworkers"));

    w.PrepareView(1);
    // The selected list has twelve names, of which ten are columns and the last two, idtacy and
    // idws, are extras that are kept with the row. The position becomes the tenth column, index 9.
    EXPECT_EQ(S(v->GetSource()), kListMode1);
    EXPECT_EQ(v->ColumnCount(), 10);
    EXPECT_EQ(v->ExtraCount(), 2);
    EXPECT_EQ(v->GetColumn(9, 0), U("dolzhnost"));
    EXPECT_EQ(v->GetColumn(9, 1), U("Должность"));
    EXPECT_EQ(v->GetExtra(0), U("idtacy"));
    EXPECT_EQ(v->GetExtra(1), U("idws"));
    EXPECT_EQ(v->GetEditKey(), U("idt"));
    // The row is located by idws here because idt repeats when a worker has more than one place in
    // his latest year. The editor still opens by the person, so the edit key stays idt.
    EXPECT_EQ(v->GetLocateKey(), U("idws"));

    // Another mode builds nothing but is stored: mode 0 then builds again.
    w.PrepareView(2);
    EXPECT_EQ(w.ViewMode(), 2);
    // The ten columns of mode 1 are still there after the unknown mode, which shows that the view
    // was left alone while the stored mode changed to 2.
    EXPECT_EQ(v->ColumnCount(), 10);
    w.PrepareView(0);
    EXPECT_EQ(S(v->GetSource()), kListMode0);
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
}

// Worker 940 of district A worked there in 2021 as a teacher and in 2023 as a deputy head;
// worker 941 works in district B.
const char *kListRows = R"(
insert into teachers (id, surname, name, fname, sex, dtb, educationid) values
  (940, 'Лебедев', 'Пётр', 'Ильич', 'муж.', '1960-02-02', 901),
  (941, 'Волков', 'Семён', 'Ильич', 'муж.', '1962-02-02', 901);
insert into tacyear (id, idteacher, acyear, acyb, acye, exped) values
  (940, 940, '2021-2022', 2021, 2022, 30), (941, 940, '2023-2024', 2023, 2024, 32), (942, 941, '2023-2024', 2023, 2024, 5);
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst, exdolzhn, stavka) values
  (940, 940, 9001, 901, 901, 1, 1, 1), (941, 941, 9001, 902, 901, 1, 1, 1), (942, 942, 9101, 901, 901, 1, 1, 1);
)";

// A suite of its own, because its extra rows would change the counts that WorkerTables checks.
class WorkerLists : public WorkerTables {
protected:
    static void SetUpTestSuite()
    {
        // googletest calls this function instead of the base one, so the base set-up is called by
        // hand. It has to come first: the added rows belong to the schools and the database
        // prepared there. The tear-down is inherited.
        WorkerTables::SetUpTestSuite();
        testdb::exec(dbName, QString::fromUtf8(kListRows));
    }

    QStringList listed(const QString &source, const char *what)
    {
        // Wraps a list's source as a subquery and joins the wanted columns with '|', one text per
        // row. Sorting makes the comparison independent of the order of the rows, and repeated
        // rows are kept. Both places are filled by one call of arg, so a percent sign in the
        // source would not be taken for a placeholder.
        return column(QStringLiteral("select concat_ws('|', %1) from (%2)x order by 1").arg(U(what), source));
    }
};

// Each login lists only the workers of its own institutions; mode 1 keeps each worker's latest
// year, one row per place of work, with the position.
TEST_F(WorkerLists, EachLoginListsItsOwnWorkers)
{
    // Mode 1 is compared as a complete list, mode 0 by samples that must or must not be there.
    // Worker 920 stands twice because his year 2020 has two places. Worker 940 shows only
    // 2023-2024 as завуч: his 2021 place fails the comparison with his latest year.
    const struct {
        const char *login;
        QStringList mode1;
        QStringList mode0In, mode0Out;
    } cases[] = {
        {"a",
         {U("900|2022-2023|учитель|Школа А"), U("920|2020-2021|учитель|Школа А"), U("920|2020-2021|учитель|Школа А"),
          U("932|2023-2024|учитель|Школа А"), U("940|2023-2024|завуч|Школа А")},
         {U("900|Школа А"), U("940|Школа А")},
         {U("910|Школа Б"), U("941|Школа Б")}},
        {"b", {U("910|2022-2023|учитель|Школа Б"), U("941|2023-2024|учитель|Школа Б")},
         {U("910|Школа Б"), U("941|Школа Б")},
         {U("900|Школа А"), U("940|Школа А")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.login);
        ASSERT_TRUE(connectAsLogin(c.login));
        // Made after the connection, in every round, so the list reads with the rights of the
        // login under test.
        Tvworkers_ w(db.get());
        w.PrepareView(1);
        EXPECT_EQ(S(listed(w.GetView()->GetSource(), "idt, acyear, dolzhnost, nameedinst")), S(c.mode1));
        w.PrepareView(0);
        const QStringList all = listed(w.GetView()->GetSource(), "idt, nameedinst");
        for (const QString &row : c.mode0In)
            EXPECT_TRUE(all.contains(row)) << S(row);
        for (const QString &row : c.mode0Out)
            EXPECT_FALSE(all.contains(row)) << S(row);
    }
    // The admin sees both districts.
    ASSERT_TRUE(connectAs(testdb::adminLogin(), testdb::adminPassword()));
    // The mode 1 text is run as it stands, without a table object. Worker 900 belongs to district
    // A, 910 and 941 to district B, so finding all three shows that the admin is not limited to
    // one of them.
    const QStringList all = listed(U(kListMode1), "idt");
    EXPECT_TRUE(all.contains(U("900")) && all.contains(U("910")) && all.contains(U("941"))) << S(all);
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
}

// The latest year of a listed worker is the latest of all the years the login reads of him, as
// the years' rule gives them: a worker who moved to the other district, or whose latest year has
// no place yet, is not listed by the district he left; the persons the login recognised elsewhere
// change nothing. The list gives the rows of the statement that takes the latest year of every
// year the login reads (the years' rule asked of each), for each login, with and without
// recognitions.
TEST_F(WorkerLists, TheLatestYearIsTheLatestOfTheYearsTheLoginReads)
{
    // Worker 960 was in district A in 2021 and has been in B since 2024, 961 has been in B
    // throughout, and 962 had a place in A in 2022 but has none in his year 2024. For 960 the
    // latest year is 2024, so his 2021 place in A fails acyb=2024 and login a does not list him.
    testdb::exec(dbName, QStringLiteral(R"(
insert into teachers (id, surname, name, fname, sex, dtb, educationid) values
  (960, 'Ушедший', 'Пётр', 'Ильич', 'муж.', '1970-02-02', 901),
  (961, 'Чужой', 'Семён', 'Ильич', 'муж.', '1971-02-02', 901),
  (962, 'Безместный', 'Иван', 'Ильич', 'муж.', '1972-02-02', 901);
insert into tacyear (id, idteacher, acyear, acyb, acye, exped) values
  (960, 960, '2021-2022', 2021, 2022, 1), (961, 960, '2024-2025', 2024, 2025, 1),
  (962, 961, '2023-2024', 2023, 2024, 1), (963, 961, '2025-2026', 2025, 2026, 1),
  (964, 962, '2022-2023', 2022, 2023, 1), (965, 962, '2024-2025', 2024, 2025, 1);
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst, exdolzhn, stavka) values
  (960, 960, 9001, 901, 901, 1, 1, 1), (961, 961, 9101, 901, 901, 1, 1, 1),
  (962, 962, 9101, 901, 901, 1, 1, 1), (963, 963, 9101, 902, 901, 1, 1, 1),
  (964, 964, 9001, 901, 901, 1, 1, 1);
)"));
    // The yardstick: the same statement with the view replaced by a plain maximum over tacyear.
    // The subquery keeps the alias vlatestyears, so the conditions need no change. The search text
    // ends in a comma and a blank, which occurs only in the from list; in the conditions a dot
    // follows the name.
    const QString every = U(kListMode1).replace(
        QStringLiteral("vlatestyears, "), QStringLiteral("(select idteacher, max(acyb) as acyb from tacyear group by idteacher) vlatestyears, "));
    // If the text of the source changed so that nothing was replaced, the test would compare the
    // statement with itself and could not fail.
    ASSERT_NE(every, U(kListMode1));
    const struct {
        // recognised is a comma-separated list of person ids that is placed into an SQL array; an
        // empty text means no recognitions.
        const char *login, *recognised;
        QStringList in, out; // of the workers of this test
    } cases[] = {
        {"a", "", {}, {U("960"), U("961"), U("962")}},
        {"a", "960, 961, 962", {}, {U("960"), U("961"), U("962")}},
        {"b", "", {U("960|2024-2025"), U("961|2025-2026")}, {U("962")}},
        {"b", "962", {U("960|2024-2025"), U("961|2025-2026")}, {U("962")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.login) + " recognising " + c.recognised);
        const QString login = logins->login(QString::fromUtf8(c.login));
        // Starts each case from exactly its own recognitions, whatever an earlier test left for
        // this login.
        testdb::exec(dbName, QStringLiteral("delete from identifiedteachers where login = '%1'").arg(login));
        // Skipped for an empty list: PostgreSQL cannot tell the element type of array[] without a
        // cast and would refuse the statement.
        if (*c.recognised)
            testdb::exec(dbName, QStringLiteral("insert into identifiedteachers (login, teacherid) select '%1', unnest(array[%2])")
                                     .arg(login, QString::fromUtf8(c.recognised)));
        ASSERT_TRUE(connectAsLogin(c.login));
        const QStringList rows = listed(U(kListMode1), "idt, acyear");
        // The main check, over all rows the login gets and not just those of this test. The
        // samples after it guard against both statements being wrong in the same way.
        EXPECT_EQ(S(rows), S(listed(every, "idt, acyear")));
        for (const QString &row : c.in)
            EXPECT_TRUE(rows.contains(row)) << S(row) << "\n" << S(rows);
        // The separator is part of the prefix, so that worker 960 is not confused with a longer id
        // starting with the same digits.
        for (const QString &worker : c.out)
            EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [&](const QString &row) { return row.startsWith(worker + u'|'); }))
                << S(worker) << "\n" << S(rows);
        testdb::exec(dbName, QStringLiteral("delete from identifiedteachers where login = '%1'").arg(login));
    }
    ASSERT_TRUE(connectAs(testdb::adminLogin(), testdb::adminPassword()));
    EXPECT_EQ(S(listed(U(kListMode1), "idt, acyear")), S(listed(every, "idt, acyear")));
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    // Deleted from the places up to the persons, so no row is removed while another still refers
    // to it. The other test of this suite compares complete lists and must not meet these workers.
    testdb::exec(dbName, QStringLiteral("delete from workspaces where id between 960 and 964;"
                                        " delete from tacyear where id between 960 and 965;"
                                        " delete from teachers where id between 960 and 962;"));
}

// Nothing of the cases above may have reached the database.
TEST_F(WorkerTables, TheCasesRunNothing)
{
    // The five years are 900, 910, 920, 921 and 932. A statement case that had really run would
    // show up here as an additional or a missing row. By default googletest runs the tests of a
    // suite in the order they are written, so this one follows the cases.
    EXPECT_EQ(count(QStringLiteral("tacyear")), 5); // as the suite made them
    EXPECT_EQ(count(QStringLiteral("workspaces")), 5);
    // The cases tried exdolzhn 6 and pay grade 8 on this row; 4.00 and 3 show that the suite's
    // values are still in place.
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', exdolzhn, razryadid, stavka) from workspaces where id=900")),
              U("4.00|3|1.50"));
}

TEST_F(WorkerTables, AccessorsAndCachedLabels)
{
    Tvtws_ ws(db.get());
    // The accessors share one set of modes: 0 gives the column name, 1 the caption, which for
    // these id columns begins with a blank, 2 the current value and 3 the name qualified by the
    // table. Both 4 and -1 give "error".
    EXPECT_EQ(ws.GetScoollid(1), U(" ид. ОУ"));
    EXPECT_EQ(ws.GetDolzhnostid(3), U("workspaces.dolzhnostid"));
    EXPECT_EQ(ws.GetStavka(4), U("error"));
    EXPECT_EQ(ws.GetStavka(-1), U("error"));
    EXPECT_EQ(ws.KeyInfo(3), U("workspaces.id"));
    EXPECT_EQ(ws.TableInfo(3), U("workspaces"));
    const int i = ws.CachedIndexOf(U("900"));
    // The trailing blank belongs to the label as the class builds it. Labels are compared exactly,
    // so trimming it would be a change of behaviour.
    EXPECT_EQ(ws.Cache()->GetValue(i), U("900 9001 901 "));
    EXPECT_EQ(ws.Cache()->GetExtra(i), U("900"));
    // The value is there because CachedIndexOf read row 900 into the object; no separate
    // ReadRecord was needed.
    EXPECT_EQ(ws.GetRazryadid(2), U("3"));

    Tvtacyear y(db.get());
    EXPECT_EQ(y.GetIdteacher(0), U("idteacher"));
    EXPECT_EQ(y.GetAcyb(0), U("acyb"));
    const int j = y.CachedIndexOf(U("900"));
    // The years of service appear as 10, without the two decimals that the database column shows
    // elsewhere in these tests.
    EXPECT_EQ(y.Cache()->GetValue(j), U("900 2022 2023 10"));
    EXPECT_EQ(y.Cache()->GetExtra(j), QString());
    // A stored truth value is held as the text "True", which is why a typed "1" or "false" has to
    // be normalised before it is compared.
    EXPECT_EQ(y.GetRetage(2), U("True"));

    Tvnagruzka_ n(db.get());
    EXPECT_EQ(n.GetPredmetid(1), U(" ид. предмета"));
    EXPECT_EQ(n.GetHours(3), U("nagruzka.hours"));
    const int k = n.CachedIndexOf(U("900"));
    // The label holds ids and addinf but not the group, and the hours are kept as the extra value.
    // Each class chooses these parts itself; the textbook link, for instance, separates its two
    // ids by a semicolon.
    EXPECT_EQ(n.Cache()->GetValue(k), U("900 901 осн"));
    EXPECT_EQ(n.Cache()->GetExtra(k), U("18"));

    Tvcnfngbk_ c(db.get());
    EXPECT_EQ(c.GetBookid(1), U(" ид. учебника"));
    const int l = c.CachedIndexOf(U("900"));
    EXPECT_EQ(c.Cache()->GetValue(l), U("900; 901"));
    EXPECT_EQ(c.Cache()->GetExtra(l), U("901"));

    Tvtawards_ a(db.get());
    EXPECT_EQ(a.GetAwardid(1), U(" ид. поощрения"));
    const int o = a.CachedIndexOf(U("900"));
    // An award has an empty label, and both ids are in the extra value.
    EXPECT_EQ(a.Cache()->GetValue(o), QString());
    EXPECT_EQ(a.Cache()->GetExtra(o), U("900 901"));

    Tvtspecyalyties_ s(db.get());
    EXPECT_EQ(s.GetSpecialnostid(1), U(" ид. специальности"));
    EXPECT_EQ(s.GetSpecialnostid(3), U("teacherspecialnosts.specialnostid"));
    const int p = s.CachedIndexOf(U("900"));
    EXPECT_EQ(s.Cache()->GetValue(p), U("900"));
    EXPECT_EQ(s.Cache()->GetExtra(p), U("901"));

    Tvtcurses_ cu(db.get());
    const int q = cu.CachedIndexOf(U("900"));
    // The label of a course is its first day and that of an attestation its day, both shown as
    // day.month.year although the statements use year-month-day.
    EXPECT_EQ(cu.Cache()->GetValue(q), U("11.01.2021"));
    EXPECT_EQ(cu.Cache()->GetExtra(q), U("901"));

    Tvtatt_ at(db.get());
    const int r = at.CachedIndexOf(U("900"));
    EXPECT_EQ(at.Cache()->GetValue(r), U("05.05.2020"));
    EXPECT_EQ(at.Cache()->GetExtra(r), U("901"));
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
}

// ---- the writes themselves ------------------------------------------------------------------

// A record written through its class: inserted, found again, updated and checked in the table.
struct Written {
    QString id;
    QString table;
};

// Here the statements are really executed. write() takes one record through insert, identification
// and update, remove() deletes it again, and writeAll() chains them, because a lower record needs
// the id that the database gave to the one above it.
class WorkerWrites : public WorkerTables {
protected:
    // Inserts, identifies and updates one record; `check` selects the updated value by "%1".
    Written write(TStandardTable &t, const Values &inserted, const Values &updated, const char *check,
                  const char *expected)
    {
        // Set returns a function; the second pair of parentheses applies it to the table.
        Set(inserted)(t);
        const TRCmd in = t.InsertRecord(true);
        EXPECT_EQ(in.code, 0) << t.TableInfo(0).toStdString() << ": " << S(boxes.errors());
        // Run on the same object, with no id excluded. It must lead back to the row just inserted,
        // so the inserted values must not match a record the suite already has.
        const TRCmd found = t.IdentifyRecord(QString());
        EXPECT_EQ(found.code, 0);
        EXPECT_EQ(found.value, in.value);
        // The object still stands on the inserted record, so no read is needed before the update.
        // The check below selects by the inserted id and so proves that this very row was changed.
        Set(updated)(t);
        const TRCmd up = t.UpdateRecord(true);
        EXPECT_EQ(up.code, 0) << t.TableInfo(0).toStdString() << ": " << S(boxes.errors());
        EXPECT_FALSE(up.sql.isEmpty());
        // Asks the table directly instead of the object, so a value that was only held in memory
        // would be noticed.
        EXPECT_EQ(S(scalar(U(check).arg(in.value))), expected) << t.TableInfo(0).toStdString();
        EXPECT_FALSE(t.IsChanged()); // read back after the update
        return {in.value, t.TableInfo(0)};
    }
    // count() is given the table name with a condition appended, so 1 means that this one row
    // exists.
    bool exists(const Written &w) { return count(QStringLiteral("%1 where id=%2").arg(w.table, w.id)) == 1; }
    void remove(TStandardTable &t, const Written &w)
    {
        // Code 0 alone is not trusted: the row itself is looked for afterwards.
        const TRCmd r = t.DeleteRecord(w.id, true);
        EXPECT_EQ(r.code, 0) << S(w.table) << ": " << S(boxes.errors());
        EXPECT_FALSE(exists(w)) << S(w.table);
    }

    // A worker's whole tree and his person-level records, written top-down; then removed
    // bottom-up record by record, or by deleting the year.
    void writeAll(const char *worker, bool byYear)
    {
        const QByteArray w = worker;
        Tvtacyear y(db.get());
        // Inserted with Retage True and Retstazh False, then updated to Retstazh True. Both
        // pensions are thus set when the year is asked about them further down. "3,5" is stored as
        // 3.50.
        const Written year = write(y,
                                   {{Tvtacyear::Idteacher, w}, {Tvtacyear::Acyear, "2024-2025"}, {Tvtacyear::Exped, "2"},
                                    {Tvtacyear::Retstazh, "False"}, {Tvtacyear::Retage, "True"}},
                                   {{Tvtacyear::Exped, "3,5"}, {Tvtacyear::Retstazh, "True"}},
                                   "select concat_ws('|', exped, retstazh) from tacyear where id=%1", "3.50|t");
        // A named array, because constData() points into it. It has to live as long as the value
        // lists that hold the pointer.
        const QByteArray yid = year.id.toUtf8();
        Tvtws_ p(db.get());
        // The rate "9" is more than 5 and so is taken as hours: 9 / 18 = 0.50. The update then
        // sets 0,75, which is kept as a rate. The pay grade "4" never reaches the table, which
        // holds -1 for it.
        const Written place = write(p,
                                    {{Tvtws_::Scoollid, "9001"}, {Tvtws_::Dolzhnostid, "901"}, {Tvtws_::Cvalcategid, "901"},
                                     {Tvtws_::Exedinst, "1"}, {Tvtws_::Exdolzhn, "1"}, {Tvtws_::Stavka, "9"},
                                     {Tvtws_::Razryadid, "4"}, {Tvtws_::Idtacyear, yid.constData()}},
                                    {{Tvtws_::Stavka, "0,75"}},
                                    "select concat_ws('|', stavka, razryadid) from workspaces where id=%1", "0.75|-1");
        const QByteArray pid = place.id.toUtf8();
        Tvnagruzka_ n(db.get());
        // Hangs on the place through its id, and its own id is needed for the textbook link next.
        const Written load = write(n,
                                   {{Tvnagruzka_::Workspaceid, pid.constData()}, {Tvnagruzka_::Predmetid, "901"},
                                    {Tvnagruzka_::Namegroup, "8а"}, {Tvnagruzka_::Hours, "4"}},
                                   {{Tvnagruzka_::Hours, "5,5"}}, "select hours::text from nagruzka where id=%1", "5.50");
        const QByteArray nid = load.id.toUtf8();
        Tvcnfngbk_ l(db.get());
        const Written link = write(l, {{Tvcnfngbk_::Ngrid, nid.constData()}, {Tvcnfngbk_::Bookid, "901"}},
                                   {{Tvcnfngbk_::Bookid, "902"}}, "select bookid from confngrbks where id=%1", "902");
        Tvtspecyalyties_ s(db.get());
        const Written speciality =
            write(s, {{Tvtspecyalyties_::Teacherid, w}, {Tvtspecyalyties_::Specialnostid, "901"}},
                  {{Tvtspecyalyties_::Specialnostid, "902"}}, "select specialnostid from teacherspecialnosts where id=%1", "902");
        Tvtcurses_ c(db.get());
        // The topic is not given on insert and is added by the update, so a record with an empty
        // text is identified on the way.
        const Written course = write(c,
                                     {{Tvtcurses_::Teacherid, w}, {Tvtcurses_::Spacecurseid, "901"},
                                      {Tvtcurses_::Dtbc, "01.09.2024"}, {Tvtcurses_::Dtec, "30.09.2024"}},
                                     {{Tvtcurses_::Nmproblem, "Цифра"}},
                                     "select concat_ws('|', nmproblem, dtbc, dtec) from teachercurses where id=%1",
                                     "Цифра|2024-09-01|2024-09-30");
        Tvtatt_ a(db.get());
        // The pay grade is written as NULL. concat_ws leaves nulls out, so coalesce turns it into
        // -9 to make it visible in the compared text.
        const Written attestation = write(a,
                                          {{Tvtatt_::Teacherid, w}, {Tvtatt_::Categid, "901"}, {Tvtatt_::Razryadid, "6"},
                                           {Tvtatt_::Dtatt, "12.12.2024"}},
                                          {{Tvtatt_::Dtatt, "13.12.2024"}},
                                          "select concat_ws('|', dtatt, coalesce(razryadid, -9)) from teacherattestations where id=%1",
                                          "2024-12-13|-9");
        Tvtawards_ aw(db.get());
        const Written award = write(aw, {{Tvtawards_::Teacherid, w}, {Tvtawards_::Yearaw, "2024"}, {Tvtawards_::Awardid, "901"}},
                                    {{Tvtawards_::Yearaw, "2025"}}, "select yearaw from teacherawards where id=%1", "2025");
        // Has to be asked while the year still exists. Both flags are set by now, and the function
        // names the pension by privilege first.
        EXPECT_EQ(S(y.QueryRetireFromTacy(year.id).value), "пенсия по льготам, пенсия по возрасту");

        // Deleting the year is expected to take the place, the workload and the link along. In the
        // other branch they are removed one at a time from the bottom up, so that each delete
        // meets a row that still exists.
        if (byYear) {
            remove(y, year);
            for (const Written &below : {place, load, link})
                EXPECT_FALSE(exists(below)) << S(below.table);
        } else {
            remove(l, link);
            remove(n, load);
            remove(p, place);
            remove(y, year);
        }
        // These four hang on the worker and not on the year, so they must have survived both
        // branches. remove() would report a failure if the deleted year had taken them too.
        remove(s, speciality);
        remove(c, course);
        remove(a, attestation);
        remove(aw, award);
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    }
};

// No reconnect: this runs on the connection the fixture provides. Worker 930 has no year in the
// suite's records, so the new one cannot meet an existing year.
TEST_F(WorkerWrites, EachClassWritesAsAnAdmin) { writeAll("930", false); }

TEST_F(WorkerWrites, EachClassWritesAsAnOrdinaryLoginAndAYearTakesItsTreeAlong)
{
    // Worker 931 has no place of work that would tie him to a district; the suite names login a as
    // his creator instead. Connecting comes first, as writeAll makes its tables from the current
    // connection.
    ASSERT_TRUE(connectAsLogin("a"));
    writeAll("931", true);
}

// District B's login changes nothing of a worker of district A, whatever it sends.
TEST_F(WorkerWrites, AnotherDistrictChangesNothing)
{
    // Taken as the admin, before the switch, and read again as the admin afterwards: login b does
    // not see these rows. Counts stand in for the rows that the test tries to delete.
    const QString before = scalar(QStringLiteral(
        "select concat_ws('|', (select stavka from workspaces where id=900), (select dtatt from teacherattestations where id=900),"
        " (select count(*) from tacyear where id=900), (select count(*) from teacherawards where id=900))"));
    ASSERT_TRUE(connectAsLogin("b"));

    Tvtws_ p(db.get());
    p.ReadRecord(U("900"), true);
    p.SetStavka(U("2"));
    // The results of these four attempts are not looked at here; what matters is the state of the
    // rows at the end. The codes and messages are checked in the next test.
    p.UpdateRecord(true);
    Tvtatt_ a(db.get());
    a.ReadRecord(U("900"), true);
    a.SetDtatt(U("01.01.2001"));
    a.UpdateRecord(true);
    Tvtacyear y(db.get());
    y.DeleteRecord(U("900"), true);
    Tvtawards_ aw(db.get());
    aw.DeleteRecord(U("900"), true);

    // A place at district A's school under its own year is refused by the database.
    boxes.clear();
    Tvtws_ q(db.get());
    // The year 910 belongs to district B and the school 9001 to district A. The form is complete,
    // so the class itself has nothing to object to and sends the insert.
    for (const auto &[column, value] : Values{{Tvtws_::Scoollid, "9001"}, {Tvtws_::Dolzhnostid, "902"},
                                              {Tvtws_::Cvalcategid, "901"}, {Tvtws_::Exedinst, "1"},
                                              {Tvtws_::Exdolzhn, "1"}, {Tvtws_::Idtacyear, "910"}})
        q.SetEdited(column, U(value));
    EXPECT_EQ(q.InsertRecord(true).code, 1);
    ASSERT_EQ(boxes.errors().size(), 1);
    // The insert caption at the start shows that the refusal came from running the statement and
    // not from one of the checks for empty values.
    EXPECT_TRUE(boxes.errors().first().startsWith(Tdbtable::kInsertCaption)) << S(boxes.errors());

    ASSERT_TRUE(connectAs(testdb::adminLogin(), testdb::adminPassword()));
    EXPECT_EQ(scalar(QStringLiteral(
                  "select concat_ws('|', (select stavka from workspaces where id=900), (select dtatt from teacherattestations where id=900),"
                  " (select count(*) from tacyear where id=900), (select count(*) from teacherawards where id=900))")),
              before);
}

// District B's login hears that its update or delete of district A's records changed nothing,
// and the rows stay; an admin's update of the same row goes through.
TEST_F(WorkerWrites, AnotherDistrictsChangesFailWithAMessage)
{
    // One statement covers the values the cases try to change and the rows they try to delete. It
    // is run before, after the refused changes, and at the very end.
    const QString state = U(
        "select concat_ws('|', (select exped from tacyear where id=900), (select stavka from workspaces where id=900),"
        " (select hours from nagruzka where id=900), (select yearaw from teacherawards where id=900),"
        " (select count(*) from tacyear where id=900), (select count(*) from workspaces where id=900),"
        " (select count(*) from teacherawards where id=900))");
    const QString before = scalar(state);
    ASSERT_TRUE(connectAsLogin("b"));

    // Another district's records are not even read: the forms are filled by hand.
    const auto byHand = [](Values values) {
        // Fills the form and then sets the record id by hand. Without an id there would be no row
        // for the update to aim at, and ReadRecord cannot supply it here.
        return [values](TStandardTable &t) {
            Set(values)(t);
            t.SetRecordId(U("900"));
        };
    };
    const auto award = byHand({{Tvtawards_::Teacherid, "900"}, {Tvtawards_::Yearaw, "2024"}, {Tvtawards_::Awardid, "901"}});
    const auto update = [](TStandardTable &t) { return t.UpdateRecord(true); };
    const auto remove = [](TStandardTable &t) { return t.DeleteRecord(U("900"), true); };
    // The database does not raise an error for a row that the login may not change; the statement
    // simply touches no rows. The class has to turn that into code 1 and a message, kNotChanged
    // for updates and kNotDeleted for deletes.
    const struct {
        const char *what;
        Make make;
        std::function<void(TStandardTable &)> prepare;
        std::function<TRCmd(TStandardTable &)> run;
        QString message;
    } cases[] = {
        {"update a year", Made<Tvtacyear>,
         byHand({{Tvtacyear::Idteacher, "900"}, {Tvtacyear::Acyear, "2022-2023"}, {Tvtacyear::Exped, "11"},
                 {Tvtacyear::Retstazh, "False"}, {Tvtacyear::Retage, "False"}}),
         update,
         Tdbtable::kNotChanged},
        {"update a place", Made<Tvtws_>,
         byHand({{Tvtws_::Idtacyear, "900"}, {Tvtws_::Scoollid, "9001"}, {Tvtws_::Dolzhnostid, "901"},
                 {Tvtws_::Cvalcategid, "901"}, {Tvtws_::Exedinst, "5"}, {Tvtws_::Exdolzhn, "5"}, {Tvtws_::Stavka, "2"}}),
         update, Tdbtable::kNotChanged},
        {"update a workload", Made<Tvnagruzka_>,
         byHand({{Tvnagruzka_::Workspaceid, "900"}, {Tvnagruzka_::Predmetid, "901"}, {Tvnagruzka_::Namegroup, "5а"},
                 {Tvnagruzka_::Hours, "19"}}),
         update,
         Tdbtable::kNotChanged},
        {"update an award", Made<Tvtawards_>, award, update, Tdbtable::kNotChanged},
        {"delete a year", Made<Tvtacyear>, kNone, remove, Tdbtable::kNotDeleted},
        {"delete a place", Made<Tvtws_>, kNone, remove, Tdbtable::kNotDeleted},
        {"delete an award", Made<Tvtawards_>, kNone, remove, Tdbtable::kNotDeleted},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<TStandardTable> t = c.make(db.get());
        c.prepare(*t);
        // After the preparation, so that exactly one message, that of the write, is expected.
        boxes.clear();
        const TRCmd r = c.run(*t);
        EXPECT_EQ(r.code, 1);
        // The statement is not returned when it changed nothing, so a caller cannot take it for
        // one that took effect.
        EXPECT_EQ(r.sql, QString());
        EXPECT_EQ(boxes.errors(), QStringList{c.message});
    }

    ASSERT_TRUE(connectAs(testdb::adminLogin(), testdb::adminPassword()));
    EXPECT_EQ(scalar(state), before);
    boxes.clear();
    Tvtws_ p(db.get());
    // A real read this time, as the admin sees the row; the update then writes just the changed
    // rate.
    ASSERT_EQ(p.ReadRecord(U("900"), true).code, 0);
    p.SetStavka(U("2"));
    EXPECT_EQ(p.UpdateRecord(true).code, 0);
    EXPECT_EQ(S(scalar(U("select stavka::text from workspaces where id=900"))), "2.00");
    // Puts the rate back to 1.50. The last comparison needs it, and so do the other tests of this
    // suite that use place 900.
    p.SetStavka(U("1,5"));
    EXPECT_EQ(p.UpdateRecord(true).code, 0);
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(scalar(state), before);
}

// A person stored by district A, recognised by district B's login by his identifying data, is
// saved whole by it as the card saves: this academic year with a place at its own school, then
// the rest; his year in district A stays out of its reach.
TEST_F(WorkerWrites, ARecognisedPersonIsSavedWholeByAnotherDistrict)
{
    ASSERT_TRUE(connectAsLogin("b"));
    // This call has to come first: identifying the person with his exact data is what makes him
    // known to login b, and the writes that follow build on it. It returns the id stored by
    // district A.
    EXPECT_EQ(scalar(U("select \"GetIdTeacher\"('Орлова', 'Вера', 'Павловна', '1970-07-07')")), U("932"));
    // The year text is asked of the database, so the test follows the current academic year
    // instead of naming a fixed one.
    const QByteArray current =
        scalar(U("select stavrel_current_acyb() || '-' || (stavrel_current_acyb() + 1)")).toUtf8();
    Tvtacyear y(db.get());
    Set({{Tvtacyear::Idteacher, "932"}, {Tvtacyear::Acyear, current.constData()}, {Tvtacyear::Exped, "21"},
         {Tvtacyear::Retstazh, "False"}, {Tvtacyear::Retage, "False"}})(y);
    EXPECT_EQ(y.SaveRecord(true).code, 0);
    // After saving, the object's record carries the id given to the new year, and the place is
    // hung on it.
    const QByteArray year = y.Record().id.toUtf8();
    Tvtws_ p(db.get());
    // The school 9101 is one of district B's own. Together with the year just made, this is the
    // part that ties the person to this login.
    Set({{Tvtws_::Scoollid, "9101"}, {Tvtws_::Dolzhnostid, "901"}, {Tvtws_::Cvalcategid, "901"}, {Tvtws_::Exedinst, "0"},
         {Tvtws_::Exdolzhn, "0"}, {Tvtws_::Stavka, "1"}, {Tvtws_::Idtacyear, year.constData()}})(p);
    EXPECT_EQ(p.SaveRecord(true).code, 0);
    Tvtspecyalyties_ s(db.get());
    Set({{Tvtspecyalyties_::Teacherid, "932"}, {Tvtspecyalyties_::Specialnostid, "901"}})(s);
    EXPECT_EQ(s.SaveRecord(true).code, 0);
    Tvtawards_ a(db.get());
    Set({{Tvtawards_::Teacherid, "932"}, {Tvtawards_::Yearaw, "2025"}, {Tvtawards_::Awardid, "901"}})(a);
    EXPECT_EQ(a.SaveRecord(true).code, 0);
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());

    // District A's year: an update changes no row, a delete removes none.
    Tvtacyear other(db.get());
    // The attempts on the year 932 are made without looking at their codes; the admin's query at
    // the end judges them by the stored value.
    other.ReadRecord(U("932"), true);
    other.SetExped(U("99"));
    other.UpdateRecord(true);
    other.DeleteRecord(U("932"), true);
    ASSERT_TRUE(connectAs(testdb::adminLogin(), testdb::adminPassword()));
    // 20.00 is the service the suite stored, not 99. The two places are the one from the suite and
    // the one saved here, and the speciality and the award are the ones this test added.
    EXPECT_EQ(scalar(U("select concat_ws('|', (select exped from tacyear where id=932),"
                       " (select count(*) from workspaces w join tacyear t on t.id=w.idtacyear where t.idteacher=932),"
                       " (select count(*) from teacherspecialnosts where teacherid=932),"
                       " (select count(*) from teacherawards where teacherid=932))")),
              U("20.00|2|1|1"));
}

// District B's login neither changes nor deletes a worker of district A through the worker table.
TEST_F(WorkerWrites, AnotherDistrictCannotChangeOrDeleteAPerson)
{
    const QString before = scalar(U("select concat_ws('|', surname, phone, educationid) from teachers where id=900"));
    ASSERT_TRUE(connectAsLogin("b"));
    Tvteachers t(db.get());
    // Code 2, not 1: for this login the person is simply not found, which is not an error.
    EXPECT_EQ(t.ReadRecord(U("900"), true).code, 2);
    // Without a successful read there is no record id, so it is set by hand to aim the update at
    // row 900.
    t.SetRecordId(U("900"));
    Set({{Tvteachers::Surname, "Чужая"}, {Tvteachers::Name, "Анна"}, {Tvteachers::Fname, "Ивановна"},
         {Tvteachers::Dtb, "02.03.1980"}, {Tvteachers::Educationid, "901"}, {Tvteachers::Phone, "000"}})(t);
    // The database hides the row: nothing is touched, and neither is reported as done.
    EXPECT_EQ(t.UpdateRecord(true).code, 1);
    // Persons are deleted here through DeleteById, which takes an id already turned into SQL text,
    // hence SqlNumber.
    EXPECT_EQ(t.DeleteById(TdmbADO::SqlNumber(U("900")), true).code, 1);
    ASSERT_TRUE(connectAs(testdb::adminLogin(), testdb::adminPassword()));
    EXPECT_EQ(scalar(U("select concat_ws('|', surname, phone, educationid) from teachers where id=900")), before);
}

// ---- the classes' own rules ----------------------------------------------------------------

TEST(WorkerRules, AcademicYearSplit)
{
    // These rules are static functions, so the tests need no database. The split does not trim:
    // "2011 - 2012" gives "2011 " and " 2012". Empty parts are skipped, which is why "2011--2012"
    // still finds its end, and a third part is ignored. Without a dash the end is empty.
    const struct {
        const char *typed, *begin, *end;
    } cases[] = {
        {"2011-2012", "2011", "2012"},
        {"2011 - 2012", "2011 ", " 2012"},
        {"2011--2012", "2011", "2012"},
        {"2011-2012-2013", "2011", "2012"},
        {"2011", "2011", ""},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        const auto [begin, end] = Tvtacyear::SplitAcademicYear(U(c.typed));
        EXPECT_EQ(S(begin), c.begin) << c.typed;
        EXPECT_EQ(S(end), c.end) << c.typed;
    }
}

TEST(WorkerRules, Rate)
{
    // Up to 5 a number is a rate; above that it is hours and is divided by 18. So 5 stays 5 but
    // 5.01 becomes 0.28, and 20 becomes 1.11. "1 000" loses its blank and gives 1000 / 18 = 55.56.
    // Results have two decimals with halves rounded away from zero (0.125 to 0.13), or none when
    // whole. Empty text and text that is no number give -1, while other negative numbers stay.
    const struct {
        const char *typed, *stored;
    } cases[] = {
        {"", "-1"},     {"   ", "-1"},   {"1", "1"},       {"0,5", "0.50"}, {"0.5", "0.50"}, {"1 000", "55.56"},
        {"4,5", "4.50"}, {"5", "5"},      {"5.01", "0.28"}, {"6", "0.33"},   {"9", "0.50"},   {"18", "1"},
        {"20", "1.11"}, {"27", "1.50"},  {"36", "2"},      {"100", "5.56"}, {"0.125", "0.13"}, {"-0.125", "-0.13"},
        {"0", "0"},     {"-2", "-2"},    {"abc", "-1"},    {"1.2.3", "-1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(S(Tvtws_::RateText(U(c.typed))), c.stored) << "typed '" << c.typed << "'";
}

TEST(WorkerRules, Hours)
{
    // Hours are rounded to two decimals and lose trailing zeros: "7,333" becomes 7.33 and "12.50"
    // becomes 12.5. Empty text and "abc" give -1 and set failed. A typed "-1" gives the same text
    // without failing, so only the flag tells the two apart.
    const struct {
        const char *typed, *stored;
        bool failed;
    } cases[] = {
        {"", "-1", true},     {"   ", "-1", true},    {"18", "18", false},  {" 1 8 ", "18", false},
        {"10", "10", false},  {"12,5", "12.5", false}, {"12.50", "12.5", false}, {"7,333", "7.33", false},
        {"0", "0", false},    {"-1", "-1", false},    {"abc", "-1", true},
    };
    for (const auto &c : cases) {
        // Starts as the opposite of the expected answer, so the check passes only if HoursText
        // really sets the flag, for success as well as for failure.
        bool failed = !c.failed;
        EXPECT_EQ(S(Tvnagruzka_::HoursText(U(c.typed), &failed)), c.stored) << "typed '" << c.typed << "'";
        EXPECT_EQ(failed, c.failed) << "typed '" << c.typed << "'";
    }
}

// The rules as the record operations apply them: the edited values stay normalised.
TEST_F(WorkerTables, RulesApplyToTheEditedValues)
{
    Tvtws_ ws(db.get());
    // Blanks go first, so " 2 7 " is 27, which as hours gives 27 / 18 = 1.50. Normalising that
    // again would leave it alone, as it is below the limit of 5.
    ws.SetStavka(U(" 2 7 "));
    ws.SetExedinst(U("7,5"));
    ws.NormalizeValues();
    EXPECT_EQ(ws.Edited(Tvtws_::Stavka), U("1.50"));
    EXPECT_EQ(ws.Edited(Tvtws_::Exedinst), U("7.5"));

    Tvnagruzka_ n(db.get());
    n.SetHours(QString());
    // The first call replaces the empty text by -1 and shows the message. The second meets "-1",
    // which HoursText accepts as a number, so the user is not told twice; the single message below
    // depends on that.
    n.NormalizeValues();
    n.NormalizeValues(); // -1 again shows nothing
    EXPECT_EQ(n.Edited(Tvnagruzka_::Hours), U("-1"));
    EXPECT_EQ(boxes.errors(), QStringList{U("Неправильное значение часов!")});

    Tvtacyear y(db.get());
    // The text is cleaned before it is split: outer blanks go and runs of blanks shrink to one.
    // The split then leaves "2011 " and " 2012" with a blank each, and these are the edited
    // values; the numbers lose their blanks only when a statement is built.
    y.SetAcyear(U("  2011   -  2012 "));
    y.NormalizeValues();
    EXPECT_EQ(y.Edited(Tvtacyear::Acyear), U("2011 - 2012"));
    EXPECT_EQ(y.Edited(Tvtacyear::Acyb), U("2011 "));
    EXPECT_EQ(y.Edited(Tvtacyear::Acye), U(" 2012"));
}

} // namespace
