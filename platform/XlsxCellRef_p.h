#pragma once
// Cell references ("B12") and the row numbers of a sheet's XML.

#include <QtGlobal>

#include <string>

namespace xlsx::detail {

char *appendColumn(char *out, int column);
std::string reference(int row, int column);
bool parseReference(const char *ref, int *row, int *column);
qint64 digitsValue(const char *text);

// A cell's key in the index of a sheet's cells.
inline quint64 cellKey(int row, int column)
{
    return (static_cast<quint64>(row) << 16) | static_cast<quint64>(column);
}

} // namespace xlsx::detail
