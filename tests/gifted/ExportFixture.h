#pragma once
// A small region for the export: four districts whose names sort differently by code point
// and in Russian (lower case first letter, "Ё" after "Е"), a district without prize-winners,
// a school without participations, a mentor shared by two pupils who also works there, a
// worker without speciality, a mentor at a school of a district the login may not see, a
// participation without a mentor and one outside the year. Login "a" sees districts
// 7001..7004, not 7005.

#include "GiftedFixture.h"
#include "TestLogins.h"

namespace giftedexport {

inline const char *kRegion = R"(
insert into regions (id, region, idregionrf) values (7001, 'Ёлкинский', 13), (7002, 'Ежовый', 13),
  (7003, 'абинский', 13), (7004, 'Березовский', 13), (7005, 'Закрытый', 13);
insert into kindsedinsts (id, kindedinst) values (7001, 'Школа');
insert into typesedinsts (id, typeedinst) values (7001, 'СОШ');
insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid) values
  (7101, 'Школа №1', 7001, 'Город', 7001, 7001), (7102, 'Гимназия', 7001, 'Город', 7001, 7001),
  (7201, 'Лицей', 7002, 'Село', 7001, 7001), (7301, 'Школа абинская', 7003, 'Село', 7001, 7001),
  (7401, 'Школа берёзовская', 7004, 'Село', 7001, 7001), (7501, 'Закрытая школа', 7005, 'Город', 7001, 7001);
insert into od_concurs_levels (id, name) values (7001, 'Районный');
insert into od_concurs_type (id, name) values (7001, 'Олимпиада');
insert into od_diplomtype (id, name) values (7001, 'Победитель'), (7002, 'Призёр');
insert into od_predmet (id, name) values (7001, 'Физика'), (7002, 'Химия');
insert into od_concurses (id, name, level, type, date, predmet) values
  (7001, 'Олимпиада по физике', 7001, 7001, '2012-10-15', 7001),
  (7002, 'Олимпиада по химии', 7001, 7001, '2013-03-01', 7002),
  (7003, 'Прошлогодняя', 7001, 7001, '2012-08-31', 7001),
  (7004, 'Летняя школа', 7001, 7001, '2013-08-31', 7001);
insert into od_students (id, surname, name, fname, borndate, address) values
  (7001, 'Орлов', 'Иван', 'Петрович', '2000-05-01', ''),
  (7002, 'Андреева', 'Мария', 'Сергеевна', '2001-02-03', ''),
  (7003, 'Орлов', 'Иван', 'Андреевич', '2000-01-01', ''),
  (7004, 'Лицеистов', 'Пётр', '', '1999-12-31', ''),
  (7005, 'Абинцев', 'Олег', 'Олегович', '2002-07-07', '');
insert into od_diplommanage (id, student, school, concurs, diplomtype, ingroup, clmng, idpredmet, note) values
  (7001, 7001, 7101, 7002, 7001, null, 9, 7002, 'второе'),
  (7002, 7002, 7101, 7001, 7002, 2, 10, 7001, 'см. "А & Б" <1>'),
  (7003, 7003, 7101, 7004, 7001, null, 8, 7001, ''),
  (7004, 7001, 7101, 7003, 7001, null, 9, 7001, 'вне года'),
  (7005, 7004, 7201, 7001, 7001, null, 11, 7001, ''),
  (7006, 7005, 7301, 7002, 7002, 1, 7, 7002, '');
insert into educations (id, education) values (7001, 'высшее');
insert into dolzhnosts (id, dolzhnost) values (7001, 'учитель');
insert into qualcategories (id, qualcategory) values (7001, 'первая');
insert into specialities (id, speciality) values (7001, 'учитель физики'), (7002, 'учитель химии');
insert into teachers (id, surname, name, fname, sex, dtb, educationid) values
  (7001, 'Кузнецова', 'Ольга', 'Ивановна', 'жен.', '1975-04-12', 7001),
  (7002, 'Белов', 'Антон', 'Юрьевич', 'муж.', '1980-11-30', 7001),
  (7003, 'Закрытов', 'Игорь', 'Ильич', 'муж.', '1970-01-01', 7001),
  (7004, 'Алексеев', 'Алексей', 'Алексеевич', 'муж.', '1985-06-06', 7001);
insert into tacyear (id, idteacher, acyear, acyb, acye, exped, retstazh, retage) values
  (7001, 7001, '2012-2013', 2012, 2013, 12.5, false, true), (7002, 7002, '2012-2013', 2012, 2013, 3, false, false),
  (7003, 7003, '2012-2013', 2012, 2013, 30, true, false), (7004, 7004, '2011-2012', 2011, 2012, 1, false, false),
  (7005, 7001, '2011-2012', 2011, 2012, 11.5, false, true);
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst, exdolzhn, stavka) values
  (7101, 7001, 7101, 7001, 7001, 10.25, 8, 1.5), (7102, 7002, 7101, 7001, 7001, 3, 3, 1),
  (7103, 7003, 7501, 7001, 7001, 20, 20, 1), (7104, 7004, 7101, 7001, 7001, 1, 1, 0.5),
  (7105, 7005, 7101, 7001, 7001, 9.25, 7, 1);
insert into od_teachermanage (id, diplom, idtws) values (7001, 7001, 7101), (7002, 7002, 7101), (7005, 7005, 7103);
insert into teacherspecialnosts (id, teacherid, specialnostid) values (7001, 7001, 7001), (7002, 7001, 7002);
)";

// The ordinary logins' password, set by the suite.
inline const QString kLoginPassword = QStringLiteral("Export1x");

// The suite database with the region and login "a"; each test connects as that login.
class ExportTest : public testdb::ProgramDatabaseTest {
protected:
    static inline testdb::TestLogins *logins = nullptr;

    static void SetUpTestSuite()
    {
        DatabaseTest::SetUpTestSuite();
        testdb::exec(dbName, QString::fromUtf8(kRegion));
        logins = new testdb::TestLogins(QStringLiteral("exp"));
        const QString login = logins->make(QStringLiteral("a"));
        testdb::exec(QStringLiteral("postgres"), QStringLiteral("alter role %1 password '%2'").arg(login, kLoginPassword));
        testdb::exec(dbName, QStringLiteral("insert into loginrights (login, regionid) values ('%1', 7001), ('%1', 7002), "
                                            "('%1', 7003), ('%1', 7004)")
                                 .arg(login));
    }
    static void TearDownTestSuite()
    {
        delete logins;
        logins = nullptr;
        DatabaseTest::TearDownTestSuite();
    }

    void SetUp() override { ASSERT_TRUE(connectAs(logins->login(QStringLiteral("a")), kLoginPassword)); }

    // The list of the user's institutions as the window holds it: by name.
    std::unique_ptr<DataSet> institutions(const QString &where = QString())
    {
        std::unique_ptr<DataSet> list(db->NewQuery());
        EXPECT_TRUE(db->OpenQuery(list.get(),
                                  QStringLiteral("select id, nameedinst, region from vedinst ") + where +
                                      QStringLiteral(" order by nameedinst"),
                                  QStringLiteral("test")));
        return list;
    }
};

} // namespace giftedexport
