// How the tools' users name the board's ports, lines and values, for every program that takes
// them: a port is A, B, C (either case) or 0, 1, 2; a line is a port letter and a bit, B3; a
// number is decimal, or hexadecimal after 0x; and where a machine file names lines and ports, a
// name stands for what it names. It depends on nothing, so that a client of the library alone
// takes it as well as the platform's own program.
//
// The functions that take a `std::string &error` give every program the same words for what is
// wrong: one line that begins with the word at fault ("D: no such port (...)"), for the program
// to put after its own name and the setting ("ntsim: set: D=1: D: no such port (...)").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The same with the error "B: no value (write FORM)", FORM being what the command takes
// ("PORT=VALUE", "PORT=in|out").
std::optional<Assignment> AssignmentWord(std::string_view word, std::string_view form, std::string &error);
// A port, or "D: no such port (ports are A, B, C or 0, 1, 2)".
std::optional<unsigned> PortWord(std::string_view word, std::string &error);
// A number, or "5a: not a number (write it in decimal or as 0x hexadecimal)".
std::optional<unsigned> NumberWord(std::string_view word, std::string &error);
// "A=out: names a port that an earlier word of the command names too" (`what` "port" or "line").
std::string NamedTwice(std::string_view word, std::string_view what);

// A name that a machine file gives one line or a whole port of a board is matched exactly, case
// and all. A machine file lets no name be read as a port or a line, and a port or a line is read
// as such before any name is looked up, so that no name can shadow one.
bool SameName(std::string_view name, std::string_view word);

// What a word names: some lines of one port, and for a name, the board whose name it is.
struct Target {
    unsigned port = 0;
    uint8_t mask = 0xFF; // 0xff: the whole port; else one line
    std::optional<unsigned> board;
    std::string text; // how the tools write it: "B", "B3", or the name
    bool WholePort() const { return mask == 0xFF; }
    // "line B3", "port B", "motor is line A0 of board1".
    std::string Described() const;
};
enum class TargetFault {
    None,
    Unknown,   // neither a port, a line nor a name
    TwoBoards, // a name of two boards, and no board given
};
// Where a name stands: the lines of a board that it names.
struct Place {
    unsigned board = 0;
    unsigned port = 0;
    uint8_t mask = 0xFF;
};
// A port or a line ("B", "b3"), else the name that `places` (where the word is a name) give: of
// `board` alone when one is given, else of the one board that has it. On failure `error` says
// why, naming the boards that have the name where that helps ("motor: no port, line or name of
// board0 (board1's A0 has that name)", "motor: names board0's A0 and board1's B: give the
// board (--board N)").
std::optional<Target> TargetAt(std::string_view word, std::span<const Place> places, std::optional<unsigned> board,
                               std::string &error, TargetFault &fault);
// The same, looked up in `names`: any list of named lines whose items have the `board`, `port`,
// `mask` and `name` of a machine file's name.
template <class Named>
std::optional<Target> TargetWord(std::string_view word, std::span<const Named> names, std::optional<unsigned> board,
                                 std::string &error, TargetFault &fault)
{
    std::vector<Place> places;
    for (const Named &named : names)
        if (SameName(named.name, word))
            places.push_back({named.board, named.port, named.mask});
    return TargetAt(word, places, board, error, fault);
}

// "A=0x55": a port and its value, with the errors of the words above and LevelsFor's.
struct PortValue {
    unsigned port;
    uint8_t value;
};
std::optional<PortValue> PortAssignmentWord(std::string_view word, std::string &error);

// The levels `value` gives the target's lines: a port takes 0 to 255, a line 0 or 1. On failure
// `error` says what a named target is and what it takes ("motor is line A0 of board0: a line
// takes 0 or 1").
std::optional<uint8_t> LevelsFor(const Target &target, std::string_view value, std::string &error);

} // namespace board_syntax
