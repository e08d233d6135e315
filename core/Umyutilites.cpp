#include "Umyutilites.h"

#include "Dialogs.h"
#include "Uacademicyear.h"
#include "Uscramble.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// No proper beginning of the token equals its end, so two copies can never overlap.
bool OverlapsItself(const QString &token)
{
    for (qsizetype n = 1; n < token.size(); ++n)
        if (token.startsWith(QStringView(token).right(n)))
            return true;
    return false;
}

// The token must hold no character of the replacement (hence none of the pattern, which the
// replacement holds), must not occur in the text and must not overlap itself. Then its copies
// stand exactly where the pattern stood, and neither the first pass nor the second can find
// a false occurrence where a copy meets its neighbours.
bool TokenFits(const QString &token, const QString &text, const QString &replacement)
{
    if (token.isEmpty() || text.contains(token) || OverlapsItself(token))
        return false;
    return std::none_of(token.begin(), token.end(), [&](QChar c) { return replacement.contains(c); });
}

QString TemporaryToken(const QString &text, const QString &pattern, const QString &replacement)
{
    const QString scrambled = ScrambleText(pattern, QString());
    if (TokenFits(scrambled, text, replacement))
        return scrambled;

    // Derive one: the scrambled characters the replacement does not hold, each once (a first
    // character found nowhere else cannot overlap), topped up from the private-use area,
    // then lengthened until the text does not hold it.
    QString usable;
    for (const QChar c : scrambled)
        if (!replacement.contains(c) && !usable.contains(c))
            usable += c;
    for (char16_t u = 0xE000; usable.size() < 2 && u <= 0xF8FF; ++u)
        if (!replacement.contains(QChar(u)))
            usable += QChar(u);
    if (usable.size() < 2)
        return scrambled; // only for a replacement holding the whole private-use area
    QString token = usable;
    while (text.contains(token))
        token += usable[1];
    return token;
}

// A number in standard notation with '.' as the decimal mark; blanks around it are allowed.
std::optional<double> ReadDecimal(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^ *[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)? *$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(QStringView(text).trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Either decimal mark; more than one mark in all fails.
std::optional<double> ReadNumber(const QString &text)
{
    QString copy = text;
    copy.replace(QLatin1Char(','), QLatin1Char('.'));
    return ReadDecimal(copy);
}

std::optional<qint32> ReadInt(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint32 value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<bool> ReadBool(const QString &text)
{
    if (const auto number = ReadNumber(text))
        return *number != 0.0;
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

QString WithoutBlanks(const QString &text)
{
    QString copy = text;
    ReplaceAll(copy, QStringLiteral(" "), QString());
    return copy;
}

// Steps shared by the Same*Value family. Returns the answer when the texts alone decide it.
std::optional<bool> DecidedByTexts(const QString &a, const QString &b, bool ignoreCase)
{
    if (TextsEqual(a, b, ignoreCase))
        return true;
    if (a.isEmpty() || b.isEmpty())
        return false;
    return std::nullopt;
}

template<typename Reader>
bool SameConverted(const QString &a, const QString &b, bool ignoreCase, Reader read)
{
    const QString x = WithoutBlanks(a);
    const QString y = WithoutBlanks(b);
    if (const auto decided = DecidedByTexts(x, y, ignoreCase))
        return *decided;
    const auto vx = read(x);
    const auto vy = read(y);
    // A text that does not convert matches only the equal text, handled above.
    return vx && vy && *vx == *vy;
}

} // namespace

void ShowError(const QString &text) { dialogs::error(text); }
void ShowInfo(const QString &text) { dialogs::info(text); }
bool AskYesNo(const QString &text) { return dialogs::askYesNo(text); }

bool ReplaceAll(QString &text, const QString &pattern, const QString &replacement)
{
    const bool found = !pattern.isEmpty() && text.contains(pattern);
    if (pattern.isEmpty() || pattern == replacement)
        return found;

    QString current = pattern;
    if (replacement.contains(pattern)) {
        // Otherwise every inserted replacement would be found again, without end.
        const QString token = TemporaryToken(text, pattern, replacement);
        ReplaceAll(text, pattern, token);
        current = token;
    }

    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(current, from);
        if (at < 0)
            break;
        text.replace(at, current.size(), replacement);
        // Nothing before `at` matched and that part is unchanged, so the next occurrence
        // cannot begin before the last characters in front of the replacement.
        from = std::max<qsizetype>(0, at - current.size() + 1);
    }
    return found;
}

void NormalizeBlanks(QString &text)
{
    ReplaceAll(text, QStringLiteral("  "), QStringLiteral(" "));
    const auto isBlankish = [](QChar c) { return c.unicode() <= u' '; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankish(text[begin]))
        ++begin;
    while (end > begin && isBlankish(text[end - 1]))
        --end;
    text = text.mid(begin, end - begin);
}

void AppendWithSeparator(QString &text, const QString &item, const QString &separator)
{
    if (text.isEmpty())
        text = item;
    else
        text += separator + item;
}

QStringList SplitText(const QString &text, const QString &separators, bool unique)
{
    QStringList out{QString()};
    QString piece;
    const QString scanned = text + separators; // the separators close the last piece
    for (const QChar c : scanned) {
        if (separators.contains(c)) {
            if (!piece.isEmpty() && !(unique && out.indexOf(piece, 1) >= 0))
                out.append(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    out[0] = QString::number(out.size() - 1);
    return out;
}

QStringList SplitToList(const QString &text, const QString &separators)
{
    QStringList pieces = SplitText(text, separators, false);
    pieces.removeFirst();
    return pieces;
}

QStringList SplitDigitGroups(const QString &text, bool withSign)
{
    QStringList out{QString()};
    QString group;
    bool negative = false;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const QChar c = i < text.size() ? text[i] : QLatin1Char(' ');
        if (IsDigit(c)) {
            if (group.isEmpty())
                negative = withSign && i > 0 && text[i - 1] == QLatin1Char('-');
            group += c;
        } else if (!group.isEmpty()) {
            out.append(negative ? QLatin1Char('-') + group : group);
            group.clear();
        }
    }
    out[0] = QString::number(out.size() - 1);
    return out;
}

QStringList SplitDate(const QString &date)
{
    QStringList runs = SplitDigitGroups(date, false);
    runs.removeFirst();
    runs.resize(3); // missing runs stay empty, later ones (a time, say) are dropped
    return runs;
}

bool TextsEqual(const QString &a, const QString &b, bool ignoreCase)
{
    return a.compare(b, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

ParsedFloat ParseFloat(const QString &text)
{
    if (text.isEmpty())
        return {0.0f, false};
    const auto value = ReadNumber(text);
    if (!value || std::fabs(*value) > std::numeric_limits<float>::max())
        return {0.0f, true};
    return {static_cast<float>(*value), false};
}

ParsedDouble ParseDouble(const QString &text)
{
    if (text.isEmpty())
        return {0.0, false};
    const auto value = ReadNumber(text);
    if (!value || !std::isfinite(*value))
        return {0.0, true};
    return {*value, false};
}

bool SameIntValue(const QString &a, const QString &b)
{
    return SameConverted(a, b, false, ReadInt);
}

bool SameFloatValue(const QString &a, const QString &b)
{
    return SameConverted(a, b, false, [](const QString &t) -> std::optional<float> {
        const ParsedFloat parsed = ParseFloat(t);
        if (parsed.failed)
            return std::nullopt;
        return parsed.value;
    });
}

bool SameBoolValue(const QString &a, const QString &b)
{
    return SameConverted(a, b, true, ReadBool);
}

pugi::xml_node DuplicateNode(pugi::xml_node node)
{
    pugi::xml_node parent = node.parent();
    if (!parent)
        return pugi::xml_node();
    return parent.append_copy(node);
}

QString StepYears(const QString &text, bool up)
{
    const QString from = text.isEmpty() ? PreviousAcademicYear() : text;
    const QStringList runs = SplitDigitGroups(from, false).mid(1);
    if (runs.isEmpty())
        return text;
    const int y1 = YearOfDigits(runs.first());
    return up ? QString::number(y1 + 1) + u'-' + QString::number(y1 + 2)
              : QString::number(y1 - 1) + u'-' + QString::number(y1);
}
