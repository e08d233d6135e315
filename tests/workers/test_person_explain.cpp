// What a login can learn of persons it may not read through its own EXPLAIN ANALYZE: nothing.
// Two databases hold the same rows but for the personal values of the persons and pupils the
// login may not read (each value of the same length in both, so that the pages are alike). For
// every relation the login reads that gives personal values (taken from the catalogue: the
// person tables, the records of a person, and every view over them), every column it may name is
// asked what a binary search would ask at each step: a range or an equality at the hidden values
// themselves (plain and as a one-element ANY, which the planner weighs at half a comparison),
// alone and with the hidden rows named by their keys, and whether the value is empty. The plans with their row
// counts, loops, buffers and estimates must be the same in both databases. An admin, who reads
// the values, tells the two apart with the same questions: they can tell.

#include "WorkersFixture.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QThread>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The hidden rows: 300 (district B's, a place at its school), 301 (the owner's, no place), 302
// (district B's login stored him, no place); pupil 320 (a participation at district B's school)
// and 321 (the owner's, none). 310 and pupil 322 are district A's, read by it. %1..%n: the
// values that differ.
const char *kPersons = R"(
insert into teachers (id, surname, name, fname, sex, datebirth, dtb, educationid, teacherage, adress, phone, primechanie, creator) values
  (300, '%1', '%2', '%3', '%4', '%5', '%6', 901, %7, '%8', '%9', '%10', '%11'),
  (301, '%12', 'Ольга', 'Ивановна', 'жен.', null, '%13', 901, 40, '%14', '', '', null),
  (302, '%15', 'Илья', 'Львович', 'муж.', null, '%16', 901, 30, '', '%17', '', '%11'),
  (310, 'Видимова', 'Анна', 'Сергеевна', 'жен.', null, '1980-01-01', 901, 45, 'ул. Ясная, 1', '8-000', '', '%18');
insert into tacyear (id, idteacher, acyear, acyb, acye) values (300, 300, '2022-2023', 2022, 2023), (310, 310, '2022-2023', 2022, 2023);
insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid) values (9102, 'Школа В', 902, 'Город', 901, 901);
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid) values (300, 300, 9101, 901, 901), (310, 310, 9001, 901, 901);
insert into teachercurses (id, teacherid, spacecurseid, nmproblem, dtbc, dtec) values (300, 300, 901, '%21', '2021-01-11', '2021-01-22');
insert into nagruzka (id, workspaceid, predmetid, namegroup, addinf, booksinf, hours) values (300, 300, 902, '7б', 'доп.', 'Алгебра', 6);
insert into confngrbks (id, ngrid, bookid) values (300, 300, 901);
insert into teacherspecialnosts (id, teacherid, specialnostid) values (300, 300, 901);
insert into teacherattestations (id, teacherid, categid, razryadid, dtatt) values (300, 300, 901, 3, '2020-05-05');
insert into teacherawards (id, teacherid, awardid, yearaw) values (300, 300, 901, 2019);
insert into od_concurs_type (id, name) values (901, 'Олимпиада');
insert into od_concurs_levels (id, name) values (901, 'Районный');
insert into od_diplomtype (id, name) values (901, 'Победитель');
insert into od_concurses (id, name, level, type, date, predmet) values (901, 'Олимпиада', 901, 901, '2022-11-01', 0);
insert into od_students (id, surname, name, fname, borndate, address) values
  (320, 'Учеников', 'Пётр', 'Ильич', '2010-02-02', '%19'), (321, 'Школьникова', 'Ия', 'Олеговна', '2011-03-03', '%20'),
  (322, 'Отличников', 'Лев', 'Ильич', '2010-05-05', 'ул. Ясная, 3');
insert into od_diplommanage (id, student, school, concurs, diplomtype) values (320, 320, 9101, 901, 901), (322, 322, 9001, 901, 901);
)";

// The values of the two databases, pairwise of one length.
const QStringList kFirst = {u"Иванова"_s, u"Мария"_s, u"Петровна"_s, u"жен."_s, u"1981-04-05"_s, u"1981-04-05"_s, u"44"_s,
                            u"ул. Лесная, 7"_s, u"8-111"_s, u"первая"_s, u"Сидорова"_s, u"1970-01-02"_s,
                            u"ул. Новая, 5"_s, u"Кузнецов"_s, u"1990-07-08"_s, u"8-777"_s, u"ул. Школьная, 1"_s,
                            u"ул. Полевая, 4"_s, u"Тема первая"_s};
const QStringList kSecond = {u"Петрова"_s, u"Дарья"_s, u"Олеговна"_s, u"муж."_s, u"1979-01-02"_s, u"1983-06-07"_s, u"38"_s,
                             u"ул. Речная, 9"_s, u"8-999"_s, u"вторая"_s, u"Абрамова"_s, u"1999-12-30"_s,
                             u"ул. Малая, 2"_s, u"Ахметова"_s, u"1961-02-03"_s, u"8-123"_s, u"ул. Школьная, 2"_s,
                             u"ул. Садовая, 8"_s, u"Тема вторая"_s};

// The values of person 300's records (his academic year alike in both); the rows of the other
// records a login may read only in part, hidden from district A's logins: district B's form (902)
// of a template, a connection of district B's login (902), and the rights of login "c" (903, 904).
// {name}: the values that differ. The times the server stamps rows with are set alike afterwards.
const char *kOtherRows = R"(
insert into books (id, namebook, predmetid) values (902, 'Геометрия', 901);
insert into specialities (id, speciality) values (902, 'учитель физики');
insert into qualcategories (id, qualcategory) values (902, 'высшая');
insert into awards (id, award) values (902, 'Медаль');
insert into spacecurses (id, spacecurse) values (902, 'Центр');
update tacyear set acyear = '{year}', acyb = {yearstart}, acye = {yearend}, exped = {service} where id = 300;
update workspaces set dolzhnostid = {position}, cvalcategid = {category}, razryadid = {grade}, exedinst = {service},
    exdolzhn = {service}, stavka = {rate} where id = 300;
update nagruzka set predmetid = {subject}, namegroup = '{group}', addinf = '{note}', booksinf = '{books}', hours = {hours} where id = 300;
update confngrbks set bookid = {book} where id = 300;
update teacherspecialnosts set specialnostid = {speciality} where id = 300;
update teachercurses set spacecurseid = {place}, dtbc = '{begun}', dtec = '{ended}' where id = 300;
update teacherattestations set categid = {category}, razryadid = {grade}, dtatt = '{attested}' where id = 300;
update teacherawards set awardid = {award}, yearaw = {awarded} where id = 300;
insert into shablonsxls (id, nameshablon, filename, addinf, username) values (901, 'Отчёт', 'otchet.xlsx', 'к маю', '{a}');
insert into formsxml (id, idshablon, idei, addinf, idstate, filexml) values
  (901, 901, 9001, 'своя', 12, null), (902, 901, 9101, '{addinf}', {state}, '{file}');
insert into logconnections (id, fkdbuser, dateconnection, exefile) values
  (901, '{a}', '2020-01-01 08:00', 'stavrel'), (902, '{b}', '{connected}', '{program}');
insert into loginrights (id, login, regionid, idei) values (903, '{c}', {district}, null), (904, '{c}', null, {school});
alter table formsxml disable trigger formsxml_changed;
update formsxml set dtmchange = case id when 902 then timestamp '{changed}' else '2020-01-01' end;
alter table formsxml enable trigger formsxml_changed;
alter table shablonsxls disable trigger shablonsxls_keep;
update shablonsxls set dtmchange = '2020-01-01';
alter table shablonsxls enable trigger shablonsxls_keep;
alter table od_diplommanage disable trigger od_diplommanage_stamp;
update od_diplommanage set lastdtm = '2020-01-01';
alter table od_diplommanage enable trigger od_diplommanage_stamp;
)";
const QMap<QString, QString> kOtherFirst = {{u"year"_s, u"2022-2023"_s}, {u"yearstart"_s, u"2022"_s}, {u"yearend"_s, u"2023"_s},
                                            {u"service"_s, u"5.5"_s}, {u"position"_s, u"901"_s}, {u"category"_s, u"901"_s},
                                            {u"grade"_s, u"3"_s}, {u"rate"_s, u"1.5"_s}, {u"subject"_s, u"902"_s},
                                            {u"group"_s, u"7б"_s}, {u"note"_s, u"доп."_s}, {u"books"_s, u"Алгебра"_s},
                                            {u"hours"_s, u"6"_s}, {u"book"_s, u"901"_s}, {u"speciality"_s, u"901"_s},
                                            {u"place"_s, u"901"_s}, {u"begun"_s, u"2021-01-11"_s}, {u"ended"_s, u"2021-01-22"_s},
                                            {u"attested"_s, u"2020-05-05"_s}, {u"award"_s, u"901"_s}, {u"awarded"_s, u"2019"_s},
                                            {u"addinf"_s, u"Тайна первая"_s}, {u"state"_s, u"13"_s}, {u"file"_s, u"\\x0102"_s},
                                            {u"connected"_s, u"2021-01-02 03:04:05"_s}, {u"program"_s, u"quarnet"_s},
                                            {u"district"_s, u"901"_s}, {u"school"_s, u"9101"_s},
                                            {u"changed"_s, u"2021-03-04 05:06:07"_s}};
const QMap<QString, QString> kOtherSecond = {{u"year"_s, u"2022-2023"_s}, {u"yearstart"_s, u"2022"_s}, {u"yearend"_s, u"2023"_s},
                                             {u"service"_s, u"7.5"_s}, {u"position"_s, u"902"_s}, {u"category"_s, u"902"_s},
                                             {u"grade"_s, u"4"_s}, {u"rate"_s, u"0.5"_s}, {u"subject"_s, u"901"_s},
                                             {u"group"_s, u"8в"_s}, {u"note"_s, u"осн."_s}, {u"books"_s, u"Физика."_s},
                                             {u"hours"_s, u"8"_s}, {u"book"_s, u"902"_s}, {u"speciality"_s, u"902"_s},
                                             {u"place"_s, u"902"_s}, {u"begun"_s, u"2019-02-12"_s}, {u"ended"_s, u"2019-03-23"_s},
                                             {u"attested"_s, u"2018-06-06"_s}, {u"award"_s, u"902"_s}, {u"awarded"_s, u"2017"_s},
                                             {u"addinf"_s, u"Тайна вторая"_s}, {u"state"_s, u"14"_s}, {u"file"_s, u"\\x0304"_s},
                                             {u"connected"_s, u"2022-06-07 08:09:10"_s}, {u"program"_s, u"pelmira"_s},
                                             {u"district"_s, u"902"_s}, {u"school"_s, u"9102"_s},
                                             {u"changed"_s, u"2022-05-06 07:08:09"_s}};

// Every relation a login may read, and the columns it may name in it.
const char *kRelations = R"(
select c.relname || '.' || a.attname from pg_class c
  join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
 where c.relnamespace = 'public'::regnamespace and c.relkind in ('r', 'p', 'v', 'm', 'f')
   and has_column_privilege('%1', c.oid, a.attnum, 'SELECT')
 order by 1
)";

// The tables whose row rule keeps rows from a login that may read the table: each must give the
// plan test hidden values to ask about.
const char *kRuledTables = R"(
select c.relname::text from pg_class c
 where c.relnamespace = 'public'::regnamespace and c.relkind in ('r', 'p') and c.relrowsecurity
   and has_any_column_privilege('%1', c.oid, 'SELECT')
   and not exists (select 1 from pg_policies p where p.schemaname = 'public' and p.tablename = c.relname
                    and p.cmd in ('SELECT', 'ALL') and 'public' = any (p.roles) and p.qual = 'true')
 order by 1
)";

class PersonExplain : public WorkersTest {
protected:
    static inline QString second;

    static QString Persons(const QStringList &values, const QString &loginB, const QString &loginA)
    {
        QString sql = QString::fromUtf8(kPersons);
        // %11 and %18 are the logins; the other placeholders the values, in order.
        QStringList all = values;
        all.insert(10, loginB);
        all.insert(17, loginA);
        for (int i = all.size(); i >= 1; --i)
            sql.replace(u'%' + QString::number(i), all[i - 1]);
        return sql;
    }

    static QString OtherRows(QMap<QString, QString> values)
    {
        values[u"a"_s] = logins->login(u"a"_s);
        values[u"b"_s] = logins->login(u"b"_s);
        values[u"c"_s] = logins->login(u"c"_s);
        QString sql = QString::fromUtf8(kOtherRows);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            sql.replace(u'{' + it.key() + u'}', it.value());
        return sql;
    }

    static void SetUpTestSuite()
    {
        SetUpWorkersSuite(u"pex"_s, QString());
        second = testdb::createDatabase(u"pex2"_s);
        const QString a = logins->login(u"a"_s), b = logins->login(u"b"_s);
        testdb::exec(second, WorkersDirectoryRows(a, b));
        testdb::exec(dbName, Persons(kFirst, b, a) + OtherRows(kOtherFirst));
        testdb::exec(second, Persons(kSecond, b, a) + OtherRows(kOtherSecond));
        // Alike on the pages too: the times the server stamped on the rows, statistics made, and
        // the catalogue's rows they replaced gone; and held still (no automatic vacuum or analyze
        // of the tables from then on).
        for (const QString &db : {dbName, second}) {
            testdb::exec(db, u"alter table workspaces disable trigger workspaces_keep;"
                             " update workspaces set dtmins = '2020-01-01';"
                             " alter table workspaces enable trigger workspaces_keep"_s);
            testdb::exec(db, u"do $$ declare t regclass; begin"
                             " for t in select c.oid from pg_class c where c.relnamespace = 'public'::regnamespace and c.relkind = 'r'"
                             " loop execute format('alter table %s set (autovacuum_enabled = off)', t); end loop; end $$"_s);
            testdb::exec(db, u"vacuum analyze"_s);
            // A vacuum that met another transaction (autovacuum's, say) leaves pages it could not
            // mark as all visible, which the plans then read: vacuumed until every page is.
            const QString check = u"pex_vacuum_"_s + db;
            {
                QSqlDatabase c = testdb::open(check, db, testdb::adminLogin(), testdb::adminPassword());
                for (int run = 0; run < 40; ++run) {
                    testdb::exec(db, u"vacuum"_s);
                    if (testdb::value(c, u"select count(*) from pg_class where relnamespace = 'public'::regnamespace"
                                         " and relkind = 'r' and relpages > 0 and relallvisible < relpages"_s)
                        == u"0"_s)
                        break;
                    QThread::msleep(250);
                }
                c.close();
            }
            QSqlDatabase::removeDatabase(check);
        }
    }
    static void TearDownTestSuite()
    {
        delete logins; // its connections close before the databases go
        logins = nullptr;
        if (QSqlDatabase::contains(u"pex_owner2"_s)) {
            QSqlDatabase::database(u"pex_owner2"_s, false).close();
            QSqlDatabase::removeDatabase(u"pex_owner2"_s);
        }
        testdb::dropDatabase(second);
        DatabaseTest::TearDownTestSuite();
    }

    // Every question of the search on every column the login may name; the questions whose plans
    // differ between the two databases, with the two plans of the first of them. The search asks
    // at the values that differ (what the owner reads of the column in one database and not in
    // the other): whether a row holds one, and whether one lies above it.
    QStringList Told(const char *login, QString &example, bool firstOnly = false)
    {
        QSqlDatabase one = logins->planReader(QString::fromUtf8(login), dbName);
        QSqlDatabase two = logins->planReader(QString::fromUtf8(login), second);
        // Compiling a plan shows in no line compared (summary off) and only slows the server.
        for (QSqlDatabase c : {one, two})
            for (const QString &set : {u"set seq_page_cost = 100"_s, u"set jit = off"_s})
                EXPECT_TRUE(QSqlQuery(c).exec(set)) << S(set);
        QSqlDatabase ownerOfSecond = QSqlDatabase::contains(u"pex_owner2"_s)
            ? QSqlDatabase::database(u"pex_owner2"_s)
            : testdb::open(u"pex_owner2"_s, second, testdb::adminLogin(), testdb::adminPassword());
        const QStringList columns =
            testdb::rows(db(), QString::fromUtf8(kRelations).arg(logins->login(QString::fromUtf8(login))));
        EXPECT_GE(columns.size(), 20) << columns.join(u' ').toStdString();
        // What the owner reads of each column, in each database: one question a relation.
        QMap<QString, QStringList> columnsOf;
        for (const QString &qualified : columns)
            columnsOf[qualified.section(u'.', 0, 0)] << qualified.section(u'.', 1);
        QMap<QString, QSet<QString>> inFirst, inSecond;
        for (auto it = columnsOf.cbegin(); it != columnsOf.cend(); ++it) {
            QStringList parts;
            for (const QString &column : it.value())
                parts << u"select distinct '%1' || ' ' || %1::text from %2 where %1 is not null"_s.arg(column, it.key());
            const QString values = parts.join(u" union all "_s);
            for (auto [connection, found] : {std::pair{db(), &inFirst}, std::pair{ownerOfSecond, &inSecond}})
                for (const QString &row : testdb::rows(connection, values)) {
                    EXPECT_FALSE(row.startsWith(u"<failed"_s)) << S(row);
                    (*found)[it.key() + u'.' + row.section(u' ', 0, 0)].insert(row.section(u' ', 1));
                }
        }
        QStringList told;
        QSet<QString> relations;
        for (const QString &qualified : columns) {
            const QString relation = qualified.section(u'.', 0, 0), column = qualified.section(u'.', 1);
            const QSet<QString> first = inFirst.value(qualified), other = inSecond.value(qualified);
            // A column whose values are alike in both says nothing of the hidden ones.
            const QSet<QString> differing = (first - other) + (other - first);
            if (differing.isEmpty())
                continue;
            relations.insert(relation);
            QStringList questions = {column + u" is null"_s, column + u" is not null"_s};
            // Also as a one-element ANY, which the planner weighs at half a comparison.
            for (const QString &value : differing)
                questions << u"%1 >= '%2'"_s.arg(column, value) << u"%1 = '%2'"_s.arg(column, value)
                          << u"%1 >= any('{\"%2\"}')"_s.arg(column, value) << u"%1 = any('{\"%2\"}')"_s.arg(column, value);
            for (const QString &question : questions) {
                for (const QString &pinned : {QString(), u"id in (300, 301, 302, 320, 321, 902, 903, 904) and "_s}) {
                    const QString sql = u"select 1 from %1 where %2%3"_s.arg(relation, pinned, question);
                    // What the hidden values decide differs every time it is asked; a difference of
                    // one round alone comes of the server's own work meanwhile (a cache emptied by
                    // autovacuum costs a page more once).
                    QString plan = WarmPlan(one, sql, 1), otherPlan = WarmPlan(two, sql, 1);
                    for (int round = 0; round < 3 && plan != otherPlan; ++round) {
                        plan = WarmPlan(one, sql);
                        otherPlan = WarmPlan(two, sql);
                    }
                    if (plan != otherPlan) {
                        if (told.isEmpty())
                            example = sql + u"\n--- first:\n"_s + plan + u"\n--- second:\n"_s + otherPlan;
                        told << sql;
                        if (firstOnly)
                            return told;
                    }
                }
            }
        }
        // Every relation that gives a person's own values is asked, and every table whose rule
        // keeps rows from the login.
        QStringList expected = {u"vteachers"_s, u"vworkers"_s, u"vtchs"_s, u"od_students"_s, u"vod_students"_s, u"vformsxml"_s};
        expected += testdb::rows(db(), QString::fromUtf8(kRuledTables).arg(logins->login(QString::fromUtf8(login))));
        for (const QString &relation : expected)
            EXPECT_TRUE(relations.contains(relation)) << S(relation);
        return told;
    }
};

TEST_F(PersonExplain, ALoginLearnsNothingOfPersonsItMayNotReadFromItsOwnPlans)
{
    QString example;
    const QStringList told = Told("a", example);
    EXPECT_TRUE(told.isEmpty()) << told.size() << " questions tell the hidden values apart:\n"
                                << told.join(u'\n').toStdString() << "\nthe first:\n" << example.toStdString();
}

TEST_F(PersonExplain, TheQuestionsTellTheValuesApartForALoginThatReadsThem)
{
    QString example;
    EXPECT_FALSE(Told("adm", example, true).isEmpty());
}

// The conditions a login's plan narrows a scan of a record table by before the row's rule (an
// index's condition): one column at a time, and only the keys the card looks rows up by. Every
// column the login may name is asked alone and with every other, at the hidden record's values,
// plain and as the owner's key (which the owner's indexes are built on), under plans that take
// what index they can: two of them together would count the hidden records holding a person and
// a value at once, which is the value. Those keys, named together, tell no more than which
// records are whose. The institution of a place of work is no such key: with the place or its
// year it would tell where a hidden person works.
TEST_F(PersonExplain, ALoginsConditionsNarrowARecordTablesScanByItsKeysAlone)
{
    const struct {
        const char *relation;
        QStringList keys;
    } tables[] = {
        {"teachers", {u"id"_s}},
        {"tacyear", {u"id"_s, u"idteacher"_s}},
        {"workspaces", {u"id"_s, u"idtacyear"_s}},
        {"nagruzka", {u"id"_s, u"workspaceid"_s}},
        {"confngrbks", {u"id"_s, u"ngrid"_s}},
        {"teacherspecialnosts", {u"id"_s, u"teacherid"_s}},
        {"teachercurses", {u"id"_s, u"teacherid"_s}},
        {"teacherattestations", {u"id"_s, u"teacherid"_s}},
        {"teacherawards", {u"id"_s, u"teacherid"_s}},
    };
    const QString login = logins->login(u"a"_s);
    QSqlDatabase a = logins->planReader(u"a"_s, dbName);
    int asked = 0;
    for (const auto &t : tables) {
        const QString relation = QString::fromUtf8(t.relation);
        SCOPED_TRACE(t.relation);
        // The hidden record's values, as the owner reads them, of every column the login may name.
        QStringList columns, conditions;
        for (const QString &described :
             testdb::rows(db(), u"select a.attname || ' ' || (a.atttypid = 'integer'::regtype) from pg_attribute a"
                                " where a.attrelid = '%1'::regclass and a.attnum > 0 and not a.attisdropped"
                                " and has_column_privilege('%2', a.attrelid, a.attnum, 'SELECT') order by a.attnum"_s
                                    .arg(relation, login))) {
            const QString column = described.section(u' ', 0, 0);
            const QString value = testdb::value(db(), u"select %1::text from %2 where id = 300"_s.arg(column, relation));
            if (value.isEmpty())
                continue;
            columns << column;
            conditions << u"%1 = '%2'"_s.arg(column, value);
            if (described.endsWith(u"true"_s))
                conditions << u"stavrel_owner_key(%1) = %2"_s.arg(column, value);
        }
        EXPECT_GE(columns.size(), 3);
        QStringList questions = conditions;
        for (int i = 0; i < conditions.size(); ++i)
            for (int j = i + 1; j < conditions.size(); ++j)
                questions << conditions[i] + u" and "_s + conditions[j];
        for (const char *settings : {"set enable_seqscan = off; set enable_indexscan = on; set enable_indexonlyscan = on",
                                     "set enable_seqscan = off; set enable_indexscan = off; set enable_indexonlyscan = off"}) {
            for (const QString &set : QString::fromUtf8(settings).split(u"; "_s))
                EXPECT_TRUE(QSqlQuery(a).exec(set)) << S(set);
            for (const QString &question : questions) {
                const QStringList plan = testdb::rows(a, u"explain (costs off) select 1 from %1 where %2"_s.arg(relation, question));
                ++asked;
                for (const QString &line : plan) {
                    if (!line.contains(u"Index Cond:"_s) && !line.contains(u"Recheck Cond:"_s))
                        continue;
                    for (const QString &column : columns) {
                        const QRegularExpression named(u"\\b"_s + column + u"\\b"_s);
                        EXPECT_TRUE(!line.contains(named) || t.keys.contains(column))
                            << settings << "\n" << S(question) << "\n" << S(plan.join(u'\n'));
                    }
                }
            }
        }
        QSqlQuery(a).exec(u"reset all"_s);
    }
    EXPECT_GE(asked, 300);
}

// The workers list, read with the owner's rights, narrowed by the institution (by its key or its
// name) and by the year or the place of a hidden person: its plan must not tell the institution of
// his place (district B's school 9101) from another of that district where he has none (9102),
// whatever joins and scans the login makes the planner take.
TEST_F(PersonExplain, TheWorkersListTellsNotAtWhichInstitutionAHiddenPlaceLies)
{
    QSqlDatabase a = logins->planReader(u"a"_s, dbName);
    const QStringList questions = {u"idei = %1 and idtacy = 300"_s, u"idei = %1 and idws = 300"_s,
                                   u"nameedinst = (select nameedinst from edinstitutes where id = %1) and idtacy = 300"_s};
    const char *settings[] = {"", "set enable_nestloop = off", "set enable_hashjoin = off; set enable_mergejoin = off",
                              "set enable_nestloop = off; set enable_hashjoin = off"};
    int asked = 0;
    for (const char *collapse : {"1", "8"}) {
        for (const char *joins : settings) {
            for (const char *pages : {"0.01", "4"}) {
                // Without compiling the plan, which shows in no line compared.
                QStringList sets = {u"reset all"_s, u"set jit = off"_s, u"set join_collapse_limit = "_s + QString::fromUtf8(collapse),
                                    u"set from_collapse_limit = "_s + QString::fromUtf8(collapse),
                                    u"set random_page_cost = "_s + QString::fromUtf8(pages)};
                if (*joins)
                    sets += QString::fromUtf8(joins).split(u"; "_s);
                for (const QString &set : sets)
                    ASSERT_TRUE(QSqlQuery(a).exec(set)) << S(set);
                for (const QString &question : questions) {
                    QStringList plans;
                    for (const char *institution : {"9101", "9102"}) {
                        const QString sql = u"explain (analyze, costs off, timing off, summary off) select 1 from vworkers where "_s
                                            + question.arg(QString::fromUtf8(institution));
                        plans << testdb::rows(a, sql).join(u'\n').replace(u" = "_s + QString::fromUtf8(institution),
                                                                           u" = S"_s);
                    }
                    ++asked;
                    EXPECT_EQ(S(plans[0]), S(plans[1])) << sets.join(u"; "_s).toStdString() << "\n" << S(question);
                }
            }
        }
    }
    QSqlQuery(a).exec(u"reset all"_s);
    EXPECT_EQ(asked, 48);
}

// The workers list narrowed by a hidden person's key (300, district B's) and by a value of any
// other column: its plan must not tell his value from another, under whatever scans the login
// makes the planner take. A condition on a column but the keys reaches no scan of the owner's.
TEST_F(PersonExplain, TheWorkersListTellsNoValueOfAHiddenPersonNamedByHisKey)
{
    QSqlDatabase a = logins->planReader(u"a"_s, dbName);
    const struct {
        const char *column, *his, *other;
    } columns[] = {
        {"acyb", "2022", "2021"},
        {"acye", "2023", "2022"},
        {"acyear", "'2022-2023'", "'2021-2022'"},
        {"surname", "'Иванова'", "'Петрова'"},
        {"dtb", "'1981-04-05'", "'1979-01-02'"},
        {"nameedinst", "'Школа Б'", "'Школа В'"},
    };
    const QStringList shapes = {u"%1 = %2"_s, u"%1 < %2"_s, u"%1 > %2"_s, u"%1 >= %2"_s, u"%1 in (%2)"_s};
    int asked = 0;
    // Without compiling the plan: the paths turned off cost it past the bound where it would.
    for (const char *settings : {"set jit = off", "set enable_seqscan = off", "set enable_seqscan = off; set enable_bitmapscan = off",
                                 "set enable_seqscan = on; set enable_bitmapscan = on; set enable_nestloop = off; set enable_mergejoin = off"}) {
        for (const QString &set : QString::fromUtf8(settings).split(u"; "_s))
            ASSERT_TRUE(QSqlQuery(a).exec(set)) << S(set);
        for (const auto &c : columns) {
            for (const QString &shape : shapes) {
                QStringList plans;
                for (const char *value : {c.his, c.other}) {
                    const QString condition = shape.arg(QString::fromUtf8(c.column), QString::fromUtf8(value));
                    plans << testdb::rows(a, u"explain (analyze, costs off, timing off, summary off)"
                                             " select * from vworkers where id = 300 and "_s + condition)
                                 .join(u'\n')
                                 .replace(QString::fromUtf8(value), u"V"_s);
                }
                ++asked;
                EXPECT_EQ(S(plans[0]), S(plans[1])) << settings << "\n" << S(shape.arg(QString::fromUtf8(c.column), u"V"_s));
            }
        }
    }
    QSqlQuery(a).exec(u"reset all"_s);
    EXPECT_EQ(asked, 120);
}

// The catalogue itself: no index whose keys hold a person's own values, and no statistics of them.
TEST_F(PersonExplain, NoIndexOrStatisticsKeepAPersonsOwnValues)
{
    const QString personal = u"('teachers'::regclass, 'surname'), ('teachers', 'name'), ('teachers', 'fname'),"
                             " ('teachers', 'sex'), ('teachers', 'datebirth'), ('teachers', 'dtb'), ('teachers', 'teacherage'),"
                             " ('teachers', 'adress'), ('teachers', 'phone'), ('teachers', 'primechanie'),"
                             " ('od_pupils', 'address')"_s;
    EXPECT_EQ(owner(u"select coalesce(string_agg(i.indexrelid::regclass::text, ','), '') from pg_index i"
                    " join (values %1) p (rel, col) on p.rel = i.indrelid"
                    " join pg_attribute a on a.attrelid = i.indrelid and a.attname = p.col"
                    " where a.attnum = any (i.indkey)"_s.arg(personal)),
              QString());
    EXPECT_EQ(owner(u"select count(*) from pg_stats s join (values %1) p (rel, col) on p.rel::text = s.tablename"
                    " and p.col = s.attname"_s.arg(personal)),
              u"0"_s);
}

} // namespace
