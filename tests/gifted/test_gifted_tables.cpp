// The tables of the gifted pupils through the program's own connection: one table of cases
// over every class (statements, codes and messages), then what the classes do on their own:
// texts, labels, lists, the remark merge, editors, and a write of each against the cluster.

#include "GiftedFixture.h"
#include "Uccnss.h"
#include "Ucod_dmanage.h"
#include "Ucod_predmet.h"
#include "Ucod_tdiplom.h"
#include "Ucod_tmanage.h"
#include "Ucodlvls.h"
#include "Ucodtps.h"
#include "Ucsl.h"
#include "Uctspecs.h"
#include "Ucvsls.h"
#include "Utvsql.h"
#include "FakeEditController.h"
#include "Uvclfredtrec.h"

namespace {

using namespace gifted;

// Five of the classes here (diplomas, events, participations, mentors, pupils) refuse an empty id
// with code 1 and this message. The types, levels and subjects answer the same input with code 2
// and no message, so the two behaviours have their own cases and must not be merged.
const QString kEmptyId = U("Пустое значение поля «id» вместо числа!");

// The empty body leaves everything to GiftedTest; the derived class only gives these tests a suite
// name of their own.
class GiftedTables : public GiftedTest {};

// ---- statements, codes and messages ---------------------------------------------------------

TEST_F(GiftedTables, EventDirectoryStatements)
{
    // Each factory builds one table class over the test's connection, so a single list of cases
    // can drive four classes. A case gives a title, the factory, the preparation of the object and
    // the action, then what must come back: the code, the statement, the value and the message
    // boxes.
    const Make tps = Made<Todtps>, lvls = Made<Todlvls>, predmet = Made<Tod_predmet>, diplom = Made<Tod_tdiplom>;
    // Code 0 is success, also for an update that finds nothing to change; 2 means no matching row,
    // or an empty id in the classes that tolerate one; 1 is a refused value or an ambiguous match.
    // Inserts get their id while running, so {id} stands for it in both the statement and the
    // value. Cleaning is shown by "  Сорев'нование   года ": the ends are trimmed, three blanks
    // become one and the apostrophe becomes a double quote. The cleaned " Олимпиада  " equals the
    // stored name, so that update has no statement.
    runCases({
        {"types: read", tps, kNone, Read("901"), 0, U(" select id, name from od_concurs_type where id=901;"), U("901"), {}},
        {"types: read an empty id runs nothing", tps, kNone, Read(""), 2, QString(), QString(), {}},
        {"types: read a missing id", tps, kNone, Read("999999"), 2, U(" select id, name from od_concurs_type where id=999999;"),
         QString(), {}},
        {"types: read a refused id", tps, kNone, Read("1;drop table od_predmet"), 1, QString(), QString(),
         {U("Значение «1;drop table od_predmet» поля «id» не является числом!")}},
        {"types: identify", tps, Set({{0, " Олимпиада "}}), Identify(), 0, QString(), U("901"), {}},
        {"types: identify without the row itself", tps, Set({{0, "Олимпиада"}}), Identify("901"), 2, QString(), QString(), {}},
        {"types: identify two", tps, Set({{0, "Дубль"}}), Identify(), 1, U(" select id from od_concurs_type where name='Дубль'"),
         QString(), {kDuplicate}},
        {"types: identify two, one excluded with ';'", tps, Set({{0, "Дубль"}}), Identify("12"), 1,
         U(" select id from od_concurs_type where name='Дубль' and id!=12;"), QString(), {kDuplicate}},
        {"types: identify a refused exclusion", tps, Set({{0, "Дубль"}}), Identify("12 or 1=1"), 1, QString(), QString(),
         {U("Значение «12 or 1=1» поля «id» не является числом!")}},
        {"types: insert, cleaned", tps, Set({{0, "  Сорев'нование   года "}}), kInsert, 0,
         U(" insert into od_concurs_type(id, name) values ({id}, 'Сорев\"нование года');"), U("{id}"), {}},
        {"types: insert blanks", tps, Set({{0, "   "}}), kInsert, 1, QString(), QString(), {U("Пустое значение имени типа!")}},
        {"types: update", tps, ReadThenSet("901", {{0, "Конкурс"}}), kUpdate, 0,
         U(" update od_concurs_type set name='Конкурс' where id=901;"), U("901"), {}},
        {"types: update blanks only", tps, ReadThenSet("901", {{0, " Олимпиада  "}}), kUpdate, 0, QString(), U("901"), {}},
        {"types: update to empty", tps, ReadThenSet("901", {{0, ""}}), kUpdate, 1, QString(), U("901"),
         {U("Пустое значение имени типа!")}},
        {"levels: read an empty id runs nothing", lvls, kNone, Read(""), 2, QString(), QString(), {}},
        {"levels: read", lvls, kNone, Read("902"), 0, U(" select id, name from od_concurs_levels where id=902;"), U("902"), {}},
        {"levels: insert", lvls, Set({{0, "Областной"}}), kInsert, 0,
         U(" insert into od_concurs_levels(id, name) values ({id}, 'Областной');"), U("{id}"), {}},
        {"levels: insert blanks", lvls, Set({{0, "  "}}), kInsert, 1, QString(), QString(), {U("Пустое значение уровня!")}},
        {"levels: identify excluding itself", lvls, Set({{0, "Районный"}}), Identify("901"), 2, QString(), QString(), {}},
        {"subjects: read an empty id runs nothing", predmet, kNone, Read(""), 2, QString(), QString(), {}},
        {"subjects: read row 0", predmet, kNone, Read("0"), 0, U(" select id, name from od_predmet where id=0;"), U("0"), {}},
        {"subjects: insert blanks", predmet, Set({{0, ""}}), kInsert, 1, QString(), QString(), {U("Пустое значение предмета!")}},
        {"subjects: update", predmet, ReadThenSet("902", {{0, "Химия и биология"}}), kUpdate, 0,
         U(" update od_predmet set name='Химия и биология' where id=902;"), U("902"), {}},
        {"diplomas: read an empty id is refused", diplom, kNone, Read(""), 1, QString(), QString(), {kEmptyId}},
        {"diplomas: read", diplom, kNone, Read("901"), 0, U(" select id, name from od_diplomtype where id=901;"), U("901"), {}},
        {"diplomas: identify two, one excluded without ';'", diplom, Set({{0, "Дубль"}}), Identify("5"), 1,
         U(" select id from od_diplomtype where name='Дубль' and id!=5"), QString(), {kDuplicate}},
        {"diplomas: insert blanks", diplom, Set({{0, " "}}), kInsert, 1, QString(), QString(),
         {U("Пустое значение типа диплома!")}},
    });
}

// Events are identified by name, type, date, level and subject together, so the cases vary one of
// these at a time and look at which row, if any, is found.
TEST_F(GiftedTables, EventStatements)
{
    // The factory is common to all the cases below; a case that needs a stored row reads it itself
    // through ReadThenSet, so no case relies on the one before it.
    const Make m = Made<Tcnss>;
    using T = Tcnss;
    // Level has to stay the second entry, because the two copies below replace it by position. The
    // date is entered as 01.09.2012 and must reach a statement as '2012-09-01'.
    const Values olympiad = {{T::Name, "Олимпиада"}, {T::Level, "901"}, {T::Type, "901"}, {T::Date, "01.09.2012"}, {T::Predmet, "901"}};
    // These five values fit more than one stored event. Identification must then give code 1 and
    // the duplicate message instead of picking a row, even when an unrelated id such as 5 is
    // excluded.
    const Values twin = {{T::Name, "Дубль"}, {T::Level, "901"}, {T::Type, "901"}, {T::Date, "01.01.2013"}, {T::Predmet, "901"}};
    // With level 902 in place of 901 and the other four values equal, the search must lead to
    // event 902 and not 901. That shows the level takes part in the comparison.
    Values otherLevel = olympiad;
    otherLevel[1].second = "902";
    // An empty level is used twice because the two paths word it differently: identification
    // complains of an empty value where a whole number is expected, while an insert gives the
    // check's own message about the level.
    Values noLevel = olympiad;
    noLevel[1].second = "";
    // Checks stop at the first bad value: the case without a date has no subject either, yet
    // expects one message, about the date. An update names only the columns that differ. Stored
    // type 901 against " 901" is the same number and gives no statement; "abc" differs, reaches
    // the check and is refused. A refused update still returns the id of the record that was read,
    // while a refused insert returns an empty value.
    runCases({
        {"read", m, kNone, Read("901"), 0, U(" select id, name, level, type, date, predmet from od_concurses where id=901;"),
         U("901"), {}},
        {"read an empty id is refused", m, kNone, Read(""), 1, QString(), QString(), {kEmptyId}},
        {"identify", m, Set(olympiad), Identify(), 0, QString(), U("901"), {}},
        {"identify: another level is another event", m, Set(otherLevel), Identify(), 0, QString(), U("902"), {}},
        {"identify two", m, Set(twin), Identify(), 1,
         U(" select id from od_concurses where name='Дубль' and type=901 and date='2013-01-01' and level=901 and predmet=901"),
         QString(), {kDuplicate}},
        {"identify two, one excluded without ';'", m, Set(twin), Identify("5"), 1,
         U(" select id from od_concurses where name='Дубль' and type=901 and date='2013-01-01' and level=901 and predmet=901"
           " and id!=5"),
         QString(), {kDuplicate}},
        {"identify without a level", m, Set(noLevel), Identify(), 1, QString(), QString(),
         {U("Пустое значение поля «Уровень» вместо целого числа!")}},
        {"insert", m,
         Set({{T::Name, " Турнир  'Юниор' "}, {T::Level, " 901"}, {T::Type, "902"}, {T::Date, "01.09.2012"}, {T::Predmet, "0"}}),
         kInsert, 0,
         U(" insert into od_concurses(id, name, level, type, date, predmet) values ({id}, 'Турнир \"Юниор\"', 901, 902,"
           " '2012-09-01', 0);"),
         U("{id}"), {}},
        {"insert without a level", m, Set(noLevel), kInsert, 1, QString(), QString(), {U("Пустое значение уровня!")}},
        {"insert without a date", m, Set({{T::Name, "a"}, {T::Level, "1"}, {T::Type, "1"}}), kInsert, 1, QString(), QString(),
         {U("Пустое значение даты!")}},
        {"insert without a subject", m, Set({{T::Name, "a"}, {T::Level, "1"}, {T::Type, "1"}, {T::Date, "01.01.2020"}}), kInsert,
         1, QString(), QString(), {U("Пустое значение предмета!")}},
        {"insert a level that is no id", m,
         Set({{T::Name, "a"}, {T::Level, "9 or 1=1"}, {T::Type, "1"}, {T::Date, "01.01.2020"}, {T::Predmet, "1"}}), kInsert, 1,
         QString(), QString(), {U("Значение «9 or 1=1» поля «Уровень» не является целым числом!")}},
        {"update a blank before the type: the same number", m, ReadThenSet("901", {{T::Type, " 901"}}), kUpdate, 0, QString(),
         U("901"), {}},
        {"update the subject alone", m, ReadThenSet("901", {{T::Predmet, "902"}}), kUpdate, 0,
         U(" update od_concurses set predmet=902 where id=901;"), U("901"), {}},
        {"update name and date", m, ReadThenSet("901", {{T::Name, "Олимпиада-2"}, {T::Date, "02.09.2012"}}), kUpdate, 0,
         U(" update od_concurses set name='Олимпиада-2', date='2012-09-02' where id=901;"), U("901"), {}},
        // A type that is no number compares as text (no throw), and is then refused.
        {"update a type that is no id", m, ReadThenSet("901", {{T::Type, "abc"}}), kUpdate, 1, QString(), U("901"),
         {U("Значение «abc» поля «Тип» не является целым числом!")}},
        {"update to an empty name", m, ReadThenSet("901", {{T::Name, " "}}), kUpdate, 1, QString(), U("901"),
         {U("Пустое значение имени!")}},
    });
}

TEST_F(GiftedTables, ParticipationStatements)
{
    // Participations have the most special cases: optional columns with different empty values, a
    // remark that is merged and not replaced, and an identity that leaves two columns out.
    const Make m = Made<Tod_dmanage>;
    using T = Tod_dmanage;
    // Two stored rows, 903 and 904, carry these six values. A plain search is therefore ambiguous
    // and gives code 1, while excluding 903 leaves a single match and returns 904.
    const Values twin = {{T::Student, "902"}, {T::School, "9101"}, {T::Concurs, "902"}, {T::Diplomtype, "901"},
                         {T::Clmng, "8"}, {T::Idpredmet, "901"}};
    // Group, class and remark are left out on purpose. The insert must then write NULL for the
    // group, 0 for the class and an empty string for a remark that was not given, each by its own
    // rule.
    const Values fresh = {{T::Student, "901"}, {T::School, "9001"}, {T::Concurs, "902"}, {T::Diplomtype, "901"},
                          {T::Idpredmet, "901"}};
    // The list is taken by value, so the appended pair goes into a copy and the shared values stay
    // as they are for the next case. Returning the copy lets calls be nested, as the case with
    // both a group and a class does.
    const auto with = [](Values values, std::pair<int, const char *> more) {
        values.append(more);
        return values;
    };
    // Pupil, event, subject, class, diploma and school make up the identity; group and remark do
    // not, so changing those still finds 901. For the class, "5,5" is refused in the form «5.5»,
    // the comma having become a point before the check. The diploma is checked before the subject:
    // the case without a diploma lacks both and reports only the diploma. In an update " 901 "
    // equals the stored diploma number, so only concurs=902 is written.
    runCases({
        {"read", m, kNone, Read("901"), 0,
         U(" select id, student, school, concurs, diplomtype, ingroup, idpredmet, clmng, lastdtm, note from od_diplommanage"
           " where id=901;"),
         U("901"), {}},
        {"read an empty id is refused", m, kNone, Read(""), 1, QString(), QString(), {kEmptyId}},
        {"identify what was read", m, ReadThenSet("901", {}), Identify(), 0, QString(), U("901"), {}},
        {"identify: group and remark do not count", m, ReadThenSet("901", {{T::Ingroup, ""}, {T::Note, "другое"}}),
         Identify(), 0, QString(), U("901"), {}},
        {"identify two", m, Set(twin), Identify(), 1,
         U(" select id from od_diplommanage where student=902 and concurs=902 and idpredmet=901 and clmng=8 and diplomtype=901"
           " and school=9101"),
         QString(), {kDuplicate}},
        {"identify: one of two excluded", m, Set(twin), Identify("903"), 0, QString(), U("904"), {}},
        {"insert: no group is NULL, no class is 0", m, Set(with(fresh, {T::Note, "  на  'отлично' "})), kInsert, 0,
         U(" insert into od_diplommanage(id, student, school, concurs, diplomtype, ingroup, idpredmet, clmng, note) values"
           " ({id}, 901, 9001, 902, 901, NULL, 901, 0, 'на \"отлично\"');"),
         U("{id}"), {}},
        {"insert with a group", m, Set(with(with(fresh, {T::Ingroup, " 4 "}), {T::Clmng, "11"})), kInsert, 0,
         U(" insert into od_diplommanage(id, student, school, concurs, diplomtype, ingroup, idpredmet, clmng, note) values"
           " ({id}, 901, 9001, 902, 901, 4, 901, 11, '');"),
         U("{id}"), {}},
        {"insert a class that is no whole number", m, Set(with(fresh, {T::Clmng, "5,5"})), kInsert, 1, QString(), QString(),
         {U("Значение «5.5» поля «Класс» не является целым числом!")}},
        {"insert a group that is no number", m, Set(with(fresh, {T::Ingroup, "вторая"})), kInsert, 1, QString(), QString(),
         {U("Значение «вторая» поля «ingroup» не является целым числом!")}},
        {"insert without a pupil", m, Set({{T::School, "9001"}}), kInsert, 1, QString(), QString(),
         {U("Пустое значение ид. ученика!")}},
        {"insert without a subject", m, Set({{T::Student, "1"}, {T::School, "1"}, {T::Concurs, "1"}, {T::Diplomtype, "1"}}),
         kInsert, 1, QString(), QString(), {U("Пустое значение ид. предмета!")}},
        {"insert without a diploma", m, Set({{T::Student, "1"}, {T::School, "1"}, {T::Concurs, "1"}}), kInsert, 1, QString(),
         QString(), {U("Пустое значение ид. диплома")}},
        {"update nothing changed", m, ReadThenSet("901", {}), kUpdate, 0, QString(), U("901"), {}},
        {"update: the group emptied is NULL", m, ReadThenSet("901", {{T::Ingroup, ""}}), kUpdate, 0,
         U(" update od_diplommanage set ingroup=NULL where id=901;"), U("901"), {}},
        {"update: the class emptied is 0", m, ReadThenSet("901", {{T::Clmng, ""}}), kUpdate, 0,
         U(" update od_diplommanage set clmng=0 where id=901;"), U("901"), {}},
        {"update: a new remark is added", m, ReadThenSet("901", {{T::Note, " второе "}}), kUpdate, 0,
         U(" update od_diplommanage set note='первое; второе' where id=901;"), U("901"), {}},
        {"update: part of the stored remark changes nothing", m, ReadThenSet("901", {{T::Note, "перв"}}), kUpdate, 0, QString(),
         U("901"), {}},
        {"update: an emptied remark changes nothing", m, ReadThenSet("901", {{T::Note, ""}}), kUpdate, 0, QString(), U("901"),
         {}},
        {"update the event and the diploma", m, ReadThenSet("901", {{T::Concurs, "902"}, {T::Diplomtype, " 901 "}}), kUpdate, 0,
         U(" update od_diplommanage set concurs=902 where id=901;"), U("901"), {}},
        {"update a pupil emptied", m, ReadThenSet("901", {{T::Student, ""}}), kUpdate, 1, QString(), U("901"),
         {U("Пустое значение ид. ученика!")}},
    });
}

TEST_F(GiftedTables, LinkStatements)
{
    // Both are link tables made of two ids, but they are identified differently: a mentor link is
    // found by the participation alone, whereas a worker's speciality needs both the worker and
    // the speciality.
    const Make mentors = Made<Tod_tmanage>, specs = Made<Ttspecs>;
    // Numbers are cleaned more strictly than names: " 9 01 " loses its inner blank as well and is
    // written as 901, where a name would keep one blank between its parts. The update with " 901 "
    // compares equal to the stored number after cleaning, so nothing is written for it.
    runCases({
        {"mentors: read", mentors, kNone, Read("901"), 0, U(" select id, diplom, idtws from od_teachermanage where id=901;"),
         U("901"), {}},
        {"mentors: read an empty id is refused", mentors, kNone, Read(""), 1, QString(), QString(), {kEmptyId}},
        {"mentors: the link of a participation", mentors, Set({{Tod_tmanage::Diplom, "901"}}), Identify(), 0, QString(),
         U("901"), {}},
        {"mentors: a participation without a mentor", mentors, Set({{Tod_tmanage::Diplom, "902"}}), Identify(), 2, QString(),
         QString(), {}},
        {"mentors: insert", mentors, Set({{Tod_tmanage::Diplom, " 902"}, {Tod_tmanage::Idtws, "902 "}}), kInsert, 0,
         U(" insert into od_teachermanage(id, diplom, idtws) values ({id}, 902, 902);"), U("{id}"), {}},
        {"mentors: insert without a participation", mentors, Set({{Tod_tmanage::Idtws, "902"}}), kInsert, 1, QString(),
         QString(), {U("Пустое значение ид. участия!")}},
        {"mentors: insert without a place of work", mentors, Set({{Tod_tmanage::Diplom, "902"}}), kInsert, 1, QString(),
         QString(), {U("Пустое значение ид. места работы!")}},
        {"mentors: update blanks around the number", mentors, ReadThenSet("901", {{Tod_tmanage::Idtws, " 901 "}}), kUpdate, 0,
         QString(), U("901"), {}},
        {"mentors: update the place of work", mentors, ReadThenSet("901", {{Tod_tmanage::Idtws, "902"}}), kUpdate, 0,
         U(" update od_teachermanage set idtws=902 where id=901;"), U("901"), {}},
        {"specialities: the worker's speciality", specs, Set({{Ttspecs::Teacherid, "901"}, {Ttspecs::Specialnostid, "901"}}),
         Identify(), 0, QString(), U("901"), {}},
        {"specialities: another speciality", specs, Set({{Ttspecs::Teacherid, "901"}, {Ttspecs::Specialnostid, "902"}}),
         Identify(), 2, QString(), QString(), {}},
        {"specialities: insert, numbers cleaned", specs, Set({{Ttspecs::Teacherid, " 9 01 "}, {Ttspecs::Specialnostid, "902"}}),
         kInsert, 0, U(" insert into teacherspecialnosts(id, teacherid, specialnostid) values ({id}, 901, 902);"), U("{id}"),
         {}},
        {"specialities: insert without a worker", specs, Set({{Ttspecs::Specialnostid, "902"}}), kInsert, 1, QString(),
         QString(), {U("Пустое значение ид. работника!")}},
        {"specialities: insert without a speciality", specs, Set({{Ttspecs::Teacherid, "901"}}), kInsert, 1, QString(),
         QString(), {U("Пустое значение ид. специальности!")}},
        {"specialities: update", specs, ReadThenSet("901", {{Ttspecs::Specialnostid, "902"}}), kUpdate, 0,
         U(" update teacherspecialnosts set specialnostid=902 where id=901;"), U("901"), {}},
    });
}

TEST_F(GiftedTables, PupilStatements)
{
    // The table and the view over it are run side by side, since the view's class reads from
    // vod_students but directs its updates to od_students.
    const Make sl = Made<Tsl>, vsls = Made<Tvsls>;
    using T = Tsl;
    // The patronymic has to remain the third entry; the copy below replaces it through index 2.
    const Values petrov = {{T::Surname, "Петров"}, {T::Name, "Пётр"}, {T::Fname, "Петрович"}, {T::Borndate, "05.03.2004"}};
    const Values twin = {{T::Surname, "Сидорова"}, {T::Name, "Анна"}, {T::Fname, "Ивановна"}, {T::Borndate, "01.01.2005"}};
    Values otherFname = petrov;
    otherFname[2].second = "Павлович";
    // An address is added to otherwise equal values to show that it takes no part in identifying a
    // pupil: the search must still return 901.
    Values otherAddress = petrov;
    otherAddress.append({T::Address, "где-то ещё"});
    // Surname, name, patronymic and birth date identify a pupil. The required parts are checked in
    // that order and the first empty one ends the insert, so a pupil with only a surname is told
    // about the name. An address may be empty and is written as ''. The view refuses to insert
    // with code 1 and without any message, so a caller has only the code to tell by.
    runCases({
        {"read", sl, kNone, Read("901"), 0, U(" select id, surname, name, fname, borndate, address from od_students where id=901;"),
         U("901"), {}},
        {"read an empty id is refused", sl, kNone, Read(""), 1, QString(), QString(), {kEmptyId}},
        {"identify whatever the address", sl, Set(otherAddress), Identify(), 0, QString(), U("901"), {}},
        {"identify: another patronymic is another pupil", sl, Set(otherFname), Identify(), 2, QString(), QString(), {}},
        {"identify two", sl, Set(twin), Identify(), 1,
         U(" select id from od_students where surname='Сидорова' and name='Анна' and fname='Ивановна' and borndate='2005-01-01'"),
         QString(), {kDuplicate}},
        {"identify two, one excluded without ';'", sl, Set(twin), Identify("7"), 1,
         U(" select id from od_students where surname='Сидорова' and name='Анна' and fname='Ивановна' and borndate='2005-01-01'"
           " and id!=7"),
         QString(), {kDuplicate}},
        {"insert, the apostrophe a double quote", sl,
         Set({{T::Surname, " О'Нил "}, {T::Name, "Анна"}, {T::Fname, "Ивановна"}, {T::Borndate, "05.03.2004"}}), kInsert, 0,
         U(" insert into od_students(id, surname, name, fname, borndate, address) values ({id}, 'О\"Нил', 'Анна', 'Ивановна',"
           " '2004-03-05', '');"),
         U("{id}"), {}},
        {"insert without a surname", sl, Set({{T::Name, "Анна"}}), kInsert, 1, QString(), QString(),
         {U("Пустое значение фамилии!")}},
        {"insert without a name", sl, Set({{T::Surname, "А"}}), kInsert, 1, QString(), QString(), {U("Пустое значение имени!")}},
        {"insert without a patronymic", sl, Set({{T::Surname, "А"}, {T::Name, "Б"}}), kInsert, 1, QString(), QString(),
         {U("Пустое значение отчества")}},
        {"update the address alone", sl, ReadThenSet("901", {{T::Address, "ул. Новая, 2"}}), kUpdate, 0,
         U(" update od_students set address='ул. Новая, 2' where id=901;"), U("901"), {}},
        {"update surname and birth date", sl, ReadThenSet("901", {{T::Surname, "Петрова"}, {T::Borndate, "06.03.2004"}}),
         kUpdate, 0, U(" update od_students set surname='Петрова', borndate='2004-03-06' where id=901;"), U("901"), {}},
        {"update that empties the patronymic", sl, ReadThenSet("901", {{T::Fname, ""}}), kUpdate, 1, QString(), U("901"),
         {U("Пустое значение отчества")}},
        {"view: read", vsls, kNone, Read("904"),
         0, U(" select id, surname, name, fname, borndate, address from vod_students where id=904;"), U("904"), {}},
        {"view: identify", vsls, Set(petrov), Identify("7"), 0, QString(), U("901"), {}},
        {"view: inserts nothing", vsls, Set(petrov), [](TStandardTable &t) { return t.InsertRecord(true); }, 1, QString(),
         QString(), {}},
        {"view: updates go to the table", vsls, ReadThenSet("901", {{T::Address, "ул. Новая, 2"}}), kUpdate, 0,
         U(" update od_students set address='ул. Новая, 2' where id=901;"), U("901"), {}},
    });
    // Code 1 from the view's insert shows only what the method reports. The count, taken after all
    // the cases have run, shows which rows the table really holds.
    EXPECT_EQ(count(U("od_students")), 4);
}

// ---- names, captions and accessors -------------------------------------------------------------

TEST_F(GiftedTables, NamesAndCaptions)
{
    // The expected texts are kept as plain literals so that the rows stay readable, and U()
    // converts them at each comparison. The row to note is Tvsls: its table name is the view's,
    // but its sequence is that of od_students.
    const struct {
        const char *cls;
        Make make;
        const char *table;
        const char *caption;
        const char *sequence;
        const char *column0;  // name and caption of the first column
        const char *caption0;
    } cases[] = {
        {"Todtps", Made<Todtps>, "od_concurs_type", "Справочник типов мероприятия", "od_concurs_type_id_seq", "name", "Тип мероприятия"},
        {"Todlvls", Made<Todlvls>, "od_concurs_levels", "Справочник уровней мероприятия", "od_concurs_levels_id_seq", "name",
         "Уровень мероприятия"},
        {"Tod_predmet", Made<Tod_predmet>, "od_predmet", "Справочник предметов", "od_predmet_id_seq", "name", "Предмет"},
        {"Tod_tdiplom", Made<Tod_tdiplom>, "od_diplomtype", "Таблица наименований дипломов", "od_diplomtype_id_seq", "name", "Диплом"},
        {"Tcnss", Made<Tcnss>, "od_concurses", "Мероприятия", "od_concurses_id_seq", "name", "Наименования мероприятия"},
        {"Tod_dmanage", Made<Tod_dmanage>, "od_diplommanage", "Справочник участий в мероприятиях", "od_diplommanage_id_seq",
         "student", "ид. ученика"},
        {"Tod_tmanage", Made<Tod_tmanage>, "od_teachermanage", "Таблица связей учеников с наставниками",
         "od_teachermanage_id_seq", "diplom", "ид. dmanage"},
        {"Ttspecs", Made<Ttspecs>, "teacherspecialnosts", "Справочник специальностей работников", "teacherspecialnosts_id_seq",
         "teacherid", "ид. работника"},
        {"Tsl", Made<Tsl>, "od_students", "Ученики", "od_students_id_seq", "surname", "Фамилия"},
        {"Tvsls", Made<Tvsls>, "vod_students", "Ученики", "od_students_id_seq", "surname", "Фамилия"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cls);
        // A new object for each row matters here, because the last two expectations describe the
        // state before anything has been read or listed.
        const auto t = c.make(db.get());
        EXPECT_EQ(t->TableInfo(0), U(c.table));
        // Selector 3 repeats the plain table name here, while for the key and the columns the same
        // selector gives the name qualified by the table, such as od_predmet.id.
        EXPECT_EQ(t->TableInfo(3), U(c.table));
        EXPECT_EQ(t->TableInfo(1), U(c.caption));
        EXPECT_EQ(t->KeyInfo(0), U("id"));
        EXPECT_EQ(t->KeyInfo(1), U("id"));
        EXPECT_EQ(t->KeyInfo(3), U(c.table) + U(".id"));
        EXPECT_EQ(t->SequenceName(), U(c.sequence));
        EXPECT_EQ(t->ColumnInfo(0, 0), U(c.column0));
        EXPECT_EQ(t->ColumnInfo(0, 1), U(c.caption0));
        EXPECT_EQ(t->ColumnInfo(0, 3), U(c.table) + u'.' + U(c.column0));
        // A selector that a column does not know yields the text "error" and no exception, so a
        // wrong number can travel on into a caption or a statement.
        EXPECT_EQ(t->ColumnInfo(0, 6), U("error"));
        // Mode -1 means that no list has been prepared yet. It has to differ from every real mode,
        // because PrepareView leaves its definition alone when asked for the mode it already has.
        EXPECT_EQ(t->ViewMode(), -1);
        EXPECT_EQ(t->Record().id, QString());
    }
}

TEST_F(GiftedTables, AccessorsOfTheirOwn)
{
    // The getters take the same selectors as ColumnInfo: 1 is the caption, 2 the value as read, 3
    // the qualified name, 4 the edited value and 5 the value as written in SQL. How far the range
    // goes depends on the class and the column, which is why several expectations look for
    // "error".
    Tod_tdiplom diplom(db.get());
    EXPECT_EQ(diplom.GetName(3), U("od_diplomtype.name"));
    EXPECT_EQ(diplom.GetName(5), U("error"));

    Tod_dmanage participations(db.get());
    EXPECT_EQ(participations.GetLastdtm(3), U("od_diplommanage.lastdtm"));
    EXPECT_EQ(participations.GetNote(5), U("error"));
    EXPECT_EQ(participations.GetSchool(1), U(" ид. ОУ"));
    // This caption is also the field name shown to the user when a group is refused as no whole
    // number, so changing it changes that message too.
    EXPECT_EQ(participations.ColumnInfo(Tod_dmanage::Ingroup, 1), U("ingroup"));
    // A fatal assertion is used because the values expected below exist only after a successful
    // read.
    ASSERT_EQ(participations.ReadRecord(U("901"), true).code, 0);
    EXPECT_EQ(participations.GetNote(2), U("первое"));
    EXPECT_EQ(participations.GetClmng(2), U("9"));
    EXPECT_EQ(participations.ColumnInfo(Tod_dmanage::Ingroup, 2), U("3"));
    // The time of the last change, as the data layer renders a timestamp.
    EXPECT_TRUE(QDateTime::fromString(participations.GetLastdtm(2), U("dd.MM.yyyy hh:mm:ss")).isValid())
        << S(participations.GetLastdtm(2));

    Tod_tmanage mentors(db.get());
    EXPECT_EQ(mentors.GetIdtws(3), U("od_teachermanage.idtws"));
    EXPECT_EQ(mentors.GetIdtws(4), U("error"));
    EXPECT_EQ(mentors.GetIdtws(1), U(" ид. места работы"));

    Ttspecs specs(db.get());
    EXPECT_EQ(specs.GetTeacherid(3), U("teacherspecialnosts.teacherid"));
    EXPECT_EQ(specs.GetSpecialnostid(1), U(" ид. специальности"));

    Tcnss events(db.get());
    EXPECT_EQ(events.GetDate(3), U("od_concurses.date"));
    // The stored date must come back in the form the user types, 01.09.2012, and not in the
    // year-first form used in statements.
    ASSERT_EQ(events.ReadRecord(U("901"), true).code, 0);
    EXPECT_EQ(events.GetDate(2), U("01.09.2012"));
    EXPECT_EQ(events.GetLevel(2), U("901"));
    // The edit frame's path: setters, then a change seen as text although the number is the same.
    events.SetType(U(" 901"));
    // IsChanged compares the texts, so " 901" counts as a change against "901". UpdateRecord
    // compares the cleaned numbers and must still succeed. Code that asks IsChanged may therefore
    // go on to an update that has nothing to write.
    EXPECT_TRUE(events.IsChanged());
    EXPECT_EQ(events.UpdateRecord(false).code, 0);
    // After the update the SQL values hold the cleaned number without its blank, while the setter
    // was given " 901".
    EXPECT_EQ(events.Record().sqlValues[Tcnss::Type], U("901"));

    Tsl pupils(db.get());
    pupils.SetSurname(U("Иванов"));
    pupils.SetBorndate(U("05.03.2004"));
    // The quoted forms behind selector 5 are made here from the edited values, so this call has to
    // follow the setters. It is repeated below once the birth date has been emptied.
    pupils.MakeSqlValues();
    EXPECT_EQ(pupils.GetSurname(4), U("Иванов"));
    EXPECT_EQ(pupils.GetSurname(5), U("'Иванов'"));
    EXPECT_EQ(pupils.GetBorndate(5), U("'2004-03-05'"));
    EXPECT_EQ(pupils.GetAddress(4), U("error"));
    EXPECT_EQ(pupils.GetAddress(3), U("od_students.address"));
    pupils.SetBorndate(QString());
    pupils.MakeSqlValues();
    // An empty birth date becomes an empty quoted string, not NULL. Selector 4 keeps giving the
    // raw edited value, and only selector 5 shows the quotes.
    EXPECT_EQ(pupils.GetBorndate(5), U("''"));

    Tvsls view(db.get());
    EXPECT_EQ(view.GetBorndate(3), U("vod_students.borndate"));
    EXPECT_EQ(view.GetAddress(5), U("error"));
    // The view's class cleans an edited birth date; the table's does not.
    view.SetBorndate(U(" 05.03.2004 "));
    // Normalising trims the view's date from " 05.03.2004 " to "05.03.2004". The same steps on the
    // table's class below keep both blanks, so the two classes cannot be swapped freely where the
    // edited text is shown.
    view.NormalizeValues();
    EXPECT_EQ(view.GetBorndate(4), U("05.03.2004"));
    pupils.SetBorndate(U(" 05.03.2004 "));
    pupils.NormalizeValues();
    EXPECT_EQ(pupils.GetBorndate(4), U(" 05.03.2004 "));
}

TEST_F(GiftedTables, CachedLabels)
{
    // A cached entry has a label and an extra text, and each class fills them in its own way. Tsl
    // puts the address into the extra text while Tvsls leaves it empty, although their labels are
    // equal. An unknown pupil is cached too: the empty parts leave only the separators, two
    // blanks, the comma and "д.р.".
    const struct {
        const char *cls;
        Make make;
        const char *id;
        const char *label;
        const char *extra;
    } cases[] = {
        {"Todtps", Made<Todtps>, "901", "Олимпиада", ""},
        {"Tod_tdiplom", Made<Tod_tdiplom>, "901", "Победитель", ""},
        {"Tcnss", Made<Tcnss>, "901", "Олимпиада, 01.09.2012", ""},
        {"Tod_dmanage", Made<Tod_dmanage>, "901", "901 9001 901, класс 9", "первое"},
        {"Tod_tmanage", Made<Tod_tmanage>, "901", "901#901", ""},
        {"Ttspecs", Made<Ttspecs>, "901", "901", "901"},
        {"Tsl", Made<Tsl>, "901", "Петров Пётр Петрович, д.р. 05.03.2004", "ул. Мира, 1"},
        {"Tvsls", Made<Tvsls>, "901", "Петров Пётр Петрович, д.р. 05.03.2004", ""},
        {"Tsl, no such pupil", Made<Tsl>, "999999", "  , д.р. ", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cls);
        const auto t = c.make(db.get());
        // The index must be 0 because the object is new for every row, so the entry is the first
        // one in its cache.
        EXPECT_EQ(t->CachedIndexOf(U(c.id)), 0);
        EXPECT_EQ(t->Cache()->GetValue(0), U(c.label));
        EXPECT_EQ(t->Cache()->GetExtra(0), U(c.extra));
        // A hit reads nothing again.
        t->ResetRecord(0);
        // The reset before this call empties the record's id, and a read would fill it again. The
        // id that is still empty afterwards proves that the second lookup was answered from the
        // cache.
        EXPECT_EQ(t->CachedIndexOf(U(c.id)), 0);
        EXPECT_EQ(t->Record().id, QString());
    }
    // Checked once after the loop, so it covers the lookup of the unknown pupil as well: that one
    // must not raise a box either.
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
}

TEST_F(GiftedTables, ResetAndClear)
{
    // The argument of ResetRecord chooses what is dropped. Mode 1 empties the id and keeps the
    // values read, mode 2 empties the values read and edited and keeps the id, and an unknown mode
    // such as 7 changes nothing.
    Tsl t(db.get());
    ASSERT_EQ(t.ReadRecord(U("901"), true).code, 0);
    t.ResetRecord(1);
    EXPECT_EQ(t.Record().id, QString());
    EXPECT_EQ(t.GetSurname(2), U("Петров"));
    // The id is put back by hand, so that the unknown mode below has both an id and values which
    // it could wrongly clear.
    t.SetRecordId(U("901"));
    t.ResetRecord(7);
    EXPECT_EQ(t.Record().id, U("901"));
    EXPECT_EQ(t.GetSurname(2), U("Петров"));
    t.ResetRecord(2);
    EXPECT_EQ(t.Record().id, U("901"));
    EXPECT_EQ(t.GetSurname(2), QString());
    EXPECT_EQ(t.GetSurname(4), QString());
    // A refused empty id leaves no record behind.
    t.ReadRecord(QString(), true);
    // The id was 901 until this read. Clearing it on refusal matters, since otherwise a later
    // update could still be aimed at the earlier record.
    EXPECT_EQ(t.Record().id, QString());
}

// ---- the participations' own rules -------------------------------------------------------------

// A delete the server refuses because other records still name the row: one box, in Russian,
// saying which records hold it; the server's text only in the error list. Inside a transaction
// (a card's save) the same, told after the rollback.
TEST_F(GiftedTables, ARefusedDeleteSaysWhichRecordsHoldTheRow)
{
    // Each delete hits a row that another table refers to through a foreign key. The sentence is
    // what the user reads; the constraint name belongs to the server's text and may appear only in
    // the error list.
    const struct {
        const char *sql;
        bool transaction;
        const char *held;
        const char *constraint; // in the error list
    } cases[] = {
        {"delete from dolzhnosts where id=901", false, "Должность указана в местах работы.", "workspaces_dolzhnostid_fkey"},
        {"delete from od_concurses where id=901", false, "У мероприятия есть участники.", "od_diplommanage_concurs_fkey"},
        {"delete from tacyear where id=901", true, "Место работы указано у наставников участников мероприятий.",
         "od_teachermanage_idtws_fkey"},
        {"delete from od_students where id=901", false, "Ученик указан в участиях в мероприятиях.",
         "od_diplommanage_student_fkey"},
        {"delete from regions where id=9001", false, "Район указан в образовательных учреждениях.",
         "edinstitutes_regionid_fkey"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        // Boxes pile up from one command to the next, and the comparison below is with the whole
        // list, so each case has to start from an empty one.
        boxes.clear();
        if (c.transaction) {
            ASSERT_TRUE(db->BeginTransaction(QString()));
            EXPECT_FALSE(db->ExecCommand(U(c.sql), QString()));
            // While the transaction is open the failure must stay silent. The box may come only
            // with the rollback on the next line, so that no dialog holds the transaction open.
            EXPECT_TRUE(boxes.errors().isEmpty());
            db->RollbackTransaction();
        } else {
            EXPECT_FALSE(db->ExecCommand(U(c.sql), QString()));
            // The flag describes the last command only, so it is asked right after the delete.
            EXPECT_TRUE(db->LastCommandRefusedReferenced());
        }
        EXPECT_EQ(boxes.errors(), QStringList{TdmbADO::kRowReferenced.arg(U(c.held))});
        // value(0) gives an empty string when the list is empty. If the comparison above has
        // already failed, this line therefore still runs without indexing past the end.
        EXPECT_FALSE(boxes.errors().value(0).contains(U(c.constraint)));
        EXPECT_TRUE(db->ErrorList().join(u'\n').contains(U(c.constraint))) << S(db->ErrorList().join(u'\n'));
    }
    // The refused delete must have left the event in place; the message alone would not show that.
    EXPECT_EQ(scalar(U("select count(*) from od_concurses where id=901")), U("1"));
    // Any other failure keeps the server's text, and is no refused delete.
    boxes.clear();
    // This insert breaks the very constraint of the first delete case,
    // workspaces_dolzhnostid_fkey, but from the other side: it names a post, 99999, that does not
    // exist. Telling the two apart by the constraint's name would be wrong, so the flag must be
    // false and the box must carry the server's own text.
    EXPECT_FALSE(db->ExecCommand(U("insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid) "
                                   "values (999, 901, 9001, 99999, 901)"),
                                 QString()));
    EXPECT_FALSE(db->LastCommandRefusedReferenced());
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].contains(U("workspaces_dolzhnostid_fkey"))) << S(boxes.errors()[0]);
}

// MergedNote works on its two arguments alone, so this is a plain TEST that needs no fixture and
// no connection.
TEST(ParticipationNotes, OnlyGrow)
{
    // Text already contained in the stored remark adds nothing: "втор" is part of "первое;
    // второе". The search minds the case, so "Первое" is added to "первое". Otherwise the new text
    // is joined with "; ", unless it begins with the stored remark followed by exactly that
    // separator, when it is taken as merged already. "Призёр;района" has no blank after the
    // semicolon and so counts as a new remark.
    const struct {
        const char *stored;
        const char *added;
        const char *merged;
    } cases[] = {
        {"", "", ""},
        {"", "новое", "новое"},
        {"первое", "", "первое"},
        {"первое", "первое", "первое"},
        {"первое; второе", "втор", "первое; второе"},
        {"первое", "Первое", "первое; Первое"},
        {"первое", "второе", "первое; второе"},
        // Merged already: merging again changes nothing.
        {"первое", "первое; второе", "первое; второе"},
        // A remark that begins with the stored words is a remark of its own.
        {"первое", "первое и ещё", "первое; первое и ещё"},
        {"Призёр", "Призёр района", "Призёр; Призёр района"},
        {"Призёр", "Призёр;района", "Призёр; Призёр;района"},
        {"Призёр; района", "Призёр; района; края", "Призёр; района; края"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Tod_dmanage::MergedNote(U(c.stored), U(c.added)), U(c.merged)) << c.stored << " + " << c.added;
}

TEST_F(GiftedTables, AParticipationNormalisedTwiceAddsItsRemarkOnce)
{
    Tod_dmanage t(db.get());
    ASSERT_EQ(t.ReadRecord(U("901"), true).code, 0);
    t.SetEdited(Tod_dmanage::Note, U(" второе  "));
    const QString expected = U(" update od_diplommanage set note='первое; второе' where id=901;");
    // The first update turns the edited remark into "первое; второе" while the stored one remains
    // "первое". The second update merges these two again and must recognise the result by its
    // beginning; otherwise the statement would hold "первое; первое; второе".
    EXPECT_EQ(t.UpdateRecord(false).sql, expected);
    // Identification is put between the two updates to show that it neither fails on the merged
    // remark nor alters it: the remark takes no part in the search, and the next statement has to
    // be the same.
    EXPECT_EQ(t.IdentifyRecord(QString()).value, U("901"));
    EXPECT_EQ(t.UpdateRecord(false).sql, expected);
}

TEST_F(GiftedTables, AnEmptyClassIsReportedOnlyByACheckOnItsOwn)
{
    Tod_dmanage t(db.get());
    ASSERT_EQ(t.ReadRecord(U("901"), true).code, 0);
    t.SetEdited(Tod_dmanage::Clmng, QString());
    // Order decides the outcome. Checked straight after editing, an empty class is reported; once
    // NormalizeValues has turned it into "0", the same check passes. This is why the update case
    // with an emptied class writes clmng=0 without a message.
    EXPECT_FALSE(t.CheckValues());
    EXPECT_EQ(boxes.errors(), QStringList{U("Пустое значение класса участия")});
    t.NormalizeValues();
    EXPECT_TRUE(t.CheckValues());
    EXPECT_EQ(t.Edited(Tod_dmanage::Clmng), U("0"));
}

// ---- lists ------------------------------------------------------------------------------------------

TEST_F(GiftedTables, ListDefinitionsByMode)
{
    // The column count includes the id, which the list puts before the class's own columns: a
    // directory with one name column has 2, the pupils with five have 6.
    const struct {
        const char *cls;
        Make make;
        const char *source0; // nullptr: never a list definition
        const char *source1; // nullptr: mode 1 builds nothing
        int columns;
    } cases[] = {
        {"Todtps", Made<Todtps>, nullptr, nullptr, 0},
        {"Tcnss", Made<Tcnss>, nullptr, nullptr, 0},
        {"Tod_tmanage", Made<Tod_tmanage>, nullptr, nullptr, 0},
        {"Ttspecs", Made<Ttspecs>, nullptr, nullptr, 0},
        {"Todlvls", Made<Todlvls>, " select od_concurs_levels.id as id, od_concurs_levels.name as name from od_concurs_levels",
         nullptr, 2},
        {"Tod_tdiplom", Made<Tod_tdiplom>, " select od_diplomtype.id as id, od_diplomtype.name as name from od_diplomtype", nullptr,
         2},
        {"Tod_predmet", Made<Tod_predmet>, " select od_predmet.id as id, od_predmet.name as name from od_predmet",
         " select od_predmet.id as id, od_predmet.name as name from od_predmet where od_predmet.id!=0", 2},
        {"Tsl", Made<Tsl>,
         " select od_students.id as id, od_students.surname as surname, od_students.name as name, od_students.fname as fname,"
         " od_students.borndate as borndate, od_students.address as address from od_students",
         nullptr, 6},
        {"Tvsls", Made<Tvsls>,
         " select vod_students.id as id, vod_students.surname as surname, vod_students.name as name,"
         " vod_students.fname as fname, vod_students.borndate as borndate, vod_students.address as address from vod_students",
         nullptr, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cls);
        auto t = c.make(db.get());
        // The mode is remembered even by classes that never build a definition, so ViewMode alone
        // does not tell whether GetView returns anything.
        t->PrepareView(0);
        EXPECT_EQ(t->ViewMode(), 0);
        if (!c.source0) {
            EXPECT_EQ(t->GetView(), nullptr);
            t->PrepareView(1);
            EXPECT_EQ(t->ViewMode(), 1);
            EXPECT_EQ(t->GetView(), nullptr);
            continue;
        }
        TVSQL *v = t->GetView();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->GetName(), U("vsql_") + t->TableInfo(0));
        EXPECT_EQ(v->ColumnCount(), c.columns);
        EXPECT_EQ(v->GetColumn(0, 0), U("id"));
        EXPECT_EQ(v->GetColumn(0, 1), U("id"));
        // The id takes place 0 in the list, which shifts everything by one: column 1 of the list
        // is column 0 of the class, in both name and caption.
        EXPECT_EQ(v->GetColumn(1, 0), t->ColumnInfo(0, 0));
        EXPECT_EQ(v->GetColumn(1, 1), t->ColumnInfo(0, 1));
        EXPECT_EQ(v->GetEditKey(), U("id"));
        EXPECT_EQ(v->GetLocateKey(), U("id"));
        EXPECT_EQ(S(v->GetSource()), c.source0);
        // The select list has to be built before it is fetched for the query. Opening the query
        // then shows that the definition is accepted by the database, which comparing texts could
        // not.
        v->BuildSelectList();
        DataSet q;
        EXPECT_TRUE(db->OpenQuery(&q, v->GetSelectList() + v->GetFromClause(), U("list"))) << S(boxes.errors());
        // The same mode rebuilds nothing.
        v->SetSource(U("changed"));
        t->PrepareView(0);
        EXPECT_EQ(v->GetSource(), U("changed"));
        // The marker text set above makes a rebuild visible. Mode 1 replaces it only in the
        // subjects; the other classes note the new mode and keep the marker. Going back to mode 0
        // is again a change of mode, so the full source must return.
        t->PrepareView(1);
        EXPECT_EQ(t->ViewMode(), 1);
        EXPECT_EQ(v->GetSource(), c.source1 ? U(c.source1) : U("changed"));
        t->PrepareView(0);
        EXPECT_EQ(S(v->GetSource()), c.source0);
    }
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());

    // Subjects of mode 1 leave out row 0.
    Tod_predmet subjects(db.get());
    // A new object goes straight to mode 1, without the definition that mode 0 built inside the
    // loop.
    subjects.PrepareView(1);
    TVSQL *v = subjects.GetView();
    v->BuildSelectList();
    // Rows 0 and 901 are both asked for and only 901 may come back. Row 0 does exist, as the
    // statement cases read it, so its absence is due to the condition of mode 1.
    EXPECT_EQ(column(v->GetSelectList() + v->GetFromClause() + U(" where id in (0, 901) order by id")), QStringList{U("901")});

    // A level list first asked in mode 1 is an empty one-column definition.
    Todlvls levels(db.get());
    // In the loop mode 1 always came after mode 0 and found a finished definition. Asked first, it
    // still creates an object, but one with an empty source and a single column, so a caller
    // cannot rely on a non-null view being ready to run.
    levels.PrepareView(1);
    ASSERT_NE(levels.GetView(), nullptr);
    EXPECT_EQ(levels.GetView()->ColumnCount(), 1);
    EXPECT_EQ(levels.GetView()->GetSource(), QString());
    EXPECT_EQ(levels.ViewMode(), 1);

    // The participations keep an empty definition whatever the mode.
    Tod_dmanage participations(db.get());
    participations.PrepareView(3);
    ASSERT_NE(participations.GetView(), nullptr);
    EXPECT_EQ(participations.GetView()->ColumnCount(), 1);
    EXPECT_EQ(participations.ViewMode(), 3);
}

// ---- editors ----------------------------------------------------------------------------------------

struct HookCall {
    // The first four fields are copied from the setup that reaches the hook; the last tells
    // whether the hook was called without a controller and so had to make one.
    QString table;
    QString caption;
    QString listKeyField;
    bool insert = false;
    bool madeNew = false;
};

// The hook is a plain function with no object to keep its records in, so they live in this one
// static list. It outlasts a single case and has to be cleared before each.
QList<HookCall> &hookCalls()
{
    static QList<HookCall> calls;
    return calls;
}

// Stands in for the frame of a table: it notes the call, then hands back the controller the table
// already has, or a new fake one if there is none.
TMadeEditor RecordingHook(QWidget *, Tdbtable *, Tvclfredtrec *existing, const TEditorSetup &setup)
{
    // The record is made before the branch, so both the first call and the repeated one are noted,
    // in the order in which they came.
    hookCalls().append({setup.tableName, setup.caption, setup.listKeyField, setup.insert, existing == nullptr});
    if (existing)
        return {existing, nullptr};
    // The deleter travels with the new controller and casts back to the type that was created
    // here. An existing controller is returned without one, since its deleter was handed over when
    // it was made.
    return {new FakeEditController(nullptr), [](Tvclfredtrec *c) { delete static_cast<FakeEditController *>(c); }};
}

TEST_F(GiftedTables, EventsAndPupilsOpenTheirFramesThroughTheHookOfTheirTable)
{
    // The caption has two uses: it is the text the hook must receive, and a null pointer marks the
    // classes that must ignore ShowEditor with or without a hook installed.
    const struct {
        const char *cls;
        Make make;
        const char *caption; // nullptr: no editor at all
    } cases[] = {
        {"Tcnss", Made<Tcnss>, "Редактирование таблицы мероприятий"},
        {"Tsl", Made<Tsl>, "Редактирование ученика"},
        {"Tvsls", Made<Tvsls>, "Редактирование ученика"},
        {"Todtps", Made<Todtps>, nullptr},
        {"Tod_predmet", Made<Tod_predmet>, nullptr},
        {"Tod_dmanage", Made<Tod_dmanage>, nullptr},
        {"Tod_tmanage", Made<Tod_tmanage>, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cls);
        const auto t = c.make(db.get());
        const QString table = t->TableInfo(0);
        // No frame installed.
        boxes.clear();
        // Without a hook, a class that has an editor must show one error box and end up with no
        // controller, while a class without an editor stays silent.
        t->ShowEditor(nullptr, U("idk"), false, nullptr);
        EXPECT_EQ(t->EditController(), nullptr);
        EXPECT_EQ(boxes.errors(), c.caption ? QStringList{U("Ошиюка выделения памяти!")} : QStringList());

        hookCalls().clear();
        // Hooks are registered under the table's name, outside the object. The hook is therefore
        // taken out again below, before any assertion that could leave the test early, so that
        // later tests do not find it.
        SetTableEditorHook(table, RecordingHook);
        t->ShowEditor(nullptr, U("idk"), true, nullptr);
        Tvclfredtrec *made = t->EditController();
        // A different key field and insert flag are passed this time, so the second record can
        // show that the settings are handed over anew and not kept from the first call.
        t->ShowEditor(nullptr, U("idk2"), false, nullptr);
        t->ShowList();
        SetTableEditorHook(table, nullptr);
        // ShowList was called while the hook was still installed, and even so no list controller
        // may appear for any of these classes.
        EXPECT_EQ(t->ListController(), nullptr);
        if (!c.caption) {
            EXPECT_EQ(made, nullptr);
            EXPECT_TRUE(hookCalls().isEmpty());
            continue;
        }
        ASSERT_NE(made, nullptr);
        // The second call sets the same controller up again.
        EXPECT_EQ(t->EditController(), made);
        // The size is asserted fatally because the lines below index both records.
        ASSERT_EQ(hookCalls().size(), 2);
        EXPECT_TRUE(hookCalls()[0].madeNew);
        EXPECT_FALSE(hookCalls()[1].madeNew);
        EXPECT_EQ(hookCalls()[0].table, table);
        EXPECT_EQ(hookCalls()[0].caption, U(c.caption));
        EXPECT_TRUE(hookCalls()[0].insert);
        EXPECT_EQ(hookCalls()[1].listKeyField, U("idk2"));
        EXPECT_FALSE(hookCalls()[1].insert);
    }
}

} // namespace
