#pragma once
// The gifted pupils' suites: a suite database with a few rows of every table (two districts,
// one school each), the program's database object on it as the owner, and the cases of the
// table classes as a table of statements, codes and messages (TableCases.h).

#include "ProgramDatabase.h"
#include "QtPrinters.h"
#include "TableCases.h"
#include "TestText.h"

namespace gifted {

// School 9001 lies in district 9001, school 9101 in district 9002. Pupil 901 took part at
// school 9001 (participation 901, with mentor link 901); pupil 902 at school 9101, twice in
// the same way (903 and 904, so identifying one finds two). Events 903 and 904 are equal, and
// so are pupils 902 and 903, types 902 and 903, diploma kinds 902 and 903.
inline const char *kRows = R"(
insert into regions (id, region, idregionrf) values (9001, 'Район А', 13), (9002, 'Район Б', 13);
insert into kindsedinsts (id, kindedinst) values (9001, 'Школа');
insert into typesedinsts (id, typeedinst) values (9001, 'СОШ');
insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid) values
  (9001, 'Школа А', 9001, 'Город', 9001, 9001), (9101, 'Школа Б', 9002, 'Город', 9001, 9001);
insert into od_concurs_levels (id, name) values (901, 'Районный'), (902, 'Областной');
insert into od_concurs_type (id, name) values (901, 'Олимпиада'), (902, 'Дубль'), (903, 'Дубль');
insert into od_diplomtype (id, name) values (901, 'Победитель'), (902, 'Дубль'), (903, 'Дубль');
insert into od_predmet (id, name) values (901, 'Физика'), (902, 'Химия');
insert into od_concurses (id, name, level, type, date, predmet) values
  (901, 'Олимпиада', 901, 901, '2012-09-01', 901), (902, 'Олимпиада', 902, 901, '2012-09-01', 901),
  (903, 'Дубль', 901, 901, '2013-01-01', 901), (904, 'Дубль', 901, 901, '2013-01-01', 901);
insert into od_students (id, surname, name, fname, borndate, address) values
  (901, 'Петров', 'Пётр', 'Петрович', '2004-03-05', 'ул. Мира, 1'),
  (902, 'Сидорова', 'Анна', 'Ивановна', '2005-01-01', ''),
  (903, 'Сидорова', 'Анна', 'Ивановна', '2005-01-01', 'другой адрес'),
  (904, 'Новый', 'Без', 'Участий', '2006-01-01', null);
insert into od_diplommanage (id, student, school, concurs, diplomtype, ingroup, clmng, idpredmet, note) values
  (901, 901, 9001, 901, 901, 3, 9, 901, 'первое'),
  (902, 902, 9101, 901, 901, null, 8, 901, ''),
  (903, 902, 9101, 902, 901, null, 8, 901, ''),
  (904, 902, 9101, 902, 901, null, 8, 901, '');
insert into dolzhnosts (id, dolzhnost) values (901, 'учитель');
insert into qualcategories (id, qualcategory) values (901, 'высшая');
insert into specialities (id, speciality) values (901, 'учитель физики'), (902, 'учитель химии');
insert into teachers (id, surname, name, fname, sex, dtb) values (901, 'Иванова', 'Мария', 'Петровна', 'жен.', '1980-01-01');
insert into tacyear (id, idteacher, acyear, acyb, acye) values (901, 901, '2012-2013', 2012, 2013);
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid) values (901, 901, 9001, 901, 901), (902, 901, 9101, 901, 901);
insert into od_teachermanage (id, diplom, idtws) values (901, 901, 901), (903, 903, 902);
insert into teacherspecialnosts (id, teacherid, specialnostid) values (901, 901, 901);
)";

inline const QString kDuplicate = U("При идентификации записи найдены две одинаковые!");

using namespace tablecases;

class GiftedTest : public testdb::ProgramDatabaseTest {
protected:
    static void SetUpTestSuite()
    {
        DatabaseTest::SetUpTestSuite();
        testdb::exec(dbName, QString::fromUtf8(kRows));
    }

    void runCases(const QList<Case> &cases) { tablecases::runCases(db.get(), boxes, cases); }
};

} // namespace gifted
