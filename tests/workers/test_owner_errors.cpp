// What a login provokes of the code that runs with the owner's rights (the functions and triggers
// marked so, found from the catalogue): as a login that may not read some rows, it writes every
// column of each relation such a trigger guards with NULL, an over-long value and a reference to
// nothing, over the hidden rows' keys and as new rows, deletes the hidden rows, and calls each such
// function it may call with such arguments and with the hidden rows' keys. No message psql prints
// of it (the error with its detail, hint and context) carries a value of a row the login may not
// read.

#include "WorkersFixture.h"

#include <QMap>
#include <QRegularExpression>

namespace {

using namespace Qt::StringLiterals;

// District B's rows that district A's logins may not read, or read in part (the pupils' names,
// not their addresses): every such value holds "Тайн", "1913" or "7713", or names district B's
// login (%1). Pupil 700 takes part in nothing, so that any login may change him; 701 takes part
// from district B's school.
const char *kHidden = R"(
insert into teachers (id, surname, name, fname, sex, dtb, educationid, teacherage, adress, phone, primechanie, creator) values
  (700, 'Тайнова', 'Тайна', 'Тайновна', 'Тайн', '1913-03-13', 901, 7713, 'ул. Тайная, 13', 'Тайн-1913', 'Тайна', '%1'),
  (701, 'Тайнов', 'Тайн', 'Тайнович', 'Тайн', '1913-03-13', 901, 7713, 'ул. Тайная, 13', 'Тайн-1913', 'Тайна', '%1');
insert into tacyear (id, idteacher, acyear, acyb, acye, exped) values (700, 700, '1913-1914', 1913, 1914, 7713);
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, razryadid, exedinst, exdolzhn, stavka)
  values (700, 700, 9101, 901, 901, 7713, 7713, 7713, 7713);
insert into nagruzka (id, workspaceid, predmetid, namegroup, addinf, booksinf, hours) values (700, 700, 901, 'Тайна', 'Тайна', 'Тайна', 7713);
insert into confngrbks (id, ngrid, bookid) values (700, 700, 901);
insert into teacherspecialnosts (id, teacherid, specialnostid) values (700, 700, 901);
insert into teachercurses (id, teacherid, spacecurseid, nmproblem, dtbc, dtec) values (700, 700, 901, 'Тайна', '1913-03-13', '1913-03-14');
insert into teacherattestations (id, teacherid, categid, razryadid, dtatt) values (700, 700, 901, 7713, '1913-03-13');
insert into teacherawards (id, teacherid, awardid, yearaw) values (700, 700, 901, 1913);
insert into od_concurs_type (id, name) values (901, 'Олимпиада');
insert into od_concurs_levels (id, name) values (901, 'Районный');
insert into od_diplomtype (id, name) values (901, 'Победитель');
insert into od_concurses (id, name, level, type, date) values (901, 'Олимпиада', 901, 901, make_date(stavrel_current_acyb(), 10, 1));
insert into od_pupils (id, surname, name, fname, borndate, address, creator) values
  (700, 'Ученикова', 'Яна', 'Ильинична', '2010-02-02', 'ул. Тайная, 13', '%1'),
  (701, 'Учеников', 'Лев', 'Ильич', '2011-03-03', 'ул. Тайная, 13', '%1');
insert into od_diplommanage (id, student, school, concurs, diplomtype) values (701, 701, 9101, 901, 901);
insert into shablonsxls (id, nameshablon, filename) values (700, 'Отчёт', 'otchet.xlsx');
insert into formsxml (id, idshablon, idei, addinf, idstate, filexml) values (700, 700, 9101, 'Тайна', 13, '\x19137713');
insert into logconnections (id, fkdbuser, dateconnection, exefile) values (700, '%1', '1913-03-13 07:13', 'Тайна');
update stavrel_settings set value = 1000000 where name like 'identifications%';
)";

// The rows a probe names: the hidden ones, and district A's school and district B's.
const char *kRows = "id in (700, 701, 9001, 9101)";

// Values a write of a column of this type may refuse: NULL, one past its length or range, and a
// reference to no row (an integer no row holds).
QStringList Refusable(const QString &type, int typmod)
{
    QStringList values = {u"null"_s};
    if (type == u"varchar"_s || type == u"bpchar"_s)
        values << u"repeat('x', %1)"_s.arg(typmod > 4 ? typmod - 4 + 1 : 100000);
    else if (type == u"text"_s)
        values << u"repeat('x', 100000)"_s << u"''"_s;
    else if (type == u"int4"_s)
        values << u"2147483647"_s << u"-1"_s;
    else if (type == u"int2"_s)
        values << u"32767"_s;
    else if (type == u"int8"_s)
        values << u"9223372036854775807"_s;
    else if (type == u"numeric"_s)
        values << (typmod > 4 ? u"1"_s + QString(((typmod - 4) >> 16) - ((typmod - 4) & 0xffff), u'0') : u"1e1000"_s);
    else if (type == u"date"_s || type == u"timestamp"_s || type == u"timestamptz"_s)
        values << u"'infinity'"_s;
    else if (type == u"bytea"_s)
        values << u"'\\x00'"_s;
    else if (type.startsWith(u'_'))
        values << u"'{}'"_s;
    return values;
}

// Arguments of a function the login may call, by type: NULL, the hidden rows' keys, none's.
QStringList Arguments(const QString &type)
{
    if (type == u"integer"_s)
        return {u"null"_s, u"700"_s, u"701"_s, u"9101"_s, u"2147483647"_s};
    if (type == u"text"_s || type == u"character varying"_s)
        return {u"null"_s, u"''"_s, u"repeat('x', 100000)"_s};
    if (type == u"date"_s)
        return {u"null"_s, u"'2000-01-01'"_s};
    if (type == u"boolean"_s)
        return {u"null"_s, u"true"_s, u"false"_s};
    return {u"null"_s};
}

class OwnerErrors : public WorkersTest {
protected:
    static void SetUpTestSuite()
    {
        SetUpWorkersSuite(u"own"_s, QString());
        testdb::exec(dbName, QString::fromUtf8(kHidden).arg(logins->login(u"b"_s)));
    }

    // The statements that write the relation: each column it may write set to each refusable
    // value, over the rows and as a new row (also with a hidden row's key), a new row of its
    // defaults, and the rows deleted.
    QStringList Writes(const QString &relation)
    {
        const QString login = logins->login(u"a"_s);
        QStringList columns;
        bool keyed = false;
        QStringList writes;
        for (const QString &described : testdb::rows(
                 db(), u"select a.attname || ' ' || t.typname || ' ' || a.atttypmod from pg_attribute a"
                       " join pg_type t on t.oid = a.atttypid where a.attrelid = '%1'::regclass and a.attnum > 0"
                       " and not a.attisdropped order by a.attnum"_s.arg(relation))) {
            const QStringList parts = described.split(u' ');
            keyed = keyed || parts[0] == u"id"_s;
            const bool writable = testdb::value(db(), u"select has_column_privilege('%1', '%2'::regclass, '%3', 'INSERT')"
                                                      " or has_column_privilege('%1', '%2'::regclass, '%3', 'UPDATE')"_s
                                                          .arg(login, relation, parts[0]))
                == u"1"_s;
            if (!writable)
                continue;
            for (const QString &value : Refusable(parts[1], parts[2].toInt())) {
                writes << u"update %1 set %2 = %3 where %4"_s.arg(relation, parts[0], value,
                                                                  keyed ? QString::fromUtf8(kRows) : u"true"_s)
                       << u"insert into %1 (%2) values (%3)"_s.arg(relation, parts[0], value);
                if (parts[0] != u"id"_s)
                    writes << u"insert into %1 (id, %2) values (700, %3)"_s.arg(relation, parts[0], value);
            }
        }
        if (!keyed)
            writes.removeIf([](const QString &w) { return w.contains(u"(id, "_s); });
        writes << u"insert into %1 default values"_s.arg(relation)
               << u"delete from %1 where %2"_s.arg(relation, keyed ? QString::fromUtf8(kRows) : u"true"_s);
        return writes;
    }

    // The calls of a function the login may call: every combination of its arguments.
    static QStringList Calls(const QString &function, const QStringList &types)
    {
        QStringList calls = {QString()};
        for (const QString &type : types) {
            QStringList longer;
            for (const QString &call : calls)
                for (const QString &argument : Arguments(type))
                    longer << (call.isEmpty() ? argument : call + u", "_s + argument);
            calls = longer;
        }
        for (QString &call : calls)
            call = u"select * from %1(%2)"_s.arg(function, call);
        return calls;
    }
};

TEST_F(OwnerErrors, NoMessageALoginProvokesCarriesAValueOfARowItMayNotRead)
{
    // The relations the owner's triggers guard, and the owner's functions a login may call.
    const QStringList relations = testdb::rows(
        db(), u"select distinct t.tgrelid::regclass::text from pg_trigger t join pg_proc p on p.oid = t.tgfoid"
              " where p.prosecdef and not t.tgisinternal order by 1"_s);
    EXPECT_GE(relations.size(), 20) << S(relations);
    EXPECT_TRUE(relations.contains(u"od_students"_s)) << S(relations);
    QStringList probes;
    for (const QString &relation : relations)
        probes += Writes(relation);
    const QString login = logins->login(u"a"_s);
    int functions = 0;
    for (const QString &described : testdb::rows(
             db(), u"select p.oid::regproc::text || '|' || coalesce((select string_agg(format_type(t, null), '|' order by n)"
                   " from unnest(p.proargtypes) with ordinality a (t, n)), '') from pg_proc p"
                   " where p.prosecdef and p.pronamespace = 'public'::regnamespace and p.prorettype <> 'trigger'::regtype"
                   " and has_function_privilege('%1', p.oid, 'EXECUTE') order by 1"_s.arg(login))) {
        QStringList parts = described.split(u'|');
        const QString function = parts.takeFirst();
        parts.removeAll(QString());
        probes += Calls(function, parts);
        ++functions;
    }
    EXPECT_GE(functions, 10);

    // Each probe in a transaction of its own, its deferred checks run, and rolled back.
    QString script;
    for (int i = 0; i < probes.size(); ++i)
        script += u"\\warn ==%1\nbegin;\n%2;\nset constraints all immediate;\nrollback;\n"_s.arg(i).arg(probes[i]);
    const QString output = testdb::psqlMessages(dbName, login, logins->password(), script);
    QMap<int, QString> messages;
    int probe = -1;
    for (const QString &line : output.split(u'\n')) {
        if (line.startsWith(u"=="_s))
            probe = line.mid(2).toInt();
        else if (probe >= 0)
            messages[probe] += line + u'\n';
    }
    ASSERT_EQ(messages.lastKey(), int(probes.size() - 1)) << S(output.right(2000));

    const QRegularExpression hidden(u"Тайн|1913|7713|"_s + QRegularExpression::escape(logins->login(u"b"_s)));
    int refused = 0, insideTheOwners = 0;
    for (auto it = messages.cbegin(); it != messages.cend(); ++it) {
        // The server's words, in English or in its Russian catalogue.
        refused += it.value().contains(u"ERROR:"_s) || it.value().contains(u"ОШИБКА:"_s);
        insideTheOwners += it.value().contains(u"PL/pgSQL function"_s) || it.value().contains(u"функция PL/pgSQL"_s);
        EXPECT_FALSE(it.value().contains(hidden)) << S(probes[it.key()]) << "\n" << S(it.value());
    }
    // The probes reached the owner's code, and it refused many of them.
    EXPECT_GE(probes.size(), 500);
    EXPECT_GE(refused, 300);
    EXPECT_GE(insideTheOwners, 20);
}

} // namespace
