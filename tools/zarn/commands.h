// zarn's commands on an open board, shared by the command line and the shell. Each returns the
// program's exit status for what it did.
#pragma once

#include "board_session.h"

#include <cstdio>
#include <string>
#include <vector>

namespace zarn {

enum ExitStatus : int {
    kSucceeded = 0, // every operation succeeded
    kFailed = 1,    // an operation failed; the library's message said which
    kUsage = 2,     // the command line (or a shell line) was wrong
};

// How a command prints what it found: words for a person, or one JSON object a line whose
// members bear the same words (numbers as JSON numbers, Enabled as true or false).
enum class Output { Text, Json };

// "Base=0x300 IRQ=5 AdapterID=0x6028 Enabled=1 Direction=0x9b Slot=1", or
// {"Base":768,"IRQ":5,"AdapterID":24616,"Enabled":true,"Direction":155,"Slot":1}.
int Info(BoardSession &board, FILE *out, Output output = Output::Text);
// The values, one "A=0x5a" for each port, each followed by `separator`, the last by a newline;
// or {"A":90,"B":0}, for which a port may be named once only (ParsePorts with `unique`).
int Read(BoardSession &board, const std::vector<BYTE> &ports, FILE *out, char separator = '\n',
         Output output = Output::Text);
int Direction(BoardSession &board, BYTE controlWord);
// Writes in order and stops at the first that fails.
int Write(BoardSession &board, const std::vector<PortValue> &writes);

struct WatchSettings {
    unsigned intervalMs = 100;
    unsigned count = 0; // changes to print before ending; 0 for no end but SIGINT
};
// Prints the ports' values once, then a line "SECONDS PORT OLD->NEW" for each change seen by
// reads every interval, until `count` changes, SIGINT or a failed read.
int Watch(BoardSession &board, const std::vector<BYTE> &ports, const WatchSettings &settings, FILE *out);

// Commands from `in`, one a line, on this board: "info", "read PORT...", "dir WORD|PORT=DIR...",
// "write PORT=VALUE...". One line of result each on `out`: the values, "ok" or "error". Usage
// errors are named on `err` with their line number. Returns the worst status of all lines.
int Shell(BoardSession &board, FILE *in, FILE *out, FILE *err);

} // namespace zarn
