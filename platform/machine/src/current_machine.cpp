#include "ntsim/machine.h"

#include <atomic>
#include <mutex>

namespace ntsim {
namespace {

std::mutex installMutex;
// Never destroyed at exit: a driver unloaded while the process ends may still reach its board.
std::atomic<Machine *> current{nullptr};

} // namespace

Machine *CurrentMachine()
{
    return current.load(std::memory_order_acquire);
}

void InstallMachine(std::unique_ptr<Machine> machine)
{
    std::lock_guard lock(installMutex);
    delete current.exchange(machine.release(), std::memory_order_acq_rel);
}

void LockMachineForFork()
{
    installMutex.lock();
    if (Machine *machine = current.load(std::memory_order_acquire))
        machine->LockForFork();
}

void UnlockMachineAfterFork()
{
    if (Machine *machine = current.load(std::memory_order_acquire))
        machine->UnlockAfterFork();
    installMutex.unlock();
}

} // namespace ntsim
