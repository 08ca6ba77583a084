// The rooms of a process that hold locks across calls, in the one order in which fork() treats
// them. fork() copies one thread: the child must never find a lock that another thread held at
// that instant. Before the fork each room takes its locks, outermost first, as the calls that
// pass through the rooms take them (a Win32 call holds the handle table while it calls the
// kernel, a kernel call may print while it holds the kernel's locks); after it, in the parent and
// in the child alike, each lets go innermost first. A room's own hooks keep its inner order.
#pragma once

#pragma GCC visibility push(default)

namespace ntsim::process {

enum class Room : unsigned {
    HandleTable, // kernel32's handles of the process
    HostClient,  // the connection to a host and its request areas
    Kernel,      // the embedded kernel: its boot, lifetime, tables, files and pool, the HAL's
                 // mappings and the machine, the fault plan
    DebugOutput, // the kernel's debug output: its formats, rings, sinks and writer threads
    Clock,       // the machine's clock: its alarms and the thread that fires them on real time
};
inline constexpr unsigned kRoomCount = 5;

struct ForkHooks {
    void (*prepare)() = nullptr; // in the forking thread, before the fork
    void (*parent)() = nullptr;  // in the parent, after it
    void (*child)() = nullptr;   // in the child, its only thread, after it
};

// Sets a room's hooks; a second call for the room replaces them. Safe at any time before the
// room's first lock is taken.
void OnFork(Room room, const ForkHooks &hooks);

} // namespace ntsim::process

#pragma GCC visibility pop
