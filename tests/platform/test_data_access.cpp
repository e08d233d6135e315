// The data-access layer against the local cluster through the data source dbspg:
// connecting with the programs' ADO string, field texts, navigation, locating, bytes,
// failing statements, scripts and a lost connection.

#include "AdoConnectionString.h"
#include "DataSet.h"
#include "DbConnection.h"
#include "OdbcQuirks.h"
#include "QtPrinters.h"
#include "SqlCommand.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QDate>
#include <QRandomGenerator>
#include <QSize>
#include <QSqlDriver>
#include <QUuid>

#include <gmock/gmock.h>

#include <clocale>
#include <functional>
#include <string>

#include <sql.h>
#include <sqlext.h>

namespace {

using testing::HasSubstr;

// The test library prints and matches std::string readily, so messages are turned into UTF-8
// before they are streamed or searched.
std::string str(const QString &s) { return s.toStdString(); }

// A failure for each row (the first five) that `right` finds wrong; `i` counts rows from 1.
void expectRows(int rows, const std::function<bool(int r, int i)> &right)
{
    // Failures are added by hand and counted because results here run to 300,000 rows, and one
    // broken column would otherwise flood the log. With no rows `right` is not called at all, so
    // the number of rows has to be checked separately.
    int wrong = 0;
    for (int r = 0; r < rows && wrong < 5; ++r)
        if (!right(r, r + 1)) {
            ADD_FAILURE() << "row " << r + 1;
            ++wrong;
        }
}

QString ownerString(const QString &database)
{
    return adoConnectionString(database, testdb::host(), testdb::port(), testdb::adminLogin(),
                               testdb::adminPassword());
}

// Each test gets its own fixture object and so its own open connection, while the database belongs
// to the suite. Tables made by one test can therefore still be there for the next, which is why
// the scratch tables have different names.
class DataAccess : public testdb::DatabaseTest {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the test library skip the test body, so no test runs on a
        // connection that did not open.
        ASSERT_TRUE(conn.open(ownerString(dbName))) << str(conn.lastError().text);
    }

    // Runs a command that must work.
    void run(const QString &sql)
    {
        // The ASSERT returns from this helper only. The calling test is marked as failed but
        // continues with its next line.
        SqlCommand cmd(&conn);
        ASSERT_TRUE(cmd.execute(sql)) << str(sql) << ": " << str(cmd.lastError().text);
    }

    // The first cell of the first row, read through a data set of its own so that the caller's
    // rows are untouched. A fatal ASSERT needs a function without a return value, so a failed
    // select is recorded with ADD_FAILURE and gives an empty text.
    QString single(const QString &sql)
    {
        DataSet ds;
        if (!ds.open(conn, sql)) {
            ADD_FAILURE() << str(sql) << ": " << str(ds.lastError().text);
            return {};
        }
        return ds.text(0, 0);
    }

    DbConnection conn;
};

// Rows read either way: in one exchange, or as a large result through the driver's cursor.
class Reading : public DataAccess, public testing::WithParamInterface<bool> {
protected:
    // Opens the select (its %1 the number of rows) the test's way; whether all the rows came.
    testing::AssertionResult readRows(DataSet &ds, const QString &select, int rows)
    {
        // Has to be set before the open, which is when the rows are read. In the selects passed
        // here the modulo sign is followed by a space, as in "i % 11", because arg() would take
        // "%11" for a place marker.
        ds.setLargeResult(GetParam());
        if (!ds.open(conn, select.arg(rows)))
            return testing::AssertionFailure() << str(ds.lastError().text);
        // Checked before any value is compared, so that the callers' loops over the expected
        // number of rows stay inside the result.
        if (ds.rowCount() != rows)
            return testing::AssertionFailure() << ds.rowCount() << " rows of " << rows;
        return testing::AssertionSuccess();
    }
};

// Runs every Reading test twice and names the runs by the way of reading, so a failure shows at
// once which of the two is broken.
INSTANTIATE_TEST_SUITE_P(Ways, Reading, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "ThroughTheCursor" : "InOneExchange";
                         });

// ---- field texts ----------------------------------------------------------------------

struct TextCase {
    // An SQL expression in UTF-8, put into "select ... as v"; the text and the kind beside it are
    // what the data set must report for it.
    const char *expression;
    const char *text;
    FieldKind kind;
};

class FieldTexts : public DataAccess, public testing::WithParamInterface<TextCase> {};

TEST_P(FieldTexts, FollowTheSystemsForms)
{
    const TextCase &c = GetParam();
    DataSet ds;
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select %1 as v").arg(QString::fromUtf8(c.expression))))
        << str(ds.lastError().text);
    ASSERT_EQ(ds.rowCount(), 1);
    // The column is selected as v and asked for as V: field names are found without regard to
    // case.
    EXPECT_EQ(ds.fieldText(QStringLiteral("V")), QString::fromUtf8(c.text)) << c.expression;
    EXPECT_EQ(ds.fieldKind(0), c.kind) << c.expression;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldTexts,
    testing::Values(
        TextCase{"null::int", "", FieldKind::Integer}, TextCase{"null::text", "", FieldKind::Text},
        TextCase{"null::date", "", FieldKind::Date}, TextCase{"null::boolean", "", FieldKind::Boolean},
        TextCase{"42", "42", FieldKind::Integer}, TextCase{"(-7)::smallint", "-7", FieldKind::Integer},
        TextCase{"0", "0", FieldKind::Integer}, TextCase{"(-10)::int", "-10", FieldKind::Integer},
        // Beyond a double's 53 bits: integers never pass through floating point.
        TextCase{"9007199254740993::bigint", "9007199254740993", FieldKind::Integer},
        TextCase{"1234.5", "1234,5", FieldKind::Number},
        TextCase{"1234.50::numeric(10,2)", "1234,5", FieldKind::Number},
        TextCase{"0.1::float8 + 0.2::float8", "0,3", FieldKind::Number},
        TextCase{"1::float8 / 3", "0,333333333333333", FieldKind::Number},
        TextCase{"123456789012345678::numeric", "1,23456789012346E17", FieldKind::Number},
        TextCase{"(-0.5)::real", "-0,5", FieldKind::Number}, TextCase{"100::numeric", "100", FieldKind::Number},
        TextCase{"date '2009-03-05'", "05.03.2009", FieldKind::Date},
        TextCase{"'05.03.2009'::date", "05.03.2009", FieldKind::Date},
        TextCase{"timestamp '2009-03-05 07:08:09.678'", "05.03.2009 07:08:09", FieldKind::Timestamp},
        TextCase{"time '12:30:05'", "12:30:05", FieldKind::Time},
        TextCase{"timestamp(0) '2009-03-05 07:08:09'", "05.03.2009 07:08:09", FieldKind::Timestamp},
        TextCase{"time(0) '12:30:05'", "12:30:05", FieldKind::Time},
        TextCase{"timetz '12:30:05+03'", "12:30:05+03", FieldKind::Text},
        TextCase{"interval '1 day 02:00'", "1 day 02:00:00", FieldKind::Text},
        TextCase{"'имя'::name", "имя", FieldKind::Text},
        TextCase{"2::smallint + 0.5::real", "2,5", FieldKind::Number},
        TextCase{"true", "True", FieldKind::Boolean}, TextCase{"false", "False", FieldKind::Boolean},
        TextCase{"'Ёжик в тумане: «ёлка»'::text", "Ёжик в тумане: «ёлка»", FieldKind::Text},
        TextCase{"'ÿ߿ ё'::text", "ÿ߿ ё", FieldKind::Text},
        TextCase{"'ё€ 😀 ߿'::text", "ё€ 😀 ߿", FieldKind::Text},
        TextCase{"''::text", "", FieldKind::Text},
        TextCase{"(-9223372036854775807 - 1)::bigint", "-9223372036854775808", FieldKind::Integer},
        TextCase{"9223372036854775807::bigint", "9223372036854775807", FieldKind::Integer},
        TextCase{"'Щука'::varchar(10)", "Щука", FieldKind::Text},
        TextCase{"'a'::char(3)", "a  ", FieldKind::Text},
        TextCase{"E'line 1\\nline 2\\r\\nline 3'", "line 1\nline 2\r\nline 3", FieldKind::Text},
        TextCase{"'it''s C:\\path ? :name {d ''x''}'", "it's C:\\path ? :name {d 'x'}", FieldKind::Text},
        TextCase{"'ab'::bytea", "", FieldKind::Binary}));

TEST_F(DataAccess, DatesOfEveryYearReadDayFirst)
{
    // Every 97th day from the first year to the last the text form has, leap days among them,
    // and days outside those years; as QDate writes them.
    DataSet ds;
    // The last step is 37650 * 97 = 3,652,050 days after the first date, eight days before the end
    // of year 9999. The eight picked dates follow, 37,659 rows in all.
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select d from (select date '0001-01-01' + i * 97 as d "
                                             "from generate_series(0, 37650) i union all select unnest(array["
                                             "date '2000-02-29', date '1900-02-28', date '1900-03-01', "
                                             "date '1600-02-29', date '9999-12-31', date '4714-11-24 BC', "
                                             "date '0001-12-31 BC', date '10000-01-01'])) x")))
        << str(ds.lastError().text);
    ASSERT_GT(ds.rowCount(), 37000);
    expectRows(ds.rowCount(), [&](int r, int) {
        // From year 1 on the expected text comes from QDate's own formatting; for the years before
        // it, where that format does not serve, from OdbcQuirks::dateText.
        const QDate d = ds.rawValue(r, 0).toDate();
        const QString expected = d.year() >= 1 ? d.toString(QStringLiteral("dd.MM.yyyy")) : OdbcQuirks::dateText(d);
        return d.isValid() && ds.text(r, 0) == expected;
    });
    // The loop compares a cell's text with the date of the same cell, so a date misread alike in
    // both would pass. These two rows are held against fixed texts. They are counted from the end,
    // so dates added to the array shift them.
    EXPECT_EQ(ds.text(ds.rowCount() - 5, 0), QStringLiteral("29.02.1600"));
    EXPECT_EQ(ds.text(ds.rowCount() - 4, 0), QStringLiteral("31.12.9999"));
}

TEST_F(DataAccess, NullAndEmptyTextDifferOnlyInIsNull)
{
    DataSet ds;
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select ''::text as e, null::text as n, 0 as z, null::int as nz")));
    // QString treats null and empty as equal in comparisons, so these two lines cannot tell the
    // values apart; only fieldIsNull does.
    EXPECT_EQ(ds.fieldText(QStringLiteral("e")), QString());
    EXPECT_EQ(ds.fieldText(QStringLiteral("n")), QString());
    EXPECT_FALSE(ds.fieldIsNull(QStringLiteral("e")));
    EXPECT_TRUE(ds.fieldIsNull(QStringLiteral("n")));
    // An int column is delivered as a 64-bit integer, and a NULL in it still carries that type, so
    // code that looks at the type need not handle NULL separately.
    EXPECT_EQ(ds.rawValue(0, 2), QVariant(qlonglong(0)));
    EXPECT_TRUE(ds.rawValue(0, 3).isNull());
    EXPECT_EQ(ds.rawValue(0, 3).metaType(), QMetaType::fromType<qlonglong>());
}

TEST_P(Reading, LongTextsAndBinaryValuesComeBackWhole)
{
    // Longer than the driver's MaxLongVarcharSize and than one piece of reading.
    QString text;
    // Builds the same 90,000 characters as the select: ten groups of three characters, repeated
    // 3000 times. In UTF-8 they take 120,000 bytes.
    for (int i = 0; i < 30000; ++i)
        text += QStringLiteral("ж%1;").arg(i % 10);
    DataSet ds;
    ds.setLargeResult(GetParam());
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select repeat('ж0;ж1;ж2;ж3;ж4;ж5;ж6;ж7;ж8;ж9;', 3000) as t")));
    // The sizes are compared first and on their own, so that a cut text fails with readable
    // numbers.
    EXPECT_EQ(ds.fieldText(QStringLiteral("t")).size(), text.size());
    EXPECT_TRUE(ds.fieldText(QStringLiteral("t")) == text); // too long to print
}

TEST_P(Reading, ValuesOfEveryLengthAcrossManyRowsKeepTheirPlace)
{
    // Lengths from 0 to 700 cross the part of a value read with its row and the groups of
    // rows read at a time; NULLs and empty values lie between them.
    DataSet ds;
    ds.setLargeResult(GetParam());
    // The two columns become NULL in different rhythms, so each mix occurs: row 3 has only the
    // text NULL, row 4 only the bytes, and row 24 both. Row 0 has an empty text and empty bytes,
    // which must not turn into NULL.
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select i, case when i % 7 = 3 then null else repeat('я', i) end as t, "
                                             "case when i % 5 = 4 then null else decode(repeat('a5', i), 'hex') "
                                             "end as b from generate_series(0, 700) i order by i")))
        << str(ds.lastError().text);
    ASSERT_EQ(ds.rowCount(), 701);
    int wrong = 0;
    // Walks with first, next and eof, so the current row is tested along with the values; the
    // number in the row itself says what to expect.
    for (ds.first(); !ds.eof(); ds.next()) {
        const int i = ds.fieldText(0).toInt();
        const bool textNull = i % 7 == 3;
        const bool bytesNull = i % 5 == 4;
        if (ds.fieldIsNull(1) != textNull || ds.fieldText(1) != (textNull ? QString() : QString(i, QChar(u'я')))
            || ds.fieldIsNull(2) != bytesNull
            || ds.fieldBytes(2) != (bytesNull ? QByteArray() : QByteArray(i, char(0xa5)))) {
            ADD_FAILURE() << "row " << i;
            if (++wrong > 5)
                break;
        }
    }
}

TEST_P(Reading, ManyRowsComeWholeAndInOrderAcrossRoundTripsAndBlocks)
{
    // More rows than one round trip of the cursor and than one block of stored texts; texts
    // short and long (past the bytes bound per cell), Cyrillic, NULLs and numbers between.
    const int rows = 30003;
    DataSet ds;
    ASSERT_TRUE(readRows(ds, QStringLiteral("select i, case when i % 11 = 5 then null "
                                            "else repeat('ё', i % 301) || i end as t, i * 0.5 as half "
                                            "from generate_series(1, %1) i order by i"), rows));
    // Halves are exact in binary, so the numbers can be compared for equality without a tolerance.
    expectRows(rows, [&](int r, int i) {
        const bool null = i % 11 == 5;
        const QString t = null ? QString() : QString(i % 301, QChar(u'ё')) + QString::number(i);
        return ds.text(r, 0) == QString::number(i) && ds.isNull(r, 1) == null && ds.text(r, 1) == t
            && ds.rawValue(r, 2) == QVariant(i * 0.5);
    });
    // Row 29808 has 29808 mod 301 = 9 letters before its number and is not one of the NULL rows,
    // as 29808 mod 11 is also 9. It lies near the end, so the search has to pass nearly all the
    // rows.
    const QString late = QString(9, QChar(u'ё')) + QStringLiteral("29808");
    // The first ten characters are nine letters and "2". No row has exactly that text, so without
    // the partial option nothing may be found.
    EXPECT_FALSE(ds.locate(QStringLiteral("t"), late.left(10)));
    EXPECT_TRUE(ds.locate(QStringLiteral("t"), late));
    EXPECT_EQ(ds.currentRow(), 29807);
    EXPECT_EQ(ds.fieldBytes(1), late.toUtf8());
    // The first match is row 3, "ёёё3", at index 2. The data set stands at index 29807 before the
    // call, so the search must not be limited to the rows after the current one.
    EXPECT_TRUE(ds.locate(QStringLiteral("t"), QStringLiteral("ЁЁЁ3"), {.partialKey = true, .caseInsensitive = true}));
    EXPECT_EQ(ds.currentRow(), 2);
}

TEST_P(Reading, AFewLongValuesAmongManyShortOnesKeepTheirPlace)
{
    // Rows of short values go into the store from the bound cells; a value longer than its
    // bound cell is read again from the driver. Both kinds in turn over many groups of rows,
    // with NULLs, numbers and dates between.
    const int rows = 30011;
    DataSet ds;
    // The order of the conditions matters: 17 mod 13 is 4, so row 17 is NULL although 17 mod 3001
    // would make it long. The first long text is in row 3018. The expectation below tests for NULL
    // first for the same reason.
    ASSERT_TRUE(readRows(ds, QStringLiteral("select i, case when i % 13 = 4 then null when i % 3001 = 17 then repeat('щ', 400) "
                                            "|| i else 'кратко ' || i end as t, i * 0.25 as q, date '2001-01-01' + i % 900 "
                                            "as d, case when i % 7 = 0 then null else decode(lpad(to_hex(i), 8, '0'), 'hex') "
                                            "end as b from generate_series(1, %1) i order by i"), rows));
    expectRows(rows, [&](int r, int i) {
        const bool null = i % 13 == 4;
        const QString t = null ? QString()
            : i % 3001 == 17 ? QString(400, QChar(u'щ')) + QString::number(i)
                             : QStringLiteral("кратко %1").arg(i);
        // Both sides pad the hexadecimal number to 8 digits, which gives four bytes: row 255 holds
        // 00 00 00 ff.
        const QByteArray b = i % 7 == 0 ? QByteArray() : QByteArray::fromHex(QByteArray::number(i, 16).rightJustified(8, '0'));
        return ds.text(r, 0) == QString::number(i) && ds.isNull(r, 1) == null && ds.text(r, 1) == t
            && ds.rawValue(r, 2) == QVariant(i * 0.25) && ds.text(r, 3) == QDate(2001, 1, 1).addDays(i % 900).toString(
                   QStringLiteral("dd.MM.yyyy"))
            && ds.bytes(r, 4) == b && ds.isNull(r, 4) == (i % 7 == 0);
    });
}

TEST_P(Reading, ColumnsOfManyMegabytesKeepEveryValue)
{
    // Columns past the few megabytes from which a column's memory comes in large regions: a
    // text column of some 25 MB, six of its values of 3 MB each (more than a region), short
    // texts and NULLs between them; integers and numbers past 2 MB, the numbers' first NULL
    // only after 250,000 rows.
    const int rows = 300000;
    DataSet ds;
    // The long texts are chosen before the NULLs here: 99999 is divisible by 3 and still holds a
    // long text. The first missing number is in row 250005, the first multiple of 7 past 250,000.
    ASSERT_TRUE(readRows(ds, QStringLiteral("select i, case when i % 50000 = 49999 then repeat('ы', 1500000) "
                                            "when i % 3 = 0 then null else repeat('ё', i % 40) || i end as t, "
                                            "case when i > 250000 and i % 7 = 0 then null else i * 0.5 end as h "
                                            "from generate_series(1, %1) i order by i"), rows));
    // Made once and shared by the six comparisons; each letter takes two bytes in UTF-8, hence 3
    // MB.
    const QString huge(1500000, QChar(u'ы'));
    expectRows(rows, [&](int r, int i) {
        // Mirrors the order of conditions in the select, so a row that is both long and divisible
        // by 3 does not count as NULL.
        const bool null = i % 3 == 0 && i % 50000 != 49999;
        const bool noNumber = i > 250000 && i % 7 == 0;
        const bool ok = ds.rawValue(r, 0) == QVariant(qlonglong(i)) && ds.isNull(r, 1) == null
            && ds.isNull(r, 2) == noNumber && (noNumber || ds.rawValue(r, 2) == QVariant(i * 0.5));
        // A wrong number or null flag ends the check here, and for a NULL text there is nothing
        // more to compare.
        if (!ok || null)
            return ok;
        return i % 50000 == 49999 ? ds.text(r, 1) == huge : ds.text(r, 1) == QString(i % 40, QChar(u'ё')) + QString::number(i);
    });
}

TEST_P(Reading, EveryRowComesOnceWhereverTheResultEndsAgainstTheRowsFetchedAtATime)
{
    // The rows are fetched a few first, then many at a time, and kept in blocks of 4096:
    // results that end just before, at and after each of those sizes, with values long enough
    // to be read again whole and NULLs of every kind between them.
    for (const int rows : {0, 1, 15, 16, 17, 32, 33, 527, 528, 529, 1041, 4095, 4096, 4097, 8193}) {
        // Adds the size of the result to each failure message, without which a failing row could
        // not be traced to its round.
        SCOPED_TRACE(rows);
        DataSet ds;
        // With 0 rows the series from 1 to 0 is empty, and the open must still succeed. 4095, 4096
        // and 4097 lie around the end of the first block, and 8193 is the first row of a third
        // one.
        ASSERT_TRUE(readRows(ds, QStringLiteral("select i, case when i % 3 = 0 then null else repeat('ж', i % 300) end "
                                                "as t, case when i % 4 = 1 then null else date '2000-01-01' + i end as d, "
                                                "case when i % 5 = 2 then null else i % 2 = 0 end as b "
                                                "from generate_series(1, %1) i order by i"), rows));
        // The four columns are NULL in rhythms of 3, 4 and 5 or not at all, so values moved by one
        // row or one column do not go unnoticed.
        expectRows(rows, [&](int r, int i) {
            const QString t = i % 3 == 0 ? QString() : QString(i % 300, QChar(u'ж'));
            const QString d = i % 4 == 1 ? QString() : QDate(2000, 1, 1).addDays(i).toString(QStringLiteral("dd.MM.yyyy"));
            const QString b = i % 5 == 2 ? QString() : i % 2 == 0 ? QStringLiteral("True") : QStringLiteral("False");
            return ds.text(r, 0) == QString::number(i) && ds.isNull(r, 1) == (i % 3 == 0) && ds.text(r, 1) == t
                && ds.isNull(r, 2) == (i % 4 == 1) && ds.text(r, 2) == d && ds.text(r, 3) == b;
        });
    }
}

TEST_P(Reading, AFailureInTheMiddleOfTheRowsFailsTheOpenAndTheConnectionGoesOn)
{
    // Through the cursor the error comes with the second round trip, after a whole first one was
    // read; in one exchange with the result.
    DataSet ds;
    ds.setLargeResult(GetParam());
    // The division fails at row 40000, after 39,999 good rows. The numbers are chosen so that the
    // error lies far inside the result, not at its start.
    EXPECT_FALSE(ds.open(conn, QStringLiteral("select i, 1 / (i - 40000) as x from generate_series(1, 45000) i")));
    // The rows read before the error must not remain: a failed open leaves a closed data set
    // without fields, never a part of the result.
    EXPECT_FALSE(ds.isOpen());
    EXPECT_EQ(ds.rowCount(), 0);
    EXPECT_EQ(ds.fieldCount(), 0);
    EXPECT_THAT(str(ds.lastError().text), HasSubstr("деление на ноль"));
    EXPECT_FALSE(ds.lastError().connectionLost);
    // Runs on the same connection, and so shows that the failure did not leave it unusable.
    EXPECT_EQ(single(QStringLiteral("select 'still here'")), QStringLiteral("still here"));
    // Nothing of the failed read is left open on the server.
    EXPECT_EQ(single(QStringLiteral("select (now() = statement_timestamp())::text")), QStringLiteral("true"));
}

TEST_P(Reading, ReadingRowsLeavesNoTransactionOpenAndKeepsAnOpenOne)
{
    // The test runs once for each way of reading, and the table of the first run may still exist
    // in the second.
    run(QStringLiteral("drop table if exists scratch_tx"));
    run(QStringLiteral("create table scratch_tx(id int primary key)"));
    run(QStringLiteral("insert into scratch_tx select generate_series(1, 12000)"));
    // now() is the start of the transaction and statement_timestamp() the start of the statement.
    // They are equal when the select runs in a transaction of its own, and differ when an earlier
    // one is still open.
    const QString noTransaction = QStringLiteral("select (now() = statement_timestamp())::text");

    // Outside a transaction: nothing stays open after the rows are read, so no lock is held.
    DataSet ds;
    ds.setLargeResult(GetParam());
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select id from scratch_tx order by id")));
    EXPECT_EQ(ds.rowCount(), 12000);
    EXPECT_EQ(single(noTransaction), QStringLiteral("true"));

    // The driver's way of reading selects applies to them alone: the connection's own
    // option is as it was.
    SQLINTEGER declareFetch = -1;
    // The value starts at -1, so a call that succeeded without writing it would fail the check
    // below.
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLGetConnectAttr(conn.nativeHandle(), OdbcQuirks::kDeclareFetchAttribute, &declareFetch, 0, nullptr)));
    EXPECT_EQ(declareFetch, 0);

    // Inside one: the rows read see its changes, and it stays open until it ends.
    run(QStringLiteral(" begin;"));
    run(QStringLiteral("delete from scratch_tx where id > 10"));
    // The data set keeps its way of reading from above, so in one of the two runs the cursor is
    // used inside a transaction that it did not begin.
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select id from scratch_tx order by id for update")))
        << str(ds.lastError().text);
    // The deletion is not committed yet, so ten rows prove that the read took place in the same
    // transaction.
    EXPECT_EQ(ds.rowCount(), 10);
    EXPECT_EQ(single(noTransaction), QStringLiteral("false"));
    run(QStringLiteral(" rollback;"));
    // All 12,000 rows are back, so reading did not commit the caller's deletion on the way.
    EXPECT_EQ(single(QStringLiteral("select count(*) from scratch_tx")), QStringLiteral("12000"));
}

TEST_F(DataAccess, TextsComeWholeWhateverTheCharacterSetOfTheLocale)
{
    // Under a locale that is not UTF-8 the driver would convert texts bound as 8-bit
    // characters to it: they are read as UTF-16 then.
    const std::string saved = setlocale(LC_CTYPE, nullptr);
    // The locale belongs to the whole process. The old name was copied into a string because the
    // pointer setlocale returns may not survive the next call.
    setlocale(LC_CTYPE, "C");
    // A connection of its own, opened while the changed locale is in force; the fixture's was
    // opened before that.
    DbConnection other;
    const bool opened = other.open(ownerString(dbName));
    DataSet ds;
    const bool read = opened && ds.open(other, QStringLiteral("select 'Ёжик «ёлка»' || repeat('щ', i) as t "
                                                               "from generate_series(0, 300, 150) i order by i"));
    // Restored before any fatal check, since an ASSERT that left the test earlier would leave the
    // changed locale to the tests after it.
    setlocale(LC_CTYPE, saved.c_str());
    ASSERT_TRUE(opened) << str(other.lastError().text);
    ASSERT_TRUE(read) << str(ds.lastError().text);
    ASSERT_EQ(ds.rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(ds.text(r, 0), QStringLiteral("Ёжик «ёлка»") + QString(r * 150, QChar(u'щ'))) << r;
}

// ---- navigation -----------------------------------------------------------------------

TEST_F(DataAccess, MovesThroughRowsWithBofAndEofAtBothEnds)
{
    DataSet ds;
    // Filled from the signal, connected before the open so that the first row is recorded too.
    // Open gives 0 and the forward walk 1, 2; last() stands there already; the backward walk gives
    // 1, 0, then next() 1 and the chosen row 2.
    QList<int> moves;
    QObject::connect(&ds, &DataSet::currentRowChanged, [&moves](int row) { moves << row; });
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select i as id from generate_series(1, 3) i order by i")));
    EXPECT_EQ(ds.rowCount(), 3);
    EXPECT_EQ(ds.currentRow(), 0);
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_TRUE(ds.bof());
    EXPECT_FALSE(ds.eof());

    QStringList forward;
    // The next() that runs past row 3 only sets eof and moves nothing, so the loop ends with the
    // last row still current.
    for (ds.first(); !ds.eof(); ds.next())
        forward << ds.fieldText(QStringLiteral("id"));
    EXPECT_EQ(forward, QStringList({"1", "2", "3"}));
    EXPECT_EQ(ds.currentRow(), 2); // Eof leaves the last row current
    EXPECT_FALSE(ds.bof());

    QStringList backward;
    // The mirror of the walk above: bof becomes true only when prior() is called on the first row,
    // so that row is still visited.
    for (ds.last(); !ds.bof(); ds.prior())
        backward << ds.fieldText(QStringLiteral("id"));
    EXPECT_EQ(backward, QStringList({"3", "2", "1"}));
    EXPECT_EQ(ds.currentRow(), 0);
    EXPECT_FALSE(ds.eof());

    ds.next();
    EXPECT_FALSE(ds.bof());
    EXPECT_FALSE(ds.eof());
    // Three rows have the indexes 0 to 2. An index outside them is refused and the current row
    // stays where it was.
    EXPECT_FALSE(ds.setCurrentRow(3));
    EXPECT_EQ(ds.currentRow(), 1);
    EXPECT_TRUE(ds.setCurrentRow(2));
    EXPECT_FALSE(ds.eof()); // chosen, not run past
    EXPECT_EQ(ds.fieldText(0), QStringLiteral("3"));

    // Open announces row 0; each real move once; running against an end moves nothing.
    EXPECT_EQ(moves, QList<int>({0, 1, 2, 1, 0, 1, 2}));
}

TEST_F(DataAccess, AnEmptyResultIsAtBothEndsAndReadsNothing)
{
    DataSet ds;
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select id, fname from blobcontents where false")));
    EXPECT_TRUE(ds.isOpen());
    EXPECT_EQ(ds.rowCount(), 0);
    EXPECT_EQ(ds.fieldCount(), 2);
    // The fields are known even without rows, so code that looks up columns works on an empty
    // result.
    EXPECT_EQ(ds.fieldIndex(QStringLiteral("FNAME")), 1);
    EXPECT_TRUE(ds.bof());
    EXPECT_TRUE(ds.eof());
    // Without rows the index is -1 and the record number 0, which keeps recNo one above currentRow
    // as it is with rows.
    EXPECT_EQ(ds.currentRow(), -1);
    EXPECT_EQ(ds.recNo(), 0);
    // Moving about in an empty result must change nothing; both ends stay true whatever is called.
    ds.next();
    ds.last();
    ds.prior();
    EXPECT_TRUE(ds.bof() && ds.eof());
    // Reading a field without a current row gives an empty text and NULL instead of failing.
    EXPECT_EQ(ds.fieldText(QStringLiteral("fname")), QString());
    EXPECT_TRUE(ds.fieldIsNull(0));
    EXPECT_FALSE(ds.locate(QStringLiteral("id"), QStringLiteral("1")));
}

TEST_F(DataAccess, StatementsWithoutRowsOpenEmpty)
{
    run(QStringLiteral("create table scratch_norows(id int)"));
    DataSet ds;
    // A statement without a result counts as a successful open with no fields. The update matches
    // no row, as the ids are 1 and 2, and that is no failure either.
    for (const char *sql : {"insert into scratch_norows values (1), (2)", "set DateStyle='ISO, DMY'",
                            "update scratch_norows set id = id + 10 where id > 100"}) {
        ASSERT_TRUE(ds.open(conn, QString::fromUtf8(sql))) << sql << ": " << str(ds.lastError().text);
        EXPECT_EQ(ds.fieldCount(), 0) << sql;
        EXPECT_EQ(ds.rowCount(), 0) << sql;
        EXPECT_TRUE(ds.eof()) << sql;
    }
    // Of several statements, the rows of the one that returns them.
    ASSERT_TRUE(ds.open(conn, QStringLiteral("insert into scratch_norows values (3); "
                                             "select id from scratch_norows order by id; "
                                             "update scratch_norows set id = 0 where id = 99")));
    // Ids 1 and 2 come from the first insert above and 3 from the insert in the same text, so the
    // statements before the select had already run when it read.
    EXPECT_EQ(ds.rowCount(), 3);
    EXPECT_EQ(ds.text(2, 0), QStringLiteral("3"));
}

TEST_F(DataAccess, ClosingAndReopeningReplacesEverything)
{
    DataSet ds;
    int resets = 0;
    QObject::connect(&ds, &DataSet::reset, [&resets] { ++resets; });
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select 1 as a, 2 as b")));
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select 'x' as c from generate_series(1, 5)")));
    EXPECT_EQ(ds.fieldCount(), 1);
    // The fields of the earlier select must be gone, or code could read a column the new rows do
    // not have.
    EXPECT_EQ(ds.fieldIndex(QStringLiteral("a")), -1);
    EXPECT_EQ(ds.rowCount(), 5);
    ds.close();
    EXPECT_FALSE(ds.isOpen());
    EXPECT_EQ(ds.rowCount(), 0);
    EXPECT_EQ(ds.fieldCount(), 0);
    EXPECT_EQ(ds.currentRow(), -1);
    // Two opens and one close: the second open replaces the first result with a single reset,
    // without a further one for an implied close.
    EXPECT_EQ(resets, 3);
}

// ---- locate ---------------------------------------------------------------------------

TEST_F(DataAccess, LocateFindsTheWholeValueAndLeavesTheRowWithoutAMatch)
{
    DataSet ds;
    // The rows are found by position below: 120 is row 0, 12 row 1, 1 row 2 and 2 row 3. The
    // longer values come first, so a search that took a prefix for a match would stop too early.
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select * from (values (120, 'Иванова', date '2001-02-03'), "
                                             "(12, 'Иванов', null), (1, 'Петров', date '2009-03-05'), "
                                             "(2, null, null)) t(id, name, born)")));
    struct Case {
        const char *field;
        const char *value;
        // Given by position in the cases: first the partial key, then the disregard of case.
        DataSet::LocateOptions options;
        int row; // -1: not found
    };
    // Values are compared as texts: "012" and "12 " do not find the number 12, and a date is found
    // by its displayed form. "Иван" as a partial key stops at row 0, the first of two names that
    // begin with it.
    const Case cases[] = {
        {"ID", "12", {}, 1},
        {"id", "120", {}, 0},
        {"id", "1", {}, 2},
        {"id", "012", {}, -1},
        {"id", "12 ", {}, -1},
        {"id", "1", {true, false}, 2}, // partial key does not apply to numbers
        {"name", "Иванов", {}, 1},
        {"name", "Иван", {}, -1},
        {"name", "Иван", {true, false}, 0},
        {"name", "петров", {}, -1},
        {"name", "петров", {false, true}, 2},
        {"born", "05.03.2009", {}, 2},
        {"nosuchfield", "1", {}, -1},
    };
    for (const Case &c : cases) {
        // No case expects row 3, so a search that finds nothing can be told from one that moved.
        ds.setCurrentRow(3);
        const bool found = ds.locate(QString::fromUtf8(c.field), QString::fromUtf8(c.value), c.options);
        EXPECT_EQ(found, c.row >= 0) << c.field << "=" << c.value;
        EXPECT_EQ(ds.currentRow(), c.row >= 0 ? c.row : 3) << c.field << "=" << c.value;
    }
}

// ---- bytes ----------------------------------------------------------------------------

TEST_F(DataAccess, EveryByteValueAndLargeValuesSurviveBothWays)
{
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    // 1.5 MiB and 7 bytes, so that the length is no round number at which a piece of reading or
    // writing might happen to end.
    QByteArray large(1536 * 1024 + 7, '\0');
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator rng(42);
    for (char &b : large)
        b = char(rng.bounded(256));

    SqlCommand cmd(&conn);
    // Both values go in as hexadecimal literals, which doubles their size: the large one alone
    // makes over three million characters of statement text.
    ASSERT_TRUE(cmd.execute(QStringLiteral("insert into blobcontents(content, fname, type) values "
                                           "('\\x%1'::bytea, 'dal-all-literal', 'doc'), ('\\x%2'::bytea, "
                                           "'dal-large-literal', 'doc')")
                                .arg(QString::fromLatin1(all.toHex()), QString::fromLatin1(large.toHex()))))
        << str(cmd.lastError().text);
    EXPECT_EQ(cmd.rowsAffected(), 2);
    // The same two values again, now as bound parameters, so that both ways of writing are read
    // back and compared.
    for (const auto &[name, value] : {std::pair{"dal-all-param", all}, std::pair{"dal-large-param", large}}) {
        ASSERT_TRUE(cmd.execute(QStringLiteral("insert into blobcontents(content, fname, type) values (?, ?, 'doc')"),
                                {value, QString::fromUtf8(name)}))
            << str(cmd.lastError().text);
        EXPECT_EQ(cmd.rowsAffected(), 1);
    }

    DataSet ds;
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select fname, content, length(content) as n from blobcontents "
                                             "where fname like 'dal-%' order by fname")));
    ASSERT_EQ(ds.rowCount(), 4);
    EXPECT_EQ(ds.fieldKind(1), FieldKind::Binary);
    for (ds.first(); !ds.eof(); ds.next()) {
        // The name tells which value the row must hold, so the check does not depend on the order
        // of the rows.
        const QByteArray expected = ds.fieldText(0).contains(QLatin1String("-all-")) ? all : large;
        EXPECT_EQ(ds.fieldText(QStringLiteral("n")), QString::number(expected.size())) << str(ds.fieldText(0));
        // Compared inside EXPECT_TRUE so that a difference does not print 1.5 MiB of bytes.
        EXPECT_TRUE(ds.fieldBytes(QStringLiteral("content")) == expected) << str(ds.fieldText(0));
        EXPECT_EQ(ds.fieldText(QStringLiteral("content")), QString()); // bytes only
    }
}

// ---- failures -------------------------------------------------------------------------

TEST_F(DataAccess, AFailingStatementReportsTheDriversTextAndLosesNothing)
{
    DataSet ds;
    // Opened first so that the next call has rows to drop: a failed open must not leave the old
    // ones behind.
    ASSERT_TRUE(ds.open(conn, QStringLiteral("select 1 as one")));
    EXPECT_FALSE(ds.open(conn, QStringLiteral("select * from nosuchtable")));
    EXPECT_FALSE(ds.isOpen());
    EXPECT_EQ(ds.rowCount(), 0);
    // The expected words are the server's Russian messages, so these tests need a server that
    // speaks Russian; the five-character state beside them does not depend on the language.
    EXPECT_THAT(str(ds.lastError().text), HasSubstr("отношение \"nosuchtable\" не существует"));
    EXPECT_EQ(ds.lastError().sqlState, QStringLiteral("42P01"));
    EXPECT_FALSE(ds.lastError().connectionLost);
    // The failure is recorded on the connection as well as on the data set, so code that holds
    // only the connection can report it.
    EXPECT_EQ(conn.lastError().text, ds.lastError().text);
    EXPECT_FALSE(conn.isLost());

    SqlCommand cmd(&conn);
    EXPECT_FALSE(cmd.execute(QStringLiteral("update nosuchtable set x = 1")));
    EXPECT_THAT(str(cmd.lastError().text), HasSubstr("nosuchtable"));
    // A value of a type that cannot be bound must be refused with its type named, not sent in some
    // other form.
    EXPECT_FALSE(cmd.execute(QStringLiteral("select ?"), {QVariant::fromValue(QSize(1, 2))}));
    EXPECT_THAT(str(cmd.lastError().text), HasSubstr("QSize"));

    // The connection goes on as before.
    EXPECT_EQ(single(QStringLiteral("select 'still here'")), QStringLiteral("still here"));

    // Has never been given a connection; the open must fail with a message of its own, since no
    // driver is there to supply one.
    DataSet unset;
    EXPECT_FALSE(unset.open(QStringLiteral("select 1")));
    EXPECT_FALSE(unset.lastError().text.isEmpty());
    DbConnection closed;
    EXPECT_FALSE(ds.open(closed, QStringLiteral("select 1")));
    EXPECT_FALSE(ds.lastError().text.isEmpty());
    SqlCommand none(&closed);
    EXPECT_FALSE(none.execute(QStringLiteral("select 1")));
}

TEST_F(DataAccess, AFailedScriptStaysOpenUntilRollbackAndThenLeavesNothing)
{
    run(QStringLiteral("create table scratch_script(id int primary key)"));
    SqlCommand cmd(&conn);
    ASSERT_TRUE(cmd.execute(QStringLiteral(" begin; insert into scratch_script values (1); "
                                           "insert into scratch_script values (2);commit;")))
        << str(cmd.lastError().text);
    // The count adds up both inserts of the script, not just the last statement's.
    EXPECT_EQ(cmd.rowsAffected(), 2);

    // The first insert is good and the second repeats the key 1. The commit at the end is not
    // reached, so 3 must not appear in the table later.
    EXPECT_FALSE(cmd.execute(QStringLiteral(" begin; insert into scratch_script values (3); "
                                            "insert into scratch_script values (1);commit;")));
    EXPECT_EQ(str(cmd.lastError().sqlState), "23505");
    EXPECT_THAT(str(cmd.lastError().text), HasSubstr("повторяющееся значение ключа"));
    EXPECT_FALSE(cmd.lastError().connectionLost);

    // Still inside the failed transaction: everything is refused until the rollback.
    DataSet ds;
    // State 25P02 is what PostgreSQL answers inside a failed transaction. It proves that the
    // transaction is still open and that the caller has to end it.
    EXPECT_FALSE(ds.open(conn, QStringLiteral("select count(*) from scratch_script")));
    EXPECT_EQ(ds.lastError().sqlState, QStringLiteral("25P02"));
    ASSERT_TRUE(cmd.execute(QStringLiteral(" rollback;"))) << str(cmd.lastError().text);
    // 1 and 2 are from the committed script; without 3 the failed one left nothing.
    EXPECT_EQ(single(QStringLiteral("select string_agg(id::text, ',' order by id) from scratch_script")),
              QStringLiteral("1,2"));
}

TEST_F(DataAccess, AFailureAfterASeparateBeginEndsTheWholeTransactionAtOnce)
{
    // With Protocol=7.4-1 the driver rolls the transaction back itself when a statement
    // in it fails; what follows runs on its own. Scripts must therefore be one text.
    run(QStringLiteral("create table scratch_separate(id int primary key)"));
    run(QStringLiteral(" begin;"));
    run(QStringLiteral("insert into scratch_separate values (1)"));
    SqlCommand cmd(&conn);
    // Repeats the key, and the rollback that follows also removes the row inserted two statements
    // earlier.
    EXPECT_FALSE(cmd.execute(QStringLiteral("insert into scratch_separate values (1)")));
    run(QStringLiteral("insert into scratch_separate values (2)"));
    // Nothing is open any more, so this cannot undo the 2: it was committed by itself, and it is
    // the only row left.
    run(QStringLiteral(" rollback;"));
    EXPECT_EQ(single(QStringLiteral("select string_agg(id::text, ',') from scratch_separate")), QStringLiteral("2"));
}

TEST_F(DataAccess, ParametersAndSessionSettingsReachTheServer)
{
    DataSet ds;
    // The casts give the server the type of each parameter. QVariant() must arrive as NULL, while
    // the empty text and the empty bytes must arrive as values, and the question mark inside the
    // first text must not count as a further place for a parameter.
    ASSERT_TRUE(ds.open(conn,
                        QStringLiteral("select ?::text as t, ?::int as i, ?::date as d, ?::boolean as b, "
                                       "?::text as n, ?::text as empty, ?::bytea as nobytes, "
                                       "current_setting('DateStyle') as ds, "
                                       "current_setting('standard_conforming_strings') as scs, "
                                       "'05.03.2009'::date as dmy, 'a\\b' as backslash"),
                        {QStringLiteral("Жёлудь ?"), 7, QDate(2020, 2, 29), true, QVariant(), QString(""), QByteArray("")}))
        << str(ds.lastError().text);
    EXPECT_EQ(ds.fieldText(QStringLiteral("t")), QStringLiteral("Жёлудь ?"));
    EXPECT_EQ(ds.fieldText(QStringLiteral("i")), QStringLiteral("7"));
    EXPECT_EQ(ds.fieldText(QStringLiteral("d")), QStringLiteral("29.02.2020"));
    EXPECT_EQ(ds.fieldText(QStringLiteral("b")), QStringLiteral("True"));
    EXPECT_TRUE(ds.fieldIsNull(QStringLiteral("n")));
    EXPECT_FALSE(ds.fieldIsNull(QStringLiteral("empty")));
    EXPECT_FALSE(ds.fieldIsNull(QStringLiteral("nobytes")));
    EXPECT_EQ(ds.fieldText(QStringLiteral("ds")), QStringLiteral("ISO, DMY"));
    EXPECT_EQ(ds.fieldText(QStringLiteral("scs")), QStringLiteral("on"));
    // Read with the day first this is 5 March; with the month first the same text would be 3 May,
    // so a lost session setting shows as a wrong date.
    EXPECT_EQ(ds.rawValue(0, ds.fieldIndex(QStringLiteral("dmy"))), QVariant(QDate(2009, 3, 5)));
    // The server gets a single backslash. With standard_conforming_strings off it would read it
    // and the b as a backspace character.
    EXPECT_EQ(ds.fieldText(QStringLiteral("backslash")), QStringLiteral("a\\b"));
}

// ---- connections ----------------------------------------------------------------------

TEST_F(DataAccess, ALostConnectionIsToldAndReopenBringsItBack)
{
    const QString pid = single(QStringLiteral("select pg_backend_pid()"));
    ASSERT_FALSE(pid.isEmpty());
    // Ends the server process of conn from outside. The second argument lets the call wait up to
    // 5000 ms for it to be gone, so that the next statement does not meet a process still shutting
    // down.
    testdb::exec(dbName, QStringLiteral("select pg_terminate_backend(%1, 5000)").arg(pid));

    DataSet ds;
    EXPECT_FALSE(ds.open(conn, QStringLiteral("select 1")));
    EXPECT_TRUE(ds.lastError().connectionLost) << str(ds.lastError().text);
    EXPECT_TRUE(conn.isLost());
    EXPECT_TRUE(conn.lastError().connectionLost);
    EXPECT_TRUE(conn.isOpen()); // as the driver says: only statements find out

    // A command on the dead connection must also report the loss, even for a rollback, so callers
    // can tell it from an ordinary failure.
    SqlCommand cmd(&conn);
    EXPECT_FALSE(cmd.execute(QStringLiteral(" rollback;")));
    EXPECT_TRUE(cmd.lastError().connectionLost) << str(cmd.lastError().text);

    // Takes no connection string: the object uses what it was opened with.
    ASSERT_TRUE(conn.reopen()) << str(conn.lastError().text);
    EXPECT_FALSE(conn.isLost());
    const QString newPid = single(QStringLiteral("select pg_backend_pid()"));
    EXPECT_FALSE(newPid.isEmpty());
    // A different process number proves a new session, which is why the date style is checked
    // again below: settings of the old session do not carry over.
    EXPECT_NE(newPid, pid);
    EXPECT_EQ(single(QStringLiteral("select current_setting('DateStyle')")), QStringLiteral("ISO, DMY"));
}

// Tests that log in as a role made for this suite. It is created once, and the static members hand
// its name and password to each test.
class Logins : public testdb::DatabaseTest {
protected:
    static void SetUpTestSuite()
    {
        // Comes first because the statement below runs in the database that the base class
        // provides.
        testdb::DatabaseTest::SetUpTestSuite();
        // Roles belong to the whole cluster, not to one database, so the process number and six
        // random digits keep test runs at the same time from using the same name.
        role = QStringLiteral("test_login_%1_%2")
                   .arg(QCoreApplication::applicationPid())
                   .arg(QUuid::createUuid().toString(QUuid::Id128).left(6));
        // ';' '}' '{' '=' end or quote an attribute; '+' and "%41" would be decoded unbraced.
        password = QStringLiteral("Pw;x}}y{z=1+%41");
        // The role's defaults are the opposite of what a session needs, so a setting the
        // connection failed to make would show. Both values go in with one arg() call, which does
        // not scan inserted text, so the percent sign in the password stays. The password stands
        // in the statement unescaped and must contain no single quote.
        testdb::exec(dbName, QStringLiteral("create role %1 login password '%2'; "
                                            "alter role %1 set DateStyle = 'SQL, MDY'; "
                                            "alter role %1 set standard_conforming_strings = off; "
                                            "alter role %1 set cursor_tuple_fraction = 0.05; "
                                            "alter role %1 set jit = on")
                                 .arg(role, password));
    }
    static void TearDownTestSuite()
    {
        testdb::DatabaseTest::TearDownTestSuite();
        // Runs through the postgres database and after the base class has cleaned up, since
        // PostgreSQL refuses to drop a role on which objects still depend.
        testdb::exec(QStringLiteral("postgres"), QStringLiteral("drop role if exists %1").arg(role));
    }
    static QString role;
    static QString password;
};

QString Logins::role;
QString Logins::password;

TEST_F(Logins, APasswordWithSeparatorsPassesAndTheSessionIsOurs)
{
    DbConnection c;
    ASSERT_TRUE(c.open(adoConnectionString(dbName, testdb::host(), testdb::port(), role, password)))
        << str(c.lastError().text);
    DataSet ds;
    // Selects read through the driver's cursor are planned for all their rows, and compiled by
    // no JIT.
    ASSERT_TRUE(ds.open(c, QStringLiteral("select current_user, current_setting('DateStyle'), "
                                          "current_setting('standard_conforming_strings'), "
                                          "current_setting('cursor_tuple_fraction'), current_setting('jit')")));
    // This and the checks below cover the login and each of the four defaults given to the role,
    // so every one of them must have been overridden on connecting.
    EXPECT_EQ(ds.fieldText(0), role);
    EXPECT_EQ(ds.fieldText(1), QStringLiteral("ISO, DMY"));
    EXPECT_EQ(ds.fieldText(2), QStringLiteral("on"));
    EXPECT_EQ(ds.fieldText(3), QStringLiteral("1"));
    EXPECT_EQ(ds.fieldText(4), QStringLiteral("off"));
}

TEST_F(Logins, AWrongPasswordIsRefusedWithoutShowingIt)
{
    DbConnection c;
    // Contains a separator and a closing brace, so careless quoting would break it apart and could
    // leave a piece of it in the driver's message.
    const QString wrong = QStringLiteral("Wrong;Secret}9");
    EXPECT_FALSE(c.open(adoConnectionString(dbName, testdb::host(), testdb::port(), role, wrong)));
    EXPECT_FALSE(c.isOpen());
    EXPECT_THAT(str(c.lastError().text), HasSubstr("не прошёл проверку подлинности"));
    EXPECT_FALSE(c.lastError().text.contains(QStringLiteral("Secret")));
    // A refusal must not be taken for a server that did not answer in time.
    EXPECT_FALSE(c.loginTimedOut());

    // A string that cannot be read is refused before the driver sees it.
    EXPECT_FALSE(c.open(QStringLiteral("DSN=dbspg;DATABASE={x;y};UID=u;PWD=Secret")));
    EXPECT_FALSE(c.lastError().text.isEmpty());
    EXPECT_FALSE(c.lastError().text.contains(QStringLiteral("Secret")));

    // A failed open leaves the object ready for a good one.
    EXPECT_TRUE(c.open(adoConnectionString(dbName, testdb::host(), testdb::port(), role, password)))
        << str(c.lastError().text);
}

TEST_F(Logins, ConnectionsHaveNamesOfTheirOwn)
{
    DbConnection a;
    DbConnection b;
    b.setLoginTimeout(1);
    // Names must differ even before opening: Qt keeps its connections by name, and adding one
    // under a name in use replaces the earlier one.
    EXPECT_NE(a.connectionName(), b.connectionName());
    ASSERT_TRUE(a.open(adoConnectionString(dbName, testdb::host(), testdb::port(), role, password)));
    ASSERT_TRUE(b.open(adoConnectionString(dbName, testdb::host(), testdb::port(), role, password)));
    EXPECT_TRUE(a.database().isOpen());
    a.close();
    EXPECT_FALSE(a.isOpen());
    DataSet ds;
    // Closing one connection must leave the other working, although both use the same database and
    // login.
    EXPECT_TRUE(ds.open(b, QStringLiteral("select 1"))) << str(ds.lastError().text);
    EXPECT_FALSE(ds.open(a, QStringLiteral("select 1")));
    // An open that fails still binds the data set to the connection it was given, so the next line
    // has to set another before the short form of open can work.
    EXPECT_EQ(ds.connection(), &a);
    ds.setConnection(&b);
    EXPECT_TRUE(ds.open(QStringLiteral("select 2"))) << str(ds.lastError().text);
    EXPECT_EQ(ds.fieldText(0), QStringLiteral("2"));
}

} // namespace
