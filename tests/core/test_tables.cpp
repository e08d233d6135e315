// The table contract against the local cluster: the exact statements, codes and messages of
// the constants table and the connection log, the refused numbers that run nothing, the
// column kinds of the standard form on a table of the test's own, the data-set routines and
// the stored-file transfer through the real data source.

#include "DataSet.h"
#include "DialogsRecorder.h"
#include "IniFile.h"
#include "ProgramDatabase.h"
#include "QtPrinters.h"
#include "TestDatabase.h"
#include "TestText.h"
#include "Ucconsts.h"
#include "Uclogconnections.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "Utvsql.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// RefusedValuesAndEmptyUpdatesRunNothing checks that this text is absent, so it has to match the
// program's wording exactly; with another wording that check would pass whatever happened.
const QString kNoConnection = U("Отсутствует подключение к базе данных!");

template <class Table>
struct ContractCase {
    // Names the case in the trace, as a failure inside the shared loop would otherwise point to
    // the same line for every case.
    const char *what;
    std::function<void(Table &)> prepare; // fills the record before the operation
    std::function<TRCmd(Table &)> run;
    // In the cases below 0 means done, including nothing to do, 1 means refused or failed, and 2
    // means that there was no row or no id to work on.
    int code;
    // Empty when no statement is to be reported, as for a refused value or an update without
    // changes.
    QString sql;        // "{id}" stands for the result's value
    QString value;      // "{id}": the same, a new id; "*": any non-empty
    QStringList errors; // the boxes shown, in order
    // The default lets a case that adds no row leave this out.
    int rowsAdded = 0;
};

class Tables : public testdb::ProgramDatabaseTest {
protected:
    // Runs once for the whole suite, so rows and sequence values used by one test are still there
    // for the next. That is why the tests take ids from ranges of their own, such as 501, 601 and
    // 701.
    static void SetUpTestSuite()
    {
        // The base sets up the database first, because the statements below run in it. Row 1 of
        // blobcontents is the one that the StoredFiles tests fill.
        DatabaseTest::SetUpTestSuite();
        // A table of the test's own for the column kinds that consts and the log lack.
        testdb::exec(dbName, QStringLiteral("create sequence samples_id_seq;"
                                            "create table samples (id integer primary key default nextval('samples_id_seq'),"
                                            " name varchar(100) not null, amount numeric, born date,"
                                            " stamp timestamp not null default now());"
                                            "insert into blobcontents (id, fname, type) values (1, 'a.bin', 'doc');"));
    }

    // Each case on a table object of its own; the boxes and the rows it added are checked.
    template <class Table, size_t N>
    void runCases(const ContractCase<Table> (&cases)[N], const QString &table)
    {
        // Each case gets a fresh table object but shares the database, so an executed insert stays
        // for the cases after it. The rows are therefore compared as a difference and not as a
        // total.
        for (const ContractCase<Table> &c : cases) {
            SCOPED_TRACE(c.what);
            Table t(db.get());
            c.prepare(t);
            // The boxes are cleared and the rows counted after prepare, so that messages or rows
            // from the preparation are not put down to the operation itself.
            boxes.clear();
            const int rowsBefore = count(table);
            const TRCmd r = c.run(t);
            EXPECT_EQ(r.code, c.code);
            QString sql = c.sql;
            // The id comes from a sequence and cannot be known beforehand, so the result's own
            // value is put into the expected text. This also checks that the statement and the
            // value name the same id.
            sql.replace(QStringLiteral("{id}"), r.value);
            EXPECT_EQ(r.sql, sql);
            if (c.value == u"*" || c.value == u"{id}") {
                EXPECT_FALSE(r.value.isEmpty());
            } else {
                EXPECT_EQ(r.value, c.value);
            }
            EXPECT_EQ(boxes.errors(), c.errors);
            // No case expects an information box; an operation that starts to show one fails here.
            EXPECT_TRUE(boxes.infos().isEmpty());
            EXPECT_EQ(count(table) - rowsBefore, c.rowsAdded);
        }
    }
};

// ---- the constants table, statement by statement -------------------------------------------


void Set(Tconsts &t, const QString &name, const QString &group)
{
    // These are the edited values only. The record id and the current values stay as they were,
    // and it is the difference between the two sets that an update writes.
    t.SetEdited(Tconsts::Constname, name);
    t.SetEdited(Tconsts::Typeconst, group);
}

TEST_F(Tables, ConstsStatementsCodesAndMessages)
{
    // The two rows share a name and differ in the group, so identifying by name finds both.
    // Excluding 501 leaves 502 as the single match.
    testdb::exec(dbName, QStringLiteral("insert into consts (id, constname, typeconst) values"
                                        " (501, 'dup', 'g1'), (502, 'dup', 'g2'), (503, 'Старое', 'grp');"));
    // For operations that take all they need as arguments.
    const auto none = [](Tconsts &) {};
    // A read cleans its id, so " 1 2 " finds row 12, and a refused id gives code 1 without a
    // statement. Identifying reports its statement just for a duplicate. An insert that is not
    // executed still gets a real id and the full text, but adds no row.
    const ContractCase<Tconsts> cases[] = {
        {"read an existing row", none, [](Tconsts &t) { return t.ReadRecord(U("12"), true); }, 0,
         U(" select id, constname, typeconst from consts where id=12;"), U("12"), {}},
        {"read an id without a row", none, [](Tconsts &t) { return t.ReadRecord(U("999"), false); }, 2,
         U(" select id, constname, typeconst from consts where id=999;"), QString(), {}},
        {"read a cleaned id", none, [](Tconsts &t) { return t.ReadRecord(U(" 1 2 "), false); }, 0,
         U(" select id, constname, typeconst from consts where id=12;"), U("12"), {}},
        {"read a refused id", none, [](Tconsts &t) { return t.ReadRecord(U("12 or 1=1"), true); }, 1, QString(), QString(),
         {U("Значение «12 or 1=1» поля «Код константы» не является числом!")}},
        {"read an empty id", none, [](Tconsts &t) { return t.ReadRecord(QString(), true); }, 1, QString(), QString(),
         {U("Пустое значение поля «Код константы» вместо числа!")}},
        {"identify one row", [](Tconsts &t) { Set(t, U(" Закрыто "), U("statusei")); },
         [](Tconsts &t) { return t.IdentifyRecord(QString()); }, 0, QString(), U("1"), {}},
        {"identify without the row itself", [](Tconsts &t) { Set(t, U("Закрыто"), U("statusei")); },
         [](Tconsts &t) { return t.IdentifyRecord(U("1")); }, 2, QString(), QString(), {}},
        {"identify nothing", [](Tconsts &t) { Set(t, U("нет такой"), U("statusei")); },
         [](Tconsts &t) { return t.IdentifyRecord(QString()); }, 2, QString(), QString(), {}},
        {"identify a duplicate: the group takes no part", [](Tconsts &t) { Set(t, U("dup"), U("g3")); },
         [](Tconsts &t) { return t.IdentifyRecord(QString()); }, 1, U(" select id from consts where constname='dup'"),
         QString(), {U("При идентификации записи найдены две одинаковые!")}},
        {"identify a duplicate except one", [](Tconsts &t) { Set(t, U("dup"), U("g3")); },
         [](Tconsts &t) { return t.IdentifyRecord(U("501")); }, 0, QString(), U("502"), {}},
        {"identify with a refused exclusion", [](Tconsts &t) { Set(t, U("dup"), U("g3")); },
         [](Tconsts &t) { return t.IdentifyRecord(U("501)--")); }, 1, QString(), QString(),
         {U("Значение «501)--» поля «Код константы» не является числом!")}},
        {"insert without executing", [](Tconsts &t) { Set(t, U("Новая"), U("grp")); },
         [](Tconsts &t) { return t.InsertRecord(false); }, 0,
         U(" insert into consts(id, constname, typeconst) values ({id}, 'Новая', 'grp');"), U("{id}"), {}},
        {"insert executed, cleaned text", [](Tconsts &t) { Set(t, U("  О'Нил   и сын "), U("grp")); },
         [](Tconsts &t) { return t.InsertRecord(true); }, 0,
         U(" insert into consts(id, constname, typeconst) values ({id}, 'О\"Нил и сын', 'grp');"), U("{id}"), {}, 1},
        {"insert with an empty text", [](Tconsts &t) { Set(t, U("   "), U("grp")); },
         [](Tconsts &t) { return t.InsertRecord(true); }, 1, QString(), QString(),
         {U("Пустое значение наименования константы!")}},
        {"insert with an empty group", [](Tconsts &t) { Set(t, U("x"), QString()); },
         [](Tconsts &t) { return t.InsertRecord(true); }, 1, QString(), QString(), {U("Пустое значение типа константы!")}},
        {"update the group only",
         [](Tconsts &t) {
             // Reading with true also fills the edited values. The name therefore equals the
             // stored one, and just the group gets into the statement.
             t.ReadRecord(U("503"), true);
             t.SetEdited(Tconsts::Typeconst, U("grp2"));
         },
         [](Tconsts &t) { return t.UpdateRecord(false); }, 0, U(" update consts set typeconst='grp2' where id=503;"),
         U("503"), {}},
        {"update both columns",
         [](Tconsts &t) {
             // The name is cleaned before it is written, so the apostrophe reaches the statement
             // as a double quote.
             t.ReadRecord(U("503"), true);
             Set(t, U("Нов'ое"), U("grp2"));
         },
         [](Tconsts &t) { return t.UpdateRecord(false); }, 0,
         U(" update consts set constname='Нов\"ое', typeconst='grp2' where id=503;"), U("503"), {}},
        {"update nothing changed", [](Tconsts &t) { t.ReadRecord(U("503"), true); },
         [](Tconsts &t) { return t.UpdateRecord(true); }, 0, QString(), U("503"), {}},
        {"update with an emptied text",
         [](Tconsts &t) {
             // The emptied name stops the whole update: the changed group is not written either.
             // The result still names the record.
             t.ReadRecord(U("503"), true);
             Set(t, QString(), U("grp3"));
         },
         [](Tconsts &t) { return t.UpdateRecord(true); }, 1, QString(), U("503"),
         {U("Пустое значение наименования константы!")}},
        {"update under a refused record id",
         [](Tconsts &t) {
             // The id set here replaces the one from the read and would go into the where clause.
             // It is checked like any other number, and the result hands it back as it was given.
             t.ReadRecord(U("503"), true);
             t.SetRecordId(U("503 or 1=1"));
             t.SetEdited(Tconsts::Typeconst, U("grp3"));
         },
         [](Tconsts &t) { return t.UpdateRecord(true); }, 1, QString(), U("503 or 1=1"),
         {U("Значение «503 or 1=1» поля «Код константы» не является числом!")}},
        {"update that touches no row",
         [](Tconsts &t) {
             // No row has this id, so the statement runs without an error but touches nothing.
             // That counts as a failure with a message of its own, and no statement is reported.
             t.ReadRecord(U("503"), true);
             t.SetRecordId(U("99999"));
             t.SetEdited(Tconsts::Typeconst, U("grp4"));
         },
         [](Tconsts &t) { return t.UpdateRecord(true); }, 1, QString(), U("99999"), {Tdbtable::kNotChanged}},
        {"next id", none, [](Tconsts &t) { return t.NextId(); }, 0, U(" select nextval('consts_id_seq')"), U("*"), {}},
        {"get a value by a text", none,
         [](Tconsts &t) { return t.GetValue(t.GetConstname(0), TdmbADO::SqlText(U("Закрыто")), t.KeyInfo(0)); }, 0,
         U(" select id from consts where constname='Закрыто';"), U("1"), {}},
        {"get a value without a row", none,
         [](Tconsts &t) { return t.GetValue(U("id"), TdmbADO::SqlNumber(U("998")), U("constname")); }, 2,
         U(" select constname from consts where id=998;"), QString(), {}},
        {"get a value by a refused number", none,
         [](Tconsts &t) { return t.GetValue(U("id"), TdmbADO::SqlNumber(U("1 or 1=1"), U("id")), U("constname")); }, 1,
         QString(), QString(), {U("Значение «1 or 1=1» поля «id» не является числом!")}},
        {"delete without executing", none, [](Tconsts &t) { return t.DeleteById(TdmbADO::SqlNumber(U("503")), false); },
         0, U(" delete  from consts where id=503;"), U("503"), {}},
        {"delete an empty id", none, [](Tconsts &t) { return t.DeleteById(TdmbADO::SqlNumber(QString()), true); }, 2,
         QString(), QString(), {}},
        {"delete a refused id", none,
         [](Tconsts &t) { return t.DeleteById(TdmbADO::SqlNumber(U("503 or true"), t.KeyInfo(1)), true); }, 1, QString(),
         QString(), {U("Значение «503 or true» поля «Код константы» не является числом!")}},
        {"delete that touches no row", none, [](Tconsts &t) { return t.DeleteById(TdmbADO::SqlNumber(U("99999")), true); },
         1, QString(), QString(), {Tdbtable::kNotDeleted}},
    };
    // The table's name is used to count its rows before and after each case.
    runCases<Tconsts>(cases, QStringLiteral("consts"));
}

TEST_F(Tables, ConstsReadWhatIsStoredAndKeepTheEditedValuesApart)
{
    Tconsts t(db.get());
    EXPECT_EQ(t.ReadRecord(U("12"), false).code, 0);
    // The argument of the accessor chooses what it gives, and 2 is the current value, the one read
    // from the database.
    EXPECT_EQ(t.GetConstname(2), U("Выдано"));
    EXPECT_EQ(t.GetTypeconst(2), U("xmlstate"));
    EXPECT_EQ(t.KeyInfo(2), U("12"));
    EXPECT_EQ(t.Record().id, U("12"));
    // The read with false filled the current values alone. The edited ones are still empty, and so
    // the record counts as changed.
    EXPECT_EQ(t.Edited(Tconsts::Constname), QString());
    EXPECT_TRUE(t.IsChanged());
    t.ReadRecord(U("12"), true);
    EXPECT_EQ(t.Edited(Tconsts::Constname), U("Выдано"));
    EXPECT_FALSE(t.IsChanged());

    // No row: the record id, currentId and the current values become empty.
    EXPECT_EQ(t.ReadRecord(U("999"), true).code, 2);
    // A read that finds no row must not leave the record before it in place, or a later update
    // would go to the wrong row.
    EXPECT_EQ(t.Record().id, QString());
    EXPECT_EQ(t.KeyInfo(2), QString());
    EXPECT_EQ(t.GetConstname(2), QString());
    EXPECT_EQ(t.Edited(Tconsts::Typeconst), QString());

    // A refused id changes nothing.
    t.ReadRecord(U("13"), true);
    // The id is refused before anything is cleared. Row 13 was read just above so that there is
    // something to keep.
    EXPECT_EQ(t.ReadRecord(U("x"), true).code, 1);
    EXPECT_EQ(t.Record().id, U("13"));
    EXPECT_EQ(t.GetConstname(2), U("Загружено"));
}

TEST_F(Tables, ConstsInsertExecutedReadsTheRowBackAndSpendsTheSequence)
{
    Tconsts t(db.get());
    Set(t, U(" Новое  значение "), U("test"));
    // The checks below count from this value, as tests before this one may have used the sequence.
    const int before = lastValue(QStringLiteral("consts_id_seq")).toInt();
    // Building the statement already takes a number from the sequence, although no row is written.
    TRCmd r = t.InsertRecord(false);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.value.toInt(), before + 1);
    EXPECT_EQ(count(QStringLiteral("consts where typeconst='test'")), 0);
    // The edited values stay cleaned.
    EXPECT_EQ(t.Edited(Tconsts::Constname), U("Новое значение"));
    // The SQL values stand in the order of the columns and carry their quotes, ready for the
    // statement.
    EXPECT_EQ(t.Record().sqlValues, (QStringList{U("'Новое значение'"), U("'test'")}));

    // The same edited values are used again, but the id is a new one: the number of the unexecuted
    // insert is spent and leaves a gap.
    r = t.InsertRecord(true);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.value.toInt(), before + 2);
    EXPECT_EQ(scalar(QStringLiteral("select constname from consts where id=") + r.value), U("Новое значение"));
    // After an executed insert the row is read back, so the current values, the id and the edited
    // values agree and nothing counts as changed.
    EXPECT_EQ(t.GetConstname(2), U("Новое значение"));
    EXPECT_EQ(t.KeyInfo(2), r.value);
    EXPECT_FALSE(t.IsChanged());

    // A failed check spends no sequence value.
    Set(t, QString(), U("test"));
    // The check of the values comes before the sequence is asked, so the last value is still the
    // one of the insert above.
    EXPECT_EQ(t.InsertRecord(true).code, 1);
    EXPECT_EQ(lastValue(QStringLiteral("consts_id_seq")).toInt(), before + 2);
}

TEST_F(Tables, ConstsUpdateWritesOnlyTheChangesAndRereads)
{
    testdb::exec(dbName, QStringLiteral("insert into consts (id, constname, typeconst) values (601, 'Один', 'u1');"));
    Tconsts t(db.get());
    // The read with true makes the edited values equal to the stored ones, so the group set next
    // is the one difference.
    t.ReadRecord(U("601"), true);
    t.SetEdited(Tconsts::Typeconst, U("u2"));
    EXPECT_TRUE(t.IsChanged());
    const TRCmd r = t.UpdateRecord(true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.sql, U(" update consts set typeconst='u2' where id=601;"));
    // Asks the database itself, while the next check asks the record, which the executed update
    // has read again.
    EXPECT_EQ(scalar(QStringLiteral("select typeconst from consts where id=601")), U("u2"));
    EXPECT_EQ(t.GetTypeconst(2), U("u2"));
    EXPECT_FALSE(t.IsChanged());

    // An emptied text: one message, nothing written.
    boxes.clear();
    t.SetEdited(Tconsts::Constname, U("  "));
    t.SetEdited(Tconsts::Typeconst, U("u3"));
    // One of the two changed columns is bad, and the good one must not be written alone: the group
    // stays u2.
    const TRCmd refused = t.UpdateRecord(true);
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.sql, QString());
    EXPECT_EQ(boxes.errors(), QStringList{U("Пустое значение наименования константы!")});
    EXPECT_EQ(scalar(QStringLiteral("select constname || '/' || typeconst from consts where id=601")), U("Один/u2"));
}

// Refused values and updates with nothing to change run no statement: on a closed
// connection any statement would show "no connection", and none does.
TEST_F(Tables, RefusedValuesAndEmptyUpdatesRunNothing)
{
    Tconsts t(db.get());
    // The read has to happen before the connection is closed. It gives the record its id and makes
    // the edited values equal to the current ones, so the update below finds nothing to do.
    t.ReadRecord(U("14"), true);
    db->Disconnect();
    boxes.clear();

    EXPECT_EQ(t.UpdateRecord(true).code, 0);
    EXPECT_EQ(t.UpdateRecord(true).sql, QString());
    EXPECT_EQ(t.ReadRecord(U("1; delete from consts"), true).code, 1);
    EXPECT_EQ(t.DeleteById(TdmbADO::SqlNumber(U("14 or 1=1")), true).code, 1);
    EXPECT_EQ(t.DeleteById(TdmbADO::SqlNumber(QString()), true).code, 2);
    EXPECT_EQ(t.GetValue(U("id"), TdmbADO::SqlNumber(U("a")), U("id")).code, 1);
    Set(t, U("dup"), U("g"));
    EXPECT_EQ(t.IdentifyRecord(U("1 or true")).code, 1);
    // The values set above differ from the row, so this update has something to write and gets as
    // far as the id, which is refused.
    t.SetRecordId(U("14; drop table consts"));
    EXPECT_EQ(t.UpdateRecord(true).code, 1);
    EXPECT_FALSE(boxes.errors().contains(kNoConnection)) << boxes.errors().join(u'|').toStdString();
    // One box each for the refused read, delete, value lookup, identification and update. The
    // delete with an empty id answers 2 and shows nothing.
    EXPECT_EQ(boxes.errors().size(), 5);

    // Connected again to look at row 14: it is still there after the refused deletes and updates.
    ASSERT_TRUE(db->Connect(testdb::adminLogin(), testdb::adminPassword(), false));
    EXPECT_EQ(count(QStringLiteral("consts where id=14")), 1);
}

TEST_F(Tables, ConstsSaveRecordIdentifiesThenInsertsOrUpdates)
{
    testdb::exec(dbName, QStringLiteral("insert into consts (id, constname, typeconst) values"
                                        " (701, 'Сохранить', 's1'), (702, 'двойник', 's1'), (703, 'двойник', 's2');"));
    Tconsts t(db.get());
    // One row matches and nothing differs.
    Set(t, U("Сохранить"), U("s1"));
    // The single match supplies the id, and its stored values are compared with the edited ones.
    // They are equal, so there is no statement, but the id is still returned.
    TRCmd r = t.SaveRecord(true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.sql, QString());
    EXPECT_EQ(r.value, U("701"));
    // One row matches with another group: an update of the group.
    Set(t, U("Сохранить"), U("s9"));
    // The name alone identifies, so the other group does not lead to a new row but to an update of
    // row 701.
    r = t.SaveRecord(true);
    EXPECT_EQ(r.sql, U(" update consts set typeconst='s9' where id=701;"));
    // A new text: an insert.
    Set(t, U("Совсем новая"), U("s1"));
    // With false the insert is built and not executed, so just the beginning of its text is
    // checked: the id in it is not known beforehand.
    r = t.SaveRecord(false);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.sql.startsWith(U(" insert into consts(id, constname, typeconst) values (")));
    // Two rows match: the duplicate message, nothing written.
    boxes.clear();
    Set(t, U("двойник"), U("s3"));
    // With two matches there is no telling which row is meant, so neither an update nor an insert
    // follows.
    r = t.SaveRecord(true);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.sql, QString());
    EXPECT_EQ(boxes.errors(), QStringList{U("При идентификации записи найдены две одинаковые!")});
    EXPECT_EQ(count(QStringLiteral("consts where typeconst='s3'")), 0);
}

TEST_F(Tables, DeleteByIdExecutedRemovesTheRowWithThatKeyOnly)
{
    // One id is the beginning of the other, so a delete that compared just a part of the key would
    // take both rows.
    testdb::exec(dbName, QStringLiteral("insert into consts (id, constname, typeconst) values (81, 'a', 'del'), (810, 'b', 'del');"));
    Tconsts t(db.get());
    const TRCmd r = t.DeleteById(TdmbADO::SqlNumber(U("81")), true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.sql, U(" delete  from consts where id=81;"));
    EXPECT_EQ(count(QStringLiteral("consts where typeconst='del'")), 1);
    EXPECT_EQ(count(QStringLiteral("consts where id=810")), 1);
}

TEST_F(Tables, AllOrNothingScriptsKeepEveryStatementOrNone)
{
    Tconsts t(db.get());
    // Builds an insert without running it. Each call takes its own id from the sequence, so
    // several of them can go into one script without a clash.
    const auto insert = [&](const char *name) {
        Set(t, U(name), U("script"));
        return t.InsertRecord(false).sql;
    };
    // A statement the database refuses in the middle: nothing of the script stays, the
    // failure is reported once under the caller's caption, and the connection works on.
    const QStringList broken{insert("первая"), QStringLiteral(" insert into consts (id) values (NULL);"),
                             insert("третья")};
    // The first insert is valid and would stay if the statements were run one by one. The count of
    // 0 below shows that it was undone together with the refused one.
    EXPECT_FALSE(t.ExecAllOrNothing(broken, U("Ошибка сценария!")));
    ASSERT_EQ(boxes.errors().size(), 1);
    // The caption is the first line of the box and the details follow on the next.
    EXPECT_TRUE(boxes.errors()[0].startsWith(U("Ошибка сценария!\n")));
    EXPECT_EQ(count(QStringLiteral("consts where typeconst='script'")), 0);

    boxes.clear();
    // PostgreSQL refuses further commands in a failed transaction until it is rolled back, so this
    // success also shows that the failure above was fully undone. The two rows are those of this
    // script.
    EXPECT_TRUE(t.ExecAllOrNothing({insert("четвёртая"), insert("пятая")}, U("Ошибка сценария!")));
    EXPECT_TRUE(boxes.errors().isEmpty());
    EXPECT_EQ(count(QStringLiteral("consts where typeconst='script'")), 2);
}

TEST_F(Tables, ConstsNamesAccessorsAndTheirErrors)
{
    Tconsts t(db.get());
    EXPECT_EQ(t.SequenceName(), U("consts_id_seq"));
    // The argument chooses the form: 0 is the name in the database, 1 the caption, 2 the current
    // value and 3 the name with its table. Another number gives the text "error" and no message.
    EXPECT_EQ(t.KeyInfo(0), U("id"));
    EXPECT_EQ(t.KeyInfo(1), U("Код константы"));
    EXPECT_EQ(t.KeyInfo(3), U("consts.id"));
    EXPECT_EQ(t.KeyInfo(4), U("error"));
    EXPECT_EQ(t.KeyInfo(-1), U("error"));
    // For the table itself 0 and 3 are the same name, as there is nothing to put before it, and 1
    // and 2 are both the caption.
    EXPECT_EQ(t.TableInfo(0), U("consts"));
    EXPECT_EQ(t.TableInfo(3), U("consts"));
    EXPECT_EQ(t.TableInfo(1), U("Таблица констант"));
    EXPECT_EQ(t.TableInfo(2), U("Таблица констант"));
    EXPECT_EQ(t.TableInfo(5), U("error"));
    EXPECT_EQ(t.GetConstname(0), U("constname"));
    EXPECT_EQ(t.GetConstname(1), U("Значение константы"));
    EXPECT_EQ(t.GetConstname(3), U("consts.constname"));
    EXPECT_EQ(t.GetTypeconst(1), U("Группа"));
    EXPECT_EQ(t.GetTypeconst(9), U("error"));
    // A table has no view until PrepareView makes one, and mode -1 says that no mode was prepared
    // yet.
    EXPECT_EQ(t.GetView(), nullptr);
    EXPECT_EQ(t.ViewMode(), -1);
    EXPECT_EQ(t.EditController(), nullptr);
    EXPECT_EQ(t.ListController(), nullptr);
}

TEST_F(Tables, ConstsDefineTheirViewForModeZeroOnly)
{
    // Stored before PrepareView, which loads the order. The key for constname is left out, so that
    // column takes its own place 1 and the order becomes 2, 1, 0.
    IniFile(env->SettingsFile()).writeInteger(U("vsql_consts"), U("gr_order_id"), 2);
    IniFile(env->SettingsFile()).writeInteger(U("vsql_consts"), U("gr_order_typeconst"), 0);
    Tconsts t(db.get());
    t.PrepareView(0);
    TVSQL *v = t.GetView();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(t.ViewMode(), 0);
    EXPECT_EQ(v->GetName(), U("vsql_consts"));
    EXPECT_EQ(v->ColumnCount(), 3);
    EXPECT_EQ(v->GetColumn(0, 0), U("id"));
    EXPECT_EQ(v->GetColumn(0, 1), U("Код константы"));
    EXPECT_EQ(v->GetColumn(1, 0), U("constname"));
    EXPECT_EQ(v->GetColumn(1, 1), U("Значение константы"));
    EXPECT_EQ(v->GetColumn(2, 0), U("typeconst"));
    EXPECT_EQ(v->GetColumn(2, 1), U("Группа"));
    EXPECT_EQ(v->GetEditKey(), U("id"));
    EXPECT_EQ(v->GetLocateKey(), U("id"));
    EXPECT_EQ(v->ExtraCount(), 0);
    EXPECT_EQ(v->GetSource(),
              U(" select consts.id as id, consts.constname as constname, consts.typeconst as typeconst from consts"));
    EXPECT_EQ(v->GetOrder(0), 2);
    EXPECT_EQ(v->GetOrder(1), 1);
    EXPECT_EQ(v->GetOrder(2), 0);
    v->BuildSelectList();
    DataSet q;
    // The two halves of the statement come from the view: the select list in the stored order,
    // then the source as a subquery. Typeconst is therefore the first field, and sorting works by
    // the name id that the subquery gives the key.
    ASSERT_TRUE(db->OpenQuery(&q, v->GetSelectList() + v->GetFromClause() + U(" order by id"), U("x")));
    EXPECT_EQ(q.fieldName(0), U("typeconst"));
    EXPECT_EQ(q.fieldText(U("constname")), U("Закрыто"));

    // The same mode again rebuilds nothing; another mode keeps the view; mode 0 rebuilds it.
    v->SetSource(U("changed"));
    // The marker text set above would be lost in a rebuild, so finding it again proves that
    // nothing was rebuilt.
    t.PrepareView(0);
    EXPECT_EQ(v->GetSource(), U("changed"));
    // The new mode is recorded although it defines no view of its own. That is what makes the
    // return to mode 0 count as a change and rebuild the view.
    t.PrepareView(1);
    EXPECT_EQ(t.ViewMode(), 1);
    EXPECT_EQ(v->GetSource(), U("changed"));
    t.PrepareView(0);
    // The rebuild fills the same view object, so a pointer taken earlier stays usable.
    EXPECT_EQ(t.GetView(), v);
    EXPECT_TRUE(v->GetSource().startsWith(U(" select consts.id as id")));
}

TEST_F(Tables, CachedIndexOfReadsAMissOnceAndKeepsTheEditedValues)
{
    Tconsts t(db.get());
    // An edit in progress. Filling the cache goes through the same record, and it must not
    // overwrite what the user has typed.
    t.SetEdited(Tconsts::Constname, U("правка"));
    EXPECT_EQ(t.CachedIndexOf(U("12")), 0);
    // The cache keeps the name as the label and the group as the extra value.
    EXPECT_EQ(t.Cache()->GetValue(0), U("Выдано"));
    EXPECT_EQ(t.Cache()->GetExtra(0), U("xmlstate"));
    EXPECT_EQ(t.Record().id, U("12"));
    EXPECT_EQ(t.Edited(Tconsts::Constname), U("правка"));
    EXPECT_EQ(t.CachedIndexOf(U("13")), 1);
    // A hit reads nothing: the record stays the last one read.
    EXPECT_EQ(t.CachedIndexOf(U("12")), 0);
    // The record still holds 13, the last id that was really read.
    EXPECT_EQ(t.Record().id, U("13"));
    // An id without a row gets an empty label; a refused one too, never the label before.
    EXPECT_EQ(t.CachedIndexOf(U("999")), 2);
    EXPECT_EQ(t.Cache()->GetValue(2), QString());
    boxes.clear();
    // Puts a row with a name into the record again. If a refused id took its label from the
    // record, it would get that name.
    t.ReadRecord(U("13"), false);
    EXPECT_EQ(t.CachedIndexOf(U("x")), 3);
    EXPECT_EQ(t.Cache()->GetValue(3), QString());
    // The one box is for the refused id. Its empty label is cached all the same, at an index of
    // its own.
    EXPECT_EQ(boxes.errors().size(), 1);
}

// A table remembering its reads answers them from memory, also with a row changed since, until
// a list or an editor of it opens (rows may be changed there): then it reads afresh.
TEST_F(Tables, RememberedReadsServeTheirTableUntilAFormOfItOpens)
{
    Tconsts t(db.get());
    // Declared after the table it refers to, so it is destroyed first.
    const TRememberedReads remembered({&t});
    // Both ids are read in one go before they are needed. Id 999 has no row, and that answer is
    // remembered as well: below it gives code 2 without a name.
    ASSERT_TRUE(ReadAheadRemembered(db.get(), {{&t, u"12"_s}, {&t, u"999"_s}}, u"names"_s));
    // Changes the row without going through the table object, which therefore cannot know of it.
    testdb::exec(dbName, u"update consts set constname = 'другое' where id = 12"_s);
    // Joins the result code and the name that was read, so one comparison covers both.
    const auto name = [&](const QString &id) {
        const TRCmd r = t.ReadRecord(id, false);
        return QString::number(r.code) + u' ' + t.GetConstname(2);
    };
    EXPECT_EQ(name(u"12"_s), U("0 Выдано"));
    EXPECT_EQ(name(u"999"_s), u"2 "_s);
    // The list form and the editor each have to end the remembering of old answers, so the same
    // checks run after either of them.
    for (const auto &open : std::initializer_list<std::function<void()>>{
             [&] { t.OpenListForm(0, 0, true); }, [&] { t.OpenEditorForm(nullptr, u"id"_s, true, false, nullptr); }}) {
        open();
        EXPECT_TRUE(t.RemembersReads());
        // The change made outside shows up now, and the table goes on remembering: opening a form
        // drops the answers and not the habit.
        EXPECT_EQ(name(u"12"_s), U("0 другое"));
        // The row changes again behind the table's back. The next read still gives the older name,
        // so it came from memory.
        testdb::exec(dbName, u"update consts set constname = 'Выдано' where id = 12"_s);
        // Remembered again, from the read after the form.
        EXPECT_EQ(name(u"12"_s), U("0 другое"));
        // Puts back the name that the next round expects to read after its form.
        testdb::exec(dbName, u"update consts set constname = 'другое' where id = 12"_s);
    }
    // The database is shared by the suite, and other tests expect row 12 under its first name.
    testdb::exec(dbName, u"update consts set constname = 'Выдано' where id = 12"_s);
}

TEST_F(Tables, ResetAndClearFollowTheirKinds)
{
    Tconsts t(db.get());
    t.ReadRecord(U("12"), true);
    // Fills the SQL values, so that the check further down can show that a reset leaves them
    // alone.
    t.MakeSqlValues();
    // Kind 1 clears the record id alone; the values that were read stay.
    t.ResetRecord(1);
    EXPECT_EQ(t.Record().id, QString());
    EXPECT_EQ(t.GetConstname(2), U("Выдано"));
    t.SetRecordId(U("12"));
    // Kind 2 is the other half: the current and the edited values go and the id stays. The id was
    // set again above to make that visible.
    t.ResetRecord(2);
    EXPECT_EQ(t.Record().id, U("12"));
    EXPECT_EQ(t.GetConstname(2), QString());
    EXPECT_EQ(t.Edited(Tconsts::Constname), QString());
    EXPECT_EQ(t.Record().sqlValues[0], U("'Выдано'")); // the SQL values stay
    // An unknown kind does nothing.
    t.ResetRecord(7);
    EXPECT_EQ(t.Record().id, U("12"));
    // Kind 0 clears the id as well.
    t.ResetRecord(0);
    EXPECT_EQ(t.Record().id, QString());
}

// ---- the connection log ----------------------------------------------------------------------

void Log(Tlogconnections &t, const QString &login, const QString &program)
{
    // Sets the login and the program and leaves the time alone, as the inserts have no column for
    // it.
    t.SetFkdbuser(login);
    t.SetExefile(program);
}

TEST_F(Tables, LogconnectionsStatementsCodesAndMessages)
{
    // Rows 902 and 903 are equal in both columns, because identification here compares the login
    // and the program together. In the constants the name alone was enough for a duplicate.
    testdb::exec(dbName, QStringLiteral("insert into logconnections (id, fkdbuser, exefile) values"
                                        " (901, 'u1', 'stavrel'), (902, 'u2', 'pelmira'), (903, 'u2', 'pelmira');"));
    const auto none = [](Tlogconnections &) {};
    // This table has no required columns, so an insert with nothing set still gives a full
    // statement with empty texts. In the refused delete, 1,5,7 would have two points once its
    // commas are replaced, and that is no number.
    const ContractCase<Tlogconnections> cases[] = {
        {"insert without executing", [](Tlogconnections &t) { Log(t, U("login"), U("stavrel")); },
         [](Tlogconnections &t) { return t.InsertRecord(false); }, 0,
         U(" insert into logconnections(id, fkdbuser, exefile) values ({id}, 'login', 'stavrel');"), U("{id}"), {}},
        {"insert executed, the time left to the database",
         [](Tlogconnections &t) { Log(t, U(" o'login "), U("pelmira")); },
         [](Tlogconnections &t) { return t.InsertRecord(true); }, 0,
         U(" insert into logconnections(id, fkdbuser, exefile) values ({id}, 'o\"login', 'pelmira');"), U("{id}"), {}, 1},
        {"insert with nothing set: nothing is required", none, [](Tlogconnections &t) { return t.InsertRecord(false); }, 0,
         U(" insert into logconnections(id, fkdbuser, exefile) values ({id}, '', '');"), U("{id}"), {}},
        {"read, the time last", none, [](Tlogconnections &t) { return t.ReadRecord(U("901"), true); }, 0,
         U(" select id, fkdbuser, exefile, dateconnection from logconnections where id=901;"), U("901"), {}},
        {"read a refused id", none, [](Tlogconnections &t) { return t.ReadRecord(U("901;"), true); }, 1, QString(),
         QString(), {U("Значение «901;» поля «id» не является числом!")}},
        {"update the program only",
         [](Tlogconnections &t) {
             // The login and the time keep the values from the read, so the program is the one
             // column in the statement.
             t.ReadRecord(U("901"), true);
             t.SetExefile(U("pelmira"));
         },
         [](Tlogconnections &t) { return t.UpdateRecord(false); }, 0,
         U(" update logconnections set exefile='pelmira' where id=901;"), U("901"), {}},
        {"update nothing changed", [](Tlogconnections &t) { t.ReadRecord(U("901"), true); },
         [](Tlogconnections &t) { return t.UpdateRecord(true); }, 0, QString(), U("901"), {}},
        {"identify by login and program", [](Tlogconnections &t) { Log(t, U("u1"), U("stavrel")); },
         [](Tlogconnections &t) { return t.IdentifyRecord(QString()); }, 0, QString(), U("901"), {}},
        {"identify a duplicate", [](Tlogconnections &t) { Log(t, U("u2"), U("pelmira")); },
         [](Tlogconnections &t) { return t.IdentifyRecord(QString()); }, 1,
         U(" select id from logconnections where fkdbuser='u2' and exefile='pelmira'"), QString(),
         {U("При идентификации записи найдены две одинаковые!")}},
        {"next id", none, [](Tlogconnections &t) { return t.NextId(); }, 0,
         U(" select nextval('logconnections_id_seq')"), U("*"), {}},
        {"delete without executing", none,
         [](Tlogconnections &t) { return t.DeleteById(TdmbADO::SqlNumber(U("903")), false); }, 0,
         U(" delete  from logconnections where id=903;"), U("903"), {}},
        {"delete a refused id", none,
         [](Tlogconnections &t) { return t.DeleteById(TdmbADO::SqlNumber(U("1,5,7"), t.KeyInfo(1)), false); }, 1,
         QString(), QString(), {U("Значение «1,5,7» поля «id» не является числом!")}},
    };
    runCases<Tlogconnections>(cases, QStringLiteral("logconnections"));
}

TEST_F(Tables, LogconnectionsInsertLeavesTheTimeToTheDatabase)
{
    Tlogconnections log(db.get());
    log.SetFkdbuser(U("user'1"));
    log.SetExefile(U("stavrel"));
    const int rows = count(QStringLiteral("logconnections"));
    // Built and not run: the statement has its id, but the number of rows stays the same.
    const TRCmd built = log.InsertRecord(false);
    EXPECT_EQ(built.code, 0);
    EXPECT_EQ(built.sql, U(" insert into logconnections(id, fkdbuser, exefile) values (") + built.value
                             + U(", 'user\"1', 'stavrel');"));
    EXPECT_EQ(count(QStringLiteral("logconnections")), rows);

    const TRCmd r = log.InsertRecord(true);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.sql, U(" insert into logconnections(id, fkdbuser, exefile) values (") + r.value + U(", 'user\"1', 'stavrel');"));
    // One more than the id of the statement that was only built, since that one had already used
    // its number.
    EXPECT_EQ(r.value.toInt(), built.value.toInt() + 1);
    EXPECT_EQ(log.Record().current[Tlogconnections::Fkdbuser], U("user\"1"));
    EXPECT_EQ(log.Record().current[Tlogconnections::Exefile], U("stavrel"));
    // The insert did not name this column, so the value comes from the database. It is known here
    // because the executed insert reads its row back.
    EXPECT_FALSE(log.Record().current[Tlogconnections::Dateconnection].isEmpty());
    EXPECT_FALSE(log.IsChanged());
    EXPECT_EQ(log.ReadRecord(r.value, false).sql,
              U(" select id, fkdbuser, exefile, dateconnection from logconnections where id=") + r.value + u';');
    EXPECT_EQ(scalar(QStringLiteral("select fkdbuser || '|' || exefile from logconnections where id=") + r.value),
              U("user\"1|stavrel"));

    // The program name alone changes.
    log.SetExefile(U("pelmira"));
    // The where clause uses the id from the read just before, so no id has to be passed.
    const TRCmd u = log.UpdateRecord(false);
    EXPECT_EQ(u.sql, U(" update logconnections set exefile='pelmira' where id=") + r.value + u';');
    EXPECT_TRUE(boxes.errors().isEmpty());
}

TEST_F(Tables, ALogRowCarriesTheConnectedLoginWhateverTheInsertSays)
{
    // Roles belong to the whole cluster and not to one database. The process id keeps the names of
    // two test runs at the same time apart.
    const QString login = QStringLiteral("log_writer_%1").arg(QCoreApplication::applicationPid());
    testdb::exec(QStringLiteral("postgres"), QStringLiteral("create role %1 login password 'pw1'").arg(login));
    {
        // The objects live in a block of their own, so this login's connection object is gone
        // before the role is dropped. The database object is declared second and therefore
        // destroyed first.
        std::unique_ptr<TEnvstavrel> userEnv;
        std::unique_ptr<TCstavrel> userDb;
        testdb::makeProgramObjects(dbName, userEnv, userDb);
        ASSERT_TRUE(userDb->Connect(login, QStringLiteral("pw1"), false)) << boxes.errors().join(u'|').toStdString();
        // The name given here is not the connected login. The row is expected to carry the login
        // all the same, so the value is settled in the database and not by the caller.
        LogConnection(userDb.get(), U("someone_else"), U("stavrel"));
        // The same with a plain insert that goes past the table class. It also leaves out the id,
        // which the database has to supply.
        EXPECT_TRUE(userDb->ExecCommand(U(" insert into logconnections(fkdbuser, exefile) values ('forged', 'pelmira');"),
                                        U("x")));
        EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'|').toStdString();
    }
    testdb::exec(QStringLiteral("postgres"), QStringLiteral("drop role %1").arg(login));
    EXPECT_EQ(count(QStringLiteral("logconnections where fkdbuser in ('someone_else', 'forged')")), 0);
    // Sorted by id, so the row from LogConnection comes before the one from the plain insert. The
    // pattern keeps out rows that other tests of the suite wrote for the same programs.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(fkdbuser || '|' || exefile, ',' order by id) from logconnections"
                                    " where exefile in ('stavrel', 'pelmira') and fkdbuser like 'log_writer_%'")),
              login + U("|stavrel,") + login + U("|pelmira"));
}

TEST_F(Tables, TwoLoginsOfOneUserAreTwoRows)
{
    // The two calls are equal on purpose. Each start is an event of its own, so the log adds a row
    // each time and does not look for an equal one first, as SaveRecord would.
    LogConnection(db.get(), U("twice"), U("stavrel"));
    LogConnection(db.get(), U("twice"), U("stavrel"));
    EXPECT_EQ(count(QStringLiteral("logconnections where fkdbuser='twice' and exefile='stavrel'")), 2);
    EXPECT_EQ(count(QStringLiteral("(select distinct id from logconnections where fkdbuser='twice') x")), 2);
    Tlogconnections log(db.get());
    // The log defines no view. Preparing one records the mode and leaves the view null.
    log.PrepareView(3);
    EXPECT_EQ(log.GetView(), nullptr);
    EXPECT_EQ(log.ViewMode(), 3);
    EXPECT_EQ(log.SequenceName(), U("logconnections_id_seq"));
    // The log has no editor and no list either: both calls return without a controller and without
    // a box.
    log.ShowEditor(nullptr, U("id"), true, nullptr);
    log.ShowList();
    EXPECT_EQ(log.EditController(), nullptr);
    EXPECT_TRUE(boxes.shown().isEmpty());
}

// ---- the other column kinds of the standard form -----------------------------------------------

class TSamples : public TStandardTable {
public:
    // Used as indices into the columns of the description, so both have to stay in the same order.
    enum Column { Name, Amount, Born, Stamp };
    explicit TSamples(TCstavrel *db) : TStandardTable(db, Description()) {}
    static const TTableDescription &Description()
    {
        // A static inside the function exists once and outlives the table objects built on it. The
        // orders for reading, identifying and updating differ from the order of the columns, so a
        // statement in the wrong order fails its test. The stamp has no literal and is not
        // compared, which keeps it out of inserts and updates.
        static const TTableDescription d{
            .table = u"samples"_s,
            .key = u"id"_s,
            .caption = u"Образцы"_s,
            .keyCaption = u"Номер"_s,
            .columns = {
                {.name = u"name"_s, .caption = u"Имя"_s},
                {.name = u"amount"_s, .caption = u"Сумма"_s, .required = u"Нет суммы!"_s, .clean = TClean::Number,
                 .literal = TLiteral::Number, .change = TChange::Float},
                {.name = u"born"_s, .caption = u"Дата"_s, .clean = TClean::None, .literal = TLiteral::Date},
                {.name = u"stamp"_s, .caption = u"Время"_s, .clean = TClean::None, .literal = TLiteral::None,
                 .change = TChange::None, .compared = false},
            },
            .readOrder = {u"stamp"_s, u"born"_s, u"amount"_s, u"name"_s},
            .identify = {u"name"_s, u"amount"_s},
            .updateOrder = {u"born"_s, u"name"_s, u"amount"_s},
            .label = u"name"_s,
            .readCaption = u"read"_s,
            .identifyCaption = u"identify"_s,
        };
        return d;
    }
};

TEST_F(Tables, NumbersDatesAndOrdersOfTheStandardForm)
{
    TSamples s(db.get());
    s.SetEdited(TSamples::Name, U(" Иванов "));
    // The number goes through the cleaning of its column before it becomes a literal: the blanks
    // are removed, the comma becomes a point, and 1234.5 stands in the statement without quotes.
    s.SetEdited(TSamples::Amount, U(" 1 234,5 "));
    s.SetEdited(TSamples::Born, U("05.03.2009"));
    // A column without a literal is left out of the insert, so this text has no effect and the
    // database fills in its default.
    s.SetEdited(TSamples::Stamp, U("ignored"));
    TRCmd r = s.InsertRecord(true);
    ASSERT_EQ(r.code, 0) << boxes.errors().join(u'|').toStdString();
    EXPECT_EQ(r.sql, U(" insert into samples(id, name, amount, born) values (") + r.value + U(", 'Иванов', 1234.5, '2009-03-05');"));
    const QString id = r.value;
    // Read back in the field text forms: a decimal comma, dd.MM.yyyy.
    EXPECT_EQ(s.ColumnInfo(TSamples::Amount, 2), U("1234,5"));
    EXPECT_EQ(s.ColumnInfo(TSamples::Born, 2), U("05.03.2009"));
    // Filled by the default of the table and known here because the insert reads the row back.
    EXPECT_FALSE(s.ColumnInfo(TSamples::Stamp, 2).isEmpty());
    EXPECT_EQ(s.ReadRecord(id, true).sql, U(" select id, stamp, born, amount, name from samples where id=") + id + u';');

    // The float test sees 1234.5 and 1234,5 as one value; the update order is the table's.
    s.SetEdited(TSamples::Amount, U("1234.5"));
    // Compared as texts the two would differ and cause a needless update. The float comparison
    // makes them equal, so there is no statement.
    EXPECT_EQ(s.UpdateRecord(false).sql, QString());
    s.SetEdited(TSamples::Amount, U("7"));
    s.SetEdited(TSamples::Born, U("2010-01-02"));
    s.SetEdited(TSamples::Name, U("Петров"));
    // The changed columns follow the update order of the description, born, name, amount, and not
    // the order in which they were set above.
    EXPECT_EQ(s.UpdateRecord(false).sql, U(" update samples set born='2010-01-02', name='Петров', amount=7 where id=") + id + u';');

    // A number that is not one is refused with the column's caption; nothing runs.
    const int rows = count(QStringLiteral("samples"));
    boxes.clear();
    s.SetEdited(TSamples::Amount, U("7); delete from samples; --"));
    r = s.UpdateRecord(true);
    EXPECT_EQ(r.code, 1);
    // The blanks are missing from the message because the value was cleaned before it was checked.
    EXPECT_EQ(boxes.errors(), QStringList{U("Значение «7);deletefromsamples;--» поля «Сумма» не является числом!")});
    EXPECT_EQ(s.InsertRecord(true).code, 1);
    EXPECT_EQ(s.IdentifyRecord(QString()).code, 1);
    EXPECT_EQ(count(QStringLiteral("samples")), rows);
    // One box each for the update, the insert and the identification, which uses the amount too.
    EXPECT_EQ(boxes.errors().size(), 3);

    // The identify columns in their order.
    s.SetEdited(TSamples::Name, U("Иванов"));
    // Written differently from what is stored: 1234,50 becomes 1234.50, and the database compares
    // it with 1234.5 as a number, so the row is found.
    s.SetEdited(TSamples::Amount, U("1234,50"));
    r = s.IdentifyRecord(QString());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.value, id);
    // The required number comes before its refusal.
    boxes.clear();
    s.SetEdited(TSamples::Amount, QString());
    // An empty number would also be refused as a number. The check for required values runs first,
    // so the user sees the one message written for this column.
    EXPECT_EQ(s.InsertRecord(true).code, 1);
    EXPECT_EQ(boxes.errors(), QStringList{U("Нет суммы!")});
}

// ---- data-set routines ---------------------------------------------------------------------------

TEST_F(Tables, LocateRecordFindsTheWholeKeyOnly)
{
    // The same keys once as integers and once as texts, since the search has to work for either
    // type of the key column. 120 stands first, so a comparison by beginning would stop there
    // instead of at 12.
    for (const QString &source : {U("select * from (values (120, 'a'), (12, 'b'), (1, 'c')) v(id, t)"),
                                  U("select * from (values ('120', 'a'), ('12', 'b'), ('1', 'c')) v(id, t)")}) {
        SCOPED_TRACE(source.toStdString());
        DataSet q;
        ASSERT_TRUE(db->OpenQuery(&q, source, U("x")));
        db->LocateRecord(&q, U("id"), U("12"));
        EXPECT_EQ(q.currentRow(), 1);
        db->LocateRecord(&q, U("id"), U("1"));
        EXPECT_EQ(q.currentRow(), 2);
        // Two of the keys contain this digit, but none is equal to it.
        db->LocateRecord(&q, U("id"), U("2"));
        EXPECT_EQ(q.currentRow(), 2); // no match: the row stays
        // An unknown field and an empty key are ignored without a message, and the current row
        // stays.
        db->LocateRecord(&q, U("nosuchfield"), U("120"));
        db->LocateRecord(&q, U("id"), QString());
        EXPECT_EQ(q.currentRow(), 2);
        // The field is found without regard to letter case.
        db->LocateRecord(&q, U("ID"), U("120"));
        EXPECT_EQ(q.currentRow(), 0);
    }
}

TEST_F(Tables, ColumnsGoIntoListsAllOrDistinct)
{
    DataSet q;
    // The values hold a repeat, a pair that differs just in letter case and an empty text, which
    // are the points where the two list routines differ.
    ASSERT_TRUE(db->OpenQuery(&q, U("select * from (values (1, 'a'), (2, 'A'), (3, ''), (4, 'b'), (5, 'a')) v(n, t) order by n"), U("x")));
    QStringList list{U("old")};
    // The old content is dropped. The last argument is the number of empty lines put first, here
    // 2, and then come all five values as they are.
    db->ColumnToList(&q, U("t"), list, 2);
    EXPECT_EQ(list, (QStringList{QString(), QString(), U("a"), U("A"), QString(), U("b"), U("a")}));
    // Values that differ just in letter case count as one and the first spelling stays. The empty
    // text from the data falls together with the empty line put first.
    db->DistinctColumnToList(&q, U("t"), list, 1);
    EXPECT_EQ(list, (QStringList{QString(), U("a"), U("b")}));
    // With no empty line first, the empty text from the data is kept once, at the place where it
    // was found.
    db->DistinctColumnToList(&q, U("t"), list, 0);
    EXPECT_EQ(list, (QStringList{U("a"), QString(), U("b")}));

    db->LoadDistinctValues(U(" select constname from consts where typeconst='xmlstate' order by id"), U("constname"), list, 0);
    EXPECT_EQ(list, (QStringList{U("Выдано"), U("Загружено"), U("Заполнено")}));
    // The routine runs its statement on the database object's own query and leaves it open.
    EXPECT_TRUE(db->OwnQuery()->isOpen());
    // A statement that fails shows its message and leaves the list as it was, so it still has the
    // three values from before.
    db->LoadDistinctValues(U(" select nosuch from consts"), U("nosuch"), list, 0);
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].startsWith(U("Ошибка выполнения запроса!\n")));
}

// ---- stored-file transfer --------------------------------------------------------------------------

class StoredFiles : public Tables {
protected:
    QTemporaryDir dir;

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        // The file object closes the file when it goes out of scope, so the bytes are written out
        // by the time the caller uses the path.
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        // The marker tells a missing file from an empty one, which is one of the contents tested
        // below.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The content column of the store's row 1 in the form the callers write it.
    bool store(const QString &escaped)
    {
        // The argument has to be escaped already. The apostrophes around it are added here, so it
        // must not bring its own.
        return db->ExecCommand(U(" update blobcontents set content='") + escaped + U("' where id=1;"), U("store"));
    }
    bool load(DataSet &q)
    {
        // Reads the content back through the program's own query. An open data set keeps what it
        // has read, so a test that stores something new has to load again.
        return db->OpenQuery(&q, U(" select content, fname from blobcontents where id=1;"), U("load"));
    }
};

TEST_F(StoredFiles, AllByteValuesSurviveTheEscapedLiteral)
{
    QByteArray bytes;
    // One round goes up and the other down, so each value stands next to different neighbours. A
    // fault in telling an octal escape from the digits after it would show.
    for (int round = 0; round < 2; ++round)
        for (int b = 0; b < 256; ++b)
            bytes.append(char(round ? 255 - b : b));
    ASSERT_TRUE(store(TdmbADO::ByteaText(bytes)));
    DataSet q;
    ASSERT_TRUE(load(q));
    EXPECT_EQ(q.fieldBytes(U("content")), bytes);
    // 2 * 256 bytes. The database counts the raw bytes and not the longer escaped text, so the
    // escapes were resolved on the way in.
    EXPECT_EQ(scalar(U("select length(content) from blobcontents where id=1")), U("512"));
}

TEST_F(StoredFiles, FilesComeBackByteForByteThroughTheDataSource)
{
    QByteArray allValues;
    for (int i = 0; i < 4096; ++i)
        allValues.append(char(i % 256));
    // Left uninitialized because the next lines fill it completely: 1572864 bytes are 393216 words
    // of four bytes, with no rest.
    QByteArray big(1536 * 1024, Qt::Uninitialized); // over 1 MiB and barely compressible
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator rng(20240501);
    rng.fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
    const struct {
        const char *name;
        QByteArray bytes;
    } files[] = {{"all.bin", allValues}, {"big.bin", big}, {"empty.txt", QByteArray()},
                 {"text.xml", U("<?xml version=\"1.0\"?><a b='\\n'>Тест</a>\r\n").toUtf8()}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        const QString source = writeFile(QString::fromLatin1(f.name), f.bytes);
        const QString escaped = db->FileToByteaLiteral(source);
        // An empty file gives a text as well, as its compressed stream still has a header and an
        // end. An empty result is thus free to mean failure.
        ASSERT_FALSE(escaped.isEmpty());
        ASSERT_TRUE(store(escaped));
        DataSet q;
        ASSERT_TRUE(load(q));
        QByteArray stream = q.fieldBytes(U("content"));
        // The column holds the compressed stream and not the file itself. SaveBlobToFile unpacks
        // it when it writes the file.
        EXPECT_EQ(stream, TdmbADO::Compress(f.bytes));
        QDir().mkpath(dir.filePath(U("out")));
        const QString written = db->SaveBlobToFile(&q, U("content"), QString::fromLatin1(f.name), dir.filePath(U("out")), true);
        EXPECT_EQ(written, dir.filePath(U("out/")) + QString::fromLatin1(f.name));
        // Compared inside EXPECT_TRUE, so that a failure does not print more than a megabyte of
        // bytes.
        EXPECT_TRUE(readFile(written) == f.bytes);
    }
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'|').toStdString();
}

TEST_F(StoredFiles, TheTargetPathUsesTheBaseNameOnly)
{
    const QByteArray bytes("workbook");
    ASSERT_TRUE(store(db->FileToByteaLiteral(writeFile(U("src.xls"), bytes))));
    DataSet q;
    ASSERT_TRUE(load(q));
    QDir().mkpath(env->TmpFolder());
    QDir().mkpath(dir.filePath(U("into")));
    // With toFolder the target is a folder, or the temporary one when it is empty, and the base
    // name of the stored name is added to it. Without it the target is the file's own path, which
    // takes the extension of the stored name if it has none: named2 with a.xls becomes named2.xls.
    const struct {
        const char *what;
        QString fileName;
        QString target;
        bool toFolder;
        QString path;
    } cases[] = {
        {"into tmp", U("a.xls"), QString(), true, env->TmpFolder() + U("/a.xls")},
        {"into a folder", U("a.xls"), dir.filePath(U("into")), true, dir.filePath(U("into/a.xls"))},
        {"a path from the database", U("../../../evil.xls"), dir.filePath(U("into")), true, dir.filePath(U("into/evil.xls"))},
        {"a Windows path from the database", U("C:\\Docs\\form.xls"), QString(), true, env->TmpFolder() + U("/form.xls")},
        {"a target with the extension", U("a.xls"), dir.filePath(U("named.xls")), false, dir.filePath(U("named.xls"))},
        {"a target without it", U("a.xls"), dir.filePath(U("named2")), false, dir.filePath(U("named2.xls"))},
        {"a name without an extension", U("plain"), dir.filePath(U("named3")), false, dir.filePath(U("named3"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The stored name is data from a row, so just its last piece may count. Its folders must
        // not lead the file out of the target.
        EXPECT_EQ(db->SaveBlobToFile(&q, U("content"), c.fileName, c.target, c.toFolder), c.path);
        EXPECT_EQ(readFile(c.path), bytes);
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(U("../evil.xls"))));
    EXPECT_TRUE(boxes.errors().isEmpty());

    // No name to write under, no zlib data, no such field: a message and no path.
    EXPECT_EQ(db->SaveBlobToFile(&q, U("content"), U(".."), dir.path(), true), QString());
    // Plain text is put into the column without being compressed, so unpacking it has to fail.
    ASSERT_TRUE(store(U("not zlib")));
    // Loaded again, because the data set still holds the valid stream from before.
    ASSERT_TRUE(load(q));
    EXPECT_EQ(db->SaveBlobToFile(&q, U("content"), U("x.bin"), dir.path(), true), QString());
    EXPECT_EQ(db->SaveBlobToFile(&q, U("nosuch"), U("x.bin"), dir.path(), true), QString());
    // A failed unpacking must not leave an empty or partial file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath(U("x.bin"))));
    // One box for each of the three refused calls above.
    EXPECT_EQ(boxes.errors().size(), 3);
    // A file that cannot be read gives an empty text and a message, the fourth one.
    EXPECT_EQ(db->FileToByteaLiteral(dir.filePath(U("missing.file"))), QString());
    EXPECT_EQ(boxes.errors().size(), 4);
}

} // namespace
