#pragma once
// Two districts with a school each, one row of every directory a worker's records name, and
// the logins "a" (district A), "b" (district B) and "adm" (an admin) on a database of the suite.

#include "TestLogins.h"
#include "TestText.h"

// The districts, schools and directory rows; `loginA` works with district A, `loginB` with B.
inline QString WorkersDirectoryRows(const QString &loginA, const QString &loginB)
{
    return QStringLiteral(R"(
insert into regions (id, region, idregionrf) values (901, 'Район А', 13), (902, 'Район Б', 13);
insert into kindsedinsts (id, kindedinst) values (901, 'Школы');
insert into typesedinsts (id, typeedinst, groupname, addname) values (901, 'СОШ', 'Класс', 'Литера');
insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid) values
  (9001, 'Школа А', 901, 'Город', 901, 901), (9101, 'Школа Б', 902, 'Город', 901, 901);
insert into educations (id, education) values (901, 'высшее');
insert into predmets (id, predmet) values (901, 'Математика'), (902, 'Физика');
insert into books (id, namebook, predmetid) values (901, 'Алгебра', 901);
insert into dolzhnosts (id, dolzhnost) values (901, 'учитель'), (902, 'завуч');
insert into qualcategories (id, qualcategory) values (901, 'первая');
insert into specialities (id, speciality) values (901, 'учитель математики');
insert into spacecurses (id, spacecurse) values (901, 'Институт');
insert into awards (id, award) values (901, 'Грамота');
insert into loginrights (login, regionid) values ('%1', 901), ('%2', 902);
)")
        .arg(loginA, loginB);
}

class WorkersTest : public testdb::LoginsTest {
protected:
    static void SetUpWorkersSuite(const QString &tag, const QString &moreRows)
    {
        SetUpLogins(tag, {QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("adm")});
        testdb::exec(dbName, WorkersDirectoryRows(logins->login(QStringLiteral("a")), logins->login(QStringLiteral("b")))
                                 + moreRows);
    }
};
