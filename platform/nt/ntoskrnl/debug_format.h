// Debug print formats, taken apart once so that a print can keep its integer arguments and be
// turned into text later, byte for byte as the C library would have printed it at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ntsim::kernel::detail {

constexpr int kMaxDeferredArguments = 5;

// How an argument is taken from the caller's list: an int or anything narrower (promoted to
// int), or a 64-bit long, long long, size_t, ptrdiff_t or intmax_t.
enum class ArgumentKind : uint8_t { Int, Wide };

struct Conversion {
    enum class Length : uint8_t { Char, Short, Int, Wide };

    bool leftAlign = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool alternate = false;
    bool zeroPad = false;
    int width = 0;
    int precision = -1; // none
    Length length = Length::Int;
    char type = 'd';    // d i u o x X
};

struct DebugFormat {
    // The text before a conversion and the conversion itself; a last piece with no conversion
    // holds the rest of the format, with "%%" already made "%".
    struct Piece {
        std::string text;
        bool converts = false;
        Conversion conversion;
    };

    std::string text;
    // False for what cannot wait: strings, characters, pointers and floating point (their
    // memory or value is the caller's), %n, positional arguments, widths taken from arguments,
    // locale flags, unknown conversions, more than kMaxDeferredArguments arguments.
    bool deferred = false;
    int argumentCount = 0;
    ArgumentKind kinds[kMaxDeferredArguments] = {};
    std::vector<Piece> pieces;
};

// Most prints pass the same literal again and again: a word per slot, found by the literal's
// address, spares them the table's lock. The text is compared all the same, since the address
// may hold another text by now.
constexpr size_t kDebugFormatCacheSlots = 1024;
extern std::atomic<const DebugFormat *> g_debugFormatCache[kDebugFormatCacheSlots];

inline size_t DebugFormatCacheSlot(const char *format)
{
    static_assert(kDebugFormatCacheSlots == size_t{1} << 10);
    return (reinterpret_cast<uintptr_t>(format) * 0x9E3779B97F4A7C15ull) >> 54;
}

const DebugFormat *LookUpUncachedDebugFormat(const char *format);

// The format with this text, or null when so many different texts were printed that no more
// are kept (a caller that prints texts it made itself); such a print is formatted at once.
// Formats are kept for the life of the process, so a print may refer to one long after its
// caller (or the module that held the text) is gone.
inline const DebugFormat *LookUpDebugFormat(const char *format)
{
    const DebugFormat *cached = g_debugFormatCache[DebugFormatCacheSlot(format)].load(std::memory_order_acquire);
    if (cached != nullptr && strcmp(cached->text.c_str(), format) == 0)
        return cached;
    return LookUpUncachedDebugFormat(format);
}

// Appends the text that printf would make of `format` with these arguments.
void AppendFormatted(std::string &out, const DebugFormat &format, const uint64_t *arguments);

} // namespace ntsim::kernel::detail
