#pragma once
// Message boxes and small text routines shared by every unit.
//
// Piece arrays (SplitText, SplitDigitGroups) keep the system's shape: element 0 holds the
// number of pieces as decimal text and the pieces follow from element 1.

#include <QString>
#include <QStringList>

#include <pugixml.hpp>

// Modal message boxes through the dialogs service.
void ShowError(const QString &text);
void ShowInfo(const QString &text);
// True only when the user chose Yes.
bool AskYesNo(const QString &text);

// Replaces every occurrence of `pattern`, searching again from the start after each
// replacement, so an occurrence that arises where a replacement meets its neighbours is
// replaced too ("  " -> " " leaves no two blanks together). A replacement that holds the
// pattern goes through a temporary token, so it is not replaced again. Returns whether the
// pattern occurred in the text as passed in (an empty pattern never occurs).
bool ReplaceAll(QString &text, const QString &pattern, const QString &replacement);

// Runs of blanks become one blank; then characters up to the blank (blanks, tabs, line
// breaks) are removed from both ends.
void NormalizeBlanks(QString &text);

// text = item when text is empty, otherwise text + separator + item (also for an empty item).
void AppendWithSeparator(QString &text, const QString &item, const QString &separator);

// The non-empty pieces between any of the `separators` characters, as a piece array.
// With `unique`, a piece equal to an earlier one (letter case counts) is left out.
// Only a separator closes a piece, so with no separators at all there are no pieces.
QStringList SplitText(const QString &text, const QString &separators, bool unique);
// The pieces of SplitText (not unique), without the count.
QStringList SplitToList(const QString &text, const QString &separators);

// The maximal runs of the digits 0-9, as a piece array. With `withSign`, a run directly
// preceded by '-' keeps the '-'.
QStringList SplitDigitGroups(const QString &text, bool withSign);

// Exactly three elements: the first three runs of digits (day, month, year of a dd.mm.yyyy
// date); missing runs are empty and runs after the third are ignored.
QStringList SplitDate(const QString &date);

bool TextsEqual(const QString &a, const QString &b, bool ignoreCase);

struct ParsedFloat {
    float value;
    bool failed;
};
// Reads a number with ',' or '.' as the decimal mark (optional sign, at most one mark,
// optional exponent, no thousands separators), whatever the machine's locale. An empty
// text is 0; what is not such a number (or lies outside the float range) fails with 0.
ParsedFloat ParseFloat(const QString &text);

struct ParsedDouble {
    double value;
    bool failed;
};
// ParseFloat's rules, kept in double precision (sums that must not lose digits).
ParsedDouble ParseDouble(const QString &text);

// Whether two value texts hold the same value (blanks are ignored). Equal texts are the
// same; an empty text is not the same as a non-empty one; a text that does not convert is
// the same only as the equal text. Never throws.
bool SameIntValue(const QString &a, const QString &b);   // 32-bit integers
bool SameFloatValue(const QString &a, const QString &b); // single-precision numbers
bool SameBoolValue(const QString &a, const QString &b);  // a number (0 is false) or true/false in any case

// Appends a deep copy of `node` as the last child of its parent and returns the copy; a
// node without a parent gives an empty node and changes nothing.
pugi::xml_node DuplicateNode(pugi::xml_node node);

// An academic-years text stepped up (Y1+1-Y1+2) or down (Y1-1-Y1) from its first run of
// digits Y1, read by YearOfDigits (above the last year it is the last year); an empty text
// counts as PreviousAcademicYear() (Uacademicyear.h), a text without digits is kept.
QString StepYears(const QString &text, bool up);
