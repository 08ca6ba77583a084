/*
 * Runs the rooms' fork hooks from one set of handlers: upwards by room number before the fork,
 * downwards after it in parent and child, so that the room prepared last is released first. OnFork
 * fills a room's slot, and a null hook is skipped.
 */
#include <ntsim/process.h>

#include <pthread.h>

#include <atomic>

namespace ntsim::process {
namespace {

struct Hooks {
    std::atomic<void (*)()> prepare{nullptr};
    std::atomic<void (*)()> parent{nullptr};
    std::atomic<void (*)()> child{nullptr};
};

Hooks g_rooms[kRoomCount];

void Run(const std::atomic<void (*)()> &hook)
{
    if (void (*function)() = hook.load(std::memory_order_acquire))
        function();
}

void Prepare()
{
    for (unsigned room = 0; room < kRoomCount; ++room)
        Run(g_rooms[room].prepare);
}

void Parent()
{
    // The test precedes the decrement: with 13 rooms the body sees 12 down to 0, and the unsigned
    // index never wraps inside it.
    for (unsigned room = kRoomCount; room-- > 0;)
        Run(g_rooms[room].parent);
}

void Child()
{
    for (unsigned room = kRoomCount; room-- > 0;)
        Run(g_rooms[room].child);
}

// The only fork handlers of the platform, installed as this library loads, before any room's.
[[gnu::constructor]] void InstallForkOrder()
{
    pthread_atfork(Prepare, Parent, Child);
}

} // namespace

void OnFork(Room room, const ForkHooks &hooks)
{
    Hooks &slot = g_rooms[static_cast<unsigned>(room)];
    slot.prepare.store(hooks.prepare, std::memory_order_release);
    slot.parent.store(hooks.parent, std::memory_order_release);
    slot.child.store(hooks.child, std::memory_order_release);
}

} // namespace ntsim::process
