// The formats printed so far, each taken apart once and kept for the life of the process, so
// that a print may refer to one long after its caller (or the module that held the text) is gone.
#pragma once

#include "print_format.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ntsim::dbgprint {

// Most prints pass the same literal again and again: a word per slot, found by the literal's
// address, spares them the table's lock. The text is compared all the same, since the address
// may hold another text by now.
constexpr size_t kFormatCacheSlots = 1024;
extern std::atomic<const DebugFormat *> g_formatCache[kFormatCacheSlots];

inline size_t FormatCacheSlot(const char *format)
{
    static_assert(kFormatCacheSlots == size_t{1} << 10);
    return (reinterpret_cast<uintptr_t>(format) * 0x9E3779B97F4A7C15ull) >> 54;
}

const DebugFormat *LookUpUncachedFormat(const char *format);

// Around fork, so that the child finds the table whole and its lock free.
void LockFormatsForFork();
void UnlockFormatsAfterFork();

// The format with this text, or null when so many different texts were printed that no more
// are kept (a caller that prints texts it made itself); such a print is formatted at once.
inline const DebugFormat *LookUpFormat(const char *format)
{
    const DebugFormat *cached = g_formatCache[FormatCacheSlot(format)].load(std::memory_order_acquire);
    if (cached != nullptr && strcmp(cached->text.c_str(), format) == 0)
        return cached;
    return LookUpUncachedFormat(format);
}

} // namespace ntsim::dbgprint
