// The formats printed so far, each taken apart once and kept for the life of the process, so
// that a print may refer to one long after its caller (or the module that held the text) is gone.
#pragma once

#include "print_format.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ntsim::dbgprint {

// What a print found at an address: the format, and whether the address may be trusted to hold
// the same text for as long as no module comes or goes.
struct FormatAtAddress {
    const char *address;
    const DebugFormat *format;
    // The text lies in a read-only image of a loaded module (a literal): while the modules stay
    // as they were, that address holds that text, and the address alone finds the format.
    // Other memory (a buffer the caller filled) may hold another text by now: compared.
    bool literal;
    uint64_t modules; // the module generation the address was seen in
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
    if (cached != nullptr && cached->address == format &&
        cached->modules == g_moduleGeneration.load(std::memory_order_acquire) &&
        (cached->literal || strcmp(cached->format->text.c_str(), format) == 0))
        return cached->format;
    return LookUpUncachedFormat(format);
}

} // namespace ntsim::dbgprint
