#include "ntsim/machine.h"

#include <ntsim/process.h>

#include <atomic>
#include <mutex>

namespace ntsim {
namespace {

// Every register access asks for the machine: one load of this word, which the room's state
// (below) guards the changes of. Never destroyed at exit: a driver unloaded while the process
// ends may still reach its board.
constinit std::atomic<Machine *> current{nullptr};

struct Installing {
    std::mutex lock;
};

Installing &Room()
{
    static constexpr process::Hooks kHooks{
        .prepareFork = LockMachineForFork,
        .parentAfterFork = UnlockMachineAfterFork,
        .childAfterFork = UnlockMachineAfterFork,
        .reset = [](std::vector<std::string> &) { InstallMachine(nullptr); },
    };
    static Installing &installing = process::Enter<Installing>(process::Room::Machine, kHooks);
    return installing;
}

} // namespace

Machine *CurrentMachine()
{
    return current.load(std::memory_order_acquire);
}

void InstallMachine(std::unique_ptr<Machine> machine)
{
    std::lock_guard lock(Room().lock);
    delete current.exchange(machine.release(), std::memory_order_acq_rel);
}

void LockMachineForFork()
{
    Room().lock.lock();
    if (Machine *machine = current.load(std::memory_order_acquire))
        machine->LockForFork();
}

void UnlockMachineAfterFork()
{
    if (Machine *machine = current.load(std::memory_order_acquire))
        machine->UnlockAfterFork();
    Room().lock.unlock();
}

} // namespace ntsim
