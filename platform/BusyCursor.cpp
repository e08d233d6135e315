/*
 * Calls the installed function with true and false around a scope's life; nested scopes make
 * nested calls.
 */
#include "BusyCursor.h"

namespace busy {

static std::function<void(bool)> &hook()
{
    static std::function<void(bool)> h;
    return h;
}

void install(std::function<void(bool)> show) { hook() = std::move(show); }

Scope::Scope()
{
    if (hook())
        hook()(true);
}

Scope::~Scope()
{
    if (hook())
        hook()(false);
}

} // namespace busy
