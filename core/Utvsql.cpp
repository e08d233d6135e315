/*
 * Keeps the columns, their shown order, the extras and the filters of a list, and turns them into
 * an outer select over the inner one, which is wrapped in parentheses under the alias x. Sizing
 * drops columns, extras, filters and order, so it has to come before they are set. The select list
 * is a stored text that follows a change of order or extras only after BuildSelectList, while the
 * from clause is put together afresh at each call.
 */
#include "Utvsql.h"

#include "IniFile.h"
#include "Ukeywords.h"
#include "Umyutilites.h"

TVSQL::TVSQL(int columnsWanted, int extras, const QString &path)
    : locateKey(QStringLiteral("id")),
      editKey(QStringLiteral("id")),
      settingsPath(path),
      orderKeyPrefix(QStringLiteral("gr_order_"))
{
    // With no columns wanted this does nothing and the column table stays null, which is why the
    // column getters and setters test for it.
    SetSize(columnsWanted, extras);
}

TVSQL::~TVSQL() { Clear(); }

void TVSQL::Clear()
{
    // The name, source, both keys and the built select list survive; only what depends on the
    // sizes goes.
    columns.reset();
    extraColumns.clear();
    filters.clear();
    order.clear();
    columnCount = 0;
    extraCount = 0;
}

void TVSQL::SetSize(int columnsWanted, int extras)
{
    if (columnsWanted <= 0)
        return;
    Clear();
    columnCount = columnsWanted;
    extraCount = std::max(extras, 0);
    // Reads columnCount, which Clear has just zeroed, so it must follow the assignment above.
    IdentityOrder();
    columns = std::make_unique<TTranslateColumns>();
    columns->count = columnsWanted;
    columns->names = QStringList(columnsWanted);
    columns->captions = QStringList(columnsWanted);
    extraColumns = QStringList(extraCount);
}

void TVSQL::IdentityOrder()
{
    order.resize(columnCount);
    for (int p = 0; p < columnCount; ++p)
        order[p] = p;
}

void TVSQL::SetColumn(int index, const QString &columnName, const QString &caption)
{
    if (!columns || index < 0 || index >= columns->count)
        return;
    columns->names[index] = columnName;
    columns->captions[index] = caption;
}

QString TVSQL::GetColumn(int index, int what) const
{
    if (!columns || index < 0 || index >= columns->count)
        return QString();
    switch (what) {
    case 0: return columns->names[index];
    case 1: return columns->captions[index];
    default: return QString();
    }
}

int TVSQL::ColumnCount() const { return columns ? columns->count : 0; }

QString TVSQL::TranslateColumn(const QString &text) const
{
    if (!columns)
        return QString();
    // Names are searched before captions, so a text that is both is taken as a name; among equal
    // entries the first one wins.
    const qsizetype byName = columns->names.indexOf(text);
    if (byName >= 0)
        return columns->captions[byName];
    const qsizetype byCaption = columns->captions.indexOf(text);
    if (byCaption >= 0)
        return columns->names[byCaption];
    return QString();
}

void TVSQL::SetExtra(int index, const QString &expression)
{
    if (index >= 0 && index < extraColumns.size())
        extraColumns[index] = expression;
}

QString TVSQL::GetExtra(int index) const { return extraColumns.value(index); }

void TVSQL::SetOrder(int position, int column)
{
    if (position >= 0 && position < order.size())
        order[position] = column;
}

int TVSQL::GetOrder(int position) const { return order.value(position, -1); }

void TVSQL::LoadColumnOrder()
{
    // The identity is both the default for keys that are absent and the result left standing by
    // the early returns below.
    IdentityOrder();
    const IniFile settings(settingsPath);
    QList<int> stored(columnCount);
    for (int i = 0; i < columnCount; ++i) {
        const int v = settings.readInteger(name, orderKeyPrefix + GetColumn(i, 0), order[i]);
        // A stored order that does not fit the columns (they changed since) is dropped.
        if (v < 0 || v >= columnCount)
            return;
        stored[i] = v;
    }
    // The values are already known to be in range, so they can index this list. With three
    // columns, 2, 0, 1 is taken over, while 2, 0, 2 stops at the second 2 and leaves 0, 1, 2.
    QList<bool> seen(columnCount, false);
    for (int v : stored) {
        if (seen[v])
            return;
        seen[v] = true;
    }
    order = stored;
}

void TVSQL::SaveColumnOrder() const
{
    IniFile settings(settingsPath);
    const IniFile::Batch batch(settings);
    // The value under a column's name is the entry at that column's index, not the place where the
    // column is shown: names a, b, c with order 2, 0, 1 give a=2, b=0, c=1. LoadColumnOrder reads
    // it the same way.
    for (int i = 0; i < columnCount; ++i)
        settings.writeInteger(name, orderKeyPrefix + GetColumn(i, 0), order[i]);
}

void TVSQL::BuildSelectList()
{
    QString list;
    for (int p = 0; p < columnCount; ++p) {
        if (p > 0)
            list += kwComma;
        list += GetColumn(order[p], 0);
    }
    // Extras follow in slot order; the user's column order does not move them.
    for (const QString &e : extraColumns)
        list += kwComma + e;
    selectList = kwSelect + list;
}

QString TVSQL::GetFromClause() const
{
    QString text = kwFrom + kwOpenParen + source;
    for (const QString &condition : filters) {
        if (condition.isEmpty())
            continue;
        // The search covers the source as well, so a source that has its own where gets even the
        // first filter joined by "and". Without one, filters "a=1" and "b=2" give "where a=1 and
        // b=2".
        text += (text.contains(kwWhere) ? kwAnd : kwWhere) + condition;
    }
    return text + kwCloseParen + QStringLiteral("x ");
}

void TVSQL::SetFilter(int index, const QString &condition)
{
    if (index < 0)
        return;
    // Slots can be filled in any sequence, since GetFromClause passes over the empty ones.
    while (filters.size() <= index)
        filters.append(QString());
    filters[index] = condition;
}

void TVSQL::SetKeys(const QString &key)
{
    SetEditKey(key);
    SetLocateKey(key);
}

void TVSQL::Define(const TViewDeclaration &declaration, const QString &viewName, const QString &key)
{
    // SetSize returns early for a declaration without items, so the old columns have to be dropped
    // here.
    Clear();
    SetSize(int(declaration.items.size()), 0);
    for (int c = 0; c < declaration.items.size(); ++c)
        SetColumn(c, declaration.items[c].alias, declaration.items[c].caption);
    SetKeys(key);
    SetSource(declaration.SelectText());
    SetName(viewName);
    // Comes last because the view name is the settings section and the column names are part of
    // the keys.
    LoadColumnOrder();
}

QString TViewDeclaration::SelectText() const
{
    QString select;
    for (const TViewItem &item : items)
        AppendWithSeparator(select, item.expression + kwAs + item.alias, kwComma);
    // Joins and conditions share one text, so the where keyword is left out only when it ends up
    // empty.
    QString where;
    for (const TViewJoin &join : joins)
        AppendWithSeparator(where, join.left + kwEquals + join.right, kwAnd);
    for (const QString &condition : conditions)
        AppendWithSeparator(where, condition, kwAnd);
    QString text = kwSelect + select + kwFrom + relations.join(kwComma);
    if (!where.isEmpty())
        text += kwWhere + where;
    return text;
}
