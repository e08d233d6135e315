#include "Ufrvtblsql.h"

#include "Ukeywords.h"
#include "Umyutilites.h"

QString TListColumns::Translate(const QString &text) const
{
    const int byName = names.indexOf(text);
    if (byName >= 0)
        return captions.value(byName);
    const int byCaption = captions.indexOf(text);
    if (byCaption >= 0)
        return names.value(byCaption);
    return {};
}

namespace {

// The list's filters keep the value's apostrophes (doubled), unlike the statements of the
// table classes, which turn them into another mark.
QString Literal(QString value)
{
    return kwQuote + value.replace(kwQuote, kwTwoQuotes) + kwQuote;
}

} // namespace

QString QuotedKeyValue(const QString &value)
{
    return Literal(value);
}

TFilterWhere BuildFilterWhereText(const TListColumns &columns, const TFilterState &filters)
{
    TFilterWhere result;
    for (const TContextFilter &entry : filters.ticked) {
        result.valueFilter = true;
        QString caption = entry.caption;
        caption.remove(QLatin1Char('&')); // accelerator marks the menu may have added
        const QStringList pieces = SplitText(caption, kwOpenBracket + kwCloseBracket, false);
        if (pieces.value(0) != QStringLiteral("2"))
            continue;
        const QString column = columns.Translate(pieces.at(1));
        if (!columns.HasName(column))
            continue;
        QString value = pieces.at(2);
        if (entry.numeric)
            value.replace(QLatin1Char(','), QLatin1Char('.'));
        AppendWithSeparator(result.text,
                            kwOpenParen + column + kwEquals + Literal(value) + kwCloseParen,
                            kwAnd);
    }
    if (!filters.searchText.isEmpty() && filters.searchFieldChosen) {
        result.valueFilter = true;
        const QString column = columns.Translate(filters.searchCaption);
        if (columns.HasName(column))
            AppendWithSeparator(result.text,
                                kwOpenParen + column + kwIlike
                                    + Literal(kwPercent + filters.searchText + kwPercent)
                                    + kwCloseParen,
                                kwAnd);
    }
    if (filters.rowIn)
        AppendWithSeparator(result.text,
                            kwOpenParen + filters.rowKey + kwIn + kwOpenParen + filters.inList + kwCloseParen
                                + kwCloseParen,
                            kwAnd);
    if (filters.rowNotIn)
        AppendWithSeparator(result.text,
                            kwOpenParen + filters.rowKey + kwNotIn + kwOpenParen + filters.notInList + kwCloseParen
                                + kwCloseParen,
                            kwAnd);
    return result;
}

TSelectText BuildSelectText(const TSelectInput &input, const TFilterState &filters, const QString &sortColumn,
                            const QString &sortDirection)
{
    TSelectText result;
    result.sortColumn = sortColumn;

    QString head;
    if (input.distinctList.isEmpty()) {
        head = input.selectList;
        bool trimmed = false;
        if (input.trimHidden)
            for (const QString &name : input.hiddenNames)
                trimmed = trimmed || input.columns.HasName(name);
        if (trimmed) {
            // Rebuilt from the names rather than cut out of the text, so that a column whose
            // name is the tail of another's is never the one dropped.
            QStringList items;
            for (int p = 0; p < input.order.size(); ++p) {
                const QString name = input.columns.names.value(input.order.at(p));
                if (!input.hiddenNames.contains(name))
                    items << name;
            }
            if (!items.isEmpty())
                head = kwSelect + (items + input.extras).join(kwComma);
        }
    } else {
        head = kwSelectDistinct + input.distinctList;
    }

    QString bare = head;
    bare.replace(kwSelectDistinct, QString());
    bare.replace(kwSelect, QString());
    const QStringList items = SplitToList(bare, QStringLiteral(", "));

    const TFilterWhere filter = BuildFilterWhereText(input.columns, filters);
    result.valueFilter = filter.valueFilter;
    QString where;
    if (!filter.text.isEmpty()) {
        where = kwWhere + filter.text;
        result.wherePresent = true;
    }

    QString order;
    if (input.distinctList.isEmpty() && !items.isEmpty()) {
        if (result.sortColumn.isEmpty() || !items.contains(result.sortColumn))
            result.sortColumn = items.first();
        order = kwOrderBy + result.sortColumn + sortDirection;
        for (const QString &item : items)
            if (item != result.sortColumn)
                order += kwComma + item + kwAsc;
    }

    result.sql = head + input.fromClause + where + order;
    return result;
}
