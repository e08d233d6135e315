#pragma once
// The definition of one list view: columns with captions, the order the user
// left them in (kept in the settings file under the view's name), extra expressions behind
// the columns, the inner select, filters by slot, the keys for editing and for finding the
// current row again. The list frame builds its select from it:
// GetSelectList() + GetFromClause() + its own ordering.
//
// Indexes outside the sizes set by SetSize are ignored by the setters and read as empty
// (or -1) by the getters.

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

// ---- a list declared rather than built by hand ----------------------------------------------
//
// A list over one or more relations is declared as its items (what is selected, the name
// the list knows it by, the heading), the relations it reads, how they join and any further
// conditions; SelectText() makes the exact inner select from them:
//   " select e1 as a1, e2 as a2 from r1, r2 where j1.left=j1.right and c1"
// Table classes take names and captions from the static descriptions of the tables
// (TTableDescription::Item, Qualified), so no table object is made just to ask them.

struct TViewItem {
    QString expression{}; // as the select names it: "books.namebook", "izdvo"
    QString alias{};      // the list's column name
    QString caption{};    // the column's heading
};

// An equality joining two relations: left=right.
struct TViewJoin {
    QString left{};
    QString right{};
};

struct TViewDeclaration {
    // Members have initializers: a declaration leaves out what it does not need.
    QList<TViewItem> items{};
    QStringList relations{};
    QList<TViewJoin> joins{}; // the where clause, first
    QStringList conditions{}; // then these, joined by " and "

    QString SelectText() const;
};

// The column table: database names (or aliases) and the captions shown.
struct TTranslateColumns {
    int count = 0;
    QStringList names;
    QStringList captions;
};

class TVSQL {
public:
    TVSQL(int columns, int extras, const QString &settingsPath);
    ~TVSQL();
    TVSQL(const TVSQL &) = delete;
    TVSQL &operator=(const TVSQL &) = delete;

    // Frees the columns, extras, filters and order.
    void Clear();
    // Nothing for columns <= 0; otherwise Clear, then that many empty columns in the
    // identity order, `extras` empty expressions and no filters.
    void SetSize(int columns, int extras);

    void SetColumn(int index, const QString &name, const QString &caption);
    // what 0 the name, 1 the caption; otherwise empty.
    QString GetColumn(int index, int what) const;
    int ColumnCount() const;
    // The caption of the column of that name; else the name of the column of that caption;
    // else empty (exact comparisons).
    QString TranslateColumn(const QString &text) const;

    void SetExtra(int index, const QString &expression);
    QString GetExtra(int index) const;
    int ExtraCount() const { return extraCount; }

    // Entry `position` of the order is the index of the column shown there.
    void SetOrder(int position, int column);
    int GetOrder(int position) const;
    // Reads the order from the settings file (section = the name, key "gr_order_" + the
    // column's name, default the identity); an entry out of range or repeated gives the
    // identity.
    void LoadColumnOrder();
    // Writes the order under the same keys (what the list frame keeps when it closes).
    void SaveColumnOrder() const;

    // " select " + the columns in the shown order + the extra expressions, ", " between.
    void BuildSelectList();
    const QString &GetSelectList() const { return selectList; }
    void SetSource(const QString &text) { source = text; }
    const QString &GetSource() const { return source; }
    // " from (" + source, each filter joined by " where " or " and ", then ")x ".
    QString GetFromClause() const;
    // Puts a condition into a slot (slots before it are made empty); empty clears the slot.
    void SetFilter(int index, const QString &condition);
    QString GetFilter(int index) const { return filters.value(index); }

    void SetName(const QString &text) { name = text; }
    const QString &GetName() const { return name; }
    void SetEditKey(const QString &key) { editKey = key; }
    const QString &GetEditKey() const { return editKey; }
    void SetLocateKey(const QString &key) { locateKey = key; }
    const QString &GetLocateKey() const { return locateKey; }
    void SetKeys(const QString &key);

    // The whole calling order of a definer from a declaration: Clear, one column per item,
    // both keys, the source (SelectText), the name, then the stored column order.
    void Define(const TViewDeclaration &declaration, const QString &name, const QString &key);

    const QString &SettingsPath() const { return settingsPath; }
    const QString &OrderKeyPrefix() const { return orderKeyPrefix; }

private:
    void IdentityOrder();

    QStringList extraColumns;
    QString locateKey;
    QString editKey;
    QString name;
    QString settingsPath;
    QString orderKeyPrefix;
    std::unique_ptr<TTranslateColumns> columns;
    QString selectList;
    QString source;
    QStringList filters;
    int columnCount = 0;
    int extraCount = 0;
    QList<int> order;
};
