// One person known to two districts. Whatever district A does that it may do (recognise district
// B's worker, add a place of its own under B's year, add a year of its own, try to move its
// place into B's year, enrol B's pupil, move an event into the current year), district B can
// still change and delete everything it could before, but what now holds A's records.

#include "WorkersFixture.h"

using namespace Qt::StringLiterals;

namespace {

// District B's records, ids from %1 up: worker %1 (stored by B, identified below) with this
// year's year and place and last year's, and a course; pupil %1 with this year's participation
// and last year's at B's school, in events of B's alone. District A's past event %1+5 with no
// participation yet.
const char *kRecordsOfB = R"(
insert into teachers (id, surname, name, fname, sex, dtb, educationid, creator) values
  (%1, 'Общий%1', 'Пётр', 'Ильич', 'муж.', '1980-01-01', 901, '%2');
insert into tacyear (id, idteacher, acyear, acyb, acye) select %1, %1,
  stavrel_current_acyb() || '-' || (stavrel_current_acyb() + 1), stavrel_current_acyb(), stavrel_current_acyb() + 1
  union all select %1 + 1, %1, (stavrel_current_acyb() - 1) || '-' || stavrel_current_acyb(), stavrel_current_acyb() - 1,
  stavrel_current_acyb();
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid) values
  (%1, %1, 9101, 901, 901), (%1 + 1, %1 + 1, 9101, 901, 901);
insert into teachercurses (id, teacherid, spacecurseid, nmproblem, dtbc, dtec) values (%1, %1, 901, 'Тема', '2021-01-11', '2021-01-22');
insert into od_concurses (id, name, level, type, date, predmet) values
  (%1, 'Этого года', 901, 901, make_date(stavrel_current_acyb(), 11, 1), 0),
  (%1 + 1, 'Прошлого года', 901, 901, make_date(stavrel_current_acyb() - 1, 11, 1), 0),
  (%1 + 5, 'Прошлого года у А', 901, 901, make_date(stavrel_current_acyb() - 1, 12, 1), 0);
insert into od_students (id, surname, name, fname, borndate, address) values (%1, 'Ученик%1', 'Иван', 'Ильич', '2010-02-02', 'адрес');
insert into od_diplommanage (id, student, school, concurs, diplomtype) values (%1, %1, 9101, %1, 901), (%1 + 1, %1, 9101, %1 + 1, 901);
)";

// What B does with its records, each in a transaction of its own that is then rolled back (the
// end-of-transaction checks made at once).
const struct {
    const char *what;
    const char *sql;
} kOfB[] = {
    {"changes its year", "update tacyear set exped=exped+1 where id=%1"},
    {"changes its place", "update workspaces set stavka=2 where id=%1"},
    {"adds a place to its year", "insert into vwspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst, exdolzhn, stavka)"
                                 " values (%1 + 2, %1, 9101, 902, 901, 0, 0, 1)"},
    {"deletes its place", " delete  from vwspaces where id=%1;"},
    {"deletes its year", " delete  from vtacyear where id=%1;"},
    {"renames its worker", " update teachers set surname='Переименов' where id=%1;"},
    {"changes his course", "update teachercurses set nmproblem='Другая' where id=%1"},
    {"adds him a course", "insert into vteachercurses (id, teacherid, spacecurseid, nmproblem, dtbc, dtec)"
                          " values (%1 + 2, %1, 901, 'Новая', '2022-01-11', '2022-01-22')"},
    {"deletes its worker", " delete  from teachers where id=%1;"},
    {"corrects its pupil's address", "update od_students set address='новый' where id=%1"},
    {"renames its pupil", "update od_students set surname='Другой' where id=%1"},
    {"changes its participation", "update od_diplommanage set clmng=5 where id=%1"},
    {"deletes its participation", "delete from od_diplommanage where id=%1"},
    {"moves its event into last year", "update od_concurses set date=make_date(stavrel_current_acyb() - 1, 10, 1) where id=%1"},
    {"moves last year's event into this year", "update od_concurses set date=make_date(stavrel_current_acyb(), 10, 1) where id=%1 + 1"},
};

class SharedPerson : public WorkersTest {
protected:
    static void SetUpTestSuite()
    {
        SetUpWorkersSuite(u"shp"_s, u"insert into od_concurs_type (id, name) values (901, 'Олимпиада');"
                                    "insert into od_concurs_levels (id, name) values (901, 'Районный');"
                                    "insert into od_diplomtype (id, name) values (901, 'Победитель');"_s);
    }

    // Whether B may still do it: it runs and touches a row.
    bool BMay(const char *sql, int base)
    {
        QSqlDatabase b = as("b");
        EXPECT_TRUE(b.transaction());
        EXPECT_TRUE(testdb::run(b, u"set constraints all immediate"_s).ok);
        const testdb::Outcome o = testdb::run(b, U(sql).arg(base));
        EXPECT_TRUE(b.rollback());
        return o.ok && o.rows > 0;
    }
};

TEST_F(SharedPerson, WhatOneDistrictMayDoLeavesTheOtherItsOwnRecords)
{
    const QString recognise = u" select \"GetIdTeacher\"('Общий%1', 'Пётр', 'Ильич', '01.01.1980') as id"_s;
    const struct {
        const char *write;
        QStringList sql;       // as A, in order; %1 the records' base
        bool written;          // whether A may
        QStringList lostToB;   // what B may no longer do: what now holds A's records
    } cases[] = {
        {"recognises B's worker", {recognise}, true, {}},
        {"adds a place under B's year",
         {recognise, u"insert into vwspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst, exdolzhn, stavka)"
                     " values (%1 + 3, %1, 9001, 901, 901, 0, 0, 1)"_s},
         true, {u"deletes its year"_s, u"deletes its worker"_s}},
        {"adds a year and a place of its own",
         {recognise,
          u"insert into vtacyear (id, idteacher, acyear, acyb, acye, exped, retstazh, retage) select %1 + 3, %1,"
          " (stavrel_current_acyb() + 1) || '-' || (stavrel_current_acyb() + 2), stavrel_current_acyb() + 1,"
          " stavrel_current_acyb() + 2, 0, false, false"_s,
          u"insert into vwspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst, exdolzhn, stavka)"
          " values (%1 + 3, %1 + 3, 9001, 901, 901, 0, 0, 1)"_s},
         true, {u"deletes its worker"_s}},
        {"moves its place into B's year",
         {recognise,
          u"insert into vtacyear (id, idteacher, acyear, acyb, acye, exped, retstazh, retage) select %1 + 3, %1,"
          " (stavrel_current_acyb() + 1) || '-' || (stavrel_current_acyb() + 2), stavrel_current_acyb() + 1,"
          " stavrel_current_acyb() + 2, 0, false, false"_s,
          u"insert into vwspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst, exdolzhn, stavka)"
          " values (%1 + 3, %1 + 3, 9001, 901, 901, 0, 0, 1)"_s,
          u"update workspaces set idtacyear=%1 where id=%1 + 3"_s},
         false, {u"deletes its worker"_s}},
        {"enrols B's pupil in this year's event",
         {u"insert into od_diplommanage (id, student, school, concurs, diplomtype) values (%1 + 3, %1, 9001, %1, 901)"_s},
         true, {u"renames its pupil"_s, u"moves its event into last year"_s}},
        {"moves its past event with B's pupil into this year",
         {u"insert into od_diplommanage (id, student, school, concurs, diplomtype) values (%1 + 3, %1, 9001, %1 + 5, 901)"_s,
          u"update od_concurses set date=make_date(stavrel_current_acyb(), 12, 1) where id=%1 + 5"_s},
         true, {u"renames its pupil"_s}},
    };
    int base = 1000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.write);
        testdb::exec(dbName, U(kRecordsOfB).arg(base).arg(logins->login(u"b"_s)));
        // What B may do with them at first: everything.
        for (const auto &b : kOfB)
            EXPECT_TRUE(BMay(b.sql, base)) << "before: " << b.what;
        bool written = true;
        for (const QString &sql : c.sql) {
            const testdb::Outcome o = testdb::run(as("a"), sql.arg(base));
            written = written && o.ok && o.rows != 0;
        }
        EXPECT_EQ(written, c.written);
        for (const auto &b : kOfB)
            EXPECT_EQ(BMay(b.sql, base), !c.lostToB.contains(U(b.what))) << b.what;
        base += 10;
    }
}

// The year A adds its place under stays B's: A changes what the year holds of A's (years of
// service), never its years, and deletes neither it nor the person while B's place hangs there.
TEST_F(SharedPerson, EachDistrictChangesASharedYearButNeitherMovesOrDeletesIt)
{
    testdb::exec(dbName, U(kRecordsOfB).arg(2000).arg(logins->login(u"b"_s)));
    const testdb::Outcome found =
        testdb::run(as("a"), u" select \"GetIdTeacher\"('Общий2000', 'Пётр', 'Ильич', '01.01.1980') as id"_s);
    ASSERT_TRUE(found.ok) << found.error.toStdString();
    ASSERT_EQ(testdb::run(as("a"), u"insert into vwspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst,"
                                   " exdolzhn, stavka) values (2003, 2000, 9001, 901, 901, 0, 0, 1)"_s)
                  .rows,
              1);
    for (const char *login : {"a", "b"}) {
        SCOPED_TRACE(login);
        EXPECT_EQ(testdb::run(as(login), u"update tacyear set exped=exped+1 where id=2000"_s).rows, 1);
        const testdb::Outcome moved =
            testdb::run(as(login), u"update tacyear set acyb=acyb-5, acye=acye-5, acyear='2001-2002' where id=2000"_s);
        EXPECT_FALSE(moved.ok);
        EXPECT_TRUE(moved.error.contains(U("перенести его на другие годы может администратор региона")))
            << moved.error.toStdString();
        EXPECT_EQ(testdb::run(as(login), u" delete  from vtacyear where id=2000;"_s).rows, 0);
        EXPECT_EQ(testdb::run(as(login), u" delete  from teachers where id=2000;"_s).rows, 0);
    }
    EXPECT_EQ(owner(u"select exped || '|' || acyear from tacyear where id=2000"_s),
              owner(u"select '2.00|' || stavrel_current_acyb() || '-' || (stavrel_current_acyb() + 1)"_s));
    // An admin moves it.
    EXPECT_EQ(testdb::run(as("adm"), u"update tacyear set acyb=acyb-5, acye=acye-5, acyear='2001-2002' where id=2000"_s).rows,
              1);
    // Each removes its own place only; then the year is B's alone again.
    EXPECT_EQ(testdb::run(as("b"), u" delete  from vwspaces where id=2003;"_s).rows, 0);
    EXPECT_EQ(testdb::run(as("a"), u" delete  from vwspaces where id=2003;"_s).rows, 1);
    EXPECT_EQ(testdb::run(as("b"), u" delete  from vtacyear where id=2000;"_s).rows, 1);
}

} // namespace

namespace {

// District B's worker 5000 with a year, a place, a workload and a textbook (all 5000), none of
// which district A reads; 5999 is no row at all. (Every login reads the pupils, their
// participations and the events.)
const char *kHiddenRows = R"(
insert into teachers (id, surname, name, fname, sex, dtb, educationid) values (5000, 'Скрытый', 'Пётр', 'Ильич', 'муж.', '1980-01-01', 901);
insert into tacyear (id, idteacher, acyear, acyb, acye) values (5000, 5000, '2022-2023', 2022, 2023);
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid) values (5000, 5000, 9101, 901, 901);
insert into nagruzka (id, workspaceid, predmetid) values (5000, 5000, 901);
insert into confngrbks (id, ngrid, bookid) values (5000, 5000, 901);
)";

// Every function a login may call that answers yes or no (from the catalogue) answers a login of
// district A alike for a row it may not read and for no row at all, and for a login it shares
// its district with and for no login at all.
TEST_F(SharedPerson, ThePredicatesALoginMayCallAnswerNothingOfRowsOrLoginsItMayNotRead)
{
    const QString colleague = logins->make(u"a1"_s);
    testdb::exec(dbName, QString::fromUtf8(kHiddenRows)
                             + u"insert into loginrights (login, idei) values ('%1', 9001);"_s.arg(colleague));
    const QStringList predicates = testdb::rows(
        db(), u"select p.oid::regprocedure::text from pg_proc p where p.pronamespace = 'public'::regnamespace"
              " and p.prorettype = 'boolean'::regtype and p.pronargs > 0"
              " and has_function_privilege('%1', p.oid, 'EXECUTE') order by 1"_s.arg(logins->login(u"a"_s)));
    ASSERT_GE(predicates.size(), 5) << predicates.join(u' ').toStdString();
    for (const QString &predicate : predicates) {
        SCOPED_TRACE(predicate.toStdString());
        const QStringList types = predicate.section(u'(', 1).chopped(1).split(u',');
        // The answer for a hidden row and a row that is not there; a login A works with, and none.
        QString answers[2];
        for (int side = 0; side < 2; ++side) {
            QStringList arguments;
            for (QString type : types) {
                type = type.trimmed();
                if (type == u"integer"_s || type == u"bigint"_s || type == u"oid"_s)
                    arguments << (side == 0 ? u"5000"_s : u"5999"_s);
                else if (type.startsWith(u"timestamp"_s))
                    arguments << u"now()"_s;
                else
                    arguments << (side == 0 ? u"'%1'"_s.arg(colleague) : u"'nobody'"_s);
            }
            const QString name = predicate.section(u'(', 0, 0);
            answers[side] = testdb::value(as("a"), u"select %1(%2)::text"_s.arg(name, arguments.join(u", "_s)));
            if (answers[side].startsWith(u"<failed"_s))
                answers[side] = u"<refused>"_s;
        }
        EXPECT_EQ(answers[0], answers[1]);
    }
}

// An insert that meets a row it may not read (ON CONFLICT ... DO UPDATE ... WHERE) learns
// nothing of the row's values: its condition is asked of the hidden row, so what the statement
// does must not depend on the answer, nor may its message quote a value.
TEST_F(SharedPerson, AnInsertMeetingAHiddenRowLearnsNothingOfItsValues)
{
    // District B's worker 5200 with a year (12.5 years of service), a place and a course;
    // district A's own worker 5300.
    testdb::exec(dbName, u"insert into teachers (id, surname, name, fname, sex, dtb, educationid) values"
                         " (5200, 'Скрытый', 'Пётр', 'Ильич', 'муж.', '1980-01-01', 901),"
                         " (5300, 'Свой', 'Иван', 'Ильич', 'муж.', '1981-01-01', 901);"
                         "insert into tacyear (id, idteacher, acyear, acyb, acye, exped) values (5200, 5200, '2022-2023', 2022, 2023, 12.5),"
                         " (5300, 5300, '2021-2022', 2021, 2022, 0);"
                         "insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid) values"
                         " (5200, 5200, 9101, 901, 901), (5300, 5300, 9001, 901, 901);"
                         "insert into teachercurses (id, teacherid, spacecurseid, nmproblem, dtbc, dtec)"
                         " values (5200, 5200, 901, 'Тайная тема', '2021-01-11', '2021-01-22');"_s);
    const struct {
        const char *table;
        const char *insert;   // a row of district A's that meets the hidden row 5200 by its id
        const char *column;   // a value of the hidden row
        const char *hidden;   // what the owner reads there
    } cases[] = {
        {"teachers", "(id, dtb) values (5200, '2000-01-01')", "surname", "Скрытый"},
        {"teachers", "(id, dtb) values (5200, '2000-01-01')", "dtb::text", "1980-01-01"},
        {"tacyear", "(id, idteacher, acyear, acyb, acye) values (5200, 5300, 'x', 2000, 2001)", "exped::text", "12.50"},
        {"teachercurses", "(id, teacherid, spacecurseid, dtbc, dtec) values (5200, 5300, 901, '2000-01-01', '2000-01-01')",
         "nmproblem", "Тайная тема"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column);
        const QString statement = u"insert into %1 %2 on conflict (id) do update set id = %1.id where %3"_s;
        QString outcomes[2];
        for (int side = 0; side < 2; ++side) {
            const QString condition = u"%1.%2 %3 '%4'"_s.arg(U(c.table), U(c.column), side == 0 ? u"="_s : u"<>"_s, U(c.hidden));
            const testdb::Outcome o = testdb::run(as("a"), statement.arg(U(c.table), U(c.insert), condition));
            outcomes[side] = o.ok ? u"rows %1"_s.arg(o.rows) : u"refused"_s;
        }
        EXPECT_EQ(S(outcomes[0]), S(outcomes[1]));
        // Nor does an error quote the value.
        const testdb::Outcome cast = testdb::run(
            as("a"), statement.arg(U(c.table), U(c.insert), u"(%1.%2)::integer > 0"_s.arg(U(c.table), U(c.column))));
        EXPECT_FALSE(cast.error.contains(U(c.hidden))) << cast.error.toStdString();
    }
    EXPECT_EQ(S(owner(u"select surname from teachers where id=5200"_s)), "Скрытый");
    testdb::exec(dbName, u"delete from teachers where id in (5200, 5300)"_s);
}

} // namespace
