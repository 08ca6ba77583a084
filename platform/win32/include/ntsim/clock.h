// The clock that window timers run on. Programs use the real one; a test installs a virtual
// clock and moves it on by hand, so that a 5500 ms period is tested without waiting.
#pragma once

#include <cstdint>

// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

namespace ntsim {

// While one lives, every window timer of the process runs on it instead of the real clock.
class VirtualClock {
public:
    VirtualClock();
    ~VirtualClock();
    VirtualClock(const VirtualClock &) = delete;
    VirtualClock &operator=(const VirtualClock &) = delete;

    // Moves the clock on by `ms`: each tick that falls due on the way is posted in the order of
    // its due time and delivered through the event loop before the clock moves past it.
    void Advance(uint32_t ms);
    uint64_t NowMs() const;
};

} // namespace ntsim

#pragma GCC visibility pop
