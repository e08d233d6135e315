#pragma once
// The suites of the data-collection forms: a database of their own with two districts, their
// schools, three templates and three forms; the logins "a" (district A), "b" (district B) and
// "adm" (an admin); the program's database object connected as the owner.

#include "ProgramDatabase.h"
#include "TestFiles.h"
#include "TestLogins.h"
#include "Udmb_ado.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

namespace forms_test {

// Two districts with their schools; login "a" works with district A, "b" with B. Templates
// 801 (with a deadline, made by "a"), 802 (none, made by "b") and 803, whose stored file name
// points out of its folder. Forms 811 and 813 are at schools of A, 812 at the school of B.
inline const char *kRows = R"(
insert into regions (id, region, idregionrf) values (901, 'Район А', 13), (902, 'Район Б', 13);
insert into kindsedinsts (id, kindedinst) values (901, 'Школы');
insert into typesedinsts (id, typeedinst, groupname, addname) values (901, 'СОШ', 'Класс', 'Литера');
insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid) values
  (9001, 'Школа А', 901, 'Город', 901, 901), (9002, 'Школа А2', 901, 'Село', 901, 901),
  (9101, 'Школа Б', 902, 'Город', 901, 901);
insert into loginrights (login, regionid) values ('%1', 901), ('%2', 902);
insert into shablonsxls (id, nameshablon, filexls, filename, addinf, dodate, username) values
  (801, 'Кадры', null, 'kadry.xlsx', 'квартал', '2026-03-05 14:30:00', '%1'),
  (802, 'Без срока', null, 'plan.xls', '', null, '%2'),
  (803, 'Опасный', null, '../../evil.xlsx', '', null, '%1');
insert into formsxml (id, idshablon, idei, addinf, idstate) values
  (811, 801, 9001, 'прим', 12), (812, 801, 9101, '', 13), (813, 802, 9002, '', 14);
)";

// The bytea text of a file's bytes compressed as the database keeps them.
inline QString StoredText(const QByteArray &bytes) { return TdmbADO::ByteaText(TdmbADO::Compress(bytes)); }

inline QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(random.generate() & 0xff);
    return bytes;
}

class FormsTest : public testdb::ProgramDatabaseTest {
protected:
    static inline testdb::TestLogins *logins = nullptr;

    static void SetUpTestSuite()
    {
        DatabaseTest::SetUpTestSuite();
        logins = new testdb::TestLogins(QStringLiteral("ftb"));
        for (const QString &name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("adm")})
            logins->make(name, name == u"adm");
        testdb::exec(dbName, QString::fromUtf8(kRows).arg(login("a"), login("b")));
    }
    static void TearDownTestSuite()
    {
        delete logins;
        logins = nullptr;
        DatabaseTest::TearDownTestSuite();
    }

    static QString login(const char *name) { return logins->login(QString::fromUtf8(name)); }
    bool connectAsLogin(const char *name) { return connectAs(login(name), logins->password()); }
    QSqlDatabase as(const char *name) { return logins->as(QString::fromUtf8(name), dbName); }

    // A workbook file of the test's own.
    QString workbook(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.path() + u'/' + name;
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }

    // The workbook stored for template `id`, inflated.
    QByteArray storedWorkbook(const QString &id)
    {
        DataSet q;
        EXPECT_TRUE(db->OpenQuery(&q, U("select filexls from shablonsxls where id=") + id, U("test")));
        QByteArray out;
        EXPECT_TRUE(TdmbADO::Inflate(q.fieldBytes(0), out));
        return out;
    }

    QTemporaryDir files;
};

} // namespace forms_test
