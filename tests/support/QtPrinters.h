/*
 * Writes Qt values as text through PrintTo overloads, kept in the global namespace, where
 * GoogleTest finds them by argument-dependent lookup.
 */
#pragma once
// Readable failure messages for Qt text types in GoogleTest.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{';
    // No elements give {}, one empty string gives {""}.
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", " : "") << '"' << list[i].toStdString() << '"';
    *os << '}';
}

inline void PrintTo(const QDate &date, std::ostream *os) { *os << date.toString(Qt::ISODate).toStdString(); }

// Milliseconds are dropped, so times differing only there print alike.
inline void PrintTo(const QTime &time, std::ostream *os) { *os << time.toString(Qt::ISODate).toStdString(); }
