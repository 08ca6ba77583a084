// The system-call surface of a process that carries its own kernel: a thin C layer over the
// kernel object for this process's files. A process whose environment names a host
// (NTSIM_HOST) carries none: its calls go to the host's kernel instead, with the same probed
// copies of its buffers. The kernel boots at the first open, from the machine file that
// NTSIM_MACHINE names, and runs down when the process exits, in the platform's order:
// the other threads' calls stop first, the calls in progress finish, the files close (their
// drivers see the closes), and only then are the drivers unloaded.
#include "../host/client.h"
#include "device_control.h"
#include "kernel_state.h"

#include <ntsim/caller_buffers.h>
#include <ntsim/kernel.h>
#include <ntsim/syscall.h>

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
    bool runDownInstalled = false;
};

// Every call asks whether the exit began: one load, of a flag that is never destroyed.
constinit std::atomic<bool> g_exiting{false};
std::atomic<std::thread::id> g_exitingThread{};

EmbeddedKernel &Embedded()
{
    // Never destroyed: static destructors and other threads still call in while the process ends.
    static EmbeddedKernel *embedded = new EmbeddedKernel;
    return *embedded;
}

} // namespace

std::mutex &ntsim::kernel::detail::EmbeddedBootLock()
{
    return Embedded().bootLock;
}

namespace {

void PrintLeftovers(const char *when, const kernel::Leftovers &left)
{
    for (const std::string &line : left.Describe())
        fprintf(stderr, "ntsim: %s: left behind: %s\n", when, line.c_str());
}

void RunDownAtExit()
{
    g_exitingThread.store(std::this_thread::get_id());
    g_exiting.store(true);
    __atomic_store_n(&NtSimKernelUp, 0, __ATOMIC_RELEASE);
    PrintLeftovers("shutdown", kernel::Shutdown());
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
    if (!embedded.runDownInstalled) {
        embedded.runDownInstalled = true;
        atexit(RunDownAtExit);
    }
    return STATUS_SUCCESS;
}

} // namespace

extern "C" {
int NtSimKernelUp = 0;
}

extern "C" int32_t NtSimStartKernel(void)
{
    if (__atomic_load_n(&NtSimKernelUp, __ATOMIC_ACQUIRE))
        return STATUS_SUCCESS;
    if (ntsim::host::client::Hosted())
        return STATUS_SUCCESS; // the host's kernel is up, or the first open says that it is not
    if (ExitBegan())
        return RefuseAfterExitBegan();
    return EnsureBooted();
}

namespace client = ntsim::host::client;

extern "C" int32_t NtSimOpenFile(const char *ntPath, uint32_t desiredAccess, uint64_t *fileHandle)
{
    if (client::Hosted())
        return client::OpenFile(ntPath, desiredAccess, fileHandle);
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

namespace {

// A hosted process's request: the host's kernel works on copies, so a caller's buffer that is
// not its memory fails the call here, before anything is sent.
int32_t HostedDeviceIoControlFile(uint64_t fileHandle, uint32_t ioControlCode, const void *inputBuffer,
                                  uint32_t inputLength, void *outputBuffer, uint32_t outputLength,
                                  uint32_t *bytesReturned)
{
    ntsim::CallerBuffers buffers;
    NTSTATUS status = buffers.Take(ioControlCode, inputBuffer, inputLength, outputBuffer, outputLength);
    if (status != STATUS_SUCCESS)
        return status;
    ULONG returned = 0;
    status = client::DeviceIoControlFile(fileHandle, ioControlCode, buffers.Input(), inputLength,
                                         buffers.Output(), outputLength, &returned);
    if (!buffers.GiveBack(status, returned)) {
        status = STATUS_ACCESS_VIOLATION;
        returned = 0;
    }
    if (bytesReturned != nullptr)
        *bytesReturned = returned;
    return status;
}

} // namespace

extern "C" int32_t NtSimDeviceIoControlFile(uint64_t fileHandle, uint32_t ioControlCode,
                                            const void *inputBuffer, uint32_t inputLength,
                                            void *outputBuffer, uint32_t outputLength,
                                            uint32_t *bytesReturned)
{
    static const bool hosted = client::Hosted();
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    if (hosted)
        return HostedDeviceIoControlFile(fileHandle, ioControlCode, inputBuffer, inputLength, outputBuffer,
                                         outputLength, bytesReturned);
    if (ExitBegan())
        return RefuseAfterExitBegan();
    // The kernel of this process reads and writes the caller's buffers through its probes.
    return Answer(kernel::detail::DeviceControl(kernel::kThisProcess, fileHandle, ioControlCode, inputBuffer,
                                                inputLength, outputBuffer, outputLength, bytesReturned,
                                                kernel::BufferOwner::Caller));
}

extern "C" int32_t NtSimClose(uint64_t fileHandle)
{
    if (client::Hosted())
        return client::CloseFile(fileHandle);
    if (ExitBegan())
        return RefuseAfterExitBegan();
    return Answer(kernel::CloseFile(kernel::kThisProcess, fileHandle));
}
