// The gifted pupils' tables writing to the cluster: a round trip of every class as the owner,
// what the keys refuse, what the database keeps itself, and what an ordinary login may change.

#include "GiftedFixture.h"
#include "LoginThread.h"
#include "TestLogins.h"
#include "Uccnss.h"
#include "Ucexportsls.h"
#include "Ucinstworkers.h"
#include "Ucod_dmanage.h"
#include "Ucod_predmet.h"
#include "Ucod_tdiplom.h"
#include "Ucod_tmanage.h"
#include "Ucodlvls.h"
#include "Ucodtps.h"
#include "Ucsl.h"
#include "Uctspecs.h"
#include "Ucvsls.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace {

using namespace gifted;

// The ordinary logins' password, set by the suite.
const QString kLoginPassword = QStringLiteral("Gifted1x");

class GiftedWrites : public GiftedTest {
protected:
    static inline testdb::TestLogins *logins = nullptr;

    // Login "a" works with district 9001 (school 9001), "b" with district 9002 (school 9101); "adm" is privileged.
    static void SetUpTestSuite()
    {
        GiftedTest::SetUpTestSuite();
        logins = new testdb::TestLogins(QStringLiteral("gft"));
        for (const QString &name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("adm")}) {
            const QString login = logins->make(name, name == QStringLiteral("adm"));
            testdb::exec(QStringLiteral("postgres"), QStringLiteral("alter role %1 password '%2'").arg(login, kLoginPassword));
        }
        testdb::exec(dbName, QStringLiteral("insert into loginrights (login, regionid) values ('%1', 9001), ('%2', 9002)")
                                 .arg(logins->login(QStringLiteral("a")), logins->login(QStringLiteral("b"))));
    }
    static void TearDownTestSuite()
    {
        delete logins;
        logins = nullptr;
        GiftedTest::TearDownTestSuite();
    }

    bool connectAsLogin(const char *name) { return connectAs(logins->login(QString::fromUtf8(name)), kLoginPassword); }
    // The login's own connection for statements of its own making.
    QSqlDatabase sqlAs(const char *name)
    {
        const QString connection = QStringLiteral("gifted_sql_") + QString::fromUtf8(name);
        if (QSqlDatabase::contains(connection))
            return QSqlDatabase::database(connection);
        return testdb::open(connection, dbName, logins->login(QString::fromUtf8(name)), kLoginPassword);
    }
    QString owner(const QString &sql) { return testdb::value(DatabaseTest::db(), sql); }
};

struct RoundTrip {
    const char *cls;
    Make make;
    Values insert;
    Values stored;  // as read back after the insert
    Values change;
    Values changed; // as read back after the update
};

TEST_F(GiftedWrites, EachClassInsertsReadsIdentifiesUpdatesAndDeletes)
{
    const RoundTrip trips[] = {
        {"Todtps", Made<Todtps>, {{0, " Фестиваль  "}}, {{0, "Фестиваль"}}, {{0, "Фестиваль'24"}}, {{0, "Фестиваль\"24"}}},
        {"Todlvls", Made<Todlvls>, {{0, "Окружной"}}, {{0, "Окружной"}}, {{0, "Межрайонный"}}, {{0, "Межрайонный"}}},
        {"Tod_predmet", Made<Tod_predmet>, {{0, "Астрономия"}}, {{0, "Астрономия"}}, {{0, "Экология"}}, {{0, "Экология"}}},
        {"Tod_tdiplom", Made<Tod_tdiplom>, {{0, "Лауреат"}}, {{0, "Лауреат"}}, {{0, "Дипломант"}}, {{0, "Дипломант"}}},
        {"Tcnss", Made<Tcnss>,
         {{Tcnss::Name, "Турнир"}, {Tcnss::Level, "901"}, {Tcnss::Type, "901"}, {Tcnss::Date, "01.09.2012"}, {Tcnss::Predmet, "0"}},
         {{Tcnss::Name, "Турнир"}, {Tcnss::Date, "01.09.2012"}, {Tcnss::Predmet, "0"}},
         {{Tcnss::Level, "902"}, {Tcnss::Date, "15.10.2013"}}, {{Tcnss::Level, "902"}, {Tcnss::Date, "15.10.2013"}}},
        {"Tod_dmanage", Made<Tod_dmanage>,
         {{Tod_dmanage::Student, "904"}, {Tod_dmanage::School, "9001"}, {Tod_dmanage::Concurs, "902"},
          {Tod_dmanage::Diplomtype, "901"}, {Tod_dmanage::Idpredmet, "901"}, {Tod_dmanage::Note, "  одно  "}},
         {{Tod_dmanage::Ingroup, ""}, {Tod_dmanage::Clmng, "0"}, {Tod_dmanage::Note, "одно"}},
         {{Tod_dmanage::Ingroup, "2"}, {Tod_dmanage::Clmng, "7"}, {Tod_dmanage::Note, "другое"}},
         {{Tod_dmanage::Ingroup, "2"}, {Tod_dmanage::Clmng, "7"}, {Tod_dmanage::Note, "одно; другое"}}},
        {"Tod_tmanage", Made<Tod_tmanage>, {{Tod_tmanage::Diplom, "902"}, {Tod_tmanage::Idtws, "902"}},
         {{Tod_tmanage::Idtws, "902"}}, {{Tod_tmanage::Idtws, "901"}}, {{Tod_tmanage::Idtws, "901"}}},
        {"Ttspecs", Made<Ttspecs>, {{Ttspecs::Teacherid, "901"}, {Ttspecs::Specialnostid, "902"}},
         {{Ttspecs::Specialnostid, "902"}}, {{Ttspecs::Specialnostid, "901"}}, {{Ttspecs::Specialnostid, "901"}}},
        {"Tsl", Made<Tsl>,
         {{Tsl::Surname, "Орлова"}, {Tsl::Name, "Вера"}, {Tsl::Fname, "Павловна"}, {Tsl::Borndate, "07.07.2007"},
          {Tsl::Address, " ул. Лесная,  3 "}},
         {{Tsl::Borndate, "07.07.2007"}, {Tsl::Address, "ул. Лесная, 3"}},
         {{Tsl::Borndate, "08.07.2007"}, {Tsl::Address, ""}}, {{Tsl::Borndate, "08.07.2007"}, {Tsl::Address, ""}}},
    };
    for (const RoundTrip &trip : trips) {
        SCOPED_TRACE(trip.cls);
        boxes.clear();
        const auto t = trip.make(db.get());
        Set(trip.insert)(*t);
        const TRCmd added = t->InsertRecord(true);
        ASSERT_EQ(added.code, 0) << S(boxes.errors());
        const QString id = added.value;
        EXPECT_EQ(t->Record().id, id);
        EXPECT_FALSE(t->IsChanged());

        const auto other = trip.make(db.get());
        ASSERT_EQ(other->ReadRecord(id, true).code, 0);
        for (const auto &[column, value] : trip.stored)
            EXPECT_EQ(S(other->ColumnInfo(column, 2)), value) << column;
        // Identified as itself, and not once excluded.
        EXPECT_EQ(other->IdentifyRecord(QString()).value, id);
        EXPECT_EQ(other->IdentifyRecord(id).code, 2);

        Set(trip.change)(*other);
        ASSERT_EQ(other->UpdateRecord(true).code, 0) << S(boxes.errors());
        EXPECT_FALSE(other->IsChanged());
        ASSERT_EQ(t->ReadRecord(id, false).code, 0);
        for (const auto &[column, value] : trip.changed)
            EXPECT_EQ(S(t->ColumnInfo(column, 2)), value) << column;

        const TRCmd removed = t->DeleteById(TdmbADO::SqlNumber(id), true);
        EXPECT_EQ(removed.code, 0) << S(boxes.errors());
        EXPECT_EQ(t->ReadRecord(id, false).code, 2);
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    }
}

TEST_F(GiftedWrites, ThePupilsViewUpdatesTheTableAndInsertsNothing)
{
    Tvsls t(db.get());
    ASSERT_EQ(t.ReadRecord(U("904"), true).code, 0);
    t.SetAddress(U("ул. Садовая, 5"));
    ASSERT_EQ(t.UpdateRecord(true).code, 0);
    EXPECT_EQ(scalar(U("select address from od_students where id=904")), U("ул. Садовая, 5"));
    EXPECT_EQ(t.GetAddress(2), U("ул. Садовая, 5"));
    const int pupils = count(U("od_students"));
    const QString last = lastValue(U("od_students_id_seq"));
    t.SetSurname(U("Новая"));
    EXPECT_EQ(t.InsertRecord(true).code, 1);
    EXPECT_EQ(count(U("od_students")), pupils);
    EXPECT_EQ(lastValue(U("od_students_id_seq")), last);
    EXPECT_TRUE(boxes.errors().isEmpty());
}

TEST_F(GiftedWrites, APupilWithAParticipationIsNotDeleted)
{
    Tsl t(db.get());
    const TRCmd r = t.DeleteById(TdmbADO::SqlNumber(U("901")), true);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.sql, QString());
    ASSERT_EQ(boxes.errors().size(), 1);
    // No caption of its own; which records hold the pupil, in Russian, the server's text in the
    // error list.
    EXPECT_EQ(boxes.errors()[0], TdmbADO::kRowReferenced.arg(U("Ученик указан в участиях в мероприятиях.")));
    EXPECT_TRUE(db->ErrorList().join(u'\n').contains(U("od_diplommanage"))) << S(db->ErrorList().join(u'\n'));
    EXPECT_EQ(count(U("od_students where id=901")), 1);
}

TEST_F(GiftedWrites, TheKeysRefuseWhatWouldLoseOrBlurRecords)
{
    const struct {
        const char *what;
        const char *sql;
        const char *error; // a piece of the database's message
    } refused[] = {
        {"an event still named", "delete from od_concurses where id=901", "od_diplommanage"},
        {"a level still named", "delete from od_concurs_levels where id=901", "od_concurses"},
        {"a diploma kind still named", "delete from od_diplomtype where id=901", "od_diplommanage"},
        {"a participation with its mentor", "delete from od_diplommanage where id=901", "od_teachermanage"},
        {"a mentor's place of work", "delete from workspaces where id=901", "od_teachermanage"},
        {"the mentor himself", "delete from teachers where id=901", "od_teachermanage"},
        {"a participation without an event", "insert into od_diplommanage (student, school, concurs, diplomtype, idpredmet)"
                                              " values (901, 9001, null, 901, 901)", "concurs"},
        {"a second mentor", "insert into od_teachermanage (diplom, idtws) values (901, 902)", "od_teachermanage_diplom_key"},
        {"a class that is no number", "insert into od_diplommanage (student, school, concurs, diplomtype, clmng, idpredmet)"
                                      " values (901, 9001, 902, 901, 'пятый', 901)", "integer"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.what);
        const testdb::Outcome o = testdb::run(DatabaseTest::db(), U(r.sql));
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.error.contains(U(r.error))) << S(o.error);
    }
    EXPECT_EQ(testdb::value(DatabaseTest::db(), U("select count(*) from od_teachermanage")), U("2"));
}

TEST_F(GiftedWrites, TheDatabaseKeepsTheTimeOfTheLastChangeAndNamesGroupsAndMentors)
{
    testdb::exec(dbName, U("update od_diplommanage set lastdtm = '2001-01-01' where id=902"));
    EXPECT_EQ(testdb::value(DatabaseTest::db(), U("select (lastdtm > localtimestamp - interval '1 hour')::int from od_diplommanage where id=902")),
              U("1"));

    const struct {
        const char *sql;
        const char *value;
    } cases[] = {
        {"select fgetstgroup(901)", "3"},
        {"select fgetstgroup(902)", ""},
        {"select fgetstgroup(999999)", ""},
        {"select fgetnastavnik(901)", "Иванова М.П."},
        {"select fgetnastavnik(902)", ""},
        {"select snm || ' ' || nm || ' ' || fnm from vtchs where id=901", "Иванова Мария Петровна"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(S(testdb::value(DatabaseTest::db(), U(c.sql))), c.value) << c.sql;
}

TEST_F(GiftedWrites, ALoginChangesOnlyParticipationsAtSchoolsItSees)
{
    ASSERT_TRUE(connectAsLogin("a"));

    // Reading stays open: a participation at the other district's school is read...
    Tod_dmanage participation(db.get());
    ASSERT_EQ(participation.ReadRecord(U("902"), true).code, 0);
    EXPECT_EQ(participation.GetSchool(2), U("9101"));
    EXPECT_EQ(count(U("od_diplommanage")), 4);
    EXPECT_EQ(scalar(U("select fgetnastavnik(903)")), U("Иванова М.П."));
    // ...but not changed, nor deleted: nothing is written and the table says so.
    boxes.clear();
    participation.SetEdited(Tod_dmanage::Clmng, U("11"));
    EXPECT_EQ(participation.UpdateRecord(true).code, 1);
    EXPECT_EQ(boxes.errors(), QStringList{Tdbtable::kNotChanged});
    boxes.clear();
    EXPECT_EQ(participation.DeleteById(TdmbADO::SqlNumber(U("902")), true).code, 1);
    EXPECT_EQ(boxes.errors(), QStringList{Tdbtable::kNotDeleted});
    // Nor is one added there.
    boxes.clear();
    Tod_dmanage added(db.get());
    Set({{Tod_dmanage::Student, "904"}, {Tod_dmanage::School, "9101"}, {Tod_dmanage::Concurs, "901"},
         {Tod_dmanage::Diplomtype, "901"}, {Tod_dmanage::Idpredmet, "901"}})(added);
    EXPECT_EQ(added.InsertRecord(true).code, 1);
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].startsWith(Tdbtable::kInsertCaption + u'\n')) << S(boxes.errors());

    // The mentor link of that participation is not changed either.
    boxes.clear();
    Tod_tmanage link(db.get());
    ASSERT_EQ(link.ReadRecord(U("903"), true).code, 0);
    link.SetEdited(Tod_tmanage::Idtws, U("901"));
    EXPECT_EQ(link.UpdateRecord(true).code, 1);
    EXPECT_EQ(boxes.errors(), QStringList{Tdbtable::kNotChanged});

    // A pupil who takes part there in the current academic year is not the login's to change;
    // one without any participation (904, 903) is.
    testdb::exec(dbName, U("insert into od_concurses (id, name, level, type, date, predmet) values"
                           " (909, 'Текущая', 901, 901, make_date(stavrel_current_acyb(), 10, 1), 901);"
                           "insert into od_diplommanage (id, student, school, concurs, diplomtype, idpredmet)"
                           " values (909, 902, 9101, 909, 901, 901)"));
    boxes.clear();
    Tsl pupil(db.get());
    ASSERT_EQ(pupil.ReadRecord(U("902"), true).code, 0);
    pupil.SetAddress(U("чужой адрес"));
    EXPECT_EQ(pupil.UpdateRecord(true).code, 1);
    EXPECT_EQ(boxes.errors(), QStringList{Tdbtable::kNotChanged});
    boxes.clear();
    ASSERT_EQ(pupil.ReadRecord(U("904"), true).code, 0);
    pupil.SetAddress(U("новый адрес"));
    EXPECT_EQ(pupil.UpdateRecord(true).code, 0);
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(column(U("select id from vod_students where id between 901 and 904 order by id")),
              (QStringList{U("901"), U("903"), U("904")}));
    testdb::exec(dbName, U("delete from od_diplommanage where id=909; delete from od_concurses where id=909"));

    // At its own school the login changes what it likes.
    Tod_dmanage own(db.get());
    ASSERT_EQ(own.ReadRecord(U("901"), true).code, 0);
    own.SetEdited(Tod_dmanage::Clmng, U("10"));
    EXPECT_EQ(own.UpdateRecord(true).code, 0);
    EXPECT_EQ(own.GetClmng(2), U("10"));
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());

    ASSERT_TRUE(connectAs(testdb::adminLogin(), testdb::adminPassword()));
    EXPECT_EQ(scalar(U("select clmng || ' ' || coalesce(address, '') from od_diplommanage d join od_students s"
                       " on s.id=d.student where d.id=902")),
              U("8 "));
    EXPECT_EQ(count(U("od_diplommanage")), 4);
    EXPECT_EQ(scalar(U("select idtws from od_teachermanage where id=903")), U("902"));
}

// A pupil who moved: district A's participation of an earlier year, district B's in the current
// one. His address is corrected by the districts of his current participations (of his latest
// ones while he has none there): B, and A too once it enrols him in the current year, which locks
// B out of nothing. Known to two districts, his names and birth date only an admin changes.
TEST_F(GiftedWrites, APupilIsChangedByTheDistrictsOfHisCurrentParticipations)
{
    testdb::exec(dbName, U("insert into od_concurses (id, name, level, type, date, predmet) values"
                           " (920, 'Этого года', 901, 901, make_date(stavrel_current_acyb(), 11, 1), 901);"
                           "insert into od_students (id, surname, name, fname, borndate, address) values"
                           " (920, 'Переездов', 'Иван', 'Ильич', '2010-02-02', 'старый адрес');"
                           "insert into od_diplommanage (id, student, school, concurs, diplomtype, idpredmet) values"
                           " (920, 920, 9001, 901, 901, 901), (921, 920, 9101, 920, 901, 901)"));
    const char *kNamesRefused = "фамилию, имя, отчество и дату рождения такого ученика изменяет администратор региона";
    const struct {
        const char *login;
        const char *sql;
        int rows;              // -1: refused
        const char *refusal;   // part of the database's message when refused
        const char *stored;    // surname|address afterwards
    } cases[] = {
        {"a", "update od_students set address='от А' where id=920", 0, "", "Переездов|старый адрес"},
        {"a", "update vod_students set address='от А' where id=920", 0, "", "Переездов|старый адрес"},
        {"a", "delete from od_students where id=920", 0, "", "Переездов|старый адрес"},
        {"b", "update od_students set address='от Б' where id=920", 1, "", "Переездов|от Б"},
        {"b", "update od_students set surname='Захватов' where id=920", -1, kNamesRefused, "Переездов|от Б"},
        {"a", "insert into od_diplommanage (id, student, school, concurs, diplomtype, idpredmet) values (922, 920, 9001, 920, 901, 901)",
         1, "", "Переездов|от Б"},
        {"a", "update vod_students set address='от А' where id=920", 1, "", "Переездов|от А"},
        {"b", "update vod_students set address='от Б' where id=920", 1, "", "Переездов|от Б"},
        {"a", "update od_students set surname='Захватов', address='чужой' where id=920", -1, kNamesRefused, "Переездов|от Б"},
        {"a", "delete from od_students where id=920", -1, "od_diplommanage", "Переездов|от Б"},
        {"a", "delete from od_diplommanage where id=922", 1, "", "Переездов|от Б"},
        {"a", "update od_students set address='от А' where id=920", 0, "", "Переездов|от Б"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        const testdb::Outcome o = testdb::run(sqlAs(c.login), U(c.sql));
        EXPECT_EQ(o.ok, c.rows >= 0) << o.error.toStdString();
        if (c.rows >= 0)
            EXPECT_EQ(o.rows, c.rows);
        else
            EXPECT_TRUE(o.error.contains(U(c.refusal))) << o.error.toStdString();
        EXPECT_EQ(owner(U("select surname || '|' || address from od_pupils where id=920")), U(c.stored));
    }
    testdb::exec(dbName, U("update od_students set surname='Переездов-Иванов' where id=920"));
    EXPECT_EQ(owner(U("select surname from od_students where id=920")), U("Переездов-Иванов"));
    testdb::exec(dbName, U("delete from od_diplommanage where student=920; delete from od_students where id=920;"
                           "delete from od_concurses where id=920"));
}

// An event's date decides which pupils are locked: a login that does not work with every school
// taking part in it may not move it out of the current academic year and so unlock their pupils.
TEST_F(GiftedWrites, AnEventWithOtherDistrictsPupilsStaysInTheCurrentYear)
{
    testdb::exec(dbName, U("insert into od_concurses (id, name, level, type, date, predmet) values"
                           " (930, 'Общее', 901, 901, make_date(stavrel_current_acyb(), 11, 1), 901);"
                           "insert into od_students (id, surname, name, fname, borndate, address) values"
                           " (930, 'Участников', 'Пётр', 'Ильич', '2010-03-03', 'его адрес');"
                           "insert into od_diplommanage (id, student, school, concurs, diplomtype, idpredmet) values"
                           " (930, 930, 9101, 930, 901, 901)"));
    const QString eventDate = U("select date - make_date(stavrel_current_acyb(), 11, 1) from od_concurses where id=930");
    const testdb::Outcome back = testdb::run(sqlAs("a"), U("update od_concurses set date='2020-01-01' where id=930"));
    EXPECT_FALSE(back.ok);
    EXPECT_TRUE(back.error.contains(U("перенести его в прошлый учебный год может администратор региона")))
        << back.error.toStdString();
    // Nor is it deleted and added again in one statement with another date.
    EXPECT_FALSE(testdb::run(sqlAs("a"), U("with d as (delete from od_concurses where id = 930 returning *)"
                                           " insert into od_concurses (id, name, level, type, date, predmet)"
                                           " select id, name, level, type, date '2020-01-01', predmet from d"))
                     .ok);
    EXPECT_EQ(owner(eventDate), U("0"));
    EXPECT_EQ(testdb::run(sqlAs("a"), U("update od_students set address='чужой' where id=930")).rows, 0);
    // Within the year, and anything but its date, the event is kept by every login; its own
    // district's login moves it back.
    const char *allowed[][2] = {
        {"a", "update od_concurses set name='Общее (правка)', date=date + 1 where id=930"},
        {"b", "update od_concurses set date='2020-01-01' where id=930"},
    };
    for (const auto &c : allowed) {
        SCOPED_TRACE(c[1]);
        const testdb::Outcome o = testdb::run(sqlAs(c[0]), U(c[1]));
        EXPECT_TRUE(o.ok) << o.error.toStdString();
        EXPECT_EQ(o.rows, 1);
    }
    EXPECT_EQ(owner(U("select name || '|' || date from od_concurses where id=930")), U("Общее (правка)|2020-01-01"));
    testdb::exec(dbName, U("delete from od_diplommanage where id=930; delete from od_students where id=930;"
                           "delete from od_concurses where id=930"));
}

// Moved out of a past year into the current one, an event would make its pupils the current
// ones of their schools: only a login that works with every school taking part moves it so.
TEST_F(GiftedWrites, AnEventWithOtherDistrictsPupilsStaysInItsPastYear)
{
    testdb::exec(dbName, U("insert into od_concurses (id, name, level, type, date, predmet) values"
                           " (940, 'Прошлое', 901, 901, make_date(stavrel_current_acyb() - 1, 11, 1), 901);"
                           "insert into od_students (id, surname, name, fname, borndate, address) values"
                           " (940, 'Прошлов', 'Пётр', 'Ильич', '2010-03-03', 'его адрес');"
                           "insert into od_diplommanage (id, student, school, concurs, diplomtype, idpredmet) values"
                           " (940, 940, 9101, 940, 901, 901)"));
    const testdb::Outcome forward =
        testdb::run(sqlAs("a"), U("update od_concurses set date=make_date(stavrel_current_acyb(), 10, 1) where id=940"));
    EXPECT_FALSE(forward.ok);
    EXPECT_TRUE(forward.error.contains(U("перенести его из прошлого учебного года в текущий может администратор региона")))
        << forward.error.toStdString();
    EXPECT_EQ(testdb::run(sqlAs("a"), U("update od_concurses set date=date + 1 where id=940")).rows, 1);
    EXPECT_EQ(testdb::run(sqlAs("b"), U("update od_concurses set date=make_date(stavrel_current_acyb(), 10, 1) where id=940")).rows,
              1);
    testdb::exec(dbName, U("delete from od_diplommanage where id=940; delete from od_students where id=940;"
                           "delete from od_concurses where id=940"));
}

// A login of district A moves an event out of the current academic year while district B enrols
// its pupil into it. In every order of the two transactions' statements and commits, at either
// isolation level, the move stands with B's pupil in the event only when the enrolment ended
// after the move was committed (it then went into a past event); otherwise one of them fails,
// refused by the rule on the event's date or by the server as not serializable.
TEST_F(GiftedWrites, AnEventMovedWhileAnotherDistrictEnrolsIntoItKeepsTheRuleOnItsDate)
{
    testdb::exec(dbName, U("insert into od_concurses (id, name, level, type, date, predmet) values"
                           " (950, 'Встречное', 901, 901, make_date(stavrel_current_acyb(), 10, 1), 901)"));
    const QString begin = U(" begin isolation level %1; select count(*) from od_concurses;");
    // The mover's steps, then the enrolment's.
    const QString steps[2][3] = {
        {begin, U(" update od_concurses set date=make_date(stavrel_current_acyb() - 1, 10, 1) where id=950"), U(" commit;")},
        {begin, U(" insert into od_diplommanage (student, school, concurs, diplomtype, idpredmet) values (902, 9101, 950, 901, 901)"),
         U(" commit;")},
    };
    const QString refusal = U("перенести его в прошлый учебный год может администратор региона");
    testdb::LoginThread mover(dbName, logins->login(U("a")), kLoginPassword, DatabaseTest::db());
    testdb::LoginThread enroller(dbName, logins->login(U("b")), kLoginPassword, DatabaseTest::db());
    testdb::LoginThread *sessions[2] = {&mover, &enroller};
    for (const char *level : {"read committed", "repeatable read"}) {
        // Each order of the six steps that keeps each transaction's own: bit i set, step i is the mover's.
        for (int mask = 0; mask < 64; ++mask) {
            if (std::popcount(unsigned(mask)) != 3)
                continue;
            std::vector<int> pending;
            QString order = U(level);
            for (int i = 0; i < 6; ++i) {
                pending.push_back((mask >> i) & 1 ? 0 : 1);
                order += pending.back() == 0 ? U(" a") : U(" b");
            }
            SCOPED_TRACE(S(order));
            // A step waiting for a lock lets the other transaction's next steps go first.
            int next[2] = {0, 0}, clock = 0, handedAt[2][3] = {}, endedAt[2][3] = {};
            bool running[2] = {false, false};
            testdb::Outcome outcomes[2][3];
            const auto collect = [&] {
                for (int t : {0, 1})
                    if (running[t] && sessions[t]->ended()) {
                        outcomes[t][next[t] - 1] = sessions[t]->outcome();
                        endedAt[t][next[t] - 1] = clock;
                        running[t] = false;
                    }
            };
            while (!pending.empty() || running[0] || running[1]) {
                const auto free = std::find_if(pending.begin(), pending.end(), [&](int t) { return !running[t]; });
                if (free == pending.end()) {
                    // What is left waits: until a statement ends (the server breaks a deadlock).
                    const QDeadlineTimer deadline(120000);
                    while (!(running[0] && mover.ended()) && !(running[1] && enroller.ended()) && !deadline.hasExpired())
                        QThread::msleep(2);
                    ASSERT_FALSE(deadline.hasExpired()) << "both sessions wait";
                    collect();
                    continue;
                }
                const int t = *free;
                pending.erase(free);
                handedAt[t][next[t]] = ++clock;
                running[t] = true;
                const QString &step = steps[t][next[t]++];
                sessions[t]->run(step == begin ? step.arg(U(level)) : step);
                for (int u : {0, 1})
                    if (running[u])
                        sessions[u]->settle();
                collect();
            }
            const testdb::Outcome &move = outcomes[0][1], &enrolment = outcomes[1][1];
            EXPECT_TRUE(move.ok || move.sqlState == u"40001" || move.error.contains(refusal)) << S(move.error);
            EXPECT_TRUE(enrolment.ok || enrolment.sqlState == u"40001") << S(enrolment.error);
            for (int t : {0, 1})
                EXPECT_TRUE(outcomes[t][0].ok && outcomes[t][2].ok) << S(outcomes[t][0].error) << S(outcomes[t][2].error);
            const bool moved = owner(U("select (date < make_date(stavrel_current_acyb(), 9, 1))::int from od_concurses where id=950")) == u"1";
            const bool enrolled = owner(U("select count(*) from od_diplommanage where concurs=950")) == u"1";
            EXPECT_EQ(moved, move.ok);
            EXPECT_EQ(enrolled, enrolment.ok);
            if (moved && enrolled) {
                EXPECT_GE(endedAt[1][1], handedAt[0][2]) << "the enrolment ended before the move was committed";
            }
            testdb::exec(dbName, U("delete from od_diplommanage where concurs=950;"
                                   "update od_concurses set date=make_date(stavrel_current_acyb(), 10, 1) where id=950"));
        }
    }
    testdb::exec(dbName, U("delete from od_concurses where id=950"));
}

// A pupil's address is read by the logins that work with a school of one of his participations
// (while he has none, by the login that stored him) and by the admins; his names and birth date
// by everyone. The table behind the view is no login's to read.
TEST_F(GiftedWrites, APupilsAddressIsReadWhereHeTakesPart)
{
    testdb::exec(dbName, U("update od_students set address='адрес 902' where id=902;"
                           "update od_students set address='адрес 904' where id=904"));
    EXPECT_EQ(testdb::run(sqlAs("a"), U("insert into od_students (id, surname, name, fname, borndate, address)"
                                        " values (950, 'Новиков', 'Иван', 'Ильич', '2012-01-01', 'адрес нового')"))
                  .rows,
              1);
    const QString ofPupils = U("select string_agg(id || '|' || surname || '|' || coalesce(address, '-'), ';' order by id)"
                               " from %1 where id in (901, 902, 904, 950)");
    const QString all = owner(ofPupils.arg(U("od_pupils")));
    ASSERT_EQ(all.count(QStringLiteral("|-")), 0) << S(all);
    const struct {
        const char *login;
        const char *addressOf;   // the pupils whose address the login reads
    } cases[] = {
        {"a", "901 950"},  // his participation at school A; the pupil it stored
        {"b", "902"},      // his participations at school B
        {"adm", "901 902 904 950"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.login);
        for (const char *relation : {"od_students", "vod_students"}) {
            SCOPED_TRACE(relation);
            const QStringList rows = testdb::value(sqlAs(c.login), ofPupils.arg(U(relation))).split(u';');
            // Every pupil in od_students; in vod_students those the login works with.
            if (QLatin1String(relation) == QLatin1String("od_students")) {
                EXPECT_EQ(rows.size(), 4);
            }
            for (const QString &row : rows) {
                const QString id = row.section(u'|', 0, 0);
                EXPECT_EQ(!row.endsWith(QStringLiteral("|-")), QString::fromUtf8(c.addressOf).split(u' ').contains(id)) << S(row);
                EXPECT_TRUE(all.contains(row.section(u'|', 0, 1))) << S(row);
            }
        }
    }
    // Once it takes part at school B, B reads it and A, which stored him, no longer does.
    testdb::exec(dbName, U("insert into od_diplommanage (id, student, school, concurs, diplomtype, idpredmet) values"
                           " (950, 950, 9101, 901, 901, 901)"));
    EXPECT_EQ(testdb::value(sqlAs("a"), U("select coalesce(address, '-') from od_students where id=950")), U("-"));
    EXPECT_EQ(testdb::value(sqlAs("b"), U("select coalesce(address, '-') from od_students where id=950")), U("адрес нового"));
    // An update that leaves the address it could not read keeps it.
    EXPECT_EQ(testdb::run(sqlAs("b"), U("update od_students set fname='Ильич' where id=950")).rows, 1);
    EXPECT_EQ(owner(U("select address from od_pupils where id=950")), U("адрес нового"));
    const testdb::Outcome table = testdb::run(sqlAs("a"), U("select address from od_pupils"));
    EXPECT_FALSE(table.ok);
    EXPECT_TRUE(table.error.contains(U("нет доступа"))) << table.error.toStdString();
    testdb::exec(dbName, U("delete from od_diplommanage where id=950; delete from od_students where id=950;"
                           "update od_students set address='' where id=902; update od_students set address=null where id=904"));
}

// A participation opens the pupil's address to the login, so enrolling a pupil whose address it
// may not read is an identification: it counts against the login's limit, rolled back or not, and
// no login reads the region's addresses by enrolling every pupil in a transaction it rolls back.
TEST_F(GiftedWrites, AnEnrolmentOfAPupilWhoseAddressIsHiddenCountsAsAnIdentification)
{
    // A login of its own, whose count starts at nothing.
    const QString e = logins->make(U("e"));
    testdb::exec(QStringLiteral("postgres"), U("alter role %1 password '%2'").arg(e, kLoginPassword));
    testdb::exec(dbName, U("insert into loginrights (login, regionid) values ('%1', 9001);"
                           "update od_students set address='адрес 902' where id=902").arg(e));
    QSqlDatabase conn = sqlAs("e");
    const int hidden = testdb::value(conn, U("select count(*) from od_students where address is null")).toInt();
    ASSERT_GE(hidden, 2);
    testdb::exec(dbName, U("update stavrel_settings set value=%1 where name='identifications_per_hour'").arg(hidden - 1));
    const QString enrol = U("insert into od_diplommanage (student, school, concurs, diplomtype, idpredmet)"
                            " select s.id, 9001, 901, 901, 901 from od_students s where s.address is null");

    ASSERT_TRUE(conn.transaction());
    const testdb::Outcome all = testdb::run(conn, enrol);
    EXPECT_FALSE(all.ok);
    EXPECT_TRUE(all.error.contains(U("Превышено число поисков по личным данным"))) << S(all.error);
    EXPECT_TRUE(conn.rollback());
    // What was counted before the rollback stays counted.
    ASSERT_TRUE(conn.transaction());
    EXPECT_FALSE(testdb::run(conn, enrol + U(" limit 1")).ok);
    EXPECT_TRUE(conn.rollback());
    EXPECT_EQ(S(owner(U("select count(*) from od_diplommanage where school=9001 and student=902"))), "0");
    // A pupil whose address the login reads already is no identification, over the limit too.
    ASSERT_NE(testdb::value(conn, U("select count(*) from od_students where address is not null")), U("0"));
    ASSERT_TRUE(conn.transaction());
    const testdb::Outcome known = testdb::run(conn, U("insert into od_diplommanage (student, school, concurs, diplomtype, idpredmet)"
                                                      " select s.id, 9001, 901, 901, 901 from od_students s"
                                                      " where s.address is not null limit 1"));
    EXPECT_TRUE(known.ok) << S(known.error);
    EXPECT_TRUE(conn.rollback());
    testdb::exec(dbName, U("update stavrel_settings set value=300 where name='identifications_per_hour';"
                           "update od_students set address='' where id=902"));
}

// A mentor is named only from the places of work at the login's own institutions: a foreign one
// would show another district's worker in the winners lists and hold his place against deletion.
TEST_F(GiftedWrites, AMentorLinkNamesAPlaceOfWorkAtTheLoginsInstitutionsOnly)
{
    testdb::exec(dbName, U("insert into od_diplommanage (id, student, school, concurs, diplomtype, idpredmet) values"
                           " (930, 904, 9001, 902, 901, 901)"));
    const struct {
        const char *sql;
        bool ok;
    } cases[] = {
        {"insert into od_teachermanage (id, diplom, idtws) values (930, 930, 902)", false},
        {"insert into od_teachermanage (id, diplom, idtws) values (930, 930, 901)", true},
        {"update od_teachermanage set idtws=902 where id=930", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        const testdb::Outcome o = testdb::run(sqlAs("a"), U(c.sql));
        EXPECT_EQ(o.ok, c.ok) << o.error.toStdString();
    }
    EXPECT_EQ(owner(U("select idtws from od_teachermanage where diplom=930")), U("901"));
    EXPECT_EQ(testdb::value(sqlAs("b"), U("select fgetnastavnik(930)")), U("Иванова М.П."));
    testdb::exec(dbName, U("delete from od_teachermanage where diplom=930; delete from od_diplommanage where id=930"));
}

// A mentor's name is the winners list's, which every login holding a right reads for every
// participation of the region; a login without any right works with nobody and reads none.
TEST_F(GiftedWrites, AMentorsNameIsReadByTheLoginsHoldingARightOnly)
{
    const QString none = logins->make(QStringLiteral("none"));
    testdb::exec(QStringLiteral("postgres"), QStringLiteral("alter role %1 password '%2'").arg(none, kLoginPassword));
    const struct {
        const char *login;
        const char *mentor;
    } cases[] = {{"a", "Иванова М.П."}, {"b", "Иванова М.П."}, {"adm", "Иванова М.П."}, {"none", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.login);
        EXPECT_EQ(S(testdb::value(sqlAs(c.login), U("select fgetnastavnik(901)"))), c.mentor);
        EXPECT_EQ(S(testdb::value(sqlAs(c.login), U("select fgetnastavnik(999999)"))), "");
    }
}

// The workers of an institution, as the look-up lists them and the exchange file writes their
// places, are the persons the login reads with a place there, one of another district's too: the
// rows the statements over the views gave before they found the places through the database's
// function, which no condition of a login's narrows by the institution.
TEST_F(GiftedWrites, AnInstitutionsWorkersAreThePersonsTheLoginReadsThere)
{
    using namespace Qt::StringLiterals;
    // A second worker, with places at school 9101 only (district 9002) in two years: hidden from "a".
    testdb::exec(dbName, u"insert into teachers (id, surname, name, fname, sex, dtb) values (902, 'Петров', 'Пётр', 'Ильич', 'муж.', '1979-01-01');"
                         " insert into tacyear (id, idteacher, acyear, acyb, acye) values (902, 902, '2012-2013', 2012, 2013), (903, 902, '2013-2014', 2013, 2014);"
                         " insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid) values (903, 902, 9101, 901, 901), (904, 903, 9101, 901, 901);"_s);
    const auto lookUp = [](const char *school) {
        return u"select distinct vtchs.id, vtchs.snm,vtchs.nm,vtchs.fnm FROM vtchs, tacyear, workspaces WHERE vtchs.id = tacyear.idteacher"
               " AND tacyear.id = workspaces.idtacyear AND workspaces.scoollid = %1 order by 2,3,4;"_s.arg(QLatin1String(school));
    };
    const auto places = [](const char *school) {
        return u" select distinct workspaces.id, vteachers.surname, vteachers.name, vteachers.fname from workspaces, vteachers, tacyear"
               " where workspaces.scoollid=%1 and tacyear.idteacher=vteachers.id and workspaces.idtacyear=tacyear.id"
               " and tacyear.acyear='2012-2013' order by vteachers.surname, vteachers.name, vteachers.fname"_s.arg(QLatin1String(school));
    };
    const struct {
        const char *login, *school, *workers, *places;
    } cases[] = {
        {"a", "9001", "901", "901"},        {"a", "9101", "901", "902"},
        {"b", "9001", "901", "901"},        {"b", "9101", "901 902", "902 903"},
        {"adm", "9101", "901 902", "902 903"}, {"adm", "9002", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.login) + " " + c.school);
        QSqlDatabase as = sqlAs(c.login);
        const QString workers = testdb::rows(as, TInstitutionWorkers::Sql(QString::fromLatin1(c.school))).join(u' ');
        EXPECT_EQ(workers, QString::fromLatin1(c.workers));
        EXPECT_EQ(testdb::rows(as, lookUp(c.school)).join(u' '), workers);
        const QString written =
            testdb::rows(as, TExportSls::WorkersSql(QString::fromLatin1(c.school), u"2012-2013"_s)).join(u' ');
        EXPECT_EQ(written, QString::fromLatin1(c.places));
        EXPECT_EQ(testdb::rows(as, places(c.school)).join(u' '), written);
    }
    testdb::exec(dbName, u"delete from workspaces where id in (903, 904); delete from tacyear where id in (902, 903);"
                         " delete from teachers where id = 902;"_s);
}

} // namespace
