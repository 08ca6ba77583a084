// The system-call provider: the one place that chooses which kernel serves this process. A
// process whose environment names a host (NTSIM_HOST) sends its calls there and carries no kernel
// of its own, and its machine's clock is the host's; any other process boots one at its first
// call.
#include <ntsim/caller_buffers.h>
#include <ntsim/clock.h>
#include <ntsim/embedded_kernel.h>
#include <ntsim/host_client.h>
#include <ntsim/host_clock.h>
#include <ntsim/syscall.h>

#include <ntdef.h>

#include <atomic>

namespace client = ntsim::host::client;
namespace embedded = ntsim::kernel::embedded;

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

// Which kernel serves the process, told at its first device control: a word read before every
// one, with the asking out of the way of the call's own path.
enum Served : int { kUndecided, kOwnKernel, kHost };
constinit std::atomic<int> g_served{kUndecided};

[[gnu::noinline, gnu::cold]] bool DecideHosted()
{
    const bool hosted = client::Hosted();
    g_served.store(hosted ? kHost : kOwnKernel, std::memory_order_relaxed);
    return hosted;
}

inline bool HostServes()
{
    const int served = g_served.load(std::memory_order_relaxed);
    return served == kUndecided ? DecideHosted() : served == kHost;
}

// The clock joins the host's at its first use, which may come before any system call.
[[gnu::constructor]] void JoinTheHostsClock()
{
    ntsim::clock::SetFirstUse(&ntsim::host::FollowHostClock);
}

} // namespace

extern "C" int32_t NtSimStartKernel(void)
{
    if (__atomic_load_n(&NtSimKernelUp, __ATOMIC_ACQUIRE))
        return STATUS_SUCCESS;
    if (client::Hosted())
        return STATUS_SUCCESS; // the host's kernel is up, or the first open says that it is not
    return embedded::Start();
}

extern "C" int32_t NtSimOpenFile(const char *ntPath, uint32_t desiredAccess, uint64_t *fileHandle)
{
    if (client::Hosted())
        return client::OpenFile(ntPath, desiredAccess, fileHandle);
    return embedded::OpenFile(ntPath, desiredAccess, fileHandle);
}

extern "C" int32_t NtSimDeviceIoControlFile(uint64_t fileHandle, uint32_t ioControlCode,
                                            const void *inputBuffer, uint32_t inputLength,
                                            void *outputBuffer, uint32_t outputLength,
                                            uint32_t *bytesReturned)
{
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    if (HostServes())
        return HostedDeviceIoControlFile(fileHandle, ioControlCode, inputBuffer, inputLength, outputBuffer,
                                         outputLength, bytesReturned);
    return embedded::DeviceIoControlFile(fileHandle, ioControlCode, inputBuffer, inputLength, outputBuffer,
                                         outputLength, bytesReturned);
}

extern "C" int32_t NtSimClose(uint64_t fileHandle)
{
    if (client::Hosted())
        return client::CloseFile(fileHandle);
    return embedded::Close(fileHandle);
}
