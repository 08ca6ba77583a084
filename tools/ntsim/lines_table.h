// `ntsim lines`: each board's 24 lines as a table for people, or as JSON for scripts.
#pragma once

#include <ntsim/host_outside.h>
#include <ntsim/machine.h>

#include <array>
#include <span>
#include <string>

namespace ntsim::tool {

using BoardLines = host::BoardLines;

// What the chip makes of a line: "input", "output", "bidirectional", and for a handshake line
// its signal after the direction, "input STBA".
std::string RoleText(const Ppi8255::LineRole &role);

// Who sets a line, as every command shows it: "board", "outside", "pull-up", "loopback", and for a
// line that two outputs tied by the cable fight over, "board, fought over".
std::string SetByText(LineSource source, bool contended);

// A row for each board, then one row a line, under headings:
//   BOARD  SLOT  DRIVER'S SLOT  I/O    IRQ  ENABLED
//   0      0     1              0x300  5    yes
//   BOARD  SLOT  LINE  ROLE           MODE  LATCH  LEVEL  SET BY
//   0      0     A0    input          0     0      1      pull-up
std::string LinesTable(std::span<const BoardLines> boards, std::span<const host::BoardSettingsOf> settings = {},
                       std::span<const host::LineNameOf> names = {});

// {"boards":[{"board":0,"slot":0,"lines":[{"line":"A0","port":"A","bit":0,"direction":"input",
//  "mode":0,"signal":null,"latch":0,"level":1,"source":"pull-up"}, ...]}]}, on one line.
// With settings, each board's "driverSlot", "base", "irq" and "enabled" as well; each line's
// "contended" is true where two outputs tied by the cable fight over it; "name" and "portName"
// are the machine file's names for the line and its port, or null.
std::string LinesJson(std::span<const BoardLines> boards, std::span<const host::BoardSettingsOf> settings = {},
                      std::span<const host::LineNameOf> names = {});
// The name the machine file gives exactly these lines (one bit, or 0xff for the port); "" for none.
std::string NameOf(std::span<const host::LineNameOf> names, unsigned board, unsigned port, unsigned mask);
// A name as a JSON string, or null for none. The machine file lets no control character into a
// name, but a quote or a backslash may be in one.
std::string JsonName(const std::string &name);
// A line of a board as every command shows it, with its name when it has one: "board0 A3 (motor)".
std::string BoardLineText(std::span<const host::LineNameOf> names, unsigned board, unsigned port, unsigned bit);
// The name of a line of a board: its own, else its port's ("motor", "sensors"); "" for none.
std::string NameOfLine(std::span<const host::LineNameOf> names, unsigned board, unsigned port, unsigned bit);

} // namespace ntsim::tool
