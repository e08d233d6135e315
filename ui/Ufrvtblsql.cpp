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

// The column of a context filter's caption, "[" + column caption + "]" + value, and its
// value. The caption is the longest column caption (or name) the text starts with, so that
// brackets in the value (or in a caption) are kept.
bool SplitContextCaption(const TListColumns &columns, const QString &caption, QString *column, QString *value)
{
    if (!caption.startsWith(kwOpenBracket))
        return false;
    QString best;
    bool found = false;
    for (const QStringList *texts : {&columns.captions, &columns.names})
        for (const QString &text : *texts)
            if ((!found || text.size() > best.size())
                && caption.mid(kwOpenBracket.size()).startsWith(text + kwCloseBracket)) {
                best = text;
                found = true;
            }
    if (!found)
        return false;
    *column = columns.Translate(best);
    *value = caption.mid(kwOpenBracket.size() + best.size() + kwCloseBracket.size());
    return columns.HasName(*column);
}

// ilike takes the backslash as its escape mark: doubled, it stands for itself.
QString LikeText(QString text)
{
    return text.replace(u'\\', QStringLiteral("\\\\"));
}

} // namespace

QString SearchTextRefusal(const QString &searchText)
{
    if (searchText.contains(QChar(0)))
        return QStringLiteral("Строка поиска содержит недопустимый символ (код 0)!");
    return {};
}

QString QuotedKeyValue(const QString &value)
{
    return Literal(value);
}

TFilterWhere BuildFilterWhereText(const TListColumns &columns, const TFilterState &filters)
{
    TFilterWhere result;
    for (const TContextFilter &entry : filters.ticked) {
        result.valueFilter = true;
        // The entry keeps its caption as built, without the menu's accelerator marks, so
        // an "&" in the value is the value's own.
        QString column;
        QString value;
        if (!SplitContextCaption(columns, entry.caption, &column, &value))
            continue;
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
                                    + Literal(kwPercent + LikeText(filters.searchText) + kwPercent)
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
