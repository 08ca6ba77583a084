// The probe copies: through process_vm_readv and process_vm_writev on this very process, which
// answer EFAULT for memory that is not there instead of faulting. A buffer that lies on the
// calling thread's own stack, between its stack pointer and the top, is always there: it is
// copied directly (ntsim::probe in the header), so that the usual small request costs no
// system call (the bench's "Zarn_ReadDigitalPort round trip").
#include <ntsim/probe.h>

#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

// The thread that started the process, as the kernel library's load found it: its stack's top
// lies above the stack pointer that the program started with.
extern "C" void *__libc_stack_end;

namespace {

pthread_t g_mainThread;
bool g_mainThreadKnown = false;

[[gnu::constructor]] void NoteMainThread()
{
    if (gettid() == getpid()) {
        g_mainThread = pthread_self();
        g_mainThreadKnown = true;
    }
}

} // namespace

uintptr_t ntsim::probe::detail::FindStackTop()
{
    // The main thread's attributes are read from /proc/self/maps, which costs the start of a
    // program of sixty libraries half a millisecond: everything on its stack that a call can
    // pass lies below where the program started.
    if (g_mainThreadKnown && pthread_equal(pthread_self(), g_mainThread))
        return reinterpret_cast<uintptr_t>(__libc_stack_end);
    uintptr_t top = 1;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void *low = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attributes, &low, &size) == 0)
            top = reinterpret_cast<uintptr_t>(low) + size;
        pthread_attr_destroy(&attributes);
    }
    return top;
}

namespace {

bool Transfer(bool write, void *local, void *remote, size_t length)
{
    // One vector may be split by the kernel at any page; loop until all of it moved.
    size_t done = 0;
    while (done < length) {
        iovec mine{static_cast<char *>(local) + done, length - done};
        iovec theirs{static_cast<char *>(remote) + done, length - done};
        ssize_t moved = write ? process_vm_writev(getpid(), &mine, 1, &theirs, 1, 0)
                              : process_vm_readv(getpid(), &mine, 1, &theirs, 1, 0);
        if (moved <= 0)
            return false;
        done += static_cast<size_t>(moved);
    }
    return true;
}

// Moves bytes between memory of the kernel's own (`local`) and the caller's.
int Copy(bool toCaller, void *local, void *caller, size_t length)
{
    if (length == 0)
        return 1;
    if (caller == nullptr)
        return 0;
    if (ntsim::probe::LiveStack::Here().Holds(caller, length)) {
        ntsim::probe::CopyBytes(toCaller ? caller : local, toCaller ? local : caller, length);
        return 1;
    }
    return Transfer(toCaller, local, caller, length) ? 1 : 0;
}

} // namespace

extern "C" int NtSimProbeRead(void *destination, const void *callerSource, size_t length)
{
    return Copy(false, destination, const_cast<void *>(callerSource), length);
}

extern "C" int NtSimProbeWrite(void *callerDestination, const void *source, size_t length)
{
    return Copy(true, const_cast<void *>(source), callerDestination, length);
}

extern "C" int NtSimProbeForWrite(void *callerAddress, size_t length)
{
    if (length == 0)
        return 1;
    if (callerAddress == nullptr)
        return 0;
    if (ntsim::probe::LiveStack::Here().Holds(callerAddress, length))
        return 1;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(callerAddress);
    if (length - 1 > UINTPTR_MAX - start)
        return 0;
    const uintptr_t last = start + (length - 1);
    // The first byte, and the first byte of every later page the range reaches.
    for (uintptr_t at = start; ; at = (at & ~(page - 1)) + page) {
        unsigned char byte;
        void *where = reinterpret_cast<void *>(at);
        if (!Transfer(false, &byte, where, 1) || !Transfer(true, &byte, where, 1))
            return 0;
        if ((at & ~(page - 1)) == (last & ~(page - 1)))
            return 1;
    }
}
