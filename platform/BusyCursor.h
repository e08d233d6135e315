#pragma once
// The wait cursor while a statement runs. The program installs the real cursor; without it
// (tests, console programs) nothing happens.

#include <functional>

namespace busy {

// `show(true)` when work starts, `show(false)` when it ends.
void install(std::function<void(bool)> show);

// Shows the wait cursor for its lifetime.
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

} // namespace busy
