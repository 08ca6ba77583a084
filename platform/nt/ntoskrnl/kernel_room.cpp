// The kernel object's room of the process (ntsim/process.h has the order of the rooms).
//
// fork() copies one thread: the child must never find a lock that another thread held at that
// instant, nor wait for calls that no thread of it will finish. The kernel's locks are taken
// outermost first, as the kernel takes them: the lifetime's, the tables', the files'; the pool,
// the HAL's mappings, the machine, the fault plan and the debug output are rooms of their own,
// inside these.
#include "kernel_state.h"

#include <ntsim/process.h>

namespace ntsim::kernel::detail {
namespace {

void LockForFork()
{
    KernelState &kernel = Kernel();
    kernel.lifetime.lock();
    kernel.lock.lock();
    kernel.files.LockForFork();
}

void Unlock()
{
    KernelState &kernel = Kernel();
    kernel.files.UnlockAfterFork();
    kernel.lock.unlock();
    kernel.lifetime.unlock();
}

void StartChild()
{
    Kernel().requests.ForgetCallsAfterFork();
    Unlock();
}

// A test's next case finds no kernel: what the drivers left behind is said.
void ShutDown(std::vector<std::string> &leftBehind)
{
    for (std::string &line : Shutdown().Describe())
        leftBehind.push_back("kernel: " + std::move(line));
}

} // namespace

KernelState &MakeKernel()
{
    static constexpr process::Hooks kHooks{
        .prepareFork = LockForFork,
        .parentAfterFork = Unlock,
        .childAfterFork = StartChild,
        .reset = ShutDown,
    };
    static KernelState &state = []() -> KernelState & {
        KernelState &made = process::Enter<KernelState>(process::Room::Kernel, kHooks);
        g_kernel.store(&made, std::memory_order_release);
        return made;
    }();
    return state;
}

} // namespace ntsim::kernel::detail
