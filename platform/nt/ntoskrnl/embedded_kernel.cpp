// The system calls of a process that carries its own kernel: a thin layer over the kernel object
// for this process's files. The kernel boots at the first open, from the machine file that
// NTSIM_MACHINE names, and runs down when the process exits, in the platform's order: the other
// threads' calls stop first, the calls in progress finish, the files close (their drivers see the
// closes), and only then are the drivers unloaded.
#include "device_control.h"
#include "kernel_state.h"

#include <ntsim/embedded_kernel.h>
#include <ntsim/kernel.h>
#include <ntsim/process.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace kernel = ntsim::kernel;

namespace {

struct EmbeddedKernel {
    std::mutex bootLock;
    std::atomic<bool> bootedHere{false}; // by this surface, which runs it down at exit
};

// Every call asks whether the exit began: one load, of a flag that is never destroyed.
constinit std::atomic<bool> g_exiting{false};
std::atomic<std::thread::id> g_exitingThread{};

EmbeddedKernel &Embedded();

void PrintLeftovers(const char *when, const kernel::Leftovers &left)
{
    for (const std::string &line : left.Describe())
        fprintf(stderr, "ntsim: %s: left behind: %s\n", when, line.c_str());
}

void RunDownAtExit()
{
    if (!Embedded().bootedHere.load())
        return;
    g_exitingThread.store(std::this_thread::get_id());
    g_exiting.store(true);
    __atomic_store_n(&NtSimKernelUp, 0, __ATOMIC_RELEASE);
    PrintLeftovers("shutdown", kernel::Shutdown());
}

// The process's (ntsim/process.h), never destroyed: static destructors and other threads still
// call in while the process ends. Its room starts at the first call that may boot the kernel, so
// that the run-down comes before the destructors of the static objects made up to then.
EmbeddedKernel &Embedded()
{
    static constexpr ntsim::process::Hooks kHooks{
        .prepareFork = [] { Embedded().bootLock.lock(); },
        .parentAfterFork = [] { Embedded().bootLock.unlock(); },
        .childAfterFork = [] { Embedded().bootLock.unlock(); },
        .exit = RunDownAtExit,
    };
    static EmbeddedKernel &embedded =
        ntsim::process::Enter<EmbeddedKernel>(ntsim::process::Room::EmbeddedKernel, kHooks);
    return embedded;
}

bool ExitBegan()
{
    return g_exiting.load();
}

bool OnExitingThread()
{
    return g_exitingThread.load() == std::this_thread::get_id();
}

// On the platform the other threads of a process that exits end before its handles close; here
// they cannot be ended, so a call of theirs made after the exit began never returns, and the
// process ends around it. They hold no lock of the kernel's while they wait.
[[noreturn]] void WaitForTheProcessToEnd()
{
    for (;;)
        pause();
}

// What a call answers once the exit began: the exiting thread (a static destructor) gets a
// status; any other thread waits for the end.
int32_t RefuseAfterExitBegan()
{
    if (!OnExitingThread())
        WaitForTheProcessToEnd();
    return STATUS_PROCESS_IS_TERMINATING;
}

// A call that failed because the exit began meanwhile is answered as one made after it.
int32_t Answer(int32_t status)
{
    if (!NT_SUCCESS(status) && ExitBegan())
        return RefuseAfterExitBegan();
    return status;
}

// Boots the kernel of this process on its first use. A machine file that cannot be used ends
// the program: it would otherwise run on a machine other than the one it was given.
int32_t EnsureBooted()
{
    // Every failable Win32 call asks first: a kernel that is up answers without a lock.
    if (kernel::Running())
        return STATUS_SUCCESS;
    EmbeddedKernel &embedded = Embedded();
    std::unique_lock guard(embedded.bootLock);
    if (ExitBegan())
        return RefuseAfterExitBegan();
    if (kernel::Booted())
        return STATUS_SUCCESS;
    std::string error;
    std::optional<ntsim::MachineConfig> config = ntsim::MachineConfigFromEnvironment(error);
    if (!config) {
        guard.unlock();
        fprintf(stderr, "%s\n", error.c_str());
        exit(2);
    }
    // The caller's own calls are already counted: the boot keeps the fault plan's counts.
    kernel::BootResult result = kernel::Boot(*config, {}, kernel::FaultCounts::Keep);
    PrintLeftovers("driver load", result.leftBehind);
    embedded.bootedHere = true;
    return STATUS_SUCCESS;
}

} // namespace

extern "C" {
int NtSimKernelUp = 0;
}

int32_t ntsim::kernel::embedded::Start()
{
    if (__atomic_load_n(&NtSimKernelUp, __ATOMIC_ACQUIRE))
        return STATUS_SUCCESS;
    if (ExitBegan())
        return RefuseAfterExitBegan();
    return EnsureBooted();
}

int32_t ntsim::kernel::embedded::OpenFile(const char *ntPath, uint32_t desiredAccess, uint64_t *fileHandle)
{
    if (ExitBegan())
        return RefuseAfterExitBegan();
    if (ntPath == nullptr || fileHandle == nullptr)
        return STATUS_INVALID_PARAMETER;
    *fileHandle = 0;
    if (ntPath[0] != '\\')
        return STATUS_OBJECT_NAME_INVALID;
    int32_t booted = EnsureBooted();
    if (!NT_SUCCESS(booted))
        return booted;
    return Answer(kernel::OpenFile(kernel::kThisProcess, ntPath, desiredAccess, fileHandle));
}

int32_t ntsim::kernel::embedded::DeviceIoControlFile(uint64_t fileHandle, uint32_t ioControlCode,
                                                     const void *inputBuffer, uint32_t inputLength,
                                                     void *outputBuffer, uint32_t outputLength,
                                                     uint32_t *bytesReturned)
{
    if (ExitBegan())
        return RefuseAfterExitBegan();
    // The kernel of this process reads and writes the caller's buffers through its probes.
    return Answer(kernel::detail::DeviceControl(kernel::kThisProcess, fileHandle, ioControlCode, inputBuffer,
                                                inputLength, outputBuffer, outputLength, bytesReturned,
                                                kernel::BufferOwner::Caller));
}

int32_t ntsim::kernel::embedded::Close(uint64_t fileHandle)
{
    if (ExitBegan())
        return RefuseAfterExitBegan();
    return Answer(kernel::CloseFile(kernel::kThisProcess, fileHandle));
}
