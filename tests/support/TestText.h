#pragma once
// Texts of the tests: Cyrillic literals as QString, and Qt texts for GoogleTest messages.

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <string>

inline QString U(const char *utf8) { return QString::fromUtf8(utf8); }

inline std::string S(const QString &text) { return text.toStdString(); }
// The items joined by "|".
inline std::string S(const QStringList &list) { return list.join(u'|').toStdString(); }

// The words in Latin letters of a text the user is shown, other than names: what stands in double
// quotes or in «» (the server quotes the names of tables, constraints and columns, the programs
// theirs) and the words given (a name the server writes bare, SQL's own command words that its
// Russian texts keep). Empty when the text has no English.
inline QStringList LatinWords(const QString &text, const QStringList &names = {})
{
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\"|«[^»]*»"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
    QString rest = text;
    rest.remove(quoted);
    QStringList found;
    for (auto it = word.globalMatch(rest); it.hasNext();) {
        const QString w = it.next().captured();
        if (!names.contains(w))
            found << w;
    }
    return found;
}
