#include "Uscramble.h"

#include <QByteArray>
#include <QDateTime>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iconv.h>
#include <random>
#include <utility>

using scramble_detail::kMainLength;
using scramble_detail::kUnscrambleKeyLength;

namespace {

// ---- This installation's alphabets and fold steps ----------------------------------
// Stored passwords (database accounts, the mail account) were made with exactly these:
// never change them. They were picked so that every walk ends within a few steps for
// every character code and start position; the tests check all of those starts.
//
// Main alphabet: 26 upper- and 26 lower-case letters, 10 digits, '-' and '_'.
constexpr char kMainAlphabet[] = "JbhtuANTv1nHZ8Ww_aUFPrj-MegRL9z7KYCqyi4Xls2o3c5pQODS6kmfExVBdGI0";
// Built-in scramble key: 62 characters, 56 distinct (six occur twice).
constexpr char kScrambleKeyAlphabet[] = "0uIgwJsyGXWC4eSTzL6d5QnmnHcPljMh7g2fOY-NbTqriDd3_V6xkZUK8AVp91";
// Unscramble key: 9 distinct characters.
constexpr char kUnscrambleKeyAlphabet[] = "2JHcR*w7b";
// Fold steps: a start below 1 goes up by kFoldUp, one above the length down by kFoldDown.
constexpr int kFoldUp = 41;
constexpr int kFoldDown = 21;
// --------------------------------------------------------------------------------------

constexpr int kScrambleKeyLength = 62;
static_assert(sizeof(kMainAlphabet) - 1 == kMainLength);
static_assert(sizeof(kScrambleKeyAlphabet) - 1 == kScrambleKeyLength);
static_assert(sizeof(kUnscrambleKeyAlphabet) - 1 == kUnscrambleKeyLength);
static_assert(kFoldDown > 0 && kFoldDown < kFoldUp && kFoldUp <= kScrambleKeyLength
              && kFoldUp <= kMainLength);

constexpr std::array<bool, 256> MakeMainSet()
{
    std::array<bool, 256> set{};
    for (int i = 0; i < kMainLength; ++i)
        set[static_cast<unsigned char>(kMainAlphabet[i])] = true;
    return set;
}
constexpr std::array<bool, 256> kInMain = MakeMainSet();

bool IsMain(int code) { return code >= 0 && code < 256 && kInMain[static_cast<std::size_t>(code)]; }

// A text as windows-1251 codes, one per character; what windows-1251 lacks becomes '?'.
QByteArray ToCp1251(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out(utf8.size(), '\0'); // never more than one byte out per byte in
    iconv_t cd = iconv_open("WINDOWS-1251", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter: ASCII is the same in both encodings.
        out.clear();
        for (const QChar c : text)
            if (!c.isLowSurrogate())
                out.append(c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '?');
        return out;
    }
    char *in = const_cast<char *>(utf8.constData());
    std::size_t inLeft = static_cast<std::size_t>(utf8.size());
    char *to = out.data();
    std::size_t toLeft = static_cast<std::size_t>(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &to, &toLeft) != static_cast<std::size_t>(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // A character windows-1251 does not have: '?' in its place, skip its UTF-8 bytes.
        *to++ = '?';
        --toLeft;
        const auto lead = static_cast<unsigned char>(*in);
        std::size_t skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        skip = std::min(skip, inLeft);
        in += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    out.truncate(to - out.data());
    return out;
}

// Codes that start a position count as signed bytes (Cyrillic starts below zero).
int SignedCode(char c) { return static_cast<signed char>(c); }

QString RandomToken()
{
    std::mt19937 generator(static_cast<std::mt19937::result_type>(QDateTime::currentSecsSinceEpoch()));
    std::uniform_int_distribution<int> position(1, kMainLength);
    QString token;
    for (int i = 0; i < 8; ++i)
        token += QLatin1Char(kMainAlphabet[position(generator) - 1]);
    return token;
}

} // namespace

QByteArray ToWindows1251(const QString &text)
{
    return ToCp1251(text);
}

namespace scramble_detail {

int FoldStart(int value, int length)
{
    Q_ASSERT(length > 0);
    // With length >= kFoldUp this ends within a few rounds. A shorter key could make it
    // cycle, so after enough rounds the position is taken by remainder instead.
    for (int round = 0; round < 64; ++round) {
        if (value >= 1 && value <= length)
            return value;
        if (value < 1)
            value += kFoldUp;
        if (value > length)
            value -= kFoldDown;
    }
    return ((value - 1) % length + length) % length + 1;
}

int ScrambleWalk(unsigned char code, int &offset)
{
    Q_ASSERT(offset >= 1 && offset <= kMainLength);
    // XOR with ASCII characters never clears the high bit, so a code above 127 could never
    // reach the main alphabet: the walk starts from the low seven bits.
    int x = code & 0x7F;
    // The XOR of a whole round of positions is fixed, so the values repeat after two
    // rounds: a walk that has not ended by then never would.
    for (int step = 0; step < 2 * kMainLength; ++step) {
        x ^= static_cast<unsigned char>(kMainAlphabet[offset - 1]);
        if (IsMain(x))
            return x;
        offset = offset % kMainLength + 1;
    }
    return -1;
}

int UnscrambleWalk(unsigned char code, int digit)
{
    Q_ASSERT(digit >= 0 && digit <= 9);
    int k = digit < 1 ? kUnscrambleKeyLength : digit;
    int x = code & 0x7F; // as in ScrambleWalk
    for (int step = 0; step < 2 * kUnscrambleKeyLength; ++step) {
        x ^= static_cast<unsigned char>(kUnscrambleKeyAlphabet[k - 1]);
        if (IsMain(x))
            return x;
        if (--k < 1)
            k = kUnscrambleKeyLength;
    }
    return -1;
}

} // namespace scramble_detail

QString ScrambleText(const QString &text, const QString &key)
{
    using namespace scramble_detail;
    if (text.isEmpty())
        return RandomToken();

    const QByteArray t = ToCp1251(text);
    const QByteArray k = key.isEmpty() ? QByteArray(kScrambleKeyAlphabet) : ToCp1251(key);
    const int length = static_cast<int>(t.size());
    const int keyLength = static_cast<int>(k.size());

    // Characters alternately from the front and the back, each followed by a key character.
    int kp = FoldStart(SignedCode(t[0]), keyLength);
    const int half = std::max(1, length / 2);
    int back = length;
    QByteArray mixed;
    mixed.reserve(4 * half);
    for (int front = 1; front <= half; ++front) {
        mixed += t[front - 1];
        mixed += k[kp - 1];
        kp = kp % keyLength + 1;
        mixed += t[back - 1];
        mixed += k[kp - 1];
        if (--back < 1)
            back = length;
        kp = kp % keyLength + 1;
    }

    int offset = FoldStart(SignedCode(mixed[0]), kMainLength);
    QString out;
    out.reserve(mixed.size());
    for (const char c : std::as_const(mixed)) {
        const int reached = ScrambleWalk(static_cast<unsigned char>(c), offset);
        out += QLatin1Char(reached >= 0 ? static_cast<char>(reached) : kMainAlphabet[offset - 1]);
    }
    return out;
}

// Decided: a text that is not pairs of a character and a digit, or whose walk finds no
// character, gives an empty text (the caller then has no password) rather than an error that
// would end the caller's command.
QString UnscrambleText(const QString &text)
{
    const QByteArray t = ToCp1251(text);
    if (t.size() % 2 != 0)
        return QString();
    QString out;
    out.reserve(t.size() / 2);
    for (qsizetype i = 0; i < t.size(); i += 2) {
        const char digit = t[i + 1];
        if (digit < '0' || digit > '9')
            return QString();
        const int reached = scramble_detail::UnscrambleWalk(static_cast<unsigned char>(t[i]), digit - '0');
        if (reached < 0)
            return QString();
        out += QLatin1Char(static_cast<char>(reached));
    }
    return out;
}

QString MakeUnscrambleForm(const QString &plain)
{
    QString out;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const char16_t wanted = plain[i].unicode();
        if (!IsMain(wanted))
            return QString();
        // Start digit and pair character move on with the position, so that a repeated
        // character does not show as a repeated pair.
        bool written = false;
        for (int d = 0; d < kUnscrambleKeyLength && !written; ++d) {
            const int digit = static_cast<int>((i + d) % kUnscrambleKeyLength) + 1;
            for (int c = 0; c < kMainLength && !written; ++c) {
                const char pairChar = kMainAlphabet[(i * 7 + c) % kMainLength];
                if (scramble_detail::UnscrambleWalk(static_cast<unsigned char>(pairChar), digit) == wanted) {
                    out += QLatin1Char(pairChar);
                    out += QLatin1Char(static_cast<char>('0' + digit));
                    written = true;
                }
            }
        }
        if (!written)
            return QString();
    }
    return out;
}

QString ScrambleMainAlphabet() { return QString::fromLatin1(kMainAlphabet); }
