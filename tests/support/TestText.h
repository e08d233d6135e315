#pragma once
// Texts of the tests: Cyrillic literals as QString, and Qt texts for GoogleTest messages.

#include <QString>
#include <QStringList>
#include <string>

inline QString U(const char *utf8) { return QString::fromUtf8(utf8); }

inline std::string S(const QString &text) { return text.toStdString(); }
// The items joined by "|".
inline std::string S(const QStringList &list) { return list.join(u'|').toStdString(); }
