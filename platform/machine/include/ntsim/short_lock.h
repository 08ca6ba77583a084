// A lock for sections of some hundred nanoseconds that many threads take at once (a bus cycle):
// a thread that finds it taken spins a while, watching it without writing, before it sleeps,
// since a sleep and a wake cost far more than the section, and a lock that sleeps at once turns
// contention into system calls. Built on one atomic word, so that the thread checker and fork
// see it as what it is: a child unlocks what its forking thread locked.
#pragma once

#include <ntsim/cpu_relax.h>

#include <atomic>
#include <cstdint>

namespace ntsim {

class ShortLock {
public:
    void lock()
    {
        if (try_lock())
            return;
        for (int spin = 0; spin < kSpins; ++spin) {
            CpuRelax();
            if (state_.load(std::memory_order_relaxed) == kFree && try_lock())
                return;
        }
        // From here on the lock is marked as wanted by a sleeper, whose holder then wakes one.
        while (state_.exchange(kWanted, std::memory_order_acquire) != kFree)
            state_.wait(kWanted, std::memory_order_relaxed);
    }

    bool try_lock()
    {
        uint32_t expected = kFree;
        return state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }

    void unlock()
    {
        if (state_.exchange(kFree, std::memory_order_release) == kWanted)
            state_.notify_one();
    }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kHeld = 1;
    static constexpr uint32_t kWanted = 2; // held, and a thread may sleep on it
    static constexpr int kSpins = 200;

    std::atomic<uint32_t> state_{kFree};
};

} // namespace ntsim
