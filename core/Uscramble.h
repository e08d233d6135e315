#pragma once
// Scrambling of texts through this installation's fixed alphabets.
//
// ScrambleText is one-way: the login password is sent to the database in its scrambled
// form, so the database accounts hold scrambled passwords. UnscrambleText reads the
// character-and-digit pair form in which the mail password is stored. The two are not
// inverse to each other; MakeUnscrambleForm writes the pair form.
//
// Texts are worked on as windows-1251 codes; a character that windows-1251 lacks counts
// as '?'. Every result is made of main-alphabet characters only: ASCII letters, digits,
// '-' and '_' (never ';', '{', '}' or '=', since results go into connection strings).
// The alphabets and fold steps must never change: stored passwords were made with them.

#include <QByteArray>
#include <QString>

// Scrambles a non-empty text into 4 * max(1, length / 2) main-alphabet characters (a middle
// character of an odd-length text is not used). An empty key means the built-in key.
// An empty text gives a random token of eight characters, the same for calls within one
// second.
QString ScrambleText(const QString &text, const QString &key = QString());

// Reads pairs of a character and a digit back into text, one character per pair.
// The digit is a start position in the unscramble key; 0 stands for its last position.
// A text of odd length or with a pair whose second character is not a digit '0'..'9'
// cannot be read: the result is then empty (as it is for an empty text).
QString UnscrambleText(const QString &text);

// The pair form that UnscrambleText turns back into `plain`. Only main-alphabet characters
// can be written this way; for any other character (or an empty text) the result is empty.
QString MakeUnscrambleForm(const QString &plain);

// A text as windows-1251 bytes, one per character; a character windows-1251 lacks becomes
// '?'. Mail headers and texts go out in this encoding too.
QByteArray ToWindows1251(const QString &text);

// The 64 characters that results are made of.
QString ScrambleMainAlphabet();

// The single steps, open for the tests that check every start of them.
namespace scramble_detail {

constexpr int kMainLength = 64;
constexpr int kUnscrambleKeyLength = 9;

// Folds a start value into 1..length.
int FoldStart(int value, int length);

// One character of ScrambleText: walks from `code` through the main alphabet from position
// `offset` (1..64, carried on to the next character). Returns the main-alphabet character
// reached, or -1 when the walk was cut off by its length bound.
int ScrambleWalk(unsigned char code, int &offset);

// One pair of UnscrambleText: walks from `code` through the unscramble key from position
// `digit` (0..9; 0 stands for the last position) downwards. Returns the main-alphabet
// character reached, or -1 when the walk was cut off by its length bound.
int UnscrambleWalk(unsigned char code, int digit);

} // namespace scramble_detail
