#include <ntsim/process.h>

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace ntsim::process {
namespace {

template <const Room (&kOrder)[kRoomCount]>
constexpr bool NamesEveryRoomOnce()
{
    unsigned seen = 0;
    for (Room room : kOrder)
        seen |= 1u << static_cast<unsigned>(room);
    return seen == (1u << kRoomCount) - 1;
}
static_assert(NamesEveryRoomOnce<kStartOrder>() && NamesEveryRoomOnce<kExitOrder>());

// A room's slot. The hooks are read by the fork handlers and at exit while other threads may be
// entering rooms: each is one word, set once before the state is published.
struct Slot {
    std::once_flag made;
    std::atomic<void *> state{nullptr};
    std::atomic<void (*)()> prepareFork{nullptr};
    std::atomic<void (*)()> parentAfterFork{nullptr};
    std::atomic<void (*)()> childAfterFork{nullptr};
    std::atomic<void (*)()> exit{nullptr};
    std::atomic<void (*)()> quickExit{nullptr};
    std::atomic<void (*)(std::vector<std::string> &)> reset{nullptr};
};

// The process object. Its slots are plain words, so that it needs no destructor and stays whole
// while the process ends.
struct Process {
    Slot slots[kRoomCount];
    std::atomic<bool> ended{false};
};
constinit Process g_process;

Slot &SlotOf(Room room)
{
    return g_process.slots[static_cast<unsigned>(room)];
}

template <class Each>
void InOrder(const Room (&order)[kRoomCount], Each &&each)
{
    for (Room room : order)
        each(SlotOf(room));
}

template <class Each>
void InReverse(const Room (&order)[kRoomCount], Each &&each)
{
    for (unsigned at = kRoomCount; at-- > 0;)
        each(SlotOf(order[at]));
}

void Run(const std::atomic<void (*)()> &hook)
{
    if (void (*function)() = hook.load(std::memory_order_acquire))
        function();
}

void PrepareFork()
{
    InReverse(kStartOrder, [](Slot &slot) { Run(slot.prepareFork); });
}

void ParentAfterFork()
{
    InOrder(kStartOrder, [](Slot &slot) { Run(slot.parentAfterFork); });
}

void ChildAfterFork()
{
    InOrder(kStartOrder, [](Slot &slot) { Run(slot.childAfterFork); });
}

// exit() and quick_exit() each run their own handlers; whichever comes first ends the rooms.
bool BeginEnd()
{
    return !g_process.ended.exchange(true);
}

void Exit()
{
    if (BeginEnd())
        InOrder(kExitOrder, [](Slot &slot) { Run(slot.exit); });
}

void QuickExit()
{
    if (BeginEnd())
        InOrder(kExitOrder, [](Slot &slot) { Run(slot.quickExit); });
}

// The only fork handlers of the platform, installed as this library loads, before any room's.
[[gnu::constructor]] void InstallForkOrder()
{
    pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork);
}

// The exit's handler goes in when the first room that has something to do at exit starts, as
// atexit's order says: it runs before the destructors of static objects made before that, after
// those of objects made later.
void RunAtExitFromNowOn(const Hooks &hooks)
{
    static std::once_flag atExit;
    static std::once_flag atQuickExit;
    if (hooks.exit != nullptr)
        std::call_once(atExit, [] { atexit(Exit); });
    if (hooks.quickExit != nullptr)
        std::call_once(atQuickExit, [] { at_quick_exit(QuickExit); });
}

} // namespace

void *Enter(Room room, void *(*make)(), const Hooks &hooks)
{
    Slot &slot = SlotOf(room);
    if (void *state = slot.state.load(std::memory_order_acquire))
        return state;
    std::call_once(slot.made, [&] {
        void *state = make();
        slot.prepareFork.store(hooks.prepareFork, std::memory_order_release);
        slot.parentAfterFork.store(hooks.parentAfterFork, std::memory_order_release);
        slot.childAfterFork.store(hooks.childAfterFork, std::memory_order_release);
        slot.exit.store(hooks.exit, std::memory_order_release);
        slot.quickExit.store(hooks.quickExit, std::memory_order_release);
        slot.reset.store(hooks.reset, std::memory_order_release);
        RunAtExitFromNowOn(hooks);
        slot.state.store(state, std::memory_order_release);
    });
    return slot.state.load(std::memory_order_acquire);
}

std::vector<std::string> Reset()
{
    std::vector<std::string> leftBehind;
    InOrder(kExitOrder, [&leftBehind](Slot &slot) {
        if (auto *reset = slot.reset.load(std::memory_order_acquire))
            reset(leftBehind);
    });
    return leftBehind;
}

} // namespace ntsim::process
