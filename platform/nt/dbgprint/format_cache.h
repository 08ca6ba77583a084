// The formats printed so far, each taken apart once and kept for the life of the process, so
// that a print may refer to one long after its caller (or the module that held the text) is gone.
#pragma once

#include "print_format.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ntsim::dbgprint {

// A format a print found at an address. Where the text lay in a read-only image of a loaded
// module (a literal), the address holds that text for as long as the modules stay as they are,
// and the address alone finds the format; other memory (a buffer the caller filled) may hold
// another text by now, which is compared.
struct FormatAtAddress {
    FormatAtAddress(const char *at, const DebugFormat *found) : address(at), format(found) {}

    // The module generation in which the address was last looked at, times two, plus one when
    // it was a literal then.
    static uint64_t Seen(uint64_t modules, bool literal) { return modules << 1 | (literal ? 1 : 0); }

    const char *const address;
    const DebugFormat *const format;
    std::atomic<uint64_t> seen{UINT64_MAX}; // not yet
};

// Most prints pass the same literal again and again: a word per slot, found by the literal's
// address, spares them the table's lock and any look at the text.
constexpr size_t kFormatCacheSlots = 1024;
extern std::atomic<const FormatAtAddress *> g_formatCache[kFormatCacheSlots];
// Counts the loads and unloads of modules: an address seen before the last of them is seen again.
extern std::atomic<uint64_t> g_moduleGeneration;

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
    const FormatAtAddress *cached = g_formatCache[FormatCacheSlot(format)].load(std::memory_order_acquire);
    if (cached != nullptr && cached->address == format) {
        const uint64_t seen = cached->seen.load(std::memory_order_acquire);
        if (seen >> 1 == g_moduleGeneration.load(std::memory_order_acquire) &&
            ((seen & 1) != 0 || strcmp(cached->format->text.c_str(), format) == 0))
            return cached->format;
    }
    return LookUpUncachedFormat(format);
}

} // namespace ntsim::dbgprint
