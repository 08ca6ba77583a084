// Ports, lines and values as the commands take them: a port is A, B, C or 0, 1, 2 (letters in
// either case); a line is a port letter and a bit, B3; a value is decimal or 0x hexadecimal.
// `B=0x5a` drives all eight lines of a port, `B3=0` one line; `B` alone names a port, `B3` a
// line (to release them, or to choose what to watch).
#pragma once

#include "ntsim/machine.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ntsim::tool {

// "A", "B", "C"; "?" for a port above 2.
const char *PortName(unsigned port);
// "B3".
std::string LineName(unsigned port, unsigned bit);

// Some lines of one port: all eight, or one.
struct LineSelection {
    unsigned port = 0;
    uint8_t mask = 0xFF;
    bool wholePort() const { return mask == 0xFF; }
};

// Each parser gives nothing and sets `error` to one line naming the word at fault.
std::optional<unsigned> ParsePort(std::string_view text, std::string &error);
std::optional<LineSelection> ParseSelection(std::string_view text, std::string &error);
std::optional<unsigned> ParseValue(std::string_view text, std::string &error);

// A duration with its unit: `10ms`, `250us`, `1.5s`; nothing when the text is none.
std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view text, std::string &error);

// Assignments (`B=0x5a`, `B3=0 C4=1`) as drives of the outside ends, one per port named, for
// the board the command names: `slot` is left 0 for the host to fill in. A line named twice is
// an error, even with the same value: the command would not say what it means.
std::optional<std::vector<OutsideDrive>> ParseAssignments(std::span<const std::string> words,
                                                          std::string &error);
// Ports and lines (`B`, `C4`) let go back to the pull-ups.
std::optional<std::vector<OutsideDrive>> ParseReleases(std::span<const std::string> words,
                                                       std::string &error);

// Which lines a watch shows: every line when no word names any.
class LineFilter {
public:
    static std::optional<LineFilter> Parse(std::span<const std::string> words, std::string &error);
    bool Matches(unsigned port, unsigned bit) const;

private:
    std::array<uint8_t, kPortCount> masks_{0xFF, 0xFF, 0xFF};
};

// For each line that a drive named but that the board's chip drives itself, through the loopback
// cable or not, or that two outputs tied by the cable fight over: one line saying that it keeps
// its level, for the command to tell its user ("board0 B3 is driven by the board: it stays 1").
std::vector<std::string> LinesKeptByBoard(std::span<const OutsideDrive> drives, unsigned board,
                                          const std::array<LineState, kLineCount> &after);

} // namespace ntsim::tool
