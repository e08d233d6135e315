/*
 * Checks the text, number, message-box and XML helpers by their results. Many tests walk a table,
 * pass each row through one function and stream its input into the failure message, so that a
 * failing row can be found. ReplaceAll is also compared with QString::replace, which can serve as
 * the oracle only where the replacement holds the pattern. The float table runs under the current
 * locale and again under three chosen ones, and the value comparisons share a helper that tries
 * both argument orders.
 */
#include "Umyutilites.h"

#include "DialogsRecorder.h"
#include "QtPrinters.h"
#include "TestText.h"
#include "Uscramble.h"

#include <QLocale>

#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <sstream>

using dialogs::Kind;

// ---- Message boxes ----------------------------------------------------------------------

TEST(MessageBoxes, GoThroughTheDialogsServiceWithTheirKind)
{
    // Has to be alive before the first box is raised: the helpers are not handed the recorder, yet
    // its list is what gets checked.
    dialogs::Recorder rec;
    ShowError(U("Ошибка выделения памяти!"));
    ShowInfo(QString());
    // ASSERT, not EXPECT, because the lines below index entries 0 and 1 and must not run on a
    // shorter list.
    ASSERT_EQ(rec.shown().size(), 2);
    EXPECT_EQ(rec.shown()[0].kind, Kind::Error);
    EXPECT_EQ(rec.shown()[0].text, U("Ошибка выделения памяти!"));
    EXPECT_EQ(rec.shown()[1].kind, Kind::Info);
    EXPECT_EQ(rec.shown()[1].text, QString());
}

// Two answers are scripted for three questions. The third finds the script used up, which gives
// false and counts as unscripted, so 3 questions leave 1 unscripted.
TEST(MessageBoxes, AskYesNoIsTrueOnlyForYes)
{
    dialogs::Recorder rec;
    rec.answer({true, false});
    EXPECT_TRUE(AskYesNo(U("Удалить запись?")));
    EXPECT_FALSE(AskYesNo(U("Удалить запись?")));
    EXPECT_FALSE(AskYesNo(U("Закрыть?"))); // closed without an answer
    EXPECT_EQ(rec.questions().size(), 3);
    EXPECT_EQ(rec.unscripted(), 1);
}

// ---- ReplaceAll -----------------------------------------------------------------------

namespace {

struct ReplaceCase {
    const char *text;
    const char *pattern;
    const char *replacement;
    const char *expected;
    // The expected return value: whether the pattern occurred, not whether the text changed.
    // Replacing "b" by "b" in "abc" leaves the text alone and still gives true.
    bool found;
};

// Two rules meet here. If the replacement holds the pattern, each original occurrence is replaced
// once, since repeating would never end. Otherwise replacing goes on until no occurrence is left:
// "aaabbb" without "ab" becomes "aabb", then "ab", then "", and "aab" with "ab" to "b" becomes
// "ab", then "b".
const ReplaceCase kReplaceCases[] = {
    {"it's", "'", "''", "it''s", true},             // replacement holds the pattern
    {"'a''b'", "'", "''", "''a''''b''", true},
    {"aaa", "a", "aa", "aaaaaa", true},
    {"xay", "a", "bab", "xbaby", true},
    {"abc", "x", "y", "abc", false},                // absent
    {"abc", "", "y", "abc", false},                 // empty pattern never occurs
    {"", "", "", "", false},
    {"abc", "b", "b", "abc", true},                 // pattern equal to replacement
    {"a    b", "  ", " ", "a b", true},             // joined blanks are found again
    {"a     b", "  ", " ", "a b", true},
    {"aab", "ab", "b", "b", true},                  // an occurrence arising at the seam
    {"xabab", "ab", "", "x", true},
    {"aaabbb", "ab", "", "", true},
    {"Иванов", "ов", "ова", "Иванова", true},
    {"a b c", " ", "", "abc", true},
};

} // namespace

TEST(ReplaceAll, Cases)
{
    for (const ReplaceCase &c : kReplaceCases) {
        // ReplaceAll edits its argument in place, so each row needs a string of its own.
        QString text = U(c.text);
        const bool found = ReplaceAll(text, U(c.pattern), U(c.replacement));
        EXPECT_EQ(text, U(c.expected)) << c.text << " / " << c.pattern << " / " << c.replacement;
        EXPECT_EQ(found, c.found) << c.text << " / " << c.pattern << " / " << c.replacement;
    }
}

// The temporary token must not be mistaken for text that was there: texts that already
// hold the scrambled pattern, pieces of it, or replacements made of its characters.
TEST(ReplaceAll, TemporaryTokenNeverMixesWithTheText)
{
    const QString quote = QStringLiteral("'");
    const QString token = ScrambleText(quote, QString());
    // Lets a case below put a real quote between the two halves of a token, so that the pieces
    // around it would form a whole token if the quote vanished.
    const QString half = token.left(token.size() / 2);
    // This pattern scrambles to a token that begins and ends with the same character, so a
    // text ending in the token's beginning would meet the first copy and form a false one.
    const QString percent = QStringLiteral("%A");
    const QString bordered = ScrambleText(percent, QString());
    // A precondition of the two bordered cases: without the shared first and last character they
    // would still pass but no longer exercise the overlap.
    ASSERT_EQ(bordered.front(), bordered.back());
    // Holds QString rather than literals, as the tokens are computed at run time.
    struct Case {
        QString text;
        QString pattern;
        QString replacement;
    };
    // In each row the replacement holds the pattern, which keeps the single-pass oracle below
    // valid. In the bordered rows, putting the token in place of the pattern gives the token
    // without its last character followed by a whole token. The second one's first character
    // completes a false copy, which a search from the left meets before the real one.
    const Case cases[] = {
        {token + quote + token, quote, "''"},
        {token, quote, "''"},
        {quote + token + quote, quote, "''"},
        {half + quote + token.mid(half.size()), quote, "''"},
        {quote + token.left(1) + quote, quote, quote + token + quote},
        {token + token.left(1) + quote, quote, token.left(1) + quote},
        {"a'b", quote, "''" + token},
        {bordered.chopped(1) + percent, percent, percent + percent},
        {bordered.chopped(1) + percent + bordered.mid(1), percent, "(" + percent + ")"},
    };
    for (const Case &c : cases) {
        QString text = c.text;
        QString expected = c.text;
        // QString::replace does not search the text it has just inserted, so it gives the
        // once-per-occurrence result.
        expected.replace(c.pattern, c.replacement);
        EXPECT_EQ(ReplaceAll(text, c.pattern, c.replacement), c.text.contains(c.pattern));
        EXPECT_EQ(text, expected) << c.text.toStdString() << " / " << c.replacement.toStdString();
    }
}

// Where the replacement holds the pattern, every occurrence of the text as given is replaced
// once, left to right, whatever the text holds around it.
TEST(ReplaceAll, ReplacementHoldingThePatternReplacesEachOccurrenceOnce)
{
    // Pieces of the scrambling alphabet go into the texts and patterns to make clashes with a
    // temporary token more likely than ordinary letters would.
    const QString alphabet = ScrambleMainAlphabet();
    // The fixed seed repeats the same sequence on each run with a given standard library, so a
    // failing round can be reproduced.
    std::mt19937 gen(12345);
    const QStringList parts = {"'", "a", "b", "''", "ab", alphabet.mid(0, 3), alphabet.mid(20, 2), " "};
    // Both bounds are inclusive, hence size() - 1; size() itself would index past the end of
    // parts.
    std::uniform_int_distribution<qsizetype> pick(0, parts.size() - 1);
    // Zero is allowed, so some rounds run on an empty text, where nothing may be found.
    std::uniform_int_distribution<int> count(0, 12);
    const QStringList patterns = {"'", "a", "ab", alphabet.left(1)};
    for (int round = 0; round < 400; ++round) {
        QString text;
        for (int i = count(gen); i > 0; --i)
            text += parts[pick(gen)];
        // Cycles through the four patterns, giving each one 100 of the 400 rounds.
        const QString pattern = patterns[round % patterns.size()];
        // With the pattern in the middle, the replacement holds it whatever the two random parts
        // are. The comparison with QString::replace depends on that.
        const QString replacement = parts[pick(gen)] + pattern + parts[pick(gen)];
        QString expected = text;
        expected.replace(pattern, replacement);
        QString actual = text;
        EXPECT_EQ(ReplaceAll(actual, pattern, replacement), text.contains(pattern));
        // Stops at the first mismatch, which is enough to diagnose, instead of reporting up to 400
        // of them.
        ASSERT_EQ(actual, expected) << text.toStdString() << " / " << pattern.toStdString() << " / "
                                    << replacement.toStdString();
    }
}

// ---- Blanks and joining -------------------------------------------------------------------

TEST(NormalizeBlanks, Cases)
{
    // The ends and the inside follow different rules: tabs and line ends are cut off at the ends
    // like blanks, but inside the text only runs of plain blanks shrink to one.
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"a   b", "a b"},
        {"  a  b  ", "a b"},
        {"\t a \r\n", "a"},
        {"a\t\tb", "a\t\tb"}, // inside the text only blanks are joined
        {"", ""},
        {"    ", ""},
        {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"}, // a no-break space is not trimmed
        {"Петров  Иван", "Петров Иван"},
    };
    for (const auto &c : cases) {
        QString text = U(c.text);
        NormalizeBlanks(text);
        EXPECT_EQ(text, U(c.expected)) << c.text;
    }
}

TEST(AppendWithSeparator, Cases)
{
    // The separator depends on the text being non-empty, not on the item: "a" with an empty item
    // becomes "a, ", while an empty text takes "x" without a separator.
    const struct {
        const char *text;
        const char *item;
        const char *expected;
    } cases[] = {
        {"", "x", "x"},
        {"a", "", "a, "},
        {"a=1", "b=2", "a=1, b=2"},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        QString text = U(c.text);
        AppendWithSeparator(text, U(c.item), QStringLiteral(", "));
        EXPECT_EQ(text, U(c.expected));
    }
}

// ---- Splitting ---------------------------------------------------------------------------

TEST(SplitText, Cases)
{
    // The first element of the result is the number of pieces, as text. Each character of
    // separators splits on its own, and empty pieces are dropped, so ";a;;b;" gives "2", "a", "b".
    // With no separators the result is "0" even for a non-empty text.
    const struct {
        const char *text;
        const char *separators;
        // Keeps the first of equal pieces in their original order and compares with case:
        // "a;b;a;A;b" leaves a, b and A, and the count is taken afterwards, 3 instead of 5.
        bool unique;
        QStringList expected;
    } cases[] = {
        {";a;;b;", ";", false, {"2", "a", "b"}},
        {"", ";", false, {"0"}},
        {";;;", ";", false, {"0"}},
        {"a,b;c", ",;", false, {"3", "a", "b", "c"}},
        {"abc", ";", false, {"1", "abc"}},
        {"abc", "", false, {"0"}},
        {"a;b;a;A;b", ";", false, {"5", "a", "b", "a", "A", "b"}},
        {"a;b;a;A;b", ";", true, {"3", "a", "b", "A"}},
        {"Иванов Пётр;", " ;", false, {"2", "Иванов", "Пётр"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitText(U(c.text), U(c.separators), c.unique), c.expected) << c.text;
}

// The last check guards against mixing up a piece with the count: a single piece "0" has to come
// back as a piece, not as an empty list.
TEST(SplitToList, GivesThePiecesWithoutTheCount)
{
    EXPECT_EQ(SplitToList(QStringLiteral("1;2;;3"), QStringLiteral(";")), (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(SplitToList(QString(), QStringLiteral(";")).isEmpty());
    EXPECT_EQ(SplitToList(QStringLiteral("0"), QStringLiteral(";")), QStringList{"0"});
}

TEST(SplitDigitGroups, Cases)
{
    // Count first, then the digit runs as text, so "007" keeps its zeros. A minus belongs to a
    // number only with withSign and directly before a digit: "5-3" gives "5" and "-3", "--7" gives
    // "-7", and "- 5" gives "5".
    const struct {
        const char *text;
        bool withSign;
        QStringList expected;
    } cases[] = {
        {"5.2.12", false, {"3", "5", "2", "12"}},
        {"-3,50", true, {"2", "-3", "50"}},
        {"-3,50", false, {"2", "3", "50"}},
        {"abc", false, {"0"}},
        {"", true, {"0"}},
        {"x-5", true, {"1", "-5"}},
        {"5-", true, {"1", "5"}},
        {"- 5", true, {"1", "5"}},
        {"5-3", true, {"2", "5", "-3"}},
        {"--7", true, {"1", "-7"}},
        {"007", false, {"1", "007"}},
        {"a12b345", false, {"2", "12", "345"}},
        {"١٢", false, {"0"}}, // only the digits 0-9 count
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitDigitGroups(U(c.text), c.withSign), c.expected) << c.text;
}

TEST(SplitDate, Cases)
{
    // The result has three elements in each row, without a count. They are the first three digit
    // runs, padded with empty strings, so time parts are cut off. Nothing is checked as a date:
    // "12.2009" puts 2009 in the second place.
    const struct {
        const char *text;
        QStringList expected;
    } cases[] = {
        {"5.3.2009", {"5", "3", "2009"}},
        {"2009", {"2009", "", ""}},
        {"", {"", "", ""}},
        {"01.02.2003 10:20:30", {"01", "02", "2003"}},
        {"-5.3.2009", {"5", "3", "2009"}},
        {"12.2009", {"12", "2009", ""}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitDate(U(c.text)), c.expected) << c.text;
}

// ---- Comparing and reading numbers ------------------------------------------------------------

TEST(TextsEqual, Cases)
{
    // Ignoring case has to work for Cyrillic too, including Ё, and a trailing blank still makes
    // texts differ.
    const struct {
        const char *a;
        const char *b;
        bool ignoreCase;
        bool expected;
    } cases[] = {
        {"Abc", "aBC", true, true},
        {"Abc", "aBC", false, false},
        {"Abc", "Abc", false, true},
        {"Иванов", "иВАНОВ", true, true},
        {"Ёлка", "ёЛКА", true, true},
        {"Иванов", "иванов", false, false},
        {"abc", "abd", true, false},
        {"", "", true, true},
        {"a", "a ", true, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextsEqual(U(c.a), U(c.b), c.ignoreCase), c.expected) << c.a << " / " << c.b;
}

namespace {

struct FloatCase {
    const char *text;
    float value;
    // Empty text is zero without a failure, whereas a lone blank fails. Failed rows expect the
    // value 0.
    bool failed;
};

// Comma and point both serve as the decimal mark, but only one may appear, so "1.234,5" fails.
// Blanks are accepted around a number, not inside it.
const FloatCase kFloatCases[] = {
    {"", 0.0f, false},
    {" ", 0.0f, true},
    {"1,5", 1.5f, false},
    {"1.5", 1.5f, false},
    {"-2,25", -2.25f, false},
    {"+3", 3.0f, false},
    {"5.", 5.0f, false},
    {",5", 0.5f, false},
    {"1e3", 1000.0f, false},
    {"1,5E-1", 0.15f, false},
    {" 7 ", 7.0f, false},
    {"0,1", 0.1f, false},
    {"1.234,5", 0.0f, true}, // no thousands separators
    {"1,234,5", 0.0f, true},
    {"1 000", 0.0f, true},
    {"abc", 0.0f, true},
    {"1,5abc", 0.0f, true},
    {"-", 0.0f, true},
    {".", 0.0f, true},
    {"1e", 0.0f, true},
    {"0x10", 0.0f, true},
    {"inf", 0.0f, true},
    {"nan", 0.0f, true},
    {"1e39", 0.0f, true}, // beyond single precision
    {"1e400", 0.0f, true},
    {"١", 0.0f, true},
};

void CheckFloatCases()
{
    for (const FloatCase &c : kFloatCases) {
        const ParsedFloat parsed = ParseFloat(U(c.text));
        EXPECT_EQ(parsed.failed, c.failed) << '"' << c.text << '"';
        // Compares within a few units in the last place, as values like 0.15 have no exact binary
        // form.
        EXPECT_FLOAT_EQ(parsed.value, c.value) << '"' << c.text << '"';
    }
}

} // namespace

TEST(ParseFloat, Cases) { CheckFloatCases(); }

TEST(ParseFloat, DoesNotDependOnTheLocale)
{
    // Keeps the default locale for the end of the test; the default is process-wide, so tests run
    // later would otherwise inherit the last one set here.
    const QLocale before;
    // German and Russian write a decimal comma, English a point. A locale-aware reading would
    // change rows such as "1.234,5", which is a valid number in German.
    for (const QLocale::Language language : {QLocale::German, QLocale::Russian, QLocale::English}) {
        QLocale::setDefault(QLocale(language));
        CheckFloatCases();
    }
    QLocale::setDefault(before);
}

namespace {

struct SameCase {
    const char *a;
    const char *b;
    bool expected;
};

// Runs each pair in both orders, so a comparison that treats its sides differently fails. The name
// is passed along because a function pointer cannot print it.
void CheckSame(bool (*same)(const QString &, const QString &), const char *name,
               std::initializer_list<SameCase> cases)
{
    for (const SameCase &c : cases) {
        EXPECT_EQ(same(U(c.a), U(c.b)), c.expected) << name << "(\"" << c.a << "\", \"" << c.b << "\")";
        EXPECT_EQ(same(U(c.b), U(c.a)), c.expected) << name << "(\"" << c.b << "\", \"" << c.a << "\")";
    }
}

} // namespace

TEST(SameIntValue, Cases)
{
    // Blanks are dropped before converting, and an empty text equals only another empty one, not
    // zero. 2147483648 is one above the 32-bit maximum, so neither side of that row converts, and
    // as texts they differ by the leading zero.
    CheckSame(SameIntValue, "SameIntValue",
              {
                  {"1 000", "1000", true},
                  {"", "0", false},
                  {"", "", true},
                  {"  ", "", true},
                  {"007", "7", true},
                  {"-05", "-5", true},
                  {"+5", "5", true},
                  {"1", "2", false},
                  {"2147483647", "02147483647", true},
                  {"-2147483648", "-2147483648", true},
                  {"2147483648", "02147483648", false}, // beyond 32 bits does not convert
                  {"abc", "abc", true},                 // not a number: the same text only
                  {"abc", "abd", false},
                  {"abc", "0", false},
                  {"1.0", "1", false},
                  {"0x10", "16", false},
              });
}

TEST(SameFloatValue, Cases)
{
    // Blanks are dropped here, although ParseFloat rejects "1 000". Near 0.1 single-precision
    // values lie about 7.5e-9 apart, so a difference of 1e-11 rounds away. "1.234,5" does not
    // parse and therefore equals only the same text.
    CheckSame(SameFloatValue, "SameFloatValue",
              {
                  {"1,50", "1.5", true},
                  {"abc", "abd", false},
                  {"abc", "abc", true},
                  {"", "0", false},
                  {"1 234,5", "1234.5", true},
                  {"1e0", "1", true},
                  {"1,5", "1,6", false},
                  {"-0", "0", true},
                  {"0.1", "0,10000000001", true}, // equal as single-precision values
                  {"1.234,5", "1.234,5", true},
                  {"1.234,5", "1234.5", false},
              });
}

TEST(SameBoolValue, Cases)
{
    // A number is true when it is not zero, so "2" equals "-1". An empty text is neither true nor
    // false.
    CheckSame(SameBoolValue, "SameBoolValue",
              {
                  {"TRUE", "true", true},
                  {"True", "1", true},
                  {"2", "-1", true},
                  {"0", "False", true},
                  {"0,0", "false", true},
                  {"0", "1", false},
                  {"True", "False", false},
                  {"", "False", false},
                  {"yes", "YES", true}, // not a boolean: equal ignoring case only
                  {"yes", "true", false},
                  {"Да", "да", true},
                  {"t rue", "True", true},
              });
}

// ---- XML ----------------------------------------------------------------------------------

TEST(DuplicateNode, AppendsADeepCopyAsTheParentsLastChild)
{
    pugi::xml_document doc;
    // The tail element after rec tells apart a copy appended at the end from one inserted right
    // after its source.
    ASSERT_TRUE(doc.load_string(
        "<card><rec z=\"1\" a=\"2\"><item>x</item><item k=\"v\"/></rec><tail/></card>"));
    pugi::xml_node rec = doc.child("card").child("rec");

    pugi::xml_node copy = DuplicateNode(rec);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy, doc.child("card").last_child());
    // pugixml compares nodes by identity, not content, so this holds although both look the same.
    EXPECT_NE(copy, rec);

    std::ostringstream out;
    // Raw format writes no indents or line breaks, which lets the whole document be compared as
    // one string, attribute order included.
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    EXPECT_EQ(out.str(), "<card><rec z=\"1\" a=\"2\"><item>x</item><item k=\"v\"/></rec><tail/>"
                         "<rec z=\"1\" a=\"2\"><item>x</item><item k=\"v\"/></rec></card>");

    // A copy, not a second reference.
    copy.attribute("z").set_value("9");
    copy.child("item").text().set("y");
    EXPECT_STREQ(rec.attribute("z").value(), "1");
    EXPECT_STREQ(rec.child("item").text().get(), "x");
}

TEST(DuplicateNode, NodeWithoutAParentGivesAnEmptyNode)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<card/>"));
    EXPECT_FALSE(DuplicateNode(pugi::xml_node()));
    // The document is itself a node, but has no parent to append a copy to. The child count below
    // shows that nothing was added.
    EXPECT_FALSE(DuplicateNode(doc));
    EXPECT_EQ(std::distance(doc.begin(), doc.end()), 1);
}

TEST(StepYears, AnyRunOfDigitsStepsWithoutOverflowFromAtMostTheLastYear)
{
    // Only the first digit run counts; the second year is computed anew as the first plus one. The
    // year is capped at 10000 before stepping, so "10001" down gives 10000 - 1 = 9999 and
    // "9999-10000". The long rows lie at the signed 64-bit limit, at 2 to the power 64 and far
    // beyond. There is no lower limit: "0" down gives "-1-0".
    const struct {
        const char *text;
        bool up;
        const char *stepped;
    } cases[] = {
        {"2012-2013", true, "2013-2014"},
        {"0002011-2012", true, "2012-2013"},
        {"9999-10000", true, "10000-10001"},
        // Past the last year a year stands for the last one, however many digits it has.
        {"10000-10001", true, "10001-10002"},
        {"10001", false, "9999-10000"},
        {"9223372036854775806-1", true, "10001-10002"},
        {"9223372036854775807", false, "9999-10000"},
        {"18446744073709551616", true, "10001-10002"},
        {"123456789012345678901234567890-2020", false, "9999-10000"},
        {"0", false, "-1-0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StepYears(QString::fromLatin1(c.text), c.up), QString::fromLatin1(c.stepped))
            << c.text << (c.up ? " up" : " down");
}
