#pragma once
// Numbers and dates of cells: which number formats of a workbook's styles show a date, and
// the text of a number or date as the program shows it.

#include <QString>

namespace xlsx::detail {

enum DateKind : quint8 { NotDate = 0, DateOnly = 1, DateTime = 2 };

// By the id of a built-in number format, and by a format code of the workbook's own.
DateKind builtinDateKind(int id);
DateKind customDateKind(const char *code);
// A serial day number (the 1900 or the 1904 system) as dd.MM.yyyy, with the time if it has one.
QString dateText(double serial, DateKind kind, bool date1904);
// A number as stored ("-3.5") as the program shows it.
QString numberFromCanonical(const char *p, size_t length);

} // namespace xlsx::detail
