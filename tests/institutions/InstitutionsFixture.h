#pragma once
// The institutions' suites: a suite database with three districts of the home region (and
// one of another region), two kinds, two types and their institutions; the program's
// database object connected as the owner; the boxes shown are recorded.

#include "DataSet.h"
#include "IniFile.h"
#include "ProgramDatabase.h"
#include "QtPrinters.h"
#include "TestText.h"

#include <QCoreApplication>

namespace institutions {

inline const char *kFixture = R"(
insert into regions (id, region, idregionrf) values (901, 'Район А', 13), (902, 'Район Б', 13), (903, 'Район В', 13),
  (904, 'Чужой район', 14);
insert into kindsedinsts (id, kindedinst) values (901, 'Школы'), (902, 'Сады');
insert into typesedinsts (id, typeedinst, groupname, addname) values (901, 'СОШ', 'Класс', 'Литера'), (902, 'Детсад', 'Группа', 'Возраст');
insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid, addinformation, email, statusei, schmodule, urlei) values
  (9001, 'Школа А1', 901, 'Город', 901, 901, 'прим.', 'a1@x.ru', 'Работает', 'из модуля', 'a1.ru'),
  (9002, 'Школа А2', 901, 'Село', 901, 901, '', 'a2@x.ru', 'Работает', '', ''),
  (9003, 'Сад А3', 901, 'Село', 902, 902, '', '', 'Закрыто', '', ''),
  (9101, 'Школа Б1', 902, 'Город', 901, 901, '', 'b1@x.ru', 'Работает', '', 'b1.ru'),
  (9201, 'Школа В1', 903, 'Село', 901, 901, '', '', 'Работает', '', ''),
  (9401, 'Школа чужая', 904, 'Село', 901, 901, '', '', 'Работает', '', '');
)";

class InstitutionsTest : public testdb::ProgramDatabaseTest {
protected:
    static void SetUpTestSuite()
    {
        ProgramDatabaseTest::SetUpTestSuite();
        testdb::exec(dbName, QString::fromUtf8(kFixture));
    }

    // The stored row, its columns joined by "|".
    QString stored(const QString &id)
    {
        return scalar(U("select concat_ws('|', nameedinst, regionid, cityvillage, kindid, typeid, addinformation,"
                        " email, statusei, schmodule, urlei) from edinstitutes where id=")
                      + id);
    }
};

// An ordinary login of the cluster for one suite, holding the given district; dropped with it.
class OrdinaryLogin {
public:
    OrdinaryLogin(const QString &database, const QString &tag, int regionId)
        : name(QStringLiteral("%1_%2").arg(tag).arg(QCoreApplication::applicationPid())),
          password(QStringLiteral("Pw%1i").arg(QCoreApplication::applicationPid()))
    {
        testdb::exec(QStringLiteral("postgres"),
                     QStringLiteral("drop role if exists %1; create role %1 login password '%2'").arg(name, password));
        testdb::exec(database,
                     QStringLiteral("insert into loginrights (login, regionid) values ('%1', %2)").arg(name).arg(regionId));
    }
    ~OrdinaryLogin() { testdb::exec(QStringLiteral("postgres"), QStringLiteral("drop role if exists %1").arg(name)); }

    const QString name;
    const QString password;
};

} // namespace institutions
