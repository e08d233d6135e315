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

// The logins "a" (district A) and "b" (district B) of a suite, named from `prefix`, with
// `password` (none when empty), and the rows above for them in `database` followed by `more`:
// what a suite makes once (its TearDownTestSuite deletes the logins).
inline testdb::TestLogins *MakeDistrictLogins(const QString &prefix, const QString &password, const QString &database,
                                              const QString &more)
{
    auto *logins = new testdb::TestLogins(prefix);
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("b")}) {
        const QString login = logins->make(name);
        if (!password.isEmpty())
            testdb::exec(QStringLiteral("postgres"), QStringLiteral("alter role %1 password '%2'").arg(login, password));
    }
    testdb::exec(database, WorkersDirectoryRows(logins->login(QStringLiteral("a")), logins->login(QStringLiteral("b"))) + more);
    return logins;
}

// Workers of the two schools. 1: two years at school A, the second with two positions and two
// subjects; 2: at school B, after a year without a place; 3: stored, with a year but no place
// yet; 4: nothing but the person.
inline const char *kWorkersAtTwoSchools = R"(
insert into teachers (id, surname, name, fname, sex, dtb, educationid) values
  (1, 'Первая', 'Анна', 'Ивановна', 'жен.', '1980-03-02', 901), (2, 'Второй', 'Борис', 'Петрович', 'муж.', '1975-01-01', 901),
  (3, 'Третья', 'Вера', 'Олеговна', 'жен.', '1990-06-15', 901), (4, 'Четвёртый', 'Глеб', 'Ильич', 'муж.', '2000-12-31', 901);
insert into tacyear (id, idteacher, acyear, acyb, acye) values (11, 1, '2021-2022', 2021, 2022), (12, 1, '2022-2023', 2022, 2023),
  (20, 2, '2021-2022', 2021, 2022), (21, 2, '2022-2023', 2022, 2023), (31, 3, '2022-2023', 2022, 2023);
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid) values
  (111, 11, 9001, 901, 901), (121, 12, 9001, 901, 901), (122, 12, 9001, 902, 901), (211, 21, 9101, 901, 901);
insert into nagruzka (workspaceid, predmetid, namegroup) values (111, 901, '5а'), (121, 901, '6а'), (121, 902, '7б'), (211, 902, '8в');
)";

// A statement's plan as a login's EXPLAIN ANALYZE shows it, with its rows, loops and pages (and its
// estimates unless costs is false), once the session's caches are warm: asked until it answers
// twice alike (or as it answers at once: runs 1). The planner's own work is left out.
inline QString WarmPlan(QSqlDatabase connection, const QString &sql, int runs = 2, bool costs = true)
{
    const QString explain = costs ? QStringLiteral("explain (analyze, buffers, timing off, summary off) ")
                                  : QStringLiteral("explain (analyze, buffers, costs off, timing off, summary off) ");
    QStringList lines, before;
    for (int run = 0; run < (runs == 1 ? 1 : 6) && (run < runs || lines != before); ++run) {
        before = lines;
        lines.clear();
        QSqlQuery q(connection);
        if (!q.exec(explain + sql))
            return QStringLiteral("<failed: %1>").arg(q.lastError().text());
        bool planning = false;
        while (q.next()) {
            const QString line = q.value(0).toString();
            planning = planning || line.startsWith(QStringLiteral("Planning"));
            if (!planning)
                lines << line;
        }
    }
    return lines.join(u'\n');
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
