/*
 * Holds a sheet's cells as small fixed-size records in rows, with the characters of all cells
 * joined in one buffer. Rows are sorted by number and cells by column, which the binary searches
 * rely on. Writing in ascending order just appends; anything else costs a search and perhaps an
 * insertion.
 */
#pragma once
// The cells of a new sheet, kept compact: no XML tree until the sheet is saved.

#include <QtGlobal>

#include <algorithm>
#include <string>
#include <vector>

namespace xlsx::detail {

enum StoredKind : quint8 { StoredEmpty = 0, StoredNumber = 1, StoredText = 2 };
enum StoredStyle : quint8 { StyleDefault = 0, StyleCentredText = 1 };

struct StoredCell {
    // Position in CellStore::texts, where `length` bytes belong to this cell. An offset stays
    // right when the buffer grows and moves, as a pointer would not.
    quint64 offset;
    quint32 length;
    quint16 column;
    quint8 kind;
    quint8 style;
};

struct StoredRow {
    int row;
    std::vector<StoredCell> cells;
};

struct CellStore {
    std::vector<StoredRow> rows;
    std::string texts;
    int maxRow = 0;
    int maxColumn = 0;

    // Finds the row or creates it in its sorted place. The reference holds only until another row
    // is added, which may move the vector's elements.
    StoredRow &row(int number)
    {
        if (rows.empty() || rows.back().row < number) {
            // Rows of a sheet are mostly as wide as the one before: one allocation each.
            const size_t width = rows.empty() ? 0 : rows.back().cells.size();
            rows.push_back(StoredRow{number, {}});
            rows.back().cells.reserve(width);
            return rows.back();
        }
        if (rows.back().row == number)
            return rows.back();
        auto it = std::lower_bound(rows.begin(), rows.end(), number,
                                   [](const StoredRow &r, int n) { return r.row < n; });
        if (it == rows.end() || it->row != number)
            it = rows.insert(it, StoredRow{number, {}});
        return *it;
    }

    // Null when the cell was never set; a later set() may invalidate the pointer.
    const StoredCell *find(int rowNumber, int column) const
    {
        auto it = std::lower_bound(rows.begin(), rows.end(), rowNumber,
                                   [](const StoredRow &r, int n) { return r.row < n; });
        if (it == rows.end() || it->row != rowNumber)
            return nullptr;
        auto c = std::lower_bound(it->cells.begin(), it->cells.end(), column,
                                  [](const StoredCell &cell, int n) { return cell.column < n; });
        return c == it->cells.end() || c->column != column ? nullptr : &*c;
    }

    void set(int rowNumber, int column, StoredKind kind, StoredStyle style, const char *data, size_t length)
    {
        StoredRow &r = row(rowNumber);
        // The offset is taken before the append: with 10 bytes in the buffer, a 3-byte value gets
        // offset 10 and the next one 13.
        StoredCell cell{texts.size(), static_cast<quint32>(length), static_cast<quint16>(column),
                        kind, style};
        texts.append(data, length);
        if (r.cells.empty() || r.cells.back().column < column) {
            r.cells.push_back(cell);
        } else {
            auto it = std::lower_bound(r.cells.begin(), r.cells.end(), column,
                                       [](const StoredCell &c, int n) { return c.column < n; });
            if (it != r.cells.end() && it->column == column)
                *it = cell; // the old text stays in the buffer unused
            else
                r.cells.insert(it, cell);
        }
        maxRow = std::max(maxRow, rowNumber);
        maxColumn = std::max(maxColumn, column);
    }
};

} // namespace xlsx::detail
