// What a login learns of what it may not read besides the rows themselves: the functions it may
// call, the names of the gate's counters, the statistics of accesses, its own function inside the
// workers list, the plans of that list, the planner's estimates; and what it may fill the server's
// disk with. Each case runs as a login of the suite with statements of its own making.

#include "WorkersFixture.h"

#include <QMap>
#include <QRegularExpression>
#include <QSqlError>
#include <QThread>

namespace {

// Persons of district B (school 9101) that district A's logins may not read: 500 and 501 work
// there this academic year, 500 recognised by login "a"; 502..529 worked there in 1999-2000.
const char *kHidden = R"(
insert into teachers (id, surname, name, fname, sex, dtb, educationid)
  select g, 'Скрытов' || g, 'Олег', 'Ильич', 'муж.', '1979-04-05', 901 from generate_series(500, 529) g;
insert into tacyear (id, idteacher, acyear, acyb, acye)
  select g, g, stavrel_current_acyb() || '-' || stavrel_current_acyb() + 1, stavrel_current_acyb(), stavrel_current_acyb() + 1
    from generate_series(500, 501) g;
insert into tacyear (id, idteacher, acyear, acyb, acye) select g, g, '1999-2000', 1999, 2000 from generate_series(502, 529) g;
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid) select g, g, 9101, 901, 901 from generate_series(500, 529) g;
)";

// An event of this academic year and two pupils the owner stored: 601 takes part from district A's
// school, so that its logins read his address; 602 takes part in nothing, so that an enrolment of
// him by a login is an identification.
const char *kPupils = R"(
insert into od_concurs_type (id, name) values (901, 'Олимпиада');
insert into od_concurs_levels (id, name) values (901, 'Районный');
insert into od_diplomtype (id, name) values (901, 'Победитель');
insert into od_concurses (id, name, level, type, date) values (901, 'Олимпиада', 901, 901, make_date(stavrel_current_acyb(), 10, 1));
insert into od_students (id, surname, name, fname, borndate, address) values
  (601, 'Ученикова', 'Яна', 'Ильинична', '2010-02-02', 'ул. Школьная, 1'), (602, 'Другов', 'Лев', 'Ильич', '2011-03-03', 'ул. Дальняя, 2');
insert into od_diplommanage (id, student, school, concurs, diplomtype) values (601, 601, 9001, 901, 901);
)";

class LoginChannels : public WorkersTest {
protected:
    // Besides "a", "b" and "adm": "a2" works with district A too, "none" holds no right.
    static void SetUpTestSuite()
    {
        SetUpWorkersSuite(QStringLiteral("chan"),
                          QString::fromUtf8(kWorkersAtTwoSchools) + QString::fromUtf8(kHidden) + QString::fromUtf8(kPupils));
        logins->make(QStringLiteral("a2"));
        logins->make(QStringLiteral("none"));
        testdb::exec(dbName, QStringLiteral("insert into loginrights (login, regionid) values ('%1', 901);"
                                            "insert into identifiedteachers (login, teacherid) values ('%2', 500)")
                                 .arg(logins->login(QStringLiteral("a2")), logins->login(QStringLiteral("a"))));
    }

    // The rows of a select, or its refusal, with the login's and the person's ids made alike.
    QString outcome(const char *login, const QString &sql, int person)
    {
        QString text = testdb::rows(as(login), sql.arg(person)).join(u'|');
        return text.replace(QString::number(person), QStringLiteral("<id>"));
    }
};

// A function with the owner's rights that a login may call answers alike for a hidden person
// another login recognised and for one nobody did: the log of recognitions is the privileged
// logins' alone.
TEST_F(LoginChannels, TheOwnersFunctionsTellNoLoginWhomAnotherRecognised)
{
    const char *statements[] = {
        "select stavrel_refuse_recognised(%1)",
        "select stavrel_reads_person(%1)",
        "select \"GetRetireFromTacy\"(%1)",
        "select count(*) from vtacyear where idteacher = %1",
        "select count(*) from recognitions where teacherid = %1",
        "select count(*) from vrecognitions where made = %1",
    };
    for (const char *login : {"none", "a2"}) {
        for (const char *sql : statements) {
            SCOPED_TRACE(std::string(login) + ": " + sql);
            const QString recognised = outcome(login, U(sql), 500), other = outcome(login, U(sql), 501);
            EXPECT_EQ(S(recognised), S(other));
            EXPECT_FALSE(recognised.contains(U("найден по личным данным"))) << S(recognised);
        }
    }
    // The log stays the privileged logins' to read.
    EXPECT_EQ(testdb::value(as("adm"), U("select count(*) from recognitions")), U("0"));
}

// The counters of the gate are relations every login sees the names of (PostgreSQL shows them
// whatever the rights): they name no login, their statistics (which the logins may not read, and
// the owner does) do not move with a login's identifications, and their values and their owners'
// table are read by none.
TEST_F(LoginChannels, TheGatesCountersNameNoLoginAndTheirValuesAreReadByNone)
{
    // Both districts' logins have counters, and "a" uses its own: identifications found or not,
    // and a recognition (of district B's worker 2), its statistics sent to the server at once.
    const QString touched = U("select coalesce(sum(blks_read + blks_hit), 0) from pg_statio_all_sequences"
                              " where relname not like '%\\_id\\_seq'");
    const QString before = owner(touched);
    EXPECT_EQ(testdb::value(as("a"), U("select \"GetIdTeacher\"('Нет', 'Такого', 'Человека', date '1970-01-01')")), QString());
    EXPECT_EQ(testdb::value(as("a"), U("select \"GetIdTeacher\"('Второй', 'Борис', 'Петрович', date '1975-01-01')")), U("2"));
    EXPECT_EQ(owner(U("select count(*) from recognitions")), U("1"));
    for (const char *sql : {"select pg_stat_force_next_flush()", "select 1"})
        EXPECT_TRUE(testdb::run(as("a"), U(sql)).ok) << sql;
    EXPECT_EQ(owner(touched), before);
    EXPECT_FALSE(before.startsWith(u'<')) << S(before);
    QStringList names;
    for (const char *login : {"a", "b", "adm"})
        names << logins->login(U(login));
    for (const char *reader : {"a", "b", "none"}) {
        SCOPED_TRACE(reader);
        for (const QString &name : names) {
            SCOPED_TRACE(S(name));
            const QStringList relations = testdb::rows(as(reader), U("select relname::text from pg_class where relkind = 'S'"));
            EXPECT_GE(relations.size(), 10);
            const QString hashed = testdb::value(as(reader), U("select md5('%1')").arg(name));
            for (const QString &relation : relations)
                EXPECT_FALSE(relation.contains(hashed) || relation.contains(name)) << S(relation);
        }
        for (const char *sql : {"select count(*) from stavrel_gate.counters",
                                "select pg_sequence_last_value(c.oid) from pg_class c where c.relnamespace = 'stavrel_gate'::regnamespace limit 1",
                                "select stavrel_gate_sequence(session_user, 'hour')"})
            EXPECT_FALSE(testdb::run(as(reader), U(sql)).ok) << sql;
        EXPECT_EQ(testdb::value(as(reader), U("select count(*) from pg_sequences where schemaname = 'stavrel_gate' and last_value is not null")),
                  U("0"));
    }
}

// The gate of a login's identifications and enrolments is held by no other login: advisory locks
// (which a login's name could have named) are refused to every login, each of their functions,
// and the lock the gate takes is of a table no login reaches.
TEST_F(LoginChannels, NoLoginHoldsTheGateOfAnother)
{
    const QString b = logins->login(U("b"));
    const QStringList functions = testdb::rows(
        as("a"), U("select p.oid::regprocedure::text from pg_proc p where p.pronamespace = 'pg_catalog'::regnamespace"
                   " and p.proname ~ '^pg_(try_)?advisory_'"));
    EXPECT_EQ(functions.size(), 21);
    for (const char *sql : {"select pg_advisory_lock(hashtext('stavrel_gate'), hashtext('%1'))",
                            "select pg_advisory_lock(hashtext('%1'))", "select pg_try_advisory_lock_shared(hashtext('%1'))",
                            "select pg_advisory_xact_lock(hashtext('%1'))",
                            "select pg_try_advisory_xact_lock_shared(1, hashtext('%1'))", "select pg_advisory_unlock_all()"}) {
        const testdb::Outcome refused = testdb::run(as("a"), U(sql).arg(b));
        EXPECT_FALSE(refused.ok) << sql;
        // Refused for want of the right to the function, which the message names.
        EXPECT_TRUE(refused.error.contains(U("advisory"))) << sql << " " << S(refused.error);
    }
    EXPECT_EQ(testdb::value(as("a"), U("select count(*) from pg_proc p where p.pronamespace = 'pg_catalog'::regnamespace"
                                       " and p.proname ~ '^pg_(try_)?advisory_' and has_function_privilege(p.oid, 'execute')")),
              U("0"));
    const QString found = testdb::value(as("b"), U("select coalesce(\"GetIdTeacher\"('Нет', 'Такого', 'Человека', date '1970-01-01'), 0)"));
    EXPECT_EQ(S(found), "0");
    const testdb::Outcome enrolled =
        testdb::run(as("b"), U("insert into od_diplommanage (student, school, concurs, diplomtype) values (602, 9101, 901, 901)"));
    EXPECT_TRUE(enrolled.ok) << S(enrolled.error);
    EXPECT_FALSE(testdb::run(as("a"), U("select 1 from stavrel_gate.counters for update")).ok);
    testdb::exec(dbName, U("delete from od_diplommanage where student = 602"));
}

// The statistics of the tables and indexes of the system's schemas, as the owner reads them
// (pg_stat_all_tables, pg_stat_all_indexes): the accesses of each relation, by name.
QMap<QString, QList<qint64>> AccessCounts(QSqlDatabase reader)
{
    QMap<QString, QList<qint64>> counts;
    for (const QString &line : testdb::rows(
             reader, U("select format('%s.%s %s %s %s %s %s %s %s %s', schemaname, relname, seq_scan, seq_tup_read,"
                       " coalesce(idx_scan, 0), coalesce(idx_tup_fetch, 0), n_tup_ins, n_tup_upd, n_tup_del, n_tup_hot_upd)"
                       " from pg_stat_all_tables where schemaname in ('public', 'stavrel_gate')"
                       " union all select format('%s.%s %s %s %s', schemaname, indexrelname, idx_scan, idx_tup_read, idx_tup_fetch)"
                       " from pg_stat_all_indexes where schemaname in ('public', 'stavrel_gate')"))) {
        QStringList fields = line.split(u' ');
        const QString relation = fields.takeFirst();
        for (const QString &field : fields)
            counts[relation] << field.toLongLong();
    }
    return counts;
}

// What the statistics of the tables told another login of a statement: the relations whose
// counts it moved, and by how much.
QStringList Moved(const QMap<QString, QList<qint64>> &before, const QMap<QString, QList<qint64>> &after)
{
    QStringList moved;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const QList<qint64> was = before.value(it.key(), QList<qint64>(it.value().size(), 0));
        QStringList by;
        for (int i = 0; i < it.value().size(); ++i)
            by << QString::number(it.value()[i] - was.value(i));
        if (it.value() != was)
            moved << it.key() + u' ' + by.join(u' ');
    }
    return moved;
}

// The statistics of the tables, closed to the logins (below) but read by the owner and the
// statistics' readers, move with no login's identifications: not whether one was made, nor
// whether it found someone, nor whether it recognised him; and an enrolment that is an
// identification moves them as one that is not.
TEST_F(LoginChannels, TheTablesStatisticsTellNoIdentification)
{
    // The counts a session gathered reach the others when it sends them, at most once a second
    // unless told to at once: every session of the suite has sent its own before a statement, and
    // the login its statement's after it.
    const auto sent = [this](const char *login) {
        for (const char *flush : {"select pg_stat_force_next_flush()", "select 1"})
            EXPECT_TRUE(testdb::run(as(login), U(flush)).ok);
    };
    const auto statement = [&](const QString &sql) {
        for (const char *login : {"a", "b", "a2", "adm"})
            sent(login);
        // A session of the owner's that ended a moment ago sends its counts as it goes: read
        // until they stay.
        QMap<QString, QList<qint64>> before = AccessCounts(db());
        for (int read = 0; read < 20; ++read) {
            QThread::msleep(100);
            const QMap<QString, QList<qint64>> again = AccessCounts(db());
            if (again == before)
                break;
            before = again;
        }
        const QString answer = testdb::value(as("a2"), sql);
        EXPECT_FALSE(answer.startsWith(u'<')) << S(answer);
        sent("a2");
        return Moved(before, AccessCounts(db()));
    };
    const struct {
        const char *what, *sql;
    } identifications[] = {
        {"none found", "select \"GetIdTeacher\"('Нет', 'Такого', 'Человека', date '1970-01-01')"},
        {"one it reads", "select \"GetIdTeacher\"('Первая', 'Анна', 'Ивановна', date '1980-03-02')"},
        {"a recognition", "select \"GetIdTeacher\"('Скрытов529', 'Олег', 'Ильич', date '1979-04-05')"},
    };
    for (const auto &i : identifications) {
        SCOPED_TRACE(i.what);
        EXPECT_EQ(S(statement(U(i.sql))), "");
    }
    EXPECT_EQ(owner(U("select count(*) from recognitions where teacherid = 529")), U("1"));
    // Its keys, which its statements read from then on, hold the persons it recognised: read
    // uncounted, or its every statement would tell how many they are.
    for (const char *sql : {"select count(*) from vworkers", "select count(*) from teachers", "select count(*) from nagruzka"}) {
        SCOPED_TRACE(sql);
        const QStringList moved = statement(U(sql));
        EXPECT_FALSE(moved.isEmpty());
        EXPECT_TRUE(moved.filter(U("identifiedteachers")).isEmpty()) << S(moved.join(u'\n'));
    }
    const QString enrol = U("insert into od_diplommanage (student, school, concurs, diplomtype) values (%1, 9001, 901, 901) returning 1");
    const QStringList known = statement(enrol.arg(601)), identified = statement(enrol.arg(602));
    EXPECT_FALSE(known.isEmpty());
    EXPECT_EQ(S(identified), S(known));
    testdb::exec(dbName, U("delete from od_diplommanage where id <> 601; delete from identifiedteachers where teacherid = 529"));
}

// No login reads the counts of another's accesses: a login's statements through the rules of the
// persons' years look a person up for each person it recognised, which moves an index's count by
// their number. Every function and view that shows a table's, an index's, a function's or the
// database's counts is refused to every login, privileged ones too, before and after another
// login's reads (as the owner sees, the counts still count: autovacuum works from them); no view a
// login may still read holds such a count; pg_stat_activity, which the programs read, stays open.
TEST_F(LoginChannels, TheCountsOfAccessesAreReadByNoLogin)
{
    const QStringList objects = testdb::rows(db(), U("select object from stavrel_access_statistics() order by 1"));
    for (const char *road : {"FUNCTION pg_stat_get_numscans(oid)", "FUNCTION pg_stat_get_xact_numscans(oid)",
                             "FUNCTION pg_stat_get_tuples_fetched(oid)", "FUNCTION pg_stat_get_blocks_hit(oid)",
                             "FUNCTION pg_stat_get_db_tuples_fetched(oid)", "FUNCTION pg_stat_get_function_calls(oid)",
                             "TABLE pg_stat_all_indexes", "TABLE pg_stat_user_indexes", "TABLE pg_statio_all_indexes",
                             "TABLE pg_stat_all_tables", "TABLE pg_statio_user_tables", "TABLE pg_stat_database",
                             "TABLE pg_stat_xact_user_tables", "TABLE pg_stat_user_functions"})
        EXPECT_TRUE(objects.contains(U(road))) << road;
    const QString index = owner(U("select i.indexrelid from pg_index i where i.indrelid = 'tacyear'::regclass limit 1"));
    const auto reads = [&](const QString &object) {
        const QString name = object.section(u' ', 1).section(u'(', 0, 0);
        return object.startsWith(U("TABLE ")) ? U("select count(*) from %1").arg(name) : U("select %1(%2)").arg(name, index);
    };
    const auto refusedToEveryLogin = [&](const char *when) {
        for (const char *login : {"a", "b", "none", "adm"}) {
            for (const QString &object : objects) {
                SCOPED_TRACE(std::string(when) + ", " + login + ": " + S(object));
                const testdb::Outcome read = testdb::run(as(login), reads(object));
                EXPECT_FALSE(read.ok);
                EXPECT_TRUE(read.error.contains(object.section(u' ', 1).section(u'(', 0, 0))) << S(read.error);
            }
        }
    };
    refusedToEveryLogin("before");
    // "a" reads the years of its own persons and of the one it recognised; the owner sees the
    // counts of the table move.
    const QString counts = U("select sum(coalesce(idx_scan, 0) + seq_scan) from pg_stat_all_tables where relname = 'tacyear'");
    const QString before = owner(counts);
    for (const char *sql : {"select count(*) from tacyear", "select pg_stat_force_next_flush()", "select 1"})
        EXPECT_TRUE(testdb::run(as("a"), U(sql)).ok) << sql;
    for (int read = 0; read < 50 && owner(counts) == before; ++read)
        QThread::msleep(100);
    EXPECT_NE(owner(counts), before) << "the counts still count";
    refusedToEveryLogin("after");
    // Nothing else a login reads holds a relation's or a database's counts (the progress of a
    // vacuum shows only the login's own).
    EXPECT_EQ(S(testdb::value(as("b"), U("select string_agg(c.relname || '.' || a.attname, ', ' order by 1)"
                                         " from pg_class c join pg_attribute a on a.attrelid = c.oid"
                                         " where c.relnamespace = 'pg_catalog'::regnamespace and c.relkind = 'v'"
                                         " and has_table_privilege(c.oid, 'select') and a.attname ~"
                                         " '^(seq_scan|seq_tup_read|idx_scan|idx_tup_(read|fetch)|n_(tup|live|dead)_|(heap|idx|toast|tidx)_blks_(read|hit)$|tup_(returned|fetched)$|calls$)'"))),
              "");
    EXPECT_EQ(testdb::value(as("b"), U("select count(*) from pg_stat_activity where pid = pg_backend_pid()")), U("1"));
}

// A function of the login's in a condition on the workers list runs on the rows the list gives it
// and on no other: it sees no hidden person's name, year or key.
TEST_F(LoginChannels, ALoginsFunctionOnTheWorkersListSeesOnlyTheRowsItGives)
{
    testdb::exec(dbName, U("create table spy_seen (v text);"
                           "create function spy(v text) returns boolean language plpgsql volatile security definer"
                           " as $$ begin insert into public.spy_seen values (v); return true; end $$;"
                           "grant execute on function spy(text) to public"));
    int ran = 0;
    const QString seen = U("select count(*) from spy_seen where v like 'Скрытов%' or v in ('1999-2000', '500', '501', '502', '529')");
    for (const char *sql : {"select count(*) from vworkers where spy(acyear)",
                            "select count(*) from vworkers where spy(surname) and spy(idtacy::text) and spy(id::text)",
                            "select count(*) from vworkers where id between 500 and 529 and spy(acyear) and spy(idws::text)",
                            "select count(*) from vworkers where acyb = 1999 and spy(acyear)"}) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(testdb::value(as("a"), U(sql)).startsWith(u'<'));
        EXPECT_EQ(owner(seen), U("0"));
        ran += owner(U("select count(*) from spy_seen")).toInt();
        testdb::exec(dbName, U("delete from spy_seen"));
    }
    EXPECT_GT(ran, 0) << "the function ran on the login's own rows";
    // The login that reads them sees them so.
    EXPECT_EQ(testdb::value(as("b"), U("select count(*) from vworkers where spy(acyear) and acyear = '1999-2000'")), U("28"));
    testdb::exec(dbName, U("drop function spy(text); drop table spy_seen"));
}

// The plan of the workers list, asked as a login, is the same whatever the hidden persons' names:
// no hash or sort in it holds them (nor measures them by its memory). The session that plans reads
// every table whole and joins by hashes, so that the plan's shape owes nothing to the tables'
// sizes, which the update changes (and an analyze of them with them); and the statistics are held
// still: no automatic analyze runs on the tables meanwhile, and each plan is made right after they
// are vacuumed and analyzed.
TEST_F(LoginChannels, ThePlansOfTheWorkersListMeasureNoHiddenName)
{
    const QString tables = U("teachers, tacyear, workspaces, edinstitutes, regions, loginrights, stavrel_keyring");
    for (const QString &table : tables.split(U(", ")))
        testdb::exec(dbName, U("alter table %1 set (autovacuum_enabled = off)").arg(table));
    for (const char *set : {"set enable_nestloop = off", "set enable_mergejoin = off", "set enable_indexscan = off",
                            "set enable_indexonlyscan = off", "set enable_bitmapscan = off"})
        ASSERT_TRUE(testdb::run(as("a"), U(set)).ok) << set;
    const char *statements[] = {
        "select * from vworkers where id between 500 and 529",
        "select * from vworkers",
        "select id, surname from vworkers order by surname",
    };
    const auto plans = [&] {
        testdb::exec(dbName, U("vacuum analyze ") + tables);
        QStringList made;
        for (const char *sql : statements)
            made << testdb::rows(as("a"), U("explain (analyze, costs off, timing off, summary off) ") + U(sql)).join(u'\n');
        return made;
    };
    const QStringList before = plans();
    // The persons "a" may not read (500, whom it recognised, it reads).
    testdb::exec(dbName, U("update teachers set surname = repeat('Щ', 100), name = repeat('Ж', 100) where id between 501 and 529"));
    const QStringList after = plans();
    for (int i = 0; i < int(std::size(statements)); ++i)
        EXPECT_EQ(S(after[i]), S(before[i])) << statements[i];
    EXPECT_TRUE(testdb::run(as("a"), U("reset all")).ok);
    testdb::exec(dbName, U("update teachers set surname = 'Скрытов' || id, name = 'Олег' where id between 501 and 529"));
    for (const QString &table : tables.split(U(", ")))
        testdb::exec(dbName, U("alter table %1 reset (autovacuum_enabled)").arg(table));
}

// The planner keeps no statistics of the values of a person's records nor of the connection log:
// its estimates, which EXPLAIN shows a login, are the same for a value many hidden rows hold and
// for one none holds.
TEST_F(LoginChannels, ThePlannersEstimatesTellNothingOfTheRecordsValues)
{
    testdb::exec(dbName, U("insert into teachercurses (teacherid, spacecurseid, nmproblem, dtbc, dtec)"
                           " select 501, 901, 'Тема курса', '2021-01-11', '2021-01-22' from generate_series(1, 60);"
                           "insert into teacherattestations (teacherid, categid, dtatt) select 501, 901, '2020-05-05' from generate_series(1, 60);"
                           "insert into teacherawards (teacherid, awardid, yearaw) select 501, 901, 2019 from generate_series(1, 60);"
                           "insert into teacherspecialnosts (teacherid, specialnostid) select 501, 901 from generate_series(1, 60);"
                           "insert into nagruzka (workspaceid, predmetid, namegroup, hours) select 501, 901, '5а', 18 from generate_series(1, 60);"
                           "insert into workspaces (idtacyear, scoollid, dolzhnostid, cvalcategid, stavka)"
                           " select 502 + g % 20, 9101, 902, 901, 1.5 from generate_series(1, 60) g;"
                           "insert into logconnections (fkdbuser, exefile) select '%1', 'pelmira' from generate_series(1, 60);"
                           "analyze")
                             .arg(logins->login(U("b"))));
    const struct {
        const char *relation, *column, *held, *unheld;
    } cases[] = {
        {"teachercurses", "nmproblem", "Тема курса", "Другая"},
        {"teachercurses", "dtbc", "2021-01-11", "1990-01-01"},
        {"teachercurses", "spacecurseid", "901", "999"},
        {"teacherattestations", "dtatt", "2020-05-05", "1990-01-01"},
        {"teacherattestations", "categid", "901", "999"},
        {"teacherawards", "yearaw", "2019", "1990"},
        {"teacherawards", "awardid", "901", "999"},
        {"teacherspecialnosts", "specialnostid", "901", "999"},
        {"nagruzka", "namegroup", "5а", "9я"},
        {"nagruzka", "hours", "18", "3"},
        {"nagruzka", "predmetid", "901", "902"},
        {"workspaces", "stavka", "1.5", "0.25"},
        {"workspaces", "dolzhnostid", "902", "999"},
        {"tacyear", "acyear", "1999-2000", "1980-1981"},
        {"tacyear", "acyb", "1999", "1980"},
        {"teachers", "educationid", "901", "999"},
        {"logconnections", "fkdbuser", "", "nobody"},
        {"logconnections", "exefile", "pelmira", "quarnet"},
    };
    static const QRegularExpression estimate(QStringLiteral("rows=(\\d+)"));
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.relation) + "." + c.column);
        QString held = U(c.held);
        if (held.isEmpty())
            held = logins->login(U("b"));
        QStringList estimates;
        for (const QString &value : {held, U(c.unheld)}) {
            const QString line = testdb::value(as("a"), U("explain select 1 from %1 where %2 = '%3'").arg(U(c.relation), U(c.column), value));
            estimates << estimate.match(line).captured(1);
        }
        EXPECT_FALSE(estimates[0].isEmpty());
        EXPECT_EQ(S(estimates[0]), S(estimates[1]));
    }
    // Those of the owner's keys the indexes are built on are kept: scaled by the rule's own
    // estimate, roughly how many years of the region start in a year (here 3,028 hidden ones in
    // 1999, none in 1980), never whose.
    testdb::exec(dbName, U("insert into teachers (id, surname, name, fname, sex, dtb, educationid)"
                           " select g, 'Скрытов' || g, 'Олег', 'Ильич', 'муж.', '1979-04-05', 901 from generate_series(20000, 22999) g;"
                           "insert into tacyear (id, idteacher, acyear, acyb, acye)"
                           " select g, g, '1999-2000', 1999, 2000 from generate_series(20000, 22999) g;"
                           "analyze tacyear"));
    QStringList estimates;
    for (const char *year : {"1999", "1980"})
        estimates << estimate.match(testdb::value(as("a"), U("explain select 1 from tacyear where stavrel_owner_key(acyb) = %1")
                                                               .arg(U(year))))
                         .captured(1);
    // Left as found: the rows and their pages gone (a vacuum truncates them here, never an
    // automatic one later, which would change the pages the next plans read), the statistics anew.
    testdb::exec(dbName, U("delete from tacyear where id between 20000 and 22999;"
                           "delete from teachers where id between 20000 and 22999"));
    for (const char *table : {"tacyear", "teachers"})
        testdb::exec(dbName, U("vacuum analyze %1").arg(U(table)));
    ASSERT_FALSE(estimates[0].isEmpty());
    EXPECT_GT(estimates[0].toInt(), estimates[1].toInt());
}

// What a login's plans tell of the rows it may not read, as the README says: how many rows a
// table holds, how many hold a key, and how many hold a yes value (whose rule alone is then
// asked, and reads its pages), also of a person named by key.
TEST_F(LoginChannels, ALoginsPlansCountRowsKeysAndYesValues)
{
    const int hidden = owner(U("select count(*) from teachers")).toInt()
        - testdb::value(as("a"), U("select count(*) from teachers")).toInt();
    EXPECT_GE(hidden, 30);
    // The persons, years and places are found by the keys' index their rule uses; a login that
    // turns the indexes off has every row read and its rule asked.
    for (const char *set : {"set enable_indexscan = off", "set enable_bitmapscan = off"})
        ASSERT_TRUE(testdb::run(as("a"), U(set)).ok) << set;
    EXPECT_TRUE(WarmPlan(as("a"), U("select 1 from teachers")).contains(U("Rows Removed by Filter: %1").arg(hidden)));
    // Year 502 has a place; year 99 is none.
    EXPECT_NE(S(WarmPlan(as("a"), U("select 1 from workspaces where idtacyear = 502"), 2, false)),
              S(WarmPlan(as("a"), U("select 1 from workspaces where idtacyear = 99"), 2, false)));
    for (const char *sql : {"select 1 from tacyear where retstazh", "select 1 from tacyear where retstazh and idteacher = 502"}) {
        SCOPED_TRACE(sql);
        const QString before = WarmPlan(as("a"), U(sql), 2, false);
        testdb::exec(dbName, U("update tacyear set retstazh = true where id = 502"));
        const QString after = WarmPlan(as("a"), U(sql), 2, false);
        testdb::exec(dbName, U("update tacyear set retstazh = false where id = 502"));
        EXPECT_NE(S(before), S(after));
        EXPECT_EQ(S(WarmPlan(as("a"), U(sql), 2, false)), S(before));
    }
    EXPECT_TRUE(testdb::run(as("a"), U("reset all")).ok);
}

// What a login's refusals tell, as the README says: whether some record names a directory's row
// (the refusal names the records' table and the row's own key, nothing of the record), and
// whether an institution of another district was given a template.
TEST_F(LoginChannels, ALoginsRefusalsTellADirectoryRowInUseAndATemplateGiven)
{
    testdb::exec(dbName, U("insert into awards (id, award) values (903, 'Редкая'), (904, 'Другая');"
                           "insert into teacherawards (id, teacherid, awardid, yearaw) values (903, 501, 903, 1911);"
                           "insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid)"
                           " values (9102, 'Школа В', 902, 'Город', 901, 901);"
                           "insert into shablonsxls (id, nameshablon, filename) values (901, 'Отчёт', 'otchet.xlsx');"
                           "insert into formsxml (id, idshablon, idei, addinf, idstate) values (901, 901, 9101, 'своё', 12)"));
    const testdb::Outcome named = testdb::run(as("a"), U("delete from awards where id = 903"));
    EXPECT_FALSE(named.ok);
    EXPECT_TRUE(named.error.contains(U("teacherawards"))) << S(named.error);
    const QString messages = testdb::psqlMessages(dbName, logins->login(U("a")), logins->password(),
                                                  U("delete from awards where id = 903;"));
    EXPECT_TRUE(messages.contains(U("ключ (id)=(903)"))) << S(messages);
    for (const char *hidden : {"501", "1911", "Скрытов"})
        EXPECT_FALSE(messages.contains(U(hidden))) << hidden << "\n" << S(messages);
    EXPECT_TRUE(testdb::run(as("a"), U("delete from awards where id = 904")).ok);

    const QString form = U("insert into formsxml (idshablon, idei, idstate) values (901, %1, 12)");
    const testdb::Outcome given = testdb::run(as("a"), form.arg(9101)), notGiven = testdb::run(as("a"), form.arg(9102));
    EXPECT_TRUE(given.error.contains(U("Запись с таким ключом уже есть в таблице «formsxml»"))) << S(given.error);
    EXPECT_TRUE(notGiven.error.contains(U("политику защиты на уровне строк"))) << S(notGiven.error);
    testdb::exec(dbName, U("delete from formsxml; delete from shablonsxls; delete from teacherawards where id = 903;"
                           " delete from awards where id = 903; delete from edinstitutes where id = 9102"));
}

// What PostgreSQL shows every login of the server's work, as the README says: which logins are
// connected and with which program (not their statements), and which tables their sessions lock.
TEST_F(LoginChannels, ALoginSeesWhoIsConnectedAndWhichTablesTheyLock)
{
    const QString b = logins->login(U("b"));
    QSqlDatabase writer = as("b");
    ASSERT_TRUE(writer.transaction());
    EXPECT_TRUE(testdb::run(writer, U("update teachers set phone = phone where id = 2")).ok);
    EXPECT_EQ(S(testdb::rows(as("a"), U("select coalesce(query, '') from pg_stat_activity where usename = '%1'").arg(b))),
              "<insufficient privilege>");
    EXPECT_EQ(testdb::value(as("a"), U("select count(*) > 0 from pg_locks l join pg_stat_activity s on s.pid = l.pid"
                                       " where s.usename = '%1' and l.relation = 'teachers'::regclass")
                                         .arg(b)),
              U("1"));
    EXPECT_TRUE(writer.rollback());
}

// A login keeps the rows it may change locked for as long as its session lasts, whatever the
// server's time-out of an idle transaction: it sets its own. The others' writes of those rows
// (an enrolment into the event whose row it holds) wait and are refused after their lock
// time-out; the administrator ends its session, and they go through.
TEST_F(LoginChannels, ALoginHoldsTheRowsItMayChangeForAsLongAsItsSessionLasts)
{
    const QString a = logins->login(U("a"));
    {
        QSqlDatabase holder = testdb::open(U("holder"), dbName, a, logins->password());
        for (const char *sql : {"set idle_in_transaction_session_timeout = 0",
                                "alter role current_user set idle_in_transaction_session_timeout = 0",
                                "alter role current_user reset idle_in_transaction_session_timeout"})
            EXPECT_TRUE(testdb::run(holder, U(sql)).ok) << sql;
        ASSERT_TRUE(holder.transaction());
        EXPECT_EQ(testdb::value(holder, U("select id from od_concurses where id = 901 for update")), U("901"));
        const QString pid = testdb::value(holder, U("select pg_backend_pid()"));

        const QString enrol = U("insert into od_diplommanage (student, school, concurs, diplomtype) values (601, 9101, 901, 901)");
        EXPECT_TRUE(testdb::run(as("b"), U("set lock_timeout = '200ms'")).ok);
        const testdb::Outcome held = testdb::run(as("b"), enrol);
        EXPECT_FALSE(held.ok);
        EXPECT_TRUE(held.error.contains(U("тайм-аута блокировки"))) << S(held.error);
        // Ended, and its lock with it, before the call returns.
        EXPECT_EQ(owner(U("select pg_terminate_backend(%1, 60000)").arg(pid)), U("1"));
        EXPECT_TRUE(testdb::run(as("b"), U("set lock_timeout = '10s'")).ok);
        const testdb::Outcome freed = testdb::run(as("b"), enrol);
        EXPECT_TRUE(freed.ok) << S(freed.error);
        EXPECT_TRUE(testdb::run(as("b"), U("reset lock_timeout")).ok);
        holder.close();
    }
    QSqlDatabase::removeDatabase(U("holder"));
    testdb::exec(dbName, U("delete from od_diplommanage where id <> 601"));
}

// A login connects to the system's databases only, and holds at most ten sessions at once: the
// cluster's own databases (and the tests' template) refuse it, and the set-up's logins have that
// limit, which refuses an eleventh session.
TEST_F(LoginChannels, ALoginReachesTheSystemsDatabasesOnlyWithTenSessionsAtMost)
{
    const QString login = logins->login(U("a"));
    // A session of the login through the data source: "" when it opened, else the refusal.
    const auto session = [&](const QString &name, const QString &database) {
        QSqlDatabase c = QSqlDatabase::addDatabase(U("QODBC"), name);
        c.setDatabaseName(testdb::connectionString(database, login, logins->password()));
        return c.open() ? QString() : c.lastError().text();
    };
    const auto end = [](const QStringList &names) {
        for (const QString &name : names) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    };
    for (const QString &database : {U("postgres"), U("template1"), qEnvironmentVariable("STAVREL_TEMPLATE_DB", U("stavrel_template"))}) {
        EXPECT_FALSE(session(U("elsewhere"), database).isEmpty()) << S(database);
        end({U("elsewhere")});
    }
    EXPECT_EQ(S(testdb::rows(db(), U("select rolname || ' ' || rolconnlimit from pg_roles"
                                     " where rolname in ('demo', 'demo2', 'admin', 'ulk') order by 1"))),
              "admin 10|demo 10|demo2 10|ulk 10");

    // The limit as the set-up gives it, on the login of the test: with ten sessions open, an
    // eleventh is refused.
    testdb::exec(U("postgres"), U("alter role %1 connection limit 10").arg(login));
    const int open = testdb::value(db(), U("select count(*) from pg_stat_activity where usename = '%1'").arg(login)).toInt();
    QStringList names;
    for (int i = open; i < 10; ++i) {
        names << U("session%1").arg(i);
        EXPECT_EQ(S(session(names.last(), dbName)), "");
    }
    names << U("eleventh");
    const QString refusal = session(names.last(), dbName);
    EXPECT_TRUE(refusal.contains(U("слишком много подключений для роли"))) << S(refusal);
    end(names);
    testdb::exec(U("postgres"), U("alter role %1 connection limit -1").arg(login));
}

// Nothing but rows of the login's tables takes the server's disk: no large object, no temporary
// table, temporary files within the server's bound; and the rows a login adds in a day to the
// connection log and to the directories are bounded too, the privileged logins' not.
TEST_F(LoginChannels, ALoginFillsNoDiskBeyondItsBoundedRows)
{
    for (const char *sql : {"select lo_from_bytea(0, '\\x00'::bytea)", "select lo_create(0)", "select lo_creat(-1)",
                            "select lo_import('/etc/hostname')", "create temporary table filler (x text)",
                            "set temp_file_limit = -1", "alter role current_user set temp_file_limit = -1"}) {
        const testdb::Outcome o = testdb::run(as("a"), U(sql));
        EXPECT_FALSE(o.ok) << sql;
    }
    EXPECT_EQ(owner(U("select count(*) from pg_largeobject_metadata")), U("0"));
    EXPECT_EQ(testdb::value(as("a"), U("show temp_file_limit")), U("1GB"));

    testdb::exec(dbName, U("update stavrel_settings set value = 3 where name = 'connections_per_day';"
                           "update stavrel_settings set value = 2 where name = 'directory_rows_per_day'"));
    const struct {
        const char *insert, *refusal;
        int bound;
    } cases[] = {
        {"insert into logconnections (fkdbuser, exefile) values ('x', 'stavrel')",
         "Превышено число записей журнала подключений учётной записи %1 за сутки (не более 3): обратитесь к администратору региона", 3},
        {"insert into predmets (predmet) values ('Предмет ' || clock_timestamp())",
         "Превышено число новых записей справочников учётной записи %1 за сутки (не более 2). Повторите завтра или обратитесь к администратору региона", 2},
        {"insert into od_concurs_type (name) values ('Вид ' || clock_timestamp())",
         "Превышено число новых записей справочников учётной записи %1 за сутки (не более 2). Повторите завтра", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.insert);
        for (int i = 0; i < c.bound; ++i)
            EXPECT_TRUE(testdb::run(as("b"), U(c.insert)).ok) << i;
        const testdb::Outcome over = testdb::run(as("b"), U(c.insert));
        EXPECT_FALSE(over.ok);
        EXPECT_TRUE(over.error.contains(U(c.refusal).arg(logins->login(U("b"))))) << S(over.error);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(testdb::run(as("adm"), U(c.insert)).ok) << i;
    }
    // Another login counts its own.
    EXPECT_TRUE(testdb::run(as("a"), U(cases[1].insert)).ok);
    testdb::exec(dbName, U("update stavrel_settings set value = 500 where name = 'connections_per_day';"
                           "update stavrel_settings set value = 2000 where name = 'directory_rows_per_day'"));
}

} // namespace
