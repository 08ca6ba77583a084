// Print formats taken apart once, so that a print can keep its integer arguments and be turned
// into text later, byte for byte as the C library would have printed it at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ntsim::dbgprint {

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

std::unique_ptr<DebugFormat> ParseDebugFormat(const char *text);

// Appends the text that printf would make of a deferred format with these arguments, each
// taken from the caller's list as its kind says.
void AppendFormatted(std::string &out, const DebugFormat &format, const uint64_t *arguments);

} // namespace ntsim::dbgprint
