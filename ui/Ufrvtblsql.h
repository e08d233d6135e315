#pragma once
// The list frame's select text, built from plain data so that it can be checked without a
// database: the list definition's columns and clauses, the frame's filters and sort state.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

// The columns of a list definition in index order.
struct TListColumns {
    QStringList names;
    QStringList captions;

    // The caption of the first column with this name; otherwise the name of the first column
    // with this caption; otherwise empty. Exact, case-sensitive.
    QString Translate(const QString &text) const;
    int IndexOfName(const QString &name) const { return names.indexOf(name); }
    bool HasName(const QString &name) const { return names.contains(name); }
};

// One ticked entry of the "Фильтр" submenu: "[" + column caption + "]" + value, as built
// (the menu's text has its "&" doubled, this has not). A value taken from a number column
// shows a decimal comma; the condition needs a point.
struct TContextFilter {
    QString caption;
    bool numeric = false;
};

struct TFilterState {
    QList<TContextFilter> ticked; // in menu order
    QString searchText;
    bool searchFieldChosen = false;
    QString searchCaption;
    bool rowIn = false;
    bool rowNotIn = false;
    QString rowKey;
    QString inList;    // quoted key values joined by ","
    QString notInList;
};

struct TFilterWhere {
    QString text;             // conditions joined by " and "; empty when none
    bool valueFilter = false; // a context filter or the search box is in use
};

TFilterWhere BuildFilterWhereText(const TListColumns &columns, const TFilterState &filters);

// Empty when the search text can go into a statement; otherwise the message to show instead
// (a NUL cannot stand in a statement's text).
QString SearchTextRefusal(const QString &searchText);

struct TSelectInput {
    TListColumns columns;
    QVector<int> order;       // display position -> column index
    QStringList extras;       // extra expressions selected behind the columns
    QString selectList;       // the definition's own " select ..." in the current order
    QString fromClause;       // " from (...)x "
    bool trimHidden = false;
    QStringList hiddenNames;  // field names of hidden grid columns
    QString distinctList;     // non-empty: a distinct select of these columns, no order
};

struct TSelectText {
    QString sql;
    bool wherePresent = false;
    bool valueFilter = false;
    QString sortColumn;       // the sort column actually used (it may have been replaced)
};

TSelectText BuildSelectText(const TSelectInput &input, const TFilterState &filters, const QString &sortColumn,
                            const QString &sortDirection);

// A key value as a quoted literal for the row filters: apostrophes doubled.
QString QuotedKeyValue(const QString &value);
