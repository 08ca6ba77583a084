// Ports, lines and values as the commands take them: a port is A, B, C or 0, 1, 2 (letters in
// either case); a line is a port letter and a bit, B3; a name that the machine file gives a port
// or a line stands for it (exactly as the file writes it); a value is decimal or 0x hexadecimal.
// `B=0x5a` drives all eight lines of a port, `B3=0` one line; `B` alone names a port, `B3` a
// line (to release them, or to choose what to watch). The words are board_syntax.h's.
#pragma once

#include "ntsim/host_outside.h"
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

// Some lines of one port: all eight, or one; `text` as the tools write them ("B", "B3", or
// the name the word used).
struct LineSelection {
    unsigned port = 0;
    uint8_t mask = 0xFF;
    std::optional<unsigned> board; // the board whose name the word was
    std::string text;
    bool wholePort() const { return mask == 0xFF; }
};

// What a command's words name, and on which board: --board's, else the board whose names they
// use (one board for all the words of a command), else board 0. Until the host's names are
// learnt, a word that is no port or line is refused, and the words are to be read again once
// they are (Wanted).
class Naming {
public:
    explicit Naming(std::optional<unsigned> board = std::nullopt) : given_(board) {}
    // The machine file's names, as the host tells them; what earlier words fixed is forgotten.
    void Learn(std::vector<host::LineNameOf> names);
    bool Known() const { return known_; }
    bool Wanted() const { return wanted_; }
    std::span<const host::LineNameOf> Names() const { return names_; }

    // One word. With `fix`, a name's board becomes the board of the command's words, and a name
    // of another board is an error; without, each word keeps its own (a watch's filter).
    std::optional<LineSelection> Select(std::string_view word, std::string &error, bool fix = true);
    // The board that the words are for.
    unsigned Board() const { return given_ ? *given_ : named_.value_or(0); }

private:
    std::optional<unsigned> given_, named_;
    std::string namedBy_; // the word that fixed the board
    std::vector<host::LineNameOf> names_;
    bool known_ = false, wanted_ = false;
};

// Each parser gives nothing and sets `error` to one line naming the word at fault.
std::optional<unsigned> ParseValue(std::string_view text, std::string &error);

// A span or a time: a decimal number with a unit, ns, us, ms, s or min (5.5s, 10ms), exactly to
// the nanosecond; a number alone is seconds. Nothing when it is not one. Every duration that the
// tools read is read by it.
std::optional<uint64_t> ParseSpan(std::string_view text);

// A duration of timed stimulus, whose unit is always written: `10ms`, `250us`, `1.5s`; nothing
// when the text is none.
std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view text, std::string &error);

// Assignments (`B=0x5a`, `B3=0 C4=1`, `motor=1`) as drives of the outside ends, one per port
// named, for the board of `naming`: `slot` is left 0 for the host to fill in. A line named twice
// is an error, even with the same value: the command would not say what it means.
std::optional<std::vector<OutsideDrive>> ParseAssignments(std::span<const std::string> words, Naming &naming,
                                                          std::string &error);
// Ports and lines (`B`, `C4`, `sensors`) let go back to the pull-ups.
std::optional<std::vector<OutsideDrive>> ParseReleases(std::span<const std::string> words, Naming &naming,
                                                       std::string &error);

// Which lines a watch shows: every line when no word names any. A port or a line matches on
// every board the watch sees, a name on its own board.
class LineFilter {
public:
    static std::optional<LineFilter> Parse(std::span<const std::string> words, Naming &naming, std::string &error);
    bool Matches(unsigned board, unsigned port, unsigned bit) const;

private:
    std::vector<LineSelection> selections_;
};

// For each line that a drive named but that the board's chip drives itself, through the loopback
// cable or not, or that two outputs tied by the cable fight over: one line saying that it keeps
// its level, for the command to tell its user ("board0 B3 (motor) is driven by the board: it
// stays 1").
std::vector<std::string> LinesKeptByBoard(std::span<const OutsideDrive> drives, unsigned board,
                                          const std::array<LineState, kLineCount> &after,
                                          std::span<const host::LineNameOf> names = {});

} // namespace ntsim::tool
