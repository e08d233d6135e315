#include "XlsxMemory_p.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <dlfcn.h>

// A small file can unpack to a huge tree, so what a workbook's parts take once parsed is
// counted against its bound. pugixml takes all its memory through the functions below; while
// a workbook parses, its budget is the thread's current one and an allocation past the bound
// fails (the parse then reports "out of memory"). Each block remembers the budget it was
// charged to, so freeing it later gives the memory back there.

namespace xlsx::detail {
namespace {

thread_local MemoryBudget *t_budget = nullptr;

struct BlockHeader {
    size_t size;
    MemoryBudget *budget;
};
static_assert(sizeof(BlockHeader) == 16, "the header keeps the block aligned as malloc does");

void *countedAllocate(size_t size)
{
    MemoryBudget *budget = t_budget;
    if (budget && !budget->charge(static_cast<qint64>(size)))
        return nullptr;
    auto *header = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + size));
    if (!header) {
        if (budget)
            budget->used -= static_cast<qint64>(size);
        return nullptr;
    }
    *header = BlockHeader{size, budget};
    return header + 1;
}

void countedDeallocate(void *block)
{
    if (!block)
        return;
    BlockHeader *header = static_cast<BlockHeader *>(block) - 1;
    if (header->budget)
        header->budget->used -= static_cast<qint64>(header->size);
    std::free(header);
}

// Whether pugixml still allocates with its own functions, that is, no module installed a pair.
bool pugixmlOwnMemory()
{
    Dl_info current{}, library{};
    return dladdr(reinterpret_cast<void *>(pugi::get_memory_allocation_function()), &current) != 0
        && dladdr(reinterpret_cast<void *>(&pugi::get_memory_allocation_function), &library) != 0
        && current.dli_fbase == library.dli_fbase;
}

// Installed before main, so every document of the program uses the same pair. A plug-in
// carries a copy of this unit and keeps the program's pair: its own functions go when it is
// unloaded, while the program's documents are still freed through the pair.
[[maybe_unused]] const bool g_countedMemory = [] {
    if (!pugixmlOwnMemory())
        return false;
    pugi::set_memory_management_functions(countedAllocate, countedDeallocate);
    return true;
}();

} // namespace

BudgetScope::BudgetScope(MemoryBudget *budget) : m_before(t_budget) { t_budget = budget; }
BudgetScope::~BudgetScope() { t_budget = m_before; }

} // namespace xlsx::detail
