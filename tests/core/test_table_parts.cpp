// The parts of the table contract that need no database: the SQL value routines, the record
// cache, the list-view definition with its stored column order, and the slot order of the
// table class.

#include "DialogsRecorder.h"
#include "IniFile.h"
#include "QtPrinters.h"
#include "TestText.h"
#include "Ucconsts.h"
#include "Ucldb_ado.h"
#include "Udmb_ado.h"
#include "Utvsql.h"
#include "VtableSlot.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// ---- SQL value routines ---------------------------------------------------------------------

TEST(ByteaEscape, TheEdgeBytesOfThePart)
{
    // The table takes both sides of each border: 31 and 32, 126 and 127, and the two printable
    // exceptions. The text is octal: 39 = 4*8 + 7 gives \047, and 200 = 3*64 + 1*8 + 0 gives \310.
    const struct {
        quint8 byte;
        const char *text;
    } cases[] = {
        {0, "\\000"}, {7, "\\007"}, {31, "\\037"}, {32, " "},     {39, "\\047"},
        {92, "\\134"}, {126, "~"},  {127, "\\177"}, {200, "\\310"}, {255, "\\377"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ByteaEscape(c.byte), QString::fromLatin1(c.text)) << int(c.byte);
}

TEST(ByteaEscape, EveryByteIsOneCharacterOrABackslashAndThreeOctalDigits)
{
    // The counter is an int because a quint8 would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        const QString e = ByteaEscape(quint8(b));
        // Printable ASCII stands for itself except the apostrophe (39), which would end the SQL
        // literal, and the backslash (92), which starts an escape.
        if (b >= 32 && b <= 126 && b != 39 && b != 92) {
            EXPECT_EQ(e, QString(QChar(b)));
        } else {
            // An ASSERT, since the lines below index into the text and need its four characters.
            ASSERT_EQ(e.size(), 4) << b;
            EXPECT_EQ(e[0], u'\\');
            // Reading the three digits back as octal has to give the byte again, so no two bytes
            // can share an escape.
            EXPECT_EQ(e.mid(1).toInt(nullptr, 8), b);
        }
    }
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // ByteaText has to equal the escapes of the single bytes put end to end, and SqlBytea the same
    // text between apostrophes. With no bare apostrophe inside, the literal ends where it should.
    QString joined;
    for (int b = 0; b < 256; ++b)
        joined += ByteaEscape(quint8(b));
    EXPECT_EQ(TdmbADO::ByteaText(all), joined);
    EXPECT_FALSE(joined.contains(u'\''));
    EXPECT_EQ(TdmbADO::SqlBytea(all).Sql(), u'\'' + joined + u'\'');
}

TEST(DateToIso, DayFirstTurnsRoundAndIsoStays)
{
    // The parts are turned round without a calendar or padding: 5.3.2009 keeps its single digits,
    // a missing part leaves its dash behind, and a text without digits comes out as two dashes. A
    // time after the date is dropped.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"31.12.2009", "2009-12-31"}, {"05.03.2009", "2009-03-05"}, {"2009-12-31", "2009-12-31"},
        {"", ""},                     {"5.3.2009", "2009-3-5"},     {"32.01.2009", "32-01-2009"},
        {"12.2009", "-2009-12"},      {"no digits", "--"},          {"01.02.2003 10:11:12", "2003-02-01"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TdmbADO::DateToIso(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(CleanText, ApostrophesBecomeDoubleQuotesAndBlanksAreTidied)
{
    // Both routines change their argument in place. CleanText trims the ends and folds inner runs
    // of blanks into one, besides replacing the apostrophe.
    QString t = U("  О'Нил   и  сын ");
    TdmbADO::CleanText(t);
    EXPECT_EQ(t, U("О\"Нил и сын"));
    QString r = U("a'b'c");
    TdmbADO::ReplaceApostrophes(r);
    EXPECT_EQ(r, U("a\"b\"c"));
}

TEST(CleanNumber, BlanksGoAndTheCommaBecomesAPoint)
{
    // Inner blanks go as well, so a number typed with a thousands gap still reads as one: 1 234,5
    // becomes 1234.5. An apostrophe turns into a double quote, as in CleanText.
    QString n = U("  1 234,5 ");
    TdmbADO::CleanNumber(n);
    EXPECT_EQ(n, U("1234.5"));
    QString q = U("1'2");
    TdmbADO::CleanNumber(q);
    EXPECT_EQ(q, U("1\"2"));
}

TEST(SqlNumber, OnlyNumbersPassEverythingElseIsRefusedWithAMessage)
{
    // Accepted are ASCII digits with an optional leading minus and at most one decimal part that
    // has digits on both sides of its point. A plus sign, an exponent, a hexadecimal prefix and
    // the digits of other scripts are refused.
    const struct {
        const char *in;
        const char *sql; // nullptr: refused
    } cases[] = {
        {"12", "12"},   {" 1 2 ", "12"}, {"-7", "-7"},     {"3,25", "3.25"},    {"0.5", "0.5"},
        {"", nullptr},  {"12 or 1=1", nullptr}, {"1;drop table consts", nullptr}, {"1e5", nullptr},
        {"+1", nullptr}, {".5", nullptr}, {"5.", nullptr}, {"1.2.3", nullptr}, {"--1", nullptr},
        {"'1'", nullptr}, {"١٢", nullptr}, {"0x10", nullptr},
    };
    for (const auto &c : cases) {
        const TSqlValue v = TdmbADO::SqlNumber(QString::fromUtf8(c.in), U("Код"));
        if (c.sql) {
            EXPECT_FALSE(v.IsRefused()) << c.in;
            EXPECT_EQ(v.Sql(), QString::fromUtf8(c.sql)) << c.in;
        } else {
            // A refused value carries no SQL text at all, so the input cannot slip into a
            // statement through Sql().
            EXPECT_TRUE(v.IsRefused()) << c.in;
            EXPECT_TRUE(v.Sql().isEmpty()) << c.in;
        }
    }
    // The message quotes the input and names the field when a caption is given. Blank input has a
    // message of its own.
    EXPECT_EQ(TdmbADO::SqlNumber(U("12 or 1=1"), U("Код константы")).Refusal(),
              U("Значение «12 or 1=1» поля «Код константы» не является числом!"));
    EXPECT_EQ(TdmbADO::SqlNumber(U("x")).Refusal(), U("Значение «x» не является числом!"));
    EXPECT_EQ(TdmbADO::SqlNumber(U(" "), U("Код")).Refusal(), U("Пустое значение поля «Код» вместо числа!"));
    // An empty number is refused and also marked as empty. DeleteById depends on the difference:
    // it answers an empty id with code 2 and no box, and any other refused id with code 1 and a
    // message.
    EXPECT_TRUE(TdmbADO::SqlNumber(QString()).IsEmpty());
    EXPECT_FALSE(TdmbADO::SqlNumber(U("x")).IsEmpty());
}

// Ids, classes and groups: a fraction is refused, not rounded by the integer column.
TEST(SqlInteger, OnlyWholeNumbersPass)
{
    // The form of the text decides, not its value: 7.0 is refused although it is whole. Blanks are
    // removed first, as for SqlNumber, so 1 2 passes as 12.
    const struct {
        const char *in;
        const char *sql; // nullptr: refused
    } cases[] = {
        {"12", "12"}, {" 1 2 ", "12"}, {"-7", "-7"}, {"0", "0"},
        {"3,25", nullptr}, {"0.5", nullptr}, {"7.0", nullptr}, {"", nullptr}, {"   ", nullptr},
        {"12 or 1=1", nullptr}, {"1;drop table od_students", nullptr}, {"NULL", nullptr}, {"1e5", nullptr},
    };
    for (const auto &c : cases) {
        const TSqlValue v = TdmbADO::SqlInteger(QString::fromUtf8(c.in), U("Класс"));
        if (c.sql) {
            EXPECT_FALSE(v.IsRefused()) << c.in;
            EXPECT_EQ(v.Sql(), QString::fromUtf8(c.sql)) << c.in;
        } else {
            EXPECT_TRUE(v.IsRefused()) << c.in;
            EXPECT_TRUE(v.Sql().isEmpty()) << c.in;
        }
    }
    EXPECT_EQ(TdmbADO::SqlInteger(U("5,5"), U("Класс")).Refusal(), U("Значение «5,5» поля «Класс» не является целым числом!"));
    EXPECT_EQ(TdmbADO::SqlInteger(U(" "), U("Класс")).Refusal(), U("Пустое значение поля «Класс» вместо целого числа!"));
    EXPECT_EQ(TdmbADO::SqlInteger(U("x")).Refusal(), U("Значение «x» не является целым числом!"));
}

TEST(SqlText, TheApostropheRuleBetweenApostrophes)
{
    // The apostrophe inside becomes a double quote, so the two outer apostrophes are the only ones
    // in the literal.
    EXPECT_EQ(TdmbADO::SqlText(U("О'Нил")).Sql(), U("'О\"Нил'"));
    // Blanks are the caller's business (NormalizeValues); a backslash stays one backslash.
    EXPECT_EQ(TdmbADO::SqlText(U(" a\\b ")).Sql(), U("' a\\b '"));
    // A null string becomes an empty literal and not NULL; a caller who wants NULL has to use
    // SqlNull.
    EXPECT_EQ(TdmbADO::SqlText(QString()).Sql(), U("''"));
    EXPECT_FALSE(TdmbADO::SqlText(U("x')--")).IsRefused());
    // Text is never refused here for what it contains: the apostrophe that would have closed the
    // literal is replaced, and the rest stays plain text inside it.
    EXPECT_EQ(TdmbADO::SqlText(U("x')--")).Sql(), U("'x\")--'"));
    EXPECT_EQ(TdmbADO::SqlDate(U("05.03.2009")).Sql(), U("'2009-03-05'"));
    // SqlDate puts its input through the same turning round as DateToIso, and a text without
    // digits leaves just the two dashes.
    EXPECT_EQ(TdmbADO::SqlDate(U("x'); drop")).Sql(), U("'--'"));
    EXPECT_EQ(TdmbADO::SqlNull().Sql(), U("NULL"));
}

// A text stored to be used again keeps its apostrophes: each one doubled, nothing else touched.
TEST(SqlExactText, ApostrophesDoubledTheRestAsItIs)
{
    // Unlike SqlText, which replaces an apostrophe, this keeps the text exact. Two apostrophes
    // become four by doubling, and the outer pair makes six.
    const struct {
        const char *in;
        const char *sql;
    } cases[] = {
        {"O'Neil's form.xlsx", "'O''Neil''s form.xlsx'"},
        {"x');drop table t;--", "'x'');drop table t;--'"},
        {"''", "''''''"},
        {" a\\b  \"c\" ", "' a\\b  \"c\" '"},
        {"", "''"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        const TSqlValue v = TdmbADO::SqlExactText(U(c.in));
        EXPECT_EQ(v.Sql(), U(c.sql));
        EXPECT_FALSE(v.IsRefused());
    }
    // IsEmpty tells about the input: the value counts as empty although its SQL is the two
    // apostrophes of an empty literal.
    EXPECT_TRUE(TdmbADO::SqlExactText(QString()).IsEmpty());
}

TEST(BaseFileName, OnlyTheLastPieceOfAPathCounts)
{
    // Both kinds of slash separate, whatever the platform. A path whose last piece is empty, a dot
    // or two dots has no base name, and the empty result lets SaveBlobToFile refuse it.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"a.xls", "a.xls"},           {"../../etc/passwd", "passwd"}, {"C:\\docs\\form.xls", "form.xls"},
        {"/abs/path/b.doc", "b.doc"}, {"..", ""},                     {".", ""},
        {"dir/", ""},                 {"", ""},                       {"..\\..\\x.dll", "x.dll"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TdmbADO::BaseFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Zlib, StreamsAtLevelNineComeBackWholeAndBrokenOnesAreRefused)
{
    // The pattern repeats every 251 bytes, so 100000 bytes pack well, and half of the stream is
    // still a real beginning that lacks its end.
    QByteArray data;
    for (int i = 0; i < 100000; ++i)
        data.append(char(i * 7 % 251));
    const QByteArray z = TdmbADO::Compress(data);
    ASSERT_GE(z.size(), 2);
    EXPECT_EQ(quint8(z[0]), 0x78);
    EXPECT_EQ(quint8(z[1]), 0xDA); // the header of the maximum level
    QByteArray back;
    EXPECT_TRUE(TdmbADO::Inflate(z, back));
    EXPECT_EQ(back, data);
    // An empty result is a success here, so the caller has to look at the returned flag and not at
    // the length of the output.
    EXPECT_TRUE(TdmbADO::Inflate(TdmbADO::Compress(QByteArray()), back));
    EXPECT_TRUE(back.isEmpty());
    EXPECT_FALSE(TdmbADO::Inflate(z.left(z.size() / 2), back));
    EXPECT_FALSE(TdmbADO::Inflate(QByteArray("not zlib at all"), back));
    EXPECT_FALSE(TdmbADO::Inflate(QByteArray(), back));
    // A stream unpacking past the limit is refused, one at the limit taken whole.
    EXPECT_TRUE(TdmbADO::Inflate(z, back, data.size()));
    EXPECT_EQ(back, data);
    EXPECT_FALSE(TdmbADO::Inflate(z, back, data.size() - 1));
    // The output still held the data of the call before, so a refusal has to empty it; otherwise a
    // caller could take old bytes for new ones.
    EXPECT_TRUE(back.isEmpty());
}

// ---- record cache -----------------------------------------------------------------------------

TEST(SelectRecords, KeysAreUniqueWithoutRegardToLetterCase)
{
    // Add returns -1 for a new key. For a known key it returns the index of the record and
    // overwrites its value and extra, so the count stays the same.
    TSelectRecords c;
    EXPECT_EQ(c.Add(U("12"), U("Выдано"), U("xmlstate")), -1);
    EXPECT_EQ(c.Add(U("ab"), U("x"), U("y")), -1);
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(c.Add(U("12"), U("Загружено"), U("другое")), 0);
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(c.GetValue(0), U("Загружено"));
    EXPECT_EQ(c.GetExtra(0), U("другое"));
    EXPECT_EQ(c.IndexOf(U("AB")), 1);
    EXPECT_EQ(c.Add(U("AB"), U("z"), QString()), 1);
    EXPECT_EQ(c.GetKey(1), U("ab")); // the key stays as first added
    // An unknown key and an index outside the list both give a null string and no error.
    EXPECT_EQ(c.ValueByKey(U("nothing")), QString());
    EXPECT_EQ(c.ValueByKey(U("Ab")), U("z"));
    EXPECT_EQ(c.GetKey(5), QString());
    EXPECT_EQ(c.GetValue(-1), QString());

    // An index equal to the count or below zero is ignored. A deletion moves the later records
    // down: ab goes from index 1 to 0.
    c.Delete(c.Count());
    c.Delete(-1);
    EXPECT_EQ(c.Count(), 2);
    c.Delete(0);
    EXPECT_EQ(c.Count(), 1);
    EXPECT_EQ(c.GetKey(0), U("ab"));
    c.Clear();
    EXPECT_EQ(c.Count(), 0);
    EXPECT_EQ(c.IndexOf(U("ab")), -1);
}

// ---- list-view definition --------------------------------------------------------------------

class ListView : public testing::Test {
protected:
    // Declared before path, whose initializer uses it: members are initialized in the order of
    // their declaration.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("stavrel.wf"));

    // Three columns a, b, c in section "vsql_t", with the given stored order (nullptr: no key).
    TVSQL *make(std::initializer_list<const char *> stored)
    {
        IniFile ini(path);
        const char *names[] = {"a", "b", "c"};
        int i = 0;
        // A nullptr entry writes no key but still moves on to the next name, so {nullptr, "2",
        // "1"} stores values for b and c and none for a.
        for (const char *v : stored) {
            if (v)
                ini.writeString(QStringLiteral("vsql_t"), QStringLiteral("gr_order_") + QString::fromLatin1(names[i]),
                                QString::fromLatin1(v));
            ++i;
        }
        // The fixture owns the view. A second call destroys the one before, so a pointer from an
        // earlier call must not be used after it.
        m_view = std::make_unique<TVSQL>(3, 0, path);
        for (int c = 0; c < 3; ++c)
            m_view->SetColumn(c, QString::fromLatin1(names[c]), QStringLiteral("Col ") + QString::fromLatin1(names[c]));
        // Names and columns have to be set before the order is loaded, because the section is the
        // view's name and each key ends with a column's name.
        m_view->SetName(QStringLiteral("vsql_t"));
        m_view->LoadColumnOrder();
        return m_view.get();
    }
    // Lists the column index shown at each place, from the first place to the last.
    static QList<int> order(const TVSQL &v)
    {
        QList<int> o;
        for (int p = 0; p < v.ColumnCount(); ++p)
            o.append(v.GetOrder(p));
        return o;
    }

private:
    std::unique_ptr<TVSQL> m_view;
};

TEST_F(ListView, StartsWithTheIdKeysAndTheSizeGiven)
{
    TVSQL v(2, 1, path);
    EXPECT_EQ(v.ColumnCount(), 2);
    EXPECT_EQ(v.ExtraCount(), 1);
    EXPECT_EQ(v.GetEditKey(), U("id"));
    EXPECT_EQ(v.GetLocateKey(), U("id"));
    EXPECT_EQ(v.OrderKeyPrefix(), U("gr_order_"));
    EXPECT_EQ(v.SettingsPath(), path);
    EXPECT_EQ(order(v), (QList<int>{0, 1}));
    // A size with no columns is ignored as a whole: the extras stay at 1 and do not become 5.
    v.SetSize(0, 5);
    EXPECT_EQ(v.ColumnCount(), 2);
    EXPECT_EQ(v.ExtraCount(), 1);
    v.SetKeys(U("kod"));
    EXPECT_EQ(v.GetEditKey(), U("kod"));
    EXPECT_EQ(v.GetLocateKey(), U("kod"));
    v.Clear();
    EXPECT_EQ(v.ColumnCount(), 0);
    EXPECT_EQ(v.GetColumn(0, 0), QString());
}

TEST_F(ListView, TheStoredColumnOrderAndItsRepairs)
{
    // A missing or unreadable entry takes its own place as the default. After that the list has to
    // be a permutation, or the whole of it falls back to 0, 1, 2. So x, 0, 2 becomes 0, 0, 2,
    // which repeats a column and is reset.
    const struct {
        const char *what;
        std::initializer_list<const char *> stored;
        QList<int> order;
    } cases[] = {
        {"no keys", {nullptr, nullptr, nullptr}, {0, 1, 2}},
        {"a stored permutation", {"2", "0", "1"}, {2, 0, 1}},
        {"a repeated entry", {"0", "0", "1"}, {0, 1, 2}},
        {"an entry past the columns", {"3", "0", "1"}, {0, 1, 2}},
        {"a negative entry", {"1", "-1", "0"}, {0, 1, 2}},
        {"some keys only: the rest default to their place", {nullptr, "2", "1"}, {0, 2, 1}},
        {"an unreadable entry defaults to its place", {"x", "2", "1"}, {0, 2, 1}},
        {"an unreadable entry that repeats one", {"x", "0", "2"}, {0, 1, 2}},
    };
    for (const auto &c : cases) {
        // Without this, keys written by an earlier case would stay in the file and fill the places
        // that this case leaves without a key.
        QFile::remove(path);
        TVSQL *v = make(c.stored);
        EXPECT_EQ(order(*v), c.order) << c.what;
    }
}

TEST_F(ListView, TheSelectListFollowsTheOrderAndEndsWithTheExtras)
{
    // The value stored under the name of column a is the column shown at the first place, not the
    // place of a. With 2, 0, 1 the first place shows column 2, which is c, then come a and b.
    TVSQL *v = make({"2", "0", "1"});
    v->BuildSelectList();
    EXPECT_EQ(v->GetSelectList(), U(" select c, a, b"));

    TVSQL w(2, 2, path);
    w.SetColumn(0, U("id"), U("id"));
    w.SetColumn(1, U("name"), U("Имя"));
    w.SetExtra(0, U("x.kind"));
    w.SetExtra(1, U("x.type"));
    // An index past the two extras given to the constructor is ignored and does not make the list
    // longer.
    w.SetExtra(7, U("ignored"));
    w.BuildSelectList();
    EXPECT_EQ(w.GetSelectList(), U(" select id, name, x.kind, x.type"));
}

TEST_F(ListView, TheOrderGoesBackToTheSettingsFileUnderTheViewsName)
{
    TVSQL *v = make({nullptr, nullptr, nullptr});
    v->SetOrder(0, 1);
    v->SetOrder(1, 2);
    v->SetOrder(2, 0);
    v->SaveColumnOrder();
    IniFile ini(path);
    EXPECT_EQ(ini.readString(U("vsql_t"), U("gr_order_a")), U("1"));
    EXPECT_EQ(ini.readString(U("vsql_t"), U("gr_order_c")), U("0"));
    // The empty list writes no keys, so the order can come just from what SaveColumnOrder wrote.
    // The call also destroys the view behind v.
    TVSQL *again = make({});
    EXPECT_EQ(order(*again), (QList<int>{1, 2, 0}));
}

TEST_F(ListView, TheFromClauseJoinsTheFilters)
{
    TVSQL v(1, 0, path);
    // The source is wrapped as a subquery named x. Filters sit in numbered slots and are joined
    // with "and" in slot order; empty slots are skipped.
    v.SetSource(U(" select id from t"));
    EXPECT_EQ(v.GetFromClause(), U(" from ( select id from t)x "));
    v.SetFilter(0, U("a=1"));
    v.SetFilter(2, U("b=2"));
    EXPECT_EQ(v.GetFromClause(), U(" from ( select id from t where a=1 and b=2)x "));
    v.SetFilter(0, QString());
    EXPECT_EQ(v.GetFromClause(), U(" from ( select id from t where b=2)x "));
    // This source has a where of its own, so the filter is added to it with "and" and not with a
    // second where.
    v.SetSource(U(" select id from t where blocked=false"));
    EXPECT_EQ(v.GetFromClause(), U(" from ( select id from t where blocked=false and b=2)x "));

    TVSQL s(1, 0, path);
    // Setting slot 3 first makes the slots below it exist as empty ones. A negative slot is
    // ignored.
    s.SetFilter(3, U("c"));
    EXPECT_EQ(s.GetFilter(0), QString());
    EXPECT_EQ(s.GetFilter(2), QString());
    EXPECT_EQ(s.GetFilter(3), U("c"));
    s.SetFilter(-1, U("ignored"));
}

TEST_F(ListView, TranslateColumnPrefersTheNameThenTheCaption)
{
    TVSQL v(3, 0, path);
    // The names and captions cross on purpose. "id" is the name of column 0 and the caption of
    // column 1, and the name wins, so its caption comes back. "Other" is just a caption, so the
    // name of its column comes back.
    v.SetColumn(0, U("id"), U("Код"));
    v.SetColumn(1, U("name"), U("id"));
    v.SetColumn(2, U("Код"), U("Other"));
    EXPECT_EQ(v.TranslateColumn(U("id")), U("Код"));
    EXPECT_EQ(v.TranslateColumn(U("Other")), U("Код"));
    EXPECT_EQ(v.TranslateColumn(U("Код")), U("Other"));
    // The comparison regards letter case, so NAME does not find name.
    EXPECT_EQ(v.TranslateColumn(U("NAME")), QString());
    EXPECT_EQ(v.GetColumn(1, 1), U("id"));
    EXPECT_EQ(v.GetColumn(1, 2), QString());
    EXPECT_EQ(v.GetColumn(9, 0), QString());
}

TEST(DeclaredList, TheSelectTextOfItemsRelationsJoinsAndConditions)
{
    // An item is the expression, the name it gets in the result and the caption. The caption takes
    // no part in the SQL text.
    const TViewItem id{U("t.id"), U("id"), U("id")};
    const TViewItem name{U("name"), U("name"), U("Имя")};
    const struct {
        const char *what;
        TViewDeclaration declaration;
        QString text;
    } cases[] = {
        {"one relation", {.items = {id, name}, .relations = {U("t")}}, U(" select t.id as id, name as name from t")},
        {"a condition alone", {.items = {id}, .relations = {U("t")}, .conditions = {U("id!=1")}},
         U(" select t.id as id from t where id!=1")},
        {"joins first, then conditions",
         {.items = {id, {U("u.x"), U("ux"), U("X")}},
          .relations = {U("t"), U("u"), U("v")},
          .joins = {{U("t.uid"), U("u.id")}, {U("u.vid"), U("v.id")}},
          .conditions = {U("t.blocked=FALSE"), U("v.k= 3")}},
         U(" select t.id as id, u.x as ux from t, u, v where t.uid=u.id and u.vid=v.id and t.blocked=FALSE and v.k= 3")},
    };
    // Joins are pairs compared with an equals sign. Conditions go in as written, which is why the
    // blank in "v.k= 3" stays.
    for (const auto &c : cases)
        EXPECT_EQ(c.declaration.SelectText(), c.text) << c.what;
}

TEST(DeclaredList, ItemsComeFromTheTablesDescription)
{
    const TTableDescription d{
        .table = U("books"),
        .key = U("id"),
        .keyCaption = U("Код"),
        .columns = {{.name = U("namebook"), .caption = U("Наименование")}, {.name = U("izdvo"), .caption = U("Изд.")}},
    };
    EXPECT_EQ(d.Qualified(1), U("books.izdvo"));
    EXPECT_EQ(d.QualifiedKey(), U("books.id"));
    // Bare naming leaves out the table's name before the column. The result name is the plain
    // column name both ways.
    const TViewDeclaration list{
        .items = {d.KeyItem(), d.Item(0), d.Item(1, TNaming::Bare), d.KeyItem(TNaming::Bare)},
        .relations = {d.table},
    };
    EXPECT_EQ(list.SelectText(), U(" select books.id as id, books.namebook as namebook, izdvo as izdvo, id as id from books"));
    EXPECT_EQ(list.items[0].caption, U("Код"));
    EXPECT_EQ(list.items[2].caption, U("Изд."));
}

TEST_F(ListView, ADeclarationDefinesTheColumnsKeysSourceNameAndStoredOrder)
{
    // The order is stored before Define runs, since Define loads it under the name it is given.
    IniFile(path).writeString(U("vsql_t"), U("gr_order_a"), U("1"));
    IniFile(path).writeString(U("vsql_t"), U("gr_order_b"), U("0"));
    // The view starts with other sizes and a filter, so the checks below show that Define replaces
    // them and does not add to them.
    TVSQL v(5, 2, path);
    v.SetFilter(0, U("kept"));
    const TViewDeclaration d{.items = {{U("t.a"), U("a"), U("A")}, {U("b"), U("b"), U("B")}}, .relations = {U("t")}};
    v.Define(d, U("vsql_t"), U("a"));
    EXPECT_EQ(v.ColumnCount(), 2);
    EXPECT_EQ(v.ExtraCount(), 0);
    EXPECT_EQ(v.GetColumn(1, 0), U("b"));
    EXPECT_EQ(v.GetColumn(1, 1), U("B"));
    EXPECT_EQ(v.GetEditKey(), U("a"));
    EXPECT_EQ(v.GetLocateKey(), U("a"));
    EXPECT_EQ(v.GetName(), U("vsql_t"));
    EXPECT_EQ(v.GetSource(), d.SelectText());
    EXPECT_EQ(order(v), (QList<int>{1, 0}));
    // A new definition starts without the filters of the one before.
    EXPECT_EQ(v.GetFilter(0), QString());
}

// ---- slot order -----------------------------------------------------------------------------

TEST(TableContract, TheFifteenSlotsKeepThePluginsOrder)
{
    // SlotOf gives the place of a virtual method in the class's table of virtual functions.
    // Plugins call by place, so a virtual method added or moved before another one shifts the
    // numbers after it and breaks them.
    EXPECT_EQ(SlotOf(&Tdbtable::ReadRecord), 0);
    EXPECT_EQ(SlotOf(&Tdbtable::IdentifyRecord), 1);
    EXPECT_EQ(SlotOf(&Tdbtable::IsChanged), 2);
    EXPECT_EQ(SlotOf(&Tdbtable::InsertRecord), 3);
    EXPECT_EQ(SlotOf(&Tdbtable::UpdateRecord), 4);
    EXPECT_EQ(SlotOf(&Tdbtable::SetRecordId), 5);
    EXPECT_EQ(SlotOf(&Tdbtable::ResetRecord), 6);
    EXPECT_EQ(SlotOf(&Tdbtable::MakeSqlValues), 7);
    EXPECT_EQ(SlotOf(&Tdbtable::NormalizeValues), 8);
    EXPECT_EQ(SlotOf(&Tdbtable::CheckValues), 9);
    EXPECT_EQ(SlotOf(&Tdbtable::CachedIndexOf), 10);
    EXPECT_EQ(SlotOf(&Tdbtable::PrepareView), 11);
    EXPECT_EQ(SlotOf(&Tdbtable::ShowEditor), 12);
    EXPECT_EQ(SlotOf(&Tdbtable::ShowList), 13);
    EXPECT_EQ(SlotOf(&Tdbtable::ClearValues), 14);
    // A table class overrides them in place.
    EXPECT_EQ(SlotOf(&Tconsts::ReadRecord), 0);
    EXPECT_EQ(SlotOf(&Tconsts::PrepareView), 11);
    EXPECT_EQ(SlotOf(&Tconsts::ClearValues), 14);
}

} // namespace
