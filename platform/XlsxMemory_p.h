#pragma once
// The memory that a workbook's parsed parts take, counted against the workbook's bound
// (XlsxMemory.cpp installs the counting).

#include <QtGlobal>

namespace xlsx::detail {

struct MemoryBudget {
    qint64 used = 0;
    qint64 limit = 0;

    bool charge(qint64 bytes)
    {
        if (used + bytes > limit)
            return false;
        used += bytes;
        return true;
    }
};

// Makes a workbook's budget the current one for a scope.
class BudgetScope {
public:
    explicit BudgetScope(MemoryBudget *budget);
    ~BudgetScope();
    BudgetScope(const BudgetScope &) = delete;
    BudgetScope &operator=(const BudgetScope &) = delete;

private:
    MemoryBudget *m_before;
};

// What the program's own indexes take per row, cell and shared string, charged to the same
// budget (a map node and its bucket, with the allocator's overhead).
constexpr qint64 kRowIndexBytes = 64;
constexpr qint64 kCellIndexBytes = 48;
constexpr qint64 kStringBytes = 48;

} // namespace xlsx::detail
