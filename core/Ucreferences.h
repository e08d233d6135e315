#pragma once
// A row the server refused to delete because other records still name it (a position in use,
// an event with participants): the user is told in Russian which records hold it. The
// server's own text, with its SQL words and names of tables, goes to the error list only.

#include <QString>

// Which records hold the row ("Должность указана в местах работы."), from the failure of a
// delete refused by a foreign key (SQLSTATE 23503); empty for any other failure.
QString ReferencedRowText(const QString &sqlState, const QString &serverText);
