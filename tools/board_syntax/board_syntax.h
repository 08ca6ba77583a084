// How the tools' users name the board's ports, lines and values, for every program that takes
// them: a port is A, B, C (either case) or 0, 1, 2; a line is a port letter and a bit, B3; a
// number is decimal, or hexadecimal after 0x. It depends on nothing, so that a client of the
// library alone takes it as well as the platform's own program. Each program words its own
// errors; these say only what is wrong.
#pragma once

#include <optional>
#include <string_view>

namespace board_syntax {

inline constexpr unsigned kPortCount = 3;
inline constexpr unsigned kBitsPerPort = 8;

// "A", "b", "2": the port's number, 0 to 2.
std::optional<unsigned> ParsePort(std::string_view text);

// "90", "0x5a", "0X5A": any number an unsigned holds; nothing for anything else ("", "0x",
// "-1", "+1", "5a", a number too big).
std::optional<unsigned> ParseNumber(std::string_view text);

struct Line {
    unsigned port;
    unsigned bit;
};
enum class LineFault {
    NotAPort, // the first character is no port letter
    NoSuchBit, // the rest is not one digit 0 to 7
};
// "B3", "c7": a port letter (not a digit) and one bit.
std::optional<Line> ParseLine(std::string_view text, LineFault &fault);

// 'A' to 'C'; '?' above.
char PortLetter(unsigned port);

// "B=0x5a", "A0=1", "C=out": what stands before the first '=' and what after it; nothing
// without an '='.
struct Assignment {
    std::string_view name;
    std::string_view value;
};
std::optional<Assignment> SplitAssignment(std::string_view text);

} // namespace board_syntax
