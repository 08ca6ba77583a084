// The process: one object that owns the state of every room of the platform that keeps any, and
// the one order in which the rooms start, fork and end.
//
// A room's state is made at its first use, through the room's slot here (Enter), and lives to
// the end of the process: threads that the exit does not end (a driver's, a host connection's
// reader, a timer's) and static destructors that run after the exit's steps may still reach it,
// so no room's state is ever destroyed. A room keeps the reference that Enter gave it, so that a
// request reaches the room's state by one load, never by a look in this table.
#pragma once

#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace ntsim::process {

// Each room below the ones that call it: a room is called, and its locks are taken, only from
// the rooms above it in this list.
enum class Room : unsigned {
    Clock,          // the machine's clock: its alarms and the thread that fires them on real time
    DebugOutput,    // the kernel's debug output: its formats, rings, sinks and writer threads
    FaultPlan,      // the fault plan: armed calls and their counts
    Machine,        // the installed machine: slots, boards, lines
    Hal,            // the HAL's I/O space mappings
    Pool,           // the kernel's pool and its tracked allocations
    Kernel,         // the kernel object: its lifetime, namespace, tables, files and gate
    EmbeddedKernel, // the kernel of this process: its boot at first use, its run-down at exit
    HostClient,     // the connection to a host and its request areas
    HandleTable,    // kernel32's handles of the process
    Windows,        // user32: its boxes' handler and log
    Desktop,        // user32's desktop part: the observation points of its test interface
    Application,    // the class library's application object
};
inline constexpr unsigned kRoomCount = 13;

// THE ORDER TABLE: the one place that says in which order the rooms are treated.
//
// Start: a room starts at its first use and calls only rooms below it, which therefore started
// before it: rooms come up innermost first, as the list above.
//
// Fork: before it, in the forking thread, every room takes its locks outermost first (the
// reverse of the start order), as the calls that pass through the rooms take them; after it, in
// the parent and in the child alike, each lets go innermost first (the start order).
inline constexpr Room kStartOrder[kRoomCount] = {
    Room::Clock,          Room::DebugOutput, Room::FaultPlan,   Room::Machine, Room::Hal,
    Room::Pool,           Room::Kernel,      Room::EmbeddedKernel, Room::HostClient, Room::HandleTable,
    Room::Windows,        Room::Desktop,     Room::Application,
};
//
// Exit (exit() and quick_exit()) and Reset: outermost first, so that what a room's end still
// calls is there. The fault plan goes first of the rooms below the handle table: nothing that
// the end of the kernel does (the drivers' closes and unloads) fails on purpose. The kernel runs
// down before the pool, the HAL and the machine it used; the debug output is written out after
// everything that prints; the clock, which anything may read, ends last.
inline constexpr Room kExitOrder[kRoomCount] = {
    Room::Application, Room::Desktop, Room::Windows, Room::HandleTable, Room::HostClient,
    Room::FaultPlan,   Room::EmbeddedKernel, Room::Kernel, Room::Pool, Room::Hal,
    Room::Machine,     Room::DebugOutput, Room::Clock,
};

// What a room does at each step of the process; a step that a room has nothing to do in is null.
struct Hooks {
    void (*prepareFork)() = nullptr;     // in the forking thread, before the fork
    void (*parentAfterFork)() = nullptr; // in the parent, after it
    void (*childAfterFork)() = nullptr;  // in the child, its only thread, after it
    void (*exit)() = nullptr;            // at exit(), once, on the exiting thread
    void (*quickExit)() = nullptr;       // at quick_exit(), once
    // Back to the state of a process that has not used the room, for a test's next case; adds a
    // line for each thing that was left behind.
    void (*reset)(std::vector<std::string> &leftBehind) = nullptr;
};

// The room's state: made by `make` at the first call and kept to the end of the process; the
// first call sets the room's hooks as well. Later calls return the same state and change nothing.
void *Enter(Room room, void *(*make)(), const Hooks &hooks);

template <class State>
State &Enter(Room room, const Hooks &hooks = {})
{
    return *static_cast<State *>(Enter(room, []() -> void * { return new State; }, hooks));
}

// Every room that started, back to the state of a fresh process, in the exit order; returns what
// the rooms found left behind, nothing when all was cleaned up.
std::vector<std::string> Reset();

} // namespace ntsim::process

#pragma GCC visibility pop
