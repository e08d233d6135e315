// Districts: the federal number beside the name, the list that depends on the login, and
// the database that decides who may change districts.

#include "DirectoryFixture.h"
#include "Ucpredmets.h"
#include "Ucregions.h"
#include "Utvsql.h"

#include <QCoreApplication>

namespace {

const QString kAll = U(" select id as id, region as region from regions");

class Regions : public DirectoryTest {
protected:
    void TearDown() override
    {
        // The settings file is the test program's: leave the defaults for the next test.
        if (env)
            env->Settings().eraseSection(TRegionSettings::kSection);
        DirectoryTest::TearDown();
    }

    QString sourceFor(const QString &login)
    {
        env->SetCurrentLogin(login);
        Tregions t(db.get());
        t.PrepareView(0);
        return t.GetView()->GetSource();
    }

    QStringList listed(Tregions &t)
    {
        TVSQL *v = t.GetView();
        v->BuildSelectList();
        return column(v->GetSelectList() + v->GetFromClause() + U(" where id between 1800 and 1899 order by id"));
    }
};

TEST_F(Regions, UpdateComparesTheFederalNumberAsAnIntegerAndRefusesWhatIsNone)
{
    testdb::exec(dbName, QStringLiteral("insert into regions (id, region, idregionrf) values (1701, 'Район', 13), (1702, 'Без номера', null)"));
    struct Case {
        const char *what;
        const char *id;
        const char *region;
        const char *number;
        int code;
        const char *sql;
        QStringList errors;
        bool changed = true; // IsChanged before the update
    };
    const Case cases[] = {
        {"the same number written otherwise", "1701", "Район", "013", 0, "", {}},
        {"the same number with blanks", "1701", "Район", " 1 3 ", 0, "", {}},
        {"another number", "1701", "Район", "14", 0, " update regions set idregionrf='14' where id=1701;", {}},
        {"another name", "1701", "Новый", "13", 0, " update regions set region='Новый' where id=1701;", {}},
        {"both", "1701", "Новый", "14", 0, " update regions set region='Новый', idregionrf='14' where id=1701;", {}},
        {"an emptied number: an empty side is unequal", "1701", "Район", "", 0,
         " update regions set idregionrf='' where id=1701;", {}},
        {"a number from nothing", "1702", "Без номера", "0", 0, " update regions set idregionrf='0' where id=1702;", {}},
        {"nothing changed", "1702", "Без номера", "", 0, "", {}, false},
        {"not a number", "1701", "Район", "abc", 1, "", {U("Значение «abc» поля «ид. РФ» не является целым числом!")}},
        {"not a number, with the name", "1701", "Новый", "1 3a", 1, "",
         {U("Значение «1 3a» поля «ид. РФ» не является целым числом!")}},
        {"an empty name is reported first", "1701", "", "abc", 1, "", {U("Пустое значение поля 'Район'!")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Tregions t(db.get());
        ASSERT_EQ(t.ReadRecord(U(c.id), true).code, 0);
        t.SetEdited(Tregions::Region, U(c.region));
        t.SetEdited(Tregions::Idregionrf, U(c.number));
        EXPECT_EQ(t.IsChanged(), c.changed);
        boxes.clear();
        const TRCmd r = t.UpdateRecord(false);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.sql, U(c.sql));
        EXPECT_EQ(r.value, U(c.id));
        EXPECT_EQ(boxes.errors(), c.errors);
    }

    // Run: what is refused writes nothing; what is written is read back.
    Tregions t(db.get());
    t.ReadRecord(U("1701"), true);
    t.SetEdited(Tregions::Region, U("Новый"));
    t.SetEdited(Tregions::Idregionrf, U("x"));
    EXPECT_EQ(t.UpdateRecord(true).code, 1);
    EXPECT_EQ(scalar(U("select region || '/' || idregionrf from regions where id=1701")), U("Район/13"));
    t.SetEdited(Tregions::Idregionrf, U(" 14"));
    EXPECT_EQ(t.UpdateRecord(true).code, 0);
    EXPECT_EQ(scalar(U("select region || '/' || idregionrf from regions where id=1701")), U("Новый/14"));
    EXPECT_EQ(t.GetIdregionrf(2), U("14"));
    EXPECT_FALSE(t.IsChanged());
}

TEST_F(Regions, TheFederalNumberAccessorAndTheInsert)
{
    Tregions t(db.get());
    EXPECT_EQ(t.GetIdregionrf(0), U("idregionrf"));
    EXPECT_EQ(t.GetIdregionrf(1), U("ид. РФ"));
    EXPECT_EQ(t.GetIdregionrf(3), U("regions.idregionrf"));
    EXPECT_EQ(t.GetRegion(3), U("regions.region"));
    t.SetEdited(Tregions::Region, U("Новый район"));
    t.SetEdited(Tregions::Idregionrf, U(" 13 "));
    t.MakeSqlValues();
    EXPECT_EQ(t.GetIdregionrf(4), U(" 13 "));
    EXPECT_EQ(t.GetIdregionrf(5), U("' 13 '"));
    t.NormalizeValues();
    t.MakeSqlValues();
    EXPECT_EQ(t.GetIdregionrf(5), U("'13'"));
    EXPECT_EQ(t.GetIdregionrf(6), U("error"));
    EXPECT_EQ(t.GetIdregionrf(-1), U("error"));

    // No number: '' goes to the database, which refuses it for the integer column.
    t.SetEdited(Tregions::Idregionrf, QString());
    const int rows = count(U("regions"));
    const TRCmd r = t.InsertRecord(true);
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].startsWith(U("Не удалось вставить данные в базу данных!\n")));
    EXPECT_EQ(count(U("regions")), rows);
}

TEST_F(Regions, TheListOfAnOrdinaryLoginHoldsTheHomeRegionOnly)
{
    // The defaults: "ulk" and "admin", exactly as written, see every district.
    EXPECT_EQ(sourceFor(U("admin")), kAll);
    EXPECT_EQ(sourceFor(U("ulk")), kAll);
    EXPECT_EQ(sourceFor(U("Admin")), kAll + U(" where idregionrf= 13"));
    EXPECT_EQ(sourceFor(U("ULK")), kAll + U(" where idregionrf= 13"));
    EXPECT_EQ(sourceFor(U("teacher")), kAll + U(" where idregionrf= 13"));

    // Both are settings.
    IniFile settings = env->Settings();
    settings.writeString(TRegionSettings::kSection, TRegionSettings::kPrivilegedKey, U("chief"));
    settings.writeString(TRegionSettings::kSection, TRegionSettings::kHomeRegionKey, U("58"));
    EXPECT_EQ(sourceFor(U("chief")), kAll);
    EXPECT_EQ(sourceFor(U("admin")), kAll + U(" where idregionrf= 58"));
    EXPECT_TRUE(boxes.errors().isEmpty());

    // A home region that is no number never reaches the statement.
    settings.writeString(TRegionSettings::kSection, TRegionSettings::kHomeRegionKey, U("58 or 1=1"));
    EXPECT_EQ(sourceFor(U("admin")), kAll + U(" where idregionrf= 13"));
    EXPECT_EQ(boxes.errors().size(), 1);

    // The choice is made when the view is defined and kept for the object's life.
    settings.eraseSection(TRegionSettings::kSection);
    env->SetCurrentLogin(U("teacher"));
    Tregions t(db.get());
    t.PrepareView(0);
    env->SetCurrentLogin(U("admin"));
    t.PrepareView(0);
    EXPECT_EQ(t.GetView()->GetSource(), kAll + U(" where idregionrf= 13"));
}

// Two throwaway logins of the shared cluster: one a member of stavrel_admins and named as
// privileged in the settings, one ordinary.
struct Logins {
    QString privileged = QStringLiteral("dir_priv_%1").arg(QCoreApplication::applicationPid());
    QString ordinary = QStringLiteral("dir_plain_%1").arg(QCoreApplication::applicationPid());
    QString password = QStringLiteral("Pw%1x").arg(QCoreApplication::applicationPid());
    Logins()
    {
        drop();
        testdb::exec(U("postgres"), QStringLiteral("create role %1 login password '%3'; create role %2 login password '%3';"
                                                   "grant stavrel_admins to %1;")
                                        .arg(privileged, ordinary, password));
    }
    ~Logins() { drop(); }
    void drop()
    {
        testdb::exec(U("postgres"), QStringLiteral("drop role if exists %1; drop role if exists %2;").arg(privileged, ordinary));
    }
};

TEST_F(Regions, ThePrivilegedAndTheOrdinaryLoginListAndChangeDifferently)
{
    testdb::exec(dbName, QStringLiteral("insert into regions (id, region, idregionrf) values"
                                        " (1801, 'Домашний', 13), (1802, 'Соседний', 58), (1803, 'Без номера', null)"));
    const Logins logins;

    // Ordinary: the home region's districts; districts are read-only to it, other
    // directories are not.
    ASSERT_TRUE(connectAs(logins.ordinary, logins.password));
    env->Settings().writeString(TRegionSettings::kSection, TRegionSettings::kPrivilegedKey, logins.privileged);
    {
        Tregions t(db.get());
        t.PrepareView(0);
        EXPECT_EQ(t.GetView()->GetSource(), kAll + U(" where idregionrf= 13"));
        EXPECT_EQ(listed(t), QStringList{U("1801")});

        ASSERT_EQ(t.ReadRecord(U("1801"), true).code, 0);
        t.SetEdited(Tregions::Region, U("Переименованный"));
        boxes.clear();
        EXPECT_EQ(t.UpdateRecord(true).code, 1);
        t.SetEdited(Tregions::Idregionrf, U("13"));
        EXPECT_EQ(t.InsertRecord(true).code, 1);
        EXPECT_EQ(t.DeleteById(TdmbADO::SqlNumber(U("1803")), true).code, 1);
        const QStringList errors = boxes.errors();
        ASSERT_EQ(errors.size(), 3);
        EXPECT_TRUE(errors[0].startsWith(U("Не удалось изменить запись в таблице\n")));
        EXPECT_TRUE(errors[1].startsWith(U("Не удалось вставить данные в базу данных!\n")));
        // The server's refusal, in its words: no English but the table's name.
        for (const QString &e : errors) {
            EXPECT_TRUE(e.contains(U("нет доступа"))) << e.toStdString();
            EXPECT_EQ(S(LatinWords(e, {U("regions")})), "") << e.toStdString();
        }

        Tpredmets subjects(db.get());
        subjects.SetEdited(Tpredmets::Predmet, U("Краеведение"));
        boxes.clear();
        EXPECT_EQ(subjects.InsertRecord(true).code, 0) << boxes.errors().join(u'|').toStdString();
    }
    env->Settings().eraseSection(TRegionSettings::kSection);

    // Privileged: every district, and it may change them.
    ASSERT_TRUE(connectAs(logins.privileged, logins.password));
    env->Settings().writeString(TRegionSettings::kSection, TRegionSettings::kPrivilegedKey, logins.privileged);
    {
        Tregions t(db.get());
        t.PrepareView(0);
        EXPECT_EQ(t.GetView()->GetSource(), kAll);
        EXPECT_EQ(listed(t), (QStringList{U("1801"), U("1802"), U("1803")}));

        ASSERT_EQ(t.ReadRecord(U("1801"), true).code, 0);
        t.SetEdited(Tregions::Region, U("Переименованный"));
        boxes.clear();
        EXPECT_EQ(t.UpdateRecord(true).code, 0);
        EXPECT_EQ(t.DeleteById(TdmbADO::SqlNumber(U("1803")), true).code, 0);
        EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'|').toStdString();
    }
    env->Settings().eraseSection(TRegionSettings::kSection);
    ASSERT_TRUE(connectAs(testdb::adminLogin(), testdb::adminPassword()));
    EXPECT_EQ(column(U("select region from regions where id between 1801 and 1803 order by id")),
              (QStringList{U("Переименованный"), U("Соседний")}));
}

} // namespace
