/* Reading and writing a caller's memory as the platform's probes do: a buffer that is not the
 * caller's memory, or shorter than its length, makes the copy fail instead of faulting. Used at
 * the system-call boundary on whichever side of it holds the caller's buffers. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies `length` bytes at `callerSource` into `destination`; 0 when any of them is not readable
 * memory of this process (nothing is copied then). */
int NtSimProbeRead(void *destination, const void *callerSource, size_t length);

/* Copies `length` bytes from `source` to `callerDestination`; 0 when any of them is not writable
 * memory of this process. */
int NtSimProbeWrite(void *callerDestination, const void *source, size_t length);

/* Whether all `length` bytes at `callerAddress` are writable: each page is written with the byte
 * it holds, as the platform's probe for writing does. */
int NtSimProbeForWrite(void *callerAddress, size_t length);

#ifdef __cplusplus
}

#include <cstdint>
#include <cstring>

// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

// The same probes for the kernel's own callers, with the usual request's case inline: a buffer
// that lies on the calling thread's own stack, between the current frame and the top, is always
// there, and is copied directly. Every other buffer goes through the calls above.
namespace ntsim::probe {

namespace detail {
// One past the highest address of the calling thread's stack: 0 until asked, 1 when unknown.
// Initial-exec and constant-initialised: the kernel library is loaded with the program, and
// this is asked per request.
inline __attribute__((tls_model("initial-exec"))) thread_local uintptr_t t_stackTop = 0;
uintptr_t FindStackTop();
} // namespace detail

// The live part of the calling thread's stack, seen from the frame of the function that takes
// it: above that frame and below the top. A buffer that lies in it for its whole length is there
// for as long as that function runs. A request takes it once and asks it of each buffer.
class LiveStack {
public:
    [[gnu::always_inline]] static LiveStack Here()
    {
        if (detail::t_stackTop == 0) [[unlikely]]
            detail::t_stackTop = detail::FindStackTop();
        return LiveStack(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), detail::t_stackTop);
    }

    bool Holds(const void *address, size_t length) const
    {
        const uintptr_t start = reinterpret_cast<uintptr_t>(address);
        return start > low_ && start <= top_ && length <= top_ - start;
    }

    // The probes, with a buffer that this stack holds copied directly.
    [[gnu::always_inline]] inline bool Read(void *destination, const void *callerSource, size_t length) const;
    [[gnu::always_inline]] inline bool Write(void *callerDestination, const void *source, size_t length) const;

private:
    LiveStack(uintptr_t low, uintptr_t top) : low_(low), top_(top) {}
    uintptr_t low_;
    uintptr_t top_;
};

// Copies 1 to 2 words' worth: the first word and the last, which overlap when the length is
// not two words. Both are read before either is written.
template <typename Word>
[[gnu::always_inline]] inline void CopyEnds(unsigned char *to, const unsigned char *from, size_t length)
{
    Word head, tail;
    memcpy(&head, from, sizeof head);
    memcpy(&tail, from + length - sizeof tail, sizeof tail);
    memcpy(to, &head, sizeof head);
    memcpy(to + length - sizeof tail, &tail, sizeof tail);
}

// A copy of the few bytes a request carries, without a call.
[[gnu::always_inline]] inline void CopyBytes(void *to, const void *from, size_t length)
{
    auto *d = static_cast<unsigned char *>(to);
    const auto *s = static_cast<const unsigned char *>(from);
    if (length < 4) {
        if (length >= 2)
            CopyEnds<uint16_t>(d, s, length);
        else if (length == 1)
            *d = *s;
    } else if (length < 8) {
        CopyEnds<uint32_t>(d, s, length);
    } else if (length <= 16) {
        CopyEnds<uint64_t>(d, s, length);
    } else {
        memcpy(d, s, length);
    }
}

inline bool LiveStack::Read(void *destination, const void *callerSource, size_t length) const
{
    if (Holds(callerSource, length)) {
        CopyBytes(destination, callerSource, length);
        return true;
    }
    return NtSimProbeRead(destination, callerSource, length) != 0;
}

inline bool LiveStack::Write(void *callerDestination, const void *source, size_t length) const
{
    if (Holds(callerDestination, length)) {
        CopyBytes(callerDestination, source, length);
        return true;
    }
    return NtSimProbeWrite(callerDestination, source, length) != 0;
}

} // namespace ntsim::probe
#endif

#pragma GCC visibility pop
