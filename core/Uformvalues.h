#pragma once
// Numbers shown as text: FormatFloatText; keyed running sums or counts (TMxValues); the sums,
// averages and value counts of filled data-collection forms (TFormValues).

#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// `value` with at most `digits` decimals (half-way values go away from zero), after it has
// been taken to `precision` significant digits; a value with more integer digits than that
// comes out in exponent form ("1E20"). Trailing zeros of the decimals and a bare decimal
// mark are dropped; an exponent form keeps its digits. The decimal mark is ",";
// separatorMode 1 makes every "," a ".", 2 every "." a ",", anything else leaves the text.
QString FormatFloatText(double value, int separatorMode, int precision, int digits);

// A number in the plain form a filled cell has (optional minus, digits, at most one "," or
// "." followed by digits), read without a detour through QString or a pattern; false for any
// other text, which ParseDouble (Umyutilites.h) then decides. Both read the same value.
bool ReadPlainNumber(const char *text, double *value);
bool ReadPlainNumber(const QString &text, double *value);

// Keys in the order of their first insertion, looked up without regard to letter case
// through a hash of their case-folded form. One object holds either sums (Add, GetValue) or
// counts (Increment, GetCount).
class TMxValues {
public:
    void Add(const QString &key, double amount);
    void Increment(const QString &key);
    double GetValue(const QString &key) const; // 0 for an absent key
    int GetCount(const QString &key) const;    // 0 for an absent key
    QString GetKey(int index) const;           // empty outside 0 .. KeyCount() - 1
    int KeyCount() const { return static_cast<int>(m_keys.size()); }
    int IndexOf(const QString &key) const;     // -1 when absent
    void Clear();

private:
    QStringList m_keys;
    std::vector<double> m_values;
    QHash<QString, int> m_index; // case-folded key -> index
};

class TFormValues {
public:
    // One more occurrence of `value` in the column `name`. Names are told apart exactly;
    // values as TMxValues tells keys apart (letter case aside).
    void CountPair(const QString &name, const QString &value);
    // Add the number in `text` under `name`; what is not a number is reported and counts as 0.
    void AddSum(const QString &name, const QString &text);
    void AddAverage(const QString &name, const QString &text);
    // The same for a number already read (the summary reads plain numbers straight from its
    // documents).
    void AddSum(const QString &name, double value) { m_sums.Add(name, value); }
    void AddAverage(const QString &name, double value) { m_averages.Add(name, value); }
    void NextRow() { ++m_rowCount; }
    void Clear();

    int RowCount() const { return m_rowCount; }

    // The sum of `name`, else its average over the rows (0 before the first row), else the
    // listing "value - n" + suffix for each counted value of it and "Всего - " + the total.
    QString ResultText(const QString &name, const QString &suffix) const;

private:
    void AddTo(TMxValues &values, const QString &name, const QString &text);
    QString NumberText(const QString &name, double value) const;

    int m_rowCount = 0;
    TMxValues m_sums;
    TMxValues m_averages;
    std::vector<std::pair<QString, TMxValues>> m_counts;
    QHash<QString, int> m_countIndex; // name -> index in m_counts
};
