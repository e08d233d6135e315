#include "XlsxCellRef_p.h"

#include "XlsxPackage.h"

#include <algorithm>
#include <charconv>

namespace xlsx::detail {

// Columns are at most XFD; the buffer still holds any positive int.
char *appendColumn(char *out, int column)
{
    char letters[8];
    int n = 0;
    while (column > 0) {
        const int rest = (column - 1) % 26;
        letters[n++] = static_cast<char>('A' + rest);
        column = (column - 1) / 26;
    }
    while (n > 0)
        *out++ = letters[--n];
    return out;
}

std::string reference(int row, int column)
{
    char buf[24];
    char *p = appendColumn(buf, column);
    p = std::to_chars(p, buf + sizeof buf, row).ptr;
    return std::string(buf, p);
}

// "B12" -> row 12, column 2; false when it is not a cell reference in range.
bool parseReference(const char *ref, int *row, int *column)
{
    int col = 0;
    const char *p = ref;
    while (*p == '$')
        ++p;
    for (; *p >= 'A' && *p <= 'Z'; ++p) {
        col = col * 26 + (*p - 'A' + 1);
        if (col > Workbook::kMaxColumns)
            return false;
    }
    while (*p == '$')
        ++p;
    int r = 0;
    const char *digits = p;
    for (; *p >= '0' && *p <= '9'; ++p) {
        r = r * 10 + (*p - '0');
        if (r > Workbook::kMaxRows)
            return false;
    }
    if (*p != 0 || p == digits || col == 0 || r == 0)
        return false;
    *row = r;
    *column = col;
    return true;
}

// The value of an attribute that is all digits, capped just above the largest row; -1 when
// it is missing, empty or not a plain number.
qint64 digitsValue(const char *text)
{
    if (!*text)
        return -1;
    qint64 value = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return -1;
        value = std::min<qint64>(value * 10 + (*text - '0'), Workbook::kMaxRows + 1LL);
    }
    return value;
}

} // namespace xlsx::detail
