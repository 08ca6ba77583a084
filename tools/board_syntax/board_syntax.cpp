#include "board_syntax.h"

#include <charconv>

namespace board_syntax {
namespace {

std::optional<unsigned> PortOfLetter(char letter)
{
    switch (letter) {
    case 'A': case 'a': return 0;
    case 'B': case 'b': return 1;
    case 'C': case 'c': return 2;
    default: return std::nullopt;
    }
}

} // namespace

std::optional<unsigned> ParsePort(std::string_view text)
{
    if (text.size() != 1)
        return std::nullopt;
    if (text[0] >= '0' && text[0] < static_cast<char>('0' + kPortCount))
        return static_cast<unsigned>(text[0] - '0');
    return PortOfLetter(text[0]);
}

std::optional<unsigned> ParseNumber(std::string_view text)
{
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned value = 0;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || failure != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<Line> ParseLine(std::string_view text, LineFault &fault)
{
    std::optional<unsigned> port = text.empty() ? std::nullopt : PortOfLetter(text[0]);
    if (!port) {
        fault = LineFault::NotAPort;
        return std::nullopt;
    }
    if (text.size() != 2 || text[1] < '0' || text[1] >= static_cast<char>('0' + kBitsPerPort)) {
        fault = LineFault::NoSuchBit;
        return std::nullopt;
    }
    return Line{*port, static_cast<unsigned>(text[1] - '0')};
}

char PortLetter(unsigned port)
{
    return port < kPortCount ? static_cast<char>('A' + port) : '?';
}

std::optional<Assignment> SplitAssignment(std::string_view text)
{
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return Assignment{text.substr(0, equals), text.substr(equals + 1)};
}

} // namespace board_syntax
