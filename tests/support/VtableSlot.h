#pragma once
// The slot of a virtual function in its class's table, read from a pointer to member (the
// Itanium C++ ABI of Linux: x86 keeps the offset + 1 in the pointer, ARM the offset with the
// virtual flag in the adjustment). The plug-ins call the tables and controllers by slot, so
// the order is checked.

#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>

template <class F>
int SlotOf(F f)
{
    static_assert(sizeof(F) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t rep[2];
    std::memcpy(rep, &f, sizeof rep);
#if defined(__arm__) || defined(__aarch64__)
    EXPECT_TRUE(rep[1] & 1);
    return int(rep[0] / std::ptrdiff_t(sizeof(void *)));
#else
    EXPECT_TRUE(rep[0] & 1);
    return int((rep[0] - 1) / std::ptrdiff_t(sizeof(void *)));
#endif
}
