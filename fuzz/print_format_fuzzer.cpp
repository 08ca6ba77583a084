// The debug output's formatter on any format and arguments: whatever format it takes as one to
// be made later, the text it makes is the C library's to the byte.
#include "byte_stream.h"

#include <dbgprint/print_format.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using ntsim::dbgprint::ArgumentKind;
using ntsim::dbgprint::DebugFormat;
using ntsim::dbgprint::kMaxDeferredArguments;

#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

template <typename... Arguments>
std::string Printf(const char *format, Arguments... arguments)
{
    const int length = snprintf(nullptr, 0, format, arguments...);
    FUZZ_CHECK(length >= 0);
    std::string text(static_cast<size_t>(length), '\0');
    snprintf(text.data(), text.size() + 1, format, arguments...);
    return text;
}

// The C library's text, each argument passed with the type its conversion reads; those past the
// format's own are passed too, as a caller may, and printf leaves them alone.
template <int kArgument = 0, typename... Arguments>
std::string PrintfOfKinds(const DebugFormat &format, const uint64_t *values, Arguments... arguments)
{
    if constexpr (kArgument == kMaxDeferredArguments) {
        return Printf(format.text.c_str(), arguments...);
    } else {
        if (kArgument < format.argumentCount && format.kinds[kArgument] == ArgumentKind::Int)
            return PrintfOfKinds<kArgument + 1>(format, values, arguments...,
                                                static_cast<unsigned int>(values[kArgument]));
        return PrintfOfKinds<kArgument + 1>(format, values, arguments...,
                                            static_cast<unsigned long long>(values[kArgument]));
    }
}

} // namespace

// The input: each argument's eight bytes, then the format up to its end or its first NUL.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ByteStream input(data, size);
    uint64_t values[kMaxDeferredArguments];
    for (uint64_t &value : values)
        value = uint64_t{input.Dword()} | uint64_t{input.Dword()} << 32;
    const size_t head = std::min(size, sizeof values);
    const std::string text(reinterpret_cast<const char *>(data) + head, size - head);

    std::unique_ptr<DebugFormat> format = ntsim::dbgprint::ParseDebugFormat(text.c_str());
    FUZZ_CHECK(format->text == text.c_str());
    FUZZ_CHECK(format->argumentCount >= 0 && format->argumentCount <= kMaxDeferredArguments);
    if (!format->deferred)
        return 0; // made at once by the C library itself
    std::string made;
    ntsim::dbgprint::AppendFormatted(made, *format, values);
    const std::string expected = PrintfOfKinds(*format, values);
    if (made != expected)
        fprintf(stderr, "format \"%s\": made \"%s\", printf \"%s\"\n", format->text.c_str(), made.c_str(),
                expected.c_str());
    FUZZ_CHECK(made == expected);
    return 0;
}
