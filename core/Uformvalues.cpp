#include "Uformvalues.h"

#include "Umyutilites.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kMaxPrecision = 18;
constexpr int kMaxDigits = 18;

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
    std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, std::fabs(value));
    const QByteArray scientific(buffer);
    const qsizetype e = scientific.indexOf('e');
    QByteArray significant = scientific.left(e);
    significant.replace(".", "");
    const int exponent = std::atoi(scientific.constData() + e + 1);
    const bool negative = std::signbit(value);

    QString text;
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
    if (kept >= significant.size()) {
        units = significant + QByteArray(kept - significant.size(), '0');
    } else if (kept >= 0) {
        units = significant.left(kept);
        if (units.isEmpty())
            units = "0";
        if (significant[kept] >= '5')
            IncrementDigits(units);
    } else {
        units = "0";
    }
    if (units.size() < digits + 1)
        units.prepend(QByteArray(digits + 1 - units.size(), '0'));
    text = QString::fromLatin1(units);
    if (digits > 0)
        text.insert(text.size() - digits, u',');
    const bool zero = std::all_of(units.cbegin(), units.cend(), [](char c) { return c == '0'; });
    if (negative && !zero)
        text.prepend(u'-');

    if (text.contains(u',')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u','))
            text.chop(1);
    }
    return ApplySeparatorMode(text, separatorMode);
}

// ---- TMxValues ----

int TMxValues::IndexOf(const QString &key) const
{
    for (qsizetype i = 0; i < m_keys.size(); ++i)
        if (m_keys[i].compare(key, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

void TMxValues::Add(const QString &key, double amount)
{
    const int i = IndexOf(key);
    if (i < 0) {
        m_keys.append(key);
        m_values.push_back(amount);
    } else {
        m_values[static_cast<std::size_t>(i)] += amount;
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
}

// ---- TFormValues ----

void TFormValues::CountPair(const QString &name, const QString &value)
{
    auto it = std::find_if(m_counts.begin(), m_counts.end(), [&](const auto &entry) { return entry.first == name; });
    if (it == m_counts.end()) {
        m_counts.emplace_back(name, TMxValues());
        it = m_counts.end() - 1;
    }
    it->second.Increment(value);
}

void TFormValues::AddTo(TMxValues &values, const QString &name, const QString &text)
{
    const ParsedDouble parsed = ParseDouble(text);
    if (parsed.failed)
        ShowError(QStringLiteral("Ошибка перевода строки в число.\n") + name + QStringLiteral(": ") + text);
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
}

QString TFormValues::NumberText(const QString &name, double value) const
{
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
    if (m_averages.IndexOf(name) >= 0)
        return NumberText(name, m_rowCount > 0 ? m_averages.GetValue(name) / m_rowCount : 0.0);

    QString text;
    int total = 0;
    const auto it = std::find_if(m_counts.cbegin(), m_counts.cend(), [&](const auto &entry) { return entry.first == name; });
    if (it != m_counts.cend()) {
        const TMxValues &values = it->second;
        for (int i = 0; i < values.KeyCount(); ++i) {
            const QString value = values.GetKey(i);
            const int n = values.GetCount(value);
            total += n;
            text += value + QStringLiteral(" - ") + QString::number(n) + suffix;
        }
    }
    return text + QStringLiteral("Всего - ") + QString::number(total);
}
