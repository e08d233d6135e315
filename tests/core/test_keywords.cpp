/*
 * Pins the text of the SQL fragments and shows that plain concatenation gives the expected
 * statements. The first test walks a table that pairs the constants with their texts. The second
 * joins constants and literals, so the blanks in its results come from the fragments alone and a
 * blank added or lost in one of them changes the statement.
 */
#include "Ukeywords.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The value is a reference, so building the table only binds to the constant; its text is read
// when the test runs. The name is there for the failure message.
struct Keyword {
    const char *name;
    const QString &value;
    const char *text;
};

// Statements are compared to the blank, so every constant is pinned here.
const Keyword kKeywords[] = {
    {"kwSelectDistinct", kwSelectDistinct, " select distinct "},
    {"kwSelect", kwSelect, " select "},
    {"kwFrom", kwFrom, " from "},
    {"kwWhere", kwWhere, " where "},
    {"kwAnd", kwAnd, " and "},
    {"kwOr", kwOr, " or "},
    {"kwIn", kwIn, " in "},
    {"kwNotIn", kwNotIn, " not  in "},
    {"kwIs", kwIs, " is "},
    {"kwEquals", kwEquals, "="},
    {"kwNotEquals", kwNotEquals, "!="},
    {"kwGreater", kwGreater, ">"},
    {"kwLess", kwLess, "<"},
    {"kwIlike", kwIlike, "::text ilike "},
    {"kwPercent", kwPercent, "%"},
    {"kwOrderBy", kwOrderBy, " order by "},
    {"kwAsc", kwAsc, " asc "},
    {"kwDesc", kwDesc, " desc "},
    {"kwGroupBy", kwGroupBy, " group by "},
    {"kwMax", kwMax, "max"},
    {"kwAs", kwAs, " as "},
    {"kwUnionAll", kwUnionAll, " UNION ALL "},
    {"kwCast", kwCast, "CAST"},
    {"kwInteger", kwInteger, "INTEGER"},
    {"kwTimestamp", kwTimestamp, "TIMESTAMP"},
    {"kwInsertInto", kwInsertInto, " insert into "},
    {"kwValues", kwValues, " values "},
    {"kwUpdate", kwUpdate, " update "},
    {"kwSet", kwSet, " set "},
    {"kwDelete", kwDelete, " delete "},
    {"kwOpenParen", kwOpenParen, "("},
    {"kwCloseParen", kwCloseParen, ")"},
    {"kwComma", kwComma, ", "},
    {"kwDot", kwDot, "."},
    {"kwSemicolon", kwSemicolon, ";"},
    {"kwQuote", kwQuote, "'"},
    {"kwTwoQuotes", kwTwoQuotes, "''"},
    {"kwOpenBracket", kwOpenBracket, "["},
    {"kwCloseBracket", kwCloseBracket, "]"},
    {"kwNull", kwNull, "NULL"},
    {"kwBegin", kwBegin, " begin;"},
    {"kwCommit", kwCommit, "commit;"},
    {"kwRollback", kwRollback, " rollback;"},
    {"kwEmptyDate", kwEmptyDate, "01.01.1900"},
};

} // namespace

TEST(Keywords, HoldTheirExactTexts)
{
    for (const Keyword &k : kKeywords)
        EXPECT_EQ(k.value, QString::fromUtf8(k.text)) << k.name;
}

TEST(Keywords, ConcatenateIntoStatementsWithoutAddedBlanks)
{
    const QString select = kwSelect + "id" + kwFrom + "worker" + kwWhere + "name" + kwEquals + kwQuote
                           + "Иванов" + kwQuote + kwSemicolon;
    EXPECT_EQ(select, QStringLiteral(" select id from worker where name='Иванов';"));

    // kwDelete ends with a blank and kwFrom begins with one, hence the two blanks after "delete".
    // The two inside "not  in" belong to kwNotIn itself.
    const QString remove = kwDelete + kwFrom + "worker" + kwWhere + "id" + kwNotIn + kwOpenParen + "1" + kwComma
                           + "2" + kwCloseParen + kwSemicolon;
    EXPECT_EQ(remove, QStringLiteral(" delete  from worker where id not  in (1, 2);"));

    // kwIlike brings its own cast and has no leading blank, so it must follow the column name
    // directly.
    const QString search = "name" + kwIlike + kwQuote + kwPercent + "ив" + kwPercent + kwQuote;
    EXPECT_EQ(search, QStringLiteral("name::text ilike '%ив%'"));

    // kwCommit has no leading blank, unlike kwBegin, so it follows the semicolon directly.
    const QString script = kwBegin + kwUpdate + "t" + kwSet + "a" + kwEquals + "1" + kwSemicolon + kwCommit;
    EXPECT_EQ(script, QStringLiteral(" begin; update t set a=1;commit;"));
}
