/*
 * Builds column descriptions for the worker record tables and brings fixed-notation decimals to
 * their stored text.
 */
#include "Ucworkerrecords.h"

#include "Umyutilites.h"

TColumn NumberColumn(const QString &name, const QString &caption, const QString &required, TClean clean,
                     const QString &alsoEmpty)
{
    return {.name = name, .caption = caption, .required = required, .clean = clean, .literal = TLiteral::Number,
            .change = TChange::Int, .alsoEmpty = alsoEmpty};
}

TColumn DateColumn(const QString &name, const QString &caption, const QString &required)
{
    return {.name = name, .caption = caption, .required = required, .clean = TClean::Text, .literal = TLiteral::Date,
            .change = TChange::Text};
}

QString StoredDecimal(QString text)
{
    // Whole numbers lose their decimals here: "12,00" becomes "12", while "0.50" matches neither
    // pattern. The tests below then catch a mark left with no digits, as in "7.".
    ReplaceAll(text, QStringLiteral(",00"), QString());
    ReplaceAll(text, QStringLiteral(".00"), QString());
    if (text.endsWith(u'.'))
        text.remove(u'.');
    if (text.endsWith(u','))
        text.remove(u',');
    TdmbADO::CleanNumber(text);
    return text;
}
