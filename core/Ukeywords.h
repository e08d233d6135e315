#pragma once
// Pieces of SQL text. Statements are built by plain concatenation of these, names and
// literals, so each piece carries the blanks it needs around it: never add or trim blanks
// where they meet. Double blanks (kwNotIn, kwDelete before kwFrom) are sent as they are.

#include <QString>

inline const QString kwSelectDistinct = QStringLiteral(" select distinct ");
inline const QString kwSelect = QStringLiteral(" select ");
inline const QString kwFrom = QStringLiteral(" from ");
inline const QString kwWhere = QStringLiteral(" where ");
inline const QString kwAnd = QStringLiteral(" and ");
inline const QString kwOr = QStringLiteral(" or ");
inline const QString kwIn = QStringLiteral(" in ");
inline const QString kwNotIn = QStringLiteral(" not  in "); // " not " + kwIn: two blanks
inline const QString kwIs = QStringLiteral(" is ");
inline const QString kwEquals = QStringLiteral("=");
inline const QString kwNotEquals = QStringLiteral("!=");
inline const QString kwGreater = QStringLiteral(">");
inline const QString kwLess = QStringLiteral("<");
// No leading blank: it follows a column name directly.
inline const QString kwIlike = QStringLiteral("::text ilike ");
inline const QString kwPercent = QStringLiteral("%");
inline const QString kwOrderBy = QStringLiteral(" order by ");
inline const QString kwAsc = QStringLiteral(" asc ");
inline const QString kwDesc = QStringLiteral(" desc ");
inline const QString kwGroupBy = QStringLiteral(" group by ");
inline const QString kwMax = QStringLiteral("max");
inline const QString kwAs = QStringLiteral(" as ");
inline const QString kwUnionAll = QStringLiteral(" UNION ALL ");
inline const QString kwCast = QStringLiteral("CAST");
inline const QString kwInteger = QStringLiteral("INTEGER");
inline const QString kwTimestamp = QStringLiteral("TIMESTAMP");
inline const QString kwInsertInto = QStringLiteral(" insert into ");
inline const QString kwValues = QStringLiteral(" values ");
inline const QString kwUpdate = QStringLiteral(" update ");
inline const QString kwSet = QStringLiteral(" set ");
inline const QString kwDelete = QStringLiteral(" delete ");
inline const QString kwOpenParen = QStringLiteral("(");
inline const QString kwCloseParen = QStringLiteral(")");
inline const QString kwComma = QStringLiteral(", ");
inline const QString kwDot = QStringLiteral(".");
inline const QString kwSemicolon = QStringLiteral(";");
inline const QString kwQuote = QStringLiteral("'");
inline const QString kwTwoQuotes = QStringLiteral("''");
// Marks around a column caption in the list frame's filter texts.
inline const QString kwOpenBracket = QStringLiteral("[");
inline const QString kwCloseBracket = QStringLiteral("]");
inline const QString kwNull = QStringLiteral("NULL");
// A script runs as kwBegin, its statements, kwCommit in one command text; kwRollback
// closes the transaction that a failed script leaves open.
inline const QString kwBegin = QStringLiteral(" begin;");
inline const QString kwCommit = QStringLiteral("commit;");
inline const QString kwRollback = QStringLiteral(" rollback;");
// The date that stands for "not set".
inline const QString kwEmptyDate = QStringLiteral("01.01.1900");
