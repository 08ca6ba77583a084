// The formats printed so far, each taken apart once and kept for the life of the process, so
// that a print may refer to one long after its caller (or the module that held the text) is gone.
#pragma once

#include "print_format.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ntsim::dbgprint {

// A format a print found at an address. Where the text lay in a read-only image of a loaded
// module (a literal), the address holds that text for as long as the modules stay as they are,
// and the address alone finds the format; other memory (a buffer the caller filled) may hold
// another text by now, which is compared.
struct FormatAtAddress {
    enum How : uint8_t {
        kCompare,         // a buffer: the text at the address is compared
        kLiteral,         // a literal whose print is made at once
        kDeferredLiteral, // a literal whose print is kept as its arguments
    };

    constexpr FormatAtAddress(const char *at, const DebugFormat *found) : address(at), format(found) {}

    // As the address was found when it was last looked at: for DbgPrint's one compare (first,
    // where its entry looks), the address itself when it held a literal whose print is deferred
    // (kNoText otherwise); and how.
    std::atomic<const char *> deferredAt{kNoText};
    const char *const address;
    const DebugFormat *const format;
    std::atomic<How> how{kCompare};

    static const char kNoText[1]; // an address that no print passes
};

// Most prints pass the same literal again and again: a word per slot, found by the literal's
// address, spares them the table's lock and any look at the text. A slot holds only what was
// looked at since the modules last changed: a change empties every slot. An empty slot holds
// kNoFormat, whose address no print passes.
constexpr size_t kFormatCacheSlots = 1024;
[[gnu::visibility("hidden")]] extern const FormatAtAddress kNoFormat;
// Named for DbgPrint's entry.
[[gnu::visibility("hidden")]] extern std::array<const FormatAtAddress *, kFormatCacheSlots> g_formatCache
    __asm__("ntsim_dbgprint_format_cache");

inline size_t FormatCacheSlot(const char *format)
{
    static_assert(kFormatCacheSlots == size_t{1} << 10);
    return (reinterpret_cast<uintptr_t>(format) * 0x9E3779B97F4A7C15ull) >> 54;
}

// The format with this text (not null), or null when so many different texts were printed
// that no more are kept (a caller that prints texts it made itself); such a print is formatted
// at once.
const DebugFormat *LookUpFormat(const char *format);

// Around fork, so that the child finds the table whole and its lock free.
void LockFormatsForFork();
void UnlockFormatsAfterFork();

} // namespace ntsim::dbgprint
