// A reader of the kernel's debug output on a thread of its own, as a debugger attached to the
// machine would be: it keeps the buffer from filling while a benchmark prints, and counts
// what it was told had been dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class DebugReader {
public:
    DebugReader();
    ~DebugReader();
    DebugReader(const DebugReader &) = delete;
    DebugReader &operator=(const DebugReader &) = delete;

    // Reads what is left and stops; gives the number of texts the kernel reported dropped.
    uint64_t Stop();

private:
    void Read();

    std::atomic<bool> stopping_{false};
    uint64_t dropped_ = 0;
    std::thread thread_;
};
