/*
 * Checks the way from typed values to the result text of a form: reading and formatting numbers,
 * keeping totals by key, and TFormValues, which gathers values under a name and gives them back as
 * text. Texts go in through AddSum, AddAverage or CountPair, and ResultText picks the kind of
 * answer for a name. NextRow has to be called once for each row, because averages are divided by
 * the row count. Texts that are not numbers surface as errors in the dialog recorder.
 */
#include "DialogsRecorder.h"
#include "QtPrinters.h"
#include "Uformvalues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(FormatFloatText, RoundsTrimsAndUsesTheAskedDecimalMark)
{
    // In these cases mode 1 writes a decimal point, while modes 0 and 2 write a comma. The
    // precision limits the significant digits and `digits` limits the decimals, after which
    // trailing zeros go: 1234.5 with two decimals is "1234,5" and not "1234,50". With precision 6,
    // 123456.7 is already rounded to 123457 before decimals matter, and 12345678.9 no longer fits
    // and becomes "1.23457E7".
    const struct {
        double value;
        int mode, precision, digits;
        const char *expected;
    } cases[] = {
        // the callers' forms
        {1234.5, 2, 16, 2, "1234,5"},
        {100, 2, 16, 2, "100"},
        {0.25, 1, 6, 2, "0.25"},
        {-0.5, 2, 15, 2, "-0,5"},
        {3, 1, 6, 2, "3"},
        {1234.5, 0, 16, 2, "1234,5"},
        {0, 2, 16, 2, "0"},
        {100, 2, 16, 0, "100"}, // no decimal part: the zeros are the number's
        {1.2, 2, 16, 5, "1,2"},
        {0.1 + 0.2, 2, 15, 2, "0,3"},
        {999.999, 2, 16, 2, "1000"},
        {12.3456, 1, 6, 2, "12.35"},
        // half-way goes away from zero, also where binary holds a hair less
        {0.125, 2, 16, 2, "0,13"},
        {-0.125, 2, 16, 2, "-0,13"},
        {1.005, 2, 16, 2, "1,01"},
        {2.675, 1, 15, 2, "2.68"},
        {0.005, 2, 16, 2, "0,01"},
        {0.0049, 2, 16, 2, "0"},
        // nothing left of a small negative value: no "-0"
        {-0.001, 2, 15, 2, "0"},
        {1e-20, 2, 16, 2, "0"},
        // more integer digits than the precision: exponent form, its zeros untouched
        {1e20, 2, 15, 2, "1E20"},
        {1.5e20, 1, 15, 2, "1.5E20"},
        {-2e30, 2, 16, 2, "-2E30"},
        {12345678.9, 1, 6, 2, "1.23457E7"},
        {123456.7, 1, 6, 2, "123457"}, // six significant digits first
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatFloatText(c.value, c.mode, c.precision, c.digits), QString::fromLatin1(c.expected))
            << c.value << " mode " << c.mode << " precision " << c.precision << " digits " << c.digits;
}

TEST(FormatFloatText, NonFiniteValuesHaveNames)
{
    EXPECT_EQ(FormatFloatText(std::numeric_limits<double>::infinity(), 2, 16, 2), QStringLiteral("INF"));
    EXPECT_EQ(FormatFloatText(-std::numeric_limits<double>::infinity(), 2, 16, 2), QStringLiteral("-INF"));
    EXPECT_EQ(FormatFloatText(std::nan(""), 2, 16, 2), QStringLiteral("NAN"));
}

TEST(TMxValues, KeysAreFoundWithoutRegardToCaseAndKeepTheirFirstSpelling)
{
    TMxValues sums;
    sums.Add(QStringLiteral("Sum"), 1);
    sums.Add(QStringLiteral("SUM"), 2);
    // Cyrillic keys must fold like Latin ones. The halves and quarters used here are exact in
    // binary, so the totals can be compared without a tolerance.
    sums.Add(QStringLiteral("Итог"), 0.5);
    sums.Add(QStringLiteral("ИТОГ"), 0.25);
    EXPECT_EQ(sums.KeyCount(), 2);
    EXPECT_EQ(sums.GetKey(0), QStringLiteral("Sum"));
    EXPECT_EQ(sums.GetKey(1), QStringLiteral("Итог"));
    // An index outside the list, on either side, gives an empty string and is not an error.
    EXPECT_EQ(sums.GetKey(2), QString());
    EXPECT_EQ(sums.GetKey(-1), QString());
    EXPECT_EQ(sums.GetValue(QStringLiteral("sum")), 3.0);
    EXPECT_EQ(sums.GetValue(QStringLiteral("итог")), 0.75);
    EXPECT_EQ(sums.IndexOf(QStringLiteral("итог")), 1);
    EXPECT_EQ(sums.IndexOf(QStringLiteral("nothing")), -1);
    // A missing key reads as 0, just like a key whose total is 0; only IndexOf tells the two
    // apart.
    EXPECT_EQ(sums.GetValue(QStringLiteral("nothing")), 0.0);

    TMxValues counts;
    for (int i = 0; i < 3; ++i)
        counts.Increment(QStringLiteral("a"));
    EXPECT_EQ(counts.GetCount(QStringLiteral("A")), 3);
    EXPECT_EQ(counts.GetCount(QStringLiteral("b")), 0);
    counts.Clear();
    EXPECT_EQ(counts.KeyCount(), 0);
}

// Many keys, looked up by their index: each keeps its place and its own total, also after a
// Clear, and keys alike but for letter case (Latin, Cyrillic, the German sharp s) are one.
TEST(TMxValues, ManyKeysKeepTheirOrderAndTotals)
{
    TMxValues sums;
    // The second round repeats the same keys after Clear. If an old total or index entry survived,
    // the key count, the positions or the sums would come out wrong.
    for (int round = 0; round < 2; ++round) {
        sums.Clear();
        // The middle pass uses upper-case keys, which must land on the entries of the first pass.
        // Three passes add i three times, so key 1999 ends at 5997, and the spelling kept is that
        // of the first pass.
        for (int pass = 0; pass < 3; ++pass)
            for (int i = 0; i < 2000; ++i)
                sums.Add((pass == 1 ? QStringLiteral("KEY%1#J") : QStringLiteral("key%1#j")).arg(i), i);
        ASSERT_EQ(sums.KeyCount(), 2000);
        for (int i : {0, 1, 999, 1999}) {
            EXPECT_EQ(sums.GetKey(i), QStringLiteral("key%1#j").arg(i));
            EXPECT_EQ(sums.IndexOf(QStringLiteral("Key%1#J").arg(i)), i);
            EXPECT_EQ(sums.GetValue(QStringLiteral("key%1#j").arg(i)), 3.0 * i);
        }
    }
    // A trailing blank, "е" against "ё", and a full-width digit against a plain one are
    // differences other than letter case, so these pairs stay two keys.
    const struct {
        const char *first;
        const char *second;
        bool same;
    } cases[] = {
        {"Да", "дА", true}, {"Ёлка", "ёЛКА", true},
        {"a", "a ", false}, {"е", "ё", false},      {"1", "１", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        TMxValues counts;
        counts.Increment(QString::fromUtf8(c.first));
        counts.Increment(QString::fromUtf8(c.second));
        EXPECT_EQ(counts.KeyCount(), c.same ? 1 : 2);
        // Ties the table to Qt's own case-insensitive comparison, so that the keys follow the same
        // rule as ordinary string comparison.
        EXPECT_EQ(QString::fromUtf8(c.first).compare(QString::fromUtf8(c.second), Qt::CaseInsensitive) == 0, c.same);
    }
}

// The quick reader takes a text as it takes its bytes, and leaves wide or long texts to the
// number rule.
TEST(ReadPlainNumber, TextsAsTheirBytes)
{
    // Both the comma and the point are taken as decimal mark, but only one of them in a text.
    // 16777217 is 2^24 + 1, the first whole number that single precision cannot hold, so it shows
    // that the value is built up in double precision.
    const struct {
        const char *text;
        bool plain;
        double value;
    } cases[] = {
        {"5", true, 5},         {"-2,5", true, -2.5}, {"0.125", true, 0.125}, {"16777217", true, 16777217},
        {"１", false, 0},       {"5\u00a0", false, 0}, {"", false, 0},         {"1,2,3", false, 0},
        {"0,333333333333333314829616256247390992939472198486328125", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects -1, so a reader that reports success without storing a value is caught.
        // For refused texts the stored value is not checked, and only the returned flag counts.
        double fromBytes = -1, fromText = -1;
        EXPECT_EQ(ReadPlainNumber(c.text, &fromBytes), c.plain);
        EXPECT_EQ(ReadPlainNumber(QString::fromUtf8(c.text), &fromText), c.plain);
        if (c.plain) {
            EXPECT_EQ(fromBytes, c.value);
            EXPECT_EQ(fromText, c.value);
        }
    }
}

TEST(TMxValues, SumsKeepDoublePrecision)
{
    TMxValues sums;
    sums.Add(QStringLiteral("s"), 16777216.0);
    sums.Add(QStringLiteral("s"), 1.0); // lost in single precision
    for (int i = 0; i < 10; ++i)
        sums.Add(QStringLiteral("t"), 0.1);
    EXPECT_EQ(sums.GetValue(QStringLiteral("s")), 16777217.0);
    // 0.1 has no exact binary form, so ten of them are compared with a tolerance; the sum above
    // consists of whole numbers and is compared exactly.
    EXPECT_NEAR(sums.GetValue(QStringLiteral("t")), 1.0, 1e-12);
}

// The recorder is declared first, so it is in place before `values` is built and outlives it.
class FormValues : public testing::Test {
protected:
    dialogs::Recorder recorder;
    TFormValues values;
};

TEST_F(FormValues, SumsAndAveragesAreShownWithTwoDecimalsAndADecimalComma)
{
    // The sum is 16777216 + 1 + 0.1 = 16777217.1, which single precision would blur. The average
    // is (1 + 2 + 4) / 3 = 2.333, shown as "2,33".
    const char *rows[][2] = {{"16777216", "1"}, {"1", "2"}, {"0,1", "4"}};
    for (const auto &row : rows) {
        values.NextRow();
        values.AddSum(QStringLiteral("pupils"), QString::fromLatin1(row[0]));
        values.AddAverage(QStringLiteral("mark"), QString::fromLatin1(row[1]));
    }
    EXPECT_EQ(values.RowCount(), 3);
    EXPECT_EQ(values.ResultText(QStringLiteral("pupils"), QStringLiteral(";")), QStringLiteral("16777217,1"));
    EXPECT_EQ(values.ResultText(QStringLiteral("mark"), QStringLiteral(";")), QStringLiteral("2,33"));
    EXPECT_TRUE(recorder.errors().isEmpty());
}

TEST_F(FormValues, AValueThatIsNoNumberIsReportedAndCountsAsZero)
{
    values.NextRow();
    // "12a" is reported with its name and text and adds nothing, so the sum goes on to 2.5. It is
    // not cut down to its leading digits, which would give 14.5.
    values.AddSum(QStringLiteral("c"), QStringLiteral("12a"));
    values.AddSum(QStringLiteral("c"), QStringLiteral("2.5"));
    values.AddAverage(QStringLiteral("d"), QStringLiteral("x"));
    EXPECT_EQ(recorder.errors(), (QStringList{QStringLiteral("Ошибка перевода строки в число.\nc: 12a"),
                                              QStringLiteral("Ошибка перевода строки в число.\nd: x")}));
    EXPECT_EQ(values.ResultText(QStringLiteral("c"), QStringLiteral(";")), QStringLiteral("2,5"));
    EXPECT_EQ(values.ResultText(QStringLiteral("d"), QStringLiteral(";")), QStringLiteral("0"));
}

TEST_F(FormValues, CountsAreListedPerExactNameInTheOrderFirstSeen)
{
    // "Да" joins "да" and the first spelling is the one shown, which gives 2 of 3 answers. Unknown
    // and empty names still produce the total line, with 0.
    const char *pairs[][2] = {
        {"answer", "да"}, {"answer", "нет"}, {"answer", "Да"},    // a value's letter case does not count
        {"c1", "x"},      {"c", "1x"},                           // one name is not a prefix of another
        {"A", "p"},       {"a", "q"},                            // names differ by letter case
    };
    for (const auto &pair : pairs)
        values.CountPair(QString::fromUtf8(pair[0]), QString::fromUtf8(pair[1]));

    const struct {
        const char *name;
        const char *expected;
    } cases[] = {
        {"answer", "да - 2;нет - 1;Всего - 3"},
        {"c", "1x - 1;Всего - 1"},
        {"c1", "x - 1;Всего - 1"},
        {"A", "p - 1;Всего - 1"},
        {"a", "q - 1;Всего - 1"},
        {"none", "Всего - 0"},
        {"", "Всего - 0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(values.ResultText(QString::fromUtf8(c.name), QStringLiteral(";")), QString::fromUtf8(c.expected))
            << c.name;
}

TEST_F(FormValues, ASumAnswersBeforeCountsAndClearStartsAfresh)
{
    values.NextRow();
    values.CountPair(QStringLiteral("c"), QStringLiteral("5"));
    values.AddSum(QStringLiteral("c"), QStringLiteral("5"));
    // The name has both a count and a sum, and the sum wins: the answer is "5" and not "5 -
    // 1;Всего - 1".
    EXPECT_EQ(values.ResultText(QStringLiteral("c"), QStringLiteral(";")), QStringLiteral("5"));

    values.Clear();
    EXPECT_EQ(values.RowCount(), 0);
    // After Clear the name is known neither as a sum nor as an average, so the answer falls back
    // to the listing of counts with a total of 0.
    EXPECT_EQ(values.ResultText(QStringLiteral("c"), QStringLiteral(";")), QStringLiteral("Всего - 0"));
    // NextRow has not been called since Clear, so the average has no rows to divide by and must
    // still come out as "0".
    values.AddAverage(QStringLiteral("avg"), QStringLiteral("3"));
    EXPECT_EQ(values.ResultText(QStringLiteral("avg"), QStringLiteral(";")), QStringLiteral("0")); // no rows yet
}

} // namespace
