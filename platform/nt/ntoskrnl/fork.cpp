// fork() copies one thread: the child must never find a lock that another thread held at that
// instant, nor wait for calls that no thread of it will finish. The locks are taken outermost
// first, as the kernel takes them: the boot's, the lifetime's, the tables', the files', the
// pool's, the HAL's mappings and the machine, then the fault plan's. The debug output guards
// itself, inside these (ntsim/process.h has the order of the rooms).
#include "kernel_state.h"
#include "pool.h"

#include <dbgprint/debug_output.h>

#include <ntsim/faults.h>
#include <ntsim/hal.h>
#include <ntsim/process.h>

#include <mutex>

namespace ntsim::kernel::detail {
namespace {

void LockForFork()
{
    EmbeddedBootLock().lock();
    LifetimeLock().lock();
    Kernel().lock.lock();
    Kernel().files.LockForFork();
    PoolLock().lock();
    hal::LockForFork();
    FaultPlan::Instance().LockForFork();
}

void Unlock(bool inChild)
{
    FaultPlan::Instance().UnlockAfterFork();
    hal::UnlockAfterFork(inChild);
    PoolLock().unlock();
    Kernel().files.UnlockAfterFork();
    Kernel().lock.unlock();
    LifetimeLock().unlock();
    EmbeddedBootLock().unlock();
}

void UnlockInParent()
{
    Unlock(false);
}

void StartChild()
{
    Kernel().requests.ForgetCallsAfterFork();
    Unlock(true);
}

} // namespace

void GuardAcrossFork()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        dbgprint::KernelDebugOutput();
        process::OnFork(process::Room::Kernel, {LockForFork, UnlockInParent, StartChild});
    });
}

} // namespace ntsim::kernel::detail
