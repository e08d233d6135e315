/*
 * Checks the scrambling routines through their public text functions and through the helpers in
 * scramble_detail. The tests go from the bottom up: first the alphabet, then the walks and the
 * start folding, then whole texts in both directions. Most results are judged by shape (length,
 * allowed characters, repeatability), while a few fixed strings pin the exact output. ScrambleText
 * has no inverse here: UnscrambleText reads a different form, character and digit pairs, which
 * MakeUnscrambleForm writes.
 */
#include "Uscramble.h"

#include "QtPrinters.h"
#include "TestText.h"

#include <QDateTime>
#include <QSet>

#include <gtest/gtest.h>

using namespace scramble_detail;

namespace {

// Asks the code under test for its alphabet, so checks built on this follow any change of it; the
// ScrambleAlphabet test is what limits its contents.
bool InMainAlphabet(QChar c) { return ScrambleMainAlphabet().contains(c); }

// Every character from the main alphabet, none of the characters that would break a
// connection string.
void ExpectMainAlphabetOnly(const QString &result, const QString &input)
{
    for (const QChar c : result)
        EXPECT_TRUE(InMainAlphabet(c)) << "'" << QString(c).toStdString() << "' in the result for \""
                                       << input.toStdString() << '"';
    // Names the four separators outright, so this check holds even if the alphabet itself were to
    // gain one of them.
    for (const char forbidden : {';', '{', '}', '='})
        EXPECT_FALSE(result.contains(QLatin1Char(forbidden))) << input.toStdString();
}

// Sample texts with their length in windows-1251 characters.
const struct {
    const char *text;
    // Neither bytes nor QString::size(): the emoji sample takes three UTF-16 units but counts as
    // 2, since the surrogate pair becomes a single '?'.
    int length;
} kSamples[] = {
    {"a", 1},
    {"ab", 2},
    {"abc", 3},
    {"abcd", 4},
    {"abcde", 5},
    {"secret12", 8},
    {"пароль", 6},
    {"Пароль_2009!", 12},
    {"ёЁ№€", 4},
    {"漢字", 2},          // not in windows-1251: '?' each
    {"😀x", 2},            // one character outside the basic plane
    {" ;{}=", 5},
    {"\x7f\x01\x1b", 3},
    {"postgres", 8},
};

} // namespace

// ---- The alphabets and the walks -------------------------------------------------------------

TEST(ScrambleAlphabet, HasSixtyFourDistinctConnectionSafeCharacters)
{
    const QString alphabet = ScrambleMainAlphabet();
    ASSERT_EQ(alphabet.size(), kMainLength);
    int upper = 0, lower = 0, digits = 0, other = 0;
    for (const QChar c : alphabet) {
        EXPECT_EQ(alphabet.count(c), 1) << QString(c).toStdString();
        // Being ASCII, each character keeps its value in windows-1251 and takes one byte in UTF-8.
        ASSERT_LT(c.unicode(), 0x80);
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            ++upper;
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            ++lower;
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
        else {
            ++other;
            EXPECT_TRUE(c.isPrint() && !c.isSpace()) << int(c.unicode());
            EXPECT_FALSE(QStringLiteral(";{}=").contains(c));
        }
    }
    EXPECT_EQ(upper, 26);
    EXPECT_EQ(lower, 26);
    EXPECT_EQ(digits, 10);
    // 26 + 26 + 10 + 2 = 64. The two others are '_' and '-', as the round trip of "Mail_pass-1"
    // further down shows.
    EXPECT_EQ(other, 2);
}

TEST(ScrambleWalk, EndsInTheMainAlphabetForEveryCodeAndOffset)
{
    // Covers all 256 * 64 = 16384 starting states, so no input byte can leave the walk without an
    // end.
    for (int code = 0; code < 256; ++code) {
        for (int start = 1; start <= kMainLength; ++start) {
            int offset = start;
            const int reached = ScrambleWalk(static_cast<unsigned char>(code), offset);
            ASSERT_GE(reached, 0) << "code " << code << ", offset " << start;
            ASSERT_TRUE(InMainAlphabet(QChar(reached))) << "code " << code << ", offset " << start;
            // The walk changes offset through its argument. It must come back within 1 to
            // kMainLength, the same range it was allowed to start from, so that it can serve as a
            // starting offset again.
            ASSERT_GE(offset, 1);
            ASSERT_LE(offset, kMainLength);
        }
    }
}

TEST(UnscrambleWalk, EndsInTheMainAlphabetForEveryCodeAndDigit)
{
    for (int code = 0; code < 256; ++code) {
        // Zero is tested too: UnscrambleText accepts it as a digit, although MakeUnscrambleForm
        // writes only 1 to 9.
        for (int digit = 0; digit <= 9; ++digit) {
            const int reached = UnscrambleWalk(static_cast<unsigned char>(code), digit);
            ASSERT_GE(reached, 0) << "code " << code << ", digit " << digit;
            ASSERT_TRUE(InMainAlphabet(QChar(reached))) << "code " << code << ", digit " << digit;
        }
    }
}

TEST(FoldStart, LandsInsideEveryLength)
{
    // 62 and 64 are the lengths in use; shorter ones come from a caller's own key.
    for (int length = 1; length <= 100; ++length) {
        // The range of a signed char, so negative values must also fold to a position counted from
        // 1, not 0.
        for (int value = -128; value <= 127; ++value) {
            const int folded = FoldStart(value, length);
            ASSERT_GE(folded, 1) << value << " into " << length;
            ASSERT_LE(folded, length) << value << " into " << length;
        }
    }
    // Values already inside the range stay as they are, including the upper end: 64 into 64 is 64,
    // not 0.
    EXPECT_EQ(FoldStart(1, 64), 1);
    EXPECT_EQ(FoldStart(64, 64), 64);
}

// ---- ScrambleText ----------------------------------------------------------------------------

TEST(ScrambleText, GivesFourCharactersForEachPairAndOnlyMainAlphabetCharacters)
{
    for (const auto &s : kSamples) {
        const QString text = U(s.text);
        const QString result = ScrambleText(text, QString());
        // Integer division drops the odd character: "abcde" has 5 / 2 = 2 pairs and gives 8
        // characters. A single character has no full pair but still gives 4, hence the max.
        EXPECT_EQ(result.size(), 4 * std::max(1, s.length / 2)) << s.text;
        ExpectMainAlphabetOnly(result, text);
        EXPECT_EQ(ScrambleText(text, QString()), result) << "not repeatable: " << s.text;
    }
}

TEST(ScrambleText, LengthsOfShortTexts)
{
    // For n = 1 to 8 the pairs are 1, 1, 1, 2, 2, 3, 3, 4, each worth four characters.
    const int expected[] = {4, 4, 4, 8, 8, 12, 12, 16};
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(ScrambleText(QString(n, QLatin1Char('x')), QString()).size(), expected[n - 1]) << n;
}

TEST(ScrambleText, EveryCharacterCodeEndsInTheMainAlphabet)
{
    // Latin-1, Cyrillic and what lies between (most of it not in windows-1251), each once as
    // the first character (it starts both positions) and once inside a text.
    for (char16_t u = 1; u < 0x500; ++u) {
        const QString c(QChar{u});
        ExpectMainAlphabetOnly(ScrambleText(c, QString()), c);
        ExpectMainAlphabetOnly(ScrambleText(QStringLiteral("ab") + c + QStringLiteral("yz"), QString()), c);
    }
}

TEST(ScrambleText, IgnoresTheMiddleCharacterOfAnOddLengthText)
{
    // Five characters make two pairs and leave the third out, so two texts differing only there
    // scramble alike.
    EXPECT_EQ(ScrambleText(QStringLiteral("abXcd"), QString()), ScrambleText(QStringLiteral("abYcd"), QString()));
    EXPECT_EQ(ScrambleText(U("пaрOль"), QString()).size(), 12);
}

TEST(ScrambleText, CountsCharactersOutsideWindows1251AsQuestionMarks)
{
    EXPECT_EQ(ScrambleText(U("漢x"), QString()), ScrambleText(QStringLiteral("?x"), QString()));
    // The two surrogate halves must count as one '?'. Two of them would make a three-character
    // text with another last pairing.
    EXPECT_EQ(ScrambleText(U("😀x"), QString()), ScrambleText(QStringLiteral("?x"), QString()));
    // Cyrillic is in windows-1251: it must not collapse to '?'.
    EXPECT_NE(ScrambleText(U("пароль"), QString()), ScrambleText(QStringLiteral("??????"), QString()));
}

TEST(ScrambleText, DifferentTextsGiveDifferentResults)
{
    QSet<QString> results;
    QStringList texts;
    for (int i = 0; i < 500; ++i)
        texts << QStringLiteral("user%1").arg(i) << U("Пароль%1").arg(i);
    for (const QString &t : std::as_const(texts))
        results.insert(ScrambleText(t, QString()));
    // The 1000 texts are all distinct, but the result is not promised to be unique: up to five
    // collisions pass, so at least 995 different results are needed.
    EXPECT_GE(results.size(), texts.size() - 5);
}

TEST(ScrambleText, AKeyOfTheCallersOwnIsUsed)
{
    const QString text = QStringLiteral("secret12");
    const QString withKey = ScrambleText(text, QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    ExpectMainAlphabetOnly(withKey, text);
    EXPECT_EQ(withKey.size(), 16);
    EXPECT_NE(withKey, ScrambleText(text, QString()));
    // A key shorter than the fold steps still ends.
    for (const QString &key : {QStringLiteral("k"), QStringLiteral("ab"), U("ключ")}) {
        // Six letters give 12 characters whatever the key's length. The key is passed below only
        // as the label for failure messages.
        const QString result = ScrambleText(U("Пароль"), key);
        EXPECT_EQ(result.size(), 12) << key.toStdString();
        ExpectMainAlphabetOnly(result, key);
    }
}

// Stored passwords were made with these alphabets: a change of them, the fold steps or the
// walk shows here.
TEST(ScrambleText, KeepsTheFormsOfThisInstallation)
{
    // Eight characters give 16; the seven of the next text give 12, its middle one being left out.
    EXPECT_EQ(ScrambleText(QStringLiteral("postgres"), QString()), QStringLiteral("nT7Aa0nugMQTGaf1"));
    EXPECT_EQ(ScrambleText(U("Пароль1"), QString()), QStringLiteral("oF9wejHy1BMx"));
    // Each pair is read on its own, wherever it stands: C9 gives 'a' both times, and K8K8 gives
    // "ss".
    EXPECT_EQ(UnscrambleText(QStringLiteral("o9C9K9N9h8H8C9K8K8O9S9")), QStringLiteral("Mail_pass-1"));
}

TEST(ScrambleText, EmptyTextGivesATokenThatStaysWithinOneSecond)
{
    // The token depends on the clock, so the two calls can be compared only when both fall in the
    // same second. If the second changes between them, another attempt is made.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const QString first = ScrambleText(QString(), QString());
        const QString second = ScrambleText(QString(), QStringLiteral("key"));
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        ASSERT_EQ(first.size(), 8);
        ExpectMainAlphabetOnly(first, QString());
        if (before == after) {
            // The key plays no part for an empty text: with and without one the token is the same.
            EXPECT_EQ(first, second);
            return;
        }
    }
    FAIL() << "no two calls within one second";
}

// ---- UnscrambleText --------------------------------------------------------------------------

TEST(UnscrambleText, UnreadableTextsGiveAnEmptyText)
{
    // One bad pair rejects the whole text: "a1bc" starts with a readable pair and still gives
    // nothing. The last sample has an even length, but its digit is not an ASCII one.
    for (const char *text : {"", "a", "a1b", "ab", "a1bc", "a1b 2", "а1б", "a١"})
        EXPECT_EQ(UnscrambleText(U(text)), QString()) << text;
    EXPECT_EQ(UnscrambleText(U("a1б2")).size(), 2); // any character may stand before a digit
}

TEST(UnscrambleText, EveryPairGivesOneMainAlphabetCharacter)
{
    QString pairs;
    // Codes 1 to 0x47F give one pair each, with the digits running through 0 to 9 in turn.
    for (char16_t u = 1; u < 0x480; ++u)
        pairs += QChar{u} + QString::number(u % 10);
    const QString result = UnscrambleText(pairs);
    EXPECT_EQ(result.size(), 0x47F);
    ExpectMainAlphabetOnly(result, QStringLiteral("pairs"));
}

TEST(UnscrambleText, RestoresWhatMakeUnscrambleFormWrote)
{
    const QString alphabet = ScrambleMainAlphabet();
    QStringList plains;
    for (const QChar c : alphabet)
        plains << QString(c) << QString(3, c);
    // Twenty equal characters outnumber the nine digits that can be written, so the writer must
    // cope with running out of fresh digits.
    plains << alphabet << QStringLiteral("Mail_pass-1") << QStringLiteral("aaaaaaaaaaaaaaaaaaaa");
    for (const QString &plain : std::as_const(plains)) {
        const QString form = MakeUnscrambleForm(plain);
        ASSERT_EQ(form.size(), 2 * plain.size()) << plain.toStdString();
        for (qsizetype i = 0; i < form.size(); i += 2) {
            EXPECT_TRUE(InMainAlphabet(form[i])) << form.toStdString();
            EXPECT_TRUE(form[i + 1] >= QLatin1Char('1') && form[i + 1] <= QLatin1Char('9')) << form.toStdString();
        }
        EXPECT_EQ(UnscrambleText(form), plain) << form.toStdString();
    }
    // A repeated character is not written as a repeated pair.
    const QString repeated = MakeUnscrambleForm(QStringLiteral("aaa"));
    EXPECT_NE(repeated.mid(0, 2), repeated.mid(2, 2));
}

TEST(MakeUnscrambleForm, RefusesCharactersOutsideTheMainAlphabet)
{
    // An empty result means refusal, and one character is enough: "a!" fails although 'a' alone
    // could be written. An empty text gives the same answer.
    for (const char *plain : {"", "a b", "pass;word", "x=1", "пароль", "a!"})
        EXPECT_EQ(MakeUnscrambleForm(U(plain)), QString()) << plain;
}
