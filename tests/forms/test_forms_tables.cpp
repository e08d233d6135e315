// The four tables of the data-collection forms through the program's own connection: the
// exact statements, codes and messages of each class (run without executing them), the
// accessors and cache, the deadline's forms, the names of stored files and the lists.

#include "IniFile.h"
#include "FormsFixture.h"
#include "Ucformsxml.h"
#include "Ucshablons.h"
#include "Ucvformsxml.h"
#include "Ucvshablons.h"
#include "Udmb_ado.h"

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <memory>
#include <pugixml.hpp>

namespace {

using namespace forms_test;

// Shown when the identifying values already belong to another record. The cases below meet it on
// an insert and on a rename, both times with code 1 and no statement.
const QString kDuplicate = U("При идентификации записи найдены две одинаковые!");

using Make = std::function<std::unique_ptr<TStandardTable>(TCstavrel *)>;

// Hides the concrete class behind TStandardTable, so that one table of cases can drive several
// classes. The connection is only borrowed: it comes from the fixture and has to outlive the
// object made here.
template <class T>
std::unique_ptr<TStandardTable> Made(TCstavrel *db)
{
    return std::make_unique<T>(db);
}

// One row of a test table. runCases makes the object, lets `prepare` bring it to its starting
// state, calls `run` and compares the returned TRCmd and the error boxes with the remaining
// fields.
struct Case {
    const char *what;
    Make make;
    // Messages shown during this step are not checked, because the boxes are cleared after it.
    std::function<void(TStandardTable &)> prepare;
    std::function<TRCmd(TStandardTable &)> run;
    // In these cases 0 means done, 1 means refused with an error box, and 2 means that no record
    // was found, which shows no box.
    int code;
    QString sql;        // "{id}" stands for the result's value, "{book}" for the picked workbook
    // A refused insert expects an empty value here, while a refused update still returns the id of
    // the record it was working on.
    QString value;      // "{id}": a new id
    QStringList errors; // the boxes shown, in order
};

using Values = QList<std::pair<int, const char *>>;

// Fills the edited values in the order of the list, as a user's input would. The lambda keeps its
// own copy of the list, because it runs long after the temporary passed in is gone; the texts
// themselves are bare pointers and must be literals.
std::function<void(TStandardTable &)> Set(const Values &values)
{
    return [values](TStandardTable &t) {
        for (const auto &[column, value] : values)
            t.SetEdited(column, U(value));
    };
}

// Starting from a stored row is what makes an update partial: the statement names just the columns
// that differ from what was read. With an empty list nothing differs, and the update returns code
// 0 with no SQL.
std::function<void(TStandardTable &)> ReadThenSet(const char *id, const Values &values)
{
    return [id, values](TStandardTable &t) {
        t.ReadRecord(U(id), true);
        Set(values)(t);
    };
}

const auto kNone = [](TStandardTable &) {};

std::function<TRCmd(TStandardTable &)> Read(const char *id)
{
    return [id](TStandardTable &t) { return t.ReadRecord(U(id), true); };
}
// `exclude` is the id of a record that must not count as a match, which lets a record be checked
// against the others without finding itself. Template 801 is found by its name with the default,
// but Identify("801") for the same name gives code 2.
std::function<TRCmd(TStandardTable &)> Identify(const char *exclude = "")
{
    return [exclude](TStandardTable &t) { return t.IdentifyRecord(U(exclude)); };
}
// With false the statement is built and returned in TRCmd::sql but not executed, so the cases can
// compare its exact text and leave the tables as they were.
const auto kInsert = [](TStandardTable &t) { return t.InsertRecord(false); };
const auto kUpdate = [](TStandardTable &t) { return t.UpdateRecord(false); };

class FormsTables : public forms_test::FormsTest {
protected:
    // `book` is the text that a stored workbook has inside a statement. It is put in for "{book}",
    // which keeps thousands of characters out of the case tables; tables without workbooks leave
    // it empty.
    void runCases(const QList<Case> &cases, const QString &book = QString())
    {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            // A new object for each case, so that edited values left by one case cannot reach the
            // next.
            const std::unique_ptr<TStandardTable> t = c.make(db.get());
            c.prepare(*t);
            // Has to stand between prepare and run: only the boxes that the tested call itself
            // shows may be compared.
            boxes.clear();
            const TRCmd r = c.run(*t);
            EXPECT_EQ(r.code, c.code);
            QString sql = c.sql;
            // A new id is not known beforehand, so the expected statement is completed with the id
            // that came back. This also proves that the statement and the result carry the same
            // id. "{id}" is replaced first, so the workbook text put in afterwards is not searched
            // for it.
            sql.replace(QStringLiteral("{id}"), r.value).replace(QStringLiteral("{book}"), book);
            EXPECT_EQ(S(r.sql), S(sql));
            // For a new id only its presence can be checked here; that it is the id in the
            // statement was checked by the SQL comparison above.
            if (c.value == u"{id}") {
                EXPECT_FALSE(r.value.isEmpty());
            } else {
                EXPECT_EQ(S(r.value), S(c.value));
            }
            // The whole list is compared, so a case with no errors listed also fails when an
            // unexpected error box appears.
            EXPECT_EQ(S(boxes.errors()), S(c.errors));
        }
    }

};

// ---- statements, codes and messages ----------------------------------------------------------

TEST_F(FormsTables, TemplateStatements)
{
    // Both files get the same bytes under different names, so a single "{book}" text serves every
    // case, and the second name brings in an apostrophe.
    const QByteArray bytes = RandomBytes(3000, 7);
    const QString book = workbook(U("new.xlsx"), bytes);
    const QString quoted = workbook(U("o'neil.xlsx"), bytes);
    // PrepareXls supplies the workbook and its file name, which is why the insert cases expect
    // 'new.xlsx' without setting Filename. The cast is unchecked: this helper and the two below
    // may be used only with makers of classes derived from TShablonsBase.
    const auto pick = [](const QString &file, const Values &values) {
        return [file, values](TStandardTable &t) {
            static_cast<TShablonsBase &>(t).PrepareXls(file);
            Set(values)(t);
        };
    };
    // The pick comes after the read, so it counts as a change to the stored row, and the update
    // names filexls and filename together and nothing else.
    const auto readPick = [](const char *id, const QString &file) {
        return [id, file](TStandardTable &t) {
            t.ReadRecord(U(id), true);
            static_cast<TShablonsBase &>(t).PrepareXls(file);
        };
    };
    // Goes through SetDodate instead of SetEdited, because SetDodate brings the text into the
    // stored form first. "05.03.2026 14:30" becomes "05.03.2026 14:30:00", equals what was read
    // for 801, and so produces no update.
    const auto deadline = [](const char *id, const char *text) {
        return [id, text](TStandardTable &t) {
            t.ReadRecord(U(id), true);
            static_cast<TShablonsBase &>(t).SetDodate(U(text));
        };
    };
    using T = Tshablons;
    // The same cases run for the table class and the view class. Reads and inserts name the
    // class's own relation, and the view's read adds username, but updates name shablonsxls for
    // both.
    for (const auto &[m, relation, readList] :
         {std::tuple{Make(Made<Tshablons>), U("shablonsxls"), U("nameshablon, filename, dodate, addinf")},
          std::tuple{Make(Made<Tvshablons>), U("vshablonsxls"), U("nameshablon, filename, dodate, username, addinf")}}) {
        SCOPED_TRACE(S(relation));
        // Names and notes are cleaned before use: outer spaces go, inner runs shrink to one, and
        // an apostrophe becomes a double quote, so "  О'Нил   и сын " is written as О"Нил и сын. A
        // file name keeps its apostrophe, doubled for SQL. Cleaning also comes before the checks:
        // " " counts as an empty name, and "Без  срока" with two spaces collides with the stored
        // "Без срока". When file name and workbook are both missing, the file name is the one
        // reported.
        runCases(
            {
                {"read", m, kNone, Read("801"), 0, U(" select id, ") + readList + U(" from ") + relation + U(" where id=801;"),
                 U("801"), {}},
                {"read an id without a row", m, kNone, Read("999"), 2,
                 U(" select id, ") + readList + U(" from ") + relation + U(" where id=999;"), QString(), {}},
                {"read a refused id", m, kNone, Read("801 or 1=1"), 1, QString(), QString(),
                 {U("Значение «801 or 1=1» поля «id» не является числом!")}},
                {"identify by the cleaned name", m, Set({{T::Nameshablon, "  Кадры "}}), Identify(), 0, QString(), U("801"),
                 {}},
                {"identify without the template itself", m, Set({{T::Nameshablon, "Кадры"}}), Identify("801"), 2, QString(),
                 QString(), {}},
                {"insert", m,
                 pick(book, {{T::Nameshablon, "Новый"}, {T::Dodate, "05.03.2026 00:00:00"}, {T::Addinf, "к'в"}}), kInsert, 0,
                 U(" insert into ") + relation
                     + U("(id, nameshablon, filexls, filename, dodate, addinf) values ({id}, 'Новый', '{book}', 'new.xlsx',"
                         " '2026-03-05 00:00:00', 'к\"в');"),
                 U("{id}"), {}},
                {"insert without a deadline", m, pick(book, {{T::Nameshablon, "Новый"}}), kInsert, 0,
                 U(" insert into ") + relation
                     + U("(id, nameshablon, filexls, filename, dodate, addinf) values ({id}, 'Новый', '{book}', 'new.xlsx',"
                         " NULL, '');"),
                 U("{id}"), {}},
                {"insert without a workbook", m, Set({{T::Nameshablon, "Новый"}, {T::Filename, "n.xlsx"}}), kInsert, 1,
                 QString(), QString(), {TShablonsBase::kNoWorkbook}},
                {"insert without a name", m, pick(book, {}), kInsert, 1, QString(), QString(), {TShablonsBase::kNoName}},
                {"insert without a file name", m, Set({{T::Nameshablon, "Новый"}}), kInsert, 1, QString(), QString(),
                 {TShablonsBase::kNoFileName}},
                {"insert of a name that exists", m, pick(book, {{T::Nameshablon, "Без срока"}}), kInsert, 1, QString(),
                 QString(), {kDuplicate}},
                {"insert with a deadline that is no date", m,
                 pick(book, {{T::Nameshablon, "Новый"}, {T::Dodate, "к пятнице"}}), kInsert, 1, QString(), QString(),
                 {TShablonsBase::kWrongDeadline.arg(U("к пятнице"))}},
                {"update nothing", m, ReadThenSet("801", {}), kUpdate, 0, QString(), U("801"), {}},
                {"update the deadline alone, as ISO", m, deadline("801", "06.03.2026 10:00:00"), kUpdate, 0,
                 U(" update shablonsxls set dodate='2026-03-06 10:00:00' where id=801;"), U("801"), {}},
                {"a deadline set as the list shows it is no change", m, deadline("801", "05.03.2026 14:30"), kUpdate, 0,
                 QString(), U("801"), {}},
                {"an emptied deadline is NULL", m, deadline("801", " "), kUpdate, 0,
                 U(" update shablonsxls set dodate=NULL where id=801;"), U("801"), {}},
                {"update the note, cleaned", m, ReadThenSet("801", {{T::Addinf, "  О'Нил   и сын "}}), kUpdate, 0,
                 U(" update shablonsxls set addinf='О\"Нил и сын' where id=801;"), U("801"), {}},
                {"rename", m, ReadThenSet("801", {{T::Nameshablon, "Кадры 2"}, {T::Addinf, "н"}}), kUpdate, 0,
                 U(" update shablonsxls set nameshablon='Кадры 2', addinf='н' where id=801;"), U("801"), {}},
                {"rename to the name of another template", m, ReadThenSet("801", {{T::Nameshablon, "Без  срока"}}), kUpdate,
                 1, QString(), U("801"), {kDuplicate}},
                {"a picked workbook goes with its name", m, readPick("801", book), kUpdate, 0,
                 U(" update shablonsxls set filexls='{book}', filename='new.xlsx' where id=801;"), U("801"), {}},
                {"a file name keeps its apostrophe", m, readPick("802", quoted), kUpdate, 0,
                 U(" update shablonsxls set filexls='{book}', filename='o''neil.xlsx' where id=802;"), U("802"), {}},
                {"update with an emptied name", m, ReadThenSet("801", {{T::Nameshablon, " "}}), kUpdate, 1, QString(),
                 U("801"), {TShablonsBase::kNoName}},
            },
            StoredText(bytes));
    }
}

// The plain table's class never writes filexml: an insert leaves the column out and an update
// ignores a value set for it, because the values document is stored by a separate operation.
TEST_F(FormsTables, FormStatements)
{
    using T = Tformsxml;
    const Make m = Made<Tformsxml>;
    // Ids stand unquoted in these statements, so a text that is no number, such as "12а", is
    // refused before any SQL is built, while " 9001" with a leading space is accepted. An update
    // lists its columns in a fixed order, whatever order they were set in: idshablon, addinf,
    // idei, idstate.
    runCases({
        {"read", m, kNone, Read("811"), 0, U(" select id, idshablon, filexml, idei, idstate, addinf from formsxml where id=811;"),
         U("811"), {}},
        {"read an id without a row", m, kNone, Read("999"), 2,
         U(" select id, idshablon, filexml, idei, idstate, addinf from formsxml where id=999;"), QString(), {}},
        {"identify by template and institution", m, Set({{T::Idshablon, "801"}, {T::Idei, " 9001"}}), Identify(), 0,
         QString(), U("811"), {}},
        {"identify without the form itself", m, Set({{T::Idshablon, "801"}, {T::Idei, "9001"}}), Identify("811"), 2,
         QString(), QString(), {}},
        {"identify nothing", m, Set({{T::Idshablon, "802"}, {T::Idei, "9001"}}), Identify(), 2, QString(), QString(), {}},
        {"insert names no values document", m,
         Set({{T::Idshablon, "802"}, {T::Idei, "9001"}, {T::Idstate, "12"}, {T::Filexml, "\\x41"}}), kInsert, 0,
         U(" insert into formsxml(id, idshablon, idei, idstate, addinf) values ({id}, 802, 9001, 12, '');"), U("{id}"), {}},
        {"insert without a template", m, Set({{T::Idei, "9001"}, {T::Idstate, "12"}}), kInsert, 1, QString(), QString(),
         {TFormsBase::kNoTemplate}},
        {"insert without an institution", m, Set({{T::Idshablon, "802"}, {T::Idstate, "12"}}), kInsert, 1, QString(),
         QString(), {TFormsBase::kNoInstitution}},
        {"insert without a state", m, Set({{T::Idshablon, "802"}, {T::Idei, "9001"}}), kInsert, 1, QString(), QString(),
         {TFormsBase::kNoState}},
        {"insert a state that is no number", m, Set({{T::Idshablon, "802"}, {T::Idei, "9001"}, {T::Idstate, "12а"}}),
         kInsert, 1, QString(), QString(), {U("Значение «12а» поля «ид. состояния» не является числом!")}},
        {"update the note alone, cleaned", m, ReadThenSet("811", {{T::Addinf, "  О'Нил   и сын "}}), kUpdate, 0,
         U(" update formsxml set addinf='О\"Нил и сын' where id=811;"), U("811"), {}},
        {"update every column in its order", m,
         ReadThenSet("811", {{T::Idstate, "14"}, {T::Idei, "9002"}, {T::Addinf, "н"}, {T::Idshablon, "802"}}), kUpdate, 0,
         U(" update formsxml set idshablon=802, addinf='н', idei=9002, idstate=14 where id=811;"), U("811"), {}},
        {"update never writes a values document", m, ReadThenSet("811", {{T::Filexml, "\\x41"}}), kUpdate, 0, QString(),
         U("811"), {}},
        {"update nothing", m, ReadThenSet("811", {}), kUpdate, 0, QString(), U("811"), {}},
    });
}

// The view's class reads from and inserts into vformsxml but updates the table formsxml. Its
// update takes only the note and the state; a changed template or institution is passed over
// without a message.
TEST_F(FormsTables, FormViewStatements)
{
    using T = Tvformsxml;
    const Make m = Made<Tvformsxml>;
    // Here an insert does name filexml, but as NULL even when a value was set. After reading 811
    // and changing only the template, the new row takes institution 9001, state 12 and the note
    // 'прим' from the row read, without its values document.
    runCases({
        {"read through the view", m, kNone, Read("811"), 0,
         U(" select id, idshablon, filexml, idei, idstate, addinf from vformsxml where id=811;"), U("811"), {}},
        {"identify", m, Set({{T::Idshablon, "801"}, {T::Idei, "9101"}}), Identify(), 0, QString(), U("812"), {}},
        {"insert a fresh record into the view", m, Set({{T::Idshablon, "802"}, {T::Idei, "9001"}, {T::Idstate, "12"}}),
         kInsert, 0,
         U(" insert into vformsxml(id, idshablon, filexml, idei, idstate, addinf) values ({id}, 802, NULL, 9001, 12, '');"),
         U("{id}"), {}},
        {"an insert after a read carries no values document", m,
         ReadThenSet("811", {{T::Filexml, "\\x41"}, {T::Idshablon, "802"}}), kInsert, 0,
         U(" insert into vformsxml(id, idshablon, filexml, idei, idstate, addinf) values ({id}, 802, NULL, 9001, 12, 'прим');"),
         U("{id}"), {}},
        {"insert without an institution", m, Set({{T::Idshablon, "802"}, {T::Idstate, "12"}}), kInsert, 1, QString(),
         QString(), {TFormsBase::kNoInstitution}},
        {"update the note alone, into the table", m, ReadThenSet("811", {{T::Addinf, "x"}}), kUpdate, 0,
         U(" update formsxml set addinf='x' where id=811;"), U("811"), {}},
        {"update note and state", m, ReadThenSet("811", {{T::Idstate, "14"}, {T::Addinf, "x"}}), kUpdate, 0,
         U(" update formsxml set addinf='x', idstate=14 where id=811;"), U("811"), {}},
        {"template and institution are never updated", m, ReadThenSet("811", {{T::Idshablon, "802"}, {T::Idei, "9002"}}),
         kUpdate, 0, QString(), U("811"), {}},
        {"update with an emptied state", m, ReadThenSet("811", {{T::Idstate, ""}}), kUpdate, 1, QString(), U("811"),
         {TFormsBase::kNoState}},
    });
}

// The statement cases above run nothing: no row was added or changed.
TEST_F(FormsTables, TheStatementCasesWroteNothing)
{
    // "union all" is needed because both counts are 3: a plain union would merge them into a
    // single row.
    EXPECT_EQ(column(U("select count(*) from shablonsxls union all select count(*) from formsxml")),
              (QStringList{U("3"), U("3")}));
    EXPECT_EQ(scalar(U("select concat_ws('|', nameshablon, filename, addinf, dodate) from shablonsxls where id=801")),
              U("Кадры|kadry.xlsx|квартал|2026-03-05 14:30:00"));
}

// ---- accessors, cache and lists ----------------------------------------------------------------

TEST_F(FormsTables, AccessorsAndCachedLabels)
{
    Tvformsxml v(db.get());
    ASSERT_EQ(v.ReadRecord(U("811"), false).code, 0);
    // The argument of an accessor picks what it returns: 0 the column name, 1 its caption, 2 the
    // value read, 3 the name with its table. Another number, such as 7, gives "error". A column
    // without a caption, such as idei, gives an empty text for 1.
    const struct {
        QString got;
        QString expected;
    } cases[] = {
        {v.GetIdshablon(2), U("801")},
        {v.GetIdei(0), U("idei")},
        {v.GetIdei(1), QString()},
        {v.GetIdei(2), U("9001")},
        {v.GetIdstate(3), U("vformsxml.idstate")},
        {v.GetIdshablon(7), U("error")},
        {v.GetAddinf(2), U("прим")},
        {v.GetDodate(1), U("Дата закрытия")},
        {v.KeyInfo(2), U("811")},
        {v.TableInfo(1), U("Шаблоны форм")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(S(c.got), S(c.expected));

    Tformsxml f(db.get());
    // An id not yet cached is read and added at the end, so indexes follow the order of asking and
    // not the ids: 813 gets 0 and 811 gets 1. For a form the cached value is its template's id and
    // the extra is its note.
    EXPECT_EQ(f.CachedIndexOf(U("813")), 0);
    EXPECT_EQ(f.Cache()->GetValue(0), U("802"));
    EXPECT_EQ(f.CachedIndexOf(U("811")), 1);
    EXPECT_EQ(f.Cache()->GetExtra(1), U("прим"));
    // Changes the row behind the cache's back. The old note coming out again below is the proof
    // that a hit does not go to the database.
    testdb::exec(dbName, U("update formsxml set addinf='другое' where id=811"));
    EXPECT_EQ(f.CachedIndexOf(U("811")), 1); // no read on a hit
    EXPECT_EQ(f.Cache()->GetExtra(1), U("прим"));
    testdb::exec(dbName, U("update formsxml set addinf='прим' where id=811"));
    EXPECT_EQ(f.GetIdei(1), QString());
    EXPECT_EQ(f.GetIdei(3), U("formsxml.idei"));

    Tvshablons s(db.get());
    EXPECT_EQ(s.CachedIndexOf(U("801")), 0);
    EXPECT_EQ(s.Cache()->GetValue(0), U("Кадры"));
    EXPECT_EQ(s.Cache()->GetExtra(0), U("квартал"));
    ASSERT_EQ(s.ReadRecord(U("801"), true).code, 0);
    EXPECT_EQ(s.GetUsername(2), login("a"));
    // The creator is read for display but is not offered as an edited value, so it cannot end up
    // in an update.
    EXPECT_EQ(s.Edited(Tvshablons::Username), QString());
    EXPECT_EQ(s.GetDodate(2), U("05.03.2026 14:30:00"));
    // The value counts days from 30.12.1899 with the time as a fraction: 05.03.2026 is day 46086,
    // and 14:30 is 14.5 of 24 hours.
    EXPECT_DOUBLE_EQ(s.GetDodateValue(), 46086.0 + 14.5 / 24);
    // The read's column list leaves filexls out, so a workbook stored for the template is not
    // fetched with the record.
    EXPECT_EQ(s.GetFilexls(2), QString());
    EXPECT_FALSE(s.IsChanged());
    // Template 802 has no deadline. Reading it into the same object shows that the date of 801
    // does not stay behind.
    ASSERT_EQ(s.ReadRecord(U("802"), true).code, 0);
    EXPECT_EQ(s.GetDodate(2), QString());
    EXPECT_EQ(s.GetDodateValue(), 0.0);
    s.ClearValues();
    EXPECT_EQ(s.GetDodateValue(), 0.0);
    ASSERT_EQ(s.ReadRecord(U("801"), false).code, 0);
    s.ResetRecord(0);
    EXPECT_EQ(s.GetDodateValue(), 46086.0 + 14.5 / 24); // a reset keeps the value
}

TEST_F(FormsTables, DeadlinesAreHeldInTheTimestampForm)
{
    // Day-first and ISO dates are both accepted, with or without a time, and come out in one form:
    // "5.3.2026" gives "05.03.2026 00:00:00". A day that does not exist, like 31.02.2026, gives an
    // empty text just as a word does.
    const struct {
        const char *given;
        const char *text;
    } cases[] = {
        {"05.03.2026 14:30:00", "05.03.2026 14:30:00"}, {"05.03.2026 14:30", "05.03.2026 14:30:00"},
        {"05.03.2026", "05.03.2026 00:00:00"},          {"5.3.2026", "05.03.2026 00:00:00"},
        {"2026-03-05 14:30:00", "05.03.2026 14:30:00"}, {"2026-03-05", "05.03.2026 00:00:00"},
        {"31.02.2026", ""},                             {"завтра", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(S(TShablonsBase::DeadlineText(U(c.given))), c.text) << c.given;
    // Noon on day zero fixes both the starting day and the fraction. An empty deadline also gives
    // 0.0, so zero stands for "no deadline".
    EXPECT_EQ(TShablonsBase::DeadlineValue(U("30.12.1899 12:00:00")), 0.5);
    EXPECT_EQ(TShablonsBase::DeadlineValue(QString()), 0.0);

    Tshablons t(db.get());
    t.SetDodate(U("5.3.2026"));
    EXPECT_EQ(t.Edited(Tshablons::Dodate), U("05.03.2026 00:00:00"));
    // A text that is no date is kept as typed, not emptied, so that a later insert can refuse it
    // and quote it in kWrongDeadline. Emptying it would quietly store NULL. Only blank text
    // becomes empty, which does mean NULL.
    t.SetDodate(U("позже"));
    EXPECT_EQ(t.Edited(Tshablons::Dodate), U("позже"));
    t.SetDodate(U("  "));
    EXPECT_EQ(t.Edited(Tshablons::Dodate), QString());
}

TEST_F(FormsTables, StoredFileNamesAreUsedByTheirBaseNameOnly)
{
    // A name is used either whole or not at all: one with a path separator or ".." is replaced by
    // "shablon", and only a workbook extension is carried over. So "../../evil.xlsx" gives
    // "shablon.xlsx" and not "evil.xlsx", while "sh;rm" is dropped as an extension. Spaces and
    // Cyrillic letters are kept.
    const struct {
        const char *stored;
        const char *used;
    } cases[] = {
        {"kadry.xlsx", "kadry.xlsx"},       {"план 2026.xls", "план 2026.xls"}, {"../../evil.xlsx", "shablon.xlsx"},
        {"C:\\Docs\\form.xls", "shablon.xls"}, {"/etc/passwd", "shablon"},     {"..", "shablon"},
        {"a..b.ods", "shablon.ods"},        {"", "shablon"},                   {"dir/x.xlsx.sh;rm", "shablon"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(S(TShablonsBase::SafeFileName(U(c.stored))), c.used) << c.stored;
}

TEST_F(FormsTables, ListDefinitions)
{
    Tvformsxml forms(db.get());
    // The list definition does not exist until PrepareView is called.
    EXPECT_EQ(forms.GetView(), nullptr);
    forms.PrepareView(0);
    TVSQL *v = forms.GetView();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetName(), U("vsql_vformsxml"));
    EXPECT_EQ(v->GetEditKey(), U("id"));
    EXPECT_EQ(v->GetLocateKey(), U("id"));
    EXPECT_EQ(forms.TemplateColumn, U("nameshablon"));
    // The tables are joined by equality in the where clause, so a form whose template, institution
    // or state has no matching row does not appear in the list.
    EXPECT_EQ(S(v->GetSource()),
              S(U(" select vformsxml.id as id, shablonsxls.nameshablon as nameshablon, shablonsxls.addinf as addinfxls,"
                  " vedinst.region as region, vedinst.nameedinst as nameedinst, vformsxml.dtmchange as dtmchange,"
                  " consts.constname as constname, vformsxml.addinf as addinfxml, vedinst.typeedinst as typeedinst,"
                  " vedinst.kindedinst as kindedinst, vformsxml.dodate as dodate from vformsxml, shablonsxls, consts, vedinst"
                  " where vformsxml.idshablon=shablonsxls.id and vformsxml.idei=vedinst.id and vformsxml.idstate=consts.id")));
    QStringList captions;
    for (int i = 0; i < v->ColumnCount(); ++i)
        captions << v->GetColumn(i, 1);
    EXPECT_EQ(S(captions), S(QStringList{U("id"), U("Наименование формы шаблона"), U("Примечание к шаблону"), U("Район"),
                                         U("Наименование ОУ"), U("Последнее изменение"), U("Состояние формы"),
                                         U("Примечание заполняющего"), U("Тип ОУ"), U("Вид ОУ"), U("Дата закрытия")}));
    // The select list has to be built before it is read. Running the result against the database
    // shows that the definition is valid SQL and that all three forms survive the joins.
    v->BuildSelectList();
    EXPECT_EQ(column(v->GetSelectList() + v->GetFromClause() + U(" order by id")),
              (QStringList{U("811"), U("812"), U("813")}));
    // Until the user orders the columns they stand in the list's own order; an order the user
    // set is kept.
    EXPECT_EQ(S(v->GetSelectList()), " select id, nameshablon, addinfxls, region, nameedinst, dtmchange, constname,"
                                     " addinfxml, typeedinst, kindedinst, dodate");
    {
        // Saves a reversed order under the list's name: of the 11 columns, id gets position 10 and
        // dodate, the last, gets 0. The select list must then begin with dodate and kindedinst.
        IniFile settings(v->SettingsPath());
        for (int i = 0; i < v->ColumnCount(); ++i)
            settings.writeInteger(v->GetName(), v->OrderKeyPrefix() + v->GetColumn(i, 0), v->ColumnCount() - 1 - i);
        // Loading the order does not by itself change the select list; it has to be built again.
        v->LoadColumnOrder();
        v->BuildSelectList();
        EXPECT_TRUE(v->GetSelectList().startsWith(U(" select dodate, kindedinst,"))) << S(v->GetSelectList());
        // Removes the saved order and loads once more, so that the checks below and later users of
        // these settings get the list's own order.
        settings.eraseSection(v->GetName());
        v->LoadColumnOrder();
    }

    // Built on the first mode 0, kept by another mode and by mode 0 again, rebuilt by mode 0
    // after another mode.
    v->SetColumn(1, U("changed"), U("changed"));
    // Column 1 was overwritten as a marker: as long as it reads "changed", the definition has not
    // been rebuilt.
    forms.PrepareView(0);
    EXPECT_EQ(v->GetColumn(1, 0), U("changed"));
    forms.PrepareView(1);
    EXPECT_EQ(v->GetColumn(1, 0), U("changed"));
    EXPECT_EQ(forms.ViewMode(), 1);
    forms.PrepareView(0);
    // Read through the pointer taken at the start, so a rebuild must refill the same TVSQL object
    // and not replace it.
    EXPECT_EQ(v->GetColumn(1, 0), U("nameshablon"));

    Tformsxml plain(db.get());
    plain.PrepareView(0);
    ASSERT_NE(plain.GetView(), nullptr);
    EXPECT_EQ(plain.GetView()->GetName(), U("vsql_formsxml"));
    EXPECT_EQ(plain.GetView()->ColumnCount(), 9);
    // The columns do not follow the source statement: dodate is fourth in the select, but the list
    // shows it last, at index 8, and region takes index 3.
    EXPECT_EQ(plain.GetView()->GetColumn(8, 1), U("Сроки исполнения"));
    EXPECT_EQ(plain.GetView()->GetColumn(3, 0), U("region"));
    // Unlike the view's list, this one takes the deadline from the template and reaches the region
    // through the institution's regionid.
    EXPECT_EQ(S(plain.GetView()->GetSource()),
              S(U(" select formsxml.id as id, shablonsxls.nameshablon as nameshablon, shablonsxls.addinf as addinfxls,"
                  " shablonsxls.dodate as dodate, regions.region as region, edinstitutes.nameedinst as nameedinst,"
                  " formsxml.dtmchange as dtmchange, consts.constname as constname, formsxml.addinf as addinfxml"
                  " from formsxml, shablonsxls, consts, regions, edinstitutes where formsxml.idshablon=shablonsxls.id"
                  " and formsxml.idei=edinstitutes.id and edinstitutes.regionid=regions.id and formsxml.idstate=consts.id")));
    plain.GetView()->BuildSelectList();
    EXPECT_EQ(column(plain.GetView()->GetSelectList() + plain.GetView()->GetFromClause() + U(" order by id")),
              (QStringList{U("811"), U("812"), U("813")}));

    // %1 is the relation and %2 an extra column, which only the view fills, with the creator's
    // name. It comes last, so the first six columns keep the same indexes in both lists.
    const QString templates = U(" select %1.id as id, %1.nameshablon as nameshablon, %1.filename as filename,"
                                " %1.addinf as addinf, %1.dtmchange as dtmchange, %1.dodate as dodate%2 from %1");
    Tshablons t(db.get());
    t.PrepareView(0);
    EXPECT_EQ(S(t.GetView()->GetSource()), S(templates.arg(U("shablonsxls"), QString())));
    EXPECT_EQ(t.GetView()->GetColumn(2, 1), U("xls файл шаблона"));
    Tvshablons vt(db.get());
    vt.PrepareView(0);
    EXPECT_EQ(S(vt.GetView()->GetSource()),
              S(templates.arg(U("vshablonsxls"), U(", vshablonsxls.username as username"))));
    EXPECT_EQ(vt.GetView()->GetColumn(6, 1), U("Создатель"));
    vt.GetView()->BuildSelectList();
    EXPECT_EQ(column(vt.GetView()->GetSelectList() + vt.GetView()->GetFromClause() + U(" where id=802")),
              QStringList{U("802")});
}

TEST_F(FormsTables, EditorsAndListsWithoutTheirFramesSayWhy)
{
    // No frames are set up in this test. Asking for an editor must then end in one error box and
    // no controller, for the tables and the views alike.
    for (const Make &make : {Make(Made<Tvformsxml>), Make(Made<Tformsxml>), Make(Made<Tvshablons>), Make(Made<Tshablons>)}) {
        const std::unique_ptr<TStandardTable> t = make(db.get());
        SCOPED_TRACE(S(t->TableInfo(0)));
        boxes.clear();
        t->ShowEditor(nullptr, U("id"), false, nullptr);
        EXPECT_EQ(boxes.errors(), QStringList{Tdbtable::kListNoMemory});
        EXPECT_EQ(t->EditController(), nullptr);
    }
    // Only the two form classes are asked for a list here, because they expect a list frame and
    // report its absence.
    for (const Make &make : {Make(Made<Tvformsxml>), Make(Made<Tformsxml>)}) {
        const std::unique_ptr<TStandardTable> t = make(db.get());
        boxes.clear();
        t->ShowList();
        EXPECT_EQ(boxes.errors(), QStringList{Tdbtable::kNoMemory});
    }
    // The templates have no list frame: nothing to say.
    boxes.clear();
    Tvshablons(db.get()).ShowList();
    EXPECT_TRUE(boxes.errors().isEmpty());
}

} // namespace
