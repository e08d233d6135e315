/*
 * Turns numbers into text and back, and gathers the figures of filled forms. Text given to
 * TFormValues goes through ReadPlainNumber first and through ParseDouble only when that declines;
 * the result lands in a TMxValues for sums or averages. Counted values get a TMxValues for each
 * name. ResultText reads these stores and formats numbers with FormatFloatText, so NextRow has to
 * have run for the rows before an average is asked for.
 */
#include "Uformvalues.h"

#include "Umyutilites.h"

#include <QByteArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kMaxPrecision = 18;
constexpr int kMaxDigits = 18;

// NaN is tested first: it compares false with everything and would come out as "INF".
QString NonFiniteText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Digits of "0" .. "9" plus one, carried from the right; "99" becomes "100".
void IncrementDigits(QByteArray &digits)
{
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.prepend('1');
}

QString ApplySeparatorMode(QString text, int separatorMode)
{
    if (separatorMode == 1)
        ReplaceAll(text, QStringLiteral(","), QStringLiteral("."));
    else if (separatorMode == 2)
        ReplaceAll(text, QStringLiteral("."), QStringLiteral(","));
    return text;
}

} // namespace

QString FormatFloatText(double value, int separatorMode, int precision, int digits)
{
    if (!std::isfinite(value))
        return NonFiniteText(value);
    precision = std::clamp(precision, 1, kMaxPrecision);
    digits = std::clamp(digits, 0, kMaxDigits);

    // `precision` significant digits first: d.ddd...e±x.
    char buffer[64];
    // The absolute value is printed so that the text starts with a digit; the sign is added at the
    // end.
    std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, std::fabs(value));
    const QByteArray scientific(buffer);
    const qsizetype e = scientific.indexOf('e');
    QByteArray significant = scientific.left(e);
    significant.replace(".", "");
    const int exponent = std::atoi(scientific.constData() + e + 1);
    const bool negative = std::signbit(value);

    QString text;
    // exponent + 1 is the number of integer digits. With precision 3, 123456 has six and becomes
    // "1,23E5".
    if (exponent + 1 > precision) {
        // More integer digits than the precision holds: exponent form.
        while (significant.size() > 1 && significant.endsWith('0'))
            significant.chop(1);
        text = QString::fromLatin1(significant.left(1));
        if (significant.size() > 1)
            text += u',' + QString::fromLatin1(significant.mid(1));
        text += u'E' + QString::number(exponent);
        if (negative)
            text.prepend(u'-');
        return ApplySeparatorMode(text, separatorMode);
    }

    // The value in units of 10^-digits, rounded half away from zero on the decimal digits.
    const int kept = exponent + 1 + digits;
    QByteArray units;
    // Fewer digits are at hand than wanted, so zeros fill up: 150 with precision 3 and 2 digits
    // gives "150", then "15000".
    if (kept >= significant.size()) {
        units = significant + QByteArray(kept - significant.size(), '0');
    } else if (kept >= 0) {
        units = significant.left(kept);
        // With nothing kept the first digit still decides the rounding: 0.006 to 2 digits has kept
        // 0, and its 6 lifts "0" to "1", shown as "0,01".
        if (units.isEmpty())
            units = "0";
        if (significant[kept] >= '5')
            IncrementDigits(units);
    } else {
        // The value is below a tenth of the last decimal shown, so it cannot round up: 0.0004 to 2
        // digits has kept -1.
        units = "0";
    }
    // Leaves at least one digit before the mark: "5" with 2 digits becomes "005", then "0,05".
    if (units.size() < digits + 1)
        units.prepend(QByteArray(digits + 1 - units.size(), '0'));
    text = QString::fromLatin1(units);
    if (digits > 0)
        text.insert(text.size() - digits, u',');
    // A negative value that rounds to nothing gets no sign: -0.001 to 2 digits is "0", not "-0".
    const bool zero = std::all_of(units.cbegin(), units.cend(), [](char c) { return c == '0'; });
    if (negative && !zero)
        text.prepend(u'-');

    // Without a mark the zeros belong to the integer, and "100" would shrink to "1".
    if (text.contains(u',')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u','))
            text.chop(1);
    }
    return ApplySeparatorMode(text, separatorMode);
}

// Copies the text with "." as its mark, the only one from_chars accepts whatever the locale. The
// text must end with a zero character; use the value only after true.
bool ReadPlainNumber(const char *text, double *value)
{
    constexpr std::size_t kMaxPlain = 40;
    char ascii[kMaxPlain];
    std::size_t n = 0;
    const char *p = text;
    if (*p == '-')
        ascii[n++] = *p++;
    bool digits = false, mark = false, fraction = false;
    for (; *p; ++p) {
        // The last place stays unused, so at most 39 characters are read, the same limit as in the
        // QString overload.
        if (n + 1 >= kMaxPlain)
            return false;
        if (*p >= '0' && *p <= '9') {
            digits = true;
            // Becomes true only with a digit after the mark, so "12,5" passes and "12," is
            // refused.
            fraction = mark;
            ascii[n++] = *p;
        } else if ((*p == ',' || *p == '.') && !mark && digits) {
            mark = true;
            ascii[n++] = '.';
        } else {
            return false;
        }
    }
    if (!digits || (mark && !fraction))
        return false;
    const auto result = std::from_chars(ascii, ascii + n, *value);
    return result.ec == std::errc() && result.ptr == ascii + n && std::isfinite(*value);
}

bool ReadPlainNumber(const QString &text, double *value)
{
    // Plain numbers are short ASCII; anything longer or wider is ParseDouble's.
    constexpr qsizetype kMaxPlain = 39;
    if (text.size() > kMaxPlain)
        return false;
    char ascii[kMaxPlain + 1];
    qsizetype n = 0;
    for (const QChar c : text) {
        // A zero character inside the text would end the copy early, and the rest would go
        // unnoticed.
        if (c.unicode() == 0 || c.unicode() > 0x7f)
            return false;
        ascii[n++] = static_cast<char>(c.unicode());
    }
    ascii[n] = '\0';
    return ReadPlainNumber(ascii, value);
}

// ---- TMxValues ----

int TMxValues::IndexOf(const QString &key) const
{
    return m_index.value(key.toCaseFolded(), -1);
}

// The three containers grow together: the new index is the size of m_keys before the append, so
// the insert has to come first. The first spelling of a key is the one kept.
void TMxValues::Add(const QString &key, double amount)
{
    const auto found = m_index.constFind(key.toCaseFolded());
    if (found == m_index.cend()) {
        m_index.insert(key.toCaseFolded(), static_cast<int>(m_keys.size()));
        m_keys.append(key);
        m_values.push_back(amount);
    } else {
        m_values[static_cast<std::size_t>(*found)] += amount;
    }
}

void TMxValues::Increment(const QString &key)
{
    Add(key, 1.0);
}

double TMxValues::GetValue(const QString &key) const
{
    const int i = IndexOf(key);
    return i < 0 ? 0.0 : m_values[static_cast<std::size_t>(i)];
}

int TMxValues::GetCount(const QString &key) const
{
    // Counts are stored as doubles, hence the rounding back to a whole number.
    return static_cast<int>(std::llround(GetValue(key)));
}

QString TMxValues::GetKey(int index) const
{
    return index >= 0 && index < KeyCount() ? m_keys[index] : QString();
}

void TMxValues::Clear()
{
    m_keys.clear();
    m_values.clear();
    m_index.clear();
}

// ---- TFormValues ----

void TFormValues::CountPair(const QString &name, const QString &value)
{
    // The index holds positions in m_counts, not pointers; they stay valid while the vector grows
    // because entries are only appended until Clear.
    const auto found = m_countIndex.constFind(name);
    if (found != m_countIndex.cend()) {
        m_counts[static_cast<std::size_t>(*found)].second.Increment(value);
        return;
    }
    m_countIndex.insert(name, static_cast<int>(m_counts.size()));
    m_counts.emplace_back(name, TMxValues());
    m_counts.back().second.Increment(value);
}

void TFormValues::AddTo(TMxValues &values, const QString &name, const QString &text)
{
    double plain = 0.0;
    if (ReadPlainNumber(text, &plain)) {
        values.Add(name, plain);
        return;
    }
    const ParsedDouble parsed = ParseDouble(text);
    if (parsed.failed)
        ShowError(QStringLiteral("Ошибка перевода строки в число.\n") + name + QStringLiteral(": ") + text);
    // A failed text still adds 0, which creates the key, so ResultText goes on treating the name
    // as a sum or an average.
    values.Add(name, parsed.failed ? 0.0 : parsed.value);
}

void TFormValues::AddSum(const QString &name, const QString &text)
{
    AddTo(m_sums, name, text);
}

void TFormValues::AddAverage(const QString &name, const QString &text)
{
    AddTo(m_averages, name, text);
}

void TFormValues::Clear()
{
    m_rowCount = 0;
    m_sums.Clear();
    m_averages.Clear();
    m_counts.clear();
    m_countIndex.clear();
}

QString TFormValues::NumberText(const QString &name, double value) const
{
    // Finite numbers can still add up to infinity; that is reported and shown as "0".
    if (!std::isfinite(value)) {
        ShowError(QStringLiteral("Ошибка перевода строки в число.\n") + name + QStringLiteral(": ")
                  + NonFiniteText(value));
        value = 0.0;
    }
    return FormatFloatText(value, 2, 16, 2);
}

QString TFormValues::ResultText(const QString &name, const QString &suffix) const
{
    if (m_sums.IndexOf(name) >= 0)
        return NumberText(name, m_sums.GetValue(name));
    // The divisor is the number of rows, not of values added: 10 and 20 over four rows give "7,5".
    if (m_averages.IndexOf(name) >= 0)
        return NumberText(name, m_rowCount > 0 ? m_averages.GetValue(name) / m_rowCount : 0.0);

    QString text;
    int total = 0;
    const auto found = m_countIndex.constFind(name);
    // With "да" counted twice, "нет" once and the suffix "; ", the text is "да - 2; нет - 1; Всего
    // - 3". An unknown name gives just the total, 0.
    if (found != m_countIndex.cend()) {
        const TMxValues &values = m_counts[static_cast<std::size_t>(*found)].second;
        for (int i = 0; i < values.KeyCount(); ++i) {
            const QString value = values.GetKey(i);
            const int n = values.GetCount(value);
            total += n;
            text += value + QStringLiteral(" - ") + QString::number(n) + suffix;
        }
    }
    return text + QStringLiteral("Всего - ") + QString::number(total);
}
